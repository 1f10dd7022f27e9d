// Launch checks of hr_common_code, run through the host shell in batch mode:
// the message on standard error, the exit status and the housekeeping fields
// the program leaves in the session record.
#include <signal.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "host/zuvo_dll.h"
#include "platform/process_info.h"
#include "testdb.h"

namespace {

QMap<QString, QString> readBack(const QString& out) {
    QMap<QString, QString> m;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const int eq = line.indexOf('=');
        if (eq > 0) m.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    return m;
}

QProcessEnvironment batchEnv() {
    QProcessEnvironment env;
    env.insert("ZUVO_BATCH", "1");
    return env;
}

// The program's lines on standard error, without the toolkit's own notes
// and the host shell's session lines.
QStringList messages(const QString& err) {
    static const QRegularExpression sessionLine(
        QStringLiteral("^(menuclick|Handle[123]|Program[123]\\.length|ProgramCount)=-?\\d+$"));
    QStringList out;
    for (const QString& l : err.split('\n', Qt::SkipEmptyParts))
        if (!l.startsWith("QStandardPaths") && !l.startsWith("This plugin") && !sessionLine.match(l).hasMatch())
            out << l;
    return out;
}

}  // namespace

class TestWindowLaunch : public QObject {
    Q_OBJECT
private slots:
    void refusedStarts_data() {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("fields");  // expected read-back
        // Every case starts with Handle1..3 = 71,72,73, Program1..3 = "P1x","P2xx","P3xxx", ProgramCount 5.
        const QString m1 = "정상적인 과정으로 사용을 하십시요(1)!!!";
        const QString m2 = "정상적인 과정으로 사용을 하십시요(2)!!!";
        QTest::newRow("Main_Handle 0 and menuclick 0: message (1), no slot")
            << QStringList{"--main-handle", "0", "--menuclick", "0"} << m1
            << "menuclick=0 Handle1=71 Handle2=72 Handle3=73 Program1.length=3 Program2.length=4 Program3.length=5 ProgramCount=4";
        QTest::newRow("Main_Handle 0 and menuclick 2: message (1), slot 2 released")
            << QStringList{"--main-handle", "0", "--menuclick", "2"} << m1
            << "menuclick=2 Handle1=71 Handle2=0 Handle3=73 Program1.length=3 Program2.length=0 Program3.length=5 ProgramCount=4";
        QTest::newRow("menuclick 0: message (2)")
            << QStringList{"--menuclick", "0"} << m2
            << "menuclick=0 Handle1=71 Handle2=72 Handle3=73 Program1.length=3 Program2.length=4 Program3.length=5 ProgramCount=4";
        QTest::newRow("menuclick 4: reset, try again later, no slot")
            << QStringList{"--menuclick", "4"} << "잠시 후 다시 시도하십시요!!!"
            << "menuclick=0 Handle1=71 Handle2=72 Handle3=73 Program1.length=3 Program2.length=4 Program3.length=5 ProgramCount=4";
        QTest::newRow("SvrConn 0: no server, slot 3 released")
            << QStringList{"--menuclick", "3", "--svr-conn", "0"} << "현재 연결된 서버가 없습니다!!!"
            << "menuclick=0 Handle1=71 Handle2=72 Handle3=0 Program1.length=3 Program2.length=4 Program3.length=0 ProgramCount=4";
        // A connection slot out of range leaves the main connection empty; the
        // gateway then finds no host in the launch token and ends the program.
        QTest::newRow("SvrConn 7: empty connection, gateway ends, slot 1 released")
            << QStringList{"--svr-conn", "7"} << "20170424b[1320]: 종료합니다.\\r\\n\\r\\n재실행 또는 전산실문의 바랍니다!"
            << "menuclick=0 Handle1=0 Handle2=72 Handle3=73 Program1.length=0 Program2.length=4 Program3.length=5 ProgramCount=4";
        QTest::newRow("menuclick -1: reset, try again later")
            << QStringList{"--menuclick", "-1"} << "잠시 후 다시 시도하십시요!!!"
            << "menuclick=0 Handle1=71 Handle2=72 Handle3=73 Program1.length=3 Program2.length=4 Program3.length=5 ProgramCount=4";
    }
    void refusedStarts() {
        QFETCH(QStringList, flags);
        QFETCH(QString, message);
        QFETCH(QString, fields);
        const QStringList preset{"--program-count", "5", "--set", "Handle1=71", "--set", "Handle2=72",
                                 "--set", "Handle3=73", "--set", "Program1=P1x", "--set", "Program2=P2xx",
                                 "--set", "Program3=P3xxx"};
        const auto r = testdb::run("zuvo-shell", preset + flags + QStringList{"--", testdb::bin("hr_common_code")},
                                   batchEnv());
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(messages(r.err), QStringList{message});
        QCOMPARE(r.out, QString());
        const auto got = readBack(r.err);
        for (const QString& kv : fields.split(' ')) {
            const QString k = kv.section('=', 0, 0);
            QVERIFY2(got.contains(k), qPrintable(k));
            QCOMPARE(k + "=" + got.value(k), kv);
        }
    }

    // A gateway key that cannot be used does not stop the start: the window
    // opens and the user is told once that the gateway cannot be used, with
    // the key's name and never its value.
    void unusableGatewaySettings() {
        QFile base(qEnvironmentVariable("ZUVO_GATEWAY_CONF"));
        QVERIFY(base.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(base.readAll());
        const QString bad = "CF_QWPLMX_T9";  // a digit where the shape wants a letter
        text.replace(QRegularExpression("(?m)^base_password=.*$"), "base_password=" + bad);
        QTemporaryDir dir;
        const QString conf = dir.filePath("gateway.ini");
        QFile out(conf);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        out.write(text.toUtf8());
        out.close();

        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZUVO_BATCH", "1");
        env.insert("ZUVO_GATEWAY_CONF", conf);
        shell.setProcessEnvironment(env);
        shell.start(testdb::bin("zuvo-shell"), {"--no-token", "--", testdb::bin("hr_common_code")});
        QVERIFY(shell.waitForStarted());
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(shell.readAllStandardError())).contains("cannot be used"), 30000);
        QTest::qWait(500);  // the window is up; nothing more is said
        QVERIFY(::kill(pid_t(shell.processId()), SIGTERM) == 0);  // passed on to the program
        QVERIFY(shell.waitForFinished(30000));
        err += QString::fromUtf8(shell.readAllStandardError());
        QCOMPARE(shell.exitCode(), 0);  // it ran, and closed on the signal
        const QStringList said = messages(err);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith("The SQL gateway cannot be used: ") && said[0].contains("credentials/base_password") &&
                     said[0].contains("every read and save is refused"),
                 qPrintable(said[0]));
        QVERIFY(!said[0].contains(bad));
    }

    // A start that ends because the database server does not answer says,
    // in the same message and before the ending text, which server failed and
    // what to do (a desktop start shows no standard error).
    void startWithoutServerSaysWhatFailed() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZUVO_BATCH", "1");
        env.insert("ZUVO_DB_PORT", "1");  // nothing listens there
        const auto r = testdb::run("zuvo-shell", {"--", testdb::bin("hr_common_code")}, env);
        QCOMPARE(r.exitCode, 1);
        const QStringList said = messages(r.err);
        const QString ending = "20170424b[1422]: 종료합니다.\\r\\n\\r\\n재실행 또는 전산실문의 바랍니다!";
        const QStringList box = said.filter(ending);
        QCOMPARE(box.size(), 1);
        QVERIFY2(box[0].startsWith("데이터베이스 서버(127.0.0.1, 포트 1)가 응답하지 않아 프로그램을 시작하지 못했습니다.\\r\\n"
                                   "서버가 켜져 있는지") &&
                     box[0].endsWith("\\r\\n\\r\\n" + ending),
                 qPrintable(box[0]));
    }

    // A proper start records the handle in its slot and resets menuclick; the
    // end (here by SIGTERM from the session) releases the slot like a close.
    // Started where no session bus is known, the program runs a bus of its
    // own, which ends with it.
    void normalRunReleasesSlotAtEnd_data() {
        QTest::addColumn<bool>("sessionBus");
        QTest::addColumn<int>("ownBuses");
        QTest::newRow("in a session with a bus") << true << 0;
        QTest::newRow("no session bus") << false << 1;
    }
    void normalRunReleasesSlotAtEnd() {
        QFETCH(bool, sessionBus);
        QFETCH(int, ownBuses);
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZUVO_BATCH", "1");
        if (!sessionBus) env.remove("DBUS_SESSION_BUS_ADDRESS");
        shell.setProcessEnvironment(env);
        shell.start(testdb::bin("zuvo-shell"),
                    {"--menuclick", "2", "--program-count", "3", "--set", "Program2=P2", "--", testdb::bin("hr_common_code")});
        QVERIFY(shell.waitForStarted());
        // The program is the shell's child; its record is the file named in its environment.
        pid_t child = 0;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
            QFile f(QString("/proc/%1/task/%1/children").arg(shell.processId()));
            if (!f.open(QIODevice::ReadOnly)) return false;
            child = f.readAll().trimmed().split(' ').value(0).toInt();
            return child > 0;
        }()), 20000);
        QString session;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
            QFile f(QString("/proc/%1/environ").arg(child));
            if (!f.open(QIODevice::ReadOnly)) return false;
            for (const QByteArray& kv : f.readAll().split('\0'))
                if (kv.startsWith("ZUVO_SESSION=")) session = QString::fromLocal8Bit(kv.mid(13));
            return !session.isEmpty();
        }()), 20000);
        const int fd = ::open(QFile::encodeName(session).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        void* map = ::mmap(nullptr, sizeof(TZuvoDllData), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        QVERIFY(map != MAP_FAILED);
        const auto* rec = static_cast<const volatile TZuvoDllData*>(map);
        // Started: slot 2 holds a handle, menuclick is back to 0.
        QTRY_VERIFY_WITH_TIMEOUT(rec->Handle2 != 0, 30000);
        QCOMPARE(int(rec->menuclick), 0);
        QList<qint64> buses;
        for (const zuvo::ProcessEntry& p : zuvo::childProcesses(child))
            if (p.name == "dbus-daemon") buses << p.pid;
        QCOMPARE(buses.size(), ownBuses);
        // Give the event loop its start, then end the program as the session would.
        QTest::qWait(500);
        QVERIFY(::kill(child, SIGTERM) == 0);
        QVERIFY(shell.waitForFinished(30000));
        ::munmap(map, sizeof(TZuvoDllData));
        for (qint64 bus : buses) QTRY_VERIFY_WITH_TIMEOUT(zuvo::processGone(bus), 10000);
        QCOMPARE(shell.readAllStandardOutput(), QByteArray());
        const QString err = QString::fromUtf8(shell.readAllStandardError());
        const auto got = readBack(err);
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(got.value("menuclick"), QString("0"));
        QCOMPARE(got.value("Handle2"), QString("0"));
        QCOMPARE(got.value("Program2.length"), QString("0"));
        QCOMPARE(got.value("ProgramCount"), QString("2"));
        QCOMPARE(messages(err), QStringList{});
    }
};

QTEST_MAIN(TestWindowLaunch)
#include "test_window_launch.moc"

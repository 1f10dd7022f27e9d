// The host shell under faults, through the real zuvo-shell: signals, a closed
// output, a crashing program, a program that cuts the record short, shells
// killed outright, many shells at once on the registry stand-in, a registry
// that stays locked, and odd files where settings, registry or record belong.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "host/zuvo_dll.h"
#include "platform/process_info.h"
#include "platform/registry.h"
#include "testdb.h"

namespace {
unsigned long long startTimeOf(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(19).toULongLong();
}
}  // namespace

class TestShellFaults : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString sessions_;  // the shells' record folder in these tests

    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("ZUVO_SESSION_DIR", sessions_);
        e.insert("XDG_CONFIG_HOME", tmp_.filePath("config"));
        e.insert("ZUVO_BATCH", "1");
        return e;
    }
    QStringList records() const {
        return QDir(sessions_).entryList({"zuvo-session-*"}, QDir::Files | QDir::System);
    }
    // Starts the shell on a shell script as its program; returns the record's
    // path, which the script prints first.
    QString startScript(QProcess& shell, const QString& script) {
        shell.setProcessEnvironment(env());
        shell.start(testdb::bin("zuvo-shell"), {"--no-token", "--", "/bin/sh", "-c", script});
        if (!shell.waitForStarted(10000)) return {};
        QElapsedTimer t;
        t.start();
        while (!shell.canReadLine() && t.elapsed() < 20000) shell.waitForReadyRead(500);
        return QString::fromLocal8Bit(shell.readLine()).trimmed();
    }
    testdb::RunResult run(const QStringList& args) {
        return testdb::run("zuvo-shell", args, env(), 30000);
    }

private slots:
    void initTestCase() {
        sessions_ = tmp_.filePath("sessions");
        QVERIFY(QDir().mkpath(sessions_));
        QVERIFY(QDir().mkpath(tmp_.filePath("config")));
        qputenv("XDG_CONFIG_HOME", tmp_.filePath("config").toUtf8());  // the same registry as the shells
    }
    void cleanup() { QVERIFY2(records().isEmpty(), qPrintable(records().join(' '))); }

    // SIGTERM, SIGINT and SIGHUP reach the program; the shell waits for it,
    // ends with its status and leaves no record.
    void forwardedSignals_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void forwardedSignals() {
        QFETCH(int, sig);
        QProcess shell;
        const QString record = startScript(
            shell, "trap 'echo got; exit 7' TERM INT HUP; echo \"$ZUVO_SESSION\"; while :; do sleep 0.05; done");
        QVERIFY2(QFile::exists(record), qPrintable(record));
        QCOMPARE(::kill(pid_t(shell.processId()), sig), 0);
        QVERIFY(shell.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(shell.readAllStandardOutput());
        QVERIFY2(out.contains("got\n"), qPrintable(out));
        QCOMPARE(shell.exitCode(), 7);
        QVERIFY(QString::fromLocal8Bit(shell.readAllStandardError()).contains("ProgramCount=1\n"));
        QVERIFY(!QFile::exists(record));
    }

    // The reader of the shell's output goes away (`| head -1`) before the
    // shell prints: the shell still ends with the program's status and
    // removes the record.
    void closedOutput() {
        const QString script =
            "\"$0\" --no-token -- /bin/sh -c 'echo \"$ZUVO_SESSION\" >&2; echo first; sleep 0.5; exit 5' | head -1 >/dev/null;"
            " echo \"rc=${PIPESTATUS[0]}\" >&2";
        const auto r = testdb::run("/bin/bash", {"-c", script, testdb::bin("zuvo-shell")}, env(), 30000);
        const QString record = r.err.section('\n', 0, 0).trimmed();
        QVERIFY2(record.contains("zuvo-session-"), qPrintable(r.err));
        QVERIFY2(r.err.contains("rc=5\n"), qPrintable(r.err));
        QVERIFY(!QFile::exists(record));
    }

    // --message-box (the desktop entry's start, no terminal): a start that
    // fails is also told in a box (here, in batch mode, its one line on
    // standard error); a program that runs and ends on its own is not.
    void failedStartInAMessageBox_data() {
        QTest::addColumn<QStringList>("program");
        QTest::addColumn<QString>("settings");  // "" keeps the test's settings
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("box");       // "" for no box
        QTest::newRow("program missing") << QStringList{"/nonexistent/hr_common_code"} << "" << 127
            << "hr_common_code did not start.\\n\\nThe program or a library it needs is missing or cannot be run (exit status 127).";
        QTest::newRow("settings file missing") << QStringList{"/bin/true"} << "no-such.ini" << 2
            << "true did not start.\\n\\nzuvo-shell: Settings file ";
        QTest::newRow("program crashes") << QStringList{"/bin/sh", "-c", "kill -SEGV $$"} << "" << 128 + SIGSEGV
            << "sh did not start.\\n\\nzuvo-shell: /bin/sh ended by signal 11";
        QTest::newRow("program ends with its own status") << QStringList{"/bin/sh", "-c", "exit 1"} << "" << 1 << "";
    }
    void failedStartInAMessageBox() {
        QFETCH(QStringList, program);
        QFETCH(QString, settings);
        QFETCH(int, exitCode);
        QFETCH(QString, box);
        QProcessEnvironment e = env();
        if (!settings.isEmpty()) e.insert("ZUVO_GATEWAY_CONF", tmp_.filePath(settings));
        const auto r = testdb::run("zuvo-shell", QStringList{"--message-box", "--no-token", "--"} + program, e, 30000);
        QCOMPARE(r.exitCode, exitCode);
        QStringList boxes;
        for (const QString& l : r.err.split('\n'))
            if (l.contains(" did not start.")) boxes << l;
        if (box.isEmpty()) {
            QCOMPARE(boxes, QStringList{});
        } else {
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes[0].startsWith(box), qPrintable(boxes[0]));
        }
    }

    // A program that crashes: its status, a word on standard error, no record.
    void programCrash() {
        const auto r = run({"--no-token", "--", "/bin/sh", "-c", "echo \"$ZUVO_SESSION\"; kill -SEGV $$"});
        QCOMPARE(r.exitCode, 128 + SIGSEGV);
        QVERIFY2(r.err.contains("ended by signal 11"), qPrintable(r.err));
        QVERIFY(!QFile::exists(r.out.section('\n', 0, 0)));
    }

    // A program that cuts the record short: the shell reads back what is
    // left and names what it could not read.
    void truncatedRecord_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("before menuclick") << 5000 << QStringList{"menuclick"};
        QTest::newRow("inside slot 2") << 4400 << QStringList{"menuclick", "Handle3", "Program3.length", "ProgramCount"};
        QTest::newRow("empty") << 0 << QStringList{"menuclick", "Handle1", "Handle2", "Handle3", "Program1.length",
                                                   "Program2.length", "Program3.length", "ProgramCount"};
    }
    void truncatedRecord() {
        QFETCH(int, size);
        QFETCH(QStringList, missing);
        const auto r = run({"--no-token", "--program-count", "4", "--", "/bin/sh", "-c",
                            QString("truncate -s %1 \"$ZUVO_SESSION\"").arg(size)});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains("cannot read back " + missing.join(", ") + "\n"), qPrintable(r.err));
        for (const char* name : {"menuclick", "Handle1", "Handle2", "Handle3", "Program1.length",
                                    "Program2.length", "Program3.length", "ProgramCount"})
            QCOMPARE(r.err.contains(QString(name) + "="), !missing.contains(QString(name)));
        if (!missing.contains("ProgramCount")) QVERIFY(r.err.contains("ProgramCount=4\n"));
    }

    // A shell killed outright takes its program with it; the next shell
    // sweeps the record it left.
    void killedShell() {
        QProcess shell;
        const QString record = startScript(shell, "echo \"$ZUVO_SESSION\"; echo $$; while :; do sleep 0.05; done");
        QTRY_VERIFY_WITH_TIMEOUT(shell.canReadLine(), 20000);
        const qint64 program = QString::fromLocal8Bit(shell.readLine()).trimmed().toLongLong();
        QVERIFY(program > 0);
        QCOMPARE(::kill(pid_t(shell.processId()), SIGKILL), 0);
        QVERIFY(shell.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(zuvo::processGone(program), 10000);
        QVERIFY(QFile::exists(record));
        QCOMPARE(run({"--no-token", "--", "/bin/true"}).exitCode, 0);
        QVERIFY(!QFile::exists(record));
    }

    // What the sweep removes and what it leaves.
    void staleRecordsSwept() {
        QProcess gone;
        gone.start("/bin/true");
        QVERIFY(gone.waitForFinished());
        const qint64 dead = gone.processId() ? gone.processId() : 999999;
        const QString self = QString::number(::getpid());
        const QString selfStart = QString::number(startTimeOf(::getpid()));
        auto make = [&](const QString& name) {
            QFile f(sessions_ + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(64, 'x'));
        };
        const QStringList stale = {QString("zuvo-session-%1-12345-AAAAAA").arg(dead),
                                   "zuvo-session-" + self + "-1-BBBBBB",  // this id, another start: id reused
                                   "zuvo-session-CCCCCC"};                 // old name, mapped by nobody
        const QStringList live = {"zuvo-session-" + self + "-" + selfStart + "-DDDDDD", "zuvo-session-EEEEEE"};
        for (const QString& n : stale + live) make(n);
        make("other-file");
        const QByteArray fifo = QFile::encodeName(sessions_ + QString("/zuvo-session-%1-1-FFFFFF").arg(dead));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const int fd = ::open(QFile::encodeName(sessions_ + "/zuvo-session-EEEEEE").constData(), O_RDONLY);
        void* map = ::mmap(nullptr, 64, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        QVERIFY(map != MAP_FAILED);
        QString foreign;
        if (::geteuid() == 0) {  // another user's record is never touched
            foreign = QString("zuvo-session-%1-12345-GGGGGG").arg(dead);
            make(foreign);
            QCOMPARE(::chown(QFile::encodeName(sessions_ + "/" + foreign).constData(), 54321, 54321), 0);
        }

        QCOMPARE(run({"--no-token", "--", "/bin/true"}).exitCode, 0);

        const QStringList left = QDir(sessions_).entryList(QDir::Files | QDir::System);
        for (const QString& n : stale) QVERIFY2(!left.contains(n), qPrintable(n));
        for (const QString& n : live) QVERIFY2(left.contains(n), qPrintable(n));
        QVERIFY(left.contains("other-file"));
        QVERIFY(QFileInfo::exists(QFile::decodeName(fifo)));
        if (!foreign.isEmpty()) QVERIFY(left.contains(foreign));
        ::munmap(map, 64);
        for (const QString& n : left) QFile::remove(sessions_ + "/" + n);
    }

    // Twenty shells at once, each starting a program of its own name that
    // takes its launch token: no token is lost.
    void concurrentShells() {
        const QString progs = tmp_.filePath("progs");
        QVERIFY(QDir().mkpath(progs));
        constexpr int shells = 20, rounds = 10;
        for (int i = 0; i < shells; ++i)
            QVERIFY(QFile::link(testdb::bin("registry_worker"), progs + QString("/prog_%1").arg(i, 2, 10, QChar('0'))));
        int failures = 0;
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::unique_ptr<QProcess>> running;
            for (int i = 0; i < shells; ++i) {
                auto p = std::make_unique<QProcess>();
                p->setProcessEnvironment(env());
                p->start(testdb::bin("zuvo-shell"),
                         {"--", progs + QString("/prog_%1").arg(i, 2, 10, QChar('0')), "token"});
                running.push_back(std::move(p));
            }
            for (auto& p : running) {
                QVERIFY(p->waitForFinished(60000));
                if (p->exitCode() != 0) {
                    ++failures;
                    qWarning("%s", p->readAllStandardError().constData());
                }
            }
        }
        QCOMPARE(failures, 0);
    }

    // A registry lock that stays taken: the shell gives up after a few
    // seconds with a message, and leaves no record.
    void lockedRegistry() {
        QDir().mkpath(zuvo::Registry::folder());
        const int fd = ::open(QFile::encodeName(zuvo::Registry::lockFileOf(zuvo::Registry::Hive::CurrentUser)).constData(),
                              O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        const auto r = run({"--", "/bin/true"});
        ::close(fd);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("stayed locked") && r.err.contains(QString("process %1").arg(::getpid())),
                 qPrintable(r.err));
    }

    // Settings, registry and session record that are not regular files are
    // refused at once, by the shell and by the programs.
    void nonRegularFiles_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("settings, shell") << "settings-shell" << 2;
        QTest::newRow("registry, shell") << "registry-shell" << 2;
        QTest::newRow("record, zuvo-sql") << "record-sql" << 3;
        QTest::newRow("settings, program") << "settings-program" << 1;
    }
    void nonRegularFiles() {
        QFETCH(QString, which);
        QFETCH(int, exitCode);
        const QString fifo = which == "registry-shell" ? zuvo::Registry::fileOf(zuvo::Registry::Hive::CurrentUser)
                                                       : tmp_.filePath("odd");
        QDir().mkpath(QFileInfo(fifo).absolutePath());
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcessEnvironment e = env();
        testdb::RunResult r;
        if (which == "settings-shell") {
            e.insert("ZUVO_GATEWAY_CONF", fifo);
            r = testdb::run("zuvo-shell", {"--", "/bin/true"}, e, 20000);
        } else if (which == "registry-shell") {
            r = testdb::run("zuvo-shell", {"--", "/bin/true"}, e, 20000);
        } else if (which == "record-sql") {
            e.insert("ZUVO_SESSION", fifo);
            r = testdb::run("zuvo-sql", {"select 1"}, e, 20000);
        } else {
            r = testdb::run("zuvo-shell", {"--no-token", "--", "/usr/bin/env", "ZUVO_GATEWAY_CONF=" + fifo,
                                           testdb::bin("hr_common_code")}, e, 20000);
        }
        QFile::remove(fifo);
        QVERIFY2(r.err != "timed out", "the odd file was waited on");
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains("not a regular file") && r.err.contains(fifo), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestShellFaults)
#include "test_shell_faults.moc"

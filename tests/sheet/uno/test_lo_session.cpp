// The LibreOffice session: headless start with its own profile, a Calc
// document written and read through UNO, and a clean end, twice in one process.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <QtTest>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "sheet/uno/lo_session.h"

using namespace zuvo::uno;
using namespace css::uno;

class TestLoSession : public QObject {
    Q_OBJECT
private slots:
    void startWriteReadTerminate();
    void secondSessionInSameProcess();
    void staleProfilesAreSweptAtTheNextStart();
    void detachedProfileGoesWithItsOffice();
    void officeEndsWhenItsProgramAborts();
};

static void roundTrip(LoSession& lo) {
    QVERIFY(lo.running());
    QVERIFY(!lo.visible());
    QVERIFY(lo.desktop().is());
    Sequence<css::beans::PropertyValue> args(1);
    args.getArray()[0].Name = "Hidden";
    args.getArray()[0].Value <<= true;
    Reference<css::frame::XComponentLoader> loader(lo.desktop(), UNO_QUERY_THROW);
    Reference<css::lang::XComponent> doc =
        loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, args);
    Reference<css::sheet::XSpreadsheetDocument> sdoc(doc, UNO_QUERY_THROW);
    Reference<css::container::XIndexAccess> sheets(sdoc->getSheets(), UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(0), UNO_QUERY_THROW);
    Reference<css::table::XCell> a1 = sheet->getCellByPosition(0, 0);
    Reference<css::table::XCell> b2 = sheet->getCellByPosition(1, 1);
    a1->setFormula(toOU(QStringLiteral("코드값")));
    b2->setValue(42.5);
    QCOMPARE(toQ(a1->getFormula()), QStringLiteral("코드값"));
    QCOMPARE(b2->getValue(), 42.5);
    Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
}

void TestLoSession::startWriteReadTerminate() {
    LoSession lo;
    lo.start();
    const QString profile = lo.profileDir();
    QVERIFY(QDir(profile + "/user").exists());
    const pid_t launcher = lo.launcherPid(), office = lo.officePid();
    QVERIFY(launcher > 0);
    QVERIFY(office > 0);
    roundTrip(lo);
    lo.terminate();
    QVERIFY(!lo.running());
    QVERIFY(kill(office, 0) != 0);
    QVERIFY(kill(launcher, 0) != 0);
    QVERIFY(!QDir(profile).exists());
}

void TestLoSession::secondSessionInSameProcess() {
    pid_t office = 0;
    {
        LoSession lo;
        lo.start();
        office = lo.officePid();
        roundTrip(lo);
    }  // destructor ends it
    QVERIFY(kill(office, 0) != 0);
}

namespace {

// The id of a process that has ended (and been reaped).
pid_t endedPid() {
    char t[] = "/bin/true";
    char* argv[] = {t, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

// A profile folder as a start leaves it: zuvo-owner names the office's ids
// (no file: a start that failed half-way).
void makeProfile(const QString& dir, const QByteArray& owner, int ageSecs = 0) {
    QVERIFY(QDir().mkpath(dir + "/user"));
    if (!owner.isNull()) {
        QFile f(dir + "/zuvo-owner");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(owner);
    }
    if (ageSecs > 0) {
        const time_t when = time(nullptr) - ageSecs;
        struct timespec ts[2] = {{when, 0}, {when, 0}};
        QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(dir).constData(), ts, 0) == 0);
    }
}

struct TmpDirFor {
    QByteArray old = qgetenv("TMPDIR");
    explicit TmpDirFor(const QString& dir) { qputenv("TMPDIR", QFile::encodeName(dir)); }
    ~TmpDirFor() {
        if (old.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", old);
    }
};

}  // namespace

// Profiles of offices that ended are removed when the next office starts;
// those of live offices, other users' folders and a fresh half-made one stay.
void TestLoSession::staleProfilesAreSweptAtTheNextStart() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TmpDirFor inTmp(tmp.path());
    LoSession live;
    live.start();
    const QString liveProfile = live.profileDir();
    QVERIFY(liveProfile.startsWith(tmp.path() + "/zuvo-lo-"));
    QVERIFY(QFile::exists(liveProfile + "/zuvo-owner"));

    const pid_t gone = endedPid();
    QVERIFY(gone > 0);
    const QByteArray goneOwner = QByteArray::number(gone) + ' ' + QByteArray::number(gone);
    const QString ended = tmp.filePath("zuvo-lo-ended1"), halfOld = tmp.filePath("zuvo-lo-halfold"),
                  halfNew = tmp.filePath("zuvo-lo-halfnew"), foreign = tmp.filePath("zuvo-lo-foreign"),
                  other = tmp.filePath("not-ours");
    makeProfile(ended, goneOwner);
    makeProfile(halfOld, QByteArray(), 2 * 3600);
    makeProfile(halfNew, QByteArray());
    const bool root = getuid() == 0;  // only root can give a folder to someone else
    if (root) {
        makeProfile(foreign, goneOwner);
        QVERIFY(chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
    }
    makeProfile(other, goneOwner);

    LoSession next;
    next.start();
    QVERIFY(!QDir(ended).exists());
    QVERIFY(!QDir(halfOld).exists());
    QVERIFY(QDir(halfNew).exists());
    QCOMPARE(QDir(foreign).exists(), root);  // someone else's: left alone
    QVERIFY(QDir(other).exists());
    QVERIFY(QDir(liveProfile).exists());  // its office runs
    QVERIFY(QDir(next.profileDir()).exists());
    next.terminate();
    live.terminate();
    QVERIFY(!QDir(liveProfile).exists());
}

// An office left running for the user takes its profile with it when it ends.
void TestLoSession::detachedProfileGoesWithItsOffice() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TmpDirFor inTmp(tmp.path());
    LoSession lo;
    lo.start();
    const QString profile = lo.profileDir();
    const pid_t office = lo.officePid();
    QVERIFY(office > 0);
    lo.detach();
    QVERIFY(!lo.running());
    QTest::qWait(500);
    QVERIFY(QDir(profile).exists());  // still in use
    QVERIFY(kill(office, SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(profile).exists(), 20000);
}

// A program that dies without ending its office (here: abort) takes the
// office and its profile with it.
void TestLoSession::officeEndsWhenItsProgramAborts() {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZUVO_TEST_ABORT_WITH_OFFICE", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QStringList out = QString::fromLocal8Bit(child.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    QCOMPARE(out.size(), 3);
    const qint64 launcher = out[0].toLongLong(), office = out[1].toLongLong();
    const QString profile = out[2].trimmed();
    QVERIFY(launcher > 0 && office > 0);
    QTRY_VERIFY_WITH_TIMEOUT(kill(pid_t(office), 0) != 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(kill(pid_t(launcher), 0) != 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(profile).exists(), 15000);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ZUVO_TEST_ABORT_WITH_OFFICE")) {
        // The child of officeEndsWhenItsProgramAborts.
        LoSession lo;
        lo.start();
        std::printf("%d %d %s\n", int(lo.launcherPid()), int(lo.officePid()), qPrintable(lo.profileDir()));
        std::fflush(stdout);
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::abort();
    }
    QCoreApplication app(argc, argv);
    TestLoSession t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_lo_session.moc"

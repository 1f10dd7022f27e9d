// The LibreOffice session: headless start with its own profile, a Calc
// document written and read through UNO, and a clean end, twice in one process.
#include <QDir>
#include <QProcess>
#include <QUrl>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <QtTest>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <QScopeGuard>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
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
    void pipeIsOursAloneWhateverTheUmask_data();
    void pipeIsOursAloneWhateverTheUmask();
    void stoppedOfficeIsEndedAtTheDeadline();
    void confinedOfficeSeesOnlyItsFolder();
};

// A flat workbook whose first row holds the given cells.
static void writeFods(const QString& path, const QString& cells) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
                "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
                "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>"
                "<table:table table:name=\"Sheet1\"><table:table-row>%1</table:table-row></table:table>"
                "</office:spreadsheet></office:body></office:document>")
                .arg(cells)
                .toUtf8());
}

// Load arguments: hidden, links updated without asking.
static Sequence<css::beans::PropertyValue> hiddenWithLinks() {
    Sequence<css::beans::PropertyValue> args(2);
    args.getArray()[0].Name = "Hidden";
    args.getArray()[0].Value <<= true;
    args.getArray()[1].Name = "UpdateDocMode";
    args.getArray()[1].Value <<= css::document::UpdateDocMode::FULL_UPDATE;
    return args;
}

// Whether the office opens the document at `path`.
static bool opens(LoSession& lo, const QString& path) {
    try {
        Reference<css::frame::XComponentLoader> loader(lo.desktop(), UNO_QUERY_THROW);
        Reference<css::lang::XComponent> doc = loader->loadComponentFromURL(fileUrl(path), "_blank", 0, hiddenWithLinks());
        if (!doc.is()) return false;
        Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// The first row's texts of `path` after the office recalculated everything.
static QStringList recalculatedRow(LoSession& lo, const QString& path) {
    const Sequence<css::beans::PropertyValue> args = hiddenWithLinks();
    Reference<css::frame::XComponentLoader> loader(lo.desktop(), UNO_QUERY_THROW);
    Reference<css::lang::XComponent> doc = loader->loadComponentFromURL(fileUrl(path), "_blank", 0, args);
    Reference<css::sheet::XCalculatable>(doc, UNO_QUERY_THROW)->calculateAll();
    Reference<css::container::XIndexAccess> sheets(
        Reference<css::sheet::XSpreadsheetDocument>(doc, UNO_QUERY_THROW)->getSheets(), UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(0), UNO_QUERY_THROW);
    QStringList row;
    for (int c = 0; c < 2; ++c)
        row << toQ(Reference<css::text::XText>(sheet->getCellByPosition(c, 0), UNO_QUERY_THROW)->getString());
    Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
    return row;
}

// The soffice.bin process whose command line names `profile`; 0 when none.
static pid_t officeOfProfile(const QString& profile) {
    for (const QString& p : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmd("/proc/" + p + "/cmdline");
        if (!cmd.open(QIODevice::ReadOnly)) continue;
        const QByteArray args = cmd.readAll();
        if (args.startsWith(QByteArray("/usr/lib/libreoffice/program/soffice.bin")) &&
            args.contains(QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded).toUtf8()))
            return pid_t(p.toInt());
    }
    return 0;
}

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

namespace {

// A socket file nobody listens on, as an office killed outright leaves it.
bool makeDeadSocket(const QByteArray& path) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd, 1) == 0;
    close(fd);  // the file stays
    return ok;
}

struct UmaskFor {
    mode_t old;
    explicit UmaskFor(mode_t m) : old(umask(m)) {}
    ~UmaskFor() { umask(old); }
};

}  // namespace

// The office's pipe lies in the user's own folder of mode 0700 whatever the
// umask (and whatever mode a folder of that name was left with); pipes of
// ended offices there and in /tmp are removed at the next start, the live
// office's pipe stays.
void TestLoSession::pipeIsOursAloneWhateverTheUmask_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("folderModeBefore");
    QTest::newRow("umask 000") << 0000 << 0700;
    QTest::newRow("umask 022, folder left open to all") << 0022 << 0777;
    QTest::newRow("umask 077, folder left readable") << 0077 << 0755;
}

void TestLoSession::pipeIsOursAloneWhateverTheUmask() {
    QFETCH(int, mask);
    QFETCH(int, folderModeBefore);
    const QByteArray folder = "/tmp/OSL_PIPE_" + QByteArray::number(getuid()) + "_zuvo-lo-pipes";
    QCOMPARE(pipeFolder(), QFile::decodeName(folder));
    QCOMPARE(chmod(folder.constData(), mode_t(folderModeBefore)), 0);
    // Sockets nobody accepts on: in the folder, and where earlier versions put them.
    const QByteArray deadInFolder = folder + "/zuvo_lo_99999_1_dead";
    const QByteArray deadInTmp = "/tmp/OSL_PIPE_" + QByteArray::number(getuid()) + "_zuvo_lo_99999_2_dead";
    QVERIFY(makeDeadSocket(deadInFolder));
    QVERIFY(makeDeadSocket(deadInTmp));

    UmaskFor umaskFor{mode_t(mask)};
    LoSession lo;
    lo.start();
    struct stat st = {};
    QCOMPARE(lstat(folder.constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 07777), 0700);
    QCOMPARE(st.st_uid, getuid());
    // The office's own pipe is in it, and answers.
    const QStringList live = QDir(QFile::decodeName(folder))
                                 .entryList({QStringLiteral("zuvo_lo_%1_*").arg(getpid())}, QDir::System);
    QCOMPARE(live.size(), 1);
    roundTrip(lo);
    QVERIFY(!QFileInfo::exists(QFile::decodeName(deadInFolder)));
    QVERIFY(!QFileInfo::exists(QFile::decodeName(deadInTmp)));
    lo.terminate();
}

// An office that stops answering (here: SIGSTOP) is ended once a bounded
// call passes its deadline: the call fails, the office and its profile go.
void TestLoSession::stoppedOfficeIsEndedAtTheDeadline() {
    qputenv("ZUVO_OFFICE_TIMEOUT", "3");
    // A temporary folder of its own, to see what the office leaves there.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    auto restore = qScopeGuard([oldTmp] {
        qunsetenv("ZUVO_OFFICE_TIMEOUT");
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    });
    LoSession lo;
    lo.start();
    const pid_t office = lo.officePid(), launcher = lo.launcherPid();
    const QString profile = lo.profileDir();
    QCOMPARE(kill(office, SIGSTOP), 0);
    bool failed = false, expired = false;
    {
        CallDeadline bound(&lo);
        try {
            lo.desktop()->getComponents();
        } catch (const Exception&) {
            failed = true;
        }
        expired = bound.expired();
    }
    QVERIFY(failed);
    QVERIFY(expired);
    QTRY_VERIFY_WITH_TIMEOUT(kill(office, 0) != 0, 10000);
    lo.terminate();  // bounded too: the office is gone
    QVERIFY(kill(launcher, 0) != 0);
    QVERIFY(!QDir(profile).exists());
    // Nothing of the office stays in the temporary folder: no lock folders (lu*.tmp).
    QCOMPARE(QDir(tmp.path()).entryList({QStringLiteral("lu*")}, QDir::AllEntries | QDir::Hidden | QDir::System), QStringList());
    QCOMPARE(officeTimeoutText(), QStringLiteral("스프레드시트 프로그램이 3초 안에 응답하지 않아 종료했습니다"));
}

void TestLoSession::confinedOfficeSeesOnlyItsFolder() {
    QVERIFY2(sandboxProblem().isEmpty(), qPrintable(sandboxProblem()));
    // A canary document outside the folder the office may read, and a
    // workbook inside it whose formulas read the canary.
    QTemporaryDir outside, inside;
    const QString canary = outside.filePath("canary.fods");
    writeFods(canary, "<table:table-cell office:value-type=\"string\"><text:p>CANARY-7731</text:p></table:table-cell>");
    const QString canaryUrl = QUrl::fromLocalFile(canary).toString();
    const QString workbook = inside.filePath("reads-canary.fods");
    writeFods(workbook, QStringLiteral("<table:table-cell table:formula=\"of:=INDIRECT(&quot;'%1'#$Sheet1.A1&quot;)\"/>"
                                       "<table:table-cell table:formula=\"of:=['%1'#$Sheet1.A1]\"/>")
                            .arg(canaryUrl));
    // A descriptor of ours without close-on-exec, which the office must not hold.
    const QString marker = outside.filePath("inherited-marker");
    const int fd = ::open(QFile::encodeName(marker).constData(), O_WRONLY | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });

    // Unconfined, the office opens the canary when asked to.
    {
        LoSession open;
        open.start();
        QVERIFY(opens(open, canary));
        qInfo("unconfined, the formulas read: %s", qPrintable(recalculatedRow(open, workbook).join(" | ")));
    }

    LoOptions o;
    o.confined = true;
    o.readableFolder = inside.path();
    LoSession lo(o);
    lo.start();
    const QString profile = lo.profileDir();
    const pid_t office = officeOfProfile(profile);
    QVERIFY(office > 0);
    // Confined, it cannot open the canary, and even a recalculation of
    // everything with links updated reads nothing outside.
    QVERIFY(!opens(lo, canary));
    const QStringList row = recalculatedRow(lo, workbook);
    QVERIFY2(!row.join(' ').contains("CANARY"), qPrintable(row.join(' ')));

    const QString proc = QStringLiteral("/proc/%1/").arg(office);
    QFile status(proc + "status");
    QVERIFY(status.open(QIODevice::ReadOnly));
    QVERIFY(status.readAll().contains("Umask:\t0077"));
    QFile limits(proc + "limits");
    QVERIFY(limits.open(QIODevice::ReadOnly));
    QByteArray asLine;
    for (const QByteArray& l : limits.readAll().split('\n'))
        if (l.startsWith("Max address space")) asLine = l;
    QVERIFY2(asLine.contains(QByteArray::number(qint64(officeMemoryLimitMiB()) * 1024 * 1024)), asLine.constData());
    QVERIFY(QFileInfo(proc + "ns/net").symLinkTarget() != QFileInfo("/proc/self/ns/net").symLinkTarget());
    for (const QString& d : QDir(proc + "fd").entryList(QDir::System | QDir::NoDotAndDotDot))
        QVERIFY2(QFileInfo(proc + "fd/" + d).symLinkTarget() != marker, qPrintable(d));
    // Its /tmp is its own: the folder of the canary is not there.
    QVERIFY(!QFileInfo::exists(proc + "root" + outside.path()));
    QVERIFY(QFileInfo::exists(proc + "root" + workbook));

    lo.terminate();
    QTRY_VERIFY_WITH_TIMEOUT(::kill(office, 0) != 0, 10000);
    QVERIFY(!QFileInfo::exists(profile));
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

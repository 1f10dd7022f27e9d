#include "sheet/uno/lo_session.h"

#include "platform/process_info.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/text/XText.hpp>
#include <cppuhelper/bootstrap.hxx>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zuvo::uno {

using namespace css::uno;
using namespace std::chrono_literals;

namespace {

constexpr const char* kProgramDir = "/usr/lib/libreoffice/program";

QString exeDir() {
    // Works without a QCoreApplication too.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.symLinkTarget()).absolutePath();
}

QString lastLines(const QString& file, int maxChars = 600) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return QString::fromUtf8(all.right(maxChars)).trimmed();
}

// soffice is a launcher; the office itself is its soffice.bin child.
pid_t findOfficeChild(pid_t launcher) {
    for (const ProcessEntry& p : childProcesses(launcher))
        if (p.name == "soffice.bin") return pid_t(p.pid);
    return 0;
}

std::atomic<int> sessionCounter{0};

// Launchers of detached offices: reaped when they end, so none stays a zombie.
std::vector<pid_t>& detachedLaunchers() {
    static std::vector<pid_t> pids;
    return pids;
}
void reapDetached() {
    auto& pids = detachedLaunchers();
    for (auto it = pids.begin(); it != pids.end();) {
        int status = 0;
        const pid_t r = waitpid(*it, &status, WNOHANG);
        it = (r == *it || (r < 0 && errno == ECHILD)) ? pids.erase(it) : it + 1;
    }
}

constexpr char kOwnerFile[] = "zuvo-owner";

// The profile settings that keep outside files in their place (the seed
// carries them too): macros at the strictest level with no trusted
// location, linked pictures of untrusted documents blocked, links of sheets
// and texts never updated on load, and every web address the office would
// still fetch (a linked picture or object) sent to a proxy on this machine's
// discard port, where nothing answers: no request or name lookup leaves it.
constexpr char kSafetySettings[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
    "oor:op=\"fuse\"><value>3</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"SecureURL\" "
    "oor:op=\"fuse\"><value/></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"BlockUntrustedRefererLinks\" "
    "oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Calc/Content/Update\"><prop oor:name=\"Link\" "
    "oor:op=\"fuse\"><value>1</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Writer/Content/Update\"><prop oor:name=\"Link\" "
    "oor:op=\"fuse\"><value>1</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Inet/Settings\"><prop oor:name=\"ooInetProxyType\" oor:op=\"fuse\"><value>1</value>"
    "</prop></item>\n"
    "<item oor:path=\"/org.openoffice.Inet/Settings\"><prop oor:name=\"ooInetHTTPProxyName\" oor:op=\"fuse\"><value>127.0.0.1</value>"
    "</prop></item>\n"
    "<item oor:path=\"/org.openoffice.Inet/Settings\"><prop oor:name=\"ooInetHTTPProxyPort\" oor:op=\"fuse\"><value>9</value>"
    "</prop></item>\n"
    "<item oor:path=\"/org.openoffice.Inet/Settings\"><prop oor:name=\"ooInetHTTPSProxyName\" oor:op=\"fuse\"><value>127.0.0.1</value>"
    "</prop></item>\n"
    "<item oor:path=\"/org.openoffice.Inet/Settings\"><prop oor:name=\"ooInetHTTPSProxyPort\" oor:op=\"fuse\"><value>9</value>"
    "</prop></item>\n"
    "<item oor:path=\"/org.openoffice.Inet/Settings\"><prop oor:name=\"ooInetFTPProxyName\" oor:op=\"fuse\"><value>127.0.0.1</value>"
    "</prop></item>\n"
    "<item oor:path=\"/org.openoffice.Inet/Settings\"><prop oor:name=\"ooInetFTPProxyPort\" oor:op=\"fuse\"><value>9</value>"
    "</prop></item>\n"
    "<item oor:path=\"/org.openoffice.Inet/Settings\"><prop oor:name=\"ooInetNoProxy\" oor:op=\"fuse\"><value></value>"
    "</prop></item>\n"
    "</oor:items>\n";

// Profile folders of offices that have ended: ours are named zuvo-lo-* and
// name their office's process ids in zuvo-owner. A folder without that file
// is one whose start failed half-way; it goes once it is an hour old.
void sweepStaleProfiles(const QString& tmp) {
    const QFileInfoList dirs =
        QDir(tmp).entryInfoList({QStringLiteral("zuvo-lo-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& d : dirs) {
        if (d.ownerId() != ::getuid()) continue;
        QFile owner(QDir(d.filePath()).filePath(QLatin1String(kOwnerFile)));
        bool gone = false;
        if (owner.open(QIODevice::ReadOnly)) {
            gone = true;
            for (const QByteArray& word : owner.readAll().split(' ')) {
                const qint64 pid = word.trimmed().toLongLong();
                if (pid > 0 && !processGone(pid)) gone = false;
            }
        } else {
            gone = d.lastModified().secsTo(QDateTime::currentDateTime()) > 3600;
        }
        if (gone) QDir(d.filePath()).removeRecursively();
    }
}

// A small detached watcher removes the profile once the office ended.
void removeProfileWhenGone(pid_t office, const QString& dir) {
    const QByteArray script =
        "while kill -0 \"$1\" 2>/dev/null; do sleep 2; done; rm -rf -- \"$2\"";
    QByteArray pidText = QByteArray::number(office);
    QByteArray dirBytes = dir.toLocal8Bit();
    QByteArray sh("/bin/sh"), c("-c"), name("zuvo-lo-cleanup"), body(script);
    char* argv[] = {sh.data(), c.data(), body.data(), name.data(), pidText.data(), dirBytes.data(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, &attr, argv, environ) == 0) detachedLaunchers().push_back(pid);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
}

// A socket that nobody accepts on belongs to an office that has ended.
bool socketIsStale(const QByteArray& path) {
    sockaddr_un addr = {};
    if (size_t(path.size()) >= sizeof(addr.sun_path)) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    const int err = errno;
    ::close(fd);
    return rc != 0 && err == ECONNREFUSED;
}

// Removes the stale sockets named <prefix>* in `dir` that this user owns.
int sweepSockets(const QByteArray& dir, const QByteArray& prefix) {
    int removed = 0;
    const QStringList names = QDir(QFile::decodeName(dir)).entryList({QFile::decodeName(prefix) + QLatin1Char('*')},
                                                                       QDir::System | QDir::Hidden | QDir::Files);
    for (const QString& n : names) {
        const QByteArray path = dir + '/' + QFile::encodeName(n);
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (socketIsStale(path) && ::unlink(path.constData()) == 0) ++removed;
    }
    return removed;
}

}  // namespace

int callTimeoutSec() {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("ZUVO_OFFICE_TIMEOUT", &ok);
    return ok && v > 0 ? v : 120;
}

QString officeTimeoutText() {
    return QStringLiteral("스프레드시트 프로그램이 %1초 안에 응답하지 않아 종료했습니다").arg(callTimeoutSec());
}

namespace {

// The office names a pipe's socket <dir>/OSL_PIPE_<uid>_<name>, <dir> being
// /tmp (or /var/tmp where /tmp cannot be written). A name of the form
// "<folder>/<pipe>" puts the socket into the folder <dir>/OSL_PIPE_<uid>_<folder>,
// which we make ours alone before the office starts.
constexpr char kPipeFolderName[] = "zuvo-lo-pipes";

QByteArray socketBase() {
    if (::access("/tmp", W_OK | X_OK) == 0) return "/tmp";
    if (::access("/var/tmp", W_OK | X_OK) == 0) return "/var/tmp";
    return "/tmp";
}

QByteArray uidPrefix() { return "OSL_PIPE_" + QByteArray::number(::getuid()) + "_"; }

QByteArray sandboxProgram() {
    const QByteArray env = qgetenv("ZUVO_BWRAP");
    return env.isEmpty() ? QByteArray("/usr/bin/bwrap") : env;
}

// The sandbox's view of the system: /usr and the few files of /etc the
// office needs, read-only; its own /proc, /dev and a bounded /tmp. No home,
// no /run (no session bus, no display), no other file of /etc.
std::vector<QByteArray> sandboxSystemArgs() {
    std::vector<QByteArray> a = {"--unshare-all", "--die-with-parent", "--new-session",
                                 "--ro-bind", "/usr", "/usr"};
    // Merged-/usr systems link these into /usr; others have folders.
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64"}) {
        const QFileInfo fi(QString::fromLatin1(top));
        if (fi.isSymLink()) {
            a.insert(a.end(), {"--symlink", QFile::encodeName(fi.symLinkTarget()), top});
        } else if (fi.isDir()) {
            a.insert(a.end(), {"--ro-bind", top, top});
        }
    }
    a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev", "--size", QByteArray::number(256 * 1024 * 1024),
                       "--tmpfs", "/tmp"});
    for (const char* etc : {"/etc/ld.so.cache", "/etc/fonts", "/etc/libreoffice", "/etc/alternatives",
                            "/etc/passwd", "/etc/group", "/etc/nsswitch.conf", "/etc/localtime",
                            "/etc/locale.alias", "/var/cache/fontconfig"})
        a.insert(a.end(), {"--ro-bind-try", etc, etc});
    return a;
}

// The profile settings of a confined office on top of the seed: formulas
// are never recalculated on load (the cached results are read), and shown
// texts follow the given locale.
QByteArray confinedSettings(const QString& locale) {
    QByteArray items;
    for (const char* mode : {"OOXMLRecalcMode", "ODFRecalcMode"})
        items += QByteArray("<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"") + mode +
                 "\" oor:op=\"fuse\"><value>1</value></prop></item>\n";
    // A locale is letters, digits and hyphens ("ko-KR"); anything else is ignored.
    static const QRegularExpression tag(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$"));
    if (tag.match(locale).hasMatch()) {
        const QByteArray loc = locale.toLatin1();
        items += "<item oor:path=\"/org.openoffice.Setup/L10N\"><prop oor:name=\"ooSetupSystemLocale\" "
                 "oor:op=\"fuse\"><value>" + loc + "</value></prop></item>\n";
        items += "<item oor:path=\"/org.openoffice.Setup/L10N\"><prop oor:name=\"ooLocale\" "
                 "oor:op=\"fuse\"><value>" + loc + "</value></prop></item>\n";
    }
    return items;
}

}  // namespace

QString sandboxProblem() {
    // One trial per sandbox program and process.
    static std::mutex mutex;
    static QByteArray triedProgram;
    static QString result;
    std::lock_guard<std::mutex> lock(mutex);
    const QByteArray program = sandboxProgram();
    if (!triedProgram.isNull() && triedProgram == program) return result;
    triedProgram = program;
    result.clear();
    std::vector<QByteArray> args = {program};
    for (QByteArray& a : sandboxSystemArgs()) args.push_back(std::move(a));
    args.insert(args.end(), {"--", "/usr/bin/true"});
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return result = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(err[1]);
    if (rc != 0) {
        ::close(err[0]);
        return result = QStringLiteral("%1: %2").arg(QFile::decodeName(program), QString::fromLocal8Bit(strerror(rc)));
    }
    QByteArray said;
    char buf[512];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (said.size() < 4096) said.append(buf, n);
    }
    ::close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result = QString::fromLocal8Bit(said).trimmed().left(300);
    if (result.isEmpty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        result = QStringLiteral("%1 ended with status %2").arg(QFile::decodeName(program)).arg(status);
    return result;
}

int officeMemoryLimitMiB() {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("ZUVO_OFFICE_MEMORY_MB", &ok);
    return ok && v > 0 ? v : 1024;
}

QString pipeNameIn(const QString& pipe) { return QLatin1String(kPipeFolderName) + QLatin1Char('/') + pipe; }

QString pipeFolder() {
    const QByteArray dir = socketBase() + '/' + uidPrefix() + kPipeFolderName;
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        throw LoError(QStringLiteral("cannot create the folder for the office's pipe: %1").arg(QFile::decodeName(dir)).toStdString());
    struct stat st = {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw LoError(QStringLiteral("the folder for the office's pipe is not this user's own folder: %1")
                          .arg(QFile::decodeName(dir))
                          .toStdString());
    // Only the user may enter it, whatever the umask was when it was made.
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.constData(), 0700) != 0)
        throw LoError(QStringLiteral("cannot restrict the folder for the office's pipe: %1").arg(QFile::decodeName(dir)).toStdString());
    return QFile::decodeName(dir);
}

int sweepStalePipes() {
    int removed = sweepSockets(QFile::encodeName(pipeFolder()), "zuvo_lo_");
    // Where offices of earlier versions put their sockets.
    removed += sweepSockets(socketBase(), uidPrefix() + "zuvo_lo_");
    return removed;
}

CallDeadline::CallDeadline(LoSession* session, int seconds) {
    if (!session || seconds <= 0) return;
    watcher_ = std::thread([this, session, seconds] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) return;
        expired_ = true;
        session->endNow();
    });
}

CallDeadline::~CallDeadline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

OUString fileUrl(const QString& path) {
    return toOU(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
}

OUString blockCellText(const Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 column, sal_Int32 row,
                       const OUString& fromBlock) {
    if (fromBlock.indexOf(sal_Unicode(1)) < 0) return fromBlock;
    return Reference<css::text::XText>(sheet->getCellByPosition(column, row), UNO_QUERY_THROW)->getString();
}

Reference<XComponentContext> localContext() {
    static std::once_flag once;
    static Reference<XComponentContext>* ctx = nullptr;  // kept until exit on purpose
    static QString failure;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsEmpty("URE_BOOTSTRAP"))
            qputenv("URE_BOOTSTRAP",
                    QByteArray("vnd.sun.star.pathname:") + kProgramDir + "/fundamentalrc");
        try {
            ctx = new Reference<XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
        } catch (const Exception& e) {
            failure = toQ(e.Message);
        }
    });
    if (!ctx || !ctx->is())
        throw LoError(("UNO runtime cannot be started: " + failure).toStdString());
    return *ctx;
}

LoSession::LoSession(LoOptions options) : options_(options) {}

LoSession::~LoSession() { terminate(); }

QString LoSession::seedFile() {
    const QString env = qEnvironmentVariable("ZUVO_LO_SEED");
    if (!env.isEmpty() && QFileInfo::exists(env)) return env;
    const QString beside = exeDir() + QStringLiteral("/lo-profile-seed.xcu");
    if (QFileInfo::exists(beside)) return beside;
    // The installed layout: programs in bin/, data in share/zuvohr/.
    const QString installed = exeDir() + QStringLiteral("/../share/zuvohr/lo-profile-seed.xcu");
    if (QFileInfo::exists(installed)) return QFileInfo(installed).canonicalFilePath();
    return {};
}

void LoSession::start() {
    if (running()) return;
    reapDetached();
    if (options_.confined) {
        const QString problem = sandboxProblem();
        if (!problem.isEmpty()) throw SandboxError(problem.toStdString());
    }
    const bool haveDisplay =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    visible_ = options_.visible && haveDisplay;

    // Own profile, seeded so the office skips its first-start work.
    // QDir::tempPath() is empty when $TMPDIR names no folder; a relative
    // profile would not work, so that is a failure to start.
    const QString tmp = QDir::tempPath();
    if (tmp.isEmpty() || !QFileInfo(tmp).isDir()) throw LoError("no folder for temporary files");
    sweepStaleProfiles(tmp);
    QByteArray tmpl = QDir(tmp).filePath(QStringLiteral("zuvo-lo-XXXXXX")).toLocal8Bit();
    if (!mkdtemp(tmpl.data())) throw LoError("cannot create a profile folder for the office");
    profileDir_ = QString::fromLocal8Bit(tmpl);
    QDir(profileDir_).mkpath(QStringLiteral("user"));
    const QString seed = seedFile();
    const QString settings = profileDir_ + QStringLiteral("/user/registrymodifications.xcu");
    if (seed.isEmpty() || !QFile::copy(seed, settings)) {
        // Without the seed the office starts slower, but never with links or
        // macros of an outside file let through.
        QFile f(settings);
        if (f.open(QIODevice::WriteOnly)) f.write(kSafetySettings);
    }
    if (options_.confined) {
        QFile f(settings);
        QByteArray all;
        if (f.open(QIODevice::ReadOnly)) all = f.readAll();
        f.close();
        const qsizetype end = all.lastIndexOf("</oor:items>");
        if (end < 0 || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(all.left(end) + confinedSettings(options_.locale) + all.mid(end)) < 0)
            throw LoError("cannot write the office's profile settings");
    }

    // The office's pipe goes into our own folder (mode 0700); pipes of
    // offices that ended go first.
    pipeFolder();
    sweepStalePipes();
    const QString pipeName = pipeNameIn(QStringLiteral("zuvo_lo_%1_%2_%3")
                                            .arg(getpid())
                                            .arg(++sessionCounter)
                                            .arg(QFileInfo(profileDir_).fileName().mid(8)));
    // The office's own temporary files (its lu*.tmp folders) go inside the
    // profile folder, so they go with it at every end, also when the office
    // is killed at a deadline or the profile is swept after a crash.
    const QString officeTmp = profileDir_ + QStringLiteral("/tmp");
    QDir(profileDir_).mkpath(QStringLiteral("tmp"));
    try {
        localContext();
        spawn(pipeName, officeTmp);
        connect(pipeName);
    } catch (...) {
        terminate();
        throw;
    }
}

void LoSession::spawn(const QString& pipeName, const QString& tmpDir) {
    const QString profileUrl = QUrl::fromLocalFile(profileDir_).toString(QUrl::FullyEncoded);
    std::vector<QByteArray> args = {
        QByteArray(kProgramDir) + "/soffice",
        "--norestore", "--nologo", "--nodefault", "--nolockcheck",
        "-env:UserInstallation=" + profileUrl.toUtf8(),
        "--accept=pipe,name=" + pipeName.toUtf8() + ";urp;",
    };
    if (!visible_) {
        args.insert(args.begin() + 1, "--invisible");
        args.insert(args.begin() + 1, "--headless");
    }
    if (visible_ && options_.minimized) args.push_back("--minimized");
    if (options_.confined) args = confinedCommand(args);
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const QByteArray log = (profileDir_ + QStringLiteral("/soffice.log")).toLocal8Bit();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // The office holds none of our descriptors (a server connection, files).
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // An office nobody sees gets a process group of its own: the launcher and
    // the office it starts can be ended together by the guard (below).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (!visible_) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = 0;
    // The office keeps its temporary files in the folder checked above. It
    // reads TMPDIR as it is: an empty one (which Qt reads as /tmp) leaves it
    // no folder for the parts of a zipped document, and every .ods fails to load.
    std::vector<QByteArray> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) envStore.emplace_back(*e);
    envStore.push_back("TMPDIR=" + QFile::encodeName(QFileInfo(tmpDir).absoluteFilePath()));
    std::vector<char*> envp;
    for (QByteArray& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        throw LoError(QStringLiteral("LibreOffice cannot be started (%1): %2")
                          .arg(QString::fromLocal8Bit(args[0]), QString::fromLocal8Bit(strerror(rc)))
                          .toStdString());
    launcherPid_ = pid;
    // An office nobody sees ends with this process; one on screen stays with
    // the user and its workbooks.
    if (!visible_) startGuard();
}

std::vector<QByteArray> LoSession::confinedCommand(const std::vector<QByteArray>& office) const {
    // sh sets the file mode mask and the address-space bound (in KiB), then
    // becomes the sandbox, which becomes the office.
    std::vector<QByteArray> a = {"/bin/sh", "-c", "umask 077 && ulimit -v \"$1\" && shift && exec \"$@\"",
                                 "zuvo-office", QByteArray::number(qint64(officeMemoryLimitMiB()) * 1024),
                                 sandboxProgram()};
    for (QByteArray& s : sandboxSystemArgs()) a.push_back(std::move(s));
    const QByteArray profile = QFile::encodeName(profileDir_);
    a.insert(a.end(), {"--bind", profile, profile});
    // The pipe's folder, where the office inside looks for it.
    const QByteArray pipeDir = QFile::encodeName(pipeFolder());
    a.insert(a.end(), {"--bind", pipeDir, "/tmp/" + uidPrefix() + kPipeFolderName});
    if (!options_.readableFolder.isEmpty()) {
        const QByteArray in = QFile::encodeName(QFileInfo(options_.readableFolder).absoluteFilePath());
        a.insert(a.end(), {"--ro-bind", in, in});
    }
    a.insert(a.end(), {"--chdir", profile, "--clearenv", "--setenv", "HOME", profile, "--setenv", "TMPDIR", "/tmp",
                       "--setenv", "PATH", "/usr/bin:/bin"});
    static const QRegularExpression tag(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$"));
    const QByteArray lang = tag.match(options_.locale).hasMatch()
                                ? options_.locale.toLatin1().replace('-', '_') + ".UTF-8"
                                : qgetenv("LANG");
    if (!lang.isEmpty()) a.insert(a.end(), {"--setenv", "LANG", lang});
    a.emplace_back("--");
    a.insert(a.end(), office.begin(), office.end());
    return a;
}

void LoSession::startGuard() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;  // no guard: terminate() still ends the office
    // The read end becomes the guard's input; the write end stays with this
    // process alone (close-on-exec), so the guard reads end-of-file when it ends.
    // "-<id>" names the office's process group.
    const QByteArray script =
        "read -r line; kill -TERM \"-$1\" 2>/dev/null; sleep 3; kill -KILL \"-$1\" 2>/dev/null; rm -rf -- \"$2\"";
    QByteArray group = QByteArray::number(launcherPid_);
    QByteArray dirBytes = profileDir_.toLocal8Bit();
    QByteArray sh("/bin/sh"), c("-c"), name("zuvo-lo-guard"), body(script);
    char* argv[] = {sh.data(), c.data(), body.data(), name.data(), group.data(), dirBytes.data(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // outlives a signal to our process group
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, &attr, argv, environ) == 0) {
        guardPid_ = pid;
        std::lock_guard<std::mutex> lock(guardMutex_);
        guardFd_ = fds[1];
    } else {
        ::close(fds[1]);
    }
    ::close(fds[0]);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
}

void LoSession::stopGuard() {
    // The guard goes first, so closing the pipe never ends anything.
    if (guardPid_ > 0) {
        ::kill(guardPid_, SIGKILL);
        int status = 0;
        while (waitpid(guardPid_, &status, 0) < 0 && errno == EINTR) {
        }
        guardPid_ = 0;
    }
    std::lock_guard<std::mutex> lock(guardMutex_);
    if (guardFd_ >= 0) {
        ::close(guardFd_);
        guardFd_ = -1;
    }
}

void LoSession::endNow() {
    {
        // The guard ends the whole process group: a line on its pipe wakes it.
        std::lock_guard<std::mutex> lock(guardMutex_);
        if (guardFd_ >= 0 && ::write(guardFd_, "\n", 1) == 1) return;
    }
    const pid_t office = officePid_.load(), launcher = launcherPid_.load();
    if (office > 0) ::kill(office, SIGKILL);
    if (launcher > 0) ::kill(launcher, SIGKILL);
}

bool LoSession::launcherAlive() {
    if (launcherPid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(launcherPid_, &status, WNOHANG);
    if (r == launcherPid_ || (r < 0 && errno == ECHILD)) {
        launcherPid_ = 0;
        return false;
    }
    return true;
}

void LoSession::connect(const QString& pipeName) {
    const Reference<XComponentContext> local = localContext();
    const Reference<css::connection::XConnector> connector = css::connection::Connector::create(local);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.connectTimeoutSec);
    Reference<css::connection::XConnection> conn;
    while (!conn.is()) {
        try {
            conn = connector->connect(toOU(QStringLiteral("pipe,name=") + pipeName));
        } catch (const css::connection::NoConnectException&) {
            if (!launcherAlive())
                throw LoError(("LibreOffice ended before it accepted a connection: " +
                               lastLines(profileDir_ + QStringLiteral("/soffice.log")))
                                  .toStdString());
            if (std::chrono::steady_clock::now() > deadline)
                throw LoError("LibreOffice did not accept a connection in time");
            std::this_thread::sleep_for(50ms);
        }
    }
    // An office that accepted but does not answer is ended, not waited for.
    CallDeadline bound(this);
    try {
        bridge_ = css::bridge::BridgeFactory::create(local)->createBridge(
            OUString(), OUString("urp"), conn, Reference<css::bridge::XInstanceProvider>());
        context_.set(bridge_->getInstance(OUString("StarOffice.ComponentContext")), UNO_QUERY_THROW);
        desktop_ = css::frame::Desktop::create(context_);
    } catch (const Exception& e) {
        if (bound.expired()) throw LoError(officeTimeoutText().toStdString());
        throw LoError(("LibreOffice bridge failed: " + toQ(e.Message)).toStdString());
    }
    officePid_ = findOfficeChild(launcherPid_);
    // Whose profile this is, for the sweep of a later start.
    QFile owner(QDir(profileDir_).filePath(QLatin1String(kOwnerFile)));
    if (owner.open(QIODevice::WriteOnly))
        owner.write(QByteArray::number(launcherPid_) + ' ' + QByteArray::number(officePid_));
}

void LoSession::terminate() {
    if (desktop_.is()) {
        try {
            // An office that does not answer is ended instead of waited for.
            CallDeadline bound(this, std::min(callTimeoutSec(), 15));
            desktop_->terminate();
        } catch (const Exception&) {
            // The bridge may go away while the call returns.
        }
    }
    dropConnection();
    endProcess();
    stopGuard();
    officePid_ = 0;
    if (!profileDir_.isEmpty()) {
        QDir(profileDir_).removeRecursively();
        profileDir_.clear();
    }
}

void LoSession::dropConnection() {
    desktop_.clear();
    context_.clear();
    if (bridge_.is()) {
        try {
            Reference<css::lang::XComponent>(bridge_, UNO_QUERY_THROW)->dispose();
        } catch (const Exception&) {
        }
        bridge_.clear();
    }
}

void LoSession::detach() {
    dropConnection();
    stopGuard();  // the office stays with the user
    // The office runs on under the user; its profile goes when it ends.
    const pid_t watched = officePid_ > 0 ? officePid_.load() : launcherPid_.load();
    if (watched > 0 && !profileDir_.isEmpty()) removeProfileWhenGone(watched, profileDir_);
    if (launcherPid_ > 0) detachedLaunchers().push_back(launcherPid_);
    launcherPid_ = 0;
    officePid_ = 0;
    profileDir_.clear();
}

void LoSession::endProcess() {
    if (launcherPid_ <= 0) return;
    auto waitGone = [this](std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (launcherAlive()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    };
    if (waitGone(10s)) return;
    // It lingers: end the office, then its launcher, by their ids.
    const pid_t office = officePid_ ? officePid_.load() : findOfficeChild(launcherPid_);
    if (office > 0) kill(office, SIGTERM);
    if (waitGone(3s)) return;
    if (office > 0) kill(office, SIGKILL);
    kill(launcherPid_, SIGKILL);
    waitGone(5s);
    launcherPid_ = 0;
}


}  // namespace zuvo::uno

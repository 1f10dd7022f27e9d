// Host-shell stand-in: signs a staff member in by filling the session record,
// writes the launch token, starts one program of the suite and, after it ends,
// prints the housekeeping fields the program left behind.
//
// The record holds the slot passwords, so it never outlives the shell: it is
// removed however the shell ends (the program's end or crash, SIGTERM, SIGINT,
// SIGHUP, a closed output), and a shell that was killed outright leaves a
// record that the next shell of the same user sweeps away. The shell never
// maps the record; it reads it back through its descriptor, so a program that
// cuts the file short cannot bring the shell down.
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <QFileInfo>
#include <QString>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <QSet>
#include <string>
#include <vector>

#include "host/zuvo_dll.h"
#include "platform/process_guard.h"
#include "platform/registry.h"
#include "platform/settings.h"

namespace {

// What the shell told on standard error, for the message box of a start
// without a terminal (--message-box).
std::string gTold;
bool gMessageBox = false;
bool gProgramStarted = false;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stderr);
    gTold += line;
}

// The message box of a failed start: zuvo-message beside the shell shows it
// (the shell itself links no widget library). Waited for, so the desktop's
// start ends when the user has read it.
void showFailureBox(const QString& program, const std::string& told) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    const QByteArray tool = QFile::encodeName(QFileInfo(QFile::decodeName(self)).absolutePath() + "/zuvo-message");
    const QByteArray text = (QFileInfo(program).fileName() + " did not start.\n\n").toUtf8() + QByteArray::fromStdString(told).trimmed();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(tool.constData(), "zuvo-message", text.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

void usage() {
    std::fprintf(stderr,
        "usage: zuvo-shell [flags] -- PROGRAM [ARGS...]\n"
        "  --main-handle N     host window handle (default: this process id)\n"
        "  --menuclick N       program slot the program starts in (default 1)\n"
        "  --svr-conn N        connection slot of the session (default 1)\n"
        "  --staff CODE        staff code (default shell/staff_code of the settings)\n"
        "  --staff-name NAME   staff name (default shell/staff_name)\n"
        "  --prompt-ab TEXT    debug-prompt switch (default empty)\n"
        "  --program-count N   programs running (default 1)\n"
        "  --token TEXT        launch token text (default shell/token)\n"
        "  --no-token          write no launch token\n"
        "  --set FIELD=VALUE   set any field of the record by name\n"
        "  --message-box       without a terminal, a start that fails is also told in a\n"
        "                      message box (the desktop entry's start)\n");
}

bool parseInt(const char* s, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno || !end || *end || end == s || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool setField(TZuvoDllData& rec, const QString& name, const QString& value) {
    for (const auto& f : zuvo::sessionFields()) {
        if (name != QLatin1String(f.name)) continue;
        auto* base = reinterpret_cast<unsigned char*>(&rec) + f.offset;
        if (f.kind == zuvo::SessionField::Short) {
            if (!zuvo::writeShort(*reinterpret_cast<ShortString*>(base), value))
                say("zuvo-shell: %s cut to 255 bytes\n", f.name);
            return true;
        }
        int v = 0;
        if (!parseInt(value.toLocal8Bit().constData(), v)) return false;
        if (f.kind == zuvo::SessionField::Int) {
            const std::int32_t w = v;
            std::memcpy(base, &w, 4);
        } else {
            *base = static_cast<unsigned char>(v);
        }
        return true;
    }
    return false;
}

QString exeNameOf(const QString& program) {
    QString n = QFileInfo(program).fileName().toLower();
    if (!n.contains(".exe")) n += ".exe";
    return n;
}


// ---- signals ----------------------------------------------------------------
volatile sig_atomic_t gSignal = 0;  // last of SIGTERM, SIGINT, SIGHUP received
volatile pid_t gChild = 0;          // the program, once started

// Passes the signal on to the program; the shell goes on waiting for it.
void onSignal(int sig) {
    gSignal = sig;
    const pid_t child = gChild;
    if (child > 0) ::kill(child, sig);
}

constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP};

struct sigaction gPipeFound {};  // SIGPIPE as the shell found it, for the program

void installSignals() {
    ::sigaction(SIGPIPE, nullptr, &gPipeFound);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kForwarded) ::sigaction(s, &sa, nullptr);
    // A closed output must not end the shell before it has cleaned up.
    ::signal(SIGPIPE, SIG_IGN);
}

// ---- session records ----------------------------------------------------------
constexpr char kPrefix[] = "zuvo-session-";

QString sessionDir() {
    const QString d = qEnvironmentVariable("ZUVO_SESSION_DIR");
    return d.isEmpty() ? QStringLiteral("/dev/shm") : d;
}

// Start time of a process in clock ticks since boot (field 22 of its stat
// line); 0 when the process does not exist. With the process id it names one
// process for good, even after the id is reused.
unsigned long long startTimeOf(long pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

// Paths of session records that some process has mapped (records named
// without their shell's identity are live only while mapped).
QSet<QString> mappedRecords() {
    QSet<QString> out;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.at(0).isDigit()) continue;
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype at = line.indexOf('/');
            if (at >= 0 && line.contains(kPrefix))
                out.insert(QString::fromLocal8Bit(line.mid(at)).remove(QStringLiteral(" (deleted)")));
        }
    }
    return out;
}

// Removes the records of this user's shells that no longer run. A record
// named zuvo-session-PID-START-XXXXXX belongs to the shell with that process
// id and start time; an older record without them is stale once no process
// maps it. Files of other users and anything that is not a regular file are
// left alone.
void sweepStaleRecords(const QString& dir) {
    const QByteArray native = QFile::encodeName(dir);
    DIR* d = ::opendir(native.constData());
    if (!d) return;
    std::optional<QSet<QString>> mapped;
    while (dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (!name.startsWith(kPrefix)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        const QList<QByteArray> parts = name.mid(qsizetype(sizeof kPrefix) - 1).split('-');
        bool live = true;
        bool pidOk = false, startOk = false;
        const long pid = parts.size() == 3 ? parts[0].toLong(&pidOk) : 0;
        const unsigned long long start = parts.size() == 3 ? parts[1].toULongLong(&startOk) : 0;
        if (pidOk && startOk && pid > 0) {
            // Without a start time (no /proc when it was made) the id alone decides.
            live = start != 0 ? startTimeOf(pid) == start : (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
        } else {
            if (!mapped) mapped = mappedRecords();
            live = mapped->contains(dir + "/" + QString::fromLocal8Bit(name));
        }
        if (!live) ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// The record file: created owner-only, removed on every way out of main().
struct RecordFile {
    QByteArray path;
    int fd = -1;
    ~RecordFile() { remove(); }
    void remove() {
        if (!path.isEmpty()) ::unlink(path.constData());
        path.clear();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// The housekeeping fields printed after the program ends.
struct ReadBackField {
    const char* name;
    std::size_t offset;
    bool isLength;  // the length byte of a short string, else a 32-bit integer
};
const ReadBackField kReadBack[] = {
    {"menuclick", offsetof(TZuvoDllData, menuclick), false},
    {"Handle1", offsetof(TZuvoDllData, Handle1), false},
    {"Handle2", offsetof(TZuvoDllData, Handle2), false},
    {"Handle3", offsetof(TZuvoDllData, Handle3), false},
    {"Program1.length", offsetof(TZuvoDllData, Program1), true},
    {"Program2.length", offsetof(TZuvoDllData, Program2), true},
    {"Program3.length", offsetof(TZuvoDllData, Program3), true},
    {"ProgramCount", offsetof(TZuvoDllData, ProgramCount), false},
};

// Prints what the record holds now; fields past the end of a record the
// program cut short are named on standard error instead.
void printReadBack(int fd) {
    std::vector<unsigned char> buf(sizeof(TZuvoDllData), 0);
    std::size_t have = 0;
    while (fd >= 0 && have < buf.size()) {
        const ssize_t n = ::pread(fd, buf.data() + have, buf.size() - have, off_t(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += std::size_t(n);
    }
    QStringList missing;
    for (const ReadBackField& f : kReadBack) {
        const std::size_t width = f.isLength ? 1 : 4;
        if (f.offset + width > have) {
            missing << QString::fromLatin1(f.name);
            continue;
        }
        std::int32_t v = 0;
        if (f.isLength) v = buf[f.offset];
        else std::memcpy(&v, buf.data() + f.offset, 4);
        std::fprintf(stderr, "%s=%d\n", f.name, v);
    }
    std::fflush(stderr);
    if (!missing.isEmpty())
        say("zuvo-shell: the program left the session record %zu of %zu bytes long; cannot read back %s\n",
                     have, sizeof(TZuvoDllData), qPrintable(missing.join(", ")));
}

}  // namespace

int shellMain(int argc, char** argv) {
    rlimit coreLimit {};
    ::getrlimit(RLIMIT_CORE, &coreLimit);
    zuvo::protectProcessMemory();  // the record's slot passwords pass through this process
    installSignals();
    std::vector<std::pair<QString, QString>> sets;  // applied in order, after the defaults
    bool noToken = false;
    QString token;
    bool tokenGiven = false;
    int i = 1;
    for (; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--") { ++i; break; }
        auto need = [&](const char* field) -> bool {
            if (i + 1 >= argc) { say("zuvo-shell: %s needs a value\n", argv[i]); return false; }
            sets.emplace_back(QString::fromLatin1(field), QString::fromLocal8Bit(argv[++i]));
            return true;
        };
        if (a == "--main-handle") { if (!need("Main_Handle")) return 2; }
        else if (a == "--menuclick") { if (!need("menuclick")) return 2; }
        else if (a == "--svr-conn") { if (!need("SvrConn")) return 2; }
        else if (a == "--staff") { if (!need("mpst_code")) return 2; }
        else if (a == "--staff-name") { if (!need("mpst_name")) return 2; }
        else if (a == "--prompt-ab") { if (!need("prompt_ab")) return 2; }
        else if (a == "--program-count") { if (!need("ProgramCount")) return 2; }
        else if (a == "--token") {
            if (i + 1 >= argc) { usage(); return 2; }
            token = QString::fromLocal8Bit(argv[++i]);
            tokenGiven = true;
        } else if (a == "--no-token") noToken = true;
        else if (a == "--message-box") gMessageBox = true;
        else if (a == "--set") {
            if (i + 1 >= argc) { usage(); return 2; }
            const QString kv = QString::fromLocal8Bit(argv[++i]);
            const int eq = kv.indexOf('=');
            if (eq <= 0) { say("zuvo-shell: --set needs FIELD=VALUE\n"); return 2; }
            sets.emplace_back(kv.left(eq), kv.mid(eq + 1));
        } else if (a == "-h" || a == "--help") { usage(); return 0; }
        else { say("zuvo-shell: unknown flag %s\n", argv[i]); usage(); return 2; }
    }
    if (i >= argc) { usage(); return 2; }
    const QString program = QString::fromLocal8Bit(argv[i]);
    sweepStaleRecords(sessionDir());

    // The demo profile: staff member, token and connection slots from the settings.
    std::vector<std::pair<QString, QString>> defaults = {
        {"Main_Handle", QString::number(getpid())}, {"menuclick", "1"}, {"SvrConn", "1"},
        {"ProgramCount", "1"}};
    try {
        const zuvo::Settings& st = zuvo::Settings::instance();
        auto opt = [&](const char* key, const char* field) {
            if (st.has(key)) defaults.emplace_back(QString::fromLatin1(field), st.text(key));
        };
        opt("shell/staff_code", "mpst_code");
        opt("shell/staff_name", "mpst_name");
        opt("shell/prompt_ab", "prompt_ab");
        const char* ord[] = {"1st", "2nd", "3rd"};
        for (int s = 1; s <= 3; ++s) {
            const QString p = QString("shell/slot%1_").arg(s);
            for (auto [k, f] : {std::pair{"host", "DBHost_"}, {"db", "DBName_"}, {"login", "DBLogin_"},
                                {"password", "DBPassword_"}, {"protocol", "DBProtocol_"}}) {
                if (st.has(p + k)) defaults.emplace_back(QString::fromLatin1(f) + ord[s - 1], st.text(p + k));
            }
        }
        if (!tokenGiven && st.has("shell/token")) token = st.text("shell/token");
    } catch (const zuvo::SettingsError& e) {
        say("zuvo-shell: %s\n", e.what());
        return 2;
    }

    // The record: zuvo-session-PID-START-XXXXXX, so a later shell can tell
    // whether the shell that made it still runs.
    const QString dir = sessionDir();
    RecordFile record;
    record.path = QFile::encodeName(QStringLiteral("%1/%2%3-%4-XXXXXX")
                                        .arg(dir, QLatin1String(kPrefix)).arg(getpid()).arg(startTimeOf(getpid())));
    record.fd = ::mkostemp(record.path.data(), O_CLOEXEC);  // mode 0600
    if (record.fd < 0) {
        say("zuvo-shell: cannot create the session record in %s: %s\n", qPrintable(dir),
                     std::strerror(errno));
        record.path.clear();
        return 2;
    }
    TZuvoDllData rec;
    std::memset(&rec, 0, sizeof rec);

    for (const auto& list : {defaults, sets})
        for (const auto& [field, value] : list)
            if (!setField(rec, field, value)) {
                say("zuvo-shell: cannot set %s to %s\n", qPrintable(field), qPrintable(value));
                return 2;
            }
    // The slot the program starts in names the program, as the host's menu does.
    if (rec.menuclick >= 1 && rec.menuclick <= 3) {
        ShortString* programSlots[] = {&rec.Program1, &rec.Program2, &rec.Program3};
        zuvo::writeShort(*programSlots[rec.menuclick - 1], exeNameOf(program));
    }
    if (::ftruncate(record.fd, sizeof rec) != 0 ||
        ::pwrite(record.fd, &rec, sizeof rec, 0) != static_cast<ssize_t>(sizeof rec)) {
        say("zuvo-shell: cannot write the session record %s: %s\n", record.path.constData(),
                     std::strerror(errno));
        return 2;
    }
    std::memset(&rec, 0, sizeof rec);  // the local copy of the slot passwords is done with

    const QString exe = exeNameOf(program);
    zuvo::Registry reg(zuvo::Registry::Hive::CurrentUser);
    if (!reg.openKey("\\zuvo\\Handle", true)) {
        say("zuvo-shell: cannot open the registry key \\zuvo\\Handle in %s%s%s\n",
                     qPrintable(zuvo::Registry::fileOf(zuvo::Registry::Hive::CurrentUser)),
                     reg.lastError().isEmpty() ? "" : ": ", qPrintable(reg.lastError()));
        return 2;
    }
    if (noToken) {
        if (!reg.deleteValue(exe) && !reg.lastError().isEmpty()) {
            say("zuvo-shell: cannot delete the launch token of %s: %s\n", qPrintable(exe),
                         qPrintable(reg.lastError()));
            return 2;
        }
    } else if (!reg.writeString(exe, token)) {
        say("zuvo-shell: cannot write the launch token of %s: %s\n", qPrintable(exe),
                     qPrintable(reg.lastError()));
        return 2;
    }
    reg.closeKey();

    // Signals that arrive from here until the program runs are held back and
    // then passed on to it; one that came earlier ends the shell at once.
    sigset_t forwarded, before;
    sigemptyset(&forwarded);
    for (int sig : kForwarded) sigaddset(&forwarded, sig);
    ::sigprocmask(SIG_BLOCK, &forwarded, &before);
    if (gSignal) return 128 + gSignal;

    setenv("ZUVO_SESSION", record.path.constData(), 1);
    const pid_t shellPid = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The program starts with the signal handling and limits the shell found.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int sig : kForwarded) ::sigaction(sig, &dfl, nullptr);
        ::sigaction(SIGPIPE, &gPipeFound, nullptr);
        ::setrlimit(RLIMIT_CORE, &coreLimit);
        // A shell killed outright takes its program with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != shellPid) _exit(128 + SIGTERM);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        execvp(argv[i], argv + i);
        say("zuvo-shell: cannot start %s: %s\n", argv[i], std::strerror(errno));
        _exit(127);
    }
    if (pid < 0) {
        say("zuvo-shell: cannot start %s: %s\n", argv[i], std::strerror(errno));
        return 127;
    }
    gChild = pid;
    gProgramStarted = true;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    gChild = 0;
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (WIFSIGNALED(status) && WTERMSIG(status) != gSignal)
        say("zuvo-shell: %s ended by signal %d (%s)\n", argv[i], WTERMSIG(status),
                     strsignal(WTERMSIG(status)));

    // Read back what the program left, then the record goes before anything
    // is printed (the output may already be closed).
    const int fd = record.fd;
    record.fd = -1;
    const QByteArray path = record.path;
    record.path.clear();
    ::unlink(path.constData());
    printReadBack(fd);
    ::close(fd);
    return rc;
}

int main(int argc, char** argv) {
    const int rc = shellMain(argc, argv);
    // A start from the desktop has no terminal to show why it failed: the
    // shell's own refusal, a program that could not be started (a missing
    // program or library: 126, 127) or one that crashed is also told in a box.
    const bool failedStart = rc != 0 && (!gProgramStarted || rc == 126 || rc == 127 || rc > 128);
    if (gMessageBox && failedStart && ::isatty(STDERR_FILENO) != 1 && !gSignal) {
        std::string told = gTold;
        if (rc == 126 || rc == 127)
            told += "The program or a library it needs is missing or cannot be run (exit status " +
                    std::to_string(rc) + ").";
        if (told.empty()) told = "exit status " + std::to_string(rc);
        int i = 1;
        while (i < argc && std::strcmp(argv[i], "--") != 0) ++i;
        showFailureBox(i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QStringLiteral("zuvo-shell"), told);
    }
    return rc;
}

// Host-shell stand-in: signs a staff member in by filling the session record,
// writes the launch token, starts one program of the suite and, after it ends,
// prints the housekeeping fields the program left behind.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/zuvo_dll.h"
#include "platform/registry.h"
#include "platform/settings.h"

namespace {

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
        "  --set FIELD=VALUE   set any field of the record by name\n");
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
                std::fprintf(stderr, "zuvo-shell: %s cut to 255 bytes\n", f.name);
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<QString, QString>> sets;  // applied in order, after the defaults
    bool noToken = false;
    QString token;
    bool tokenGiven = false;
    int i = 1;
    for (; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--") { ++i; break; }
        auto need = [&](const char* field) -> bool {
            if (i + 1 >= argc) { std::fprintf(stderr, "zuvo-shell: %s needs a value\n", argv[i]); return false; }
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
        else if (a == "--set") {
            if (i + 1 >= argc) { usage(); return 2; }
            const QString kv = QString::fromLocal8Bit(argv[++i]);
            const int eq = kv.indexOf('=');
            if (eq <= 0) { std::fprintf(stderr, "zuvo-shell: --set needs FIELD=VALUE\n"); return 2; }
            sets.emplace_back(kv.left(eq), kv.mid(eq + 1));
        } else if (a == "-h" || a == "--help") { usage(); return 0; }
        else { std::fprintf(stderr, "zuvo-shell: unknown flag %s\n", argv[i]); usage(); return 2; }
    }
    if (i >= argc) { usage(); return 2; }
    const QString program = QString::fromLocal8Bit(argv[i]);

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
        std::fprintf(stderr, "zuvo-shell: %s\n", e.what());
        return 2;
    }

    char path[] = "/dev/shm/zuvo-session-XXXXXX";
    const int fd = mkstemp(path);  // mode 0600
    if (fd < 0 || ftruncate(fd, sizeof(TZuvoDllData)) != 0) {
        std::fprintf(stderr, "zuvo-shell: cannot create the session record: %s\n", std::strerror(errno));
        return 2;
    }
    void* mem = mmap(nullptr, sizeof(TZuvoDllData), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED) { unlink(path); return 2; }
    auto& rec = *static_cast<TZuvoDllData*>(mem);
    std::memset(&rec, 0, sizeof rec);

    for (const auto& list : {defaults, sets})
        for (const auto& [field, value] : list)
            if (!setField(rec, field, value)) {
                std::fprintf(stderr, "zuvo-shell: cannot set %s to %s\n", qPrintable(field), qPrintable(value));
                unlink(path);
                return 2;
            }
    // The slot the program starts in names the program, as the host's menu does.
    if (rec.menuclick >= 1 && rec.menuclick <= 3) {
        ShortString* programSlots[] = {&rec.Program1, &rec.Program2, &rec.Program3};
        zuvo::writeShort(*programSlots[rec.menuclick - 1], exeNameOf(program));
    }

    const QString exe = exeNameOf(program);
    zuvo::Registry reg(zuvo::Registry::Hive::CurrentUser);
    if (!reg.openKey("\\zuvo\\Handle", true)) {
        std::fprintf(stderr, "zuvo-shell: cannot open the registry key \\zuvo\\Handle in %s\n",
                     qPrintable(zuvo::Registry::fileOf(zuvo::Registry::Hive::CurrentUser)));
        unlink(path);
        return 2;
    }
    if (noToken) reg.deleteValue(exe);
    else if (!reg.writeString(exe, token)) {
        std::fprintf(stderr, "zuvo-shell: cannot write the launch token\n");
        unlink(path);
        return 2;
    }
    reg.closeKey();

    setenv("ZUVO_SESSION", path, 1);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[i], argv + i);
        std::fprintf(stderr, "zuvo-shell: cannot start %s: %s\n", argv[i], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const int rc = pid < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::printf("menuclick=%d\nHandle1=%d\nHandle2=%d\nHandle3=%d\n", rec.menuclick, rec.Handle1,
                rec.Handle2, rec.Handle3);
    std::printf("Program1.length=%d\nProgram2.length=%d\nProgram3.length=%d\nProgramCount=%d\n",
                rec.Program1.len, rec.Program2.len, rec.Program3.len, rec.ProgramCount);
    std::fflush(stdout);
    munmap(mem, sizeof rec);
    unlink(path);
    return rc;
}

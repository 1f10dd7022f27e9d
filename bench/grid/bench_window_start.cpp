// Start-up to a mapped window: hr_common_code started as the host shell
// starts it (a filled session record, its launch token), from the start of
// the process until the window manager maps its window, beside a minimal Qt
// window (bench_min_window) started the same way. Both run on one Xvfb
// display under openbox, in turn (A B A B ...), ZUVO_BENCH_RUNS pairs
// (default 11) after one warm-up each; each is ended with SIGTERM once
// mapped. Prints min, median and max of each and of the pairwise ratios.
//
//   scripts/db up && scripts/seed && eval "$(scripts/db env)"
//   build/bin/bench_window_start
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/zuvo_dll.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "x_display.h"

namespace {

// Waits for the first top-level window mapped on the screen (for a managed
// window, its frame); false after the time-out.
bool waitForMap(xcb_connection_t* c, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
            std::free(e);
            if (mapped) return true;
        }
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0) return false;
        ::poll(&pfd, 1, int(left));
    }
}

void drain(xcb_connection_t* c) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
}

// The record as the host shell fills it for a start in slot 1.
void fillRecord(TZuvoDllData* r) {
    std::memset(static_cast<void*>(r), 0, sizeof(TZuvoDllData));
    const zuvo::Settings& s = zuvo::Settings::instance();
    r->Main_Handle = int(getpid());
    r->menuclick = 1;
    r->SvrConn = 1;
    r->ProgramCount = 1;
    zuvo::writeShort(r->Program1, QStringLiteral("hr_common_code.exe"));
    zuvo::writeShort(r->DBHost_1st, s.text("shell/slot1_host"));
    zuvo::writeShort(r->DBName_1st, s.text("shell/slot1_db"));
    zuvo::writeShort(r->DBLogin_1st, s.text("shell/slot1_login"));
    zuvo::writeShort(r->DBPassword_1st, s.text("shell/slot1_password"));
    zuvo::writeShort(r->mpst_code, s.text("shell/staff_code"));
    zuvo::writeShort(r->mpst_name, s.text("shell/staff_name"));
    zuvo::Registry reg(zuvo::Registry::Hive::CurrentUser);
    if (!reg.openKey("\\zuvo\\Handle", true) ||
        !reg.writeString(QStringLiteral("hr_common_code.exe"), s.text("shell/token")))
        qFatal("cannot write the launch token");
}

struct Stats {
    double min, median, max;
};
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::max(5, qEnvironmentVariableIntValue("ZUVO_BENCH_RUNS") > 0
                                     ? qEnvironmentVariableIntValue("ZUVO_BENCH_RUNS") : 11);
    testdb::XDisplay x(1366, 768, 1.0);
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();

    // The session record the started programs map, kept for the whole run.
    const QString recordPath = QStringLiteral("/tmp/zuvo-bench-session-%1").arg(getpid());
    {
        QFile f(recordPath);
        if (!f.open(QIODevice::ReadWrite | QIODevice::Truncate)) qFatal("cannot create the session record");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.write(QByteArray(int(sizeof(TZuvoDllData)), '\0'));
    }
    qputenv("ZUVO_SESSION", QFile::encodeName(recordPath));
    PZuvoDllData record = nullptr;
    GetZuvoData(&record);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) qFatal("no X connection");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    // Milliseconds from the start of the process to its mapped window.
    const auto startToMapped = [&](const QString& program) {
        fillRecord(record);
        drain(c);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        p.start(program, {});
        if (!waitForMap(c, 20000)) qFatal("%s: no window mapped", qPrintable(program));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        p.terminate();
        if (!p.waitForFinished(10000)) p.kill();
        p.waitForFinished(3000);
        ::usleep(200000);  // the window gone, the machine quiet again
        return ms;
    };
    const QString program = bin + QStringLiteral("/hr_common_code"), minimal = bin + QStringLiteral("/bench_min_window");
    startToMapped(program);
    startToMapped(minimal);
    std::vector<double> a, b, ratio;
    for (int i = 0; i < runs; ++i) {
        a.push_back(startToMapped(program));
        b.push_back(startToMapped(minimal));
        ratio.push_back(a.back() / b.back());
    }
    xcb_disconnect(c);
    QFile::remove(recordPath);

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const auto line = [](const char* what, const Stats& s) {
        std::printf("%-44s min %7.1f ms, median %7.1f ms, max %7.1f ms\n", what, s.min, s.median, s.max);
    };
    std::printf("\nstart-up to a mapped window, 1366x768 under openbox; %d pairs, interleaved; load %.2f %.2f %.2f\n",
                runs, load[0], load[1], load[2]);
    line("hr_common_code", stats(a));
    line("minimal Qt window", stats(b));
    const Stats r = stats(ratio);
    std::printf("start-up / minimal Qt window: median %.2fx (min %.2fx, max %.2fx) (goal <= 1.5x)\n", r.median, r.min,
                r.max);
    return 0;
}

// zuvo-sheet: serves the "Excel" service on the session bus and carries out
// its conversations on LibreOffice Calc, which it starts and ends.
//
//   zuvo-sheet [--headless]   serve (ZUVO_SHEET_HEADLESS=1 also forces headless)
//   zuvo-sheet --register     record this program as the opener of .XLS files
#include "platform/registry.h"
#include "sheet/bridge/calc_bridge.h"
#include "sheet/link/dde_server.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// The file class of .XLS and its open command, in the registry stand-in.
int registerFileClass(const QString& program) {
    const QString cls = QStringLiteral("ZuvoSheet.Exchange");
    zuvo::Registry reg(zuvo::Registry::Hive::ClassesRoot);
    bool ok = reg.openKey(QStringLiteral("\\.XLS"), true) &&
              reg.writeString(QLatin1String(zuvo::Registry::DefaultValue), cls);
    reg.closeKey();
    ok = ok && reg.openKey(QStringLiteral("\\") + cls + QStringLiteral("\\Shell\\Open\\Command"), true) &&
         reg.writeString(QLatin1String(zuvo::Registry::DefaultValue), QStringLiteral("\"%1\"").arg(program));
    reg.closeKey();
    if (!ok) {
        std::fprintf(stderr, "zuvo-sheet: cannot write %s\n",
                     qPrintable(zuvo::Registry::fileOf(zuvo::Registry::Hive::ClassesRoot)));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--register"))) return registerFileClass(app.applicationFilePath());

    zuvo::sheet::CalcBridge::Options options;
    options.visible = !args.contains(QStringLiteral("--headless")) && qEnvironmentVariable("ZUVO_SHEET_HEADLESS") != "1";
    options.minimized = qEnvironmentVariable("ZUVO_START_MINIMIZED") == "1";
    zuvo::sheet::CalcBridge bridge(options);

    // The name first: a second bridge ends here, before it starts an office.
    zuvo::dde::DdeServer server(QStringLiteral("Excel"), &bridge);
    // The office is driven on a worker thread of the server, so this thread
    // keeps answering: no client waits long on another client's command.
    server.useWorker();
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "zuvo-sheet: %s\n", qPrintable(error));
        return 1;
    }

    // TERM, INT and HUP end the bridge cleanly, Calc with it.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);

    // When Calc goes away (the user closed it), the conversations end with
    // it; when the session bus goes away, nobody can reach the bridge any more.
    QTimer watch;
    bool started = false;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (!QDBusConnection::sessionBus().isConnected() || (started && !bridge.officeAlive()))
            QCoreApplication::quit();
    });
    watch.start(500);

    int rc = 0;
    server.post([&] { bridge.start(); },
                [&](bool ok, const QString& why) {
                    if (ok) {
                        started = true;
                        return;
                    }
                    std::fprintf(stderr, "zuvo-sheet: %s\n", qPrintable(why));
                    rc = 2;
                    QCoreApplication::quit();
                });

    const int loopRc = app.exec();
    server.stop();
    {
        // The end is bounded whatever the office does: one that has not let
        // the worker go and closed within a few seconds (hung, stopped) is ended.
        zuvo::uno::CallDeadline bound(bridge.session(), 3);
        server.stopWorker();
        bridge.stop();
    }
    return rc ? rc : loopRc;
}

// Helper of the registry and host-shell tests: a separate process working on
// the registry stand-in.
//   registry_worker stress ID N GO  once the file GO exists, writes N values
//                                 named wID_J, reads each back and deletes
//                                 every second one again
//   registry_worker token         takes the launch token of its own name
//                                 (argv[0], as the host shell names it), as a
//                                 program does at start
#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

#include "platform/registry.h"

using zuvo::Registry;

namespace {
int fail(const QString& what) {
    std::fprintf(stderr, "registry_worker: %s\n", qPrintable(what));
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    Registry reg(Registry::Hive::CurrentUser);
    if (mode == QLatin1String("stress") && argc == 5) {
        const QString id = QString::fromLocal8Bit(argv[2]);
        const int n = QString::fromLocal8Bit(argv[3]).toInt();
        // Every worker starts writing at the same moment, so their changes overlap.
        const QString go = QString::fromLocal8Bit(argv[4]);
        for (int waited = 0; !QFileInfo::exists(go); ++waited) {
            if (waited > 30000) return fail("no start signal");
            QThread::msleep(1);
        }
        if (!reg.openKey("\\zuvo\\Stress", true)) return fail("open: " + reg.lastError());
        int failures = 0;
        for (int j = 0; j < n; ++j) {
            const QString name = QStringLiteral("w%1_%2").arg(id).arg(j);
            const QString value = QStringLiteral("[v%1_%2]").arg(id).arg(j);
            if (!reg.writeString(name, value)) { fail("write " + name + ": " + reg.lastError()); ++failures; continue; }
            if (reg.readString(name) != value) { fail("lost " + name); ++failures; }
            if (j % 2 == 1 && !reg.deleteValue(name)) { fail("delete " + name + ": " + reg.lastError()); ++failures; }
        }
        return failures == 0 ? 0 : 1;
    }
    if (mode == QLatin1String("token")) {
        QString exe = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLower();
        if (!exe.contains(QLatin1String(".exe"))) exe += QLatin1String(".exe");
        if (!reg.openKey("\\zuvo\\Handle", true)) return fail("open: " + reg.lastError());
        if (!reg.valueExists(exe)) return fail("no launch token for " + exe);
        if (reg.readString(exe).isEmpty()) return fail("empty launch token for " + exe);
        if (!reg.deleteValue(exe)) return fail("cannot delete the token of " + exe + ": " + reg.lastError());
        return 0;
    }
    return fail("usage: registry_worker stress ID N | token");
}

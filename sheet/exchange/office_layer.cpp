/*
 * Loads the office library once per process and hands out its layer. candidates gives the paths to
 * try, load tries them in order and keeps a reason for each failure, and officeLayer caches what
 * load returned for every later caller.
 */
#include "sheet/exchange/office_layer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <mutex>

namespace zuvo::exchange {

namespace {

QStringList candidates() {
    const QString forced = qEnvironmentVariable("ZUVO_OFFICE_MODULE");
    // When set, the variable is the only path tried; the two default places are not tried as well.
    if (!forced.isEmpty()) return {forced};
    const QDir bin(QCoreApplication::applicationDirPath());
    return {bin.filePath(QString::fromLatin1(kOfficeModuleName)),
            QDir::cleanPath(bin.filePath(QStringLiteral("../lib/zuvohr/") + QString::fromLatin1(kOfficeModuleName)))};
}

struct Loaded {
    OfficeLayer* layer = nullptr;
    QString why;
};

Loaded load() {
    Loaded out;
    QStringList reasons;
    // The first path whose entry point returns a non-null layer wins; otherwise the reasons are
    // joined with "; " into why.
    for (const QString& path : candidates()) {
        if (!QFileInfo(path).isFile()) {
            reasons << QStringLiteral("%1: not found").arg(path);
            continue;
        }
        // Never unloaded: the office's runtime keeps threads and objects of it.
        QLibrary lib(path);
        lib.setLoadHints(QLibrary::PreventUnloadHint);
        if (!lib.load()) {
            reasons << lib.errorString();
            continue;
        }
        using Entry = OfficeLayer* (*)();
        const auto entry = reinterpret_cast<Entry>(lib.resolve(kOfficeEntryPoint));
        if (!entry) {
            reasons << lib.errorString();
            continue;
        }
        out.layer = entry();
        if (out.layer) return out;
        reasons << QStringLiteral("%1: no office layer").arg(path);
    }
    out.why = reasons.join(QStringLiteral("; "));
    return out;
}

}  // namespace

OfficeLayer* officeLayer(QString* why) {
    static std::once_flag once;
    static Loaded loaded;
    // Runs load at most once, even across threads; a failed load is not retried.
    std::call_once(once, [] { loaded = load(); });
    if (why) *why = loaded.why;
    return loaded.layer;
}

}  // namespace zuvo::exchange

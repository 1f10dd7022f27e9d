/*
 * Loads the installation's gateway settings from an owner-only INI file into a key-to-text map and
 * hands out typed values from it. instance() builds one Settings from configuredPath() on first
 * use and keeps it until reload() drops it, so the next instance() reads the file again. The
 * constructor checks the file before parsing it and throws SettingsError with a message for the
 * user on each problem. text(), integer() and word() then throw for a missing or malformed key,
 * each building on the one before.
 */
#include "platform/settings.h"

#include <QDir>
#include <cerrno>
#include <QSettings>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry.h"

namespace zuvo {
namespace {
// Holds the shared instance; being a function-local static, it exists once first called, whatever
// the order of static initialisation across files.
std::unique_ptr<Settings>& loaded() {
    static std::unique_ptr<Settings> s;
    return s;
}
}  // namespace

const char* const Settings::kTemplatePath = "/etc/zuvohr/gateway.ini";

QString Settings::defaultPath() { return Registry::folder() + "/gateway.ini"; }

QString Settings::configuredPath() {
    const QString env = qEnvironmentVariable("ZUVO_GATEWAY_CONF");
    return env.isEmpty() ? defaultPath() : env;
}

const Settings& Settings::instance() {
    auto& s = loaded();
    // If the constructor throws, s stays empty and the next call tries the file again.
    if (!s) s = std::make_unique<Settings>(configuredPath());
    return *s;
}

void Settings::reload() { loaded().reset(); }

Settings::Settings(const QString& path) : path_(path) {
    // Looked at through a descriptor opened without waiting, so a FIFO or a
    // device in its place is refused at once instead of hanging the reader.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A missing file gets a message naming the template and the default place to copy it to.
    if (fd < 0 && errno == ENOENT)
        throw SettingsError(("Settings file " + path + " does not exist. Copy the template " + kTemplatePath +
                             " with the site's values to " + defaultPath() +
                             " (owner-only: install -m 0600), or name another file in ZUVO_GATEWAY_CONF.")
                                .toStdString());
    if (fd < 0)
        throw SettingsError(("Settings file " + path + " cannot be read.").toStdString());
    const bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!statted || !S_ISREG(st.st_mode))
        throw SettingsError(("Settings file " + path + " is not a regular file.").toStdString());
    // Any permission bit for group or others fails, including read-only ones such as 0640 or 0604.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        throw SettingsError(("Settings file " + path +
                             " is open to group or others; allow its owner only (chmod 600).")
                                .toStdString());
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw SettingsError(("Settings file " + path + " is not a valid INI file.").toStdString());
    // Values are kept as text under QSettings' "group/name" keys; each typed getter converts on
    // every call.
    for (const QString& k : ini.allKeys()) {
        const QVariant v = ini.value(k);
        // An unquoted value with commas comes back as a list; keep the text as written.
        values_.insert(k, v.typeId() == QMetaType::QStringList ? v.toStringList().join(',')
                                                                : v.toString());
    }
}

QString Settings::text(const QString& key) const {
    auto it = values_.constFind(key);
    if (it == values_.constEnd())
        throw SettingsError(("Settings file " + path_ + " lacks the key " + key + ".").toStdString());
    return *it;
}

int Settings::integer(const QString& key) const {
    const QString t = text(key).trimmed();
    bool ok = false;
    // Example: "0x1F" gives 31 and " 42 " gives 42 after the trim, while "-0x10" takes the decimal
    // path and fails.
    const int v = t.startsWith("0x", Qt::CaseInsensitive) ? t.mid(2).toInt(&ok, 16) : t.toInt(&ok, 10);
    if (!ok)
        throw SettingsError(("Settings file " + path_ + ": " + key + " is not a number.").toStdString());
    return v;
}

quint16 Settings::word(const QString& key) const {
    const int v = integer(key);
    // Example: 65535 passes, while "0x10000" (65536) and -1 throw.
    if (v < 0 || v > 0xFFFF)
        throw SettingsError(("Settings file " + path_ + ": " + key + " is not a 16-bit value.").toStdString());
    return static_cast<quint16>(v);
}

}  // namespace zuvo

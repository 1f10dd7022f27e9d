#pragma once
#include <QHash>
#include <QString>
#include <stdexcept>

namespace zuvo {

struct SettingsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The suite's settings file: server addresses, staff-code lists, credential
// pieces, cipher constants and the other installation values. It is an INI
// file named by ZUVO_GATEWAY_CONF (default $XDG_CONFIG_HOME/zuvo/gateway.ini)
// and must be readable by its owner only, since it holds credential pieces.
class Settings {
public:
    static const Settings& instance();   // loads on first use; throws SettingsError
    static void reload();                // drops the loaded file (tests, tools)
    static QString defaultPath();
    // The template the package installs; a missing settings file's message names it.
    static const char* const kTemplatePath;
    static QString configuredPath();

    explicit Settings(const QString& path);  // throws SettingsError

    const QString& path() const { return path_; }
    bool has(const QString& key) const { return values_.contains(key); }
    // Keys are "group/name". A missing key throws SettingsError naming it.
    QString text(const QString& key) const;
    int integer(const QString& key) const;  // decimal or 0x-hex; throws on a bad number
    quint16 word(const QString& key) const; // 16-bit value; throws when out of range

private:
    QString path_;
    QHash<QString, QString> values_;
};

}  // namespace zuvo

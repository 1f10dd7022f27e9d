#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace zuvo {

Registry::Registry(Hive hive) : hive_(hive) {}
Registry::~Registry() = default;

QString Registry::folder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + "/.config";
    return base + "/zuvo";
}

QString Registry::fileOf(Hive hive) {
    return folder() + (hive == Hive::CurrentUser ? "/current_user.ini" : "/classes_root.ini");
}

static QString groupOf(const QString& key) {
    QString g = key;
    g.replace('\\', '/');
    while (g.startsWith('/')) g.remove(0, 1);
    while (g.endsWith('/')) g.chop(1);
    return g;
}

bool Registry::openKey(const QString& key, bool canCreate) {
    closeKey();
    QDir().mkpath(folder());
    settings_ = std::make_unique<QSettings>(fileOf(hive_), QSettings::IniFormat);
    if (settings_->status() != QSettings::NoError) {
        settings_.reset();
        return false;
    }
    group_ = groupOf(key);
    // A key exists when the file records it, as a marker entry or through values.
    const QString marker = group_ + "/" + "(Key)";
    bool exists = settings_->contains(marker);
    if (!exists) {
        settings_->beginGroup(group_);
        exists = !settings_->allKeys().isEmpty();
        settings_->endGroup();
    }
    if (!exists) {
        if (!canCreate) {
            settings_.reset();
            return false;
        }
        settings_->setValue(marker, QString());
        settings_->sync();
        if (settings_->status() != QSettings::NoError) {
            settings_.reset();
            return false;
        }
    }
    open_ = true;
    return true;
}

void Registry::closeKey() {
    if (settings_) settings_->sync();
    settings_.reset();
    open_ = false;
}

QString Registry::path(const QString& name) const { return group_ + "/" + name; }

bool Registry::valueExists(const QString& name) const {
    return open_ && settings_->contains(path(name));
}

QString Registry::readString(const QString& name) const {
    if (!open_) return {};
    return settings_->value(path(name)).toString();
}

bool Registry::writeString(const QString& name, const QString& value) {
    if (!open_) return false;
    settings_->setValue(path(name), value);
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

bool Registry::deleteValue(const QString& name) {
    if (!open_ || !settings_->contains(path(name))) return false;
    settings_->remove(path(name));
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

}  // namespace zuvo

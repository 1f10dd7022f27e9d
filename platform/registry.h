#pragma once
#include <QString>
#include <memory>

class QSettings;

namespace zuvo {

// Stand-in for the two registry hives the suite uses: the current user's keys
// (launch tokens under \zuvo\Handle) and the file classes (which program opens
// .XLS). Each hive is one INI file under $XDG_CONFIG_HOME/zuvo/; QSettings
// locks the file and replaces it atomically on write.
class Registry {
public:
    enum class Hive { CurrentUser, ClassesRoot };
    static constexpr const char* DefaultValue = "(Default)";

    explicit Registry(Hive hive);
    ~Registry();

    static QString folder();               // $XDG_CONFIG_HOME/zuvo (or ~/.config/zuvo)
    static QString fileOf(Hive hive);

    // Opens a key given in Windows form ("\zuvo\Handle"). When the key does
    // not exist it is created if asked, else the call fails. Fails when the
    // hive's file cannot be read or written.
    bool openKey(const QString& key, bool canCreate);
    void closeKey();

    bool valueExists(const QString& name) const;
    QString readString(const QString& name) const;
    bool writeString(const QString& name, const QString& value);
    bool deleteValue(const QString& name);

private:
    QString path(const QString& name) const;
    Hive hive_;
    std::unique_ptr<QSettings> settings_;
    QString group_;
    bool open_ = false;
};

}  // namespace zuvo

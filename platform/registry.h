#pragma once
#include <QString>

namespace zuvo {

// Stand-in for the two registry hives the suite uses: the current user's keys
// (launch tokens under \zuvo\Handle) and the file classes (which program opens
// .XLS). Each hive is one INI file under $XDG_CONFIG_HOME/zuvo/.
//
// Many processes use a hive at once (every host shell writes a token, every
// program reads and deletes its own). Every change is made under an exclusive
// lock of the hive, on the file as it stands at that moment, and replaces the
// file atomically, so changes of different values never undo each other;
// readers see one whole version of the file. A lock that stays taken ends the
// wait after lockWaitMs with a message naming the file and the holder.
class Registry {
public:
    enum class Hive { CurrentUser, ClassesRoot };
    static constexpr const char* DefaultValue = "(Default)";
    static constexpr int lockWaitMs = 5000;

    explicit Registry(Hive hive);

    static QString folder();               // $XDG_CONFIG_HOME/zuvo (or ~/.config/zuvo)
    static QString fileOf(Hive hive);
    static QString lockFileOf(Hive hive);  // the hive's lock (an empty file beside it)

    // Opens a key given in Windows form ("\zuvo\Handle"). When the key does
    // not exist it is created if asked, else the call fails. Fails when the
    // hive's file cannot be read or written.
    bool openKey(const QString& key, bool canCreate);
    void closeKey();

    bool valueExists(const QString& name) const;
    QString readString(const QString& name) const;
    bool writeString(const QString& name, const QString& value);
    // False when the value does not exist (lastError() empty) or cannot be
    // deleted (lastError() says why).
    bool deleteValue(const QString& name);

    // Why the last call failed, for the user; empty when it did not fail or
    // only found nothing.
    const QString& lastError() const { return error_; }

private:
    QString path(const QString& name) const;
    Hive hive_;
    QString group_;
    bool open_ = false;
    mutable QString error_;
};

// The INI text of a hive: sections of "name=value" lines. Keys are paths
// ("zuvo/Handle/a.exe"); the first part is the section. The text form is the
// one the hives have always had, so existing files read unchanged.
namespace ini {
struct Entry {
    QString key;    // full path
    QString value;
};
QList<Entry> parse(const QByteArray& text);
QByteArray serialize(const QList<Entry>& entries);
}  // namespace ini

}  // namespace zuvo

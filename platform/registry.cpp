/*
 * Stores each registry hive as an INI text file that many processes read and change at once.
 * Readers load the whole file on every call, without a lock. Writers go through update(), which
 * takes an exclusive flock on a separate lock file, reloads the hive under it, applies a change
 * function, and writes a temporary file that replaces the hive in one rename. The ini namespace
 * turns the text into a flat list of Entry key paths and back, while Registry keeps only the open
 * key's group path. A key exists as soon as any entry lies under its path; openKey adds a "(Key)"
 * marker entry to make an empty one.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace zuvo {

// ---- INI text -------------------------------------------------------------
namespace ini {
namespace {

// Digits for the %XX and %UXXXX escapes, written in upper case; unescapeKey accepts either case.
const char kHex[] = "0123456789ABCDEF";

// Key paths: "/" becomes "\", letters, digits, "_", "-" and "." stay, any
// other character is written %XX (or %UXXXX beyond Latin-1).
QByteArray escapeKey(const QString& key) {
    QByteArray out;
    for (QChar qc : key) {
        const char16_t ch = qc.unicode();
        // Example: "Handle/a b" becomes "Handle\a%20b", "é" (0xE9) becomes "%E9" and "€" (U+20AC)
        // becomes "%U20AC"; "U" is no hex digit, so "%U" never starts a Latin-1 escape and
        // unescapeKey can tell the two forms apart.
        if (ch == u'/') out += '\\';
        else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                 ch == u'_' || ch == u'-' || ch == u'.')
            out += char(ch);
        else if (ch <= 0xFF) {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 0xF];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(ch >> shift) & 0xF];
        }
    }
    return out;
}

// Value of one hex digit in either case, or -1, which every caller treats as "not an escape".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

QString unescapeKey(const QByteArray& key) {
    QString out;
    // Inverse of escapeKey: a "%" not followed by a valid escape is kept literally, and any other
    // byte is taken as Latin-1.
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char c = key.at(i);
        if (c == '\\') {
            out += u'/';
        } else if (c == '%' && i + 1 < key.size() && key.at(i + 1) == 'U' && i + 5 < key.size()) {
            uint v = 0;
            bool ok = true;
            for (int k = 2; k < 6; ++k) {
                const int h = hexValue(key.at(i + k));
                ok = ok && h >= 0;
                v = v * 16 + uint(h < 0 ? 0 : h);
            }
            // i += 5 plus the loop's ++i steps past all six bytes of "%UXXXX".
            if (ok) { out += QChar(char16_t(v)); i += 5; }
            else out += u'%';
        } else if (c == '%' && i + 2 < key.size() && hexValue(key.at(i + 1)) >= 0 && hexValue(key.at(i + 2)) >= 0) {
            out += QChar(char16_t(hexValue(key.at(i + 1)) * 16 + hexValue(key.at(i + 2))));
            // Example: "%20" gives a blank; i += 2 plus ++i skips the three bytes.
            i += 2;
        } else {
            out += QChar::fromLatin1(c);
        }
    }
    return out;
}

// Values: quoted when they carry blanks at an end or ";", ",", "="; quotes,
// backslashes and control characters escaped; other text as UTF-8.
QByteArray escapeValue(const QString& value) {
    QString v = value;
    // A leading "@" is doubled so that unescapeValue, which drops one "@" of "@@", gives it back,
    // and a value such as "@String(x)" is not unwrapped on reading.
    if (v.startsWith(u'@')) v.prepend(u'@');
    // Blanks at either end survive only inside quotes, since unescapeValue trims the raw text
    // first.
    bool quote = !v.isEmpty() && (v.front().isSpace() || v.back().isSpace());
    QByteArray out;
    bool escapeHexDigit = false;  // after \x.. or \0 a hex digit would join the escape
    for (QChar qc : v) {
        const char16_t ch = qc.unicode();
        if (ch == u';' || ch == u',' || ch == u'=') quote = true;
        // A control byte 0x01 followed by "A" is written "\x1\x41", since a bare "A" would make
        // the reader take "\x1A" as one escape. The flag stays set after this branch, so each
        // further hex digit is escaped too, because the reader joins up to four digits.
        if (escapeHexDigit && ch < 128 && hexValue(char(ch)) >= 0) {
            out += "\\x";
            out += QByteArray::number(uint(ch), 16);
            continue;
        }
        escapeHexDigit = false;
        switch (ch) {
        case u'\0': out += "\\0"; escapeHexDigit = true; break;
        case u'\a': out += "\\a"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\v': out += "\\v"; break;
        case u'"': case u'\\': out += '\\'; out += char(ch); break;
        default:
            // Other control characters and DEL become \x with lower-case hex and no padding; 0x1B
            // gives "\x1b".
            if (ch <= 0x1F || ch == 0x7F) {
                out += "\\x";
                out += QByteArray::number(uint(ch), 16);
                escapeHexDigit = true;
            } else {
                // Everything else, non-ASCII included, goes out as its UTF-8 bytes.
                out += QString(qc).toUtf8();
            }
        }
    }
    // A ";", "," or "=" anywhere puts quotes around the whole value, though these characters are
    // not escaped inside.
    return quote ? '"' + out + '"' : out;
}

QString unescapeValue(const QByteArray& raw) {
    // Each unescaped double quote is dropped wherever it stands; quoting matters because the trim
    // comes first, so blanks inside quotes at the ends are kept.
    const QByteArray t = raw.trimmed();
    QByteArray bytes;  // UTF-8 of the value
    bool inQuotes = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char c = t.at(i);
        if (c == '"') { inQuotes = !inQuotes; continue; }
        // A backslash as the last character is kept as a plain byte.
        if (c != '\\' || i + 1 >= t.size()) { bytes += c; continue; }
        const char e = t.at(++i);
        switch (e) {
        case 'a': bytes += '\a'; break;
        case 'b': bytes += '\b'; break;
        case 'f': bytes += '\f'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'v': bytes += '\v'; break;
        case 'x': {
            uint v = 0;
            int n = 0;
            // \x takes up to four hex digits: "\x41" gives "A" and "\x20ac" gives "€". The code
            // point is appended as UTF-8 so it joins the other bytes.
            while (i + 1 < t.size() && hexValue(t.at(i + 1)) >= 0 && n < 4) { v = v * 16 + uint(hexValue(t.at(++i))); ++n; }
            bytes += QString(QChar(char16_t(v))).toUtf8();
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                uint v = uint(e - '0');
                int n = 1;
                // Octal escapes take one to three digits, so "\0" gives a NUL and "\101" gives
                // "A".
                while (i + 1 < t.size() && t.at(i + 1) >= '0' && t.at(i + 1) <= '7' && n < 3) { v = v * 8 + uint(t.at(++i) - '0'); ++n; }
                bytes += QString(QChar(char16_t(v))).toUtf8();
            } else {
                bytes += e;  // \" \\ \' \? and anything else stand for themselves
            }
        }
    }
    // Bytes are decoded as UTF-8 once at the end, so multi-byte characters written raw stay whole.
    QString v = QString::fromUtf8(bytes);
    // Undoes escapeValue's "@" doubling; a "@String(x)" wrapper yields "x".
    if (v.startsWith(QLatin1String("@@"))) v.remove(0, 1);
    else if (v.startsWith(QLatin1String("@String(")) && v.endsWith(u')')) v = v.mid(8, v.size() - 9);
    return v;
}

}  // namespace

QList<Entry> parse(const QByteArray& text) {
    // Reads the text line by line into a flat list of Entry, each key prefixed by its section.
    // Blank and comment lines are skipped, as are lines without "=" or with an empty name.
    QList<Entry> out;
    // Maps a full key to its index in out, so a repeated key updates its first occurrence in place
    // and keeps that position.
    QHash<QString, qsizetype> at;
    QString section;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            const qsizetype end = line.indexOf(']');
            // A header without "]" takes the rest of the line as its name.
            section = unescapeKey(line.mid(1, end < 0 ? -1 : end - 1).trimmed());
            // "[General]" holds keys without "/", while a real section named General is written
            // "[%General]"; unescapeKey keeps "%G" as written, so the match is exact.
            if (section == QLatin1String("General")) section.clear();          // top-level keys
            else if (section == QLatin1String("%General")) section = "General";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QString key = unescapeKey(line.left(eq).trimmed());
        // Example: "[zuvo]" then "Handle\a.exe=1" gives the key "zuvo/Handle/a.exe".
        const QString full = section.isEmpty() ? key : section + u'/' + key;
        // Everything after the first "=" is the value, so an "=" inside a value reads back whole.
        const QString value = unescapeValue(line.mid(eq + 1));
        const auto seen = at.constFind(full);
        if (seen != at.constEnd()) {
            out[*seen].value = value;  // the last of repeated keys wins
        } else {
            at.insert(full, out.size());
            out.append({full, value});
        }
    }
    return out;
}

QByteArray serialize(const QList<Entry>& entries) {
    QStringList sections;  // in order of first appearance
    for (const Entry& e : entries) {
        // The section is the part before the first "/": "zuvo/Handle/a.exe" goes under "[zuvo]" as
        // "Handle\a.exe=...".
        const qsizetype slash = e.key.indexOf(u'/');
        const QString s = slash < 0 ? QString() : e.key.left(slash);
        if (!sections.contains(s)) sections << s;
    }
    QByteArray out;
    for (const QString& s : sections) {
        // Sections are separated by one blank line; one pass over all entries per section keeps
        // their relative order within it.
        if (!out.isEmpty()) out += '\n';
        out += '[' + (s.isEmpty() ? QByteArray("General") : s == QLatin1String("General") ? QByteArray("%General") : escapeKey(s)) + "]\n";
        for (const Entry& e : entries) {
            const qsizetype slash = e.key.indexOf(u'/');
            if ((slash < 0 ? QString() : e.key.left(slash)) != s) continue;
            out += escapeKey(slash < 0 ? e.key : e.key.mid(slash + 1)) + '=' + escapeValue(e.value) + '\n';
        }
    }
    return out;
}

}  // namespace ini

// ---- files and lock -------------------------------------------------------
namespace {

QString sysError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Result of load. ok false means error was set; ok true with exists false means there is no file
// yet, and mode then stays 0600 for a new one.
struct Loaded {
    bool ok = false;
    bool exists = false;
    mode_t mode = 0600;
    QList<ini::Entry> entries;
};

// Reads the hive as it stands. A hive that is not a regular file (a FIFO, a
// folder, a link) is refused at once instead of being read.
Loaded load(const QString& file, QString& error) {
    Loaded l;
    const QByteArray native = QFile::encodeName(file);
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps open from waiting on
    // a FIFO with no writer; fstat below then refuses anything that is not a regular file.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // A missing hive counts as an empty one, not as an error.
        if (errno == ENOENT) { l.ok = true; return l; }
        error = errno == ELOOP ? "Registry file " + file + " is not a regular file (a symbolic link); it is not used."
                               : "Registry file " + file + " cannot be read: " + sysError(errno);
        return l;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "Registry file " + file + " is not a regular file; it is not used.";
        return l;
    }
    QByteArray text;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "Registry file " + file + " cannot be read: " + sysError(errno);
            ::close(fd);
            return l;
        }
        if (n == 0) break;
        text.append(buf, n);
    }
    ::close(fd);
    l.ok = l.exists = true;
    // The permission bits are kept so that store can copy them to the replacement and honour a
    // read-only hive.
    l.mode = st.st_mode & 07777;
    l.entries = ini::parse(text);
    return l;
}

// Writes a new version beside the hive and puts it in place in one rename.
bool store(const QString& file, const Loaded& old, const QList<ini::Entry>& entries, QString& error) {
    // The owner's write bit on the existing hive is the read-only switch; it is checked here
    // because replacing the file by rename does not depend on it.
    if (old.exists && !(old.mode & S_IWUSR)) {
        error = "Registry file " + file + " is read-only; nothing was changed.";
        return false;
    }
    const QFileInfo fi(file);
    // The temporary file lies in the hive's own folder so that the rename stays on one file
    // system; mkostemp fills in the six X characters.
    QByteArray tmp = QFile::encodeName(fi.absolutePath() + "/." + fi.fileName() + ".XXXXXX");
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "Registry file " + file + " cannot be written: " + sysError(errno);
        return false;
    }
    const QByteArray text = ini::serialize(entries);
    qsizetype done = 0;
    int err = 0;
    // Writing loops until all bytes are out, since write may take fewer than asked.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { err = errno; break; }
        done += n;
    }
    // The new file gets the old hive's mode, or 0600 for a first one. Each step runs only if the
    // earlier ones succeeded, and the first error number is kept.
    if (!err && ::fchmod(fd, old.exists ? old.mode : 0600) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    // The rename replaces the hive in one step, so a reader sees the old file or the new one,
    // never a partial one.
    if (!err && ::rename(tmp.constData(), QFile::encodeName(file).constData()) != 0) err = errno;
    // On any failure the temporary file is removed and the hive stays as it was.
    if (err) {
        ::unlink(tmp.constData());
        error = "Registry file " + file + " cannot be written: " + sysError(err);
        return false;
    }
    return true;
}

// The process holding a lock on the file (device and inode), from /proc/locks.
qint64 lockHolder(const struct stat& st) {
    // Returns 0 when /proc/locks cannot be read or no line matches.
    QFile f(QStringLiteral("/proc/locks"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // The file id is written as /proc/locks shows it: major and minor in hex padded to two digits,
    // then the inode in decimal. Device 8:1 with inode 5123 gives "08:01:5123".
    const QByteArray id = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(qulonglong(st.st_ino));
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // Lines with "->" describe a process waiting for a lock, not holding one; in the other
        // lines, field 4 is the pid and field 5 the file id.
        if (parts.size() < 6 || parts.value(1) == "->") continue;
        if (parts.value(5) == id) return parts.value(4).toLongLong();
    }
    return 0;
}

// Exclusive lock of a hive, taken on a separate lock file (the hive itself is
// replaced on every change). Waits at most Registry::lockWaitMs.
class HiveLock {
public:
    ~HiveLock() { if (fd_ >= 0) ::close(fd_); }  // closing releases the lock

    // On failure fd_ may stay open; the destructor closes it.
    bool acquire(const QString& file, const QString& lockFile, QString& error) {
        // The lock file is created if missing; O_NOFOLLOW refuses a link in its place and
        // O_NONBLOCK a FIFO.
        fd_ = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            // A link (ELOOP) and a non-regular file both get the "not a regular file" message.
            error = fd_ < 0 && errno != ELOOP
                        ? "Registry lock " + lockFile + " cannot be opened: " + sysError(errno)
                        : "Registry lock " + lockFile + " is not a regular file; the registry is not used.";
            return false;
        }
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(Registry::lockWaitMs);
        auto pause = std::chrono::microseconds(500);
        // LOCK_NB keeps each try from blocking so the deadline can be checked; EWOULDBLOCK and
        // EINTR just mean try again.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                error = "Registry lock " + lockFile + " cannot be taken: " + sysError(errno);
                return false;
            }
            if (Clock::now() >= deadline) {
                // The holder is looked up only for the message; 0 leaves it out.
                const qint64 holder = lockHolder(st);
                error = "Registry file " + file + " stayed locked by another process" +
                        (holder > 0 ? " (process " + QString::number(holder) + ")" : QString()) + " for " +
                        QString::number(Registry::lockWaitMs / 1000) +
                        " seconds; nothing was changed. Try again, or end the process that holds " + lockFile + ".";
                return false;
            }
            std::this_thread::sleep_for(pause);
            // The pause doubles from 0.5 ms up to a 5 ms cap (0.5, 1, 2, 4, 5, 5 ... ms), so a
            // short hold is caught quickly without spinning for the whole wait.
            pause = std::min(pause * 2, std::chrono::microseconds(5000));
        }
        return true;
    }

private:
    int fd_ = -1;
};

// Applies a change to the hive as it stands, under its lock. change() returns
// false when there is nothing to write.
bool update(Registry::Hive hive, const std::function<bool(QList<ini::Entry>&)>& change, QString& error) {
    const QString file = Registry::fileOf(hive);
    // The folder must exist before the lock file can be created in it.
    if (!QDir().mkpath(Registry::folder())) {
        error = "Registry folder " + Registry::folder() + " cannot be created.";
        return false;
    }
    // The hive is loaded only once the lock is held, so a change another process made meanwhile is
    // seen and kept. The lock is released when lock leaves scope, after store.
    HiveLock lock;
    if (!lock.acquire(file, Registry::lockFileOf(hive), error)) return false;
    Loaded l = load(file, error);
    if (!l.ok) return false;
    // change returning false is success with nothing to write, so the hive file is left untouched.
    if (!change(l.entries)) return true;
    return store(file, l, l.entries, error);
}

// Linear search; parse leaves each key once, and the changes here never append an existing key.
qsizetype indexOf(const QList<ini::Entry>& entries, const QString& key) {
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].key == key) return i;
    return -1;
}

QString groupOf(const QString& key) {
    // Turns the Windows form into a group path: "\zuvo\Handle\" becomes "zuvo/Handle".
    QString g = key;
    g.replace('\\', '/');
    while (g.startsWith('/')) g.remove(0, 1);
    while (g.endsWith('/')) g.chop(1);
    return g;
}

bool keyExists(const QList<ini::Entry>& entries, const QString& group) {
    // The trailing "/" keeps "zuvo/Handle" from matching "zuvo/Handles/x"; a parent such as "zuvo"
    // counts as existing when any key lies below it.
    const QString prefix = group + u'/';
    for (const ini::Entry& e : entries)
        if (e.key.startsWith(prefix)) return true;  // its marker or any of its values
    return false;
}

}  // namespace

Registry::Registry(Hive hive) : hive_(hive) {}

QString Registry::folder() {
    // An empty XDG_CONFIG_HOME falls back to ~/.config, just as an unset one does.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + "/.config";
    return base + "/zuvo";
}

QString Registry::fileOf(Hive hive) {
    // Any hive other than CurrentUser maps to classes_root.ini.
    return folder() + (hive == Hive::CurrentUser ? "/current_user.ini" : "/classes_root.ini");
}

QString Registry::lockFileOf(Hive hive) { return fileOf(hive) + ".lck"; }

bool Registry::openKey(const QString& key, bool canCreate) {
    // Any open key is closed first, so a failed call leaves none open.
    closeKey();
    error_.clear();
    const QString group = groupOf(key);
    // Without canCreate, a missing folder means the key cannot exist; the call fails with
    // lastError empty.
    if (!QFileInfo(folder()).isDir() && !canCreate) return false;
    if (!QDir().mkpath(folder())) {
        error_ = "Registry folder " + folder() + " cannot be created.";
        return false;
    }
    // The first look is made without the lock. Only when the key seems missing is the hive
    // changed, and the lambda checks again under the lock, so two processes creating the same key
    // add one marker.
    const Loaded l = load(fileOf(hive_), error_);
    if (!l.ok) return false;
    if (!keyExists(l.entries, group)) {
        if (!canCreate) return false;
        // "(Key)" marks a key that has no values yet, so keyExists finds it; its value is empty.
        const QString marker = group + "/(Key)";
        const bool made = update(hive_, [&](QList<ini::Entry>& e) {
            if (keyExists(e, group)) return false;
            e.append({marker, QString()});
            return true;
        }, error_);
        if (!made) return false;
    }
    group_ = group;
    open_ = true;
    return true;
}

// Only the flag is cleared; group_ keeps its text until the next successful openKey.
void Registry::closeKey() { open_ = false; }

// Example: group "zuvo/Handle" and name "a.exe" give "zuvo/Handle/a.exe".
QString Registry::path(const QString& name) const { return group_ + "/" + name; }

bool Registry::valueExists(const QString& name) const {
    error_.clear();
    if (!open_) return false;
    // Each read loads the file anew, without the lock; because writers replace the file by rename,
    // a read sees one whole version.
    const Loaded l = load(fileOf(hive_), error_);
    return l.ok && indexOf(l.entries, path(name)) >= 0;
}

QString Registry::readString(const QString& name) const {
    error_.clear();
    if (!open_) return {};
    const Loaded l = load(fileOf(hive_), error_);
    const qsizetype i = l.ok ? indexOf(l.entries, path(name)) : -1;
    // A missing value and an empty one both read as an empty string; valueExists tells them apart.
    return i < 0 ? QString() : l.entries[i].value;
}

bool Registry::writeString(const QString& name, const QString& value) {
    error_.clear();
    if (!open_) {
        error_ = QStringLiteral("No registry key is open.");
        return false;
    }
    const QString key = path(name);
    // Writing the value a key already has writes nothing and returns true.
    return update(hive_, [&](QList<ini::Entry>& e) {
        const qsizetype i = indexOf(e, key);
        if (i >= 0 && e[i].value == value) return false;
        if (i >= 0) e[i].value = value;
        else e.append({key, value});
        return true;
    }, error_);
}

bool Registry::deleteValue(const QString& name) {
    error_.clear();
    if (!open_) return false;
    const QString key = path(name);
    bool found = false;
    // When the value is not found, nothing is written and update returns true with no error; found
    // then makes the result false.
    const bool ok = update(hive_, [&](QList<ini::Entry>& e) {
        const qsizetype i = indexOf(e, key);
        found = i >= 0;
        if (found) e.removeAt(i);
        return found;
    }, error_);
    return ok && found;
}

}  // namespace zuvo

#pragma once
// Day-key cipher, hex form and marked form of the gateway's credentials.
// Pure functions: no settings, no clock; callers pass the constants.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstddef>

namespace zuvo {

inline constexpr const char* kMarker = "@RQN@";

struct CipherConstants {
    quint16 multiplier = 0;  // M
    quint16 addend = 0;      // A
};

// Leading digit followed by "mmdd", read as a decimal number, low 16 bits.
quint16 dayKey(int leadingDigit, const QDate& date);

// Byte-wise autokey cipher with a 16-bit state. Only the low 8 bits of each
// character code take part; texts longer than 255 characters are cut to 255.
QByteArray encipher(const QString& text, quint16 key, CipherConstants c);
QString decipher(const QByteArray& bytes, quint16 key, CipherConstants c);
// Enciphers bytes where they stand (the plain bytes are overwritten).
void encipherInPlace(QByteArray& bytes, quint16 key, CipherConstants c);

// Overwrites memory that held a plain credential so that no copy stays
// behind once it is released; the compiler may not drop these writes. The
// text forms are emptied afterwards. A shared (implicitly copied) text is
// detached first, so only this copy is touched.
void secureWipe(void* data, std::size_t size);
void secureWipe(QByteArray& bytes);
void secureWipe(QString& text);

// Two upper-case hex digits per byte. fromHex refuses (ok=false) a text of odd
// length or with a character that is not a hex digit.
QString hexForm(const QByteArray& bytes);
QByteArray fromHex(const QString& text, bool* ok);

// Filler alternation carried from one marked text to the next (login, then
// password): true when the next filler is a letter filler.
struct FillerState {
    bool nextIsLetter = true;
};

// Marker + hex digits with one filler before every second digit.
QString markHex(const QString& hex, FillerState& fillers);
// Drops the marker and every filler; keeps the last character in any case.
QString unmark(const QString& marked);
inline bool isMarked(const QString& text) { return text.contains(QLatin1String(kMarker)); }

// Credential assembly from letter pieces: the shape gives per position
// L (lower-case letter), N (position of the letter in A..Z, decimal) or _;
// the letters give one capital letter per L/N position and "_" at _.
// Throws std::invalid_argument naming what is wrong.
QString assembleCredential(const QString& shape, const QString& letters);

// The own database account of a program: every link that speaks for the
// program logs in as it, and it holds that program's role and nothing of
// any other program. Login and password are derived from the gateway's own
// plain credentials and the program file name, so they are kept as those
// are (never stored, plain only for the moment of connecting) and the
// administrator's tool makes the same account from the same settings.
QString programAccountLogin(const QString& baseLogin, const QString& exeName);
QByteArray programAccountPassword(const QByteArray& basePassword, const QString& exeName);

}  // namespace zuvo

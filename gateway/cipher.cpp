/*
 * Turns text into bytes and back with a 16-bit key that depends on a day, writes bytes as hex,
 * mixes filler characters into that hex and strips them out again, builds a credential from a
 * shape and letters, and derives per-program account names and passwords. encipher and decipher
 * share one state update fed by the cipher byte, so deciphering with the same key and constants
 * undoes enciphering. hexForm, markHex, unmark and fromHex form a chain whose steps undo each
 * other in reverse order. The secureWipe overloads zero buffers before they are released.
 */
#include "gateway/cipher.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string.h>

namespace zuvo {

// The digit comes before the month and day, and only the low 16 bits are kept. For example, 9 with
// 31 December gives "91231", and 91231 − 65536 = 25695.
quint16 dayKey(int leadingDigit, const QDate& date) {
    const QString text = QString::number(leadingDigit) + date.toString(QStringLiteral("MMdd"));
    return static_cast<quint16>(text.toLongLong() & 0xFFFF);
}

// At most 255 characters are used, and only the low byte of each UTF-16 unit, so characters above
// U+00FF lose their high byte. Each output byte is the input byte XORed with the high byte of the
// state. The state then moves on from the output byte, which lets decipher follow the same
// sequence.
QByteArray encipher(const QString& text, quint16 key, CipherConstants c) {
    QByteArray out;
    const int n = std::min<qsizetype>(text.size(), 255);
    out.reserve(n);
    quint16 state = key;
    for (int i = 0; i < n; ++i) {
        const quint8 p = static_cast<quint8>(text.at(i).unicode() & 0xFF);
        const quint8 b = static_cast<quint8>(p ^ (state >> 8));
        out.append(static_cast<char>(b));
        state = static_cast<quint16>((state + b) * c.multiplier + c.addend);
    }
    return out;
}

QString decipher(const QByteArray& bytes, quint16 key, CipherConstants c) {
    QString out;
    const int n = std::min<qsizetype>(bytes.size(), 255);
    out.reserve(n);
    quint16 state = key;
    for (int i = 0; i < n; ++i) {
        const quint8 b = static_cast<quint8>(bytes.at(i));
        out.append(QChar(static_cast<char16_t>(b ^ (state >> 8))));
        state = static_cast<quint16>((state + b) * c.multiplier + c.addend);
    }
    return out;
}

// This works like encipher on raw bytes, in place. Bytes past index 254 are left unchanged.
void encipherInPlace(QByteArray& bytes, quint16 key, CipherConstants c) {
    quint16 state = key;
    char* d = bytes.data();
    for (qsizetype i = 0; i < std::min<qsizetype>(bytes.size(), 255); ++i) {
        const quint8 b = static_cast<quint8>(static_cast<quint8>(d[i]) ^ (state >> 8));
        d[i] = static_cast<char>(b);
        state = static_cast<quint16>((state + b) * c.multiplier + c.addend);
    }
}

void secureWipe(void* data, std::size_t size) {
    // explicit_bzero is used so the zeroing is not optimised away. A null pointer or zero size
    // does nothing.
    if (data && size) ::explicit_bzero(data, size);
}

void secureWipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) secureWipe(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

void secureWipe(QString& text) {
    if (!text.isEmpty()) secureWipe(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

QString hexForm(const QByteArray& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const quint8 b = static_cast<quint8>(ch);
        out.append(QLatin1Char(digits[b >> 4]));
        out.append(QLatin1Char(digits[b & 0x0F]));
    }
    return out;
}

// Odd-length text, or any pair that is not two ASCII hex digits, gives an empty array with *ok
// false. Empty text succeeds with an empty result.
QByteArray fromHex(const QString& text, bool* ok) {
    QByteArray out;
    bool good = text.size() % 2 == 0;
    for (int i = 0; good && i + 1 < text.size(); i += 2) {
        bool pairOk = false;
        const uint v = QStringView(text).mid(i, 2).toUInt(&pairOk, 16);
        // toUInt accepts a leading sign or blank; a pair must be two hex digits.
        const auto isHex = [](QChar ch) { return std::isxdigit(static_cast<unsigned char>(ch.toLatin1())) && ch.unicode() < 128; };
        if (!pairOk || !isHex(text.at(i)) || !isHex(text.at(i + 1))) { good = false; break; }
        out.append(static_cast<char>(v));
    }
    if (ok) *ok = good;
    return good ? out : QByteArray();
}

// One filler goes before every digit at an even position. Fillers alternate between a letter and a
// digit, and that alternation carries across calls through fillers. For example, "AB12" becomes
// the marker followed by "A?B1?2", where each ? is a filler. A letter filler at position 2 is 'C'.
// A digit filler at position 12 is '2'.
QString markHex(const QString& hex, FillerState& fillers) {
    QString out = QLatin1String(kMarker);
    out.reserve(5 + hex.size() * 3 / 2 + 1);
    for (int j = 0; j < hex.size(); ++j) {
        const int i = j + 1;  // position of this digit in the hex text, from 1
        if (i % 2 == 0) {
            if (fillers.nextIsLetter) {
                out.append(i < 26 ? QChar(u'A' + i) : QChar(u'Z'));
            } else {
                const QString dec = QString::number(i);
                out.append(dec.size() == 1 ? dec.at(0) : dec.at(1));
            }
            fillers.nextIsLetter = !fillers.nextIsLetter;
        }
        out.append(hex.at(j));
    }
    return out;
}

// This drops the first five characters, then every character at a position from 1 that is 2 more
// than a multiple of 3, which is where markHex puts fillers. A final character is kept even when
// it falls on such a position.
QString unmark(const QString& marked) {
    const QString rest = marked.mid(5);
    QString out;
    out.reserve(rest.size());
    for (int k = 0; k < rest.size(); ++k) {
        const int p = k + 1;
        if (p % 3 != 2 || k == rest.size() - 1) out.append(rest.at(k));
    }
    return out;
}

// Shape 'L' takes the lowercase letter and any other shape character takes the letter's index as a
// number. For example, shape "LN_" with letters "CM_" gives "c12_".
QString assembleCredential(const QString& shape, const QString& letters) {
    if (letters.size() != shape.size())
        throw std::invalid_argument(QString("has %1 pieces where %2 are needed (shape %3)")
                                        .arg(letters.size()).arg(shape.size()).arg(shape).toStdString());
    QString out;
    out.reserve(shape.size() * 2);  // room for every piece: no partial copy is left behind by a regrowth
    for (int i = 0; i < shape.size(); ++i) {
        const QChar s = shape.at(i), l = letters.at(i);
        if (s == u'_') {
            if (l != u'_')
                throw std::invalid_argument(QString("needs \"_\" at piece %1 (shape %2)").arg(i + 1).arg(shape).toStdString());
            out.append(u'_');
            continue;
        }
        if (l < u'A' || l > u'Z')
            throw std::invalid_argument(QString("needs a capital letter A-Z at piece %1 (shape %2)").arg(i + 1).arg(shape).toStdString());
        const int pos = l.unicode() - u'A';
        if (s == u'L') out.append(QChar(u'a' + pos));
        else out.append(QString::number(pos));
    }
    return out;
}

// The newline between the two names means ("ab", "c") and ("a", "bc") hash differently. The result
// is "zp_" followed by 24 lowercase hex digits, 27 characters in all.
QString programAccountLogin(const QString& baseLogin, const QString& exeName) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(baseLogin.toUtf8());
    h.addData(QByteArrayView("\n"));
    h.addData(exeName.toUtf8());
    // 24 hex digits: short enough for any server's account names.
    return QStringLiteral("zp_") + QString::fromLatin1(h.result().toHex().left(24));
}

// HMAC-SHA256 keyed by the base password over a fixed label and the program name. It returns 64
// lowercase hex digits, and the raw digest is wiped.
QByteArray programAccountPassword(const QByteArray& basePassword, const QString& exeName) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, basePassword);
    mac.addData(QByteArray("program account\n"));
    mac.addData(exeName.toUtf8());
    QByteArray digest = mac.result();
    QByteArray out = digest.toHex();
    secureWipe(digest);
    return out;
}

}  // namespace zuvo

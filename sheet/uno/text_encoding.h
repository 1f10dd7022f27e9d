#pragma once
// The encoding of a text file (a CSV), guessed from its first block that
// tells: a UTF-8 byte-order mark or text that is valid UTF-8 is UTF-8, a
// UTF-16 byte-order mark UTF-16; anything else is read in the Korean code
// page (CP949, a superset of EUC-KR, what spreadsheet programs on Korean
// desktops write) when it decodes there without error. The rest of the file
// is then checked in that encoding block by block, so a file of any size
// costs one block of memory. A file that decodes in neither is refused,
// naming the first line that does not decode; UTF-16 text without a
// byte-order mark is refused as such.
#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace zuvo::uno {

enum class TextEncoding { Utf8, Cp949, Utf16, None };

struct EncodingGuess {
    TextEncoding encoding = TextEncoding::None;
    bool bom = false;
    int badLine = 0;  // None: 1-based line where the better-fitting reading breaks
    bool utf16 = false;  // None: UTF-16 text without a byte-order mark (NUL bytes between characters)
    bool tooLarge = false;  // None: the file holds more than the bound
};

// Bytes read per block.
inline constexpr qint64 kTextBlockBytes = 64 * 1024;

// Reads `in` from where it stands to its end, block by block; more than
// `maxBytes` is refused (tooLarge) without reading further.
EncodingGuess guessTextEncoding(QIODevice& in, qint64 maxBytes);
// The same for bytes in memory.
EncodingGuess guessTextEncoding(const QByteArray& bytes);

// Byte offset of the first byte that is not valid UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF count as invalid); -1 when all is valid.
qsizetype firstInvalidUtf8(const QByteArray& bytes);
// The same for CP949 (decoded through iconv); -1 when all decodes.
qsizetype firstInvalidCp949(const QByteArray& bytes);
// Decoded text (BOM dropped); empty for None.
QString decodeText(const QByteArray& bytes, TextEncoding encoding);
// 1-based line number of a byte offset.
int lineOfOffset(const QByteArray& bytes, qsizetype offset);

}  // namespace zuvo::uno

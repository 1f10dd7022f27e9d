#pragma once
// The encoding of a text file (a CSV): a UTF-8 byte-order mark or text that
// is valid UTF-8 is UTF-8; anything else is read in the Korean code page
// (CP949, what spreadsheet programs on Korean desktops write) when it decodes
// there without error. A file that decodes in neither is refused, naming the
// first line that does not decode; UTF-16 text is refused as such.
#include <QByteArray>
#include <QString>

namespace zuvo::uno {

enum class TextEncoding { Utf8, Cp949, None };

struct EncodingGuess {
    TextEncoding encoding = TextEncoding::None;
    bool bom = false;
    int badLine = 0;  // None: 1-based line where the better-fitting reading breaks
    bool utf16 = false;  // None: the text is UTF-16 (a UTF-16 byte-order mark, or NUL bytes between characters)
};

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

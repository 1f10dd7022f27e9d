#include "sheet/uno/text_encoding.h"

#include <algorithm>

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace zuvo::uno {

namespace {

const QByteArray kBom("\xEF\xBB\xBF", 3);

// Runs the whole text through iconv; returns the offset of the first byte
// that does not convert (-1: none) and, when asked, the UTF-8 output.
qsizetype convertCp949(const QByteArray& bytes, QByteArray* out) {
    iconv_t cd = iconv_open("UTF-8", "CP949");
    if (cd == iconv_t(-1)) return 0;
    std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    QByteArray buffer(qsizetype(bytes.size() * 2 + 16), Qt::Uninitialized);
    while (inLeft > 0) {
        char* o = buffer.data();
        size_t oLeft = size_t(buffer.size());
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        if (out) out->append(buffer.constData(), buffer.size() - qsizetype(oLeft));
        if (r == size_t(-1) && errno != E2BIG) return in - bytes.constData();
    }
    return -1;
}

}  // namespace

qsizetype firstInvalidUtf8(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
        else return i;
        if (i + len > n) return i;
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return -1;
}

qsizetype firstInvalidCp949(const QByteArray& bytes) { return convertCp949(bytes, nullptr); }

int lineOfOffset(const QByteArray& bytes, qsizetype offset) {
    return int(bytes.left(offset).count('\n')) + 1;
}

EncodingGuess guessTextEncoding(const QByteArray& bytes) {
    EncodingGuess g;
    // UTF-16 is neither: its byte-order mark, or NUL bytes on one side of
    // the byte pairs (UTF-16 puts one beside every Latin letter and digit).
    const QByteArray head = bytes.left(4096);
    qsizetype nulEven = 0, nulOdd = 0;
    for (qsizetype i = 0; i < head.size(); ++i)
        if (head[i] == '\0') ++(i % 2 ? nulOdd : nulEven);
    const bool pairsWithNul = head.size() >= 2 && std::max(nulEven, nulOdd) * 4 >= head.size() &&
                              std::min(nulEven, nulOdd) * 20 <= std::max(nulEven, nulOdd);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || pairsWithNul) {
        g.utf16 = true;
        g.badLine = 1;
        return g;
    }
    if (bytes.startsWith(kBom)) {
        g.bom = true;
        const qsizetype bad = firstInvalidUtf8(bytes);
        if (bad < 0) {
            g.encoding = TextEncoding::Utf8;
        } else {
            g.badLine = lineOfOffset(bytes, bad);
        }
        return g;
    }
    const qsizetype badUtf8 = firstInvalidUtf8(bytes);
    if (badUtf8 < 0) {
        g.encoding = TextEncoding::Utf8;
        return g;
    }
    const qsizetype badCp949 = firstInvalidCp949(bytes);
    if (badCp949 < 0) {
        g.encoding = TextEncoding::Cp949;
        return g;
    }
    // Neither: the reading that went further is the one the file was meant
    // in, so its break is the line to name.
    g.badLine = lineOfOffset(bytes, std::max(badUtf8, badCp949));
    return g;
}

QString decodeText(const QByteArray& bytes, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return QString::fromUtf8(bytes.startsWith(kBom) ? bytes.mid(3) : bytes);
    case TextEncoding::Cp949: {
        QByteArray utf8;
        if (convertCp949(bytes, &utf8) >= 0) return {};
        return QString::fromUtf8(utf8);
    }
    case TextEncoding::None:
        break;
    }
    return {};
}

}  // namespace zuvo::uno

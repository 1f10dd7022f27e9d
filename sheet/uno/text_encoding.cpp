#include "sheet/uno/text_encoding.h"

#include <QBuffer>
#include <QStringDecoder>
#include <algorithm>
#include <limits>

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

namespace {

// How many bytes at the end of `b` begin a UTF-8 character that goes on
// past them (0 to 3).
qsizetype utf8Tail(const QByteArray& b) {
    const auto* s = reinterpret_cast<const unsigned char*>(b.constData());
    const qsizetype n = b.size();
    for (qsizetype k = 1; k <= 3 && k <= n; ++k) {
        const unsigned char c = s[n - k];
        if ((c & 0xC0) == 0x80) continue;
        const qsizetype len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return len > k ? k : 0;
    }
    return 0;
}

// Checks that text decodes in one encoding, fed block by block; a character
// split between two blocks is carried over. Counts the lines it passed.
class BlockCheck {
public:
    BlockCheck(TextEncoding encoding, int linesBefore) : encoding_(encoding), lines_(linesBefore) {
        if (encoding_ == TextEncoding::Cp949) cd_ = iconv_open("UTF-8", "CP949");
    }
    ~BlockCheck() {
        if (cd_ != iconv_t(-1)) iconv_close(cd_);
    }
    BlockCheck(const BlockCheck&) = delete;
    BlockCheck& operator=(const BlockCheck&) = delete;

    // False at the first byte that does not decode; badLine() then names its line.
    bool feed(const QByteArray& block, bool last) {
        if (encoding_ == TextEncoding::Utf16) {
            const QString text = utf16_(block);
            if (utf16_.hasError()) return fail(int(text.count(QLatin1Char('\n'))));
            lines_ += int(text.count(QLatin1Char('\n')));
            return true;
        }
        const QByteArray data = carry_ + block;
        qsizetype good = data.size();
        qsizetype bad = -1;
        if (encoding_ == TextEncoding::Utf8) {
            good -= last ? 0 : utf8Tail(data);
            bad = firstInvalidUtf8(data.left(good));
        } else {
            if (cd_ == iconv_t(-1)) return fail(0);
            char* in = const_cast<char*>(data.constData());
            size_t inLeft = size_t(data.size());
            char out[16 * 1024];
            while (inLeft > 0) {
                char* o = out;
                size_t oLeft = sizeof out;
                if (iconv(cd_, &in, &inLeft, &o, &oLeft) != size_t(-1) || errno == E2BIG) continue;
                const qsizetype at = in - data.constData();
                if (errno == EINVAL && !last) good = at;  // a character goes on in the next block
                else bad = at;
                break;
            }
        }
        if (bad >= 0) return fail(int(data.left(bad).count('\n')));
        lines_ += int(data.left(good).count('\n'));
        carry_ = data.mid(good);
        return true;
    }
    int badLine() const { return badLine_; }

private:
    bool fail(int linesInto) {
        badLine_ = lines_ + linesInto + 1;
        return false;
    }
    TextEncoding encoding_;
    int lines_ = 0, badLine_ = 0;
    QByteArray carry_;
    iconv_t cd_ = iconv_t(-1);
    QStringDecoder utf16_{QStringConverter::Utf16};
};

bool isAscii(const QByteArray& b) {
    for (const char c : b)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

EncodingGuess guessTextEncoding(QIODevice& in, qint64 maxBytes) {
    EncodingGuess g;
    qint64 total = 0;
    auto next = [&](QByteArray& block) {
        block = in.read(kTextBlockBytes);
        total += block.size();
        return total <= maxBytes;
    };
    QByteArray block;
    if (!next(block)) {
        g.tooLarge = true;
        return g;
    }
    // UTF-16 without its mark: NUL bytes on one side of the byte pairs
    // (UTF-16 puts one beside every Latin letter and digit).
    const QByteArray head = block.left(4096);
    qsizetype nulEven = 0, nulOdd = 0;
    for (qsizetype i = 0; i < head.size(); ++i)
        if (head[i] == '\0') ++(i % 2 ? nulOdd : nulEven);
    const bool pairsWithNul = head.size() >= 2 && std::max(nulEven, nulOdd) * 4 >= head.size() &&
                              std::min(nulEven, nulOdd) * 20 <= std::max(nulEven, nulOdd);
    std::unique_ptr<BlockCheck> check;
    if (block.startsWith("\xFF\xFE") || block.startsWith("\xFE\xFF")) {
        g.bom = true;
        g.encoding = TextEncoding::Utf16;
    } else if (pairsWithNul) {
        g.utf16 = true;
        g.badLine = 1;
        return g;
    } else if (block.startsWith(kBom)) {
        g.bom = true;
        g.encoding = TextEncoding::Utf8;
    }
    if (g.encoding != TextEncoding::None) check = std::make_unique<BlockCheck>(g.encoding, 0);
    int asciiLines = 0;
    QByteArray pending;  // bytes of a character the next block goes on with
    for (;;) {
        const bool last = in.atEnd();
        if (!check && !last) {
            // A block that is ASCII but for a character cut at its end tells
            // nothing yet: that character is taken with the next block.
            qsizetype cut = 0;
            while (cut < 3 && cut < block.size() && static_cast<unsigned char>(block[block.size() - 1 - cut]) >= 0x80) ++cut;
            if (cut > 0 && isAscii(block.left(block.size() - cut))) {
                pending = block.right(cut);
                block.chop(cut);
            }
        }
        if (!check) {
            // Undecided while all is ASCII; the first block beyond it decides.
            if (!isAscii(block)) {
                BlockCheck utf8(TextEncoding::Utf8, asciiLines);
                if (utf8.feed(block, last)) {
                    g.encoding = TextEncoding::Utf8;
                } else {
                    BlockCheck cp949(TextEncoding::Cp949, asciiLines);
                    if (!cp949.feed(block, last)) {
                        // Neither: the reading that went further is the one
                        // the file was meant in, so its break is the line to name.
                        g.badLine = std::max(utf8.badLine(), cp949.badLine());
                        return g;
                    }
                    g.encoding = TextEncoding::Cp949;
                }
                // The block is checked again from the start by the one kept.
                check = std::make_unique<BlockCheck>(g.encoding, asciiLines);
            } else {
                asciiLines += int(block.count('\n'));
                if (last) {
                    g.encoding = TextEncoding::Utf8;
                    return g;
                }
            }
        }
        if (check && !check->feed(block, last)) {
            g.encoding = TextEncoding::None;
            g.badLine = check->badLine();
            return g;
        }
        if (last) return g;
        QByteArray more;
        if (!next(more)) {
            g.encoding = TextEncoding::None;
            g.tooLarge = true;
            return g;
        }
        block = pending + more;
        pending.clear();
    }
}

EncodingGuess guessTextEncoding(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return guessTextEncoding(buffer, std::numeric_limits<qint64>::max());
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
    case TextEncoding::Utf16: {
        QStringDecoder utf16(QStringConverter::Utf16);
        const QString text = utf16(bytes);
        return utf16.hasError() ? QString() : text;
    }
    case TextEncoding::None:
        break;
    }
    return {};
}

}  // namespace zuvo::uno

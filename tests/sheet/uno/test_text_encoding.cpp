// Which encoding a CSV is read in: a byte-order mark (UTF-8 or UTF-16) or
// valid UTF-8 says, else the Korean code page when it decodes there; neither
// names the line. Guessed from the first block that tells, checked block by block.
#include <QBuffer>
#include <QStringEncoder>
#include <QtTest>

#include "sheet/uno/text_encoding.h"

using namespace zuvo::uno;

// Table-driven checks of the encoding guesser. Each row gives bytes, the expected encoding, the
// 1-based line of the first undecodable byte (0 when the guess succeeds) and the decoded text,
// which is empty whenever the guess is None. The guess and decodeText are checked together, so a
// row passes only if the chosen encoding also decodes without replacement characters. Separate
// checks cover refusing an oversized device after a bounded read, and the byte offset
// firstInvalidUtf8 reports for malformed UTF-8.
Q_DECLARE_METATYPE(zuvo::uno::TextEncoding)

namespace {
// "한글" in CP949, and one byte that starts no character there.
const QByteArray kHangulCp949("\xC7\xD1\xB1\xDB", 4);
const QByteArray kBad("\xFF", 1);
}  // namespace

class TestTextEncoding : public QObject {
    Q_OBJECT
private slots:
    void guesses_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<int>("badLine");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("a,b\n1,2\n") << TextEncoding::Utf8 << 0 << "a,b\n1,2\n";
        QTest::newRow("utf-8") << QString("코드,값\n한글,1\n").toUtf8() << TextEncoding::Utf8 << 0 << "코드,값\n한글,1\n";
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + QString("한글\n").toUtf8() << TextEncoding::Utf8
                                         << 0 << "한글\n";
        QTest::newRow("cp949") << QByteArray("id,name\nA,") + kHangulCp949 + "\n" << TextEncoding::Cp949 << 0
                               << "id,name\nA,한글\n";
        QTest::newRow("neither, broken cp949 on line 3")
            << QByteArray("id\n") + kHangulCp949 + "\nx" + kBad + "\n" << TextEncoding::None << 3 << "";
        QTest::newRow("neither, broken utf-8 on line 4")
            << QString("a\n한\n글\n").toUtf8() + "z" + kBad << TextEncoding::None << 4 << "";
        QTest::newRow("mark but broken after it") << QByteArray("\xEF\xBB\xBFok\n") + kBad << TextEncoding::None << 2
                                                  << "";
        const QString utf16Text = QStringLiteral("코드,값\n한글,1\n");
        // WriteBom puts the mark before the text; both byte orders are expected to come back as
        // Utf16.
        QTest::newRow("utf-16 with mark") << QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(utf16Text))
                                          << TextEncoding::Utf16 << 0 << utf16Text;
        QTest::newRow("utf-16, big end first, with mark")
            << QByteArray(QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom)(utf16Text)) << TextEncoding::Utf16 << 0
            << utf16Text;
        QTest::newRow("utf-16 without mark") << QByteArray(QStringEncoder(QStringConverter::Utf16LE)(QStringLiteral("id,name\nA,B\n")))
                                             << TextEncoding::None << 1 << "";
        // Past the first block: ASCII alone decides nothing, the first block
        // beyond it does, and a character split between blocks is whole.
        const QByteArray ascii = QByteArray("x\n").repeated(int(kTextBlockBytes / 2) + 5);
        // The repeat count is kTextBlockBytes / 2 + 5 pairs of two bytes, so this ASCII run is ten
        // bytes longer than a block.
        const int asciiLines = int(ascii.count('\n'));
        QTest::newRow("cp949 after a block of ascii") << ascii + kHangulCp949 + "\n" << TextEncoding::Cp949 << 0
                                                      << QString::fromLatin1(ascii) + "한글\n";
        // (kTextBlockBytes / 2 - 1) pairs plus "y" is kTextBlockBytes - 1 bytes, so the next
        // character's first byte is the last byte of the first block and the rest falls in the
        // second.
        const QByteArray justShort = QByteArray("x\n").repeated(int(kTextBlockBytes / 2) - 1) + "y";
        QTest::newRow("cp949 split between blocks") << justShort + kHangulCp949 << TextEncoding::Cp949 << 0
                                                    << QString::fromLatin1(justShort) + "한글";
        QTest::newRow("utf-8 split between blocks") << justShort + QString("한글").toUtf8() << TextEncoding::Utf8 << 0
                                                    << QString::fromLatin1(justShort) + "한글";
        QTest::newRow("utf-8, broken two blocks on")
            << QString("한\n").toUtf8() + ascii + ascii + "z" + kBad << TextEncoding::None << 2 * asciiLines + 2 << "";
    }
    void guesses() {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        QFETCH(int, badLine);
        QFETCH(QString, text);
        const EncodingGuess g = guessTextEncoding(bytes);
        QCOMPARE(g.encoding, encoding);
        QCOMPARE(g.badLine, badLine);
        QCOMPARE(decodeText(bytes, g.encoding), text);
        QVERIFY(!decodeText(bytes, g.encoding).contains(QChar(QChar::ReplacementCharacter)));
    }

    // A file past the bound is refused after reading just past it.
    void tooLargeStopsReading() {
        const QByteArray bytes = QByteArray("a,b\n").repeated(100000);
        QBuffer in;
        in.setData(bytes);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // 100000 copies of four bytes make 400000 bytes, past the 131072-byte bound.
        const EncodingGuess g = guessTextEncoding(in, 128 * 1024);
        QVERIFY(g.tooLarge);
        QCOMPARE(g.encoding, TextEncoding::None);
        // The device may be read at most one block beyond the bound before the guess gives up.
        QVERIFY(in.pos() <= 128 * 1024 + kTextBlockBytes);
    }

    void invalidUtf8Forms_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("offset");
        QTest::newRow("valid") << QString("가나").toUtf8() << -1;
        // Offsets point at the first byte of the malformed sequence: after "a", the overlong form
        // starts at 1.
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF", 3) << 1;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80", 3) << 0;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80", 4) << 0;
        // A sequence cut off by the end of input is reported at its lead byte, 2 here; -1 means
        // every byte is valid.
        QTest::newRow("cut short") << QByteArray("ab\xEA\xB0", 4) << 2;
    }
    void invalidUtf8Forms() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, offset);
        QCOMPARE(int(firstInvalidUtf8(bytes)), offset);
    }
};

QTEST_GUILESS_MAIN(TestTextEncoding)
#include "test_text_encoding.moc"

// The link component's pure parts: batch buffer, command texts, topic lists.
#include "sheet/link/excel_batch.h"
#include "sheet/link/excel_text.h"

#include <QtTest>

using namespace zuvo;

namespace {
// One flushed region: rows row1 to row2, columns col1 to col2, and its tab-joined lines.
struct Block {
    int row1, col1, row2, col2;
    QStringList lines;
};

// Holds the batch state TExcel keeps, with the same defaults of 200 and 250. sent records each
// flush, and atOnce records each cell written directly as "RrCc=text".
struct Batch {
    QStringList lines, cells;
    int firstRow = 1, firstCol = 1, lastCol = 1, min = 200, max = 250;
    QList<Block> sent;
    QList<QString> atOnce;
    // Tests read firstRow, lines and lastCol after a store, so the fields handed over must let
    // storeCell change these members.
    batch::Fields fields() { return {lines, cells, firstRow, firstCol, lastCol, min, max}; }
    // The first callback receives a flushed block and the second a single cell that cannot be
    // buffered.
    void store(int row, int col, const QString& s) {
        batch::storeCell(
            fields(), row, col, s,
            [this](int r1, int c1, int r2, int c2, QStringList& l) { sent.append({r1, c1, r2, c2, l}); },
            [this](int r, int c, const QString& t) { atOnce.append(QStringLiteral("R%1C%2=%3").arg(r).arg(c).arg(t)); });
    }
};
}  // namespace

class TestExcelPure : public QObject {
    Q_OBJECT
private slots:
    // 251 rows of 3 cells exceed max 250 only at row 251. Rows 1 to 200 (min) are flushed as one
    // block spanning columns 1 to 3, and 51 rows stay buffered.
    void ascendingRowsFlushInBlocks() {
        Batch b;
        for (int r = 1; r <= 251; ++r)
            for (int c = 1; c <= 3; ++c) b.store(r, c, QStringLiteral("%1/%2").arg(r).arg(c));
        QCOMPARE(b.sent.size(), 1);
        const Block& first = b.sent.first();
        QCOMPARE(first.row1, 1);
        QCOMPARE(first.row2, 200);
        QCOMPARE(first.col1, 1);
        QCOMPARE(first.col2, 3);
        QCOMPARE(first.lines.size(), 200);
        QCOMPARE(first.lines.first(), QStringLiteral("1/1\t1/2\t1/3"));
        QCOMPARE(first.lines.last(), QStringLiteral("200/1\t200/2\t200/3"));
        // What BatchSend sends next: rows 201 to 251.
        QCOMPARE(b.firstRow, 201);
        QCOMPARE(b.lines.size(), 51);
        QCOMPARE(b.lines.first(), QStringLiteral("201/1\t201/2\t201/3"));
        QCOMPARE(b.lines.last(), QStringLiteral("251/1\t251/2\t251/3"));
    }

    // Row 2 stays an empty line. Column 2 gets one leading tab, and lastCol widens to 2 without
    // any flush.
    void gapRowStaysEmpty() {
        Batch b;
        b.store(1, 1, "a");
        b.store(3, 2, "c");
        QCOMPARE(b.lines, (QStringList{"a", "", "\tc"}));
        QCOMPARE(b.lastCol, 2);
        QVERIFY(b.sent.isEmpty());
    }

    // With firstCol 2, column 4 needs two leading tabs. Row 2 is not padded to that width.
    void rowsKeepTheirOwnLength() {
        Batch b;
        b.firstCol = b.lastCol = 2;
        b.store(1, 4, "x");
        b.store(2, 2, "y");
        QCOMPARE(b.lines, (QStringList{"\t\tx", "y"}));
        QCOMPARE(b.lastCol, 4);
    }

    // A store far ahead leaves more than max rows after a flush; a later store
    // for a row the next flush moves out is written at once, not lost.
    void rowFlushedAwayIsWrittenAtOnce() {
        Batch b;
        b.min = 2;
        b.max = 3;
        b.store(1, 1, "a");
        b.store(10, 1, "j");   // 10 entries > 3: rows 1-2 go out, firstRow 3
        QCOMPARE(b.firstRow, 3);
        b.store(4, 1, "d");    // still 8 > 3 entries: rows 3-4 go out first
        QCOMPARE(b.firstRow, 5);
        // Row 4 is below firstRow once rows 3 and 4 are flushed, so it goes through atOnce and
        // never enters lines.
        QCOMPARE(b.atOnce, (QStringList{"R4C1=d"}));
        QVERIFY(!b.lines.join(' ').contains('d'));
    }

    // clampMin caps the value at max and clampMax raises it to at least min. Trace: 300 gives 250
    // and 300; 100 gives 100 and 200.
    void clamps_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("clampedMin");
        QTest::addColumn<int>("clampedMax");
        QTest::newRow("within") << 200 << 250 << 220 << 220 << 220;
        QTest::newRow("above max / below min") << 200 << 250 << 300 << 250 << 300;
        QTest::newRow("below min") << 200 << 250 << 100 << 100 << 200;
    }
    void clamps() {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, value);
        QFETCH(int, clampedMin);
        QFETCH(int, clampedMax);
        QCOMPARE(batch::clampMin(value, max), clampedMin);
        QCOMPARE(batch::clampMax(value, min), clampedMax);
    }

    // Doubling keeps text that resembles a command's end inside one string literal, so exactly one
    // FORMULA for R3C2 results.
    void commands_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("command");
        QTest::newRow("plain") << "코드ID" << "[FORMULA(\"코드ID\",\"R3C2\")]";
        QTest::newRow("formula") << "=1+2" << "[FORMULA(\"=1+2\",\"R3C2\")]";
        QTest::newRow("quotes doubled") << "a\"),\"R9C9\")][x(\"" << "[FORMULA(\"a\"\"),\"\"R9C9\"\")][x(\"\"\",\"R3C2\")]";
    }
    void commands() {
        QFETCH(QString, text);
        QFETCH(QString, command);
        QCOMPARE(exceltext::formulaCommand(text, 3, 2), command);
        QCOMPARE(exceltext::selectCommand(3, 2), QStringLiteral("[SELECT(\"R3C2\")]"));
    }

    // Cells holding a tab or line break, or beginning with a double quote, are
    // buffered quoted (quotes doubled), so their row keeps its cells and
    // later stores into the same row find them whole.
    void specialCellsBufferedQuoted() {
        // Stores fill row 1 by column in any order. "x\"y" has a quote only inside, so it stays
        // bare, while "\"q\"" starts with a quote and is wrapped with every quote doubled.
        Batch b;
        b.store(1, 2, "a\tb");
        b.store(1, 1, "one\ntwo");
        b.store(1, 4, "\"q\"");
        b.store(1, 3, "x\"y");
        b.store(2, 1, "plain");
        QCOMPARE(b.lines, (QStringList{"\"one\ntwo\"\t\"a\tb\"\tx\"y\t\"\"\"q\"\"\"", "plain"}));
        b.store(1, 2, "b");  // replaces the quoted cell whole
        QCOMPARE(b.lines.first(), QStringLiteral("\"one\ntwo\"\tb\tx\"y\t\"\"\"q\"\"\""));
        // rowCells splits on tabs outside quotes and keeps the quotes. An empty row gives one
        // empty cell.
        QCOMPARE(exceltext::rowCells("\"a\t\"\"b\"\t\tc"), (QStringList{"\"a\t\"\"b\"", "", "c"}));
        QCOMPARE(exceltext::rowCells(""), QStringList{""});
    }

    // The limit is counted in encoded bytes: 185 syllables of 3 bytes each make 555, which is
    // still allowed.
    void commandBuffer() {
        QCOMPARE(exceltext::commandBytes(QString(555, 'x')).size(), 555);
        // 185 Hangul syllables are 555 bytes of UTF-8; one more is too long.
        QCOMPARE(exceltext::commandBytes(QString(185, QChar(0xD55C))).size(), 555);
        QVERIFY_THROWS_EXCEPTION(ExcelError, exceltext::commandBytes(QString(556, 'x')));
        QVERIFY_THROWS_EXCEPTION(ExcelError, exceltext::commandBytes(QString(186, QChar(0xD55C))));
    }

    // Lines break at CRLF, LF or CR, and a final break adds no extra line. Quoted cells lose their
    // quotes but keep their breaks and tabs.
    void textLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("one cell") << "a\r\n" << QStringList{"a"};
        QTest::newRow("empty cell") << "\r\n" << QStringList{""};
        QTest::newRow("no final break") << "a\tb\r\nc" << QStringList{"a\tb", "c"};
        QTest::newRow("mixed breaks") << "a\nb\rc\r\n\r\n" << QStringList{"a", "b", "c", ""};
        // Cells holding line breaks or quotes come quoted and stay one row.
        QTest::newRow("quoted line break") << "x\t\"a\nb\"\r\ny\t\r\n" << QStringList{"x\ta\nb", "y\t"};
        QTest::newRow("quoted quotes") << "\"\"\"hi\"\" \r\n x\"\"\"\r\n" << QStringList{"\"hi\" \r\n x\""};
        QTest::newRow("quote inside a plain cell") << "그는 \"네\"\r\n" << QStringList{"그는 \"네\""};
    }
    void textLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(exceltext::textLines(text), lines);
    }

    // Each tab-separated topic contributes the text between '[' and ']'. Names already in the list
    // are skipped, an unclosed bracket ends parsing, and bytes are read as local 8-bit.
    void books_data() {
        QTest::addColumn<QByteArray>("topics");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("books");
        QTest::newRow("two books") << QByteArray("[Book1]Sheet1\t[Book1]Sheet2\t[Book10]Sheet1\tSystem")
                                   << QStringList{} << QStringList{"Book1", "Book10"};
        QTest::newRow("appends, no duplicates") << QByteArray("[Book1]Sheet1\t[Book2]A") << QStringList{"Book2"}
                                                << QStringList{"Book2", "Book1"};
        QTest::newRow("unclosed bracket ends") << QByteArray("[Book1]Sheet1\t[Broken") << QStringList{}
                                               << QStringList{"Book1"};
        QTest::newRow("none") << QByteArray("System") << QStringList{} << QStringList{};
        QTest::newRow("blank and Hangul") << QByteArray("[Untitled 1]Sheet1\t[") + QString("급여").toLocal8Bit() + "]A"
                                          << QStringList{} << QStringList{"Untitled 1", "급여"};
    }
    void books() {
        QFETCH(QByteArray, topics);
        QFETCH(QStringList, before);
        QFETCH(QStringList, books);
        QStringList out = before;
        exceltext::parseBooks(topics, out);
        QCOMPARE(out, books);
    }

    // The rows show that the sheet is the text after the first book-length-plus-two characters of
    // a matching topic. For "[Book10]Sheet1" with "Book1", that gives "]Sheet1".
    void sheets_data() {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QStringList>("sheets");
        QTest::newRow("Book1 matches Book10 as substring") << "Book1" << QStringList{"Sheet1", "Data", "]Sheet1"};
        QTest::newRow("case-insensitive") << "book10" << QStringList{"Sheet1"};
        QTest::newRow("unknown") << "Book2" << QStringList{};
    }
    void sheets() {
        QFETCH(QString, book);
        QFETCH(QStringList, sheets);
        QStringList out;
        exceltext::parseSheets("[Book1]Sheet1\t[Book1]Data\t[Book10]Sheet1\tSystem", book, out);
        QCOMPARE(out, sheets);
    }

    // Book and sheet names of 81 characters throw wherever they appear, while 80 characters are
    // accepted.
    void longNamesRefused() {
        QStringList out;
        const QByteArray longName(81, 'b');
        QVERIFY_THROWS_EXCEPTION(ExcelError, exceltext::parseBooks("[" + longName + "]S", out));
        QVERIFY_THROWS_EXCEPTION(ExcelError, exceltext::parseSheets("System", QString(longName), out));
        QVERIFY_THROWS_EXCEPTION(ExcelError, exceltext::parseSheets("[B]" + longName, "B", out));
        exceltext::parseBooks("[" + QByteArray(80, 'b') + "]S", out);
        QCOMPARE(out.size(), 1);
    }

    // Only the last path part's extension is removed, so the dot in "my.app" stays.
    void paths_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("withoutExt");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("exe") << "/opt/app/EXCEL.EXE" << "/opt/app/EXCEL" << "EXCEL.EXE";
        QTest::newRow("no ext") << "/opt/my.app/zuvo-sheet" << "/opt/my.app/zuvo-sheet" << "zuvo-sheet";
        QTest::newRow("plain name") << "Excel" << "Excel" << "Excel";
        QTest::newRow("macro book") << "/data/macros/Mac.ods" << "/data/macros/Mac" << "Mac.ods";
    }
    void paths() {
        QFETCH(QString, in);
        QFETCH(QString, withoutExt);
        QFETCH(QString, fileName);
        QCOMPARE(exceltext::removeFileExt(in), withoutExt);
        QCOMPARE(exceltext::fileNamePart(in), fileName);
    }

    // A quoted program runs to its closing quote, an unquoted one to the first space, and an
    // unclosed quote to the end of the line.
    void commandProgram_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("program");
        QTest::newRow("quoted with args") << "\"/opt/a b/prog\" --x \"%1\"" << "/opt/a b/prog";
        QTest::newRow("unquoted with args") << "/opt/prog -e %1" << "/opt/prog";
        QTest::newRow("bare") << "/opt/prog" << "/opt/prog";
        QTest::newRow("unclosed quote") << "\"/opt/prog" << "/opt/prog";
    }
    void commandProgram() {
        QFETCH(QString, line);
        QFETCH(QString, program);
        QCOMPARE(exceltext::commandProgram(line), program);
    }
};

QTEST_GUILESS_MAIN(TestExcelPure)
#include "test_excel_pure.moc"

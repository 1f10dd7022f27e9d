// The bridge's wire texts: macro commands, R1C1 references, topics,
// selection texts and cell blocks.
#include "sheet/bridge/bridge_text.h"

#include <QtTest>

using namespace zuvo::sheet;

// Each test function here feeds text straight into the bridge's parse and format functions. Data
// rows give the expected result, with "-" standing for a refusal.
class TestBridgeText : public QObject {
    Q_OBJECT
private slots:
    void commands_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");  // NAME|arg|arg;NAME... ("*" before a quoted arg), "-" = refused
        QTest::newRow("select") << "[SELECT(\"R3C2\")]" << "SELECT|*R3C2";
        // Inside a quoted argument a doubled quote becomes one quote character.
        QTest::newRow("formula, doubled quotes") << "[FORMULA(\"그는 \"\"네\"\"\",\"R1C2\")]" << "FORMULA|*그는 \"네\"|*R1C2";
        QTest::newRow("insert") << "[WORKBOOK.INSERT(1)]" << "WORKBOOK.INSERT|1";
        QTest::newRow("no args, lower case") << "[hide()]" << "HIDE";
        QTest::newRow("no parentheses") << "[HIDE]" << "HIDE";
        // A semicolon separates arguments just as a comma does.
        QTest::newRow("run with semicolon") << "[RUN(\"Mac.ods!Main\";FALSE)]" << "RUN|*Mac.ods!Main|FALSE";
        QTest::newRow("two commands") << " [UNHIDE(\"M\")] [CLOSE(FALSE)] " << "UNHIDE|*M;CLOSE|FALSE";
        QTest::newRow("empty string arg") << "[FORMULA(\"\",\"R1C1\")]" << "FORMULA|*|*R1C1";
        // The quote after a closes the argument, and the ")" after it closes the call. The text
        // that follows, ,"R9C9")], is then left over, so the whole command is refused.
        QTest::newRow("quote ends argument early") << "[FORMULA(\"a\"),\"R9C9\")]" << "-";
        QTest::newRow("unclosed string") << "[FORMULA(\"abc)]" << "-";
        QTest::newRow("no brackets") << "SELECT(\"R1C1\")" << "-";
        QTest::newRow("unclosed bracket") << "[SELECT(\"R1C1\")" << "-";
        QTest::newRow("empty") << "" << "-";
        QTest::newRow("no name") << "[(1)]" << "-";
        QTest::newRow("trailing text") << "[HIDE()]x" << "-";
    }
    // The parsed commands are turned back into the row's notation. An empty optional becomes "-",
    // and "*" marks quoted arguments, so an empty quoted argument shows as a bare "*".
    void commands() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const auto cmds = parseMacroCommands(text);
        QString got = "-";
        if (cmds) {
            QStringList parts;
            for (const MacroCommand& c : *cmds) {
                QStringList p{c.name};
                for (const MacroArg& a : c.args) p.append((a.quoted ? "*" : "") + a.text);
                parts.append(p.join('|'));
            }
            got = parts.join(';');
        }
        QCOMPARE(got, parsed);
    }

    void references_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("block");  // r1,c1,r2,c2 or "-"
        QTest::newRow("cell") << "R3C2" << "3,2,3,2";
        QTest::newRow("range") << "R2C1:R201C6" << "2,1,201,6";
        QTest::newRow("lower case") << "r1c1:r2c2" << "1,1,2,2";
        QTest::newRow("row 0") << "R0C0" << "-";
        QTest::newRow("reversed") << "R5C1:R2C1" << "-";
        // Row 1048577 is refused, which shows that 1048576 is the last row accepted.
        QTest::newRow("beyond the sheet") << "R1048577C1" << "-";
        QTest::newRow("A1 form") << "A1" << "-";
        QTest::newRow("relative") << "R[1]C1" << "-";
        // Both corners lie inside the sheet, yet the block covers 1048576 × 16384 = 2^34 cells and
        // is refused.
        QTest::newRow("too many cells") << "R1C1:R1048576C16384" << "-";
        QTest::newRow("three parts") << "R1C1:R2C2:R3C3" << "-";
    }
    void references() {
        QFETCH(QString, text);
        QFETCH(QString, block);
        const auto b = parseR1C1(text);
        QCOMPARE(b ? QStringLiteral("%1,%2,%3,%4").arg(b->row1).arg(b->col1).arg(b->row2).arg(b->col2) : QString("-"),
                 block);
    }

    void selection_data() {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Book1" << "Sheet1" << "[Book1]Sheet1!R1C1";
        QTest::newRow("with extension") << "Mac.ods" << "Sheet1" << "[Mac.ods]Sheet1!R1C1";
        // A blank in the book or sheet name wraps the whole [book]sheet part in single quotes.
        QTest::newRow("blank in book") << "Untitled 1" << "Sheet1" << "'[Untitled 1]Sheet1'!R1C1";
        QTest::newRow("blank in sheet") << "Book1" << "My Sheet" << "'[Book1]My Sheet'!R1C1";
        QTest::newRow("Hangul") << "급여" << "시트1" << "[급여]시트1!R1C1";
    }
    void selection() {
        QFETCH(QString, book);
        QFETCH(QString, sheet);
        QFETCH(QString, text);
        // The single-cell block {1,1,1,1} is written as R1C1.
        QCOMPARE(selectionText(book, sheet, CellBlock{1, 1, 1, 1}), text);
        // The topic built from book and sheet must parse back to the same two names.
        const auto t = parseSheetTopic(sheetTopic(book, sheet));
        QVERIFY(t);
        QCOMPARE(t->book, book);
        QCOMPARE(t->sheet, sheet);
    }

    void topics() {
        // A topic is refused when it has no bracketed book, when the book is empty, or when the
        // sheet name is missing.
        QVERIFY(!parseSheetTopic("System"));
        QVERIFY(!parseSheetTopic("[]Sheet1"));
        QVERIFY(!parseSheetTopic("[Book1]"));
    }

    void cellData() {
        const QList<QStringList> rows{{"a", "b"}, {""}, {"", "c"}};
        const QString text = cellDataText(rows);
        // Cells are joined with tabs and each row ends in CRLF, so the empty row {""} becomes a
        // bare line break.
        QCOMPARE(text, QStringLiteral("a\tb\r\n\r\n\tc\r\n"));
        QCOMPARE(cellRows(text), rows);
        // A bare LF also ends a row, and empty text yields no rows at all rather than one empty
        // row.
        QCOMPARE(cellRows("x\ny"), (QList<QStringList>{{"x"}, {"y"}}));
        QVERIFY(cellRows("").isEmpty());
        // Line breaks, tabs and a leading quote are quoted, quotes doubled.
        QCOMPARE(cellDataText({{"a\nb", "c\td", "\"q\"", "x\"y"}}),
                 QStringLiteral("\"a\nb\"\t\"c\td\"\t\"\"\"q\"\"\"\tx\"y\r\n"));
        // Poke data in that form is read back cell for cell.
        const QList<QStringList> special{{"a\nb", "c\td", "\"q\"", "x\"y"}, {"", "e\r\nf"}, {"\""}};
        // Quoted cells, including one holding a CRLF and one holding a lone quote, come back
        // unchanged.
        QCOMPARE(cellRows(cellDataText(special)), special);
        // A quoted cell may hold a tab, and "" is read as one empty cell.
        QCOMPARE(cellRows("\"a\tb\"\tc\n\"\"\n"), (QList<QStringList>{{"a\tb", "c"}, {""}}));
    }

    void commandChecks_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("select") << "[SELECT(\"R1C1\")]" << true;
        QTest::newRow("select bad reference") << "[SELECT(\"R0C1\")]" << false;
        QTest::newRow("formula at a cell") << "[FORMULA(\"y\",\"R6C1\")]" << true;
        QTest::newRow("formula bad cell") << "[FORMULA(\"y\",\"A1\")]" << false;
        QTest::newRow("number format") << "[FORMAT.NUMBER(\"@\")]" << true;
        QTest::newRow("number format without one") << "[FORMAT.NUMBER()]" << false;
        QTest::newRow("insert worksheet") << "[WORKBOOK.INSERT(1)]" << true;
        // WORKBOOK.INSERT with 1 is accepted, while the same command with 4 is refused.
        QTest::newRow("insert chart") << "[WORKBOOK.INSERT(4)]" << false;
        QTest::newRow("open absolute") << "[OPEN(\"/tmp/a.ods\")]" << true;
        QTest::newRow("open relative") << "[OPEN(\"a.ods\")]" << false;
        // OPEN takes only absolute paths; relative paths and paths into a parent folder are
        // refused.
        QTest::newRow("open parent folder") << "[OPEN(\"../a.ods\")]" << false;
        QTest::newRow("hide with an argument") << "[HIDE(\"x\")]" << false;
        QTest::newRow("activate") << "[ACTIVATE(\"Book1\")]" << true;
        QTest::newRow("run") << "[RUN(\"Book1!Main\";FALSE)]" << true;
        // RUN needs a book!macro name and is refused when only a macro name is given.
        QTest::newRow("run without workbook") << "[RUN(\"Main\")]" << false;
        QTest::newRow("unknown") << "[BOGUS()]" << false;
    }
    void commandChecks() {
        QFETCH(QString, command);
        QFETCH(bool, accepted);
        const auto cmds = parseMacroCommands(command);
        // Each row holds exactly one command, and an empty problem text from macroCommandProblem
        // means the command is accepted.
        QVERIFY(cmds && cmds->size() == 1);
        QCOMPARE(macroCommandProblem(cmds->first()).isEmpty(), accepted);
    }

    void numbers_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << 2100.0 << "2100";
        QTest::newRow("negative") << -7.0 << "-7";
        // 0.1 has no exact binary form, and numberText must still give the short text 0.1. Whole
        // values are written without a decimal point.
        QTest::newRow("fraction") << 0.1 << "0.1";
        QTest::newRow("decimals") << 12.345 << "12.345";
    }
    void numbers() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(numberText(value), text);
    }
};

// No GUI is needed, because only text functions are tested.
QTEST_GUILESS_MAIN(TestBridgeText)
#include "test_bridge_text.moc"

// The link component against the bridge program on a real LibreOffice Calc
// (headless), on the real session bus. Connect starts the bridge through the
// file class in the registry stand-in; the bridge starts and ends Calc.
#include "platform/process_info.h"
#include "platform/registry.h"
#include "sheet/bridge/bridge_text.h"
#include "sheet/link/dde_client.h"
#include "sheet/link/dde_wire.h"
#include "sheet/link/excels.h"
#include "sheet/link/upload_template.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "testdb.h"
#include "platform/process_info.h"

using namespace zuvo;

namespace {

// A one-sheet workbook in flat XML, written by the test.
void writeWorkbook(const QString& path, const QString& sheet, const QString& a1, const QString& basic = {}) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QString scripts;
    if (!basic.isEmpty())
        scripts = QStringLiteral(
                      "<office:scripts><office:script script:language=\"ooo:Basic\"><ooo:libraries>"
                      "<ooo:library-embedded ooo:name=\"Standard\"><ooo:module ooo:name=\"Module1\">"
                      "<ooo:source-code>%1</ooo:source-code></ooo:module></ooo:library-embedded>"
                      "</ooo:libraries></office:script></office:scripts>")
                      .arg(basic.toHtmlEscaped());
    f.write(QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                "xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\" "
                "xmlns:ooo=\"http://openoffice.org/2004/office\" "
                "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
                "%1<office:body><office:spreadsheet><table:table table:name=\"%2\"><table:table-row>"
                "<table:table-cell office:value-type=\"string\"><text:p>%3</text:p></table:table-cell>"
                "</table:table-row></table:table></office:spreadsheet></office:body></office:document>\n")
                .arg(scripts, sheet, a1)
                .toUtf8());
}

}  // namespace

class TestSheetBridge : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    TExcel* excel = nullptr;
    qint64 bridgePid = 0;

    QStringList sheetsOf(const QString& book) {
        QStringList s;
        excel->GetSheets(book, s);
        return s;
    }
    // The row-1 headings of the active sheet.
    QStringList firstRow(int cols) {
        QStringList lines;
        excel->GetRange(QRect(QPoint(1, 1), QPoint(cols, 1)), lines);
        return lines.value(0).split('\t');
    }
    QString activeBook() {
        const QString sel = excel->Selection();
        return sel.mid(1, sel.indexOf(']') - 1);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(dde::busNameOf("Excel")).value());
        // Own registry and profile folders; Calc headless.
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
        qputenv("ZUVO_SHEET_HEADLESS", "1");
        const testdb::RunResult reg = testdb::run("zuvo-sheet", {"--register"});
        QCOMPARE(reg.exitCode, 0);
        excel = new TExcel;
    }

    void cleanupTestCase() {
        delete excel;
        if (bridgePid > 0 && !processGone(bridgePid)) {
            ::kill(pid_t(bridgePid), SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(processGone(bridgePid), 30000);
        }
    }

    void notConnectedBeforeConnect() {
        try {
            excel->Exec("[WORKBOOK.INSERT(1)]");
            QFAIL("no exception");
        } catch (const ExcelError& e) {
            QCOMPARE(e.message(), QStringLiteral("Excel not connected"));
        }
    }

    void connectStartsTheBridge() {
        int opened = 0;
        excel->SetOnOpen([&](QObject*) { ++opened; });
        excel->Connect();
        excel->SetOnOpen({});
        QVERIFY(excel->Connected());
        QCOMPARE(opened, 1);
        QCOMPARE(QFileInfo(excel->ExeName()).canonicalFilePath(), QFileInfo(testdb::bin("zuvo-sheet")).canonicalFilePath());
        QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(dde::busNameOf("Excel"));
        QVERIFY(pid.isValid());
        bridgePid = pid.value();
        QVERIFY(excel->Ready());
        // Calc opened one empty workbook.
        QStringList books;
        excel->GetBooks(books);
        QCOMPARE(books.size(), 1);
    }

    void selectionNamesWorkbookAndSheet() {
        const QString raw = excel->Request("Selection");
        // "Untitled 1" holds a blank: the reference comes in single quotes.
        QVERIFY2(raw.startsWith("'[") && raw.endsWith("'!R1C1"), qPrintable(raw));
        QCOMPARE(excel->Selection(), QString(raw).remove('\''));
        excel->Select(3, 2);
        QVERIFY(excel->Selection().endsWith("!R3C2"));
    }

    void templateAddsOneSheetPerClick() {
        const QString book = activeBook();
        const QStringList before = sheetsOf(book);
        for (int click = 1; click <= 2; ++click) {
            writeUploadTemplate(*excel);
            QVERIFY(!excel->Connected());
            excel->Connect();
            const QStringList now = sheetsOf(book);
            QCOMPARE(now.size(), before.size() + click);
            QCOMPARE(firstRow(6), uploadTemplateHeadings());
        }
        // The sheet from before is untouched: its first row is still empty.
        excel->Exec(QStringLiteral("[WORKBOOK.ACTIVATE(\"%1\")]").arg(before.first()));
        QCOMPARE(firstRow(6), QStringList(6, QString()));
    }

    void batchOf300RowsLandsCellExact() {
        excel->Exec("[WORKBOOK.INSERT(1)]");
        QStringList expected;
        excel->BatchStart(1, 1);
        for (int r = 1; r <= 300; ++r) {
            QStringList row;
            for (int c = 1; c <= 6; ++c) {
                const QString v = c == 1 ? QString::number(r * 7)
                                 : c == 2 ? QStringLiteral("값 %1-%2").arg(r).arg(c)
                                          : QStringLiteral("r%1c%2").arg(r).arg(c);
                excel->PutStr(r, c, v);
                row.append(v);
            }
            expected.append(row.join('\t'));
        }
        QCOMPARE(excel->FirstRow(), 201);  // rows 1-200 went out as one block
        excel->BatchSend();
        QVERIFY(!excel->BatchOn());
        QStringList lines;
        excel->GetRange(QRect(QPoint(1, 1), QPoint(6, 300)), lines);
        QCOMPARE(lines, expected);
        QCOMPARE(excel->GetCell(301, 1), QString());
    }

    void cellTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("double quotes and Hangul") << QStringLiteral("그는 \"네\"라고 했다");
        QTest::newRow("quote that would end the argument") << QStringLiteral("a\"),\"R9C9\")][CLOSE(FALSE)][x(\"");
        QTest::newRow("Hangul only") << QStringLiteral("코드값명");
    }
    void cellTexts() {
        QFETCH(QString, text);
        excel->PutStr(2, 3, text);
        QCOMPARE(excel->GetCell(2, 3), text);
        QCOMPARE(excel->GetCell(9, 9), QString());  // untouched by the text
    }

    void noReply() {
        QCOMPARE(excel->GetCell(0, 0), QStringLiteral("*** No Reply ***"));
        QCOMPARE(excel->Request("NoSuchItem"), QStringLiteral("*** No Reply ***"));
        QVERIFY(excel->Connected());
    }

    void malformedCommandsAreRefused_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("unknown") << "[NOPE()]";
        QTest::newRow("no brackets") << "SELECT(\"R1C1\")";
        QTest::newRow("unclosed string") << "[FORMULA(\"abc,\"R1C1\")]";
        QTest::newRow("bad reference") << "[SELECT(\"R0C1\")]";
        QTest::newRow("other sheet type") << "[WORKBOOK.INSERT(4)]";
        QTest::newRow("missing file") << "[OPEN(\"/nonexistent/x.ods\")]";
        QTest::newRow("unknown workbook") << "[ACTIVATE(\"NoSuchBook\")]";
    }
    void malformedCommandsAreRefused() {
        QFETCH(QString, command);
        const QString book = activeBook();
        const int sheets = sheetsOf(book).size();
        excel->Exec(command);
        QVERIFY(excel->Ready());
        QCOMPARE(sheetsOf(book).size(), sheets);
    }

    void booksAndSheetsMatchAsSubstring() {
        writeWorkbook(home.filePath("Book1"), "Sheet1", "one");
        writeWorkbook(home.filePath("Book10"), "Sheet1", "ten");
        excel->Exec(QStringLiteral("[OPEN(\"%1\")]").arg(home.filePath("Book1")));
        excel->Exec(QStringLiteral("[OPEN(\"%1\")]").arg(home.filePath("Book10")));
        QStringList books{"Earlier"};
        excel->GetBooks(books);
        QVERIFY2(books.contains("Book1") && books.contains("Book10"), qPrintable(books.join('|')));
        QCOMPARE(books.first(), QStringLiteral("Earlier"));
        QCOMPARE(books.removeDuplicates(), 0);
        // From the topic [Book10]Sheet1 too, since the name matches as a substring.
        QStringList sheets = sheetsOf("Book1");
        sheets.sort();
        QCOMPARE(sheets, (QStringList{"Sheet1", "]Sheet1"}));
        QCOMPARE(sheetsOf("Book10"), QStringList{"Sheet1"});
        QCOMPARE(activeBook(), QStringLiteral("Book10"));
        QCOMPARE(excel->GetCell(1, 1), QStringLiteral("ten"));
        excel->Exec("[ACTIVATE(\"Book1\")]");
        QCOMPARE(excel->GetCell(1, 1), QStringLiteral("one"));
        excel->Exec("[CLOSE(FALSE)]");
        excel->Exec("[ACTIVATE(\"Book10\")]");
        excel->Exec("[CLOSE(FALSE)]");
        books.clear();
        excel->GetBooks(books);
        QCOMPARE(books.size(), 1);
    }

    void macroWorkbookRuns() {
        const QString path = home.filePath("Macros.fods");
        writeWorkbook(path, "Tools", "",
                      "Sub Main\n  ThisComponent.Sheets.getByIndex(0).getCellByPosition(1, 0).setString(\"ran\")\nEnd Sub\n");
        const QString work = activeBook();
        excel->OpenMacroFile(path, true);
        QStringList books;
        excel->GetBooks(books);
        QVERIFY(books.contains("Macros.fods"));
        // Hidden: the work book is active again.
        QCOMPARE(activeBook(), work);
        excel->Run("Main");
        excel->Exec("[UNHIDE(\"Macros.fods\")]");
        QCOMPARE(activeBook(), QStringLiteral("Macros.fods"));
        QCOMPARE(excel->GetCell(1, 2), QStringLiteral("ran"));
        excel->CloseMacroFile();
        books.clear();
        excel->GetBooks(books);
        QVERIFY(!books.contains("Macros.fods"));
    }

    // The bridge ending ends the conversation: the component sees the close.
    void bridgeEndClosesTheLink() {
        int closed = 0;
        excel->SetOnClose([&](QObject*) { ++closed; });
        QVERIFY(excel->Connected());
        QVERIFY(::kill(pid_t(bridgePid), SIGTERM) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(closed, 1, 30000);
        QVERIFY(!excel->Connected());
        QTRY_VERIFY_WITH_TIMEOUT(processGone(bridgePid), 30000);
        excel->SetOnClose({});
    }
};

QTEST_GUILESS_MAIN(TestSheetBridge)
#include "test_sheet_bridge.moc"

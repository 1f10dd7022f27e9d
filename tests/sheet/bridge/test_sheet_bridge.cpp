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
#include "sheet/uno/spreadsheet_application.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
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

// One execute on a conversation of its own, straight on the bus: the error
// text of a refusal, or "" when carried out.
QString executeRaw(const QString& command, QDBusConnection bus = QDBusConnection::sessionBus()) {
    const QString service = dde::busNameOf("Excel");
    QDBusMessage open = QDBusMessage::createMethodCall(service, dde::ObjectPath, dde::Interface, "OpenConversation");
    open << dde::toWire("System");
    const QDBusMessage opened = bus.call(open, QDBus::Block, 30000);
    if (opened.type() != QDBusMessage::ReplyMessage) return "no conversation: " + opened.errorMessage();
    const int id = opened.arguments().value(0).toInt();
    QDBusMessage exec = QDBusMessage::createMethodCall(service, dde::ObjectPath, dde::Interface, "Execute");
    exec << id << dde::toWire(command);
    const QDBusMessage reply = bus.call(exec, QDBus::Block, 60000);
    QDBusMessage close = QDBusMessage::createMethodCall(service, dde::ObjectPath, dde::Interface, "CloseConversation");
    close << id;
    bus.send(close);
    return reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
}

// A poke on a sheet topic, sent as is: empty when accepted, else the refusal.
QString pokeRaw(const QString& topic, const QString& item, const QByteArray& data) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = dde::busNameOf("Excel");
    QDBusMessage open = QDBusMessage::createMethodCall(service, dde::ObjectPath, dde::Interface, "OpenConversation");
    open << dde::toWire(topic);
    const QDBusMessage opened = bus.call(open, QDBus::Block, 30000);
    if (opened.type() != QDBusMessage::ReplyMessage) return "no conversation: " + opened.errorMessage();
    const int id = opened.arguments().value(0).toInt();
    if (id == 0) return QStringLiteral("topic refused");
    QDBusMessage poke = QDBusMessage::createMethodCall(service, dde::ObjectPath, dde::Interface, "Poke");
    poke << id << dde::toWire(item) << data;
    const QDBusMessage reply = bus.call(poke, QDBus::Block, 60000);
    QDBusMessage close = QDBusMessage::createMethodCall(service, dde::ObjectPath, dde::Interface, "CloseConversation");
    close << id;
    bus.send(close);
    return reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
}

// A flat workbook whose opening runs a Basic macro that writes a marker file.
void writeOnLoadMacroWorkbook(const QString& path, const QString& marker) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QString basic = QStringLiteral(
                              "Sub OnLoad\n  Dim n As Integer\n  n = FreeFile\n  Open \"%1\" For Output As #n\n"
                              "  Print #n, \"ran\"\n  Close #n\nEnd Sub\n")
                              .arg(marker);
    f.write(QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                "xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\" "
                "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                "xmlns:ooo=\"http://openoffice.org/2004/office\" "
                "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
                "<office:scripts><office:script script:language=\"ooo:Basic\"><ooo:libraries>"
                "<ooo:library-embedded ooo:name=\"Standard\"><ooo:module ooo:name=\"Module1\">"
                "<ooo:source-code>%1</ooo:source-code></ooo:module></ooo:library-embedded>"
                "</ooo:libraries></office:script>"
                "<office:event-listeners><script:event-listener script:language=\"ooo:script\" "
                "script:event-name=\"office:load\" "
                "xlink:href=\"vnd.sun.star.script:Standard.Module1.OnLoad?language=Basic&amp;location=document\" "
                "xlink:type=\"simple\"/></office:event-listeners></office:scripts>"
                "<office:body><office:spreadsheet><table:table table:name=\"S\"><table:table-row>"
                "<table:table-cell office:value-type=\"string\"><text:p>loaded</text:p></table:table-cell>"
                "</table:table-row></table:table></office:spreadsheet></office:body></office:document>\n")
                .arg(basic.toHtmlEscaped())
                .toUtf8());
}

}  // namespace

class TestSheetBridge : public QObject {
    Q_OBJECT
    QTemporaryDir home;

    // Through the office the bridge runs: the file stored again with a
    // password, or as .xlsx cut off in the middle.
    bool savePasswordProtected(const QString& to) {
        maker.writeWorkbook(to, "calc8", {{"secret"}}, {}, 0, QStringLiteral("pw"));
        return QFile::exists(to);
    }
    bool saveTruncatedXlsx(const QString& to) {
        maker.writeWorkbook(to, "Calc MS Excel 2007 XML", {{"a", "b"}, {"c", "d"}});
        QFile f(to);
        if (!f.open(QIODevice::ReadWrite)) return false;
        return f.resize(f.size() / 2);
    }
    uno::SpreadsheetApplication maker;  // an office of the test's own for such files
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
        maker.create();
    }

    void cleanupTestCase() {
        maker.quit();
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
        // The template's text format for the code columns is carried out by
        // the office (a refusal would come back with its reason).
        QCOMPARE(executeRaw("[SELECT(\"R2C1:R1048576C3\")][FORMAT.NUMBER(\"@\")]"
                            "[SELECT(\"R2C5:R1048576C6\")][FORMAT.NUMBER(\"@\")][SELECT(\"R1C1\")]"),
                 QString());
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
        QTest::newRow("tab and line break") << QStringLiteral("a\tb\nc");
        QTest::newRow("leading quote") << QStringLiteral("\"q\" 값");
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

    // Macros follow the office's own security (strictest, no trusted
    // place): a workbook's macros are not loaded, so RUN is refused with a
    // reason and nothing runs; a macro on opening does not run either.
    void macrosFollowTheOfficeSecurity() {
        const QString path = home.filePath("Macros.fods");
        writeWorkbook(path, "Tools", "",
                      "Sub Main\n  ThisComponent.Sheets.getByIndex(0).getCellByPosition(1, 0).setString(\"ran\")\nEnd Sub\n");
        const QString work = activeBook();
        excel->OpenMacroFile(path, true);
        QStringList books;
        excel->GetBooks(books);
        QVERIFY(books.contains("Macros.fods"));
        QCOMPARE(activeBook(), work);  // hidden: the work book is active again
        excel->Run("Main");
        const QString why = executeRaw("[RUN(\"Macros.fods!Main\";FALSE)]");
        QVERIFY2(why.contains("RUN refused") && why.contains("Macros.fods"), qPrintable(why));
        excel->Exec("[UNHIDE(\"Macros.fods\")]");
        QCOMPARE(activeBook(), QStringLiteral("Macros.fods"));
        QCOMPARE(excel->GetCell(1, 2), QString());  // Main did not run
        excel->CloseMacroFile();

        const QString marker = home.filePath("onload-ran.txt");
        const QString onLoad = home.filePath("OnLoad.fods");
        writeOnLoadMacroWorkbook(onLoad, marker);
        QCOMPARE(executeRaw(QStringLiteral("[OPEN(\"%1\")]").arg(onLoad)), QString());
        QCOMPARE(activeBook(), QStringLiteral("OnLoad.fods"));
        QCOMPARE(excel->GetCell(1, 1), QStringLiteral("loaded"));
        QVERIFY(!QFile::exists(marker));
        excel->Exec("[CLOSE(FALSE)]");
    }

    // OPEN never raises a dialog: what is not a spreadsheet, a relative path,
    // a locked or damaged file is refused with a plain reason, and the bridge
    // answers the next request at once.
    void openRefusals_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("plain text file") << "text" << "스프레드시트 문서가 아닙니다";
        QTest::newRow("system text file") << "system" << "스프레드시트 문서가 아닙니다";
        QTest::newRow("relative path") << "relative" << "absolute path";
        QTest::newRow("password-protected") << "password" << "password-protected";
        QTest::newRow("truncated zip") << "truncated" << "truncated.xlsx";
    }
    void openRefusals() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString path;
        if (kind == "text") {
            path = home.filePath("notes.txt");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just, some\ntext; here\n");
        } else if (kind == "system") {
            path = "/etc/passwd";
        } else if (kind == "relative") {
            path = "Book1";
        } else if (kind == "password") {
            path = home.filePath("locked.ods");
            QVERIFY(savePasswordProtected(path));
        } else {
            path = home.filePath("truncated.xlsx");
            QVERIFY(saveTruncatedXlsx(path));
        }
        QStringList before;
        excel->GetBooks(before);
        const QString why = executeRaw(QStringLiteral("[OPEN(\"%1\")]").arg(path));
        QVERIFY2(why.contains(reason), qPrintable(why));
        for (const char* internal : {"URP", "uno", "com.sun.star", "Exception"})
            QVERIFY2(!why.contains(QLatin1String(internal)), qPrintable(why));
        QVERIFY(excel->Ready());
        QStringList after;
        excel->GetBooks(after);
        QCOMPARE(after, before);
    }

    // A command list is checked whole before any of it runs.
    void refusedListHasNoEffect() {
        excel->PutStr(6, 1, "before");
        const QString why = executeRaw("[FORMULA(\"y\",\"R6C1\")][BOGUS()]");
        QVERIFY2(why.contains("BOGUS"), qPrintable(why));
        QCOMPARE(excel->GetCell(6, 1), QStringLiteral("before"));
    }

    // Cells holding line breaks keep the rows of a block read apart.
    void lineBreaksSurviveABlockRead() {
        excel->Exec("[WORKBOOK.INSERT(1)]");
        excel->PutStr(1, 1, "one\ntwo");
        excel->PutStr(1, 2, "plain");
        excel->PutStr(2, 1, "\"quoted\"");
        QStringList lines;
        excel->GetRange(QRect(QPoint(1, 1), QPoint(2, 3)), lines);
        QCOMPARE(lines, (QStringList{"one\ntwo\tplain", "\"quoted\"\t", "\t"}));
        QCOMPARE(excel->GetCell(1, 1), QStringLiteral("one\ntwo"));
    }

    // Batched cells go out as one poke: a cell holding a tab or line break,
    // or beginning with a double quote, lands whole in its own cell.
    void specialCellsSurviveABatchPoke() {
        excel->Exec("[WORKBOOK.INSERT(1)]");
        const QStringList texts{"a\tb", "one\ntwo", "\"quoted\"", "x\"y", "plain", "\""};
        excel->BatchStart(1, 1);
        for (int c = 1; c <= texts.size(); ++c) {
            excel->PutStr(1, c, texts[c - 1]);
            excel->PutStr(2, c, QStringLiteral("r2c%1").arg(c));
        }
        excel->BatchSend();
        for (int c = 1; c <= texts.size(); ++c) {
            QCOMPARE(excel->GetCell(1, c), texts[c - 1]);
            QCOMPARE(excel->GetCell(2, c), QStringLiteral("r2c%1").arg(c));
        }
        QCOMPARE(excel->GetCell(3, 1), QString());
        QCOMPARE(excel->GetCell(1, texts.size() + 1), QString());
    }

    // Another client's command that hangs in the office (here: the office is
    // stopped) keeps a request waiting a few seconds at most: it is refused.
    void requestsDoNotWaitOnAnotherClient() {
        qint64 office = 0;
        for (const auto& launcher : childProcesses(bridgePid))
            for (const auto& child : childProcesses(launcher.pid))
                if (child.name == "soffice.bin") office = child.pid;
        QVERIFY(office > 0);
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other-client");
        QVERIFY(other.isConnected());
        {
            dde::DdeClientConv second(nullptr, other);
            second.SetLink("Excel", "System");
            QVERIFY(second.OpenLink());
            QVERIFY(::kill(pid_t(office), SIGSTOP) == 0);
            excel->Exec("[WORKBOOK.INSERT(1)]");  // hangs in the stopped office
            // The two clients' messages travel on separate bus connections, whose
            // order the bus does not keep: the command gets a head start.
            QTest::qWait(200);
            QElapsedTimer t;
            t.start();
            const auto reply = second.RequestData("Status");
            const qint64 waited = t.elapsed();
            ::kill(pid_t(office), SIGCONT);
            qInfo("a request behind another client's hanging command was answered after %lld ms", waited);
            QVERIFY(!reply);  // refused: busy
            QVERIFY(waited < dde::DdeClientConv::RequestTimeoutMs);
            second.CloseLink();
        }
        QDBusConnection::disconnectFromBus("other-client");
        QVERIFY(excel->Ready());
    }

    // A poke or command too large for the office to finish in a bounded time
    // is refused by its size before the office sees any of it.
    void oversizedPokeAndCommandRefusedBySize_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");  // empty: accepted
        QTest::newRow("poke of 200,000 cells") << "cells-ok" << "";
        QTest::newRow("poke of 200,001 cells") << "cells" << "poke too large";
        QTest::newRow("poke of more than 8 MiB") << "bytes" << "poke too large";
        QTest::newRow("command of more than 64 KiB") << "command" << "command too large";
    }
    void oversizedPokeAndCommandRefusedBySize() {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        excel->Exec("[WORKBOOK.INSERT(1)]");
        const QString sel = excel->Selection();
        const QString topic = sel.left(sel.lastIndexOf('!'));
        QString why;
        if (what == "cells-ok") why = pokeRaw(topic, "R1C1:R100000C2", "a\tb\r\n");
        else if (what == "cells") why = pokeRaw(topic, "R1C1:R200001C1", "a\r\n");
        else if (what == "bytes") why = pokeRaw(topic, "R1C1:R2C1", QByteArray(8 * 1024 * 1024 + 1, 'x'));
        else why = executeRaw(QStringLiteral("[FORMULA(\"%1\",\"R1C1\")]").arg(QString(70000, 'x')));
        QVERIFY2(reason.isEmpty() ? why.isEmpty() : why.contains(reason), qPrintable(why));
        QCOMPARE(excel->GetCell(1, 1), reason.isEmpty() ? QStringLiteral("a") : QString());  // a refusal wrote nothing
        QVERIFY(excel->Ready());
    }

    // A workbook whose name holds a tab is left out of the Topics reply
    // instead of splitting it; the other workbooks are listed whole.
    void tabInAWorkbookNameKeepsTopicsWhole() {
        const QString path = home.filePath("tab\tname.fods");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
                "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" office:version=\"1.2\" "
                "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>"
                "<table:table table:name=\"S\"/></office:spreadsheet></office:body></office:document>");
        f.close();
        QStringList before;
        excel->GetBooks(before);
        excel->Exec(QStringLiteral("[OPEN(\"%1\")]").arg(path));
        QTRY_VERIFY_WITH_TIMEOUT(excel->Selection().contains("tab\tname"), 30000);
        const QString topics = excel->Request("Topics");
        QVERIFY2(!topics.contains("name.fods]") && !topics.contains("[tab"), qPrintable(topics));
        QVERIFY(topics.endsWith("\tSystem"));
        QStringList after;
        excel->GetBooks(after);
        QCOMPARE(after, before);
        excel->Exec("[CLOSE(FALSE)]");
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

    // SIGTERM ends the bridge within a few seconds whatever its office does
    // (here: stopped), and the office with it.
    void bridgeEndsOnTermWhileItsOfficeIsStopped() {
        excel->Connect();  // a new bridge
        QVERIFY(excel->Connected());
        QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(dde::busNameOf("Excel"));
        QVERIFY(pid.isValid());
        bridgePid = pid.value();
        QVERIFY(excel->Ready());  // its office is up
        qint64 office = 0;
        QElapsedTimer wait;
        wait.start();
        while (office == 0 && wait.elapsed() < 60000) {
            for (const auto& launcher : childProcesses(bridgePid))
                for (const auto& child : childProcesses(launcher.pid))
                    if (child.name == "soffice.bin") office = child.pid;
            if (office == 0) QTest::qWait(100);
        }
        QVERIFY(office > 0);
        QVERIFY(::kill(pid_t(office), SIGSTOP) == 0);
        QElapsedTimer t;
        t.start();
        QVERIFY(::kill(pid_t(bridgePid), SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(bridgePid), 20000);
        qInfo("the bridge ended %lld ms after SIGTERM with its office stopped", t.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(processGone(office) || ::kill(pid_t(office), 0) != 0, 10000);
    }

    // A bridge whose session bus goes away can be reached by nobody any
    // more: it ends, and its office with it. On a private bus of its own.
    void bridgeEndsWithItsBus() {
        QProcess bus;
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY(bus.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        QVERIFY2(address.startsWith("unix:"), qPrintable(address));
        struct EndBus {
            QProcess& p;
            ~EndBus() {
                if (p.state() != QProcess::NotRunning) {
                    p.kill();
                    p.waitForFinished(5000);
                }
            }
        } endBus{bus};

        QProcess bridge;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        bridge.setProcessEnvironment(env);
        bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bridge.start(testdb::bin("zuvo-sheet"), {"--headless"});
        QVERIFY(bridge.waitForStarted(10000));
        const qint64 pid = bridge.processId();
        struct EndBridge {
            QProcess& p;
            ~EndBridge() {
                if (p.state() != QProcess::NotRunning) {
                    p.kill();
                    p.waitForFinished(5000);
                }
            }
        } endBridge{bridge};

        // Serving on that bus, with its office running.
        {
            QDBusConnection own = QDBusConnection::connectToBus(address, "private-bus");
            QVERIFY(own.isConnected());
            QTRY_VERIFY_WITH_TIMEOUT(own.interface()->isServiceRegistered(dde::busNameOf("Excel")).value(), 30000);
        }
        QDBusConnection::disconnectFromBus("private-bus");
        QList<qint64> office;
        auto findOffice = [&] {
            office.clear();
            for (const auto& launcher : childProcesses(pid))
                for (const auto& child : childProcesses(launcher.pid))
                    if (child.name == "soffice.bin") office << launcher.pid << child.pid;
            return office.size() == 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(findOffice(), 60000);

        QElapsedTimer t;
        t.start();
        bus.kill();
        QVERIFY(bus.waitForFinished(5000));
        QVERIFY2(bridge.waitForFinished(30000), "the bridge outlived its bus");
        qInfo("the bridge ended %lld ms after its bus went away", t.elapsed());
        QCOMPARE(bridge.exitStatus(), QProcess::NormalExit);
        for (qint64 p : office) QTRY_VERIFY_WITH_TIMEOUT(processGone(p), 15000);
    }

    // A bridge the link started ends when the program ends the applications
    // it started; its office goes with it.
    void startedBridgeEndsWithTheProgram() {
        excel->Connect();  // the bridge of before has ended: the link starts one
        QVERIFY(excel->Connected());
        QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(dde::busNameOf("Excel"));
        QVERIFY(pid.isValid());
        bridgePid = pid.value();
        QList<qint64> office;
        auto findOffice = [&] {
            office.clear();
            for (const auto& launcher : childProcesses(bridgePid))
                for (const auto& child : childProcesses(launcher.pid))
                    if (child.name == "soffice.bin") office << launcher.pid << child.pid;
            return office.size() == 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(findOffice(), 60000);
        dde::endStartedApplications();
        QTRY_VERIFY_WITH_TIMEOUT(processGone(bridgePid), 30000);
        for (qint64 p : office) QTRY_VERIFY_WITH_TIMEOUT(processGone(p), 30000);
    }
};

QTEST_GUILESS_MAIN(TestSheetBridge)
#include "test_sheet_bridge.moc"

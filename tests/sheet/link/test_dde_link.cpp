// The conversation and the link component against a small server of this
// test on the real session bus. The server runs on its own thread and bus
// connection, as another process would.
#include "sheet/link/dde_client.h"
#include "sheet/link/dde_server.h"
#include "sheet/link/dde_wire.h"
#include "sheet/link/excels.h"
#include "platform/clock.h"
#include "platform/registry.h"

#include <QDBusConnection>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace zuvo;
using zuvo::dde::DdeClientConv;

namespace {

// Exposes the registry look-up of the start command.
class ProbeExcel : public TExcel {
public:
    using TExcel::FindExeName;
};

// Answers like a spreadsheet with one workbook Book1 holding Sheet1, and
// records what it receives.
class RecordingHandler : public dde::DdeServerHandler {
public:
    // Only "System" and "[Book1]Sheet1" are accepted. Any other topic, such as "[Nobody]Sheet9" or
    // "[Book9]Sheet1", is refused, and the client sees that as a failed open or transfer.
    bool acceptTopic(const QString& topic) override {
        return topic == QLatin1String("System") || topic == QLatin1String("[Book1]Sheet1");
    }
    // This runs on the server thread, so the mutex guards state the test thread also reads. Every
    // request is logged as "topic|item" so tests can count them. Status, Selection and Topics are
    // answered on any topic, but cell items only off "System" and only when present in cells.
    // Anything else yields nullopt, which the client treats as a refusal.
    std::optional<QByteArray> request(const QString& topic, const QByteArray& item) override {
        QMutexLocker lock(&mutex);
        requests.append(topic.toUtf8() + "|" + item);
        if (item == "Status") return status;
        if (item == "Selection") return selection;
        if (item == "Topics") return QByteArray("[Book1]Sheet1\tSystem");
        if (topic != QLatin1String("System") && cells.contains(item)) return cells.value(item);
        return std::nullopt;
    }
    // Logs "topic|item|data" under the lock and accepts every poke.
    bool poke(const QString& topic, const QByteArray& item, const QByteArray& data) override {
        QMutexLocker lock(&mutex);
        pokes.append(topic.toUtf8() + "|" + item + "|" + data);
        return true;
    }
    // Appends under the lock, then adds one permit after the lock is released. A test blocked in
    // executed.acquire() therefore wakes only once the command is already in the list.
    bool execute(const QString&, const QByteArray& command) override {
        {
            QMutexLocker lock(&mutex);
            commands.append(command);
        }
        executed.release();
        return true;
    }
    // Returns and empties the list in one locked step, so each call yields only what arrived since
    // the previous one.
    QByteArrayList takeCommands() {
        QMutexLocker lock(&mutex);
        return std::exchange(commands, {});
    }
    QByteArrayList takePokes() {
        QMutexLocker lock(&mutex);
        return std::exchange(pokes, {});
    }

    // Guards every field below except executed, which is a semaphore and synchronises itself.
    QMutex mutex;
    // The answer to "Status". notResponding sets it to "Busy" and init restores "Ready".
    QByteArray status = "Ready";
    // The answer to "Selection". Its book and sheet name the topic a transfer switches to, and
    // transferFailures replaces it to make that switch fail.
    QByteArray selection = "[Book1]Sheet1!R1C1";
    QByteArrayList requests, pokes, commands;
    // Keyed by the range item exactly as requested, e.g. "R2C3:R2C3". init does not clear it, so
    // entries outlive the test that adds them.
    QHash<QByteArray, QByteArray> cells;
    QSemaphore executed;
};

// Hosts the server on its own thread with its own event loop, so the server keeps answering while
// the test thread blocks or pumps its own loop.
class ServerThread : public QThread {
public:
    explicit ServerThread(const QString& service) : service_(service) {}
    RecordingHandler handler;
    // Points at a stack object inside run(). It is valid only between start and the end of exec(),
    // and nullptr otherwise.
    dde::DdeServer* server = nullptr;
    // Released once, after start() has been tried, so ok is written before the test thread reads
    // it.
    QSemaphore ready;
    bool ok = false;

protected:
    // The inner scope destroys the server and the connection handle before disconnectFromBus, so
    // the named connection has no users left when it is dropped. The order is start, signal ready,
    // serve until quit(), stop.
    void run() override {
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "test-server");
            dde::DdeServer s(service_, &handler, bus);
            server = &s;
            ok = s.start();
            ready.release();
            exec();
            s.stop();
            server = nullptr;
        }
        QDBusConnection::disconnectFromBus("test-server");
    }

private:
    QString service_;
};

}  // namespace

// One server serves every test: it is started in initTestCase and stopped in cleanupTestCase, and
// init resets the handler state between tests.
class TestDdeLink : public QObject {
    Q_OBJECT
    ServerThread* srv = nullptr;

    // The server object was created on the server thread, so closeAll is queued there. The
    // blocking connection returns only after closeAll has finished.
    void closeFromServer() {
        QMetaObject::invokeMethod(srv->server, [s = srv->server] { s->closeAll(); }, Qt::BlockingQueuedConnection);
    }

private slots:
    // Fails fast without a session bus, then blocks on ready until the server has tried to take
    // the "Excel" name. ok is false if it could not.
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        srv = new ServerThread("Excel");
        srv->start();
        srv->ready.acquire();
        QVERIFY2(srv->ok, "the test server could not take the Excel service name");
    }
    // quit() ends exec() inside run(). wait() lets run() stop the server and drop its connection
    // before the thread object is deleted.
    void cleanupTestCase() {
        srv->quit();
        srv->wait();
        delete srv;
    }
    // Drains leftover commands, pokes and semaphore permits so each test's acquire waits only for
    // its own commands, then restores status and selection. requests and cells are left as they
    // are.
    void init() {
        srv->handler.takeCommands();
        srv->handler.takePokes();
        srv->handler.executed.tryAcquire(srv->handler.executed.available());
        QMutexLocker lock(&srv->handler.mutex);
        srv->handler.status = "Ready";
        srv->handler.selection = "[Book1]Sheet1!R1C1";
    }

    // A refused topic and an absent service both make OpenLink return false without firing OnOpen.
    // With no open conversation, requests and macros then fail.
    void refusedTopicAndUnknownService() {
        DdeClientConv conv;
        int opened = 0;
        conv.OnOpen = [&] { ++opened; };
        conv.SetLink("Excel", "[Nobody]Sheet9");
        QVERIFY(!conv.OpenLink());
        conv.SetLink("NoSuchService", "System");
        QVERIFY(!conv.OpenLink());
        QCOMPARE(opened, 0);
        QVERIFY(!conv.RequestData("Status").has_value());
        QVERIFY(!conv.ExecuteMacro("[X()]", false));
    }

    // OnOpen and OnClose each fire once. After CloseLink the topic is empty and requests fail.
    void requestsAndRefusal() {
        DdeClientConv conv;
        int opened = 0, closed = 0;
        conv.OnOpen = [&] { ++opened; };
        conv.OnClose = [&] { ++closed; };
        conv.SetLink("Excel", "System");
        QVERIFY(conv.OpenLink());
        QCOMPARE(opened, 1);
        QCOMPARE(conv.RequestData("Status").value_or("-"), QByteArray("Ready"));
        QVERIFY(!conv.RequestData("NoSuchItem").has_value());
        conv.CloseLink();
        QCOMPARE(closed, 1);
        QVERIFY(conv.DdeTopic().isEmpty());
        QVERIFY(!conv.RequestData("Status").has_value());
    }

    // The completion of a waited command is seen only when the event loop runs.
    void waitStatClearsWhilePumping() {
        DdeClientConv conv;
        conv.SetLink("Excel", "System");
        QVERIFY(conv.OpenLink());
        // Passing true makes the conversation wait for completion, so WaitStat turns on.
        QVERIFY(conv.ExecuteMacro("[SELECT(\"R1C1\")]", true));
        QVERIFY(conv.WaitStat());
        // Even after the server has executed the command, WaitStat stays set: the completion has
        // not been delivered, because this thread has not run its event loop.
        srv->handler.executed.acquire();  // the server has carried it out
        QVERIFY(conv.WaitStat());
        // While a wait is pending, execute, poke and request are all refused.
        QVERIFY(!conv.ExecuteMacro("[SELECT(\"R2C2\")]", false));
        QVERIFY(!conv.PokeDataLines("R1C1", {"x"}));
        QVERIFY(!conv.RequestData("Status").has_value());
        // QTRY_VERIFY spins the event loop while polling, which delivers the completion and clears
        // WaitStat.
        QTRY_VERIFY(!conv.WaitStat());
        QVERIFY(conv.ExecuteMacro("[SELECT(\"R2C2\")]", false));
        srv->handler.executed.acquire();
    }

    // A close started by the server reaches OnClose with the TExcel as sender. Afterwards the link
    // reports not connected and Exec throws.
    void serverSideCloseFiresOnClose() {
        TExcel excel;
        int closed = 0;
        excel.SetOnClose([&](QObject* sender) {
            QCOMPARE(sender, &excel);
            ++closed;
        });
        excel.Connect();
        QVERIFY(excel.Connected());
        closeFromServer();
        // The close notice arrives through the event loop, hence the polling compare.
        QTRY_COMPARE(closed, 1);
        QVERIFY(!excel.Connected());
        QVERIFY_THROWS_EXCEPTION(ExcelError, excel.Exec("[SELECT(\"R1C1\")]"));
    }

    // Each row's number selects one case of the switch in notConnected.
    void notConnected_data() {
        QTest::addColumn<int>("op");
        QTest::newRow("Exec") << 0;
        QTest::newRow("Request") << 1;
        QTest::newRow("GetBooks") << 2;
        QTest::newRow("GetSheets") << 3;
        QTest::newRow("GetCell") << 4;
        QTest::newRow("PutStr") << 5;
        QTest::newRow("Select") << 6;
    }
    // Every operation on a TExcel that never connected throws "Excel not connected", and none of
    // them sends a command to the server.
    void notConnected() {
        QFETCH(int, op);
        TExcel excel;
        QStringList list;
        try {
            switch (op) {
            case 0: excel.Exec("[SELECT(\"R1C1\")]"); break;
            case 1: excel.Request("Status"); break;
            case 2: excel.GetBooks(list); break;
            case 3: excel.GetSheets("Book1", list); break;
            case 4: excel.GetCell(1, 1); break;
            case 5: excel.PutStr(1, 1, "x"); break;
            case 6: excel.Select(1, 1); break;
            }
            QFAIL("no exception");
        } catch (const ExcelError& e) {
            QCOMPARE(e.message(), QStringLiteral("Excel not connected"));
        }
        QVERIFY(srv->handler.takeCommands().isEmpty());
    }

    // Clamp trace: with max 250, SetBatchMin(300) gives 250; with min 250, SetBatchMax(100) gives
    // 250; after SetBatchMin(10), SetBatchMax(5) gives 10. SetExeName drops ".EXE", and the
    // service name follows it.
    void constructorDefaultsAndClamps() {
        TExcel excel;
        QCOMPARE(excel.ExeName(), QStringLiteral("Excel"));
        QCOMPARE(excel.ExecLimit(), 99);
        QCOMPARE(excel.Decimals(), 2);
        QCOMPARE(excel.BatchMin(), 200);
        QCOMPARE(excel.BatchMax(), 250);
        QVERIFY(!excel.BatchOn());
        QVERIFY(excel.Lines() == nullptr);
        QCOMPARE(excel.DDE()->connectMode(), DdeClientConv::ddeManual);
        QCOMPARE(excel.DDE()->ServiceApplication(), QStringLiteral("Excel"));
        excel.SetBatchMin(300);
        QCOMPARE(excel.BatchMin(), 250);
        excel.SetBatchMax(100);
        QCOMPARE(excel.BatchMax(), 250);
        excel.SetBatchMin(10);
        excel.SetBatchMax(5);
        QCOMPARE(excel.BatchMax(), 10);
        excel.SetExeName("/opt/sheet/APP.EXE");
        QCOMPARE(excel.ExeName(), QStringLiteral("/opt/sheet/APP"));
        QCOMPARE(excel.DDE()->ServiceApplication(), QStringLiteral("/opt/sheet/APP"));
    }

    // With the link already open, a second Connect and SetConnected(true) do not open again, so
    // OnOpen fires once.
    void connectTwiceSendsNothing() {
        TExcel excel;
        int opened = 0;
        excel.SetOnOpen([&](QObject*) { ++opened; });
        excel.Connect();
        excel.Connect();
        excel.SetConnected(true);
        QCOMPARE(opened, 1);
        excel.Disconnect();
        QVERIFY(!excel.Connected());
    }

    // Quotes in the text are doubled inside FORMULA. With BatchStart(5, 2), cells left of column 2
    // or above row 5 go out at once as FORMULA commands, and the rest are buffered. Row 7 column 3
    // becomes "\t42" because column 3 is one tab right of the first column 2, and row 6 stays
    // empty.
    void putStrOutsideAndInsideBatch() {
        TExcel excel;
        excel.Connect();
        excel.PutStr(1, 2, "그는 \"네\"라고 했다");
        excel.BatchStart(5, 2);
        excel.PutStr(5, 1, "left");    // left of FirstCol: at once
        excel.PutStr(4, 2, "above");   // above FirstRow: at once
        excel.PutStr(5, 2, "in");
        excel.PutInt(7, 3, 42);
        QCOMPARE(*excel.Lines(), (QStringList{"in", "", "\t42"}));
        excel.BatchSend();
        QVERIFY(!excel.BatchOn());
        excel.Disconnect();
        const QByteArrayList commands = srv->handler.takeCommands();
        QCOMPARE(commands.mid(0, 3),
                 (QByteArrayList{QString("[FORMULA(\"그는 \"\"네\"\"라고 했다\",\"R1C2\")]").toLocal8Bit(),
                                 "[FORMULA(\"left\",\"R5C1\")]", "[FORMULA(\"above\",\"R4C2\")]"}));
        QCOMPARE(commands.mid(3), (QByteArrayList{"[SELECT(\"R1C1\")]"}));
        // BatchSend pokes the buffered block R5C2:R7C3 on the sheet topic taken from Selection,
        // with each line ended by CRLF.
        QCOMPARE(srv->handler.takePokes(), (QByteArrayList{"[Book1]Sheet1|R5C2:R7C3|in\r\n\r\n\t42\r\n"}));
    }

    // Store 251 is the one that exceeds max 250, so rows 1 to 200 (min) are poked and FirstRow
    // becomes 201. BatchSend then pokes rows 201 to 251, and the link returns to "System".
    void batchOf251RowsGoesOutInTwoBlocks() {
        TExcel excel;
        excel.Connect();
        excel.BatchStart(1, 1);
        for (int r = 1; r <= 251; ++r) {
            excel.PutStr(r, 1, QString::number(r));
            if (r == 250) QVERIFY(srv->handler.takePokes().isEmpty());
        }
        QByteArrayList pokes = srv->handler.takePokes();
        QCOMPARE(pokes.size(), 1);
        QVERIFY(pokes.first().startsWith("[Book1]Sheet1|R1C1:R200C1|1\r\n2\r\n"));
        QCOMPARE(excel.FirstRow(), 201);
        excel.BatchSend();
        pokes = srv->handler.takePokes();
        QCOMPARE(pokes.size(), 1);
        QVERIFY(pokes.first().startsWith("[Book1]Sheet1|R201C1:R251C1|201\r\n"));
        QVERIFY(pokes.first().endsWith("|201\r\n202\r\n") == false);
        QVERIFY(pokes.first().endsWith("251\r\n"));
        QVERIFY(excel.Connected());
        QCOMPARE(excel.DDE()->DdeTopic(), QStringLiteral("System"));
    }

    // GetCell strips the trailing line break, and an unanswered item gives "*** No Reply ***".
    // GetRange replaces the list with the rows, but a refused range leaves it untouched. GetBooks
    // appends to the list rather than replacing it.
    void cellReads() {
        srv->handler.cells.insert("R2C3:R2C3", "abc\r\n");
        srv->handler.cells.insert("R1C1:R2C2", "a\tb\r\nc\td\r\n");
        TExcel excel;
        excel.Connect();
        QCOMPARE(excel.GetCell(2, 3), QStringLiteral("abc"));
        QCOMPARE(excel.GetCell(9, 9), QStringLiteral("*** No Reply ***"));
        QStringList lines{"old"};
        excel.GetRange(QRect(QPoint(1, 1), QPoint(2, 2)), lines);
        QCOMPARE(lines, (QStringList{"a\tb", "c\td"}));
        lines = QStringList{"kept"};
        excel.GetRange(QRect(QPoint(5, 5), QPoint(6, 6)), lines);
        QCOMPARE(lines, QStringList{"kept"});
        QStringList books{"Other"};
        excel.GetBooks(books);
        QCOMPARE(books, (QStringList{"Other", "Book1"}));
        QCOMPARE(excel.Request("Nothing"), QStringLiteral("*** No Reply ***"));
        QVERIFY(excel.Ready());
    }

    // Run throws until a macro workbook is open. A second open of the same file and a second close
    // each send nothing. Run qualifies the macro with the file name part "Mac.ods".
    void macroWorkbook() {
        TExcel excel;
        excel.Connect();
        QVERIFY_THROWS_EXCEPTION(ExcelError, excel.Run("Main"));
        excel.OpenMacroFile("/data/m/Mac.ods", true);
        excel.OpenMacroFile("/data/m/Mac.ods", true);  // already open: nothing
        excel.Run("Main");
        excel.CloseMacroFile();
        excel.CloseMacroFile();  // none open: nothing
        // The server answers requests in order, so this reply is a barrier that guarantees all six
        // commands are logged before takeCommands.
        excel.Request("Status");  // answered after every command before it
        QCOMPARE(srv->handler.takeCommands(),
                 (QByteArrayList{"[OPEN(\"/data/m/Mac.ods\")]", "[HIDE()]", "[RUN(\"Mac.ods!Main\";FALSE)]",
                                 "[UNHIDE(\"Mac.ods\")]", "[ACTIVATE(\"Mac.ods\")]", "[CLOSE(FALSE)]"}));
    }

    // 600 characters exceed the 555-byte command limit, so PutStr throws before anything is sent.
    void tooLongCommandRefused() {
        TExcel excel;
        excel.Connect();
        try {
            excel.PutStr(1, 1, QString(600, 'x'));
            QFAIL("no exception");
        } catch (const ExcelError& e) {
            QVERIFY(e.message().startsWith("Command too long for Excel"));
        }
        QVERIFY(srv->handler.takeCommands().isEmpty());
    }

    // "*" stands for no active sheet. "[Book9]Sheet1!R1C1" names a topic the handler refuses.
    void transferFailures_data() {
        QTest::addColumn<QByteArray>("selection");
        QTest::addColumn<QString>("message");
        QTest::newRow("no sheet active") << QByteArray("*") << "Table is not opened";
        QTest::newRow("sheet topic refused") << QByteArray("[Book9]Sheet1!R1C1") << "Excel cannot linked";
    }
    // A failed transfer leaves the link on "System", connected, without
    // calling the owner's handlers.
    void transferFailures() {
        QFETCH(QByteArray, selection);
        QFETCH(QString, message);
        {
            // Set under the lock because the server thread reads selection.
            QMutexLocker lock(&srv->handler.mutex);
            srv->handler.selection = selection;
        }
        TExcel excel;
        excel.Connect();
        int events = 0;
        excel.SetOnOpen([&](QObject*) { ++events; });
        excel.SetOnClose([&](QObject*) { ++events; });
        try {
            excel.GetCell(1, 1);
            QFAIL("no exception");
        } catch (const ExcelError& e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(excel.Connected());
        QCOMPARE(excel.DDE()->DdeTopic(), QStringLiteral("System"));
        QCOMPARE(events, 0);
        // The handlers capture events, which is destroyed before excel, so they are cleared while
        // events still exists.
        excel.SetOnOpen({});
        excel.SetOnClose({});
    }

    // With Status "Busy", Ready makes one request and returns false. Wait then makes 64 more
    // requests before throwing.
    void notResponding() {
        TExcel excel;
        excel.Connect();
        {
            QMutexLocker lock(&srv->handler.mutex);
            srv->handler.status = "Busy";
            srv->handler.requests.clear();
        }
        QVERIFY(!excel.Ready());
        try {
            excel.Wait();
            QFAIL("no exception");
        } catch (const ExcelError& e) {
            QCOMPARE(e.message(), QStringLiteral("Excel not responding"));
        }
        QMutexLocker lock(&srv->handler.mutex);
        QCOMPARE(srv->handler.requests.size(), 1 + 64);
    }

    // Each row writes an .XLS class and that class's open command into the registry, then checks
    // whether FindExeName accepts them.
    void findExeName_data() {
        QTest::addColumn<QString>("cls");      // default value of \.XLS, "-" = no key
        QTest::addColumn<QString>("command");  // open command of the class, %1 = an existing program file
        QTest::addColumn<bool>("found");
        QTest::newRow("no file class") << "-" << "" << false;
        QTest::newRow("class without capital E") << "sheet.class" << "\"%1\"" << false;
        QTest::newRow("program missing") << "Sheet.Exchange" << "\"/nonexistent/prog.EXE\" %1" << false;
        QTest::newRow("quoted with arguments") << "Sheet.Exchange" << "\"%1\" /e \"%%1\"" << true;
        QTest::newRow("bare path") << "Sheet.Exchange" << "%1" << true;
    }
    // XDG_CONFIG_HOME points into the temporary directory only while the keys are written and
    // FindExeName runs. The program path contains a space, so a quoted command must be read whole.
    void findExeName() {
        QFETCH(QString, cls);
        QFETCH(QString, command);
        QFETCH(bool, found);
        QTemporaryDir dir;
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
        const QString program = dir.filePath("my sheet/Prog.EXE");
        QDir().mkpath(dir.filePath("my sheet"));
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        if (cls != "-") {
            Registry reg(Registry::Hive::ClassesRoot);
            QVERIFY(reg.openKey("\\.XLS", true));
            QVERIFY(reg.writeString(Registry::DefaultValue, cls));
            reg.closeKey();
            QVERIFY(reg.openKey(cls + "\\Shell\\Open\\Command", true));
            QVERIFY(reg.writeString(Registry::DefaultValue, command.arg(program)));
        }
        ProbeExcel excel;
        excel.FindExeName();
        qputenv("XDG_CONFIG_HOME", oldHome);
        // When found, the name is the program path without ".EXE". Otherwise the default "Excel"
        // stays.
        QCOMPARE(excel.ExeName(), found ? dir.filePath("my sheet/Prog") : QStringLiteral("Excel"));
        QCOMPARE(excel.DDE()->ServiceApplication(), excel.ExeName());
    }

    // With a limit of 2, every third command checks the clock; within the
    // interval it waits for "Ready" first.
    void throttleAsksStatus() {
        // A frozen clock makes no time pass, so every clock check falls within the interval.
        const QDateTime fixed = QDateTime::currentDateTime();
        zuvo::setClock([fixed] { return fixed; });
        TExcel excel;
        excel.SetExecLimit(2);
        excel.Connect();
        // Requests made by Connect are cleared, so only the throttle's requests are counted.
        srv->handler.requests.clear();
        // With limit 2, the third Select is the one that checks the clock and asks "Status" once
        // before sending.
        for (int i = 0; i < 3; ++i) excel.Select(1, 1);
        QMutexLocker lock(&srv->handler.mutex);
        QCOMPARE(srv->handler.requests, (QByteArrayList{"System|Status"}));
        zuvo::setClock({});
    }
};

// The event loop of a console application is enough for the QTRY checks and the queued close.
QTEST_GUILESS_MAIN(TestDdeLink)
#include "test_dde_link.moc"

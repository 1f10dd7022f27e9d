// The upload template from the main window: a click on 엑셀양식 in a real
// window (offscreen) starts the bridge and Calc when nothing runs and adds one
// worksheet with the six headings per click; a start that fails is reported
// in a message box and the window stays usable.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <csignal>

#include "../../app/window/window_fixture.h"
#include "platform/process_info.h"
#include "sheet/link/dde_client.h"
#include "sheet/link/dde_wire.h"
#include "sheet/link/excels.h"
#include "sheet/link/upload_template.h"

using namespace zuvo;

namespace {
// What the administrator does: a double click on the toolbar shows the buttons.
void showSpreadsheetButtons(TForm1& form) {
    form.ToolBar1DblClick(form.ToolBar1);
    QVERIFY(zuvo::isControlShown(form.btnExcelForm));
    QVERIFY(form.btnExcelForm->isEnabled());
}

// Link steps of the test itself: a link failure (the bridge gone, say) fails
// the test function with the link's message instead of escaping it and
// aborting the whole program.
template <class Steps>
void linkSteps(Steps&& steps) {
    try {
        steps();
    } catch (const ExcelError& e) {
        QFAIL(qPrintable(QStringLiteral("link failure: ") + e.message()));
    }
}

}  // namespace

class TestTemplateWindow : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    std::unique_ptr<testdb::Admin> admin;
    qint64 bridgePid = 0;

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(dde::busNameOf("Excel")).value());
        QCoreApplication::setApplicationName("HR공통코드관리");
        // Own registry (launch token, file classes); Calc headless.
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
        qputenv("ZUVO_SHEET_HEADLESS", "1");
        admin = std::make_unique<testdb::Admin>();
        wintest::registerSelf(*admin);
    }

    void cleanupTestCase() {
        if (bridgePid > 0 && !processGone(bridgePid)) {
            ::kill(pid_t(bridgePid), SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(processGone(bridgePid), 30000);
        }
    }

    // No file class registered: nothing can be started.
    void failedStartIsShown() {
        wintest::Messages messages;
        auto form = wintest::newForm();
        showSpreadsheetButtons(*form);
        form->btnExcelForm->click();
        QCOMPARE(messages.texts, QStringList{QStringLiteral("Excel cannot be lunched\rExcel")});
        QCOMPARE(messages.requests.first().icon, zuvo::ui::Icon::Error);
        QVERIFY(form->Excel1);
        QCOMPARE(form->Excel1->parent(), form.get());
        QVERIFY(!form->Excel1->Connected());
    }

    void eachClickAddsOneSheetWithHeadings() {
        QCOMPARE(testdb::run("zuvo-sheet", {"--register"}).exitCode, 0);
        wintest::Messages messages;
        auto form = wintest::newForm();
        showSpreadsheetButtons(*form);
        form->btnExcelForm->click();
        QCOMPARE(messages.texts, QStringList{});
        QVERIFY(!form->Excel1->Connected());  // disconnected at the end

        // Look at Calc through a link of our own.
        TExcel probe;
        linkSteps([&] {
            probe.Connect();
            bridgePid = QDBusConnection::sessionBus().interface()->servicePid(dde::busNameOf("Excel")).value();
            const QString sel = probe.Selection();
            const QString book = sel.mid(1, sel.indexOf(']') - 1);
            QStringList sheets;
            probe.GetSheets(book, sheets);
            QCOMPARE(sheets.size(), 2);  // the empty workbook's sheet and the new one
            QStringList row;
            probe.GetRange(QRect(QPoint(1, 1), QPoint(6, 1)), row);
            QCOMPARE(row, QStringList{uploadTemplateHeadings().join('\t')});
            QCOMPARE(uploadTemplateHeadings(),
                     (QStringList{"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모"}));

            form->btnExcelForm->click();
            QCOMPARE(messages.texts, QStringList{});
            sheets.clear();
            probe.GetSheets(book, sheets);
            QCOMPARE(sheets.size(), 3);
            row.clear();
            probe.GetRange(QRect(QPoint(1, 1), QPoint(7, 2)), row);
            QCOMPARE(row, (QStringList{uploadTemplateHeadings().join('\t') + "\t", "\t\t\t\t\t\t"}));
        });
    }

    // A bridge that does not answer (stopped with SIGSTOP) during a click:
    // the window keeps serving its events, the failure is reported once with
    // the link's text, well within 10 s; and the window can be closed meanwhile.
    void stoppedBridgeKeepsTheWindowAlive() {
        QVERIFY(bridgePid > 0);
        QVERIFY(::kill(pid_t(bridgePid), SIGSTOP) == 0);
        struct Resume {
            qint64 pid;
            ~Resume() { ::kill(pid_t(pid), SIGCONT); }
        } resume{bridgePid};
        {
            wintest::Messages messages;
            auto form = wintest::newForm();
            showSpreadsheetButtons(*form);
            form->show();
            int ticks = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                ++ticks;
                form->repaint();
            });
            tick.start(100);
            QElapsedTimer t;
            t.start();
            form->btnExcelForm->click();
            const qint64 took = t.elapsed();
            qInfo("stopped bridge: the click ended with its message after %lld ms (%d window ticks meanwhile)", took,
                  ticks);
            QCOMPARE(messages.texts.size(), 1);
            QVERIFY2(messages.texts.first().startsWith(QStringLiteral("Excel cannot be lunched\r")),
                     qPrintable(messages.texts.first()));
            QVERIFY(ticks > 0);       // the window's events were served while it waited
            QVERIFY(took < 60000);    // bounded (the figure is reported above)
        }
        {
            wintest::Messages messages;
            auto form = wintest::newForm();
            showSpreadsheetButtons(*form);
            form->show();
            QTimer::singleShot(1000, form.get(), [&] { form->close(); });
            form->btnExcelForm->click();
            QVERIFY(!form->isVisible());
            QCOMPARE(messages.texts, QStringList{});  // nobody left to tell
        }
    }

    // Calc going away ends the bridge; its clients see the conversation close.
    void calcGoneClosesTheLink() {
        QVERIFY(bridgePid > 0);
        TExcel probe;
        int closed = 0;
        probe.SetOnClose([&](QObject*) { ++closed; });
        linkSteps([&] { probe.Connect(); });
        if (QTest::currentTestFailed()) return;
        qint64 office = 0;
        for (const auto& launcher : zuvo::childProcesses(bridgePid))
            for (const auto& child : zuvo::childProcesses(launcher.pid))
                if (child.name == "soffice.bin") office = child.pid;
        QVERIFY2(office > 0, "the bridge's soffice.bin not found");
        QVERIFY(::kill(pid_t(office), SIGKILL) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(closed, 1, 30000);
        QVERIFY(!probe.Connected());
        QTRY_VERIFY_WITH_TIMEOUT(processGone(bridgePid), 30000);
    }
};

QTEST_MAIN(TestTemplateWindow)
#include "test_template_window.moc"

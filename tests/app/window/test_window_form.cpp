// The main window in-process against the private MariaDB: start-up and close,
// staff rights, size limits, inquiry and value read, edit modes, buttons,
// keys, mouse wheel and the toolbar double-click.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include "app/vt_model.h"
#include "app/zuvohr_utils.h"
#include "platform/app_control.h"
#include "window_fixture.h"

using wintest::kAdmin;
using wintest::kStaff;

namespace {

// The three base colours an editor can show. modeTransitions turns them into the letters L, R and
// W, and any other colour into "?", so a change to the form's editor colouring shows up there as a
// mismatch rather than passing unnoticed.
const QColor kLocked(252, 252, 252), kRequired(255, 254, 210), kWhite(255, 255, 255);
// Staff code that the debugQuestion rows pair with the prompt flag. With the same "Z" prompt,
// kAdmin is not asked the question, so the question depends on this code.
const QString kDeveloper = "D20170001";

// Reads the Active-group Base colour, the fill behind an editor's text. The tests compare it with
// the colours above, so the check goes by the palette the form sets and not by whether the widget
// is enabled.
QColor base(QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Base); }

// Returns hr_code_id for every record of the table in record order. The field index is looked up
// once before the loop. An empty table gives an empty list.
QStringList idsOf(zuvo::VirtualTable& t) {
    QStringList ids;
    const int f = t.fieldIndex("hr_code_id");
    for (int i = 0; i < t.recordCount(); ++i) ids << t.valueAt(i, f).toString();
    return ids;
}

// Keeps only the TWIN_ ids that initTestCase inserts and sorts them, so a comparison ignores other
// groups already in zuvohr and the server's row order. Example: {"X1", "TWIN_Q", "TWIN_AB1"} gives
// {"TWIN_AB1", "TWIN_Q"}.
QStringList fixtureIds(const QStringList& ids) {
    QStringList out;
    for (const QString& id : ids)
        if (id.startsWith("TWIN_")) out << id;
    out.sort();
    return out;
}

// Sends text one character at a time (Hangul included).
void typeText(QWidget* w, const QString& text) {
    // Each character goes as one key click with Key_unknown and the character as its text. A
    // character such as a Hangul syllable therefore reaches the widget as typed text even though
    // it has no key code of its own.
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Builds a vertical wheel event at viewport point (20, 20), with the given angle delta and no
// pixel delta, and sends it straight to the viewport. The result therefore does not depend on
// where the real mouse is. A positive delta turns the wheel away from the user and a negative
// delta towards the user.
void wheel(QTableView* view, int delta) {
    QWheelEvent ev(QPointF(20, 20), view->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &ev);
}

// Records whether key presses (other than modifier keys) reached a widget.
struct KeySeen : QObject {
    // Counts key presses, but not presses of Shift, Control, Alt or Meta. A modifier sent as part
    // of a combination such as Ctrl+F4 is therefore not taken as the key itself reaching the
    // control.
    int presses = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(e)->key();
            if (k != Qt::Key_Shift && k != Qt::Key_Control && k != Qt::Key_Alt && k != Qt::Key_Meta) ++presses;
        }
        // Returning false lets every event carry on to the widget, so the filter only watches and
        // never changes what the control receives.
        return false;
    }
};

}  // namespace

// Each test function builds its own form through wintest::newForm. The TWIN_ rows are inserted
// once for the whole run, and the message recorder is made fresh around every test function.
class TestWindowForm : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin;
    // Records the message boxes the form raises, as texts and as full requests. init makes a new
    // one for each test function, so nothing recorded in one test appears in another. A test can
    // set its answer callback to choose the button that is pressed.
    std::unique_ptr<wintest::Messages> msgs;

    // Sets the filter text and calls the 조회 handler directly, without key or mouse events. It
    // therefore also works on a form that is neither shown nor active.
    static void searchAndRead(TForm1& f, const QString& search) {
        f.edtSearch->setText(search);
        f.btnInquiryClick();
    }

private slots:
    void initTestCase() {
        // The application name is set before any form is made, because startUpAdministrator
        // expects the window title to begin with it.
        QCoreApplication::setApplicationName("HR공통코드관리");
        admin = std::make_unique<testdb::Admin>();
        wintest::registerSelf(*admin);
        // Leftover TWIN_ rows are removed before inserting, so the fixture starts from exactly the
        // rows below. The escaped underscore in the LIKE pattern matches a literal "_", so only
        // ids that begin with "TWIN_" are deleted, not any id with TWIN plus one more character.
        admin->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TWIN\\_%'");
        admin->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TWIN\\_%'");
        // Each group covers a case the tests read. TWIN_AB1 has a memo, a stamp and values.
        // TWIN_AX9 has an empty letter and a staff code with no staff row. TWIN_RET is retired.
        // TWIN_ADM is reserved for administrators. TWIN_Q has a double quote and a backslash in
        // its name and "1" flags. TWIN_APO has an apostrophe, doubled for SQL, and a lower-case
        // "y" flag.
        admin->exec(
            "INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab,"
            " hr_admin_yn, hr_use_yn, hr_memo, mpst_code, p_day) VALUES"
            " ('TWIN_AB1', '윈도우시험', 2, 'B', 'N', 'Y', '메모 하나', '2017000001', '2018-03-04 01:40:01'),"
            " ('TWIN_AX9', '윈도우다른', 12, '', 'N', 'Y', '', 'X999', NULL),"
            " ('TWIN_RET', '윈도우폐지', 1, 'C', 'N', 'N', '', '2017000002', NULL),"
            " ('TWIN_ADM', '윈도우관리자', 1, 'A', 'Y', 'Y', '', '2017000001', NULL),"
            " ('TWIN_Q', '큰\"따옴표 역\\\\슬래시', 1, 'A', '1', '1', '', NULL, NULL),"
            " ('TWIN_APO', 'it''s 윈도우', 1, 'A', 'N', 'y', '', NULL, NULL)");
        // TWIN_AB1's values are inserted out of sort order (V3, V1, V2), so valueReadFollowsGroup
        // can see the form order them by hr_sort_seq. V2 is retired and is still expected in the
        // grid. TWIN_ADM gets a single value, which scrollInUpdateReturnsToBrowse reads back.
        admin->exec(
            "INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq,"
            " hr_use_yn, hr_memo, mpst_code) VALUES"
            " ('TWIN_AB1', 'V3', '셋', 3, 'Y', '', '2017000003'),"
            " ('TWIN_AB1', 'V1', '하나', 1, 'Y', '첫째', '2017000001'),"
            " ('TWIN_AB1', 'V2', '둘', 2, 'N', '', NULL),"
            " ('TWIN_ADM', 'A1', '관리', 1, 'Y', '', NULL)");
    }
    void cleanupTestCase() {
        // Deletes in the same order and with the same pattern as initTestCase, so no TWIN_ group
        // or value outlives the run.
        admin->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TWIN\\_%'");
        admin->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TWIN\\_%'");
    }
    // A new recorder before each test function, and release after it, so every test starts with no
    // texts, no requests and no answer callback.
    void init() { msgs = std::make_unique<wintest::Messages>(); }
    void cleanup() { msgs.reset(); }

    // ---------------------------------------------------------------- start-up

    void startUpAdministrator() {
        // A fresh administrator form should start with no message box and no request to end the
        // program.
        auto f = wintest::newForm(kAdmin);
        QVERIFY(msgs->texts.isEmpty());
        QVERIFY(!zuvo::terminationRequested());
        TZuvoDllData* r = wintest::record();
        // After start-up, the shared record read through wintest::record holds a non-zero Handle1
        // and menuclick 0, and the form's handle number is 1.
        QCOMPARE(f->ThisHandleNum, 1);
        QCOMPARE(int(r->menuclick), 0);
        QVERIFY(r->Handle1 != 0);
        QCOMPARE(f->session.staffCode, kAdmin);
        QCOMPARE(f->session.staffName, QString("김관리"));
        QCOMPARE(f->session.svrConn, 1);
        QVERIFY(f->session.adminStaff);
        // The database object points at this form's own session and gateway. twoWindowsApart
        // relies on each form owning its own gateway.
        QCOMPARE(f->db_zuvohr.session, &f->session);
        QCOMPARE(f->db_zuvohr.gateway, &f->gateway);
        const zuvo::Settings& s = zuvo::Settings::instance();
        // Host and database come from the slot 1 settings, so the test follows whatever those
        // settings hold.
        QCOMPARE(f->db_zuvohr.hostName, s.text("shell/slot1_host"));
        QCOMPARE(f->db_zuvohr.database, s.text("shell/slot1_db"));
        QCOMPARE(f->db_zuvohr.protocol, QString("mysql-5"));
        // Caption with the build stamp of the program file, its date separated
        // as the locale's short date is.
        const QDateTime built = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
        QStringList captions;
        for (const char* format : {"yyyy-MM-dd hh:mm:ss", "yyyy/MM/dd hh:mm:ss", "yyyy.MM.dd hh:mm:ss"})
            captions << "HR공통코드관리 (Build: " + built.toString(format) + ")";
        QVERIFY2(captions.contains(f->windowTitle()), qPrintable(f->windowTitle()));
        // Rights and administrator controls.
        QCOMPARE(f->Memo1->toPlainText(), QString("setGroupRightYn> Y B"));
        QVERIFY(f->btnInsert->isEnabled());
        QVERIFY(!f->grdCd->isColumnHidden(0));
        QCOMPARE(f->grdviCd->headerData(0, Qt::Horizontal).toString(), QString("코드ID"));
        // All eight controls start hidden. toolbarDoubleClicks toggles the same list.
        for (QWidget* w : {(QWidget*)f->Memo1, (QWidget*)f->Memo2, (QWidget*)f->btnExcelUp, (QWidget*)f->btnExcelForm,
                           (QWidget*)f->btnExcelDown, (QWidget*)f->btnApply, (QWidget*)f->chkStaff, (QWidget*)f->Label8})
            QVERIFY2(!zuvo::isControlShown(w), qPrintable(w->objectName()));
        // The form starts in group browse, with scroll loading off and no group read until the
        // first inquiry.
        QCOMPARE(f->panelMode, int(GroupBrowse));
        QVERIFY(!f->scrollLoadEnabled);
        QCOMPARE(f->vtCd.recordCount(), 0);
        // The value type combo starts on its first entry, with the use box checked and the
        // reserved box unchecked, as for an empty new group.
        QCOMPARE(f->cbValueAb->currentText(), QString("A 숫자"));
        QVERIFY(f->chkUseYn->isChecked());
        QVERIFY(!f->chkStaff->isChecked());
    }

    // Two windows of one program each hold their own gateway: closing one
    // leaves the other's initialization, kept links and group log in place,
    // and the other is then the main form the gateway closes.
    void twoWindowsApart() {
        auto first = wintest::newForm(kAdmin);
        auto second = wintest::newForm(kAdmin);
        // Two forms made one after the other must not share a gateway object.
        QVERIFY(&first->gateway != &second->gateway);
        // Destroying the first form before the second is used checks that tearing down one gateway
        // leaves the other's state whole.
        first.reset();
        // A notice on the second gateway is appended to the second form's Memo1, so its log
        // survived the first form's close.
        second->gateway.notice(QStringLiteral("복제 알림"));
        QVERIFY2(second->Memo1->toPlainText().endsWith(QStringLiteral("복제 알림")), qPrintable(second->Memo1->toPlainText()));
        second->edtSearch->setText(QStringLiteral("윈도우시험"));
        second->btnInquiryClick();
        QCOMPARE(second->vtCd.text("hr_code_id"), QString("TWIN_AB1"));
        QVERIFY(msgs->texts.isEmpty());
        second->show();
        // With the first form gone, closing the main form hides the second one.
        zuvo::closeMainForm();
        QVERIFY(!second->isVisible());
    }

    void startUpStaffMember() {
        // An ordinary staff member, given with a staff name, gets fewer rights than kAdmin.
        auto f = wintest::newForm(kStaff, "박인사");
        QVERIFY(!f->session.adminStaff);
        QVERIFY(!f->btnInsert->isEnabled());
        QVERIFY(f->btnDelete->isEnabled());  // design state until the first group edit mode
        // For a staff member the code ID column is hidden both in the grid view and in the model's
        // column settings.
        QVERIFY(f->grdCd->isColumnHidden(0));
        QVERIFY(!f->grdviCd->column(0).visible);
        QVERIFY(!zuvo::isControlShown(f->chkStaff));
        QVERIFY(!zuvo::isControlShown(f->Label8));
    }

    // Two rows: an administrator, for whom one double-click shows the hidden controls, and a staff
    // member, for whom they stay hidden.
    void toolbarDoubleClicks_data() {
        QTest::addColumn<QString>("staff");
        QTest::addColumn<bool>("shownAfterOne");
        QTest::newRow("administrator toggles") << kAdmin << true;
        QTest::newRow("staff member stays hidden") << kStaff << false;
    }
    void toolbarDoubleClicks() {
        QFETCH(QString, staff);
        QFETCH(bool, shownAfterOne);
        auto f = wintest::newForm(staff);
        const QList<QWidget*> controls{f->Memo1, f->Memo2, f->btnExcelUp, f->btnExcelForm,
                                       f->btnExcelDown, f->btnApply, f->chkStaff, f->Label8};
        // Double-clicks 3 pixels in from the bar's top right corner.
        QTest::mouseDClick(f->ToolBar1, Qt::LeftButton, {}, QPoint(f->ToolBar1->width() - 3, 3));
        // After one double-click every control takes the row's expected state. The second
        // double-click must hide all of them again for both kinds of user.
        for (QWidget* w : controls) QCOMPARE(zuvo::isControlShown(w), shownAfterOne);
        QTest::mouseDClick(f->ToolBar1, Qt::LeftButton, {}, QPoint(f->ToolBar1->width() - 3, 3));
        for (QWidget* w : controls) QVERIFY2(!zuvo::isControlShown(w), qPrintable(w->objectName()));
    }

    // Only the developer code with a capital "Z" prompt is asked. Answering OK keeps "Z" and
    // answering No empties it. A lower-case "z", or another staff code, is not asked, and the flag
    // keeps the prompt as given.
    void debugQuestion_data() {
        QTest::addColumn<QString>("staff");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("flagAfter");
        QTest::newRow("developer, Z, OK keeps Z") << kDeveloper << "Z" << int(zuvo::ui::Ok) << true << "Z";
        QTest::newRow("developer, Z, No empties") << kDeveloper << "Z" << int(zuvo::ui::No) << true << "";
        QTest::newRow("developer, lower-case z") << kDeveloper << "z" << 0 << false << "z";
        QTest::newRow("other staff, Z") << kAdmin << "Z" << 0 << false << "Z";
    }
    void debugQuestion() {
        QFETCH(QString, staff);
        QFETCH(QString, prompt);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(QString, flagAfter);
        // Answers with the row's button only when a request offers exactly No and OK. Every other
        // request gets its own default button, so other start-up messages go ahead as usual.
        msgs->answer = [&](const zuvo::ui::MessageRequest& r) {
            return r.buttons == (zuvo::ui::No | zuvo::ui::Ok) ? zuvo::ui::Button(answer) : r.defaultButton;
        };
        auto f = wintest::newForm(staff, "개발", prompt);
        // Counts requests by their exact question text, so other messages raised during start-up
        // do not change the count.
        const int n = int(std::count_if(msgs->requests.begin(), msgs->requests.end(),
                                        [](const auto& r) { return r.text == "디버깅모드로 실행하시겠습니까?"; }));
        QCOMPARE(n, asked ? 1 : 0);
        if (asked) {
            // When the question is asked, it is expected as the first request, offering No and OK
            // with OK as the default.
            const auto& q = msgs->requests.first();
            QCOMPARE(q.buttons, int(zuvo::ui::No | zuvo::ui::Ok));
            QCOMPARE(q.defaultButton, zuvo::ui::Ok);
        }
        QCOMPARE(f->session.promptFlag, flagAfter);
    }

    void closeReleasesSlot() {
        auto f = wintest::newForm();
        TZuvoDllData* r = wintest::record();
        // The record is given this program's name and a count of 3 before closing. The test can
        // then see the close clear the name, zero the handle and lower the count by exactly one.
        zuvo::writeShort(r->Program1, "hr_common_code");
        r->ProgramCount = 3;
        f->show();
        f->btnClose->click();
        QVERIFY(!f->isVisible());
        QCOMPARE(int(r->Handle1), 0);
        QCOMPARE(int(r->Program1.len), 0);
        QCOMPARE(int(r->ProgramCount), 2);
        f->close();  // a second close leaves the record alone
        QCOMPARE(int(r->ProgramCount), 2);
    }

    void placementAndSizeLimits() {
        auto f = wintest::newForm();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The largest size is the primary screen's available area, and the smallest is 1280 by
        // 680.
        QCOMPARE(f->maxSize, QPoint(area.width(), area.height()));
        QCOMPARE(f->minSize, QPoint(1280, 680));
        QVERIFY(area.contains(f->frameGeometry()));  // placed inside the screen, shrunk when it is smaller
        f->show();
        // Waits for the window to be exposed, so the resize below is handled as it would be for a
        // real window.
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        f->resize(300, 200);
        // Not below the smallest size, nor, on a smaller screen, below the screen's available area.
        const QSize least = QSize(1280, 680).boundedTo(area.size());
        const QSize frame = f->frameGeometry().size();
        QVERIFY2(frame.width() >= least.width() && frame.height() >= least.height(),
                 qPrintable(QString("%1x%2").arg(frame.width()).arg(frame.height())));
        f->hide();
        QCOMPARE(f->minimumSize(), QSize(0, 0));  // the system's defaults while invisible
    }

    // ---------------------------------------------------------------- inquiry

    void inquiry_data() {
        // The expected ids are sorted and hold only fixture groups, as fixtureIds returns them.
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");  // fixture groups expected
        // All six fixture groups in sorted order, retired TWIN_RET included, so a full read is not
        // filtered by the use flag.
        const QStringList all{"TWIN_AB1", "TWIN_ADM", "TWIN_APO", "TWIN_AX9", "TWIN_Q", "TWIN_RET"};
        QTest::newRow("underscore is a wildcard: A_1 finds AB1") << "TWIN_A_1" << QStringList{"TWIN_AB1"};
        QTest::newRow("empty reads all, retired too") << "" << all;
        QTest::newRow("blanks only read all") << "   " << all;
        QTest::newRow("percent reads all") << "%" << all;
        QTest::newRow("by name, Hangul") << "윈도우폐지" << QStringList{"TWIN_RET"};
        QTest::newRow("double quote") << "큰\"따옴표" << QStringList{"TWIN_Q"};
        QTest::newRow("backslash") << "역\\슬래시" << QStringList{"TWIN_Q"};
        QTest::newRow("apostrophe") << "it's" << QStringList{"TWIN_APO"};
        QTest::newRow("emoji finds nothing") << "😀" << QStringList{};
        // A long filter that matches no code or name must read without an error message.
        QTest::newRow("1000 characters find nothing") << QString(1000, 'x') << QStringList{};
        QTest::newRow("lone backslash finds the name holding one") << "\\" << QStringList{"TWIN_Q"};
    }
    void inquiry() {
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        // A fresh administrator form for each row, so no earlier row's result stays in the grid.
        auto f = wintest::newForm();
        f->show();
        searchAndRead(*f, search);
        QVERIFY2(msgs->texts.isEmpty(), qPrintable(msgs->texts.join(" | ")));
        QCOMPARE(fixtureIds(idsOf(f->vtCd)), ids);
        // For an empty or blank filter the count is compared with every group in the table, not
        // only the fixture groups. This shows that no condition narrows that read.
        if (search.trimmed().isEmpty())
            QCOMPARE(f->vtCd.recordCount(), admin->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code").toInt());
        // ashStr holds the number of groups read, as text. For example, six rows read gives "6".
        QCOMPARE(f->ashStr, QString::number(f->vtCd.recordCount()));
        QCOMPARE(f->vtCdValue.recordCount(), 0);  // values only after a group is chosen
        // A successful inquiry moves the form into value browse, turns scroll loading on and locks
        // the code ID editor.
        QCOMPARE(f->panelMode, int(ValueBrowse));
        QVERIFY(f->scrollLoadEnabled);
        QCOMPARE(f->edtSearch->text(), search);  // the filter stays in view
        QVERIFY(!f->edtId->isEnabled());
        QCOMPARE(base(f->edtId), kLocked);
        // Memo1 receives the group read's SQL, so the test can see the query was logged.
        QVERIFY(f->Memo1->toPlainText().contains("FROM hr_common_code"));
    }

    void enterInSearchFieldInquires() {
        auto f = wintest::newForm();
        f->show();
        f->activateWindow();
        // Keys go to the focus widget, so the window must be active before typing.
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        f->edtSearch->setFocus();
        typeText(f->edtSearch, "윈도우시험");
        QCOMPARE(f->edtSearch->text(), QString("윈도우시험"));
        // Return in the search box runs the inquiry. The editors then show the single group found,
        // with its value type and length.
        QTest::keyClick(f->edtSearch, Qt::Key_Return);
        QCOMPARE(fixtureIds(idsOf(f->vtCd)), QStringList{"TWIN_AB1"});
        QCOMPARE(f->edtId->text(), QString("TWIN_AB1"));
        QCOMPARE(f->cbValueAb->currentText(), QString("B 알파벳"));
        QCOMPARE(f->edtLength->text(), QString("2"));
        QCOMPARE(f->edtSearch->text(), QString("윈도우시험"));
        // Emptying the box shows every group again.
        f->edtSearch->selectAll();
        QTest::keyClick(f->edtSearch, Qt::Key_Backspace);
        QVERIFY(f->edtSearch->text().isEmpty());
        QCOMPARE(fixtureIds(idsOf(f->vtCd)),
                 (QStringList{"TWIN_AB1", "TWIN_ADM", "TWIN_APO", "TWIN_AX9", "TWIN_Q", "TWIN_RET"}));
    }

    void failedInquiryKeepsState() {
        auto f = wintest::newForm();
        searchAndRead(*f, "TWIN_AB1");
        f->btnUpdateClick();
        QCOMPARE(f->panelMode, int(GroupUpdate));
        // Pointing the database at a name that does not exist makes the next read fail in the
        // gateway.
        f->db_zuvohr.database = "zuvohr_missing";  // a read the gateway refuses
        f->edtSearch->setText("TWIN");
        f->btnInquiryClick();
        // The failed read raises exactly one error message. The form keeps the mode it had,
        // GroupUpdate, and the filter text typed for the failed read.
        QCOMPARE(msgs->texts.size(), 1);
        QVERIFY(msgs->texts[0].startsWith("오류가 발생하였습니다. ["));
        QVERIFY(msgs->texts[0].endsWith("] (ERR : 631)"));
        QCOMPARE(f->panelMode, int(GroupUpdate));
        QCOMPARE(f->edtSearch->text(), QString("TWIN"));
    }

    void valueReadFollowsGroup() {
        auto f = wintest::newForm();
        f->show();
        searchAndRead(*f, "TWIN_A");  // TWIN_AB1, TWIN_ADM, TWIN_APO, TWIN_AX9 in the server's order
        const QStringList ids = idsOf(f->vtCd);
        // indexOf gives -1 when the id is absent, and the QVERIFY stops the test before that index
        // is used.
        const int ab1 = int(ids.indexOf("TWIN_AB1"));
        QVERIFY(ab1 >= 0);
        // Clicking the group row reads its values in sort order, retired ones included.
        const QModelIndex cell = f->grdviCd->index(ab1, 1);
        // The click lands at the centre of the cell's rectangle in viewport coordinates, as a
        // user's click would.
        QTest::mouseClick(f->grdCd->viewport(), Qt::LeftButton, {}, f->grdCd->visualRect(cell).center());
        QCOMPARE(f->vtCd.text("hr_code_id"), QString("TWIN_AB1"));
        // All three TWIN_AB1 values are read, retired V2 included, ordered V1, V2, V3 by
        // hr_sort_seq even though they were inserted as V3, V1, V2.
        QCOMPARE(f->vtCdValue.recordCount(), 3);
        QStringList values;
        for (int i = 0; i < 3; ++i) values << f->vtCdValue.valueAt(i, f->vtCdValue.fieldIndex("hr_code_value")).toString();
        QCOMPARE(values, (QStringList{"V1", "V2", "V3"}));
        QCOMPARE(f->edtValueId->text(), QString("V1"));
        QCOMPARE(f->edtMemo2->text(), QString("첫째"));
        // Column 5 of V1's row shows the name for V1's staff code, and column 3 of V2's row shows
        // its use flag "N".
        QCOMPARE(f->grdviCdValue->data(f->grdviCdValue->index(0, 5)).toString(), QString("김관리"));
        QCOMPARE(f->grdviCdValue->data(f->grdviCdValue->index(1, 3)).toString(), QString("N"));
        QVERIFY(f->Memo2->toPlainText().contains("ORDER BY hr_sort_seq"));
        // A group without a staff row shows an empty 최종변경사원 cell; flags of "1" show checked.
        const int ax9 = int(ids.indexOf("TWIN_AX9"));
        // Column 7 of the TWIN_AX9 row is empty because its staff code has no staff row, while
        // TWIN_AB1's row shows 김관리.
        QCOMPARE(f->grdviCd->data(f->grdviCd->index(ax9, 7)).toString(), QString());
        QCOMPARE(f->grdviCd->data(f->grdviCd->index(ab1, 7)).toString(), QString("김관리"));
        // Moving the current record without a click also updates the editors and reads that
        // group's values.
        f->vtCd.moveTo(ax9);  // a row change reads that group's values: none
        QCOMPARE(f->edtId->text(), QString("TWIN_AX9"));
        // A stored letter outside the list (here "") is shown as it is stored.
        QCOMPARE(f->cbValueAb->currentText(), QString());
        // codeLetterOf gives back the empty letter as stored, not the first entry of the list.
        QCOMPARE(zuvo::codeLetterOf(f->cbValueAb), QString());
        QCOMPARE(f->edtLength->text(), QString("12"));
        QCOMPARE(f->vtCdValue.recordCount(), 0);
        // No value row to show: the value box shows none of another group's.
        QCOMPARE(f->edtValueId->text(), QString());
        QCOMPARE(f->edtValueName->text(), QString());
        // Earlier messages are dropped, so only the reads below could add any.
        msgs->clear();
        searchAndRead(*f, "TWIN_Q");
        // TWIN_Q stores "1" in both flags, and both boxes show checked.
        QVERIFY(f->chkUseYn->isChecked());
        QVERIFY(f->chkStaff->isChecked());
        searchAndRead(*f, "TWIN_APO");
        QVERIFY(!f->chkUseYn->isChecked());  // "y" is not yes
    }

    // The search text loses blanks at either end, nothing else.
    void searchTrimsBlanksOnly() {
        auto f = wintest::newForm();
        // Leading tab and space and the trailing spaces are dropped, so the filter finds TWIN_AB1.
        searchAndRead(*f, " \tTWIN_AB1  ");
        QCOMPARE(fixtureIds(idsOf(f->vtCd)), QStringList{"TWIN_AB1"});
        // A non-breaking space (U+00A0) is not dropped. It stays inside the LIKE pattern between
        // double quotes and percent signs, and the read then finds no fixture group.
        const QString nbsp(QChar(0xA0));
        searchAndRead(*f, nbsp + "TWIN_AB1");
        QVERIFY2(f->ashSQL.contains("LIKE \"%" + nbsp + "TWIN_AB1%\""), qPrintable(f->ashSQL));
        QCOMPARE(fixtureIds(idsOf(f->vtCd)), QStringList());
    }

    // 최종변경일시 is wide enough for the date and the time.
    void stampColumnShowsTime() {
        auto f = wintest::newForm();
        f->show();
        searchAndRead(*f, "TWIN_AB1");
        // The values are read once as stored. After the update gives every TWIN_AB1 value a stamp
        // ending at 23:58:59, they are read again so the width check uses a late time of day.
        f->loadCodeValues();
        admin->exec("UPDATE zuvohr.hr_common_code_value SET p_day = '2018-12-28 23:58:59' WHERE hr_code_id = 'TWIN_AB1'");
        f->loadCodeValues();
        // The same check runs on the group grid and the value grid, each with its own p_day
        // column.
        for (auto [view, model] : {std::pair{f->grdCd, f->grdviCd}, std::pair{f->grdCdValue, f->grdviCdValue}}) {
            const int col = model->columnOf("p_day");
            const QModelIndex cell = model->index(0, col);
            const QString text = model->data(cell).toString();
            // The stamp must show as "yyyy-MM-dd hh:mm:ss", with the full date and the time to the
            // second.
            QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(text).hasMatch(),
                     qPrintable(text));
            const QFontMetrics fm(model->data(cell, Qt::FontRole).value<QFont>());
            // The column must fit the stamp's text plus 8 pixels, measured with the cell's own
            // font from the model's FontRole.
            QVERIFY2(view->columnWidth(col) >= fm.horizontalAdvance(text) + 8,
                     qPrintable(QString("%1 < %2").arg(view->columnWidth(col)).arg(fm.horizontalAdvance(text))));
        }
    }

    // A click on another group row reads its values once; a click on the
    // current row reads them again.
    void clickReadsValuesOnce() {
        auto f = wintest::newForm();
        f->show();
        searchAndRead(*f, "TWIN_A");
        // Picks TWIN_AB1's row, or row 1 when TWIN_AB1 is row 0, so the clicked row is never the
        // first row. Examples: AB1 at row 2 gives 2, and AB1 at row 0 gives 1.
        const int other = int(idsOf(f->vtCd).indexOf("TWIN_AB1")) == 0 ? 1 : int(idsOf(f->vtCd).indexOf("TWIN_AB1"));
        // Each value read logs its SQL to Memo2, so counting "FROM hr_common_code_value" counts
        // the reads.
        auto reads = [&] { return int(f->Memo2->toPlainText().count("FROM hr_common_code_value")); };
        auto click = [&](int row) {
            const QModelIndex cell = f->grdviCd->index(row, 1);
            QTest::mouseClick(f->grdCd->viewport(), Qt::LeftButton, {}, f->grdCd->visualRect(cell).center());
        };
        const int before = reads();
        // The first click on the other row makes it current and reads its values once.
        click(other);
        QCOMPARE(f->vtCd.recNo(), other);
        QCOMPARE(reads(), before + 1);
        // A second click on the same, now current, row reads its values again.
        click(other);
        QCOMPARE(reads(), before + 2);
    }

    void scrollInUpdateReturnsToBrowse() {
        auto f = wintest::newForm();
        searchAndRead(*f, "TWIN_A");
        f->vtCd.moveTo(int(idsOf(f->vtCd).indexOf("TWIN_AB1")));
        // Value update on TWIN_AB1, with V1 in the value editors.
        f->btnUpdateValueClick();
        QCOMPARE(f->panelMode, int(ValueUpdate));
        f->edtValueName->setText("바뀐 이름");
        // Moving to another group leaves value update without saving. The typed name is dropped,
        // TWIN_ADM's value 관리 is shown, and the editor is locked again.
        f->vtCd.moveTo(int(idsOf(f->vtCd).indexOf("TWIN_ADM")));
        QCOMPARE(f->panelMode, int(ValueBrowse));
        QCOMPARE(f->edtValueName->text(), QString("관리"));
        QVERIFY(!f->edtValueName->isEnabled());
    }

    // ---------------------------------------------------------------- edit modes

    void modeTransitions_data() {
        QTest::addColumn<QString>("staff");
        // For example, "dL eR dL dL" means edtId disabled in the locked colour, edtName enabled in
        // the required colour, and both value editors disabled and locked.
        QTest::addColumn<QString>("group");     // group shown before the actions ("" = no inquiry)
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("editors");   // edtId edtName edtValueId edtValueName: e(nabled)/d + colour L/R/W
        // The refusal messages put "\r" between the two sentences, and the test compares them
        // exactly.
        const QString upd = "해당 코드는 관리자만 수정가능합니다.\r변경할 수 없습니다";
        const QString del = "해당 코드는 관리자만 삭제가능합니다.\r변경할 수 없습니다";
        const QString ins = "해당 코드는 관리자만 등록가능합니다.\r변경할 수 없습니다";
        const QString first = "조회 후 사용하세요.";
        // An inquiry alone, with the group clicked, leaves all four editors disabled and locked.
        QTest::newRow("inquiry locks both boxes") << kAdmin << "TWIN_AB1" << QStringList{} << int(ValueBrowse) << ""
                                                  << "dL dL dL dL";
        QTest::newRow("group insert") << kAdmin << "TWIN_AB1" << QStringList{"btnInsert"} << int(GroupInsert) << ""
                                      << "eR eR dL dL";
        QTest::newRow("group update") << kAdmin << "TWIN_AB1" << QStringList{"btnUpdate"} << int(GroupUpdate) << ""
                                      << "dL eR dL dL";
        QTest::newRow("group cancel") << kAdmin << "TWIN_AB1" << QStringList{"btnUpdate", "btnInit"} << int(GroupBrowse)
                                      << "" << "dL dL dL dL";
        QTest::newRow("value insert") << kAdmin << "TWIN_AB1" << QStringList{"btnInsertValue"} << int(ValueInsert)
                                      << "" << "dL dL eR eR";
        QTest::newRow("value update") << kAdmin << "TWIN_AB1" << QStringList{"btnUpdateValue"} << int(ValueUpdate)
                                      << "" << "dL dL dL eR";
        QTest::newRow("value cancel") << kAdmin << "TWIN_AB1" << QStringList{"btnUpdateValue", "btnInitValue"}
                                      << int(ValueBrowse) << "" << "dL dL dL dL";
        QTest::newRow("value mode leaves group box unlocked") << kAdmin << "TWIN_AB1"
            << QStringList{"btnUpdate", "btnInsertValue"} << int(ValueInsert) << "" << "dL eR eR eR";
        QTest::newRow("administrator updates reserved group") << kAdmin << "TWIN_ADM" << QStringList{"btnUpdate"}
                                                              << int(GroupUpdate) << "" << "dL eR dL dL";
        QTest::newRow("staff: reserved group update refused") << kStaff << "TWIN_ADM" << QStringList{"btnUpdate"}
                                                              << int(ValueBrowse) << upd << "dL dL dL dL";
        QTest::newRow("staff: reserved group delete refused") << kStaff << "TWIN_ADM" << QStringList{"btnDelete"}
                                                              << int(ValueBrowse) << del << "dL dL dL dL";
        QTest::newRow("staff: reserved value insert refused") << kStaff << "TWIN_ADM" << QStringList{"btnInsertValue"}
                                                              << int(ValueBrowse) << ins << "dL dL dL dL";
        QTest::newRow("staff: reserved value update refused") << kStaff << "TWIN_ADM" << QStringList{"btnUpdateValue"}
                                                              << int(ValueBrowse) << upd << "dL dL dL dL";
        QTest::newRow("staff: reserved value delete refused") << kStaff << "TWIN_ADM" << QStringList{"btnDeleteValue"}
                                                              << int(ValueBrowse) << del << "dL dL dL dL";
        QTest::newRow("staff: ordinary group update") << kStaff << "TWIN_AB1" << QStringList{"btnUpdate"}
                                                      << int(GroupUpdate) << "" << "dL eR dL dL";
        // Before any inquiry, group update is refused with the "inquire first" message. The four
        // editors stay enabled in white as on a new form.
        QTest::newRow("group update before inquiry") << kAdmin << "" << QStringList{"btnUpdate"} << int(GroupBrowse)
                                                     << first << "eW eW eW eW";
        QTest::newRow("value update before inquiry") << kStaff << "" << QStringList{"btnUpdateValue"}
                                                     << int(GroupBrowse) << first << "eW eW eW eW";
        // Value insert needs no inquiry: it is accepted and turns the value editors to required
        // while the group editors stay white.
        QTest::newRow("value insert before inquiry") << kAdmin << "" << QStringList{"btnInsertValue"}
                                                     << int(ValueInsert) << "" << "eW eW eR eR";
        // With the reserved box checked and no rows: the group check refuses first as administrator rule,
        // the value check as inquiry rule.
        QTest::newRow("staff, checked, no rows: group update") << kStaff << "" << QStringList{"check", "btnUpdate"}
                                                               << int(GroupBrowse) << upd << "eW eW eW eW";
        // Value update with the reserved box checked and no rows refuses with the inquiry message,
        // not the administrator message.
        QTest::newRow("staff, checked, no rows: value update") << kStaff << ""
            << QStringList{"check", "btnUpdateValue"} << int(GroupBrowse) << first << "eW eW eW eW";
    }
    void modeTransitions() {
        QFETCH(QString, staff);
        QFETCH(QString, group);
        QFETCH(QStringList, actions);
        QFETCH(int, mode);
        QFETCH(QString, message);
        QFETCH(QString, editors);
        auto f = wintest::newForm(staff);
        // With a group given, it is read and its cell click handler is run, so the values are
        // loaded. With none, the form starts with no rows.
        if (!group.isEmpty()) {
            searchAndRead(*f, group);
            f->grdviCdCellClick();
        }
        // Actions run in the row's order. "check" ticks the reserved box, and an unlisted name
        // does nothing.
        for (const QString& a : actions) {
            if (a == "check") f->chkStaff->setChecked(true);
            else if (a == "btnInsert") f->btnInsertClick();
            else if (a == "btnUpdate") f->btnUpdateClick();
            else if (a == "btnInit") f->btnInitClick();
            else if (a == "btnDelete") f->btnDeleteClick();
            else if (a == "btnInsertValue") f->btnInsertValueClick();
            else if (a == "btnUpdateValue") f->btnUpdateValueClick();
            else if (a == "btnInitValue") f->btnInitValueClick();
            else if (a == "btnDeleteValue") f->btnDeleteValueClick();
        }
        // With no message expected, any recorded text fails the row. Otherwise exactly one text
        // must be recorded, equal to the row's message.
        if (message.isEmpty()) QVERIFY2(msgs->texts.isEmpty(), qPrintable(msgs->texts.join(" | ")));
        else QCOMPARE(msgs->texts, QStringList{message});
        // The mode is compared for every mode except the two delete modes.
        if (mode != GroupDelete && mode != ValueDelete) QCOMPARE(f->panelMode, mode);
        const QList<QWidget*> ws{f->edtId, f->edtName, f->edtValueId, f->edtValueName};
        QStringList got;
        // Builds one code per editor, such as "eR", in edtId, edtName, edtValueId, edtValueName
        // order, joined by spaces.
        for (QWidget* w : ws) {
            const QColor c = base(w);
            got << QString(w->isEnabled() ? "e" : "d") +
                       (c == kLocked ? "L" : c == kRequired ? "R" : c == kWhite ? "W" : "?");
        }
        QCOMPARE(got.join(' '), editors);
    }

    // The editor boxes as laid out: each editor's box, label, kind and width,
    // and the editor that follows it in the tab order.
    void editorBoxes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("labelName");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("width");  // the fixed width in pixels; none when the editor keeps its own
        QTest::addColumn<QString>("next");  // the next Tab stop; none for the last of its box
        QTest::newRow("edtId") << "edtId" << "grpCd" << "Label1" << "코드ID" << "text" << 200 << "edtName";
        QTest::newRow("edtName") << "edtName" << "grpCd" << "Label2" << "코드명" << "text" << 215 << "cbValueAb";
        QTest::newRow("cbValueAb") << "cbValueAb" << "grpCd" << "Label3" << "코드값형식" << "combo" << 120 << "edtLength";
        QTest::newRow("edtLength") << "edtLength" << "grpCd" << "Label4" << "코드값길이" << "number" << 109 << "chkUseYn";
        QTest::newRow("chkUseYn") << "chkUseYn" << "grpCd" << "Label5" << "사용여부" << "checked" << 0 << "edtMemo1";
        QTest::newRow("edtMemo1") << "edtMemo1" << "grpCd" << "Label6" << "메모" << "text" << 514 << "chkStaff";
        QTest::newRow("chkStaff") << "chkStaff" << "grpCd" << "Label8" << "관리자권한" << "unchecked" << 0 << "";
        QTest::newRow("edtValueId") << "edtValueId" << "grpCdValue" << "Label9" << "코드값ID" << "text" << 200
                                    << "edtValueName";
        QTest::newRow("edtValueName") << "edtValueName" << "grpCdValue" << "Label10" << "코드값명" << "text" << 230
                                      << "edtValueSortSeq";
        QTest::newRow("edtValueSortSeq") << "edtValueSortSeq" << "grpCdValue" << "Label11" << "정렬순서" << "number"
                                         << 200 << "chkValueUseYn";
        QTest::newRow("chkValueUseYn") << "chkValueUseYn" << "grpCdValue" << "Label12" << "사용여부" << "checked" << 0
                                       << "edtMemo2";
        QTest::newRow("edtMemo2") << "edtMemo2" << "grpCdValue" << "Label13" << "메모" << "text" << 515 << "";
    }
    void editorBoxes() {
        QFETCH(QString, name);
        QFETCH(QString, box);
        QFETCH(QString, labelName);
        QFETCH(QString, caption);
        QFETCH(QString, kind);
        QFETCH(int, width);
        QFETCH(QString, next);
        auto f = wintest::newForm();
        // The editor is found by object name anywhere under the form, and its direct parent must
        // be the named group box.
        auto* w = f->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), box);
        // The label must be a direct child of that same box and carry the expected caption.
        auto* l = w->parentWidget()->findChild<QLabel*>(labelName, Qt::FindDirectChildrenOnly);
        QVERIFY(l);
        QCOMPARE(l->text(), caption);
        QString got;
        // Kinds are tried in order. The combo counts as "combo" only when it is editable, on entry
        // 0 and listing exactly the three letter entries, and as "other combo" otherwise. A check
        // box reports its starting state.
        if (dynamic_cast<zuvo::NumberEdit*>(w)) got = "number";
        else if (qobject_cast<QLineEdit*>(w)) got = "text";
        else if (auto* c = qobject_cast<QComboBox*>(w))
            got = c->isEditable() && c->currentIndex() == 0
                          && QStringList{c->itemText(0), c->itemText(1), c->itemText(2)}
                                 == QStringList{"A 숫자", "B 알파벳", "C 기타"} && c->count() == 3
                      ? "combo" : "other combo";
        else if (auto* check = qobject_cast<QCheckBox*>(w)) got = check->isChecked() ? "checked" : "unchecked";
        QCOMPARE(got, kind);
        // A width of 0 skips the check. Otherwise minimum and maximum width must both equal it,
        // fixing the editor's width.
        if (width) {
            QCOMPARE(w->minimumWidth(), width);
            QCOMPARE(w->maximumWidth(), width);
        }
        if (next.isEmpty()) return;
        // The next editor that Tab reaches, past the editor's own parts.
        QWidget* n = w->nextInFocusChain();
        while (n != w && (w->isAncestorOf(n) || !(n->focusPolicy() & Qt::TabFocus))) n = n->nextInFocusChain();
        QCOMPARE(n->objectName(), next);
    }

    void editorBoxButtons() {
        auto f = wintest::newForm();
        for (const auto& [bar, names] :
             {std::pair{f->tbCd, QStringList{"btnInsert", "btnUpdate", "btnSave", "btnInit", "btnDelete"}},
              std::pair{f->tbCdValue,
                        QStringList{"btnInsertValue", "btnUpdateValue", "btnSaveValue", "btnInitValue", "btnDeleteValue"}}}) {
            QStringList gotNames, gotCaptions;
            // Only actions shown as tool buttons are counted, so separators and other widgets on
            // the bar are skipped.
            for (QAction* a : bar->actions())
                if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a))) {
                    gotNames << b->objectName();
                    gotCaptions << b->text();
                    QCOMPARE(b->width(), 49);
                }
            QCOMPARE(gotNames, names);
            // Both bars carry the same five captions, with 등록 padded by two spaces on each side,
            // and every button is 49 pixels wide.
            QCOMPARE(gotCaptions, (QStringList{"  등록  ", "수정", "저장", "취소", "삭제"}));
        }
        // The box titles differ in padding: the group box title has a space at each end, and the
        // value box title has none.
        QCOMPARE(f->grpCd->title(), QString(" 코드저장 "));
        QCOMPARE(f->grpCd->height(), 144);
        QCOMPARE(f->grpCdValue->title(), QString("코드값저장"));
        QCOMPARE(f->grpCdValue->height(), 143);
    }

    void insertEmptiesEditors() {
        auto f = wintest::newForm();
        searchAndRead(*f, "TWIN_AB1");
        f->grdviCdCellClick();
        QCOMPARE(f->edtValueId->text(), QString("V1"));
        // After clicking the group cell, value 등록 empties only the value editors and resets the
        // sort order to "0".
        f->btnInsertValueClick();  // value 등록 leaves the group editors alone
        QCOMPARE(f->edtId->text(), QString("TWIN_AB1"));
        QVERIFY(f->edtValueId->text().isEmpty());
        QCOMPARE(f->edtValueSortSeq->text(), QString("0"));
        // Group 등록 then empties both boxes. Length becomes "0", the combo goes to its first entry,
        // use is checked and reserved is unchecked.
        f->btnInsertClick();       // group 등록 empties both boxes
        QVERIFY(f->edtId->text().isEmpty());
        QVERIFY(f->edtName->text().isEmpty());
        QCOMPARE(f->edtLength->text(), QString("0"));
        QCOMPARE(f->cbValueAb->currentIndex(), 0);
        QVERIFY(f->chkUseYn->isChecked());
        QVERIFY(!f->chkStaff->isChecked());
        QVERIFY(f->edtValueId->text().isEmpty());
        QVERIFY(f->chkValueUseYn->isChecked());
        // The group memo is enabled in white, not in the required colour.
        QCOMPARE(base(f->edtMemo1), kWhite);
        QVERIFY(f->edtMemo1->isEnabled());
    }

    void buttonStates_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("insertRight");
        QTest::addColumn<QString>("editRight");
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<bool>("before");       // every button's state before
        // For example, "10001" means 등록 and 삭제 are enabled while 수정, 저장 and 취소 are disabled.
        QTest::addColumn<QString>("expected");  // 등록 수정 저장 취소 삭제 of the mode's box; other box unchanged
        // The rule itself is tabled in test_window_rules; these rows check that
        // the form applies it to the right box, leaving kept buttons alone.
        QTest::newRow("group browse, no admin, edit N") << int(GroupBrowse) << "Y" << "N" << false << true << "10001";
        QTest::newRow("value browse, insert Y, no admin") << int(ValueBrowse) << "Y" << "N" << false << false << "11001";
        QTest::newRow("value delete") << int(ValueDelete) << "Y" << "Y" << false << false << "00110";
    }
    void buttonStates() {
        QFETCH(int, mode);
        QFETCH(QString, insertRight);
        QFETCH(QString, editRight);
        QFETCH(bool, administrator);
        QFETCH(bool, before);
        QFETCH(QString, expected);
        auto f = wintest::newForm();
        const QList<QToolButton*> group{f->btnInsert, f->btnUpdate, f->btnSave, f->btnInit, f->btnDelete};
        const QList<QToolButton*> value{f->btnInsertValue, f->btnUpdateValue, f->btnSaveValue, f->btnInitValue,
                                        f->btnDeleteValue};
        // All ten buttons are first set to "before", so the test can tell the buttons the form
        // sets from the ones it leaves alone.
        for (QToolButton* b : group + value) b->setEnabled(before);
        f->session.rights.insert = insertRight;
        f->session.rights.edit = editRight;
        f->session.adminStaff = administrator;
        // Sets mode, rights and administrator flag directly and calls updatePanelButtons alone,
        // without going through a mode change.
        f->panelMode = mode;
        f->updatePanelButtons();
        // Every mode up to and including GroupDelete is treated as a group-box mode, and the rest
        // as value-box modes.
        const bool groupMode = mode <= GroupDelete;
        QString got;
        for (QToolButton* b : groupMode ? group : value) got += b->isEnabled() ? '1' : '0';
        QCOMPARE(got, expected);
        // The other box's buttons must still hold "before", untouched by the update.
        for (QToolButton* b : groupMode ? value : group) QCOMPARE(b->isEnabled(), before);
    }

    // For a staff member the group 삭제 keeps its design state through browsing
    // until the first group edit mode; 등록 stays disabled throughout.
    void staffButtonsThroughBrowsing() {
        auto f = wintest::newForm(kStaff);
        searchAndRead(*f, "TWIN_AB1");
        // After an inquiry a staff member still has 삭제 enabled, as designed, while 등록 stays
        // disabled.
        QVERIFY(f->btnDelete->isEnabled());
        QVERIFY(!f->btnInsert->isEnabled());
        f->btnUpdateClick();
        f->btnInitClick();
        // Entering group update and cancelling it disables 삭제 from then on, leaving 수정 enabled.
        QVERIFY(!f->btnDelete->isEnabled());
        QVERIFY(!f->btnInsert->isEnabled());
        QVERIFY(f->btnUpdate->isEnabled());
        // A search that finds nothing empties the editors (they show no row
        // the grid does not); buttons set for browsing.
        searchAndRead(*f, "없는코드😀");
        QVERIFY(msgs->texts.isEmpty());
        QCOMPARE(f->vtCd.recordCount(), 0);
        QCOMPARE(f->edtId->text(), QString());
        QCOMPARE(f->edtName->text(), QString());
        QVERIFY(!f->btnSave->isEnabled());
        QVERIFY(f->btnUpdate->isEnabled());
    }

    // ---------------------------------------------------------------- keys and wheel

    void functionKeyF4_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("saved");
        // F4 saves with no modifier, with Shift, or with Ctrl and Alt together. Ctrl alone or Alt
        // alone does not save.
        QTest::newRow("F4") << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+F4") << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Alt+F4") << int(Qt::ControlModifier | Qt::AltModifier) << true;
        QTest::newRow("Ctrl+F4") << int(Qt::ControlModifier) << false;
        QTest::newRow("Alt+F4") << int(Qt::AltModifier) << false;
    }
    void functionKeyF4() {
        QFETCH(int, modifiers);
        QFETCH(bool, saved);
        auto f = wintest::newForm();
        f->show();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        f->btnInsertClick();  // 저장 enabled
        f->edtName->setFocus();
        KeySeen seen;
        // The filter sees whether F4, once handled or not, still reached the name editor.
        f->edtName->installEventFilter(&seen);
        QSignalSpy groupSave(f->btnSave, &QToolButton::clicked);
        QTest::keyClick(f->edtName, Qt::Key_F4, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(groupSave.count(), saved ? 1 : 0);
        QCOMPARE(seen.presses, saved ? 0 : 1);  // a handled key never reaches the control
    }

    void functionKeysActOnGroupBox() {
        auto f = wintest::newForm();
        f->show();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        searchAndRead(*f, "TWIN_AB1");
        // Inserting into both boxes leaves both 저장 buttons enabled.
        f->grdviCdCellClick();
        f->btnInsertClick();
        f->btnInsertValueClick();  // both 저장 enabled
        QVERIFY(f->btnSave->isEnabled() && f->btnSaveValue->isEnabled());
        // Focus is in the value grid, yet F4 clicks only the group box's 저장.
        f->grdCdValue->setFocus();
        QSignalSpy groupSave(f->btnSave, &QToolButton::clicked);
        QSignalSpy valueSave(f->btnSaveValue, &QToolButton::clicked);
        QTest::keyClick(f->grdCdValue, Qt::Key_F4);
        QCOMPARE(groupSave.count(), 1);
        QCOMPARE(valueSave.count(), 0);
    }

    void disabledButtonKeyConsumed() {
        auto f = wintest::newForm(kStaff);  // 등록 disabled for a staff member
        f->show();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        QVERIFY(!f->btnInsert->isEnabled());
        f->edtSearch->setFocus();
        KeySeen seen;
        f->edtSearch->installEventFilter(&seen);
        QSignalSpy insert(f->btnInsert, &QToolButton::clicked);
        // F2 and F12 are both pressed. Neither clicks the disabled 등록 nor reaches the search box,
        // and the mode stays group browse.
        QTest::keyClick(f->edtSearch, Qt::Key_F2);
        QTest::keyClick(f->edtSearch, Qt::Key_F12);
        QCOMPARE(insert.count(), 0);
        QCOMPARE(seen.presses, 0);
        QCOMPARE(f->panelMode, int(GroupBrowse));
        QTest::keyClick(f->edtSearch, Qt::Key_A);  // any other key reaches the control
        QCOMPARE(seen.presses, 1);
    }

    void stepKeysAndHelp() {
        auto f = wintest::newForm();
        f->show();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        f->btnInsertClick();
        f->edtId->setFocus();
        // Right arrow on the code ID moves focus to the name editor.
        QTest::keyClick(f->edtId, Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->edtName));
        f->edtName->setText("이름");
        f->edtName->setCursorPosition(0);
        QTest::keyClick(f->edtName, Qt::Key_Right);  // moves on, not the caret
        // The combo is editable, so focus may land on the combo itself or on its inner line edit.
        // Either is accepted.
        QCOMPARE(QApplication::focusWidget()->parentWidget() == f->cbValueAb ||
                     QApplication::focusWidget() == f->cbValueAb, true);
        // The name editor's caret stays at 0, so Right moved focus rather than the caret.
        QCOMPARE(f->edtName->cursorPosition(), 0);
        // F1 shows the single help message.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCOMPARE(msgs->texts, QStringList{"도움말 준비중입니다."});
        QSignalSpy inquiry(f->btnInquiry, &QToolButton::clicked);
        // F9 clicks 조회 once, wherever focus is.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
        QCOMPARE(inquiry.count(), 1);
    }

    // Typed characters of the code ID pass its key filter after the form's key
    // handling; Tab only moves on.
    void codeIdKeys() {
        auto f = wintest::newForm();
        f->show();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        f->btnInsertClick();
        f->edtId->setFocus();
        // The ASCII characters, underscore included, are accepted. The Hangul character is refused
        // with one message and the text stays "AB_1".
        QTest::keyClicks(f->edtId, "AB_1");
        typeText(f->edtId, "한");
        QCOMPARE(f->edtId->text(), QString("AB_1"));
        QCOMPARE(msgs->texts, QStringList{"특수문자, 공백을 입력하지 마십시오."});
        msgs->clear();
        // Tab moves to the name editor and raises no message.
        QTest::keyClick(f->edtId, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->edtName));
        QVERIFY(msgs->texts.isEmpty());
    }

    void wheelMovesOneRow() {
        auto f = wintest::newForm();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        searchAndRead(*f, "TWIN_AB1");
        f->grdviCdCellClick();
        // After the group cell click the first value, V1, is current.
        QCOMPARE(f->vtCdValue.recNo(), 0);
        wheel(f->grdCdValue, 120);  // away from the user at the first value: stays, selected
        QCOMPARE(f->vtCdValue.recNo(), 0);
        QVERIFY(f->grdCdValue->selectionModel()->isRowSelected(0, {}));
        wheel(f->grdCdValue, -360);  // towards the user: exactly one row, whatever the delta
        QCOMPARE(f->vtCdValue.recNo(), 1);
        QVERIFY(f->grdCdValue->selectionModel()->isRowSelected(1, {}));
        QVERIFY(!f->grdCdValue->selectionModel()->isRowSelected(0, {}));
        QCOMPARE(f->edtValueId->text(), QString("V2"));
        // On the group grid the row change reads the next group's values.
        searchAndRead(*f, "TWIN_A");
        const QStringList ids = idsOf(f->vtCd);
        // One notch towards the user on the group grid moves from row 0 to row 1 and shows that
        // group's id.
        wheel(f->grdCd, -120);
        QCOMPARE(f->vtCd.recNo(), 1);
        QCOMPARE(f->edtId->text(), ids[1]);
        // The value read for the new group is logged in Memo2, with its id in double quotes in the
        // WHERE clause.
        QVERIFY(f->Memo2->toPlainText().contains("WHERE hr_code_id = \"" + ids[1] + "\""));
    }
};

// QTEST_MAIN makes the QApplication and runs the private slots in declaration order, with init and
// cleanup around each test function.
QTEST_MAIN(TestWindowForm)
#include "test_window_form.moc"

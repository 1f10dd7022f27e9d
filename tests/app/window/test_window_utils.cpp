// Helper routines of the window: staff rights, control states, code letters,
// window position and caption.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "app/zuvohr_utils.h"
#include "gateway/zuvo_sql_updel.h"

using namespace zuvo;

// Registering the enum lets QTest::addColumn<ControlRole> and QFETCH keep it in the data table;
// without it the controlState rows would not compile.
Q_DECLARE_METATYPE(zuvo::ControlRole)

namespace {
// Rows "ab,code,ins,edit,print,salary" separated by ";".
void fillStaff(VirtualTable& t, const QString& rows) {
    // Six fields in a fixed order, so a row "X,9999,N,N,N,B" reads as class X, code 9999, insert
    // N, edit N, print N, salary class B. An empty rows string still sets the field definitions
    // and opens an empty table.
    t.setFieldDefs({{"hr_obp_ab"}, {"hr_obp_code"}, {"hr_insert"}, {"hr_edit"}, {"hr_print"}, {"hr_salary_ab"}});
    std::vector<Row> data;
    // SkipEmptyParts drops a trailing or doubled ";", but each row is split on "," as it stands,
    // so every row must carry all six cells.
    for (const QString& r : rows.split(';', Qt::SkipEmptyParts)) {
        Row row;
        for (const QString& f : r.split(',')) row << f;
        data.push_back(row);
    }
    t.assign(t.fieldDefs(), data);
    t.open();
}

// Only the Active Base colour is read; it is the background that applyControlState changes for
// text, number and combo controls.
QColor base(QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Base); }
}  // namespace

// Tests of the window's free helper routines, each on widgets or tables built inside the test and
// never shown.
class TestWindowUtils : public QObject {
    Q_OBJECT
private slots:
    // What a clerk reads before the system's own text of a failed call:
    // cancelled or no server, read or write, saved, not saved or not known;
    // the client library's English never shown, the codes kept.
    void failedCallTexts_data() {
        // The refusal goes in as an int and is turned back into zuvo::Refusal at the call, so the
        // enum needs no metatype.
        QTest::addColumn<int>("refusal");
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("unknown");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("shown");
        // For a cancel the output is shown unchanged. For no server the client library's English
        // after the code is replaced and the prefix and code stay: "X:20170424b: 2175:Can't
        // connect..." is shown as "X:20170424b: 2175:서버 응답 없음".
        const QString cancelled = "X:20170424b: 2175:사용자가 대기를 취소하였습니다.";
        const QString english = "X:20170424b: 2175:Can't connect to server on '127.0.0.1' (115)";
        const QString retry = "잠시 후 다시 ";
        QTest::newRow("cancelled read") << int(zuvo::Refusal::Cancelled) << false << false << cancelled
            << "서버의 응답을 기다리다 취소하였습니다. 저장된 내용은 없습니다." << cancelled;
        QTest::newRow("cancelled write, not made") << int(zuvo::Refusal::Cancelled) << true << false << cancelled
            << "서버의 응답을 기다리다 취소하였습니다. 입력한 내용은 저장되지 않았습니다(화면에 남아 있습니다)."
            << cancelled;
        QTest::newRow("cancelled write, maybe made") << int(zuvo::Refusal::Cancelled) << true << true << cancelled
            << "서버의 응답을 기다리다 취소하였습니다. 입력한 내용이 저장되었는지 알 수 없습니다. 다시 조회하여 확인하십시오."
            << cancelled;
        QTest::newRow("no server, read") << int(zuvo::Refusal::NoServer) << false << false << english
            << "데이터베이스 서버가 응답하지 않습니다. 저장된 내용은 없습니다. " + retry
                   + "조회하시고, 계속되면 전산실에 문의하십시오."
            << "X:20170424b: 2175:서버 응답 없음";
        QTest::newRow("no server, write") << int(zuvo::Refusal::NoServer) << true << false << "X:20170424b: 2646:Lost connection"
            << "데이터베이스 서버가 응답하지 않습니다. 입력한 내용은 저장되지 않았습니다(화면에 남아 있습니다). " + retry
                   + "저장하시고, 계속되면 전산실에 문의하십시오."
            << "X:20170424b: 2646:서버 응답 없음";
        // A guard refusal has no sentence of its own, so withSentence gives the message alone and
        // the output is shown as it came.
        QTest::newRow("guard refusal speaks for itself") << int(zuvo::Refusal::TableNotSelectable) << false << false
            << "X:refused (20170424b: 2080)!" << QString() << "X:refused (20170424b: 2080)!";
    }
    void failedCallTexts() {
        QFETCH(int, refusal);
        QFETCH(bool, write);
        QFETCH(bool, unknown);
        QFETCH(QString, out);
        QFETCH(QString, sentence);
        QFETCH(QString, shown);
        zuvo::GatewayResult r = zuvo::GatewayResult::of(out, zuvo::Refusal(refusal));
        // unknown is set after of(), and it alone separates a cancelled write that may have been
        // made from one that was not.
        r.unknown = unknown;
        const QString said = zuvo::failedCallSentence(r, write ? zuvo::CallKind::Write : zuvo::CallKind::Read);
        QCOMPARE(said, sentence);
        QCOMPARE(zuvo::clerkOutputText(r, out), shown);
        // A sentence and the message are joined with a blank line, "\r\n\r\n"; an empty sentence
        // leaves the message bare.
        QCOMPARE(zuvo::withSentence(said, "M"), sentence.isEmpty() ? QString("M") : sentence + "\r\n\r\nM");
    }
    void groupRights_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("groupClass");
        QTest::addColumn<QString>("groupCode");
        QTest::addColumn<QString>("expected");  // insert edit print salary
        // Expected letters are insert, edit, print and salary class. An empty table grants Y Y Y
        // B. A first row coded 9999 with N overrides the rows after it. Any N withholds a right,
        // but a lower-case n does not. Any A raises the salary class. A class and code with no
        // matching row gives N N N A.
        QTest::newRow("empty table, no arguments") << "" << "" << "" << "Y Y Y B";
        QTest::newRow("first row 9999 with N wins") << "X,9999,N,N,N,B;X,0001,Y,Y,Y,B" << "" << "" << "N N N A";
        QTest::newRow("one N withholds insert") << "X,0001,Y,Y,Y,B;X,0002,N,Y,Y,B" << "" << "" << "N Y Y B";
        QTest::newRow("lower-case n grants edit") << "X,0001,Y,n,Y,B" << "" << "" << "Y Y Y B";
        QTest::newRow("one A gives salary class A") << "X,0001,Y,Y,Y,B;X,0002,Y,Y,Y,A" << "" << "" << "Y Y Y A";
        QTest::newRow("class only: other classes ignored") << "X,0001,N,N,N,A;Z,0002,Y,Y,Y,B" << "Z" << "" << "Y Y Y B";
        QTest::newRow("class and code match") << "X,0001,Y,N,Y,B;Z,0002,N,Y,N,A" << "Z" << "0002" << "N Y N A";
        QTest::newRow("class and code without a row") << "X,0001,Y,Y,Y,B" << "Z" << "0002" << "N N N A";
    }
    void groupRights() {
        QFETCH(QString, rows);
        QFETCH(QString, groupClass);
        QFETCH(QString, groupCode);
        QFETCH(QString, expected);
        VirtualTable t("vtSuStaff");
        fillStaff(t, rows);
        QPlainTextEdit log;
        const StaffRights r = setGroupRightYn(t, &log, groupClass, groupCode);
        QCOMPARE(QStringList({r.insert, r.edit, r.print, r.salaryAb}).join(' '), expected);
        // The log line carries only the insert right and the salary class, as in "setGroupRightYn>
        // N A".
        QCOMPARE(log.toPlainText(), "setGroupRightYn> " + r.insert + " " + r.salaryAb);
    }

    void controlState_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<ControlRole>("role");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("colour");  // invalid: not checked
        // The state numbers follow the row names: 0 browse, 1 insert, 2 update, 3 delete. A
        // control is enabled only in insert, or in update when it is not a key. Key and required
        // controls turn pale yellow when enabled, ordinary ones white, and locked ones near-white.
        const QColor locked(252, 252, 252), req(255, 254, 210), white(255, 255, 255);
        for (const char* kind : {"text", "number", "combo"}) {
            const QString k = kind;
            QTest::newRow(qPrintable(k + " browse key")) << k << 0 << ControlRole::Key << false << locked;
            QTest::newRow(qPrintable(k + " delete ordinary")) << k << 3 << ControlRole::Ordinary << false << locked;
            QTest::newRow(qPrintable(k + " insert key")) << k << 1 << ControlRole::Key << true << req;
            QTest::newRow(qPrintable(k + " insert required")) << k << 1 << ControlRole::Required << true << req;
            QTest::newRow(qPrintable(k + " insert ordinary")) << k << 1 << ControlRole::Ordinary << true << white;
            QTest::newRow(qPrintable(k + " update key")) << k << 2 << ControlRole::Key << false << locked;
            QTest::newRow(qPrintable(k + " update required")) << k << 2 << ControlRole::Required << true << req;
            QTest::newRow(qPrintable(k + " update ordinary")) << k << 2 << ControlRole::Ordinary << true << white;
        }
        // Check boxes are enabled and disabled like the others, but an invalid colour marks that
        // their background must stay as it was.
        QTest::newRow("check browse") << "check" << 0 << ControlRole::Ordinary << false << QColor();
        QTest::newRow("check insert") << "check" << 1 << ControlRole::Ordinary << true << QColor();
        QTest::newRow("check update key") << "check" << 2 << ControlRole::Key << false << QColor();
        QTest::newRow("check update ordinary") << "check" << 2 << ControlRole::Ordinary << true << QColor();
    }
    void controlState() {
        QFETCH(QString, kind);
        QFETCH(int, state);
        QFETCH(ControlRole, role);
        QFETCH(bool, enabled);
        QFETCH(QColor, colour);
        std::unique_ptr<QWidget> w;
        if (kind == "text") w = std::make_unique<QLineEdit>();
        else if (kind == "number") w = std::make_unique<QSpinBox>();
        else if (kind == "combo") w = std::make_unique<QComboBox>();
        else w = std::make_unique<QCheckBox>();
        // From the opposite state, so every change is visible.
        w->setEnabled(!enabled);
        // The colour is taken after the opposite enabled state is set, so a check box's unchanged
        // colour is compared against that same state.
        const QColor before = base(w.get());
        applyControlState(w.get(), state, role);
        QCOMPARE(w->isEnabled(), enabled);
        if (colour.isValid()) QCOMPARE(base(w.get()), colour);
        else QCOMPARE(base(w.get()), before);  // check boxes keep their colour
    }
    // A Key control would be locked in browse, so staying enabled and keeping its colour in states
    // 4, 5 and 7 shows that those states change nothing.
    void controlStateAboveThreeLeavesControl() {
        QLineEdit e;
        const QColor before = base(&e);
        for (int s : {4, 5, 7}) {
            applyControlState(&e, s, ControlRole::Key);
            QVERIFY(e.isEnabled());
            QCOMPARE(base(&e), before);
        }
    }

    // Only exact "Y" and "1" count as yes; the match is case-sensitive, so "y" and "YES" are no.
    void yes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Y") << "Y" << true;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("y") << "y" << false;
        QTest::newRow("N") << "N" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("YES") << "YES" << false;
    }
    void yes() {
        QFETCH(QString, text);
        QFETCH(bool, yes);
        QCOMPARE(isYes(text), yes);
    }

    // Pieces are counted from 1. A number past the last piece gives an empty string, and empty
    // pieces still count, so piece 3 of "a,,c" is "c".
    void pieces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("piece");
        QTest::newRow("first word") << "A 숫자" << 1 << " " << "A";
        QTest::newRow("second word") << "B 알파벳" << 2 << " " << "알파벳";
        QTest::newRow("beyond the pieces") << "A 숫자" << 3 << " " << "";
        QTest::newRow("no separator in text") << "ABC" << 1 << " " << "ABC";
        QTest::newRow("empty text") << "" << 1 << " " << "";
        QTest::newRow("empty middle piece") << "a,,c" << 2 << "," << "";
        QTest::newRow("third of three") << "a,,c" << 3 << "," << "c";
    }
    void pieces() {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, sep);
        QFETCH(QString, piece);
        QCOMPARE(splitPiece(text, n, sep), piece);
    }

    // indexOfCodeLetter falls back to index 0 for an empty, unknown or lower-case letter.
    // codeLetterOf then gives the first letter of the current item, so index 2 gives "C".
    void codeLetters_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("index");
        QTest::newRow("A") << "A" << 0;
        QTest::newRow("B") << "B" << 1;
        QTest::newRow("C") << "C" << 2;
        QTest::newRow("empty selects A") << "" << 0;
        QTest::newRow("unknown selects A") << "Z" << 0;
        QTest::newRow("lower case b selects A") << "b" << 0;
    }
    void codeLetters() {
        QFETCH(QString, code);
        QFETCH(int, index);
        QComboBox cb;
        cb.setEditable(true);
        cb.addItems({"A 숫자", "B 알파벳", "C 기타"});
        QCOMPARE(indexOfCodeLetter(code, &cb), index);
        cb.setCurrentIndex(index);
        QCOMPARE(codeLetterOf(&cb), QString("ABC").mid(index, 1));
    }
    // codeLetterOf reads the typed text of an editable box even when it matches no item. Items
    // without a leading code letter, such as "전체" or "-- 선택 --", give an empty string.
    void codeLetterOfTypedAndPlaceholder() {
        QComboBox typed;
        typed.setEditable(true);
        typed.addItems({"A 숫자", "B 알파벳", "C 기타"});
        typed.setEditText("X 다른것");
        QCOMPARE(codeLetterOf(&typed), QString("X"));
        QComboBox all;
        all.addItems({"전체", "A 숫자"});
        QCOMPARE(codeLetterOf(&all), QString());
        all.setCurrentIndex(1);
        QCOMPARE(codeLetterOf(&all), QString("A"));
        QComboBox choose;
        choose.addItems({"-- 선택 --", "B 알파벳"});
        QCOMPARE(codeLetterOf(&choose), QString());
    }

    // The form is never shown, so isVisible would be false for the memo. isControlShown must
    // therefore go by the hidden flag, and it reads true before any toggle for both the toolbar
    // button and the memo.
    void adminControls() {
        QToolBar bar;
        auto* button = new QToolButton;
        bar.addWidget(button);
        QWidget form;  // controls as designed on a form that is not shown yet
        QLineEdit memo(&form);
        const bool shownBefore = isControlShown(button);
        QVERIFY(shownBefore);
        const QString admin = "2017000001";  // administrator of the settings file
        // For the administrator id each call flips the control, hidden then shown again; for any
        // other id every call hides it.
        toggleAdminControl(button, admin);
        toggleAdminControl(&memo, admin);
        QVERIFY(!isControlShown(button));
        QVERIFY(!isControlShown(&memo));
        toggleAdminControl(button, admin);
        toggleAdminControl(&memo, admin);
        QVERIFY(isControlShown(button));
        QVERIFY(isControlShown(&memo));
        const QString other = "2017000003";  // anybody else: hidden, also on the second call
        toggleAdminControl(&memo, other);
        QVERIFY(!isControlShown(&memo));
        toggleAdminControl(&memo, other);
        QVERIFY(!isControlShown(&memo));
    }

    void position_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("topLeft");
        // When the screen is at least as wide as the window, x is centred and y is 0, even with
        // room below: (1920-1280)/2 = 320. A narrower screen centres both ways with the half
        // rounded toward zero: (768-745)/2 = 11 and (600-745)/2 = -72.
        QTest::newRow("wide screen: top edge, centred") << QSize(1920, 1080) << QSize(1280, 745) << QPoint(320, 0);
        QTest::newRow("same width: top edge") << QSize(1280, 1024) << QSize(1280, 745) << QPoint(0, 0);
        QTest::newRow("narrow screen: centred") << QSize(1024, 768) << QSize(1280, 745) << QPoint(-128, 11);
        QTest::newRow("narrow and low screen") << QSize(800, 600) << QSize(1280, 745) << QPoint(-240, -72);
    }
    void position() {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, topLeft);
        QCOMPARE(mainWindowPosition(screen, window), topLeft);
    }

    void stamp_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("stamp");
        const QString t = "2018-03-04 01:40:01";
        // The stamp is always year, month, day with two digits and a colon-separated time. Only
        // the separator follows the pattern: its first punctuation between the date fields, or "-"
        // when the fields are parted by blanks or the pattern's only mark is inside quotes.
        QTest::newRow("dashes") << "yyyy-MM-dd" << "2018-03-04 01:40:01";
        QTest::newRow("slashes") << "M/d/yy" << "2018/03/04 01:40:01";
        QTest::newRow("dots with blanks") << "yyyy. M. d." << "2018.03.04 01:40:01";
        QTest::newRow("no separator") << "d MMM yyyy" << "2018-03-04 01:40:01";
        QTest::newRow("quoted text skipped") << "d'de' MMMM" << "2018-03-04 01:40:01";
    }
    void stamp() {
        QFETCH(QString, pattern);
        QFETCH(QString, stamp);
        const QDateTime t(QDate(2018, 3, 4), QTime(1, 40, 1));
        QCOMPARE(buildStampText(t, dateSeparatorOf(pattern)), stamp);
    }
    // The caption carries the program file's modification time.
    void captionOfProgramFile_data() {
        QTest::addColumn<QChar>("sep");
        QTest::addColumn<QString>("caption");
        QTest::newRow("dashes") << QChar('-') << "HR공통코드관리 (Build: 2018-03-04 01:40:01)";
        QTest::newRow("slashes") << QChar('/') << "HR공통코드관리 (Build: 2018/03/04 01:40:01)";
        QTest::newRow("dots") << QChar('.') << "HR공통코드관리 (Build: 2018.03.04 01:40:01)";
    }
    void captionOfProgramFile() {
        QFETCH(QChar, sep);
        QFETCH(QString, caption);
        QTemporaryDir dir;
        QFile program(dir.filePath("hr_common_code"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        // The caption reads this modification time, so a fixed time gives a fixed expected
        // caption.
        QVERIFY(program.setFileTime(QDateTime(QDate(2018, 3, 4), QTime(1, 40, 1)), QFileDevice::FileModificationTime));
        program.close();
        QCOMPARE(mainCaption("HR공통코드관리", program.fileName(), sep), caption);
        // When the program file does not exist, the caption is the bare name without the build
        // part.
        QCOMPARE(mainCaption("HR공통코드관리", "/nonexistent/hr_common_code", sep), QString("HR공통코드관리"));
    }
};

// The tests create widgets, so QTEST_MAIN must provide a QApplication, which it does when the test
// is built with Qt Widgets.
QTEST_MAIN(TestWindowUtils)
#include "test_window_utils.moc"

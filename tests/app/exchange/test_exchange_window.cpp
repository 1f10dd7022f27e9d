// The three spreadsheet handlers of the main window against the private
// MariaDB and a headless LibreOffice: upload into the staging table, bulk
// apply through the gateway, export of the group grid. Code groups TUNO_*.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QStatusBar>
#include <QTableView>
#include <QScopeGuard>
#include <QTimer>
#include <QElapsedTimer>
#include <atomic>
#include <iconv.h>
#include <signal.h>
#include <unistd.h>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCellRange.hpp>

#include "fault_proxy.h"
#include "gateway/connection.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/process_info.h"
#include "app/vt_model.h"
#include "sheet/exchange/apply_sql.h"
#include "sheet/exchange/export_table.h"
#include "sheet/exchange/staging.h"
#include "sheet/uno/spreadsheet_application.h"
#include "window_fixture.h"

using namespace zuvo::exchange;
using zuvo::uno::SpreadsheetApplication;
using namespace css::uno;

using Sheet = QList<QList<QVariant>>;
// Registers the nested list type with Qt's metatype system, so a Sheet can be held in a QVariant,
// for example as the value of a QTest data column.
Q_DECLARE_METATYPE(Sheet)

namespace {

// Names of our groups only ("_" would be a wildcard in the search).
const QString kSearch = QStringLiteral("업로드 시험");
// Eight headings in the order the form expects. Most tests take the first six with mid(0, 6) or
// the first two with mid(0, 2); manyBlankRowsOneQuestion writes all eight.
const QVariantList kHeads = {"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모", "변경사원", "변경일시"};

// Children of this process that still run (office launchers of our own sessions).
int officeChildren() {
    // Counts children of this process that are not in state 'Z', the Linux state of a process that
    // has exited but not been reaped. Tests take the count before an upload and again after it, so
    // an equal count shows the upload left no office process of its own running.
    int n = 0;
    for (const zuvo::ProcessEntry& p : zuvo::childProcesses(getpid()))
        if (p.state != 'Z') ++n;
    return n;
}

// Collects one field as text from every row in allRows. In the first upload test, allRows holds
// three rows while recordCount is two, so the row of the other group is included here.
QStringList column(const zuvo::VirtualTable& t, const QString& field) {
    QStringList out;
    const int i = t.fieldIndex(field);
    for (const zuvo::Row& r : t.allRows()) out << r.value(i).toString();
    return out;
}

// Untitled spreadsheet documents open in an office, newest last.
QList<Reference<css::sheet::XSpreadsheetDocument>> untitledWorkbooks(zuvo::uno::LoSession& lo) {
    // A desktop component that is not a spreadsheet gives an empty reference under UNO_QUERY and
    // is skipped. Each spreadsheet must also offer XModel, or UNO_QUERY_THROW throws. An empty URL
    // marks a document that was neither loaded from a file nor saved.
    QList<Reference<css::sheet::XSpreadsheetDocument>> out;
    Reference<css::container::XEnumeration> e = lo.desktop()->getComponents()->createEnumeration();
    while (e->hasMoreElements()) {
        Reference<css::sheet::XSpreadsheetDocument> doc(e->nextElement(), UNO_QUERY);
        if (doc.is() && Reference<css::frame::XModel>(doc, UNO_QUERY_THROW)->getURL().isEmpty()) out << doc;
    }
    return out;
}

// The one untitled workbook that was not open before.
Reference<css::sheet::XSpreadsheetDocument> newWorkbook(
    zuvo::uno::LoSession& lo, const QList<Reference<css::sheet::XSpreadsheetDocument>>& before) {
    // Takes the set difference against the workbooks listed before the action. Example: before
    // {A}, now {A, B} gives B. Now {A} gives an empty reference, and so does {A, B, C}. Callers
    // assert is(), so "none" and "more than one" both fail the test.
    Reference<css::sheet::XSpreadsheetDocument> found;
    for (const auto& doc : untitledWorkbooks(lo)) {
        bool old = false;
        // A workbook counts as old when any reference taken before compares equal to it.
        for (const auto& b : before) old = old || b == doc;
        if (!old) {
            if (found.is()) return {};  // more than one: not what the test expects
            found = doc;
        }
    }
    return found;
}

QList<QStringList> sheetTexts(const Reference<css::sheet::XSpreadsheetDocument>& doc, int rows, int cols) {
    // Only the first sheet, index 0, is read.
    Reference<css::container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(0), UNO_QUERY_THROW);
    // getCellRangeByPosition takes left, top, right, bottom, so columns come before rows. For rows
    // 3 and cols 2 the block is the first three rows of the first two columns, fetched in one
    // getDataArray call.
    const auto data = Reference<css::sheet::XCellRangeData>(
                          sheet->getCellRangeByPosition(0, 0, cols - 1, rows - 1), UNO_QUERY_THROW)
                          ->getDataArray();
    QList<QStringList> out;
    for (const auto& line : data) {
        QStringList l;
        for (const Any& a : line) {
            double v;
            rtl::OUString s;
            // The double extraction is tried first, so a number cell goes through numberText. A
            // text cell fails that extraction and is read as a string. Any other value becomes an
            // empty string.
            l << ((a >>= v) ? SpreadsheetApplication::numberText(v) : (a >>= s) ? zuvo::uno::toQ(s) : QString());
        }
        out << l;
    }
    return out;
}

}  // namespace

// QtTest calls initTestCase once and then init before each test function. It fills a function's
// rows from the _data slot of the same name before calling it, runs the private slots in the order
// they are declared, and calls cleanupTestCase last.
class TestExchangeWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void uploadStagesTheSelectedGroupAndApplies_data();
    void uploadStagesTheSelectedGroupAndApplies();
    void uploadQuestions_data();
    void uploadQuestions();
    void manyBlankRowsOneQuestion();
    void uploadRefusals_data();
    void uploadRefusals();
    void applyOutcomes();
    void applyAnswerNoAndNothingStaged();
    void applyReadsOncePerGroup();
    void exportShownColumnsAndNewWorkbook_data();
    void exportShownColumnsAndNewWorkbook();
    void exportReplacesFileAndNeedsGroups();
    void exportFallbackIsTold();
    void noOfficeCanBeStarted();
    void uploadReadsTextInItsEncoding_data();
    void uploadReadsTextInItsEncoding();
    void uploadReadsTheWorkbooksActiveSheet_data();
    void uploadReadsTheWorkbooksActiveSheet();
    void uploadRunsNoMacro();
    void applyCanBeCancelled();
    void applyStopsWhenTheServerIsGone();

private:
    // Writes rows through the shared office into the temporary folder and returns the path. The
    // default filter name makes an xlsx file.
    QString workbook(const QString& name, const Sheet& rows, const QString& filter = "Calc MS Excel 2007 XML");
    // A main window whose group grid cursor sits on the named group, for the given staff member.
    std::unique_ptr<TForm1> formOnGroup(const QString& group, const QString& staff = wintest::kAdmin);
    // Fills the staging table without any office, from text already in memory; the first row of
    // the list is the heading.
    void stageDirect(TForm1& form, const QList<QStringList>& sheet);
    // The export is expected next to the program binary, under kExportFileName.
    QString exportFile() const { return QDir(QCoreApplication::applicationDirPath()).filePath(kExportFileName); }

    // Runs the setup and cleanup SQL and the checks on what the server holds.
    std::unique_ptr<testdb::Admin> admin_;
    // Holds every workbook and text file the tests write; it is removed with the test object.
    QTemporaryDir dir_;
    SpreadsheetApplication writer_;  // the shared office: fixtures, checks, and the export's workbooks
};

void TestExchangeWindow::initTestCase() {
    // Nothing can be written for the tests if the temporary folder could not be made.
    QVERIFY(dir_.isValid());
    admin_ = std::make_unique<testdb::Admin>();
    wintest::registerSelf(*admin_);
    // In the C++ source '\\_' becomes \_ in SQL, which makes the underscore literal. Unescaped,
    // "_" matches any one character and could delete other groups. Values are deleted before the
    // groups they belong to.
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TUNO\\_%'");
    admin_->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TUNO\\_%'");
    // Two groups whose names both contain kSearch, so one inquiry finds exactly both. TUNO_A has
    // value length 2, kind 'A', a memo, a staff code and a date. TUNO_B leaves the last three
    // NULL. The export tests read these fields back.
    admin_->exec("INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                 "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, mpst_code, p_day) VALUES "
                 "('TUNO_A', '업로드 시험 가', 2, 'A', 'N', 'Y', '첫 그룹', '2017000001', '2025-01-02 03:04:05'),"
                 "('TUNO_B', '업로드 시험 나', 3, 'B', 'N', 'Y', NULL, NULL, NULL)");
    // Starts the office that writes fixtures and checks results; the export also uses it for its
    // workbooks.
    writer_.createShared();
}

void TestExchangeWindow::cleanupTestCase() {
    // admin_ is null when initTestCase stopped before creating it, so the SQL runs only when it
    // exists.
    if (admin_) {
        admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TUNO\\_%'");
        admin_->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TUNO\\_%'");
    }
    QFile::remove(exportFile());
    // The writer quits before the shared session ends, with true passed to endSharedSession.
    writer_.quit();
    SpreadsheetApplication::endSharedSession(true);
}

void TestExchangeWindow::init() {
    // Only values are cleared before each test; the two groups made in initTestCase stay.
    writer_.createShared();  // again after a test that ended it
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TUNO\\_%'");
}

QString TestExchangeWindow::workbook(const QString& name, const Sheet& rows, const QString& filter) {
    // A second call with the same name writes to the same path inside dir_.
    const QString path = dir_.filePath(name);
    writer_.writeWorkbook(path, filter, rows);
    return path;
}

std::unique_ptr<TForm1> TestExchangeWindow::formOnGroup(const QString& group, const QString& staff) {
    // The inquiry fills vtCd with every group whose name contains kSearch.
    auto form = wintest::newForm(staff);
    form->edtSearch->setText(kSearch);
    form->btnInquiryClick();
    // Walks the group rows until the id matches. If none matches, the loop ends with the cursor on
    // the last row, so a test that depends on the group checks vtCd itself, as the first upload
    // test does.
    for (int i = 0; i < form->vtCd.recordCount(); ++i) {
        form->vtCd.moveTo(i);
        if (form->vtCd.text("hr_code_id") == group) break;
    }
    return form;
}

void TestExchangeWindow::stageDirect(TForm1& form, const QList<QStringList>& sheet) {
    // stageUpload gets the cell as 1-based row and column, hence r - 1 and c - 1. value() gives an
    // empty string past the end of a short row. Example: a heading plus two rows of six cells
    // passes 3 and 6, and cell (2, 1) reads sheet[1][0]. Every blank-cell question is answered
    // true. The list must hold at least the heading, since first() is taken.
    const StagingOutcome o = stageUpload(
        form.vtCdValue, int(sheet.size()), int(sheet.first().size()),
        [&](int r, int c) { return sheet[r - 1].value(c - 1); }, [](BlankCell) { return true; });
    // Finished is the only outcome the callers build on; anything else fails the calling test
    // here.
    QCOMPARE(o.status, StagingOutcome::Finished);
}

void TestExchangeWindow::uploadStagesTheSelectedGroupAndApplies_data() {
    // The same sheet is written in four formats, each by the office filter named in its row.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("filter");
    QTest::newRow("xlsx") << "two-groups.xlsx" << "Calc MS Excel 2007 XML";
    QTest::newRow("ods") << "two-groups.ods" << "calc8";
    QTest::newRow("csv") << "two-groups.csv" << "Text - txt - csv (StarCalc)";
    QTest::newRow("xls") << "two-groups.xls" << "MS Excel 97";
}

void TestExchangeWindow::uploadStagesTheSelectedGroupAndApplies() {
    QFETCH(QString, file);
    QFETCH(QString, filter);
    // A single quote, a double quote and a trailing backslash, all characters with a special
    // meaning in SQL string literals. The value goes both into the name and into the memo.
    const QString quoted = QStringLiteral("O'Brien \"큰\" 값\\");
    // The second data row belongs to TUNO_B. The third has its id padded with spaces and an empty
    // sort order, and uses the quoted text.
    const QString path = workbook(file, {kHeads.mid(0, 6),
                                         {"TUNO_A", "01", "하나", 1, "Y", "m1"},
                                         {"TUNO_B", "01", "다른 그룹", 2, "Y", ""},
                                         {" TUNO_A ", "02", quoted, QVariant(), "N", quoted}},
                                  filter);
    auto form = formOnGroup("TUNO_A");
    QCOMPARE(form->vtCd.text("hr_code_id"), QStringLiteral("TUNO_A"));
    wintest::Messages msgs;
    // Disabled beforehand, so that a later isEnabled check shows the upload itself enabled it.
    form->btnApply->setEnabled(false);
    const int offices = officeChildren();
    // The upload reads this path instead of asking for a file.
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    // A clean upload shows no message at all; any text shown is printed with the failure.
    QVERIFY2(msgs.texts.isEmpty(), qPrintable(msgs.texts.join(" | ")));
    QCOMPARE(officeChildren(), offices);  // the hidden instance is gone
    QVERIFY(!QApplication::overrideCursor());
    // All three rows are staged, with the padded id trimmed to TUNO_A.
    QCOMPARE(column(form->vtCdValue, "hr_code_id"), (QStringList{"TUNO_A", "TUNO_B", "TUNO_A"}));
    // The TUNO_B row is held in allRows but is not counted, and the grid shows only the two TUNO_A
    // rows.
    QCOMPARE(form->vtCdValue.recordCount(), 2);
    QCOMPARE(form->grdviCdValue->rowCount(), 2);
    QVERIFY(form->btnApply->isEnabled());
    const int sortField = form->vtCdValue.fieldIndex("hr_sort_seq");
    // The empty sort cell is staged as a null value, not as 0.
    QVERIFY(form->vtCdValue.allRows()[2].value(sortField).isNull());  // empty sort order staged empty

    // The block read stages exactly what reading cell by cell stages.
    {
        // A second reader joins the shared office to stage the same file cell by cell into a table
        // with the same fields, for a row-by-row comparison.
        SpreadsheetApplication reader;
        reader.createShared();
        reader.open(path);
        zuvo::VirtualTable cellByCell("cells");
        cellByCell.setFieldDefs(form->vtCdValue.fieldDefs());
        stageUpload(cellByCell, reader.usedRowCount(), reader.usedColumnCount(),
                    [&](int r, int c) { return reader.cellText(r, c); }, [](BlankCell) { return true; });
        QCOMPARE(cellByCell.allRows(), form->vtCdValue.allRows());
    }

    // The upload says what it staged and what belongs to another group.
    QVERIFY2(form->Memo2->toPlainText().contains(QStringLiteral("업로드: 3건, 선택한 코드ID가 아닌 행 1건")),
             qPrintable(form->Memo2->toPlainText()));
    // The preview label carries the same summary that the memo log contains.
    QCOMPARE(form->lblApplyPreview->text(), QStringLiteral("업로드: 3건, 선택한 코드ID가 아닌 행 1건"));

    // The apply sees the selected group only, and says what it left out.
    form->btnApplyClick();
    // Exactly two messages: the question, then the done text with a note on the one row left out
    // and the count line "2행 중 반영 2행, …", meaning two rows applied, none unchanged and none
    // refused.
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyDone + "\r선택한 코드ID가 아닌 행 1건은 반영하지 않았습니다."
                                                      "\r\r2행 중 반영 2행, 변경 없음 0행, 반영 안 됨 0행"}));
    const auto rows = admin_->rows("SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, "
                                   "hr_memo, mpst_code, chk_svr FROM zuvohr.hr_common_code_value "
                                   "WHERE hr_code_id LIKE 'TUNO\\_%' ORDER BY hr_code_id, hr_code_value");
    QCOMPARE(int(rows.size()), 2);
    // The staff member who applied is stored in mpst_code, and chk_svr reads 1 on each written
    // row.
    QCOMPARE(rows[0], (QStringList{"TUNO_A", "01", "하나", "1", "Y", "m1", wintest::kAdmin, "1"}));
    // The null staged for row 02 arrives as sort order 0 on the server. The quoted text comes back
    // unchanged in both the name and the memo.
    QCOMPARE(rows[1], (QStringList{"TUNO_A", "02", quoted, "0", "N", quoted, wintest::kAdmin, "1"}));
    const QString history = admin_->scalar(
        "SELECT history FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A' AND hr_code_value = '02'");
    // In the history text the test expects both the single and the double quote as ∬, with the
    // backslash kept.
    QVERIFY2(history.contains("O∬Brien ∬큰∬ 값\\"), qPrintable(history));
    QVERIFY(!history.contains('"') && !history.contains('\''));
}

void TestExchangeWindow::uploadQuestions_data() {
    // answers are consumed in order, one per question that offers more than an OK button.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("staged");
    QTest::addColumn<bool>("applyEnabled");
    // Skipping both questions stages rows 01 and 04 and enables apply.
    QTest::newRow("both skipped") << QList<int>{zuvo::ui::Ok, zuvo::ui::Ok}
                                  << QStringList{kAskBlankCodeId, kAskBlankCodeValue} << QStringList{"01", "04"} << true;
    // Answering No at the first question cancels the upload. Row 01, read before the blank, stays
    // staged, and apply stays disabled.
    QTest::newRow("cancel at the code id") << QList<int>{zuvo::ui::No}
                                           << QStringList{kAskBlankCodeId, kUploadCancelled} << QStringList{"01"}
                                           << false;
    QTest::newRow("cancel at the code value") << QList<int>{zuvo::ui::Ok, zuvo::ui::No}
                                              << QStringList{kAskBlankCodeId, kAskBlankCodeValue, kUploadCancelled}
                                              << QStringList{"01"} << false;
}

void TestExchangeWindow::uploadQuestions() {
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, staged);
    QFETCH(bool, applyEnabled);
    // The code id "   " holds only spaces and is asked about as blank. The third data row has an
    // empty code value.
    const QString path = workbook("blanks.ods", {kHeads.mid(0, 6),
                                                 {"TUNO_A", "01", "하나", 1},
                                                 {"   ", "02", "빈 코드ID", 2},
                                                 {"TUNO_A", "", "빈 코드값", 3},
                                                 {"TUNO_A", "04", "넷", 4}},
                                  "calc8");
    auto form = formOnGroup("TUNO_A");
    form->btnApply->setEnabled(false);
    wintest::Messages msgs;
    int asked = 0;
    msgs.answer = [&](const zuvo::ui::MessageRequest& r) {
        // A message that offers only OK is a notice and is answered OK. Any other message gets the
        // next listed answer, and OK once the list runs out. Example for "cancel at the code
        // value": the first question gets Ok, the second No, and the cancel notice gets Ok.
        return r.buttons == zuvo::ui::Ok ? zuvo::ui::Ok : zuvo::ui::Button(answers.value(asked++, zuvo::ui::Ok));
    };
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    QCOMPARE(msgs.texts, texts);
    // The first blank-row question offers both No and Ok.
    QCOMPARE(msgs.requests.first().buttons, int(zuvo::ui::No | zuvo::ui::Ok));
    QCOMPARE(column(form->vtCdValue, "hr_code_value"), staged);
    QCOMPARE(form->btnApply->isEnabled(), applyEnabled);
    QVERIFY(!QApplication::overrideCursor());
}

// Many rows without a code id: one question names their count and the
// first rows; OK skips them all and stages the rest.
void TestExchangeWindow::manyBlankRowsOneQuestion() {
    Sheet rows = {kHeads, {"TUNO_A", "01", "하나"}};
    // Eight rows with an empty id and values 00 to 07. With the heading on sheet row 1 and "01" on
    // row 2, they occupy sheet rows 3 to 10.
    for (int i = 0; i < 8; ++i) rows << QVariantList{"", QStringLiteral("0%1").arg(i), "빈 코드ID"};
    rows << QVariantList{"TUNO_A", "99", "끝"};
    const QString path = workbook("many-blanks.ods", rows, "calc8");
    auto form = formOnGroup("TUNO_A");
    wintest::Messages msgs;
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    // A single question covers all eight rows and names only the first five, 3 to 7, before the
    // ellipsis.
    QCOMPARE(msgs.texts, QStringList{QStringLiteral("코드ID나 코드값이 없는 행이 8건 있습니다(3, 4, 5, 6, 7행 …). "
                                                    "모두 건너뛰고 계속하시겠습니까?")});
    QCOMPARE(msgs.requests.first().buttons, int(zuvo::ui::No | zuvo::ui::Ok));
    // The eight blank rows are skipped, and the rows before and after them are both staged.
    QCOMPARE(column(form->vtCdValue, "hr_code_value"), (QStringList{"01", "99"}));
}

void TestExchangeWindow::uploadRefusals_data() {
    QTest::addColumn<QString>("kind");
    // needle names what the message must point at: the file name for a file that cannot be read,
    // or a row, or a row and a column.
    QTest::addColumn<QString>("needle");  // part of the message
    QTest::addColumn<QStringList>("staged");
    // What staging refuses in a row (a text longer than its field, a sort
    // order not whole, a ninth column) is tested with the staging rules; here
    // what only a real workbook shows.
    QTest::newRow("corrupt file") << "corrupt" << "broken.xlsx" << QStringList{};
    QTest::newRow("not a workbook") << "text" << "letter.txt" << QStringList{};
    // The refusal names row 3, column D, which holds the second data row's sort order. The first
    // data row was already staged by then, so "01" stays.
    QTest::newRow("sort order beyond the column") << "bigsort" << "3행 D열" << QStringList{"01"};
    QTest::newRow("password-protected") << "password" << "password-protected" << QStringList{};
    QTest::newRow("truncated zip") << "truncated" << "truncated.xlsx" << QStringList{};
    // Only the row is named here, and nothing stays staged.
    QTest::newRow("text in no known encoding") << "garbled" << "3행" << QStringList{};
    // Columns in another order: refused before staging, naming both heading rows.
    QTest::newRow("columns swapped") << "swapped"
                                     << "양식: 코드ID, 코드값, 코드값명, 정렬순서, 사용여부, 메모\r시트: 코드값, 코드ID, 코드값명"
                                     << QStringList{};
}

void TestExchangeWindow::uploadRefusals() {
    QFETCH(QString, kind);
    QFETCH(QString, needle);
    QFETCH(QStringList, staged);
    QString path;
    // Each kind builds its own file; all of them then go through the same upload and the same
    // checks.
    if (kind == "password") {
        path = dir_.filePath("locked.ods");
        // No extra sheets, sheet index 0 active, and a password given.
        writer_.writeWorkbook(path, "calc8", {kHeads.mid(0, 2), {"TUNO_A", "01"}}, {}, 0, "pw");
    } else if (kind == "truncated") {
        // An xlsx file cut to half its size, so the office cannot read it completely.
        path = workbook("truncated.xlsx", {kHeads.mid(0, 2), {"TUNO_A", "01"}});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() / 2));
    } else if (kind == "garbled") {
        // Line 2 is CP949 ("한글"), line 3 breaks both readings.
        path = dir_.filePath("garbled.csv");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("A,B,C\nTUNO_A,01,\xC7\xD1\xB1\xDB\nTUNO_A,02,\xFF\xFE\n"));
    } else if (kind == "swapped") {
        // The first two headings are swapped; the data row follows the swapped order.
        path = workbook("swapped.xlsx", {{"코드값", "코드ID", "코드값명", "정렬순서", "사용여부", "메모"},
                                         {"10", "TUNO_A", "바뀐 열", 1, "Y", ""}});
    } else if (kind == "bigsort") {
        // The sort order 99999999999 is too large for the column, while the first data row is
        // valid.
        path = workbook("bigsort.xlsx", {kHeads.mid(0, 6), {"TUNO_A", "01", "하나", 1, "Y", ""},
                                         {"TUNO_A", "02", "둘", 99999999999.0, "Y", ""}});
    } else {  // corrupt, text
        path = dir_.filePath(kind == "corrupt" ? "broken.xlsx" : "letter.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An 11-byte pattern repeated 100 times, 1100 bytes that the office cannot read as a
        // workbook, or a short letter in plain text.
        f.write(kind == "corrupt" ? QByteArray("PK\x03\x04garbage", 11).repeated(100) : QByteArray("Dear reader,\n"));
    }
    auto form = formOnGroup("TUNO_A");
    wintest::Messages msgs;
    const int offices = officeChildren();
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    // Every refusal is a single message.
    QCOMPARE(msgs.texts.size(), 1);
    QVERIFY2(msgs.texts.first().contains(needle), qPrintable(msgs.texts.first()));
    // The message must show none of the office bridge's internal terms.
    for (const char* internal : {"URP", "uno", "com.sun.star", "Exception"})
        QVERIFY2(!msgs.texts.first().contains(QLatin1String(internal)), qPrintable(msgs.texts.first()));
    QCOMPARE(column(form->vtCdValue, "hr_code_value"), staged);
    // Even a refused file leaves no office process running.
    QCOMPARE(officeChildren(), offices);
    QVERIFY(!QApplication::overrideCursor());
}

void TestExchangeWindow::applyOutcomes() {
    // Stored before staging: 01 and 02 with memo "memo", and 05 with a NULL sort order.
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                 "hr_sort_seq, hr_use_yn, hr_memo) VALUES ('TUNO_A', '01', '하나', 1, 'Y', 'memo'),"
                 "('TUNO_A', '02', '둘', 2, 'Y', 'memo'), ('TUNO_A', '05', '다섯', NULL, 'Y', '')");
    auto form = formOnGroup("TUNO_A");
    form->vtCdValue.clear();
    // Of five rows: 01 is unchanged, 03 is refused, and 02, 04 and 05 are written. That gives "반영
    // 3행, 변경 없음 1행, 반영 안 됨 1행", three applied, one unchanged, one refused.
    stageDirect(*form, {{"A", "B", "C", "D", "E", "F"},
                        {"TUNO_A", "01", "하나", "1", "Y", "memo"},           // unchanged
                        {"TUNO_A", "02", "둘", "2", "Y", "Memo"},             // memo differs in case only
                        {"TUNO_A", "03", "셋", "3", "Y", ""},                // the server refuses it
                        {"TUNO_A", "04", "넷", "4", "Y", ""},                 // new
                        {"TUNO_A", "05", "다섯", "", "Y", ""}});              // empty sort 0 vs stored empty
    // The trigger refuses only the insert of TUNO_A-03, with a server-side error message that the
    // failure text is expected to quote.
    admin_->exec("CREATE TRIGGER zuvohr.tuno_refuse BEFORE INSERT ON zuvohr.hr_common_code_value FOR EACH ROW "
                 "IF NEW.hr_code_id = 'TUNO_A' AND NEW.hr_code_value = '03' THEN "
                 "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'TUNO 03 거부'; END IF");
    wintest::Messages msgs;
    form->Memo1->clear();
    form->btnApplyClick();
    // Dropped right after the apply, so later tests insert without it.
    admin_->exec("DROP TRIGGER zuvohr.tuno_refuse");
    QCOMPARE(msgs.texts.size(), 2);
    QCOMPARE(msgs.texts.first(), kApplyQuestion);
    // The failure names the row and says why, in the server's words.
    QVERIFY2(msgs.texts[1].startsWith("일괄반영실패\rTUNO_A-03 (X:") && msgs.texts[1].contains("TUNO 03 거부") &&
                 msgs.texts[1].endsWith(")\r\r5행 중 반영 3행, 변경 없음 1행, 반영 안 됨 1행") &&
                 msgs.texts[1].count('\r') == 3,
             qPrintable(msgs.texts[1]));
    // The group log has a line for the unchanged row, so no write was sent for it.
    QVERIFY(form->Memo1->toPlainText().split('\n').contains("01  Continue"));
    // ashSQL_bak holds the last statement sent, the update of row 05. Its string literals are in
    // double quotes, and the empty sort order went out as 0.
    QVERIFY(form->ashSQL_bak.startsWith("UPDATE hr_common_code_value SET hr_code_value_name = \"다섯\", hr_sort_seq = 0,"));
    const auto rows = admin_->rows("SELECT hr_code_value, hr_sort_seq, hr_memo, history = '' FROM "
                                   "zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A' ORDER BY hr_code_value");
    QCOMPARE(int(rows.size()), 4);
    // The last column is the truth value of history = ''. Row 01 reads 1: its history stayed
    // empty, since it was never written.
    QCOMPARE(rows[0], (QStringList{"01", "1", "memo", "1"}));  // not written
    QCOMPARE(rows[1], (QStringList{"02", "2", "Memo", "0"}));
    QCOMPARE(rows[2], (QStringList{"04", "4", "", "0"}));
    // The stored NULL for 05 became 0 by the update.
    QCOMPARE(rows[3], (QStringList{"05", "0", "", "0"}));
    // Each written row got exactly one history entry.
    QCOMPARE(admin_->scalar("SELECT (LENGTH(history) - LENGTH(REPLACE(history, '[" + wintest::kAdmin +
                            "]-(', ''))) / LENGTH('[" + wintest::kAdmin +
                            "]-(') FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A' AND hr_code_value = '02'"),
             QStringLiteral("1.0000"));
}

// The server goes away for good at the apply's first write: that write's
// outcome cannot be known, so it is listed as such and not as refused, and
// the walk stops there instead of waiting the gateway's bound for every
// further row. The reconnect loop runs on a virtual clock.
void TestExchangeWindow::applyStopsWhenTheServerIsGone() {
    // Two stored rows; the staged 02 has a new name, so it is the first row that needs a write.
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                 "hr_sort_seq, hr_use_yn, hr_memo) VALUES ('TUNO_A', '01', '하나', 1, 'Y', 'memo'),"
                 "('TUNO_A', '02', '둘', 2, 'Y', 'memo')");
    auto form = formOnGroup("TUNO_A");
    form->vtCdValue.clear();
    stageDirect(*form, {{"A", "B", "C", "D", "E", "F"},
                        {"TUNO_A", "01", "하나", "1", "Y", "memo"},  // unchanged
                        {"TUNO_A", "02", "둘둘", "2", "Y", "memo"},  // changed: the first write, lost
                        {"TUNO_A", "04", "넷", "4", "Y", ""},        // not reached
                        {"TUNO_A", "06", "여섯", "6", "Y", ""}});    // not reached
    const QByteArray serverPort = qgetenv("ZUVO_DB_PORT");
    // A proxy in front of the real server. Once armed, it goes away at the first traffic carrying
    // the text "begin not atomic".
    testdb::FaultProxy proxy("127.0.0.1", serverPort.toInt());
    proxy.arm(testdb::FaultProxy::Action::GoAway, "begin not atomic");
    // New gateway connections read this port, so they go through the proxy.
    qputenv("ZUVO_DB_PORT", QByteArray::number(proxy.port()));
    // The gateway's clock reads real time plus virtualMs, and its sleep only adds to virtualMs.
    // Reconnect waits therefore pass at once, while real elapsed time still moves forward.
    std::atomic<qint64> virtualMs{0};
    QElapsedTimer real;
    real.start();
    form->gateway.setClock({[&] { return real.elapsed() + virtualMs; }, [&](qint64 ms) { virtualMs += ms; }});
    wintest::Messages msgs;
    form->btnApplyClick();
    // Clock, port and kept links are restored in this order, so later tests connect straight to
    // the server.
    form->gateway.setClock({});
    qputenv("ZUVO_DB_PORT", serverPort);
    form->gateway.dropKeptLinks();
    // Shows that the proxy really went away; without this, the message checks below could pass for
    // another reason.
    QVERIFY(proxy.fired());
    QCOMPARE(msgs.texts.size(), 2);
    // Counts: none applied, one outcome unknown (02), and two not processed (04 and 06). The
    // unchanged 01 appears in none of them.
    const QString head = QStringLiteral("서버에 연결할 수 없어 일괄반영을 중단하였습니다.\r반영 0건, 반영여부 불명 1건, 미처리 2건"
                                        "\r반영여부 불명\rTUNO_A-02 (X:20170424b: 2646:");
    // The message has exactly four carriage returns and ends with the unknown row's closing
    // parenthesis.
    QVERIFY2(msgs.texts[1].startsWith(head) && msgs.texts[1].endsWith(")\r") && msgs.texts[1].count('\r') == 4,
             qPrintable(msgs.texts[1]));
    QVERIFY(form->Memo1->toPlainText().contains(QStringLiteral("서버에 연결할 수 없어 일괄반영을 중단하였습니다.")));
    // Row 02 still has its old name on the server.
    QCOMPARE(admin_->rows("SELECT hr_code_value, hr_code_value_name FROM zuvohr.hr_common_code_value "
                          "WHERE hr_code_id = 'TUNO_A' ORDER BY hr_code_value"),
             (std::vector<QStringList>{{"01", "하나"}, {"02", "둘"}}));  // the reset write never reached the server
}

// The stored values of a group are read once; a pair the server may take as
// equal to a stored one in another letter case, and a pair staged twice, are
// looked up on their own, so the outcome is the one row-by-row lookups give.
void TestExchangeWindow::applyReadsOncePerGroup() {
    // Letters and digits alike: a group of the kind "other", no declared length.
    admin_->exec("UPDATE zuvohr.hr_common_code SET hr_code_value_length = NULL, hr_code_value_ab = 'C' "
                 "WHERE hr_code_id = 'TUNO_A'");
    // The guard restores the group's length and kind however the function is left, including the
    // early return that a failed QCOMPARE makes.
    const auto restore = qScopeGuard([this] {
        admin_->exec("UPDATE zuvohr.hr_common_code SET hr_code_value_length = 2, hr_code_value_ab = 'A' "
                     "WHERE hr_code_id = 'TUNO_A'");
    });
    // Stored AB in capitals and 10.
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                 "hr_sort_seq, hr_use_yn, hr_memo) VALUES ('TUNO_A', 'AB', '에이비', 1, 'Y', 'm'),"
                 "('TUNO_A', '10', '열', 10, 'Y', 'm')");
    auto form = formOnGroup("TUNO_A");
    form->vtCdValue.clear();
    // Of four rows, "ab" and the repeated 07 are unchanged, and 07 (inserted) and 10 (updated) are
    // written. That is two applied and two unchanged.
    stageDirect(*form, {{"A", "B", "C", "D", "E", "F"},
                        {"TUNO_A", "ab", "에이비", "1", "Y", "m"},  // the stored AB for the server: unchanged
                        {"TUNO_A", "07", "칠", "7", "Y", ""},       // new
                        {"TUNO_A", "10", "십", "10", "Y", "m"},     // changed
                        {"TUNO_A", "07", "칠", "7", "Y", ""}});     // staged twice: written once
    wintest::Messages msgs;
    form->Memo1->clear();
    form->Memo2->clear();
    form->btnApplyClick();
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyDone + "\r\r4행 중 반영 2행, 변경 없음 2행, 반영 안 됨 0행"}));
    // Each staged row leaves a line in the group log; the counts below hold the statements to one
    // insert and one update.
    const QStringList group = form->Memo1->toPlainText().split('\n');
    QVERIFY(group.contains("ab  Continue"));
    QCOMPARE(group.filter("  Continue").size(), 2);  // ab, and 07 the second time
    QCOMPARE(group.filter("INSERT INTO").size(), 1);
    QCOMPARE(group.filter("UPDATE hr_common_code_value").size(), 1);
    const QStringList lookups = form->Memo2->toPlainText().split('\n');
    // One read of the group's values, before the question; "ab" and the second
    // "07" are decided from it.
    QCOMPARE(lookups.filter("FROM hr_common_code_value WHERE hr_code_id = \"TUNO_A\"").size(), 1);
    const auto rows = admin_->rows("SELECT hr_code_value, hr_code_value_name, history = '' FROM "
                                   "zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A' ORDER BY hr_code_value");
    QCOMPARE(int(rows.size()), 3);
    // The history = '' column: 07 and 10 got history entries, and AB was never written, so its
    // history stayed empty.
    QCOMPARE(rows[0], (QStringList{"07", "칠", "0"}));
    QCOMPARE(rows[1], (QStringList{"10", "십", "0"}));
    QCOMPARE(rows[2], (QStringList{"AB", "에이비", "1"}));
    // vtTemp holds the last row's lookup.
    QCOMPARE(form->vtTemp.recordCount(), 1);
    QCOMPARE(form->vtTemp.text("hr_code_value_name"), QStringLiteral("칠"));
}

void TestExchangeWindow::applyAnswerNoAndNothingStaged() {
    auto form = formOnGroup("TUNO_A");
    wintest::Messages msgs;
    form->vtCdValue.clear();
    // With nothing staged, the apply gives a single notice and asks nothing.
    form->btnApplyClick();
    QCOMPARE(msgs.texts, QStringList{kApplyNothingStaged});

    stageDirect(*form, {{"A", "B"}, {"TUNO_A", "01"}});
    msgs.clear();
    // Notices get Ok, and the apply question gets No.
    msgs.answer = [](const zuvo::ui::MessageRequest& r) {
        return r.buttons == zuvo::ui::Ok ? zuvo::ui::Ok : zuvo::ui::No;
    };
    form->btnApplyClick();
    // After No, nothing reaches the server: the group's count stays 0.
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyCancelled}));
    QCOMPARE(admin_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A'"),
             QStringLiteral("0"));
}

void TestExchangeWindow::exportShownColumnsAndNewWorkbook_data() {
    QTest::addColumn<QString>("staff");
    QTest::addColumn<bool>("idShown");
    // An administrator sees the code id column in the group grid, and the export includes it;
    // other staff do not.
    QTest::newRow("administrator") << wintest::kAdmin << true;
    QTest::newRow("not an administrator") << wintest::kStaff << false;
}

void TestExchangeWindow::exportShownColumnsAndNewWorkbook() {
    QFETCH(QString, staff);
    QFETCH(bool, idShown);
    // The group grid is filled by an inquiry, not by formOnGroup.
    auto form = wintest::newForm(staff);
    form->edtSearch->setText(kSearch);
    form->btnInquiryClick();
    QCOMPARE(form->vtCd.recordCount(), 2);
    // Removed first, so that the exists check below shows this export wrote the file.
    QFile::remove(exportFile());
    // The untitled workbooks already open, to single out the one the export makes.
    const auto before = untitledWorkbooks(*SpreadsheetApplication::sharedSession());
    wintest::Messages msgs;
    form->btnExcelDownClick();
    QVERIFY2(msgs.texts.isEmpty(), qPrintable(msgs.texts.join(" | ")));
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(QFile::exists(exportFile()));
    // Where the file is, in the status bar and the group log.
    const QString note = QStringLiteral("엑셀출력: %1 에 저장했습니다.").arg(exportFile());
    QCOMPARE(form->statusBar()->currentMessage(), note);
    QVERIFY(form->Memo1->toPlainText().contains(note));

    QStringList captions;
    // Only visible columns count. The export's columns must match these captions one for one and
    // in order.
    for (const VtModel::Column& c : form->grdviCd->columns())
        if (c.visible) captions << c.caption;
    QCOMPARE(captions.contains("코드ID"), idShown);
    // Nine visible columns with the code id and eight without it.
    QCOMPARE(captions.size(), idShown ? 9 : 8);

    // The file itself, read through the office.
    SpreadsheetApplication reader;
    reader.createShared();
    reader.open(exportFile());
    // A heading row plus one row per group.
    QCOMPARE(reader.usedRowCount(), 3);
    QCOMPARE(reader.usedColumnCount(), captions.size());
    const QList<QStringList> cells = reader.readBlock(3, int(captions.size()));
    QCOMPARE(cells[0], captions);
    const int nameCol = int(captions.indexOf("코드명"));
    QCOMPARE(cells[1][nameCol], QStringLiteral("업로드 시험 가"));
    // The value length is read back as text, "2", and the date as its text.
    QCOMPARE(cells[1][captions.indexOf("코드값길이")], QStringLiteral("2"));
    QCOMPARE(cells[1][captions.indexOf("최종변경일시")], QStringLiteral("2025-01-02 03:04:05"));
    QCOMPARE(cells[2][nameCol], QStringLiteral("업로드 시험 나"));
    if (idShown) QCOMPARE(cells[1][0], QStringLiteral("TUNO_A"));
    reader.quit();

    // A new untitled workbook made from it is open in the office.
    const auto book = newWorkbook(*SpreadsheetApplication::sharedSession(), before);
    QVERIFY(book.is());
    // Its window carries the file's name.
    QCOMPARE(zuvo::uno::toQ(Reference<css::frame::XTitle>(book, UNO_QUERY_THROW)->getTitle()), kExportFileName);
    // The workbook open in the office shows the same heading and names as the file.
    const QList<QStringList> shown = sheetTexts(book, 3, int(captions.size()));
    QCOMPARE(shown[0], captions);
    QCOMPARE(shown[1][nameCol], QStringLiteral("업로드 시험 가"));
    QCOMPARE(shown[2][nameCol], QStringLiteral("업로드 시험 나"));
}

void TestExchangeWindow::exportReplacesFileAndNeedsGroups() {
    auto form = wintest::newForm();
    form->edtSearch->setText(kSearch);
    form->btnInquiryClick();
    wintest::Messages msgs;
    auto& lo = *SpreadsheetApplication::sharedSession();
    auto before = untitledWorkbooks(lo);
    // The first export leaves its own untitled workbook.
    form->btnExcelDownClick();
    const auto first = newWorkbook(lo, before);
    QVERIFY(first.is());

    // TUNO_B is renamed before the second export and renamed back before any check, so a failed
    // check does not leave the new name for later tests.
    admin_->exec("UPDATE zuvohr.hr_common_code SET hr_code_id_name = '업로드 시험 다' WHERE hr_code_id = 'TUNO_B'");
    form->edtSearch->setText(kSearch);  // the inquiry clears the search text
    form->btnInquiryClick();
    before = untitledWorkbooks(lo);
    form->btnExcelDownClick();
    const auto second = newWorkbook(lo, before);
    admin_->exec("UPDATE zuvohr.hr_common_code SET hr_code_id_name = '업로드 시험 나' WHERE hr_code_id = 'TUNO_B'");
    QVERIFY2(msgs.texts.isEmpty(), qPrintable(msgs.texts.join(" | ")));
    QVERIFY(second.is());
    SpreadsheetApplication reader;
    reader.createShared();
    reader.open(exportFile());
    // cellText counts rows and columns from 1, while sheetTexts indexes from 0. Both point at the
    // third row, second column, which is TUNO_B's name.
    QCOMPARE(reader.cellText(3, 2), QStringLiteral("업로드 시험 다"));  // rows ordered by the key: TUNO_B last
    reader.quit();
    QCOMPARE(sheetTexts(second, 3, 2)[2][1], QStringLiteral("업로드 시험 다"));
    // The second export replaced the file but did not change the workbook the first export opened.
    QCOMPARE(sheetTexts(first, 3, 2)[2][1], QStringLiteral("업로드 시험 나"));  // the first one untouched

    // No groups found: nothing written.
    QFile::remove(exportFile());
    // A search text that matches no group.
    form->edtSearch->setText("업로드 시험 없음");
    form->btnInquiryClick();
    QCOMPARE(form->vtCd.recordCount(), 0);
    form->btnExcelDownClick();
    // A single notice; the test checks below that no file was written.
    QCOMPARE(msgs.texts, QStringList{kExportNothing});
    QVERIFY(!QFile::exists(exportFile()));
}

// A program folder where no file can be created (here: its path runs through
// a regular file, which stops an administrator too): the export goes to the
// documents folder and the user is told where.
void TestExchangeWindow::exportFallbackIsTold() {
    auto form = wintest::newForm();
    form->edtSearch->setText(kSearch);
    form->btnInquiryClick();
    QCOMPARE(form->vtCd.recordCount(), 2);
    // An empty regular file, created and closed inside the block.
    const QString blocker = dir_.filePath("program-file");
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A folder path below a regular file cannot be created, so the export cannot write there.
    form->exportFolderOverride = blocker + "/bin";
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    // HOME is pointed at a fresh temporary folder, and the documents location is checked to lie
    // inside it. This keeps the fallback file out of the real documents folder.
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY2(documents.startsWith(home.path()), qPrintable(documents));
    const QString written = QDir(documents).filePath(kExportFileName);
    auto& lo = *SpreadsheetApplication::sharedSession();
    const auto before = untitledWorkbooks(lo);
    QFile::remove(exportFile());
    wintest::Messages msgs;
    form->Memo1->clear();
    form->btnExcelDownClick();
    // HOME is restored before the checks, so a failed check does not leave it changed.
    qputenv("HOME", oldHome);
    QCOMPARE(msgs.texts.size(), 1);
    QCOMPARE(msgs.texts.first(),
             QStringLiteral("엑셀출력: 프로그램 폴더에 쓸 수 없어 %1 에 저장했습니다.").arg(written));
    // The same text goes into the group log.
    QVERIFY(form->Memo1->toPlainText().contains(msgs.texts.first()));
    QVERIFY(QFile::exists(written));
    // Nothing was written in the program folder.
    QVERIFY(!QFile::exists(exportFile()));
    QVERIFY(!QApplication::overrideCursor());
    // The shown workbook is made from the file written there.
    const auto book = newWorkbook(lo, before);
    QVERIFY(book.is());
    // The new workbook shows the current name of TUNO_B.
    QCOMPARE(sheetTexts(book, 3, 2)[2][1], QStringLiteral("업로드 시험 나"));
}

void TestExchangeWindow::noOfficeCanBeStarted() {
    // An office that cannot start (here: no folder for its profile) is reported
    // as a missing spreadsheet application; nothing changes.
    const QString path = workbook("no-office.ods", {kHeads.mid(0, 2), {"TUNO_A", "01"}}, "calc8");
    auto form = formOnGroup("TUNO_A");
    // Staged before the upload, so the check at the end shows the failed upload left the staging
    // as it was.
    stageDirect(*form, {{"A", "B"}, {"TUNO_A", "77"}});
    // The office is shut down and the shared session ended, so both actions below must start an
    // office of their own.
    writer_.quit();
    SpreadsheetApplication::endSharedSession(true);
    QFile::remove(exportFile());
    const QByteArray tmp = qgetenv("TMPDIR");
    // TMPDIR is pointed at a folder that does not exist, so a new office has no folder for its
    // profile.
    qputenv("TMPDIR", dir_.filePath("no-such-folder").toLocal8Bit());
    wintest::Messages msgs;
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    form->btnExcelDownClick();
    // qgetenv gives a null array when the variable was not set. In that case TMPDIR is removed
    // again, not set to an empty value.
    if (tmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    // Upload and export each report the missing spreadsheet application once, in that order.
    QCOMPARE(msgs.texts.join(" | "), (QStringList{kNoSpreadsheetApp, kNoSpreadsheetApp}).join(" | "));
    QCOMPARE(column(form->vtCdValue, "hr_code_value"), QStringList{"77"});
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!QFile::exists(exportFile()));
    // No shared session was started; init starts it again for the next test.
    QVERIFY(!SpreadsheetApplication::sharedSession());
}

namespace {
QByteArray cp949(const QString& text, const char* charset = "CP949") {
    // Converts UTF-8 text to the named charset. The output buffer is twice the input size plus 8
    // bytes. out is cut to what iconv wrote, measured by the space left in ol. Example: "한글" is 6
    // UTF-8 bytes, so the buffer has 20. If 4 bytes are written, ol is 16 and out is cut to 4.
    iconv_t cd = iconv_open(charset, "UTF-8");
    QByteArray in = text.toUtf8(), out(in.size() * 2 + 8, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = size_t(in.size()), ol = size_t(out.size());
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    out.truncate(out.size() - qsizetype(ol));
    return out;
}
}  // namespace

void TestExchangeWindow::uploadReadsTextInItsEncoding_data() {
    QTest::addColumn<QString>("encoding");
    // Six ways of writing the same CSV text, each of which the upload must read as the same
    // Hangul.
    QTest::newRow("UTF-8") << "utf-8";
    QTest::newRow("UTF-8 with byte-order mark") << "bom";
    QTest::newRow("CP949") << "cp949";
    QTest::newRow("EUC-KR") << "euc-kr";
    QTest::newRow("UTF-16 with byte-order mark") << "utf-16le";
    QTest::newRow("UTF-16, big end first, with byte-order mark") << "utf-16be";
}

void TestExchangeWindow::uploadReadsTextInItsEncoding() {
    QFETCH(QString, encoding);
    // The Korean name and the circled one in the memo must survive each encoding.
    const QString text = QStringLiteral("코드ID,코드값,코드값명,정렬순서,사용여부,메모\nTUNO_A,01,한글 이름,1,Y,메모 ①\n");
    // The BOM case puts the three-byte UTF-8 byte-order mark before the UTF-8 text. The two UTF-16
    // cases take plain UTF-8 here and are replaced below.
    QByteArray bytes = encoding == "cp949"    ? cp949(text)
                       : encoding == "euc-kr" ? cp949(text, "EUC-KR")
                       : encoding == "bom"                          ? QByteArray("\xEF\xBB\xBF") + text.toUtf8()
                                                                    : text.toUtf8();
    if (encoding.startsWith("utf-16")) {
        // WriteBom makes the encoder start with the byte-order mark of the chosen byte order.
        QStringEncoder utf16(encoding == "utf-16le" ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                             QStringConverter::Flag::WriteBom);
        bytes = utf16(text);
    }
    // The file is named after the encoding and ends in .csv.
    const QString path = dir_.filePath(encoding + ".csv");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    auto form = formOnGroup("TUNO_A");
    wintest::Messages msgs;
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    QVERIFY2(msgs.texts.isEmpty(), qPrintable(msgs.texts.join(" | ")));
    QCOMPARE(column(form->vtCdValue, "hr_code_value_name"), QStringList{"한글 이름"});
    form->btnApplyClick();
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyDone + "\r\r1행 중 반영 1행, 변경 없음 0행, 반영 안 됨 0행"}));
    // On the server, byte for byte: no replacement characters (EF BF BD).
    QCOMPARE(admin_->scalar("SELECT HEX(CONCAT(hr_code_value_name, '|', hr_memo)) FROM zuvohr.hr_common_code_value "
                            "WHERE hr_code_id = 'TUNO_A' AND hr_code_value = '01'"),
             QString::fromLatin1(QStringLiteral("한글 이름|메모 ①").toUtf8().toHex().toUpper()));
}

void TestExchangeWindow::uploadReadsTheWorkbooksActiveSheet_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("filter");
    QTest::newRow("xls") << "active.xls" << "MS Excel 97";
    QTest::newRow("xlsx") << "active.xlsx" << "Calc MS Excel 2007 XML";
    QTest::newRow("ods") << "active.ods" << "calc8";
}

void TestExchangeWindow::uploadReadsTheWorkbooksActiveSheet() {
    QFETCH(QString, file);
    QFETCH(QString, filter);
    // Made by the office itself: three sheets, the third one active.
    const QString path = dir_.filePath(file);
    try {
        // The main sheet, then two named extra sheets. Index 2 counts from 0, so the third sheet,
        // "셋째", is active.
        writer_.writeWorkbook(path, filter, {kHeads.mid(0, 6), {"TUNO_A", "01", "첫째 시트", 1, "Y"}},
                              {{"둘째", {kHeads.mid(0, 6), {"TUNO_A", "02", "둘째 시트", 1, "Y"}}},
                               {"셋째", {kHeads.mid(0, 6), {"TUNO_A", "03", "셋째 시트", 1, "Y"}, {"TUNO_A", "04", "셋째 시트", 2, "Y"}}}},
                              2);
    } catch (const std::exception& e) {
        // A format the office cannot write fails the test with the exception's own text.
        QFAIL(e.what());
    }
    auto form = formOnGroup("TUNO_A");
    wintest::Messages msgs;
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    QVERIFY2(msgs.texts.isEmpty(), qPrintable(msgs.texts.join(" | ")));
    // Only the active sheet's two rows, 03 and 04, are staged.
    QCOMPARE(column(form->vtCdValue, "hr_code_value"), (QStringList{"03", "04"}));
    form->btnApplyClick();
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyDone + "\r\r2행 중 반영 2행, 변경 없음 0행, 반영 안 됨 0행"}));
    const auto rows = admin_->rows("SELECT hr_code_value, hr_code_value_name FROM zuvohr.hr_common_code_value "
                                   "WHERE hr_code_id = 'TUNO_A' ORDER BY hr_code_value");
    QCOMPARE(int(rows.size()), 2);
    // After the apply, the server holds the third sheet's rows.
    QCOMPARE(rows[0], (QStringList{"03", "셋째 시트"}));
}

void TestExchangeWindow::uploadRunsNoMacro() {
    // A flat ODS whose opening would write a marker file from Basic.
    const QString marker = dir_.filePath("macro-ran.txt");
    const QString path = dir_.filePath("onload.fods");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The Basic module would write a marker file if it ran. The path is placed in it through arg.
    const QString basic = QStringLiteral("Sub OnLoad\n  Dim n As Integer\n  n = FreeFile\n  Open \"%1\" For Output As #n\n"
                                         "  Print #n, \"ran\"\n  Close #n\nEnd Sub\n").arg(marker);
    // A flat ODS document holding the module, a load event bound to it, and one sheet with the
    // heading and one data row: TUNO_A, 09, two empty repeated cells for name and sort order, and
    // Y.
    f.write(QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
                "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                "xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\" "
                "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:ooo=\"http://openoffice.org/2004/office\" "
                "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
                "<office:scripts><office:script script:language=\"ooo:Basic\"><ooo:libraries>"
                "<ooo:library-embedded ooo:name=\"Standard\"><ooo:module ooo:name=\"Module1\">"
                "<ooo:source-code>%1</ooo:source-code></ooo:module></ooo:library-embedded></ooo:libraries>"
                "</office:script><office:event-listeners><script:event-listener script:language=\"ooo:script\" "
                "script:event-name=\"office:load\" "
                "xlink:href=\"vnd.sun.star.script:Standard.Module1.OnLoad?language=Basic&amp;location=document\" "
                "xlink:type=\"simple\"/></office:event-listeners></office:scripts><office:body><office:spreadsheet>"
                "<table:table table:name=\"S\"><table:table-row>"
                "<table:table-cell office:value-type=\"string\"><text:p>코드ID</text:p></table:table-cell>"
                "<table:table-cell office:value-type=\"string\"><text:p>코드값</text:p></table:table-cell>"
                "<table:table-cell office:value-type=\"string\"><text:p>코드값명</text:p></table:table-cell>"
                "<table:table-cell office:value-type=\"string\"><text:p>정렬순서</text:p></table:table-cell>"
                "<table:table-cell office:value-type=\"string\"><text:p>사용여부</text:p></table:table-cell>"
                "<table:table-cell office:value-type=\"string\"><text:p>메모</text:p></table:table-cell>"
                "</table:table-row><table:table-row>"
                "<table:table-cell office:value-type=\"string\"><text:p>TUNO_A</text:p></table:table-cell>"
                "<table:table-cell office:value-type=\"string\"><text:p>09</text:p></table:table-cell>"
                "<table:table-cell table:number-columns-repeated=\"2\"/>"
                "<table:table-cell office:value-type=\"string\"><text:p>Y</text:p></table:table-cell>"
                "</table:table-row></table:table></office:spreadsheet></office:body></office:document>\n")
                .arg(basic.toHtmlEscaped())
                .toUtf8());
    f.close();
    auto form = formOnGroup("TUNO_A");
    wintest::Messages msgs;
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    QVERIFY2(msgs.texts.isEmpty(), qPrintable(msgs.texts.join(" | ")));
    // No marker after the upload, so opening the file ran no macro.
    QVERIFY(!QFile::exists(marker));
    form->btnApplyClick();
    // The row from the macro file is staged and applied like any other.
    QCOMPARE(admin_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A' "
                            "AND hr_code_value = '09'"),
             QStringLiteral("1"));
    QVERIFY(!QFile::exists(marker));
}

void TestExchangeWindow::applyCanBeCancelled() {
    // With no declared length the four-digit values below are accepted; the guard puts length 2
    // back.
    admin_->exec("UPDATE zuvohr.hr_common_code SET hr_code_value_length = NULL WHERE hr_code_id = 'TUNO_A'");
    const auto restore = qScopeGuard([this] {
        admin_->exec("UPDATE zuvohr.hr_common_code SET hr_code_value_length = 2 WHERE hr_code_id = 'TUNO_A'");
    });
    auto form = formOnGroup("TUNO_A");
    form->vtCdValue.clear();
    QList<QStringList> sheet{{"A", "B", "C", "D", "E"}};
    // Values 0001 to 2000, padded to four digits, so their text order equals their number order
    // and MAX below finds the last one written.
    const int n = 2000;
    for (int i = 1; i <= n; ++i)
        sheet << QStringList{"TUNO_A", QStringLiteral("%1").arg(i, 4, 10, QChar('0')), "값", "", "Y"};
    stageDirect(*form, sheet);
    wintest::Messages msgs;
    form->Memo1->clear();
    // The writes go over a link that holds everything 5 ms each way, so the
    // apply lasts long enough for its progress dialog to show on any server.
    const QByteArray serverPort = qgetenv("ZUVO_DB_PORT");
    testdb::FaultProxy proxy("127.0.0.1", serverPort.toInt());
    // Each way is delayed by 5 ms, so 2000 writes last long enough for the progress dialog to
    // appear.
    proxy.setDelay(5);
    qputenv("ZUVO_DB_PORT", QByteArray::number(proxy.port()));
    // Drops kept links, so the apply connects again through the proxy.
    form->gateway.dropKeptLinks();
    // Cancel as soon as the progress dialog is there.
    QTimer poll;
    // Every 20 ms, any progress dialog among the top-level widgets is cancelled.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w)) p->cancel();
    });
    poll.start(20);
    form->btnApplyClick();
    poll.stop();
    qputenv("ZUVO_DB_PORT", serverPort);
    form->gateway.dropKeptLinks();
    // Some rows were written, but not all 2000.
    const int written = admin_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A'").toInt();
    QVERIFY2(written > 0 && written < n, qPrintable(QString::number(written)));
    // The cancel's own text first, then how many rows went in before the cancel.
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyCancelled + QStringLiteral("\r취소 전까지 %1건이 반영되었습니다.").arg(written)}));
    // The rows before the stop are written, in order; the log says where it stopped.
    QCOMPARE(admin_->scalar("SELECT MAX(hr_code_value) FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A'"),
             QStringLiteral("%1").arg(written, 4, 10, QChar('0')));
    // Example: with 37 rows written, the last value is "0037" and next is "TUNO_A-0038". mid(7)
    // skips the seven characters "TUNO_A-" and gives "0038".
    const QString next = QStringLiteral("TUNO_A-%1").arg(written + 1, 4, 10, QChar('0'));
    QVERIFY2(form->Memo1->toPlainText().contains("중단") && form->Memo1->toPlainText().contains(next),
             qPrintable(form->Memo1->toPlainText().right(300)));
    // The grid and the value boxes, left behind during the walk, show where it stopped.
    QCOMPARE(form->vtCdValue.text("hr_code_value"), next.mid(7));
    // The grid's current row matches the staging cursor.
    QCOMPARE(form->grdCdValue->currentIndex().row(), form->vtCdValue.recNo());
    QCOMPARE(form->edtValueId->text(), next.mid(7));
}

// Creates the application object, runs the slots, and returns the test result. The moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestExchangeWindow)
#include "test_exchange_window.moc"

// The three spreadsheet handlers of the main window against the private
// MariaDB and a headless LibreOffice: upload into the staging table, bulk
// apply through the gateway, export of the group grid. Code groups TUNO_*.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <signal.h>
#include <unistd.h>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCellRange.hpp>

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
Q_DECLARE_METATYPE(Sheet)

namespace {

// Names of our groups only ("_" would be a wildcard in the search).
const QString kSearch = QStringLiteral("업로드 시험");
const QVariantList kHeads = {"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모", "변경사원", "변경일시"};

// Children of this process that still run (office launchers of our own sessions).
int officeChildren() {
    int n = 0;
    for (const zuvo::ProcessEntry& p : zuvo::childProcesses(getpid()))
        if (p.state != 'Z') ++n;
    return n;
}

QStringList column(const zuvo::VirtualTable& t, const QString& field) {
    QStringList out;
    const int i = t.fieldIndex(field);
    for (const zuvo::Row& r : t.allRows()) out << r.value(i).toString();
    return out;
}

// Untitled spreadsheet documents open in an office, newest last.
QList<Reference<css::sheet::XSpreadsheetDocument>> untitledWorkbooks(zuvo::uno::LoSession& lo) {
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
    Reference<css::sheet::XSpreadsheetDocument> found;
    for (const auto& doc : untitledWorkbooks(lo)) {
        bool old = false;
        for (const auto& b : before) old = old || b == doc;
        if (!old) {
            if (found.is()) return {};  // more than one: not what the test expects
            found = doc;
        }
    }
    return found;
}

QList<QStringList> sheetTexts(const Reference<css::sheet::XSpreadsheetDocument>& doc, int rows, int cols) {
    Reference<css::container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(0), UNO_QUERY_THROW);
    const auto data = Reference<css::sheet::XCellRangeData>(
                          sheet->getCellRangeByPosition(0, 0, cols - 1, rows - 1), UNO_QUERY_THROW)
                          ->getDataArray();
    QList<QStringList> out;
    for (const auto& line : data) {
        QStringList l;
        for (const Any& a : line) {
            double v;
            rtl::OUString s;
            l << ((a >>= v) ? SpreadsheetApplication::numberText(v) : (a >>= s) ? zuvo::uno::toQ(s) : QString());
        }
        out << l;
    }
    return out;
}

}  // namespace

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
    void uploadRefusals_data();
    void uploadRefusals();
    void applyOutcomes();
    void applyAnswerNoAndNothingStaged();
    void exportShownColumnsAndNewWorkbook_data();
    void exportShownColumnsAndNewWorkbook();
    void exportReplacesFileAndNeedsGroups();
    void noOfficeCanBeStarted();

private:
    QString workbook(const QString& name, const Sheet& rows, const QString& filter = "Calc MS Excel 2007 XML");
    std::unique_ptr<TForm1> formOnGroup(const QString& group, const QString& staff = wintest::kAdmin);
    void stageDirect(TForm1& form, const QList<QStringList>& sheet);
    QString exportFile() const { return QDir(QCoreApplication::applicationDirPath()).filePath(kExportFileName); }

    std::unique_ptr<testdb::Admin> admin_;
    QTemporaryDir dir_;
    SpreadsheetApplication writer_;  // the shared office: fixtures, checks, and the export's workbooks
};

void TestExchangeWindow::initTestCase() {
    QVERIFY(dir_.isValid());
    admin_ = std::make_unique<testdb::Admin>();
    wintest::registerSelf(*admin_);
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TUNO\\_%'");
    admin_->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TUNO\\_%'");
    admin_->exec("INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                 "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, mpst_code, p_day) VALUES "
                 "('TUNO_A', '업로드 시험 가', 2, 'A', 'N', 'Y', '첫 그룹', '2017000001', '2025-01-02 03:04:05'),"
                 "('TUNO_B', '업로드 시험 나', 3, 'B', 'N', 'Y', NULL, NULL, NULL)");
    writer_.createShared();
}

void TestExchangeWindow::cleanupTestCase() {
    if (admin_) {
        admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TUNO\\_%'");
        admin_->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TUNO\\_%'");
    }
    QFile::remove(exportFile());
    writer_.quit();
    SpreadsheetApplication::endSharedSession(true);
}

void TestExchangeWindow::init() {
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TUNO\\_%'");
}

QString TestExchangeWindow::workbook(const QString& name, const Sheet& rows, const QString& filter) {
    const QString path = dir_.filePath(name);
    writer_.writeWorkbook(path, filter, rows);
    return path;
}

std::unique_ptr<TForm1> TestExchangeWindow::formOnGroup(const QString& group, const QString& staff) {
    auto form = wintest::newForm(staff);
    form->edtSearch->setText(kSearch);
    form->btnInquiryClick();
    for (int i = 0; i < form->vtCd.recordCount(); ++i) {
        form->vtCd.moveTo(i);
        if (form->vtCd.text("hr_code_id") == group) break;
    }
    return form;
}

void TestExchangeWindow::stageDirect(TForm1& form, const QList<QStringList>& sheet) {
    const StagingOutcome o = stageUpload(
        form.vtCdValue, int(sheet.size()), int(sheet.first().size()),
        [&](int r, int c) { return sheet[r - 1].value(c - 1); }, [](BlankCell) { return true; });
    QCOMPARE(o.status, StagingOutcome::Finished);
}

void TestExchangeWindow::uploadStagesTheSelectedGroupAndApplies_data() {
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
    const QString quoted = QStringLiteral("O'Brien \"큰\" 값\\");
    const QString path = workbook(file, {kHeads.mid(0, 6),
                                         {"TUNO_A", "01", "하나", 1, "Y", "m1"},
                                         {"TUNO_B", "01", "다른 그룹", 2, "Y", ""},
                                         {" TUNO_A ", "02", quoted, QVariant(), "N", quoted}},
                                  filter);
    auto form = formOnGroup("TUNO_A");
    QCOMPARE(form->vtCd.text("hr_code_id"), QStringLiteral("TUNO_A"));
    wintest::Messages msgs;
    form->btnApply->setEnabled(false);
    const int offices = officeChildren();
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    QVERIFY2(msgs.texts.isEmpty(), qPrintable(msgs.texts.join(" | ")));
    QCOMPARE(officeChildren(), offices);  // the hidden instance is gone
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(column(form->vtCdValue, "hr_code_id"), (QStringList{"TUNO_A", "TUNO_B", "TUNO_A"}));
    QCOMPARE(form->vtCdValue.recordCount(), 2);
    QCOMPARE(form->grdviCdValue->rowCount(), 2);
    QVERIFY(form->btnApply->isEnabled());
    const int sortField = form->vtCdValue.fieldIndex("hr_sort_seq");
    QVERIFY(form->vtCdValue.allRows()[2].value(sortField).isNull());  // empty sort order staged empty

    // The block read stages exactly what reading cell by cell stages.
    {
        SpreadsheetApplication reader;
        reader.createShared();
        reader.open(path);
        zuvo::VirtualTable cellByCell("cells");
        cellByCell.setFieldDefs(form->vtCdValue.fieldDefs());
        stageUpload(cellByCell, reader.usedRowCount(), reader.usedColumnCount(),
                    [&](int r, int c) { return reader.cellText(r, c); }, [](BlankCell) { return true; });
        QCOMPARE(cellByCell.allRows(), form->vtCdValue.allRows());
    }

    // The apply sees the selected group only.
    form->btnApplyClick();
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyDone}));
    const auto rows = admin_->rows("SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, "
                                   "hr_memo, mpst_code, chk_svr FROM zuvohr.hr_common_code_value "
                                   "WHERE hr_code_id LIKE 'TUNO\\_%' ORDER BY hr_code_id, hr_code_value");
    QCOMPARE(int(rows.size()), 2);
    QCOMPARE(rows[0], (QStringList{"TUNO_A", "01", "하나", "1", "Y", "m1", wintest::kAdmin, "1"}));
    QCOMPARE(rows[1], (QStringList{"TUNO_A", "02", quoted, "0", "N", quoted, wintest::kAdmin, "1"}));
    const QString history = admin_->scalar(
        "SELECT history FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A' AND hr_code_value = '02'");
    QVERIFY2(history.contains("O∬Brien ∬큰∬ 값\\"), qPrintable(history));
    QVERIFY(!history.contains('"') && !history.contains('\''));
}

void TestExchangeWindow::uploadQuestions_data() {
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("staged");
    QTest::addColumn<bool>("applyEnabled");
    QTest::newRow("both skipped") << QList<int>{zuvo::ui::Ok, zuvo::ui::Ok}
                                  << QStringList{kAskBlankCodeId, kAskBlankCodeValue} << QStringList{"01", "04"} << true;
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
    const QString path = workbook("blanks.ods", {kHeads.mid(0, 4),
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
        return r.buttons == zuvo::ui::Ok ? zuvo::ui::Ok : zuvo::ui::Button(answers.value(asked++, zuvo::ui::Ok));
    };
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    QCOMPARE(msgs.texts, texts);
    QCOMPARE(msgs.requests.first().buttons, int(zuvo::ui::No | zuvo::ui::Ok));
    QCOMPARE(column(form->vtCdValue, "hr_code_value"), staged);
    QCOMPARE(form->btnApply->isEnabled(), applyEnabled);
    QVERIFY(!QApplication::overrideCursor());
}

void TestExchangeWindow::uploadRefusals_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("needle");  // part of the message
    QTest::addColumn<QStringList>("staged");
    QTest::newRow("corrupt file") << "corrupt" << "broken.xlsx" << QStringList{};
    QTest::newRow("not a workbook") << "text" << "letter.txt" << QStringList{};
    QTest::newRow("name longer than its field") << "long" << "3행 C열" << QStringList{"01"};
    QTest::newRow("sort order not whole") << "sort" << "3행 D열" << QStringList{"01"};
    QTest::newRow("nine columns") << "nine" << "2행 I열" << QStringList{};
}

void TestExchangeWindow::uploadRefusals() {
    QFETCH(QString, kind);
    QFETCH(QString, needle);
    QFETCH(QStringList, staged);
    QString path;
    if (kind == "corrupt" || kind == "text") {
        path = dir_.filePath(kind == "corrupt" ? "broken.xlsx" : "letter.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kind == "corrupt" ? QByteArray("PK\x03\x04garbage", 11).repeated(100) : QByteArray("Dear reader,\n"));
    } else {
        const QVariant bad2 = kind == "long" ? QVariant(QString(51, QChar(u'가'))) : QVariant("하나");
        const QVariant bad3 = kind == "sort" ? QVariant("1.5") : QVariant(2);
        Sheet rows = {kHeads.mid(0, 6), {"TUNO_A", "01", "하나", 1, "Y", ""}, {"TUNO_A", "02", bad2, bad3, "Y", ""}};
        if (kind == "nine") {
            rows[0] = kHeads + QVariantList{"아홉째"};
            rows[1] << "" << "" << "x";
        }
        path = workbook(kind + ".xlsx", rows);
    }
    auto form = formOnGroup("TUNO_A");
    wintest::Messages msgs;
    const int offices = officeChildren();
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    QCOMPARE(msgs.texts.size(), 1);
    QVERIFY2(msgs.texts.first().contains(needle), qPrintable(msgs.texts.first()));
    QCOMPARE(column(form->vtCdValue, "hr_code_value"), staged);
    QCOMPARE(officeChildren(), offices);
    QVERIFY(!QApplication::overrideCursor());
}

void TestExchangeWindow::applyOutcomes() {
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                 "hr_sort_seq, hr_use_yn, hr_memo) VALUES ('TUNO_A', '01', '하나', 1, 'Y', 'memo'),"
                 "('TUNO_A', '02', '둘', 2, 'Y', 'memo'), ('TUNO_A', '05', '다섯', NULL, 'Y', '')");
    auto form = formOnGroup("TUNO_A");
    form->vtCdValue.clear();
    stageDirect(*form, {{"A", "B", "C", "D", "E", "F"},
                        {"TUNO_A", "01", "하나", "1", "Y", "memo"},           // unchanged
                        {"TUNO_A", "02", "둘", "2", "Y", "Memo"},             // memo differs in case only
                        {"TUNO_A", "03", "셋", "99999999999", "Y", ""},      // the server refuses it
                        {"TUNO_A", "04", "넷", "4", "Y", ""},                 // new
                        {"TUNO_A", "05", "다섯", "", "Y", ""}});              // empty sort 0 vs stored empty
    wintest::Messages msgs;
    form->Memo1->clear();
    form->btnApplyClick();
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, "일괄반영실패\rTUNO_A-03\r"}));
    QVERIFY(form->Memo1->toPlainText().split('\n').contains("01  Continue"));
    QVERIFY(form->ashSQL_bak.startsWith("UPDATE hr_common_code_value SET hr_code_value_name = \"다섯\", hr_sort_seq = 0,"));
    const auto rows = admin_->rows("SELECT hr_code_value, hr_sort_seq, hr_memo, history = '' FROM "
                                   "zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A' ORDER BY hr_code_value");
    QCOMPARE(int(rows.size()), 4);
    QCOMPARE(rows[0], (QStringList{"01", "1", "memo", "1"}));  // not written
    QCOMPARE(rows[1], (QStringList{"02", "2", "Memo", "0"}));
    QCOMPARE(rows[2], (QStringList{"04", "4", "", "0"}));
    QCOMPARE(rows[3], (QStringList{"05", "0", "", "0"}));
    // Each written row got exactly one history entry.
    QCOMPARE(admin_->scalar("SELECT (LENGTH(history) - LENGTH(REPLACE(history, '[" + wintest::kAdmin +
                            "]-(', ''))) / LENGTH('[" + wintest::kAdmin +
                            "]-(') FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A' AND hr_code_value = '02'"),
             QStringLiteral("1.0000"));
}

void TestExchangeWindow::applyAnswerNoAndNothingStaged() {
    auto form = formOnGroup("TUNO_A");
    wintest::Messages msgs;
    form->vtCdValue.clear();
    form->btnApplyClick();
    QCOMPARE(msgs.texts, QStringList{kApplyNothingStaged});

    stageDirect(*form, {{"A", "B"}, {"TUNO_A", "01"}});
    msgs.clear();
    msgs.answer = [](const zuvo::ui::MessageRequest& r) {
        return r.buttons == zuvo::ui::Ok ? zuvo::ui::Ok : zuvo::ui::No;
    };
    form->btnApplyClick();
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyCancelled}));
    QCOMPARE(admin_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TUNO_A'"),
             QStringLiteral("0"));
}

void TestExchangeWindow::exportShownColumnsAndNewWorkbook_data() {
    QTest::addColumn<QString>("staff");
    QTest::addColumn<bool>("idShown");
    QTest::newRow("administrator") << wintest::kAdmin << true;
    QTest::newRow("not an administrator") << wintest::kStaff << false;
}

void TestExchangeWindow::exportShownColumnsAndNewWorkbook() {
    QFETCH(QString, staff);
    QFETCH(bool, idShown);
    auto form = wintest::newForm(staff);
    form->edtSearch->setText(kSearch);
    form->btnInquiryClick();
    QCOMPARE(form->vtCd.recordCount(), 2);
    QFile::remove(exportFile());
    const auto before = untitledWorkbooks(*SpreadsheetApplication::sharedSession());
    wintest::Messages msgs;
    form->btnExcelDownClick();
    QVERIFY2(msgs.texts.isEmpty(), qPrintable(msgs.texts.join(" | ")));
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(QFile::exists(exportFile()));

    QStringList captions;
    for (const VtModel::Column& c : form->grdviCd->columns())
        if (c.visible) captions << c.caption;
    QCOMPARE(captions.contains("코드ID"), idShown);
    QCOMPARE(captions.size(), idShown ? 9 : 8);

    // The file itself, read through the office.
    SpreadsheetApplication reader;
    reader.createShared();
    reader.open(exportFile());
    QCOMPARE(reader.usedRowCount(), 3);
    QCOMPARE(reader.usedColumnCount(), captions.size());
    const QList<QStringList> cells = reader.readBlock(3, int(captions.size()));
    QCOMPARE(cells[0], captions);
    const int nameCol = int(captions.indexOf("코드명"));
    QCOMPARE(cells[1][nameCol], QStringLiteral("업로드 시험 가"));
    QCOMPARE(cells[1][captions.indexOf("코드값길이")], QStringLiteral("2"));
    QCOMPARE(cells[1][captions.indexOf("최종변경일시")], QStringLiteral("2025-01-02 03:04:05"));
    QCOMPARE(cells[2][nameCol], QStringLiteral("업로드 시험 나"));
    if (idShown) QCOMPARE(cells[1][0], QStringLiteral("TUNO_A"));
    reader.quit();

    // A new untitled workbook made from it is open in the office.
    const auto book = newWorkbook(*SpreadsheetApplication::sharedSession(), before);
    QVERIFY(book.is());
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
    form->btnExcelDownClick();
    const auto first = newWorkbook(lo, before);
    QVERIFY(first.is());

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
    QCOMPARE(reader.cellText(3, 2), QStringLiteral("업로드 시험 다"));  // rows ordered by the key: TUNO_B last
    reader.quit();
    QCOMPARE(sheetTexts(second, 3, 2)[2][1], QStringLiteral("업로드 시험 다"));
    QCOMPARE(sheetTexts(first, 3, 2)[2][1], QStringLiteral("업로드 시험 나"));  // the first one untouched

    // No groups found: nothing written.
    QFile::remove(exportFile());
    form->edtSearch->setText("업로드 시험 없음");
    form->btnInquiryClick();
    QCOMPARE(form->vtCd.recordCount(), 0);
    form->btnExcelDownClick();
    QCOMPARE(msgs.texts, QStringList{kExportNothing});
    QVERIFY(!QFile::exists(exportFile()));
}

void TestExchangeWindow::noOfficeCanBeStarted() {
    // An office that cannot start (here: no folder for its profile) is reported
    // as a missing spreadsheet application; nothing changes.
    const QString path = workbook("no-office.ods", {kHeads.mid(0, 2), {"TUNO_A", "01"}}, "calc8");
    auto form = formOnGroup("TUNO_A");
    stageDirect(*form, {{"A", "B"}, {"TUNO_A", "77"}});
    writer_.quit();
    SpreadsheetApplication::endSharedSession(true);
    QFile::remove(exportFile());
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", dir_.filePath("no-such-folder").toLocal8Bit());
    wintest::Messages msgs;
    form->uploadFileOverride = path;
    form->btnExcelUpClick();
    form->btnExcelDownClick();
    qputenv("TMPDIR", tmp);
    QCOMPARE(msgs.texts.join(" | "), (QStringList{kNoSpreadsheetApp, kNoSpreadsheetApp}).join(" | "));
    QCOMPARE(column(form->vtCdValue, "hr_code_value"), QStringList{"77"});
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!QFile::exists(exportFile()));
    QVERIFY(!SpreadsheetApplication::sharedSession());
}

QTEST_MAIN(TestExchangeWindow)
#include "test_exchange_window.moc"

// The dry run before the bulk apply: counts from one read per group in the
// value log and the status bar, then the apply writes exactly the rows the
// dry run counted as new or changed; the question and its texts stay as they
// were. Code groups TAPV_*; no office needed (rows are staged directly).
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <QAction>
#include <QComboBox>

#include "app/apply_preview_dialog.h"
#include "sheet/exchange/apply_plan.h"
#include "sheet/exchange/staging.h"
#include "window_fixture.h"

using namespace zuvo::exchange;

namespace {

const QString kGroupRead = QStringLiteral("SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, "
                                         "hr_memo FROM hr_common_code_value WHERE hr_code_id");

int linesStartingWith(const QPlainTextEdit* log, const QString& head) {
    int n = 0;
    for (const QString& l : log->toPlainText().split('\n'))
        if (l.startsWith(head)) ++n;
    return n;
}

}  // namespace

class TestApplyPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void countsMatchWhatTheApplyWrites();
    void answerNoWritesNothingAndKeepsTheTexts();
    void anotherWriterBetweenPlanAndWrite();
    void changedRowsSideBySideWhenChosen();
    void stagedRowsOfTwoGroupsReadOncePerGroup();
    void everyRowListedAndFilteredByKind();
    void collationDecidesAsTheServer_data();
    void collationDecidesAsTheServer();

private:
    std::unique_ptr<TForm1> formOnGroup(const QString& group);
    void stage(TForm1& form, const QList<QStringList>& rows);
    QMap<QString, QStringList> stored(const QString& group);
    std::unique_ptr<testdb::Admin> admin_;
};

void TestApplyPreview::initTestCase() {
    admin_ = std::make_unique<testdb::Admin>();
    wintest::registerSelf(*admin_);
    cleanupTestCase();
    admin_->exec("INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                 "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo) VALUES "
                 "('TAPV_A', '미리보기 시험 가', 2, 'A', 'N', 'Y', ''), ('TAPV_B', '미리보기 시험 나', 2, 'A', 'N', 'Y', ''),"
                 "('TAPV_C', '미리보기 시험 다', NULL, 'C', 'N', 'Y', '')");
}

void TestApplyPreview::cleanupTestCase() {
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TAPV\\_%'");
    admin_->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TAPV\\_%'");
}

void TestApplyPreview::init() {
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TAPV\\_%'");
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                 "hr_sort_seq, hr_use_yn, hr_memo, history) VALUES ('TAPV_A', '01', '하나', 1, 'Y', 'memo', 'h1'),"
                 "('TAPV_A', '02', '둘', 2, 'Y', 'memo', 'h2'), ('TAPV_A', '05', '다섯', NULL, 'Y', '', 'h5'),"
                 "('TAPV_B', '01', '비 하나', 1, 'Y', '', 'hb')");
}

std::unique_ptr<TForm1> TestApplyPreview::formOnGroup(const QString& group) {
    auto form = wintest::newForm();
    form->edtSearch->setText(QStringLiteral("미리보기 시험"));
    form->btnInquiryClick();
    for (int i = 0; i < form->vtCd.recordCount(); ++i) {
        form->vtCd.moveTo(i);
        if (form->vtCd.text("hr_code_id") == group) break;
    }
    return form;
}

void TestApplyPreview::stage(TForm1& form, const QList<QStringList>& rows) {
    QList<QStringList> sheet = QList<QStringList>{{"A", "B", "C", "D", "E", "F"}} + rows;
    const StagingOutcome o = stageUpload(
        form.vtCdValue, int(sheet.size()), 6, [&](int r, int c) { return sheet[r - 1].value(c - 1); },
        [](BlankCell) { return true; });
    QCOMPARE(o.status, StagingOutcome::Finished);
}

// code value -> name, sort, use, memo, history
QMap<QString, QStringList> TestApplyPreview::stored(const QString& group) {
    QMap<QString, QStringList> out;
    for (const QStringList& r : admin_->rows("SELECT hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo, "
                                             "history FROM zuvohr.hr_common_code_value WHERE hr_code_id = '" + group + "'"))
        out.insert(r[0], r.mid(1));
    return out;
}

void TestApplyPreview::countsMatchWhatTheApplyWrites() {
    auto form = formOnGroup("TAPV_A");
    form->vtCdValue.clear();
    stage(*form, {{"TAPV_A", "01", "하나", "1", "Y", "memo"},        // unchanged
                  {"TAPV_A", "02", "둘", "2", "Y", "Memo"},          // changed (memo case)
                  {"TAPV_A", "03", "셋", "3", "Y", ""},              // refused by the server (below)
                  {"TAPV_A", "04", "넷", "4", "Y", ""},              // new
                  {"TAPV_A", "05", "다섯", "", "Y", ""},             // changed (0 against empty)
                  {"TAPV_A", "06", "여섯", "6", "N", "새 값"}});      // new
    // The upload refuses such a sort order itself; a row that reaches the
    // staging table another way still carries it to the apply.
    form->vtCdValue.moveTo(2);
    form->vtCdValue.setValue("hr_sort_seq", qint64(99999999999));
    const QMap<QString, QStringList> before = stored("TAPV_A");
    wintest::Messages msgs;
    form->Memo2->clear();
    form->btnApplyClick();
    QCOMPARE(msgs.texts.size(), 2);
    QCOMPARE(msgs.texts[0], kApplyQuestion);
    // The refused row is named with the plan's reason; nothing of it was sent.
    QVERIFY2(msgs.texts[1].startsWith("일괄반영실패\rTAPV_A-03 (정렬순서 99999999999은(는) 허용 범위") &&
                 msgs.texts[1].endsWith("\r6행 중 반영 4행, 변경 없음 1행, 반영 안 됨 1행") &&
                 msgs.texts[1].count('\r') == 3,
             qPrintable(msgs.texts[1]));

    // The dry run: one read for the group, the counts and the refused row with its reason.
    QCOMPARE(linesStartingWith(form->Memo2, kGroupRead), 1);
    const QString counts = QStringLiteral("일괄반영 미리보기: 신규 2건, 변경 2건, 동일 1건, 거부 1건");
    QVERIFY2(form->Memo2->toPlainText().contains(counts + "\n거부 TAPV_A-03: 정렬순서 99999999999"),
             qPrintable(form->Memo2->toPlainText()));
    QVERIFY(form->lblApplyPreview->text().startsWith(counts + " - 거부: TAPV_A-03: 정렬순서 99999999999"));
    QVERIFY(form->statusBar()->isAncestorOf(form->lblApplyPreview));
    QCOMPARE(form->lblStatusHint->text(), QStringLiteral("F1-도움말, F9-조회"));  // the hint beside the counts
    // The apply carries out the dry run's plan: it reads nothing of its own.
    QCOMPARE(linesStartingWith(form->Memo2, QStringLiteral("SELECT")), 2);  // the group's rule and its values

    // What the apply wrote is what the plan said, row by row.
    const QMap<QString, QStringList> after = stored("TAPV_A");
    QCOMPARE(after.keys(), (QStringList{"01", "02", "04", "05", "06"}));
    ApplyCounts written;
    for (const RowPlan& r : form->applyPreview.rows) {
        const QString code = r.staged.codeValue;
        const bool gotEntry = after.contains(code) && after[code][4] != before.value(code).value(4);
        switch (r.action) {
        case RowAction::Insert:
            QVERIFY2(!before.contains(code) && gotEntry, qPrintable(code));
            ++written.inserts;
            break;
        case RowAction::Update:
            QVERIFY2(before.contains(code) && gotEntry, qPrintable(code));
            QCOMPARE(after[code].mid(0, 4), (QStringList{r.staged.name, r.staged.sort, r.staged.use, r.staged.memo}));
            ++written.updates;
            break;
        case RowAction::Unchanged:
            QCOMPARE(after[code], before[code]);
            ++written.unchanged;
            break;
        case RowAction::Refused:
            QVERIFY(!after.contains(code));
            ++written.refused;
            break;
        }
    }
    QCOMPARE(written, form->applyPreview.counts());
    QCOMPARE(written, (ApplyCounts{2, 2, 1, 1}));
}

void TestApplyPreview::answerNoWritesNothingAndKeepsTheTexts() {
    auto form = formOnGroup("TAPV_A");
    form->vtCdValue.clear();
    stage(*form, {{"TAPV_A", "02", "바뀐 둘", "2", "Y", "memo"}, {"TAPV_A", "07", "일곱", "7", "Y", ""}});
    const QMap<QString, QStringList> before = stored("TAPV_A");
    wintest::Messages msgs;
    msgs.answer = [](const zuvo::ui::MessageRequest& r) { return r.buttons == zuvo::ui::Ok ? zuvo::ui::Ok : zuvo::ui::No; };
    form->btnApplyClick();
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyCancelled}));
    QCOMPARE(msgs.requests.first().buttons, int(zuvo::ui::Yes | zuvo::ui::No));
    QCOMPARE(stored("TAPV_A"), before);
    QCOMPARE(form->lblApplyPreview->text(), QStringLiteral("일괄반영 미리보기: 신규 1건, 변경 1건, 동일 0건, 거부 0건"));

    // Nothing staged: the nothing-staged message alone, no dry run.
    form->vtCdValue.clear();
    form->Memo2->clear();
    msgs.clear();
    form->btnApplyClick();
    QCOMPARE(msgs.texts, QStringList{kApplyNothingStaged});
    QCOMPARE(linesStartingWith(form->Memo2, kGroupRead), 0);
}

// Another program writes while the question stands: a row it left holding
// the staged values is unchanged (no second history entry, no duplicate
// refusal); a row it changed otherwise, even in letter case only, is refused
// as changed elsewhere and keeps its values; the other rows are written.
void TestApplyPreview::anotherWriterBetweenPlanAndWrite() {
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, "
                 "hr_use_yn, hr_memo, history) VALUES ('TAPV_A', '07', '일곱', 7, 'Y', 'memo', 'h7')");
    auto form = formOnGroup("TAPV_A");
    form->vtCdValue.clear();
    stage(*form, {{"TAPV_A", "01", "하나 새", "1", "Y", "memo"},    // the other writer sets the same values
                  {"TAPV_A", "02", "둘 새", "2", "Y", "memo"},      // the other writer renames it otherwise
                  {"TAPV_A", "04", "넷", "4", "Y", ""},             // the other writer inserts the same
                  {"TAPV_A", "05", "다섯", "5", "Y", ""},           // untouched: sort NULL -> 5
                  {"TAPV_A", "06", "여섯", "6", "Y", ""},           // the other writer inserts it otherwise
                  {"TAPV_A", "07", "일곱 새", "7", "Y", "memo"}});  // the other writer changes the memo's case
    wintest::Messages msgs;
    msgs.answer = [&](const zuvo::ui::MessageRequest& r) {
        if (r.text != kApplyQuestion) return zuvo::ui::Ok;
        admin_->exec("UPDATE zuvohr.hr_common_code_value SET hr_code_value_name = '하나 새', history = "
                     "CONCAT(history, 'x') WHERE hr_code_id = 'TAPV_A' AND hr_code_value = '01'");
        admin_->exec("UPDATE zuvohr.hr_common_code_value SET hr_code_value_name = '딴 이름' WHERE hr_code_id = 'TAPV_A' "
                     "AND hr_code_value = '02'");
        admin_->exec("UPDATE zuvohr.hr_common_code_value SET hr_memo = 'MEMO' WHERE hr_code_id = 'TAPV_A' "
                     "AND hr_code_value = '07'");
        admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                     "hr_sort_seq, hr_use_yn, hr_memo, history) VALUES ('TAPV_A', '04', '넷', 4, 'Y', '', 'x4'), "
                     "('TAPV_A', '06', '딴 여섯', 6, 'Y', '', 'x6')");
        return zuvo::ui::Yes;
    };
    form->btnApplyClick();
    QVERIFY2(form->lblApplyPreview->text().startsWith(QStringLiteral("일괄반영 미리보기: 신규 2건, 변경 4건, 동일 0건, 거부 0건")),
             qPrintable(form->lblApplyPreview->text()));
    QCOMPARE(msgs.texts.size(), 2);
    QCOMPARE(msgs.texts[1].split('\r'),
             (QStringList{"일괄반영실패",
                          "TAPV_A-02 (반영하는 사이에 다른 곳에서 변경되었습니다 (지금 저장된 값: 코드값명 \"딴 이름\"))",
                          "TAPV_A-06 (반영하는 사이에 다른 곳에서 변경되었습니다 (지금 저장된 값: 코드값명 \"딴 여섯\"))",
                          "TAPV_A-07 (반영하는 사이에 다른 곳에서 변경되었습니다 (지금 저장된 값: 메모 \"MEMO\"))", "",
                          "6행 중 반영 1행, 변경 없음 2행, 반영 안 됨 3행"}));
    const QMap<QString, QStringList> after = stored("TAPV_A");
    QCOMPARE(after["01"], (QStringList{"하나 새", "1", "Y", "memo", "h1x"}));  // the other writer's entry alone
    QCOMPARE(after["02"].mid(0, 5), (QStringList{"딴 이름", "2", "Y", "memo", "h2"}));
    QCOMPARE(after["04"], (QStringList{"넷", "4", "Y", "", "x4"}));
    QCOMPARE(after["05"].mid(0, 4), (QStringList{"다섯", "5", "Y", ""}));
    QVERIFY(after["05"][4].startsWith("h5") && after["05"][4].size() > 2);  // written, with its entry
    QCOMPARE(after["06"], (QStringList{"딴 여섯", "6", "Y", "", "x6"}));
    QCOMPARE(after["07"], (QStringList{"일곱", "7", "Y", "MEMO", "h7"}));
}

void TestApplyPreview::changedRowsSideBySideWhenChosen() {
    auto form = formOnGroup("TAPV_A");
    form->vtCdValue.clear();
    stage(*form, {{"TAPV_A", "02", "바뀐 둘", "2", "Y", "memo"},
                  {"TAPV_A", "03", "셋", "3", "Y", ""},
                  {"TAPV_A", "01", "하나", "1", "Y", "memo"}});
    form->vtCdValue.moveTo(1);
    form->vtCdValue.setValue("hr_sort_seq", qint64(3000000000));  // beyond the column's range
    form->actApplyPreviewDialog->setChecked(true);
    QStringList seen;
    // The window keeps its event loop running while the dry run reads: look
    // for the dialog until it is there.
    int tries = 0;
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<TApplyPreviewDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (++tries < 1000) QTimer::singleShot(10, this, answer);
            return;
        }
        seen << dialog->lblCounts->text();
        const QTableWidget* g = dialog->grdChanged;
        for (int c = 0; c < g->columnCount(); ++c)
            seen << g->horizontalHeaderItem(c)->text() + "=" + (g->rowCount() ? g->item(0, c)->text() : QString());
        seen << QString::number(g->rowCount()) << dialog->memRefused->toPlainText().section(':', 0, 0);
        dialog->btnOk->click();
    };
    QTimer::singleShot(0, this, answer);
    wintest::Messages msgs;
    msgs.answer = [](const zuvo::ui::MessageRequest& r) { return r.buttons == zuvo::ui::Ok ? zuvo::ui::Ok : zuvo::ui::No; };
    form->btnApplyClick();
    QCOMPARE(seen, (QStringList{"일괄반영 미리보기: 신규 0건, 변경 1건, 동일 1건, 거부 1건", "구분=변경", "행=",
                                "코드ID=TAPV_A", "코드값=02",
                                "코드값명(현재)=둘", "코드값명(반영)=바뀐 둘", "정렬순서(현재)=2", "정렬순서(반영)=2",
                                "사용여부(현재)=Y", "사용여부(반영)=Y", "메모(현재)=memo", "메모(반영)=memo", "1",
                                "TAPV_A-03"}));
    // Then the question as ever.
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyCancelled}));
}

void TestApplyPreview::stagedRowsOfTwoGroupsReadOncePerGroup() {
    // Before any inquiry every staged row is shown, so the apply walks both groups.
    auto form = wintest::newForm();
    stage(*form, {{"TAPV_A", "01", "하나", "1", "Y", "memo"},
                  {"TAPV_B", "01", "비 하나", "1", "Y", ""},
                  {"TAPV_A", "08", "여덟", "8", "Y", ""},
                  {"TAPV_B", "02", "비 둘", "2", "Y", ""},
                  {"TAPV_A", "08", "여덟!", "8", "Y", ""}});  // the same pair again: changes what the row before wrote
    wintest::Messages msgs;
    form->btnApplyClick();
    QCOMPARE(msgs.texts, (QStringList{kApplyQuestion, kApplyDone + "\r\r5행 중 반영 3행, 변경 없음 2행, 반영 안 됨 0행"}));
    QCOMPARE(linesStartingWith(form->Memo2, kGroupRead), 2);
    QCOMPARE(form->applyPreview.counts(), (ApplyCounts{2, 1, 2, 0}));
    QCOMPARE(stored("TAPV_A").value("08").value(0), QStringLiteral("여덟!"));
    QCOMPARE(stored("TAPV_B").value("02").value(0), QStringLiteral("비 둘"));
}

// The log lists every new and changed row (each changed field stored → staged)
// and every refused row; the dialog shows them and filters them by kind.
void TestApplyPreview::everyRowListedAndFilteredByKind() {
    auto form = formOnGroup("TAPV_A");
    form->vtCdValue.clear();
    stage(*form, {{"TAPV_A", "01", "하나", "1", "Y", "memo"},     // unchanged
                  {"TAPV_A", "02", "둘!", "2", "n", "Memo"},     // changed: name, use (folded), memo
                  {"TAPV_A", "07", "일곱", "7", "Y", ""},        // new
                  {"TAPV_A", "008", "팔", "8", "Y", ""},         // refused: longer than the group's length
                  {"TAPV_A", "09", "아홉", "9", "X", ""}});      // refused: use flag
    form->Memo2->clear();
    form->previewApply();
    QStringList rows;
    for (const QString& l : form->Memo2->toPlainText().split('\n'))
        if (!l.startsWith(QStringLiteral("SELECT"))) rows << l;
    QCOMPARE(rows, (QStringList{"일괄반영 미리보기: 신규 1건, 변경 1건, 동일 1건, 거부 2건",
                                "거부 TAPV_A-008: 코드값 \"008\"은(는) 3자로 코드값길이 2자와 다릅니다",
                                "거부 TAPV_A-09: 사용여부 \"X\"은(는) Y 또는 N이어야 합니다",
                                "변경 TAPV_A-02: 코드값명 \"둘\" → \"둘!\", 사용여부 \"Y\" → \"N\", 메모 \"memo\" → \"Memo\"",
                                "신규 TAPV_A-07: \"일곱\", 7, Y, \"\""}));

    TApplyPreviewDialog dialog(form->applyPreview);
    auto shown = [&] {
        QStringList out;
        for (int r = 0; r < dialog.grdChanged->rowCount(); ++r)
            if (!dialog.grdChanged->isRowHidden(r) && !dialog.grdChanged->isHidden())
                out << dialog.grdChanged->item(r, 0)->text() + " " + dialog.grdChanged->item(r, 3)->text();
        if (!dialog.memRefused->isHidden()) out << dialog.memRefused->toPlainText().split('\n');
        return out;
    };
    dialog.show();
    QCOMPARE(shown(), (QStringList{"변경 02", "신규 07", "TAPV_A-008: 코드값 \"008\"은(는) 3자로 코드값길이 2자와 다릅니다",
                                   "TAPV_A-09: 사용여부 \"X\"은(는) Y 또는 N이어야 합니다"}));
    dialog.cbKind->setCurrentIndex(1);
    QCOMPARE(shown(), QStringList{"신규 07"});
    dialog.cbKind->setCurrentIndex(2);
    QCOMPARE(shown(), QStringList{"변경 02"});
    dialog.cbKind->setCurrentIndex(3);
    QCOMPARE(shown(), (QStringList{"TAPV_A-008: 코드값 \"008\"은(는) 3자로 코드값길이 2자와 다릅니다",
                                   "TAPV_A-09: 사용여부 \"X\"은(는) Y 또는 N이어야 합니다"}));
}

// A staged "é" is the stored "e" under the tables' collation: the group read
// cannot tell, the server's look-up does; a value that differs from the one
// it is taken for by more than letter case is refused, with both spelled out.
void TestApplyPreview::collationDecidesAsTheServer_data() {
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("lines");     // the preview's row lines
    QTest::addColumn<QStringList>("after");  // stored code value, name, history empty
    QTest::addColumn<QString>("refusal");    // part of the failure message; empty when all is applied
    QTest::newRow("accent against stored") << QList<QStringList>{{"TAPV_C", "é", "이 새", "1", "Y", ""}} << ""
                                           << QStringList{"e", "이", "1"}
                                           << "TAPV_C-é (저장된 코드값 \"e\"(U+0065)과(와) 같은 값으로 처리되지만 글자가 "
                                              "다릅니다(시트: \"é\"(U+00E9)";
    QTest::newRow("letter case against stored") << QList<QStringList>{{"TAPV_C", "E", "이", "1", "Y", ""}} << ""
                                                << QStringList{"e", "이", "1"} << "";
    QTest::newRow("accent against the row before")
        << QList<QStringList>{{"TAPV_C", "á", "가", "2", "Y", ""}, {"TAPV_C", "a", "가 둘", "2", "y", ""}}
        << "신규 TAPV_C-á: \"가\", 2, Y, \"\"" << QStringList{"á", "가", "0", "e", "이", "1"}
        << "TAPV_C-a (저장된 코드값 \"á\"(U+00E1)과(와) 같은 값으로 처리되지만 글자가 다릅니다(시트: \"a\"(U+0061)";
}

void TestApplyPreview::collationDecidesAsTheServer() {
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, lines);
    QFETCH(QStringList, after);
    QFETCH(QString, refusal);
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                 "hr_sort_seq, hr_use_yn, hr_memo, history) VALUES ('TAPV_C', 'e', '이', 1, 'Y', '', '')");
    auto form = formOnGroup("TAPV_C");
    form->vtCdValue.clear();
    stage(*form, rows);
    wintest::Messages msgs;
    form->Memo2->clear();
    form->btnApplyClick();
    QCOMPARE(msgs.texts.size(), 2);
    if (refusal.isEmpty()) {
        QVERIFY2(msgs.texts[1].startsWith(kApplyDone + "\r\r") && msgs.texts[1].endsWith("반영 안 됨 0행"),
                 qPrintable(msgs.texts[1]));
    } else {
        QVERIFY2(msgs.texts[1].contains(refusal), qPrintable(msgs.texts[1]));
    }
    QStringList got;
    for (const QString& l : form->Memo2->toPlainText().split('\n'))
        if (l.startsWith(QStringLiteral("신규 ")) || l.startsWith(QStringLiteral("변경 "))) got << l;
    QCOMPARE(got.join('\n'), lines);
    QStringList stored;
    for (const QStringList& r : admin_->rows("SELECT hr_code_value, hr_code_value_name, history = '' FROM "
                                             "zuvohr.hr_common_code_value WHERE hr_code_id = 'TAPV_C' ORDER BY hr_code_value"))
        stored << r;
    QCOMPARE(stored, after);
}

QTEST_MAIN(TestApplyPreview)
#include "test_apply_preview.moc"

// The history viewer: reading a history text back into entries (pure), and
// the dialog the grids open (context menu 변경이력, Ctrl+H) on rows whose
// history holds several entries written by the window's apply, a text that is
// no entry, or nothing. Code groups THV_*.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "app/history_dialog.h"
#include "history/history_entries.h"
#include "sheet/exchange/staging.h"
#include "window_fixture.h"

using zuvo::HistoryEntry;

namespace {

// One entry in its stored form: a head line of name, staff code in brackets and time in
// parentheses, then one statement line, each ended by CR LF. Its section 1 is the statement that
// parse expects back, and initTestCase stores it after a text line for THV_A.
const QString kEntry1 = QStringLiteral(
    "김관리[2017000001]-(2024-01-02 03:04:05)\r\n"
    "INSERT INTO hr_common_code_value (hr_code_id, hr_code_value) VALUES (∬G∬, ∬01∬)\r\n");
// A second entry that updates one field of the row kEntry1 inserts. Its WHERE names kEntry1's
// time. kEntry1 sets no name, so changes describes this update with the new name only and no
// arrow.
const QString kEntry2 = QStringLiteral(
    "이관리[2017000002]-(2024-02-03 04:05:06)\r\n"
    "UPDATE hr_common_code_value SET hr_code_value_name = ∬둘∬, p_day = ∬2024-02-03 04:05:06∬ "
    "WHERE hr_code_id = ∬G∬ AND hr_code_value = ∬01∬ AND p_day = ∬2024-01-02 03:04:05∬\r\n");

// "E" for an entry, "T" for a text shown as it stands, per entry in stored order.
QString kinds(const QList<HistoryEntry>& entries) {
    QString s;
    // Parsed entries have a head and a statement; the rest are text kept verbatim. For example, a
    // text line followed by kEntry1 gives "TE".
    for (const HistoryEntry& e : entries) s += e.parsed ? 'E' : 'T';
    return s;
}

// Concatenates each entry's text. parse compares the result with the input, so the parser must
// keep every character, line breaks included, and split only between entries.
QString joined(const QList<HistoryEntry>& entries) {
    QString s;
    for (const HistoryEntry& e : entries) s += e.text;
    return s;
}

// Takes one row of the dialog's grid, every column in order. It relies on each cell having an
// item, because item() is used without a check.
QStringList cells(const QTableWidget* grid, int row) {
    QStringList out;
    for (int c = 0; c < grid->columnCount(); ++c) out << grid->item(row, c)->text();
    return out;
}

}  // namespace

// Holds two halves. parse and changes feed strings straight to the history functions. The rest
// open the dialog on a window whose database holds the groups THV_A and THV_B, seeded by
// initTestCase.
class TestHistoryView : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void initTestCase();
    void cleanupTestCase();
    void changes_data();
    void changes();
    void valueRowWithSeveralEntriesByCtrlH();
    void groupRowWithTextThatIsNoEntryByContextMenu();
    void emptyHistoryAndUnstoredRow_data();
    void emptyHistoryAndUnstoredRow();

private:
    // Returns a form that is shown, active, searched and positioned on the given group, with that
    // group's value rows loaded.
    std::unique_ptr<TForm1> shownFormOnGroup(const QString& group);
    // Returns null unless exactly one visible dialog is a child of the form, so a stray or hidden
    // second dialog fails the test.
    THistoryDialog* openedDialog(TForm1& form);
    // Created in initTestCase and used to seed and read rows directly, bypassing the window.
    std::unique_ptr<testdb::Admin> admin_;
};

void TestHistoryView::parse_data() {
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("kinds");
    // An empty list here means the last entry is not checked.
    QTest::addColumn<QStringList>("last");  // name, staff code, time, statement of the last entry
    QTest::newRow("two entries") << kEntry1 + kEntry2 << "EE"
                                 << QStringList{"이관리", "2017000002", "2024-02-03 04:05:06", kEntry2.section("\r\n", 1, 1)};
    // Empty input yields no entries, so joined gives "" and kinds gives "".
    QTest::newRow("empty") << "" << "" << QStringList{};
    // Text with no head becomes a single text entry.
    QTest::newRow("text only") << "2016년 이전 시스템에서 옮김" << "T" << QStringList{};
    // Text before the first head stays an entry of its own, keeping its CR LF, and the entry after
    // it still parses.
    QTest::newRow("text before the entries") << "옮긴 이력: 없음\r\n" + kEntry1 << "TE"
                                             << QStringList{"김관리", "2017000001", "2024-01-02 03:04:05",
                                                            kEntry1.section("\r\n", 1, 1)};
    // An older form: line feeds only, the time without seconds, slashes.
    QTest::newRow("older entry form") << QStringLiteral("박인사[2017000003]-(2015/07/08 09:10)\nUPDATE t SET a = 1\n") + kEntry1
                                      << "EE" << QStringList{"김관리", "2017000001", "2024-01-02 03:04:05",
                                                             kEntry1.section("\r\n", 1, 1)};
    // A staged memo with a line break makes a statement of two lines; a head
    // inside a line is no head.
    QTest::newRow("statement over two lines")
        << QStringLiteral("김관리[2017000001]-(2024-01-02 03:04:05)\r\nUPDATE t SET m = ∬a\r\nb 김[1]-(2024-01-02 03:04:05)∬\r\n")
        << "E" << QStringList{"김관리", "2017000001", "2024-01-02 03:04:05",
                              "UPDATE t SET m = ∬a\r\nb 김[1]-(2024-01-02 03:04:05)∬"};
    // chopped(2) drops the final CR LF, yet the last line still counts as the statement, so
    // section 1 of the full kEntry1 still matches.
    QTest::newRow("entry without its last line break") << kEntry1.chopped(2) << "E"
                                                       << QStringList{"김관리", "2017000001", "2024-01-02 03:04:05",
                                                                      kEntry1.section("\r\n", 1, 1)};
    // A head with nothing after it is still an entry, with an empty statement.
    QTest::newRow("head without statement, then text") << QStringLiteral("김관리[2017000001]-(2024-01-02 03:04:05)\r\n")
                                                       << "E" << QStringList{"김관리", "2017000001", "2024-01-02 03:04:05", ""};
}

void TestHistoryView::parse() {
    QFETCH(QString, history);
    QFETCH(QString, kinds);
    QFETCH(QStringList, last);
    const QList<HistoryEntry> entries = zuvo::parseHistoryText(history);
    QCOMPARE(::kinds(entries), kinds);
    QCOMPARE(joined(entries), history);  // nothing dropped, nothing added
    // Skipping rows whose last is empty also keeps entries.last() away from an empty list.
    if (!last.isEmpty()) {
        const HistoryEntry& e = entries.last();
        QCOMPARE((QStringList{e.name, e.staffCode, e.when, e.statement}), last);
    }
}

void TestHistoryView::changes_data() {
    QTest::addColumn<QString>("history");
    // Each string is one entry's description, with its lines joined by \n.
    QTest::addColumn<QStringList>("described");  // per entry, oldest first
    QTest::newRow("insert, then an update of one field")
        << kEntry1 + kEntry2 << QStringList{"신규 등록", "코드값명: 둘"};
    // The insert lists the fields it sets. The quoted "급여, 수당" stays one value despite its comma.
    // The first update lists only the fields that differ from the insert: name, length 2 → 3, and
    // the empty memo shown as (빈 값). The second update shows only the use flag. The doubled space
    // before = in hr_admin_yn still parses as the same field.
    QTest::newRow("group: insert, update, retire")
        << QStringLiteral("김관리[2017000001]-(2024-01-02 03:04:05)\r\n"
                          "INSERT INTO hr_common_code ( hr_code_id, hr_code_id_name, hr_code_value_length, "
                          "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, "
                          "p_day, chk_svr) Values (∬G1∬,∬급여, 수당∬,∬2∬,∬A∬,∬N∬,∬Y∬,∬∬,∬2017000001∬, "
                          "∬2024-01-02 03:04:05∬, ∬2017000001∬, ∬2024-01-02 03:04:05∬, ∬1∬)\r\n"
                          "김관리[2017000001]-(2024-01-03 03:04:05)\r\n"
                          "UPDATE hr_common_code SET hr_code_id_name = ∬급여∬, hr_code_value_length = 3, "
                          "hr_code_value_ab = ∬A∬, hr_admin_yn  = ∬N∬, hr_use_yn = ∬Y∬, hr_memo = ∬새 메모∬, "
                          "mpst_code = ∬2017000001∬, p_day = ∬2024-01-03 03:04:05∬, chk_svr = ∬1∬  "
                          "WHERE hr_code_id = ∬G1∬ AND p_day = ∬2024-01-02 03:04:05∬\r\n"
                          "김관리[2017000001]-(2024-01-04 03:04:05)\r\n"
                          "UPDATE hr_common_code SET hr_use_yn = ∬N∬, mpst_code = ∬2017000001∬, "
                          "p_day = ∬2024-01-04 03:04:05∬, chk_svr = ∬1∬ WHERE hr_use_yn = ∬Y∬ AND hr_code_id = ∬G1∬ "
                          "AND p_day IS NULL\r\n")
        << QStringList{"신규 등록\n코드명: 급여, 수당\n코드값길이: 2\n코드값형식: A\n관리자권한: N\n사용여부: Y",
                       "코드명: 급여, 수당 → 급여\n코드값길이: 2 → 3\n메모: (빈 값) → 새 메모", "사용여부: Y → N"};
    // The text entry gets an empty description. The first update has no earlier entry, so it gets
    // a note that the old values are unknown. The identical second update changes nothing and says
    // so.
    QTest::newRow("text that is no entry, then the same update twice")
        << QStringLiteral("옮긴 이력\r\n") + kEntry2 + kEntry2
        << QStringList{"", "이전 이력 없음: 바뀌기 전 값은 알 수 없습니다\n코드값명: 둘", "변경된 항목 없음"};
    // The bulk apply's own statement forms mark its entries; a save's do not.
    QTest::newRow("bulk apply insert, a save's update, a bulk apply update")
        << QStringLiteral("김관리[2017000001]-(2024-01-02 03:04:05)\r\n"
                          "INSERT INTO hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, "
                          "hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) VALUES (∬G∬, ∬01∬, "
                          "∬하나∬, ∬1∬, ∬Y∬, ∬∬, ∬2017000001∬, ∬2024-01-02 03:04:05∬, ∬2017000001∬, "
                          "∬2024-01-02 03:04:05∬, ∬1∬)\r\n"
                          "김관리[2017000001]-(2024-01-03 03:04:05)\r\n"
                          "UPDATE hr_common_code_value SET hr_code_value_name = ∬둘∬, hr_sort_seq = ∬1∬, hr_use_yn  = ∬Y∬, "
                          "hr_memo = ∬∬, hr_mpst_code = ∬2017000001∬, hr_p_day = ∬2024-01-03 03:04:05∬, "
                          "mpst_code = ∬2017000001∬, p_day = ∬2024-01-03 03:04:05∬, chk_svr = ∬1∬ "
                          "WHERE hr_code_id = ∬G∬ AND hr_code_value = ∬01∬\r\n"
                          "김관리[2017000001]-(2024-01-04 03:04:05)\r\n"
                          "UPDATE hr_common_code_value SET hr_code_value_name = ∬셋∬, hr_sort_seq = 2, hr_use_yn = ∬Y∬, "
                          "hr_memo = ∬m∬, mpst_code = ∬2017000001∬, p_day = ∬2024-01-04 03:04:05∬, chk_svr = ∬1∬  "
                          "WHERE hr_code_id = ∬G∬ AND hr_code_value = ∬01∬\r\n")
        << QStringList{"[코드값일괄반영]\n신규 등록\n코드값명: 하나\n정렬순서: 1\n사용여부: Y",
                       "코드값명: 하나 → 둘",
                       "[코드값일괄반영]\n코드값명: 둘 → 셋\n정렬순서: 1 → 2\n메모: (빈 값) → m"};
}

// Runs the parser and then describeHistory over the same list, so any text entry must still get
// its own empty string.
void TestHistoryView::changes() {
    QFETCH(QString, history);
    QFETCH(QStringList, described);
    const QList<HistoryEntry> entries = zuvo::parseHistoryText(history);
    QCOMPARE(zuvo::describeHistory(entries), described);
}

void TestHistoryView::initTestCase() {
    admin_ = std::make_unique<testdb::Admin>();
    wintest::registerSelf(*admin_);
    // Removes any THV_ rows first, so the inserts below start from none.
    cleanupTestCase();
    // THV_A's history is a text line and then kEntry1, which is spliced between single quotes; its
    // values carry ∬ rather than quotes. THV_B's history is empty.
    admin_->exec("INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                 "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, mpst_code, p_day, history) VALUES "
                 "('THV_A', '이력 시험 가', 2, 'A', 'N', 'Y', '', '2017000001', NOW(), "
                 "CONCAT('2016년 이전 시스템에서 옮김\\r\\n', '" + kEntry1 + "')),"
                 "('THV_B', '이력 시험 나', 2, 'A', 'N', 'Y', '', '2017000001', NOW(), '')");
    // The only seeded value row: 01 under THV_B, with an empty history. THV_A gets its value row
    // only from the test's applies.
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                 "hr_sort_seq, hr_use_yn, hr_memo, history) VALUES ('THV_B', '01', '빈 이력', 1, 'Y', '', '')");
}

void TestHistoryView::cleanupTestCase() {
    // Value rows go before their groups. The escaped underscore makes LIKE match the literal
    // prefix THV_ rather than any character.
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'THV\\_%'");
    admin_->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'THV\\_%'");
}

std::unique_ptr<TForm1> TestHistoryView::shownFormOnGroup(const QString& group) {
    auto form = wintest::newForm();
    form->show();
    QApplication::setActiveWindow(form.get());
    // Key clicks need the active window. If activation times out, the form comes back unsearched
    // and the caller's checks fail.
    if (!QTest::qWaitForWindowActive(form.get())) return form;
    // This text matches the names of both seeded groups.
    form->edtSearch->setText(QStringLiteral("이력 시험"));
    form->btnInquiryClick();
    // Moves through the group rows until the requested one is current. With no match, the last row
    // stays current.
    for (int i = 0; i < form->vtCd.recordCount(); ++i) {
        form->vtCd.moveTo(i);
        if (form->vtCd.text("hr_code_id") == group) break;
    }
    form->loadCodeValues();  // also when the group was the current row already
    return form;
}

THistoryDialog* TestHistoryView::openedDialog(TForm1& form) {
    const QList<THistoryDialog*> dialogs = form.findChildren<THistoryDialog*>();
    // Requires exactly one dialog and that it is visible.
    return dialogs.size() == 1 && dialogs.first()->isVisible() ? dialogs.first() : nullptr;
}

void TestHistoryView::valueRowWithSeveralEntriesByCtrlH() {
    // Two entries written by the window's bulk apply: the insert, then an update.
    auto form = shownFormOnGroup("THV_A");
    QCOMPARE(form->vtCd.text("hr_code_id"), QStringLiteral("THV_A"));
    wintest::Messages msgs;
    // The second name holds typed double quotes, which the recorded statement later shows as ∬.
    for (const QString& name : {QStringLiteral("하나"), QStringLiteral("하나 \"둘\"")}) {
        form->vtCdValue.clear();
        // Stages a sheet of 2 rows by 5 columns. Row 1 is a header and row 2 gives group, value,
        // name, sort 1 and use Y. Columns count from 1, hence c - 1.
        zuvo::exchange::stageUpload(
            form->vtCdValue, 2, 5,
            [&](int r, int c) { return r == 1 ? QString("h") : QStringList{"THV_A", "01", name, "1", "Y"}[c - 1]; },
            [](zuvo::exchange::BlankCell) { return true; });
        form->btnApplyClick();
    }
    // Both applies must report one row read and one applied; the message separates its lines with
    // \r\r.
    QCOMPARE(msgs.texts.filter(QRegularExpression(QStringLiteral("^일괄저장되었습니다\\.\r\r1행 중 반영 1행"))).size(), 2);

    form->grdCdValue->setFocus();
    form->vtCdValue.first();
    // Cleared so that afterwards the log holds only the dialog's history read.
    form->Memo2->clear();
    QTest::keyClick(form->grdCdValue, Qt::Key_H, Qt::ControlModifier);
    THistoryDialog* dialog = openedDialog(*form);
    QVERIFY(dialog);
    // The read went through the guarded select and into the value log.
    QCOMPARE(form->Memo2->toPlainText(),
             QStringLiteral("SELECT history FROM hr_common_code_value WHERE hr_code_id = \"THV_A\" AND hr_code_value = \"01\""));
    // Both entries parsed; the grid shows them newest first.
    QCOMPARE(dialog->entries().size(), 2);
    const QTableWidget* grid = dialog->grdHistory;
    QCOMPARE(grid->rowCount(), 2);
    // Newest first: the update, as the field it changed; the insert, as the fields it set.
    QCOMPARE(cells(grid, 0).mid(0, 2), (QStringList{"김관리", wintest::kAdmin}));
    QCOMPARE(cells(grid, 0)[3], QStringLiteral("[코드값일괄반영]\n코드값명: 하나 → 하나 \"둘\""));
    QVERIFY2(cells(grid, 1)[3].startsWith("[코드값일괄반영]\n신규 등록\n코드값명: 하나\n정렬순서: 1"),
             qPrintable(cells(grid, 1)[3]));
    // Each row is as tall as its text: a few lines, not a screenful.
    const int lineHeight = grid->fontMetrics().lineSpacing();
    // The update's description spans two lines, so it fits within 3 line heights. The insert's
    // spans five, so it falls between 4 and 9.
    QVERIFY2(grid->rowHeight(0) <= 3 * lineHeight, qPrintable(QString::number(grid->rowHeight(0))));
    QVERIFY(grid->rowHeight(1) >= 4 * lineHeight);
    QVERIFY2(grid->rowHeight(1) <= 9 * lineHeight, qPrintable(QString::number(grid->rowHeight(1))));
    // The recorded statement, with the typed quotes as ∬, one click away.
    dialog->chkRecorded->click();
    QVERIFY2(cells(grid, 0)[3].startsWith("UPDATE hr_common_code_value SET hr_code_value_name = ∬하나 ∬둘∬∬"),
             qPrintable(cells(grid, 0)[3]));
    QVERIFY(cells(grid, 1)[3].startsWith("INSERT INTO hr_common_code_value"));
    // The time column holds a full time with seconds.
    QVERIFY(QDateTime::fromString(cells(grid, 1)[2], "yyyy-MM-dd hh:mm:ss").isValid());
    QVERIFY(!dialog->lblEmpty->isVisible());

    // The filter narrows the list; the copy takes the shown entries as stored.
    const QString stored = admin_->scalar(
        "SELECT history FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'THV_A' AND hr_code_value = '01'");
    // The lowercase filter hides the update row and keeps the insert row, whose shown statement
    // starts with INSERT.
    dialog->edtFilter->setText(QStringLiteral("insert"));
    QVERIFY(grid->isRowHidden(0));
    QVERIFY(!grid->isRowHidden(1));
    dialog->btnCopy->click();
    // Only the shown row is copied, as its stored text: the first stored entry, the insert.
    QCOMPARE(QApplication::clipboard()->text(), zuvo::parseHistoryText(stored).first().text);
    dialog->edtFilter->clear();
    // With the filter cleared, copy takes every row in grid order, newest first, hence entries[1]
    // before entries[0].
    dialog->btnCopy->click();
    const QList<HistoryEntry> entries = zuvo::parseHistoryText(stored);
    QCOMPARE(QApplication::clipboard()->text(), entries[1].text + entries[0].text);

    // Read-only: nothing in it edits.
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    dialog->btnClose->click();
    // Waits until the closed dialog is no longer a child of the form.
    QTRY_VERIFY(form->findChildren<THistoryDialog*>().isEmpty());
    QCOMPARE(msgs.texts.count(), 4);  // two questions, two closing messages: the viewer added none
}

void TestHistoryView::groupRowWithTextThatIsNoEntryByContextMenu() {
    auto form = shownFormOnGroup("THV_A");
    QStringList menuTexts;
    // Runs once the menu's own event loop is running. It records the actions and triggers the
    // first, which opens the dialog.
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) menuTexts << a->text();
        menu->actions().first()->trigger();
        menu->close();
    });
    // The center of column 1 in the current group row; recNo serves as the model row.
    const QRect cell = form->grdCd->visualRect(form->grdCd->model()->index(form->vtCd.recNo(), 1));
    // Emitting the signal runs the window's menu handler right here; the timer above then deals
    // with the menu it pops up.
    emit form->grdCd->customContextMenuRequested(cell.center());
    // The group grid's menu holds only the history action.
    QCOMPARE(menuTexts, QStringList{"변경이력"});
    THistoryDialog* dialog = openedDialog(*form);
    QVERIFY(dialog);
    // Shown as it stands, after the entry that followed it.
    const QTableWidget* grid = dialog->grdHistory;
    QCOMPARE(grid->rowCount(), 2);
    // The entry comes first even though the text is stored before it. The text row has empty head
    // cells and keeps its CR LF.
    QCOMPARE(cells(grid, 0).mid(0, 3), (QStringList{"김관리", "2017000001", "2024-01-02 03:04:05"}));
    QCOMPARE(cells(grid, 1), (QStringList{"", "", "", "2016년 이전 시스템에서 옮김\r\n"}));
    dialog->close();

    // The value grid's menu has the entry too, beside the apply's preview choice.
    menuTexts.clear();
    // Same technique, but separators are skipped and the menu closes without triggering anything.
    QTimer::singleShot(0, this, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) menuTexts << a->text();
            menu->close();
        }
    });
    // A point near the top-left of the value grid.
    emit form->grdCdValue->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(menuTexts, (QStringList{"변경이력", "일괄반영 전 변경내역 보기"}));
}

void TestHistoryView::emptyHistoryAndUnstoredRow_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("stored row with an empty history") << "01";
    // A staged row not yet stored has no history to read from the database.
    QTest::newRow("staged row not stored yet") << "99";
}

void TestHistoryView::emptyHistoryAndUnstoredRow() {
    QFETCH(QString, value);
    auto form = shownFormOnGroup("THV_B");
    // Replaces the loaded rows with a staged header and value 99 of THV_B, which becomes the
    // current row.
    if (value == "99") {
        form->vtCdValue.clear();
        zuvo::exchange::stageUpload(
            form->vtCdValue, 2, 2, [&](int r, int c) { return r == 1 ? QString("h") : QStringList{"THV_B", "99"}[c - 1]; },
            [](zuvo::exchange::BlankCell) { return true; });
    }
    // Confirms that the current row is the one meant: 01 from the database, or the staged 99.
    QCOMPARE(form->vtCdValue.text("hr_code_value"), value);
    wintest::Messages msgs;
    form->grdCdValue->setFocus();
    QTest::keyClick(form->grdCdValue, Qt::Key_H, Qt::ControlModifier);
    THistoryDialog* dialog = openedDialog(*form);
    QVERIFY(dialog);
    // Neither case shows a message; the dialog simply opens empty.
    QVERIFY(msgs.texts.isEmpty());
    QVERIFY(dialog->entries().isEmpty());
    // The empty state: the label is shown, the grid is hidden and copy is disabled.
    QVERIFY(dialog->lblEmpty->isVisible());
    QCOMPARE(dialog->lblEmpty->text(), QStringLiteral("변경이력이 없습니다."));
    QVERIFY(!dialog->grdHistory->isVisible());
    QVERIFY(!dialog->btnCopy->isEnabled());
    dialog->close();

    // Ctrl+H is no key of the window's own: the editors and modes stay as they were.
    QCOMPARE(form->panelMode, int(ValueBrowse));
}

// Builds the QApplication that the form, its menus, the dialog and the clipboard need.
QTEST_MAIN(TestHistoryView)
#include "test_history_view.moc"

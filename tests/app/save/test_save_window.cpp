// Saving and retiring code groups and code values from a real window against
// the private database: stored rows, stamp columns, history entries, sent
// statements, messages and the refusals. Every row of these tests has a code
// group identifier beginning with TSAVE_.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include "app/vt_model.h"
#include "platform/clock.h"
#include "window_fixture.h"

namespace {

// The one time the fixed clock returns in these tests. `entryOf` puts it in place of every NOW()
// when it builds an expected entry.
const QString kStamp = QStringLiteral("2026-01-02 03:04:05");
// The head line of each history entry, built from the session of the window under test and the
// fixed clock. `valueRetireTwice` counts how often it appears to count entries.
const QString kHead = QStringLiteral("김관리[2017000001]-(2026-01-02 03:04:05)\r\n");
const QString kDuplicate = QStringLiteral("코드ID가 중복됩니다.");
const QString kDeleted = QStringLiteral("삭제되었습니다.");
// `addGroup` and `addValue` write this `p_day`. Updates and group retires of such rows end with
// this condition, so a row whose `p_day` changed after it was read matches nothing and the window
// reports the change.
const QString kOldStamp = QStringLiteral(" AND p_day = \"2020-01-01 00:00:00\"");  // rows written elsewhere
// Expected when a group update finds its row already changed by another window.
const QString kGroupChanged =
    QStringLiteral("다른 곳에서 먼저 변경된 코드입니다. 저장되지 않았습니다.\r다시 조회하여 현재 내용을 확인하세요.");
// Expected when a value update finds its row already changed or already retired.
const QString kValueChanged =
    QStringLiteral("다른 곳에서 먼저 변경된 코드값입니다. 저장되지 않았습니다.\r다시 조회하여 현재 내용을 확인하세요.");
// Expected when a value retire changes no row.
const QString kValueNotRetired =
    QStringLiteral("삭제된 코드값이 없습니다.\r이미 삭제되었거나 다른 곳에서 먼저 변경된 코드값입니다.");

// What a recorded statement reads as inside a history entry, with the fixed
// clock of these tests: NOW() as the quoted time, every quote as "∬".
QString entryOf(QString recorded) {
    // NOW() is replaced first, with the stamp in double quotes, so the next step turns those
    // quotes into ∬ as well. This mirrors what the history text does with a recorded statement.
    recorded.replace(QStringLiteral("NOW()"), "\"" + kStamp + "\"", Qt::CaseInsensitive);
    recorded.replace('"', QChar(0x222C)).replace('\'', QChar(0x222C));
    return kHead + recorded + "\r\n";
}

// Splits on LF only. A statement sent to the server must be one log line, which is why the tests
// look for escaped \r\n in it rather than raw line breaks.
QStringList lines(const QPlainTextEdit* log) { return log->toPlainText().split('\n'); }

}  // namespace

// Drives a real `TForm1` against the database through `testdb::Admin`. `wintest::Messages` records
// every message box. Each test compares the stored rows, the logged statements, `ashSQL_bak`,
// `panelMode` and the messages shown.
class TestSaveWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin_;
    // Records the text and request of each message shown. When `answer` is set, it picks the
    // button returned for a request.
    std::unique_ptr<wintest::Messages> msgs_;
    std::unique_ptr<TForm1> form_;

    // The C++ literal sends `TSAVE\_%`, so the underscore is matched literally and not as a
    // one-character wildcard. Only fixture rows are removed.
    void cleanRows() {
        admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TSAVE\\_%';"
                     "DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TSAVE\\_%'");
    }
    // A code group written elsewhere, with an empty history. The fixtures'
    // identifiers and names hold no quote or backslash.
    void addGroup(const QString& id, const QString& name = QStringLiteral("그룹")) {
        // The values are pasted into the SQL as they are, which is why fixture identifiers must
        // stay free of quotes. `mpst_code` is 'OTHER', `p_day` matches `kOldStamp`, the length is
        // 3 and `chk_svr` is '9'. Tests read these back to prove the window wrote nothing.
        admin_->exec("INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                     "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, mpst_code, p_day, chk_svr) VALUES ('" +
                     id + "','" + name + "',3,'A','N','Y','memo','OTHER','2020-01-01 00:00:00','9')");
    }
    // The value name is the value prefixed with "값". Duplicate and refusal checks compare against
    // exactly that name. Both stamp pairs are set to OTHER and the old time.
    void addValue(const QString& id, const QString& value, int sort, const QString& use = QStringLiteral("Y")) {
        admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                     "hr_sort_seq, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) VALUES ('" +
                     id + "','" + value + "','값" + value + "'," + QString::number(sort) + ",'" + use +
                     "','','OTHER','2020-01-01 00:00:00','OTHER','2020-01-01 00:00:00','9')");
    }
    // Returns the first row's columns in the order listed in `columns`, or an empty list when
    // there is no row. Expected lists must follow the same column order.
    QStringList groupRow(const QString& id, const QString& columns) {
        const auto r = admin_->rows("SELECT " + columns + " FROM zuvohr.hr_common_code WHERE hr_code_id = '" +
                                    id + "'");
        // An empty list is what the refusal checks test for, for example `isEmpty()` after a
        // rejected insert.
        return r.empty() ? QStringList() : r.front();
    }
    QStringList valueRow(const QString& id, const QString& value, const QString& columns) {
        const auto r = admin_->rows("SELECT " + columns + " FROM zuvohr.hr_common_code_value WHERE hr_code_id = '" +
                                    id + "' AND hr_code_value = '" + value + "'");
        return r.empty() ? QStringList() : r.front();
    }
    // The inquiry of the window for one identifier; its row becomes current
    // and its values are read.
    void showGroup(const QString& id) {
        // If the inquiry made any other group current, the steps that follow would act on that
        // group, so the check below stops the test at once.
        form_->edtSearch->setText(id);
        form_->btnInquiryClick();
        QCOMPARE(form_->vtCd.text("hr_code_id"), id);
        // Reads the values of the current group into the value grid and the value box.
        form_->loadCodeValues();
    }
    // The memo defaults to an empty string, so text left from an earlier row never reaches the
    // statement.
    void typeGroup(const QString& id, const QString& name, const QString& memo = QString()) {
        form_->edtId->setText(id);
        form_->edtName->setText(name);
        form_->edtMemo1->setText(memo);
    }
    // Sets all four value fields, so nothing typed earlier stays in them. The sort order is
    // written as decimal text, 0 by default.
    void typeValue(const QString& value, const QString& name, int sort = 0, const QString& memo = QString()) {
        form_->edtValueId->setText(value);
        form_->edtValueName->setText(name);
        form_->edtValueSortSeq->setText(QString::number(sort));
        form_->edtMemo2->setText(memo);
    }

    // A second window of the same program (its own launch token).
    std::unique_ptr<TForm1> otherForm() {
        // Registers again before creating the form, so the second window gets its own launch
        // token.
        wintest::registerSelf(*admin_);
        auto f = wintest::newForm();
        // The tests that use a second window need it to save as administrator, so the whole run
        // stops if it did not start that way.
        if (!f->session.adminStaff) qFatal("the second window did not start as administrator");
        return f;
    }
    // Types into a field as the keyboard does, after emptying it.
    static void typeInto(QLineEdit* field, const QString& text) {
        // The field is cleared and focused, then one key event is sent per character. The field's
        // own key handling sees each character, which `setText` would bypass.
        field->clear();
        field->setFocus();
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

private slots:
    // The helper, the cleanup and the fixed clock come before the window is created. Messages are
    // captured before it starts, so the check below can prove that start-up showed none.
    void initTestCase() {
        admin_ = std::make_unique<testdb::Admin>();
        wintest::registerSelf(*admin_);
        // `retireCascadeStopsAtFailedValue` creates this trigger. It is dropped here in case an
        // earlier run stopped before dropping it.
        admin_->exec("DROP TRIGGER IF EXISTS zuvohr.tsave_refuse_v2");
        cleanRows();
        // One fixed local time: every history entry of these tests carries it.
        zuvo::setClock([] { return QDateTime::fromString(kStamp, "yyyy-MM-dd hh:mm:ss"); });
        msgs_ = std::make_unique<wintest::Messages>();
        form_ = wintest::newForm();
        QCOMPARE(msgs_->texts, QStringList());
        // The tests that save require an administrator session.
        QVERIFY(form_->session.adminStaff);
    }
    // Runs before every test and every data row: fixture rows, captured messages, the answer hook,
    // both logs and both edit boxes are reset.
    void init() {
        cleanRows();
        msgs_->clear();
        msgs_->answer = nullptr;
        form_->Memo1->clear();
        form_->Memo2->clear();
        // Puts both boxes back to their starting state, so no edit mode carries over from the
        // previous test.
        form_->btnInitClick();
        form_->btnInitValueClick();
    }
    // The window is destroyed before message capture ends, and the real clock is restored.
    // `admin_` can be null if `initTestCase` stopped early.
    void cleanupTestCase() {
        form_.reset();
        msgs_.reset();
        zuvo::setClock({});
        if (admin_) {
            admin_->exec("DROP TRIGGER IF EXISTS zuvohr.tsave_refuse_v2");
            cleanRows();
        }
    }

    // ---- typed texts through group insert and value update ----

    void payloads_data() {
        // The value half of each row uses a separate group, named as this one plus "V". A refused
        // group insert therefore does not hinder it.
        QTest::addColumn<QString>("gid");  // code group of the insert; its value group adds "V"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<bool>("stored");  // false: refused by the server as too long
        // Each row goes through a group insert and then a value update. The text must be stored
        // exactly as typed, or refused when it is too long.
        QTest::newRow("double quote") << "TSAVE_P01" << "a\"b" << "\"" << true;
        QTest::newRow("single quote") << "TSAVE_P02" << "it's" << "'" << true;
        QTest::newRow("backslash") << "TSAVE_P03" << "a\\b" << "C:\\temp\\new\\" << true;
        // Text that looks like SQL must be stored as plain data, with nothing else run.
        QTest::newRow("statement in a text") << "TSAVE_P04" << "\\\"; DROP TABLE hr_common_code; --"
                                             << "'); DELETE FROM hr_common_code_value; --" << true;
        // `%` and `_` must be stored literally.
        QTest::newRow("percent and underscore") << "TSAVE_P05" << "100%_x" << "%_" << true;
        QTest::newRow("line breaks") << "TSAVE_P06" << "a\nb" << "첫 줄\r\n둘째 줄" << true;
        QTest::newRow("tab") << "TSAVE_P07" << "a\tb" << "x\ty" << true;
        QTest::newRow("Hangul") << "TSAVE_P08" << "직급코드" << "가나다라" << true;
        QTest::newRow("emoji") << "TSAVE_P09" << "😀 웃음" << "🎉" << true;
        // 50 name characters and 200 memo characters are stored. The next two rows exceed each
        // limit by one and must be refused by the server.
        QTest::newRow("50 characters, 200 characters")
            << "TSAVE_P10" << QString(50, QChar(0xAC00)) << QString(200, 'm') << true;
        QTest::newRow("51 characters") << "TSAVE_P11" << QString(51, QChar(0xAC00)) << "m" << false;
        QTest::newRow("201 characters") << "TSAVE_P12" << "n" << QString(201, 'm') << false;
    }

    void payloads() {
        QFETCH(QString, gid);
        QFETCH(QString, name);
        QFETCH(QString, memo);
        QFETCH(bool, stored);

        // Group insert.
        form_->btnInsertClick();
        typeGroup(gid, name, memo);
        form_->btnSaveClick();
        // The recorded statement has no history column. The length is "0", the staff code fills
        // both stamp columns, and `chk_svr` is "1". The stored history must be exactly one entry
        // built from it.
        const QString insert =
            "INSERT INTO hr_common_code ( hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab, "
            "hr_admin_yn, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) Values (\"" +
            gid + "\",\"" + name + "\",\"0\",\"A\",\"N\",\"Y\",\"" + memo +
            "\",\"2017000001\", NOW(), \"2017000001\", NOW(), \"1\")";
        if (stored) {
            QCOMPARE(msgs_->texts, QStringList());
            QCOMPARE(groupRow(gid, "hr_code_id_name, hr_memo, hr_mpst_code, mpst_code, chk_svr, history"),
                     (QStringList{name, memo, "2017000001", "2017000001", "1", entryOf(insert)}));
            // A successful save is followed by an inquiry, which leaves the new group current.
            QCOMPARE(form_->panelMode, int(ValueBrowse));  // the inquiry followed
            QCOMPARE(form_->vtCd.text("hr_code_id"), gid);
        } else {
            QCOMPARE(msgs_->texts.size(), 1);
            // A refusal shows one message: the fixed failure prefix with the table name, then the
            // server's error text.
            QVERIFY2(msgs_->texts[0].startsWith("저장실패했습니다.[hr_common_code]\r'X:"), qPrintable(msgs_->texts[0]));
            QVERIFY2(msgs_->texts[0].contains("Data too long"), qPrintable(msgs_->texts[0]));
            QVERIFY(msgs_->texts[0].endsWith("' is not a valid integer value"));
            // Nothing is stored. The window stays in insert mode with the name still typed, so the
            // input can be corrected.
            QVERIFY(groupRow(gid, "hr_code_id").isEmpty());
            QCOMPARE(form_->panelMode, int(GroupInsert));
            QCOMPARE(form_->edtName->text(), name);
        }

        // Value update of a row written elsewhere with an empty history.
        msgs_->clear();
        const QString vid = gid + "V";
        addGroup(vid);
        addValue(vid, "K1", 1);
        showGroup(vid);
        form_->btnUpdateValueClick();
        QCOMPARE(form_->panelMode, int(ValueUpdate));
        // Keeps the value identifier shown by the update mode and changes the name, the sort order
        // (to 5) and the memo.
        typeValue(form_->edtValueId->text(), name, 5, memo);
        form_->btnSaveValueClick();
        // The text must match byte for byte, including the two blanks before "= " after
        // `hr_use_yn`. The WHERE part also requires the value to be active and the row's `p_day`
        // to be unchanged since it was read.
        const QString update = "UPDATE hr_common_code_value SET hr_code_value_name = \"" + name +
                               "\", hr_sort_seq = \"5\", hr_use_yn  = \"Y\", hr_memo = \"" + memo +
                               "\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), mpst_code = \"2017000001\", "
                               "p_day = NOW(), chk_svr = \"1\"  WHERE hr_code_id = \"" + vid +
                               "\" AND hr_code_value = \"K1\" AND hr_use_yn = \"Y\"" + kOldStamp;
        if (stored) {
            QCOMPARE(msgs_->texts, QStringList());
            QCOMPARE(valueRow(vid, "K1", "hr_code_value_name, hr_memo, hr_sort_seq, mpst_code, chk_svr, history"),
                     (QStringList{name, memo, "5", "2017000001", "1", entryOf(update)}));
            QCOMPARE(form_->panelMode, int(ValueBrowse));
        } else {
            QCOMPARE(msgs_->texts.size(), 1);
            QVERIFY(msgs_->texts[0].startsWith("저장실패했습니다.[hr_common_code_value]\r'X:"));
            QVERIFY(msgs_->texts[0].contains("Data too long"));
            // The name, `mpst_code` and the empty history are all unchanged. The history travels
            // in the same statement as the values, so a refused statement leaves neither behind.
            QCOMPARE(valueRow(vid, "K1", "hr_code_value_name, mpst_code, history"),
                     (QStringList{"값K1", "OTHER", ""}));
            // The window stays in value update with the input kept.
            QCOMPARE(form_->panelMode, int(ValueUpdate));
        }
    }

    // ---- number fields hold exactly what they show ----

    void numberFields_data() {
        QTest::addColumn<QString>("typed");
        // The refusal messages for empty input and for non-numbers differ, and this flag says
        // which one to expect.
        QTest::addColumn<QString>("stored");  // empty: refused
        QTest::addColumn<bool>("empty");      // refused as empty, else as not a number in range
        QTest::newRow("empty") << "" << "" << true;
        QTest::newRow("blanks only") << "   " << "" << true;
        QTest::newRow("letters") << "abc" << "" << false;
        QTest::newRow("decimal point") << "1.5" << "" << false;
        QTest::newRow("exponent") << "3e2" << "" << false;
        QTest::newRow("group separator") << "1,234" << "" << false;
        QTest::newRow("plus sign") << "+5" << "" << false;
        QTest::newRow("minus only") << "-" << "" << false;
        QTest::newRow("inner blank") << "1 2" << "" << false;
        QTest::newRow("full-width digits") << "１２" << "" << false;
        // Anything outside the range -2147483648 to 2147483647 is refused. So is any form other
        // than optional blanks around an optional minus sign and ASCII digits.
        QTest::newRow("eleven digits") << "99999999999" << "" << false;
        QTest::newRow("one above the column") << "2147483648" << "" << false;
        QTest::newRow("one below the column") << "-2147483649" << "" << false;
        QTest::newRow("largest") << "2147483647" << "2147483647" << false;
        QTest::newRow("smallest") << "-2147483648" << "-2147483648" << false;
        QTest::newRow("zero") << "0" << "0" << false;
        // Leading zeros and surrounding blanks are accepted, and the number is stored in its
        // normal form, for example "007" becomes 7.
        QTest::newRow("leading zeros") << "007" << "7" << false;
        QTest::newRow("blanks around") << " 42 " << "42" << false;
    }
    void numberFields() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, empty);
        addGroup("TSAVE_NUM");
        // A sort order that no typed row produces, so any write to it would show.
        addValue("TSAVE_NUM", "S1", 999999999);
        showGroup("TSAVE_NUM");
        // The same typed text goes first through the group's length field and then through the
        // value's sort field.
        for (const bool group : {true, false}) {
            msgs_->clear();
            const QString caption = group ? QStringLiteral("코드값길이") : QStringLiteral("정렬순서");
            zuvo::NumberEdit* field = group ? form_->edtLength : form_->edtValueSortSeq;
            if (group) form_->btnUpdateClick(); else form_->btnUpdateValueClick();
            // Typed as key events, and the field is expected to keep every character, including
            // letters, so the save check is the one that refuses.
            typeInto(field, typed);
            QCOMPARE(field->text(), typed);  // the field keeps what was typed
            if (group) form_->btnSaveClick(); else form_->btnSaveValueClick();
            const QStringList row = group ? groupRow("TSAVE_NUM", "hr_code_value_length, history")
                                          : valueRow("TSAVE_NUM", "S1", "hr_sort_seq, history");
            if (stored.isEmpty()) {
                const QString message = empty ? caption + "를 입력하세요!"
                                              : caption + "는 숫자만 입력하세요!\r(-2147483648 ~ 2147483647)";
                QCOMPARE(msgs_->texts, QStringList{message});
                // 3 is the length `addGroup` writes and 999999999 is the sort order above: nothing
                // was written.
                QCOMPARE(row, (QStringList{group ? "3" : "999999999", ""}));  // nothing written
                QCOMPARE(form_->panelMode, int(group ? GroupUpdate : ValueUpdate));
                QCOMPARE(field->text(), typed);  // the input stays
                // Focus goes back to the refused field, so the input can be corrected at once.
                QCOMPARE(form_->focusWidget(), static_cast<QWidget*>(field));
                // Leaves the edit mode, so the next pass starts from browsing.
                if (group) form_->btnInitClick(); else form_->btnInitValueClick();
            } else {
                QCOMPARE(msgs_->texts, QStringList());
                QCOMPARE(row.value(0), stored);
                // The group statement writes the length unquoted, while the value statement puts
                // the sort order in quotes, which appear as ∬ in the history. For example, " 42 "
                // must appear as "hr_sort_seq = ∬42".
                QVERIFY(row.value(1).contains((group ? "hr_code_value_length = " : "hr_sort_seq = ∬") + stored));
                QCOMPARE(form_->panelMode, int(ValueBrowse));
                // Reloads the group and its values, so the next pass starts from the stored rows.
                showGroup("TSAVE_NUM");
            }
        }
        // The insert reads the field the same way.
        msgs_->clear();
        form_->btnInsertValueClick();
        typeValue("S2", "둘");
        typeInto(form_->edtValueSortSeq, typed);
        form_->btnSaveValueClick();
        // When the input is refused there is no S2 row, so `value(0)` is empty and equals the
        // empty `stored`.
        QCOMPARE(valueRow("TSAVE_NUM", "S2", "hr_sort_seq").value(0), stored);
        // A message appears exactly when the input is refused.
        QCOMPARE(msgs_->texts.isEmpty(), !stored.isEmpty());
    }

    // ---- the editor boxes show only rows the grids show ----

    // A new group saved after another group's value was shown: the check
    // that reopens the group table must not copy a value of another group
    // into the value box, and value 삭제 then has nothing to retire.
    void noForeignValueAfterGroupInsert() {
        addGroup("TSAVE_SB");
        addValue("TSAVE_SB", "F1", 1);
        addValue("TSAVE_SB", "F2", 2);
        addGroup("TSAVE_SC");
        addValue("TSAVE_SC", "G1", 1);
        // The search text matches both fixture groups. The inquiry leaves one of them current with
        // a value shown in the value box.
        form_->edtSearch->setText("TSAVE_S");
        form_->btnInquiryClick();
        form_->loadCodeValues();
        QVERIFY(!form_->edtValueId->text().isEmpty());
        form_->btnInsertClick();
        typeGroup("TSAVE_SNEW", "새 그룹");
        // Saving the new group must clear the value grid and the value box rather than keep the
        // other group's value.
        form_->btnSaveClick();
        QCOMPARE(msgs_->texts, QStringList());
        QCOMPARE(form_->vtCd.text("hr_code_id"), QStringLiteral("TSAVE_SNEW"));
        QCOMPARE(form_->vtCdValue.recordCount(), 0);
        QCOMPARE(form_->edtValueId->text(), QString());
        QCOMPARE(form_->edtValueName->text(), QString());
        // Cleared so that any statement the retire sent would show up here.
        form_->Memo2->clear();
        form_->btnDeleteValueClick();
        // With no value shown, the retire stops at the empty-input check and sends nothing.
        QCOMPARE(msgs_->texts, QStringList{QStringLiteral("코드값을  입력하세요!")});
        QCOMPARE(form_->Memo2->toPlainText(), QString());
        for (const QString v : {"F1", "F2"}) QCOMPARE(valueRow("TSAVE_SB", v, "hr_use_yn, history"), (QStringList{"Y", ""}));
        QCOMPARE(valueRow("TSAVE_SC", "G1", "hr_use_yn, history"), (QStringList{"Y", ""}));
    }

    // A refused duplicate reopens the value table with its count: the value
    // box keeps the input and shows no other row.
    void duplicateCheckKeepsValueBox() {
        addGroup("TSAVE_DV");
        addValue("TSAVE_DV", "D1", 1);
        addValue("TSAVE_DV", "D2", 2);
        showGroup("TSAVE_DV");
        form_->btnInsertValueClick();
        // D2 already exists in this group.
        typeValue("D2", "새 값", 5);
        form_->btnSaveValueClick();
        QCOMPARE(msgs_->texts, QStringList{kDuplicate});
        // After the refusal, the box still holds the typed identifier, name and sort order, not D1
        // or D2 as read back.
        QCOMPARE(form_->edtValueId->text(), QStringLiteral("D2"));
        QCOMPARE(form_->edtValueName->text(), QStringLiteral("새 값"));
        QCOMPARE(form_->edtValueSortSeq->text(), QStringLiteral("5"));
    }

    // ---- group identifiers compare as the key does (without letter case) ----

    void groupIdLetterCase() {
        addGroup("TSAVE_GRADE");
        addValue("TSAVE_GRADE", "V1", 1);
        // A row stored elsewhere under the lower-case spelling belongs to the group too.
        addValue("tsave_grade", "LOW", 2);
        showGroup("TSAVE_GRADE");
        // Both rows are read for the group, so the lookup does not depend on letter case. The grid
        // shows both.
        QCOMPARE(form_->vtCdValue.recordCount(), 2);
        QCOMPARE(form_->grdviCdValue->rowCount(), 2);

        // A new group in another letter case is the same key.
        form_->btnInsertClick();
        // Only the letter case differs from the stored group, and the insert must be refused as a
        // duplicate.
        typeGroup("tsave_grade", "소문자");
        form_->btnSaveClick();
        QCOMPARE(msgs_->texts, QStringList{kDuplicate});
        // The stored group is still the only row under its own spelling.
        QCOMPARE(admin_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code WHERE hr_code_id = 'TSAVE_GRADE'"),
                 QStringLiteral("1"));

        // A value typed under the lower-case identifier is written under the
        // group as stored, where the grid shows it.
        msgs_->clear();
        form_->btnInsertValueClick();
        // The group box still holds the refused lower-case identifier. The value must still go
        // under the group as stored.
        typeValue("V2", "둘", 3);
        form_->btnSaveValueClick();
        QCOMPARE(msgs_->texts, QStringList());
        // The LIKE finds the row under either spelling, and the spelling returned must be the
        // stored group's.
        QCOMPARE(admin_->scalar("SELECT hr_code_id FROM zuvohr.hr_common_code_value WHERE hr_code_value = 'V2' "
                                "AND hr_code_id LIKE 'tsave\\_grade'"),
                 QStringLiteral("TSAVE_GRADE"));
        // `ashSQL_bak` holds the statement last recorded, and it names the stored spelling.
        QVERIFY(form_->ashSQL_bak.contains("Values (\"TSAVE_GRADE\",\"V2\""));
        showGroup("TSAVE_GRADE");
        QStringList shown;
        for (int i = 0; i < form_->grdviCdValue->rowCount(); ++i)
            shown << form_->grdviCdValue->data(form_->grdviCdValue->index(i, 0)).toString();
        // The values are shown in sort order: V1 is 1, LOW is 2 and V2 is 3.
        QCOMPARE(shown, (QStringList{"V1", "LOW", "V2"}));

        // A duplicate is one the user can see in the grid.
        form_->btnInsertValueClick();
        // Differs from LOW only in letter case, so the insert must be refused.
        typeValue("low", "다시", 4);
        form_->btnSaveValueClick();
        QCOMPARE(msgs_->texts, QStringList{kDuplicate});
    }

    // ---- message boxes show plain text ----

    void messageBoxIsPlainText() {
        // Outside batch mode, the window shows real message boxes once capture is removed.
        QVERIFY(!zuvo::ui::batchMode());
        form_->edtSearch->setText("TSAVE_NOTHING");
        form_->btnInquiryClick();
        form_->btnInsertClick();
        // `setText` does not pass through the key filter, so the markup reaches the identifier
        // field.
        typeGroup("<u>NEWID</u>", "새 그룹");  // pasted: the key filter does not see it
        form_->btnInsertValueClick();
        typeValue("X1", "값", 1);
        // The real message box this time.
        msgs_.reset();
        QString shownText;
        Qt::TextFormat labelFormat = Qt::AutoText;
        int boxes = 0;
        // Checks for a modal message box and retries every 10 ms until one appears. It then
        // records the label's text and format and accepts the box, so the blocking call in the
        // save returns.
        std::function<void()> poll = [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
                    shownText = label->text();
                    labelFormat = label->textFormat();
                }
                box->accept();
                return;
            }
            QTimer::singleShot(10, poll);
        };
        // Queued before the save, because the box runs its own event loop and would otherwise
        // block the test.
        QTimer::singleShot(0, poll);
        form_->btnSaveValueClick();
        // Capture is restored before any check, because a failing `QCOMPARE` returns at once and
        // the tests after this one need messages captured.
        msgs_ = std::make_unique<wintest::Messages>();  // before any check can end the test
        QCOMPARE(boxes, 1);
        // Plain text shows the tags literally instead of underlining.
        QCOMPARE(labelFormat, Qt::PlainText);
        // The shown text has LF where the captured copy of the same message in
        // `valueWithoutSavedGroup` has CR.
        QCOMPARE(shownText, QStringLiteral("저장되지 않은 코드ID입니다.[<u>NEWID</u>]\n코드를 먼저 저장한 후 코드값을 저장하세요."));
    }

    // ---- two windows on one group and one value ----

    void twoWindowsOneGroup_data() {
        // Both orders are run, so each window plays both the first and the late role.
        QTest::addColumn<bool>("otherFirst");  // the other window saves first
        QTest::newRow("this window is late") << true;
        QTest::newRow("the other window is late") << false;
    }
    void twoWindowsOneGroup() {
        QFETCH(bool, otherFirst);
        addGroup("TSAVE_TW", "처음 이름");
        // A second window of the program, sharing the database.
        auto other = otherForm();
        TForm1* first = otherFirst ? other.get() : form_.get();
        TForm1* late = otherFirst ? form_.get() : other.get();
        // Both windows read the row and open update mode before either saves, so both hold the
        // same old `p_day`.
        for (TForm1* f : {first, late}) {
            f->edtSearch->setText("TSAVE_TW");
            f->btnInquiryClick();
            f->btnUpdateClick();
            QCOMPARE(f->panelMode, int(GroupUpdate));
        }
        first->edtMemo1->setText("먼저 쓴 메모");
        first->btnSaveClick();
        QCOMPARE(msgs_->texts, QStringList());
        const QString firstRecorded = first->ashSQL_bak;
        // The first save still matched the row as it was read.
        QVERIFY(firstRecorded.endsWith(kOldStamp));

        late->edtName->setText("나중 이름");
        late->Memo1->clear();
        late->btnSaveClick();
        // The first save changed `p_day`, so the late update matches no row and is refused.
        QCOMPARE(msgs_->texts, QStringList{kGroupChanged});
        // Nothing of the late window was written; row and history agree.
        QCOMPARE(groupRow("TSAVE_TW", "hr_code_id_name, hr_memo, history"),
                 (QStringList{"처음 이름", "먼저 쓴 메모", entryOf(firstRecorded)}));
        QCOMPARE(late->panelMode, int(GroupUpdate));
        QCOMPARE(late->edtName->text(), QStringLiteral("나중 이름"));
        // The late box still shows the memo it read earlier ("memo" from `addGroup`). The refusal
        // does not refresh the box.
        QCOMPARE(late->edtMemo1->text(), QStringLiteral("memo"));

        // A re-read shows the row as it is now; a save from there is written.
        msgs_->clear();
        late->edtSearch->setText("TSAVE_TW");
        // Reading again loads the current row with its new `p_day`, so the next update matches it.
        late->btnInquiryClick();
        QCOMPARE(late->edtMemo1->text(), QStringLiteral("먼저 쓴 메모"));
        late->btnUpdateClick();
        late->edtName->setText("나중 이름");
        late->btnSaveClick();
        QCOMPARE(msgs_->texts, QStringList());
        // The history holds both entries, in the order they were written.
        QCOMPARE(groupRow("TSAVE_TW", "hr_code_id_name, hr_memo, history"),
                 (QStringList{"나중 이름", "먼저 쓴 메모", entryOf(firstRecorded) + entryOf(late->ashSQL_bak)}));
    }

    // A retire of a group that another window changed since it was read
    // writes nothing: not the group, not its values.
    void twoWindowsStaleGroupRetire() {
        addGroup("TSAVE_TR");
        addValue("TSAVE_TR", "R1", 1);
        auto other = otherForm();
        for (TForm1* f : {form_.get(), other.get()}) {
            f->edtSearch->setText("TSAVE_TR");
            f->btnInquiryClick();
        }
        // The other window changes the row after both read it, which moves its `p_day`.
        other->btnUpdateClick();
        other->edtMemo1->setText("바뀐 메모");
        other->btnSaveClick();
        QCOMPARE(msgs_->texts, QStringList());
        const QStringList changed = groupRow("TSAVE_TR", "hr_use_yn, hr_memo, history");
        QCOMPARE(changed.value(2), entryOf(other->ashSQL_bak));

        form_->btnDeleteClick();
        // The confirmation counts the one active value. The retire then finds the group changed
        // and reports that nothing was retired.
        QCOMPARE(msgs_->texts, (QStringList{"코드 상세내역에 데이터가[1] 건  있습니다\r그래도 삭제하시겠습니까?",
                                            "삭제된 코드가 없습니다.\r이미 삭제되었거나 다른 곳에서 먼저 변경된 코드입니다."}));
        QCOMPARE(groupRow("TSAVE_TR", "hr_use_yn, hr_memo, history"), changed);
        // The group retire failed, so the cascade never reached the value.
        QCOMPARE(valueRow("TSAVE_TR", "R1", "hr_use_yn, history"), (QStringList{"Y", ""}));
        // Read again (with the search text as left): the grid shows the row as it is now.
        QCOMPARE(form_->panelMode, int(ValueBrowse));
        zuvo::VirtualTable& t = form_->vtCd;
        QStringList memos;
        // Looks up the row by identifier, so the check does not depend on which row is current.
        for (int i = 0; i < t.recordCount(); ++i)
            if (t.valueAt(i, t.fieldIndex("hr_code_id")).toString() == "TSAVE_TR")
                memos << t.valueAt(i, t.fieldIndex("hr_memo")).toString();
        QCOMPARE(memos, QStringList{"바뀐 메모"});
    }

    void twoWindowsOneValue_data() {
        QTest::addColumn<bool>("retireFirst");  // one window retires before the other's update
        QTest::addColumn<bool>("otherFirst");   // the other window writes first
        QTest::newRow("retire, then a stale update") << true << true;
        QTest::newRow("update, then a stale retire") << false << true;
        QTest::newRow("retire, then a stale update (other window late)") << true << false;
        QTest::newRow("update, then a stale retire (other window late)") << false << false;
    }
    // The first window either retires W1 or renames it. The late window, still holding the old
    // read, then tries the other action.
    void twoWindowsOneValue() {
        QFETCH(bool, retireFirst);
        QFETCH(bool, otherFirst);
        addGroup("TSAVE_TV");
        addValue("TSAVE_TV", "W1", 1);
        auto other = otherForm();
        TForm1* first = otherFirst ? other.get() : form_.get();
        TForm1* late = otherFirst ? form_.get() : other.get();
        for (TForm1* f : {first, late}) {
            f->edtSearch->setText("TSAVE_TV");
            f->btnInquiryClick();
            f->loadCodeValues();
            // Both windows show W1 before either writes.
            QCOMPARE(f->edtValueId->text(), QStringLiteral("W1"));
        }
        if (retireFirst) {
            first->btnDeleteValueClick();
            QCOMPARE(msgs_->texts, QStringList{kDeleted});
        } else {
            first->btnUpdateValueClick();
            first->edtValueName->setText("먼저 바꾼 이름");
            first->btnSaveValueClick();
            QCOMPARE(msgs_->texts, QStringList());
        }
        const QString firstRecorded = first->ashSQL_bak;
        const QStringList afterFirst = valueRow("TSAVE_TV", "W1", "hr_code_value_name, hr_use_yn, history");
        QCOMPARE(afterFirst.value(2), entryOf(firstRecorded));
        // A retire sets `hr_use_yn` to N, and an update keeps it Y.
        QCOMPARE(afterFirst.value(1), QString(retireFirst ? "N" : "Y"));

        msgs_->clear();
        if (retireFirst) {
            // The late window's open 수정 must not bring the value back.
            late->btnUpdateValueClick();
            late->edtValueName->setText("나중 이름");
            late->btnSaveValueClick();
            QCOMPARE(msgs_->texts, QStringList{kValueChanged});
            QCOMPARE(late->panelMode, int(ValueUpdate));
            // After the refusal, the late window stays in value update with the typed name.
            QCOMPARE(late->edtValueName->text(), QStringLiteral("나중 이름"));
        } else {
            // The value was renamed since this window read it, and the retire must change nothing.
            late->btnDeleteValueClick();
            QCOMPARE(msgs_->texts, QStringList{kValueNotRetired});
        }
        // The row, including its history, is exactly as the first window left it.
        QCOMPARE(valueRow("TSAVE_TV", "W1", "hr_code_value_name, hr_use_yn, history"), afterFirst);

        // A re-read shows the value as it is now.
        late->loadCodeValues();
        QCOMPARE(late->edtValueName->text(), afterFirst.value(0));
        // The use box follows the stored flag after reading again.
        QCOMPARE(late->chkValueUseYn->isChecked(), !retireFirst);
    }

    // ---- smaller points ----

    // A format letter outside the list is shown and written back as stored.
    void unknownFormatLetterKept() {
        addGroup("TSAVE_FL");
        // A letter not among the window's list items, set directly in the database.
        admin_->exec("UPDATE zuvohr.hr_common_code SET hr_code_value_ab = 'D' WHERE hr_code_id = 'TSAVE_FL'");
        showGroup("TSAVE_FL");
        // The combo box shows the unlisted letter as it is.
        QCOMPARE(form_->cbValueAb->currentText(), QStringLiteral("D"));
        form_->btnUpdateClick();
        form_->edtName->setText("새 이름");
        form_->btnSaveClick();
        QCOMPARE(msgs_->texts, QStringList());
        // The update writes the unlisted letter back unchanged.
        QCOMPARE(groupRow("TSAVE_FL", "hr_code_id_name, hr_code_value_ab"), (QStringList{"새 이름", "D"}));
        // A listed letter still selects its item.
        form_->btnUpdateClick();
        // Item 2 is expected to store the letter C, and the combo box shows that item's full text.
        form_->cbValueAb->setCurrentIndex(2);
        form_->btnSaveClick();
        QCOMPARE(groupRow("TSAVE_FL", "hr_code_value_ab").value(0), QStringLiteral("C"));
        QCOMPARE(form_->cbValueAb->currentText(), QStringLiteral("C 기타"));
    }

    // ---- retire ----

    void retireCascade() {
        addGroup("TSAVE_RC");
        addValue("TSAVE_RC", "V1", 1);
        addValue("TSAVE_RC", "V2", 2);
        // Already retired: it is neither counted nor written.
        addValue("TSAVE_RC", "V3", 3, "N");
        addValue("TSAVE_RC", "V4", 4);
        showGroup("TSAVE_RC");
        form_->Memo1->clear();
        form_->btnDeleteClick();

        // The confirmation counts only the three active values. It is followed by the success
        // message.
        QCOMPARE(msgs_->texts, (QStringList{"코드 상세내역에 데이터가[3] 건  있습니다\r그래도 삭제하시겠습니까?", kDeleted}));
        // The confirmation offers Ok and Cancel with the information icon. With no `answer` set,
        // the retire goes on.
        QCOMPARE(msgs_->requests[0].buttons, int(zuvo::ui::Ok | zuvo::ui::Cancel));
        QVERIFY(msgs_->requests[0].icon == zuvo::ui::Icon::Information);

        // Four writes, the group first, then its active values in the order read.
        QStringList writes;
        // Only the UPDATE lines of the log are taken. Other logged lines are ignored.
        for (const QString& l : lines(form_->Memo1))
            if (l.startsWith("UPDATE")) writes << l;
        // Four statements: the group first, then V1, V2 and V4 in sort order. V3 is skipped.
        QCOMPARE(writes.size(), 4);
        QVERIFY(writes[0].startsWith("UPDATE hr_common_code SET hr_use_yn = \"N\""));
        for (int i = 1; i < 4; ++i) QVERIFY(writes[i].startsWith("UPDATE hr_common_code_value SET hr_use_yn = \"N\""));
        QVERIFY(writes[1].endsWith("AND hr_code_value = \"V1\""));
        QVERIFY(writes[2].endsWith("AND hr_code_value = \"V2\""));
        QVERIFY(writes[3].endsWith("AND hr_code_value = \"V4\""));

        // The group retire requires an active group and the `p_day` as read, so a changed group is
        // not retired.
        const QString groupRetire =
            "UPDATE hr_common_code SET hr_use_yn = \"N\", mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"1\" "
            "WHERE hr_use_yn = \"Y\" AND hr_code_id = \"TSAVE_RC\"" + kOldStamp;
        QCOMPARE(groupRow("TSAVE_RC", "hr_use_yn, mpst_code, chk_svr, history"),
                 (QStringList{"N", "2017000001", "1", entryOf(groupRetire)}));
        for (const QString v : {"V1", "V2", "V4"}) {
            // Unlike the group retire, the value retire has no `p_day` condition. Its WHERE part
            // requires only that the value is active.
            const QString valueRetire =
                "UPDATE hr_common_code_value SET hr_use_yn = \"N\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), "
                "chk_svr = \"1\" WHERE hr_use_yn = \"Y\" AND hr_code_id = \"TSAVE_RC\" AND hr_code_value = \"" + v + "\"";
            // The value retire stamps hr_mpst_code only; mpst_code keeps the last change.
            QCOMPARE(valueRow("TSAVE_RC", v, "hr_use_yn, hr_mpst_code, mpst_code, chk_svr, history"),
                     (QStringList{"N", "2017000001", "OTHER", "1", entryOf(valueRetire)}));
        }
        // The value that was already retired keeps its stamp and its empty history.
        QCOMPARE(valueRow("TSAVE_RC", "V3", "hr_use_yn, hr_mpst_code, history"), (QStringList{"N", "OTHER", ""}));
        QCOMPARE(form_->panelMode, int(ValueBrowse));
    }

    void retireCancelled() {
        addGroup("TSAVE_RX");
        addValue("TSAVE_RX", "V1", 1);
        addValue("TSAVE_RX", "V2", 2, "N");
        showGroup("TSAVE_RX");
        // Chooses Cancel whenever it is offered, and otherwise the request's default button.
        msgs_->answer = [](const zuvo::ui::MessageRequest& r) {
            return r.buttons & zuvo::ui::Cancel ? zuvo::ui::Cancel : r.defaultButton;
        };
        form_->btnDeleteClick();
        // Cancelling the confirmation shows the cancel message and sends nothing.
        QCOMPARE(msgs_->texts, (QStringList{"코드 상세내역에 데이터가[1] 건  있습니다\r그래도 삭제하시겠습니까?",
                                            "취소되었습니다."}));
        QCOMPARE(groupRow("TSAVE_RX", "hr_use_yn, mpst_code, history"), (QStringList{"Y", "OTHER", ""}));
        QCOMPARE(valueRow("TSAVE_RX", "V1", "hr_use_yn, history"), (QStringList{"Y", ""}));
        // The window stays in group delete mode after the cancel.
        QCOMPARE(form_->panelMode, int(GroupDelete));
        // The value grid's table holds the active codes only.
        QCOMPARE(form_->vtCdValue.fieldCount(), 2);
        QCOMPARE(form_->vtCdValue.text("hr_code_value"), QStringLiteral("V1"));
    }

    // A value the server refuses to retire stops the cascade there: the group
    // and the values before it stay retired, the rest stay active, no re-read.
    void retireCascadeStopsAtFailedValue() {
        addGroup("TSAVE_RF");
        addValue("TSAVE_RF", "V1", 1);
        addValue("TSAVE_RF", "V2", 2);
        addValue("TSAVE_RF", "V3", 3);
        // The trigger makes the server reject every update of V2 in this group with the message
        // "V2 is held". No other row is affected.
        admin_->exec("CREATE TRIGGER zuvohr.tsave_refuse_v2 BEFORE UPDATE ON zuvohr.hr_common_code_value FOR EACH ROW "
                     "IF NEW.hr_code_id = 'TSAVE_RF' AND NEW.hr_code_value = 'V2' THEN "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'V2 is held'; END IF");
        showGroup("TSAVE_RF");
        form_->btnDeleteClick();
        // Dropped right after the retire, so a failing check below cannot leave it in place
        // (`cleanupTestCase` drops it as well).
        admin_->exec("DROP TRIGGER IF EXISTS zuvohr.tsave_refuse_v2");
        // The confirmation, then one failure message that carries the trigger's text.
        QCOMPARE(msgs_->texts.size(), 2);
        QVERIFY2(msgs_->texts[1].startsWith("저장실패했습니다.[hr_common_code_value]\r'X:"), qPrintable(msgs_->texts[1]));
        QVERIFY2(msgs_->texts[1].contains("V2 is held"), qPrintable(msgs_->texts[1]));
        // The group and V1 were written before V2 failed, and they stay retired.
        QCOMPARE(groupRow("TSAVE_RF", "hr_use_yn").value(0), QStringLiteral("N"));
        QCOMPARE(valueRow("TSAVE_RF", "V1", "hr_use_yn").value(0), QStringLiteral("N"));
        QCOMPARE(valueRow("TSAVE_RF", "V2", "hr_use_yn, history"), (QStringList{"Y", ""}));
        QCOMPARE(valueRow("TSAVE_RF", "V3", "hr_use_yn, history"), (QStringList{"Y", ""}));
        // There is no re-read after the failure. The window stays in group delete mode.
        QCOMPARE(form_->panelMode, int(GroupDelete));
    }

    void valueRetireTwice() {
        addGroup("TSAVE_VR");
        addValue("TSAVE_VR", "V1", 1);
        showGroup("TSAVE_VR");
        form_->btnDeleteValueClick();
        QCOMPARE(msgs_->texts, QStringList{kDeleted});
        const QString history = valueRow("TSAVE_VR", "V1", "history").value(0);
        // The value retire stamps `hr_mpst_code` and leaves `mpst_code` as 'OTHER'.
        QCOMPARE(valueRow("TSAVE_VR", "V1", "hr_use_yn, hr_mpst_code, mpst_code"),
                 (QStringList{"N", "2017000001", "OTHER"}));
        // A second retire changes no row, writes no entry and says so.
        msgs_->clear();
        form_->btnDeleteValueClick();
        QCOMPARE(msgs_->texts, QStringList{kValueNotRetired});
        QCOMPARE(form_->panelMode, int(ValueBrowse));  // read again: the grid shows the row as it is
        QCOMPARE(valueRow("TSAVE_VR", "V1", "history").value(0), history);
        // Exactly one entry, from the first retire.
        QCOMPARE(history.count(kHead), 1);
    }

    // ---- duplicates ----

    void duplicates_data() {
        // Covers a group identifier that exists, a value that exists (active or retired) in the
        // same group, and a value that exists only in another group.
        QTest::addColumn<bool>("group");   // group insert, else value insert under TSAVE_DA
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refused");
        QTest::newRow("group identifier exists") << true << "TSAVE_DA" << true;
        QTest::newRow("value exists") << false << "A1" << true;
        // A retired value still occupies its identifier.
        QTest::newRow("value exists retired") << false << "R1" << true;
        // Values are unique within a group only, so B1 may be added to TSAVE_DA.
        QTest::newRow("value exists in another group only") << false << "B1" << false;
    }
    void duplicates() {
        QFETCH(bool, group);
        QFETCH(QString, code);
        QFETCH(bool, refused);
        addGroup("TSAVE_DA", "원래 이름");
        addGroup("TSAVE_DB");
        addValue("TSAVE_DA", "A1", 1);
        addValue("TSAVE_DA", "R1", 2, "N");
        addValue("TSAVE_DB", "B1", 1);
        showGroup("TSAVE_DA");
        if (group) {
            form_->btnInsertClick();
            typeGroup(code, "새 이름");
            form_->btnSaveClick();
            QCOMPARE(msgs_->texts, QStringList{kDuplicate});
            QCOMPARE(form_->panelMode, int(GroupInsert));
            QCOMPARE(form_->edtName->text(), QStringLiteral("새 이름"));
            // The existing group keeps its name and its empty history.
            QCOMPARE(groupRow(code, "hr_code_id_name, history"), (QStringList{"원래 이름", ""}));
        } else {
            form_->btnInsertValueClick();
            typeValue(code, "새 값", 9);
            form_->btnSaveValueClick();
            if (refused) {
                QCOMPARE(msgs_->texts, QStringList{kDuplicate});
                QCOMPARE(form_->panelMode, int(ValueInsert));
                // The existing value keeps its name and its empty history.
                QCOMPARE(valueRow("TSAVE_DA", code, "hr_code_value_name, history"), (QStringList{"값" + code, ""}));
            } else {
                QCOMPARE(msgs_->texts, QStringList());
                QCOMPARE(valueRow("TSAVE_DA", code, "hr_code_value_name, hr_sort_seq, hr_mpst_code"),
                         (QStringList{"새 값", "9", "2017000001"}));
                // The same identifier in the other group is left unchanged.
                QCOMPARE(valueRow("TSAVE_DB", code, "hr_code_value_name"), QStringList{"값" + code});
                QCOMPARE(form_->panelMode, int(ValueBrowse));
            }
        }
    }

    // Two windows insert the same identifier: the one that writes second gets
    // the server's refusal in the save-failed message and nothing of its own.
    void concurrentInsertLoses() {
        form_->btnInsertClick();
        typeGroup("TSAVE_CC", "내 것");
        // Cleared so that the hook below fires only once this save has recorded its insert.
        form_->ashSQL_bak.clear();
        bool inserted = false;
        // The other workstation's insert lands between this window's duplicate
        // check and its insert: while the history entry is being made.
        zuvo::setClock([&] {
            if (!inserted && form_->ashSQL_bak.startsWith("INSERT INTO hr_common_code (")) {
                inserted = true;
                addGroup("TSAVE_CC", "다른 것");
            }
            return QDateTime::fromString(kStamp, "yyyy-MM-dd hh:mm:ss");
        });
        form_->btnSaveClick();
        // The fixed clock is restored before the checks, so a failure does not leave the hook
        // installed.
        zuvo::setClock([] { return QDateTime::fromString(kStamp, "yyyy-MM-dd hh:mm:ss"); });
        // Proves that the insert really was recorded before its entry was built.
        QVERIFY(inserted);
        QCOMPARE(msgs_->texts.size(), 1);
        QVERIFY2(msgs_->texts[0].startsWith("저장실패했습니다.[hr_common_code]\r'X:"), qPrintable(msgs_->texts[0]));
        QVERIFY2(msgs_->texts[0].contains("Duplicate entry"), qPrintable(msgs_->texts[0]));
        // The row inserted by the other workstation is untouched.
        QCOMPARE(groupRow("TSAVE_CC", "hr_code_id_name, mpst_code, history"), (QStringList{"다른 것", "OTHER", ""}));
        // The window stays in group insert mode with its input.
        QCOMPARE(form_->panelMode, int(GroupInsert));
    }

    // ---- sent statements of the updates ----

    void updateStatements() {
        addGroup("TSAVE_UP");
        addValue("TSAVE_UP", "U1", 1);
        showGroup("TSAVE_UP");

        form_->btnUpdateClick();
        QCOMPARE(form_->panelMode, int(GroupUpdate));
        // The name is sent and stored without its outer blanks.
        form_->edtName->setText("  바뀐 이름  ");
        form_->edtLength->setText("12");
        // Item 1 is expected to be the letter B.
        form_->cbValueAb->setCurrentIndex(1);
        form_->edtMemo1->setText("m");
        form_->Memo1->clear();
        form_->btnSaveClick();
        QCOMPARE(msgs_->texts, QStringList());
        // Recorded text: the length is unquoted, and the WHERE part ends with the `p_day` as read.
        const QString groupRecorded =
            "UPDATE hr_common_code SET hr_code_id_name = \"바뀐 이름\", hr_code_value_length = 12, "
            "hr_code_value_ab = \"B\", hr_admin_yn  = \"N\", hr_use_yn = \"Y\", hr_memo = \"m\", "
            "mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"1\"  WHERE hr_code_id = \"TSAVE_UP\"" + kOldStamp;
        QCOMPARE(form_->ashSQL_bak, groupRecorded);
        // The history entry goes to the server with its line breaks escaped.
        const QString groupSent =
            "UPDATE hr_common_code SET hr_code_id_name = \"바뀐 이름\", hr_code_value_length = 12, "
            "hr_code_value_ab = \"B\", hr_admin_yn  = \"N\", hr_use_yn = \"Y\", hr_memo = \"m\", "
            "mpst_code = \"2017000001\", p_day = NOW(), history = Concat(history, \""
            "김관리[2017000001]-(2026-01-02 03:04:05)\\r\\n"
            "UPDATE hr_common_code SET hr_code_id_name = ∬바뀐 이름∬, hr_code_value_length = 12, "
            "hr_code_value_ab = ∬B∬, hr_admin_yn  = ∬N∬, hr_use_yn = ∬Y∬, hr_memo = ∬m∬, "
            "mpst_code = ∬2017000001∬, p_day = ∬2026-01-02 03:04:05∬, chk_svr = ∬1∬  WHERE hr_code_id = ∬TSAVE_UP∬"
            " AND p_day = ∬2020-01-01 00:00:00∬\\r\\n\"), chk_svr = \"1\"  WHERE hr_code_id = \"TSAVE_UP\""
            " AND p_day = \"2020-01-01 00:00:00\"";
        QVERIFY2(lines(form_->Memo1).contains(groupSent), qPrintable(form_->Memo1->toPlainText()));
        // The row came from elsewhere with an empty history: it now holds exactly one entry.
        QCOMPARE(groupRow("TSAVE_UP", "hr_code_id_name, hr_code_value_length, hr_code_value_ab, hr_mpst_code, history"),
                 (QStringList{"바뀐 이름", "12", "B", "", entryOf(groupRecorded)}));
        // The group update leaves the insert stamp alone (hr_mpst_code stays empty here).

        showGroup("TSAVE_UP");
        form_->btnUpdateValueClick();
        // The sort order is written quoted in the value statement. Clearing the use box sends
        // hr_use_yn "N".
        form_->edtValueSortSeq->setText("7");
        form_->chkValueUseYn->setChecked(false);
        form_->Memo2->clear();
        form_->btnSaveValueClick();
        QCOMPARE(msgs_->texts, QStringList());
        // The value update requires the value to be active and its `p_day` to be unchanged since
        // it was read.
        const QString valueRecorded =
            "UPDATE hr_common_code_value SET hr_code_value_name = \"값U1\", hr_sort_seq = \"7\", hr_use_yn  = \"N\", "
            "hr_memo = \"\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), mpst_code = \"2017000001\", "
            "p_day = NOW(), chk_svr = \"1\"  WHERE hr_code_id = \"TSAVE_UP\" AND hr_code_value = \"U1\""
            " AND hr_use_yn = \"Y\"" + kOldStamp;
        QCOMPARE(form_->ashSQL_bak, valueRecorded);
        const QString valueSent =
            "UPDATE hr_common_code_value SET hr_code_value_name = \"값U1\", hr_sort_seq = \"7\", hr_use_yn  = \"N\", "
            "hr_memo = \"\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), mpst_code = \"2017000001\", "
            "p_day = NOW(), history = Concat(history, \""
            "김관리[2017000001]-(2026-01-02 03:04:05)\\r\\n"
            "UPDATE hr_common_code_value SET hr_code_value_name = ∬값U1∬, hr_sort_seq = ∬7∬, hr_use_yn  = ∬N∬, "
            "hr_memo = ∬∬, hr_mpst_code = ∬2017000001∬, hr_p_day = ∬2026-01-02 03:04:05∬, mpst_code = ∬2017000001∬, "
            "p_day = ∬2026-01-02 03:04:05∬, chk_svr = ∬1∬  WHERE hr_code_id = ∬TSAVE_UP∬ AND hr_code_value = ∬U1∬"
            " AND hr_use_yn = ∬Y∬ AND p_day = ∬2020-01-01 00:00:00∬\\r\\n\"), chk_svr = \"1\"  "
            "WHERE hr_code_id = \"TSAVE_UP\" AND hr_code_value = \"U1\" AND hr_use_yn = \"Y\""
            " AND p_day = \"2020-01-01 00:00:00\"";
        QVERIFY2(lines(form_->Memo2).contains(valueSent), qPrintable(form_->Memo2->toPlainText()));
        QCOMPARE(valueRow("TSAVE_UP", "U1", "hr_sort_seq, hr_use_yn, history"),
                 (QStringList{"7", "N", entryOf(valueRecorded)}));
    }

    // A typed quote, backslash and line break reach the server escaped, in
    // the values and in the history entry, and are stored exactly as typed.
    void insertStatementEscaped() {
        form_->btnInsertClick();
        // A double quote, a single quote, a backslash and a CRLF memo.
        typeGroup("TSAVE_ES", "큰\"작은'빗\\", "줄\r\n바꿈");
        form_->Memo1->clear();
        form_->btnSaveClick();
        QCOMPARE(msgs_->texts, QStringList());
        // In the values, each quote and backslash gets a backslash and CRLF becomes \r\n. In the
        // entry, the quotes are already ∬, so only the backslash is doubled and the line break
        // escaped.
        const QString sent =
            "INSERT INTO hr_common_code ( hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab, "
            "hr_admin_yn, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, history, chk_svr) Values ("
            "\"TSAVE_ES\",\"큰\\\"작은\\'빗\\\\\",\"0\",\"A\",\"N\",\"Y\",\"줄\\r\\n바꿈\",\"2017000001\", NOW(), "
            "\"2017000001\", NOW(), \""
            "김관리[2017000001]-(2026-01-02 03:04:05)\\r\\n"
            "INSERT INTO hr_common_code ( hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab, "
            "hr_admin_yn, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) Values ("
            "∬TSAVE_ES∬,∬큰∬작은∬빗\\\\∬,∬0∬,∬A∬,∬N∬,∬Y∬,∬줄\\r\\n바꿈∬,∬2017000001∬, ∬2026-01-02 03:04:05∬, "
            "∬2017000001∬, ∬2026-01-02 03:04:05∬, ∬1∬)\\r\\n\",\"1\")";
        QVERIFY2(lines(form_->Memo1).contains(sent), qPrintable(form_->Memo1->toPlainText()));
        // After the server removes the escapes, the stored text equals the typed text.
        QCOMPARE(groupRow("TSAVE_ES", "hr_code_id_name, hr_memo"), (QStringList{"큰\"작은'빗\\", "줄\r\n바꿈"}));
    }

    // ---- saves that send nothing ----

    // The 저장 button of a box left behind in an edit mode while the other
    // box's mode is on saves that box's input in its own mode.
    void saveOfBoxLeftBehind_data() {
        QTest::addColumn<bool>("groupSave");
        QTest::newRow("group insert while a value mode is on") << true;
        QTest::newRow("value insert while a group mode is on") << false;
    }
    void saveOfBoxLeftBehind() {
        QFETCH(bool, groupSave);
        addGroup("TSAVE_NE");
        addValue("TSAVE_NE", "N1", 1);
        showGroup("TSAVE_NE");
        if (groupSave) {
            form_->btnInsertClick();
            typeGroup("TSAVE_NE2", "새 그룹");
            // Turning on a value mode leaves the typed group and its enabled save button in place.
            form_->btnUpdateValueClick();
            QCOMPARE(form_->edtId->text(), QStringLiteral("TSAVE_NE2"));  // the typed group stays
            QVERIFY(form_->btnSave->isEnabled());
            form_->btnSaveClick();
            QCOMPARE(msgs_->texts, QStringList());
            QCOMPARE(groupRow("TSAVE_NE2", "hr_code_id_name"), QStringList{"새 그룹"});
        } else {
            form_->btnInsertValueClick();
            typeValue("N2", "새 값", 2);
            // Turning on a group mode leaves the typed value and its enabled save button in place.
            form_->btnUpdateClick();
            QCOMPARE(form_->edtValueId->text(), QStringLiteral("N2"));  // the typed value stays
            QVERIFY(form_->btnSaveValue->isEnabled());
            form_->btnSaveValueClick();
            QCOMPARE(msgs_->texts, QStringList());
            QCOMPARE(valueRow("TSAVE_NE", "N2", "hr_code_value_name, hr_sort_seq"), (QStringList{"새 값", "2"}));
        }
        // Either save ends with the inquiry that follows a successful save.
        QCOMPARE(form_->panelMode, int(ValueBrowse));
        // The group and value that were shown are untouched.
        QCOMPARE(groupRow("TSAVE_NE", "hr_code_id_name, history"), (QStringList{"그룹", ""}));
        QCOMPARE(valueRow("TSAVE_NE", "N1", "hr_code_value_name, history"), (QStringList{"값N1", ""}));
    }

    // A save with no edit mode of its box (the design state at start) sends
    // nothing and leaves the box browsing with its texts, so 등록, 수정 and
    // 삭제 are there to go on with.
    void saveWithoutEditMode() {
        // A fresh window that has never entered an edit mode.
        auto fresh = otherForm();
        fresh->edtId->setText("TSAVE_NX");
        fresh->edtName->setText("이름");
        fresh->btnSaveClick();
        QCOMPARE(msgs_->texts, QStringList{QStringLiteral("등록, 수정 또는 삭제를 누른 후 저장하세요.")});
        // No statement on the code table was logged.
        QVERIFY(!fresh->Memo1->toPlainText().contains("hr_common_code"));
        QVERIFY(groupRow("TSAVE_NX", "hr_code_id").isEmpty());
        QCOMPARE(fresh->edtName->text(), QStringLiteral("이름"));
        // Save and Init stay disabled, while Insert, Update and Delete are enabled so the user can
        // go on.
        QVERIFY(!fresh->btnSave->isEnabled());
        QVERIFY(!fresh->btnInit->isEnabled());
        QVERIFY(fresh->btnInsert->isEnabled());
        QVERIFY(fresh->btnUpdate->isEnabled());
        QVERIFY(fresh->btnDelete->isEnabled());
        msgs_->clear();
        fresh->edtValueId->setText("X");
        fresh->edtValueName->setText("값");
        fresh->btnSaveValueClick();
        QCOMPARE(msgs_->texts, QStringList{QStringLiteral("등록, 수정 또는 삭제를 누른 후 저장하세요.")});
        // The value box behaves the same way: its save stays disabled, its insert is enabled, and
        // the typed name is kept.
        QVERIFY(!fresh->btnSaveValue->isEnabled());
        QVERIFY(fresh->btnInsertValue->isEnabled());
        QCOMPARE(fresh->edtValueName->text(), QStringLiteral("값"));
    }

    // A value needs a saved code group to belong to.
    void valueWithoutSavedGroup_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty identifier") << ""
                                          << "코드ID가 없습니다.\r코드를 조회하여 선택한 후 저장하세요.";
        // The identifier names no stored group.
        QTest::newRow("identifier of a group not yet saved")
            << "TSAVE_NEW" << "저장되지 않은 코드ID입니다.[TSAVE_NEW]\r코드를 먼저 저장한 후 코드값을 저장하세요.";
    }
    void valueWithoutSavedGroup() {
        QFETCH(QString, group);
        QFETCH(QString, message);
        // No group row to show: the value box keeps the identifier typed for
        // the new group.
        form_->edtSearch->setText("TSAVE_NOTHING");
        form_->btnInquiryClick();
        // No group row is shown, so the value box takes its group from the identifier typed for
        // the new group.
        QCOMPARE(form_->vtCd.recordCount(), 0);
        form_->btnInsertClick();
        typeGroup(group, "새 그룹");
        form_->btnInsertValueClick();
        typeValue("X1", "값", 1);
        form_->Memo2->clear();
        form_->btnSaveValueClick();
        QCOMPARE(msgs_->texts, QStringList{message});
        QCOMPARE(form_->edtId->text(), group);
        // The window stays in value insert mode with its input.
        QCOMPARE(form_->panelMode, int(ValueInsert));
        // No INSERT was sent to the server.
        for (const QString& l : lines(form_->Memo2)) QVERIFY2(!l.startsWith("INSERT"), qPrintable(l));
        QCOMPARE(admin_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code_value WHERE hr_code_id = '" + group + "'"),
                 QStringLiteral("0"));
    }

    // ---- input checks ----

    void inputChecks_data() {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // A single blank counts as an empty identifier, and blanks and a tab count as an empty
        // name.
        QTest::newRow("group: id empty") << true << " " << "이름" << "코드ID 입력하세요!";
        QTest::newRow("group: name blank") << true << "TSAVE_IN" << " \t " << "코드명 입력하세요!";
        QTest::newRow("value: code empty") << false << "" << "이름" << "코드값을  입력하세요!";
        QTest::newRow("value: name blank") << false << "X" << "  " << "코드값명을  입력하세요!";
    }
    void inputChecks() {
        QFETCH(bool, group);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        if (group) {
            form_->btnInsertClick();
            typeGroup(code, name);
            form_->btnSaveClick();
        } else {
            form_->btnInsertValueClick();
            typeValue(code, name);
            form_->btnSaveValueClick();
        }
        QCOMPARE(msgs_->texts, QStringList{message});
        // Both logs are empty: the check refused the input before any statement was sent.
        QCOMPARE(form_->Memo1->toPlainText() + form_->Memo2->toPlainText(), QString());
    }

    // ---- key filter of the code ID field ----

    void keyFilter_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("passes");
        // The letters, digits, underscore and these listed control codes pass.
        for (int c : std::initializer_list<int>{'a', 'z', 'A', 'Z', '0', '9', '_', 3, 8, 17, 22})
            QTest::newRow(qPrintable(QString("passes %1").arg(c))) << c << true;
        // Blanks, the listed punctuation, the listed control codes and non-ASCII characters are
        // dropped.
        for (int c : std::initializer_list<int>{' ', '-', '"', '\'', '\\', 13, 24, 127, 0xAC00, 0xE9})
            QTest::newRow(qPrintable(QString("dropped %1").arg(c))) << c << false;
    }
    void keyFilter() {
        QFETCH(int, code);
        QFETCH(bool, passes);
        QChar key(code);
        // The key is passed by reference. A dropped key comes back as `QChar(0)` and shows the
        // message.
        form_->edtIdKeyPress(form_->edtId, key);
        QCOMPARE(key, passes ? QChar(code) : QChar(0));
        QCOMPARE(msgs_->texts, passes ? QStringList() : QStringList{"특수문자, 공백을 입력하지 마십시오."});
        // The typed character is logged as one line.
        QVERIFY(!form_->Memo1->toPlainText().isEmpty());
        // A printable character is logged as itself. For blanks and control codes, only that
        // something was logged is checked.
        if (code > 32 && code != 127) QCOMPARE(form_->Memo1->toPlainText(), QString(QChar(code)));
    }

    // Typed on the keyboard: blanks and special characters never reach the field.
    void keysTypedIntoCodeId() {
        // The window must be shown and active so that the key clicks reach the field.
        form_->show();
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        form_->btnInsertClick();
        form_->edtId->setFocus();
        // The blank and the hyphen are dropped, one message each, and the other six characters
        // stay.
        QTest::keyClicks(form_->edtId, "ab c-1_Z");
        QCOMPARE(form_->edtId->text(), QStringLiteral("abc1_Z"));
        QCOMPARE(msgs_->texts, QStringList(2, QStringLiteral("특수문자, 공백을 입력하지 마십시오.")));
        form_->hide();
    }
};

// The window needs widgets, so this runs with a full application, unlike the history test.
QTEST_MAIN(TestSaveWindow)
#include "test_save_window.moc"

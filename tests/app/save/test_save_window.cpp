// Saving and retiring code groups and code values from a real window against
// the private database: stored rows, stamp columns, history entries, sent
// statements, messages and the refusals. Every row of these tests has a code
// group identifier beginning with TSAVE_.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "gateway/sql_text.h"
#include "platform/clock.h"
#include "window_fixture.h"

namespace {

const QString kStamp = QStringLiteral("2026-01-02 03:04:05");
const QString kHead = QStringLiteral("김관리[2017000001]-(2026-01-02 03:04:05)\r\n");
const QString kDuplicate = QStringLiteral("코드ID가 중복됩니다.");
const QString kDeleted = QStringLiteral("삭제되었습니다.");

QString esc(const QString& s) { return zuvo::sqlEscape(s); }

// What a recorded statement reads as inside a history entry, with the fixed
// clock of these tests: NOW() as the quoted time, every quote as "∬".
QString entryOf(QString recorded) {
    recorded.replace(QStringLiteral("NOW()"), "\"" + kStamp + "\"", Qt::CaseInsensitive);
    recorded.replace('"', QChar(0x222C)).replace('\'', QChar(0x222C));
    return kHead + recorded + "\r\n";
}

QStringList lines(const QPlainTextEdit* log) { return log->toPlainText().split('\n'); }

}  // namespace

class TestSaveWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin_;
    std::unique_ptr<wintest::Messages> msgs_;
    std::unique_ptr<TForm1> form_;

    void cleanRows() {
        admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TSAVE\\_%';"
                     "DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TSAVE\\_%'");
    }
    // A code group written elsewhere, with an empty history.
    void addGroup(const QString& id, const QString& name = QStringLiteral("그룹")) {
        admin_->exec("INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                     "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, mpst_code, p_day, chk_svr) VALUES ('" +
                     esc(id) + "','" + esc(name) + "',3,'A','N','Y','memo','OTHER','2020-01-01 00:00:00','9')");
    }
    void addValue(const QString& id, const QString& value, int sort, const QString& use = QStringLiteral("Y")) {
        admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                     "hr_sort_seq, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) VALUES ('" +
                     esc(id) + "','" + esc(value) + "','값" + esc(value) + "'," + QString::number(sort) + ",'" + use +
                     "','','OTHER','2020-01-01 00:00:00','OTHER','2020-01-01 00:00:00','9')");
    }
    QStringList groupRow(const QString& id, const QString& columns) {
        const auto r = admin_->rows("SELECT " + columns + " FROM zuvohr.hr_common_code WHERE hr_code_id = '" +
                                    esc(id) + "'");
        return r.empty() ? QStringList() : r.front();
    }
    QStringList valueRow(const QString& id, const QString& value, const QString& columns) {
        const auto r = admin_->rows("SELECT " + columns + " FROM zuvohr.hr_common_code_value WHERE hr_code_id = '" +
                                    esc(id) + "' AND hr_code_value = '" + esc(value) + "'");
        return r.empty() ? QStringList() : r.front();
    }
    // The inquiry of the window for one identifier; its row becomes current
    // and its values are read.
    void showGroup(const QString& id) {
        form_->edtSearch->setText(id);
        form_->btnInquiryClick();
        QCOMPARE(form_->vtCd.text("hr_code_id"), id);
        form_->loadCodeValues();
    }
    void typeGroup(const QString& id, const QString& name, const QString& memo = QString()) {
        form_->edtId->setText(id);
        form_->edtName->setText(name);
        form_->edtMemo1->setText(memo);
    }
    void typeValue(const QString& value, const QString& name, int sort = 0, const QString& memo = QString()) {
        form_->edtValueId->setText(value);
        form_->edtValueName->setText(name);
        form_->edtValueSortSeq->setValue(sort);
        form_->edtMemo2->setText(memo);
    }

private slots:
    void initTestCase() {
        admin_ = std::make_unique<testdb::Admin>();
        wintest::registerSelf(*admin_);
        admin_->exec("DROP TRIGGER IF EXISTS zuvohr.tsave_refuse_v2");
        cleanRows();
        // One fixed local time: every history entry of these tests carries it.
        zuvo::setClock([] { return QDateTime::fromString(kStamp, "yyyy-MM-dd hh:mm:ss"); });
        msgs_ = std::make_unique<wintest::Messages>();
        form_ = wintest::newForm();
        QCOMPARE(msgs_->texts, QStringList());
        QVERIFY(zuvo::adminStaff);
    }
    void init() {
        cleanRows();
        msgs_->clear();
        msgs_->answer = nullptr;
        form_->Memo1->clear();
        form_->Memo2->clear();
        form_->btnInitClick();
        form_->btnInitValueClick();
    }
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
        QTest::addColumn<QString>("gid");  // code group of the insert; its value group adds "V"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<bool>("stored");  // false: refused by the server as too long
        QTest::newRow("double quote") << "TSAVE_P01" << "a\"b" << "\"" << true;
        QTest::newRow("single quote") << "TSAVE_P02" << "it's" << "'" << true;
        QTest::newRow("backslash") << "TSAVE_P03" << "a\\b" << "C:\\temp\\new\\" << true;
        QTest::newRow("statement in a text") << "TSAVE_P04" << "\\\"; DROP TABLE hr_common_code; --"
                                             << "'); DELETE FROM hr_common_code_value; --" << true;
        QTest::newRow("percent and underscore") << "TSAVE_P05" << "100%_x" << "%_" << true;
        QTest::newRow("line breaks") << "TSAVE_P06" << "a\nb" << "첫 줄\r\n둘째 줄" << true;
        QTest::newRow("tab") << "TSAVE_P07" << "a\tb" << "x\ty" << true;
        QTest::newRow("Hangul") << "TSAVE_P08" << "직급코드" << "가나다라" << true;
        QTest::newRow("emoji") << "TSAVE_P09" << "😀 웃음" << "🎉" << true;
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
        const QString insert =
            "INSERT INTO hr_common_code ( hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab, "
            "hr_admin_yn, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) Values (\"" +
            gid + "\",\"" + name + "\",\"0\",\"A\",\"N\",\"Y\",\"" + memo +
            "\",\"2017000001\", NOW(), \"2017000001\", NOW(), \"1\")";
        if (stored) {
            QCOMPARE(msgs_->texts, QStringList());
            QCOMPARE(groupRow(gid, "hr_code_id_name, hr_memo, hr_mpst_code, mpst_code, chk_svr, history"),
                     (QStringList{name, memo, "2017000001", "2017000001", "1", entryOf(insert)}));
            QCOMPARE(form_->panelMode, int(ValueBrowse));  // the inquiry followed
            QCOMPARE(form_->vtCd.text("hr_code_id"), gid);
        } else {
            QCOMPARE(msgs_->texts.size(), 1);
            QVERIFY2(msgs_->texts[0].startsWith("저장실패했습니다.[hr_common_code]\r'X:"), qPrintable(msgs_->texts[0]));
            QVERIFY2(msgs_->texts[0].contains("Data too long"), qPrintable(msgs_->texts[0]));
            QVERIFY(msgs_->texts[0].endsWith("' is not a valid integer value"));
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
        typeValue(form_->edtValueId->text(), name, 5, memo);
        form_->btnSaveValueClick();
        const QString update = "UPDATE hr_common_code_value SET hr_code_value_name = \"" + name +
                               "\", hr_sort_seq = \"5\", hr_use_yn  = \"Y\", hr_memo = \"" + memo +
                               "\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), mpst_code = \"2017000001\", "
                               "p_day = NOW(), chk_svr = \"1\"  WHERE hr_code_id = \"" + vid +
                               "\" AND hr_code_value = \"K1\"";
        if (stored) {
            QCOMPARE(msgs_->texts, QStringList());
            QCOMPARE(valueRow(vid, "K1", "hr_code_value_name, hr_memo, hr_sort_seq, mpst_code, chk_svr, history"),
                     (QStringList{name, memo, "5", "2017000001", "1", entryOf(update)}));
            QCOMPARE(form_->panelMode, int(ValueBrowse));
        } else {
            QCOMPARE(msgs_->texts.size(), 1);
            QVERIFY(msgs_->texts[0].startsWith("저장실패했습니다.[hr_common_code_value]\r'X:"));
            QVERIFY(msgs_->texts[0].contains("Data too long"));
            QCOMPARE(valueRow(vid, "K1", "hr_code_value_name, mpst_code, history"),
                     (QStringList{"값K1", "OTHER", ""}));
            QCOMPARE(form_->panelMode, int(ValueUpdate));
        }
    }

    // ---- retire ----

    void retireCascade() {
        addGroup("TSAVE_RC");
        addValue("TSAVE_RC", "V1", 1);
        addValue("TSAVE_RC", "V2", 2);
        addValue("TSAVE_RC", "V3", 3, "N");
        addValue("TSAVE_RC", "V4", 4);
        showGroup("TSAVE_RC");
        form_->Memo1->clear();
        form_->btnDeleteClick();

        QCOMPARE(msgs_->texts, (QStringList{"코드 상세내역에 데이터가[3] 건  있습니다\r그래도 삭제하시겠습니까?", kDeleted}));
        QCOMPARE(msgs_->requests[0].buttons, int(zuvo::ui::Ok | zuvo::ui::Cancel));
        QVERIFY(msgs_->requests[0].icon == zuvo::ui::Icon::Information);

        // Four writes, the group first, then its active values in the order read.
        QStringList writes;
        for (const QString& l : lines(form_->Memo1))
            if (l.startsWith("UPDATE")) writes << l;
        QCOMPARE(writes.size(), 4);
        QVERIFY(writes[0].startsWith("UPDATE hr_common_code SET hr_use_yn = \"N\""));
        for (int i = 1; i < 4; ++i) QVERIFY(writes[i].startsWith("UPDATE hr_common_code_value SET hr_use_yn = \"N\""));
        QVERIFY(writes[1].endsWith("AND hr_code_value = \"V1\""));
        QVERIFY(writes[2].endsWith("AND hr_code_value = \"V2\""));
        QVERIFY(writes[3].endsWith("AND hr_code_value = \"V4\""));

        const QString groupRetire =
            "UPDATE hr_common_code SET hr_use_yn = \"N\", mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"1\" "
            "WHERE hr_use_yn = \"Y\" AND hr_code_id = \"TSAVE_RC\"";
        QCOMPARE(groupRow("TSAVE_RC", "hr_use_yn, mpst_code, chk_svr, history"),
                 (QStringList{"N", "2017000001", "1", entryOf(groupRetire)}));
        for (const QString v : {"V1", "V2", "V4"}) {
            const QString valueRetire =
                "UPDATE hr_common_code_value SET hr_use_yn = \"N\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), "
                "chk_svr = \"1\" WHERE hr_use_yn = \"Y\" AND hr_code_id = \"TSAVE_RC\" AND hr_code_value = \"" + v + "\"";
            // The value retire stamps hr_mpst_code only; mpst_code keeps the last change.
            QCOMPARE(valueRow("TSAVE_RC", v, "hr_use_yn, hr_mpst_code, mpst_code, chk_svr, history"),
                     (QStringList{"N", "2017000001", "OTHER", "1", entryOf(valueRetire)}));
        }
        QCOMPARE(valueRow("TSAVE_RC", "V3", "hr_use_yn, hr_mpst_code, history"), (QStringList{"N", "OTHER", ""}));
        QCOMPARE(form_->panelMode, int(ValueBrowse));
    }

    void retireCancelled() {
        addGroup("TSAVE_RX");
        addValue("TSAVE_RX", "V1", 1);
        addValue("TSAVE_RX", "V2", 2, "N");
        showGroup("TSAVE_RX");
        msgs_->answer = [](const zuvo::ui::MessageRequest& r) {
            return r.buttons & zuvo::ui::Cancel ? zuvo::ui::Cancel : r.defaultButton;
        };
        form_->btnDeleteClick();
        QCOMPARE(msgs_->texts, (QStringList{"코드 상세내역에 데이터가[1] 건  있습니다\r그래도 삭제하시겠습니까?",
                                            "취소되었습니다."}));
        QCOMPARE(groupRow("TSAVE_RX", "hr_use_yn, mpst_code, history"), (QStringList{"Y", "OTHER", ""}));
        QCOMPARE(valueRow("TSAVE_RX", "V1", "hr_use_yn, history"), (QStringList{"Y", ""}));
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
        admin_->exec("CREATE TRIGGER zuvohr.tsave_refuse_v2 BEFORE UPDATE ON zuvohr.hr_common_code_value FOR EACH ROW "
                     "IF NEW.hr_code_id = 'TSAVE_RF' AND NEW.hr_code_value = 'V2' THEN "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'V2 is held'; END IF");
        showGroup("TSAVE_RF");
        form_->btnDeleteClick();
        admin_->exec("DROP TRIGGER IF EXISTS zuvohr.tsave_refuse_v2");
        QCOMPARE(msgs_->texts.size(), 2);
        QVERIFY2(msgs_->texts[1].startsWith("저장실패했습니다.[hr_common_code_value]\r'X:"), qPrintable(msgs_->texts[1]));
        QVERIFY2(msgs_->texts[1].contains("V2 is held"), qPrintable(msgs_->texts[1]));
        QCOMPARE(groupRow("TSAVE_RF", "hr_use_yn").value(0), QStringLiteral("N"));
        QCOMPARE(valueRow("TSAVE_RF", "V1", "hr_use_yn").value(0), QStringLiteral("N"));
        QCOMPARE(valueRow("TSAVE_RF", "V2", "hr_use_yn, history"), (QStringList{"Y", ""}));
        QCOMPARE(valueRow("TSAVE_RF", "V3", "hr_use_yn, history"), (QStringList{"Y", ""}));
        QCOMPARE(form_->panelMode, int(GroupDelete));
    }

    void valueRetireTwice() {
        addGroup("TSAVE_VR");
        addValue("TSAVE_VR", "V1", 1);
        showGroup("TSAVE_VR");
        form_->btnDeleteValueClick();
        QCOMPARE(msgs_->texts, QStringList{kDeleted});
        const QString history = valueRow("TSAVE_VR", "V1", "history").value(0);
        QCOMPARE(valueRow("TSAVE_VR", "V1", "hr_use_yn, hr_mpst_code, mpst_code"),
                 (QStringList{"N", "2017000001", "OTHER"}));
        // A second retire changes no row, writes no entry and still reports the retire.
        msgs_->clear();
        form_->btnDeleteValueClick();
        QCOMPARE(msgs_->texts, QStringList{kDeleted});
        QCOMPARE(valueRow("TSAVE_VR", "V1", "history").value(0), history);
        QCOMPARE(history.count(kHead), 1);
    }

    // ---- duplicates ----

    void duplicates_data() {
        QTest::addColumn<bool>("group");   // group insert, else value insert under TSAVE_DA
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refused");
        QTest::newRow("group identifier exists") << true << "TSAVE_DA" << true;
        QTest::newRow("value exists") << false << "A1" << true;
        QTest::newRow("value exists retired") << false << "R1" << true;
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
            QCOMPARE(groupRow(code, "hr_code_id_name, history"), (QStringList{"원래 이름", ""}));
        } else {
            form_->btnInsertValueClick();
            typeValue(code, "새 값", 9);
            form_->btnSaveValueClick();
            if (refused) {
                QCOMPARE(msgs_->texts, QStringList{kDuplicate});
                QCOMPARE(form_->panelMode, int(ValueInsert));
                QCOMPARE(valueRow("TSAVE_DA", code, "hr_code_value_name, history"), (QStringList{"값" + code, ""}));
            } else {
                QCOMPARE(msgs_->texts, QStringList());
                QCOMPARE(valueRow("TSAVE_DA", code, "hr_code_value_name, hr_sort_seq, hr_mpst_code"),
                         (QStringList{"새 값", "9", "2017000001"}));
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
        zuvo::setClock([] { return QDateTime::fromString(kStamp, "yyyy-MM-dd hh:mm:ss"); });
        QVERIFY(inserted);
        QCOMPARE(msgs_->texts.size(), 1);
        QVERIFY2(msgs_->texts[0].startsWith("저장실패했습니다.[hr_common_code]\r'X:"), qPrintable(msgs_->texts[0]));
        QVERIFY2(msgs_->texts[0].contains("Duplicate entry"), qPrintable(msgs_->texts[0]));
        QCOMPARE(groupRow("TSAVE_CC", "hr_code_id_name, mpst_code, history"), (QStringList{"다른 것", "OTHER", ""}));
        QCOMPARE(form_->panelMode, int(GroupInsert));
    }

    // ---- sent statements of the updates ----

    void updateStatements() {
        addGroup("TSAVE_UP");
        addValue("TSAVE_UP", "U1", 1);
        showGroup("TSAVE_UP");

        form_->btnUpdateClick();
        QCOMPARE(form_->panelMode, int(GroupUpdate));
        form_->edtName->setText("  바뀐 이름  ");
        form_->edtLength->setValue(12);
        form_->cbValueAb->setCurrentIndex(1);
        form_->edtMemo1->setText("m");
        form_->Memo1->clear();
        form_->btnSaveClick();
        QCOMPARE(msgs_->texts, QStringList());
        const QString groupRecorded =
            "UPDATE hr_common_code SET hr_code_id_name = \"바뀐 이름\", hr_code_value_length = 12, "
            "hr_code_value_ab = \"B\", hr_admin_yn  = \"N\", hr_use_yn = \"Y\", hr_memo = \"m\", "
            "mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"1\"  WHERE hr_code_id = \"TSAVE_UP\"";
        QCOMPARE(form_->ashSQL_bak, groupRecorded);
        const QString groupSent =
            "UPDATE hr_common_code SET hr_code_id_name = \"바뀐 이름\", hr_code_value_length = 12, "
            "hr_code_value_ab = \"B\", hr_admin_yn  = \"N\", hr_use_yn = \"Y\", hr_memo = \"m\", "
            "mpst_code = \"2017000001\", p_day = NOW(), history = Concat(history, \"" +
            esc(entryOf(groupRecorded)) + "\"), chk_svr = \"1\"  WHERE hr_code_id = \"TSAVE_UP\"";
        QVERIFY2(lines(form_->Memo1).contains(groupSent), qPrintable(form_->Memo1->toPlainText()));
        // The row came from elsewhere with an empty history: it now holds exactly one entry.
        QCOMPARE(groupRow("TSAVE_UP", "hr_code_id_name, hr_code_value_length, hr_code_value_ab, hr_mpst_code, history"),
                 (QStringList{"바뀐 이름", "12", "B", "", entryOf(groupRecorded)}));
        // The group update leaves the insert stamp alone (hr_mpst_code stays empty here).

        showGroup("TSAVE_UP");
        form_->btnUpdateValueClick();
        form_->edtValueSortSeq->setValue(7);
        form_->chkValueUseYn->setChecked(false);
        form_->Memo2->clear();
        form_->btnSaveValueClick();
        QCOMPARE(msgs_->texts, QStringList());
        const QString valueRecorded =
            "UPDATE hr_common_code_value SET hr_code_value_name = \"값U1\", hr_sort_seq = \"7\", hr_use_yn  = \"N\", "
            "hr_memo = \"\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), mpst_code = \"2017000001\", "
            "p_day = NOW(), chk_svr = \"1\"  WHERE hr_code_id = \"TSAVE_UP\" AND hr_code_value = \"U1\"";
        QCOMPARE(form_->ashSQL_bak, valueRecorded);
        const QString valueSent =
            "UPDATE hr_common_code_value SET hr_code_value_name = \"값U1\", hr_sort_seq = \"7\", hr_use_yn  = \"N\", "
            "hr_memo = \"\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), mpst_code = \"2017000001\", "
            "p_day = NOW(), history = Concat(history, \"" + esc(entryOf(valueRecorded)) +
            "\"), chk_svr = \"1\"  WHERE hr_code_id = \"TSAVE_UP\" AND hr_code_value = \"U1\"";
        QVERIFY2(lines(form_->Memo2).contains(valueSent), qPrintable(form_->Memo2->toPlainText()));
        QCOMPARE(valueRow("TSAVE_UP", "U1", "hr_sort_seq, hr_use_yn, history"),
                 (QStringList{"7", "N", entryOf(valueRecorded)}));
    }

    // ---- saves that send nothing ----

    // The 저장 button of a box left behind in an edit mode while the other
    // box's mode is on.
    void saveOutsideEditMode_data() {
        QTest::addColumn<bool>("groupSave");
        QTest::newRow("group save while a value mode is on") << true;
        QTest::newRow("value save while a group mode is on") << false;
    }
    void saveOutsideEditMode() {
        QFETCH(bool, groupSave);
        addGroup("TSAVE_NE");
        addValue("TSAVE_NE", "N1", 1);
        showGroup("TSAVE_NE");
        if (groupSave) {
            form_->btnInsertClick();
            typeGroup("TSAVE_NE2", "새 그룹");
            form_->btnUpdateValueClick();
        } else {
            form_->btnUpdateValueClick();
            form_->edtValueName->setText("바뀜");
            form_->btnUpdateClick();
        }
        form_->Memo1->clear();
        form_->Memo2->clear();
        const QString before = form_->ashSQL;
        if (groupSave) {
            QVERIFY(form_->btnSave->isEnabled());
            form_->btnSaveClick();
        } else {
            QVERIFY(form_->btnSaveValue->isEnabled());
            form_->btnSaveValueClick();
        }
        QCOMPARE(msgs_->texts, QStringList{QStringLiteral("등록, 수정 또는 삭제를 누른 후 저장하세요.")});
        QCOMPARE(form_->Memo1->toPlainText(), QString());
        QCOMPARE(form_->Memo2->toPlainText(), QString());
        QCOMPARE(form_->ashSQL, before);
        QVERIFY(groupRow("TSAVE_NE2", "hr_code_id").isEmpty());
        QCOMPARE(groupRow("TSAVE_NE", "hr_code_id_name, history"), (QStringList{"그룹", ""}));
        QCOMPARE(valueRow("TSAVE_NE", "N1", "hr_code_value_name, history"), (QStringList{"값N1", ""}));
    }

    // A value needs a saved code group to belong to.
    void valueWithoutSavedGroup_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty identifier") << ""
                                          << "코드ID가 없습니다.\r코드를 조회하여 선택한 후 저장하세요.";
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
        QCOMPARE(form_->vtCd.recordCount(), 0);
        form_->btnInsertClick();
        typeGroup(group, "새 그룹");
        form_->btnInsertValueClick();
        typeValue("X1", "값", 1);
        form_->Memo2->clear();
        form_->btnSaveValueClick();
        QCOMPARE(msgs_->texts, QStringList{message});
        QCOMPARE(form_->edtId->text(), group);
        QCOMPARE(form_->panelMode, int(ValueInsert));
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
        QCOMPARE(form_->Memo1->toPlainText() + form_->Memo2->toPlainText(), QString());
    }

    // ---- key filter of the code ID field ----

    void keyFilter_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("passes");
        for (int c : std::initializer_list<int>{'a', 'z', 'A', 'Z', '0', '9', '_', 3, 8, 17, 22})
            QTest::newRow(qPrintable(QString("passes %1").arg(c))) << c << true;
        for (int c : std::initializer_list<int>{' ', '-', '"', '\'', '\\', 13, 24, 127, 0xAC00, 0xE9})
            QTest::newRow(qPrintable(QString("dropped %1").arg(c))) << c << false;
    }
    void keyFilter() {
        QFETCH(int, code);
        QFETCH(bool, passes);
        QChar key(code);
        form_->edtIdKeyPress(form_->edtId, key);
        QCOMPARE(key, passes ? QChar(code) : QChar(0));
        QCOMPARE(msgs_->texts, passes ? QStringList() : QStringList{"특수문자, 공백을 입력하지 마십시오."});
        // The typed character is logged as one line.
        QVERIFY(!form_->Memo1->toPlainText().isEmpty());
        if (code > 32 && code != 127) QCOMPARE(form_->Memo1->toPlainText(), QString(QChar(code)));
    }

    // Typed on the keyboard: blanks and special characters never reach the field.
    void keysTypedIntoCodeId() {
        form_->show();
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        form_->btnInsertClick();
        form_->edtId->setFocus();
        QTest::keyClicks(form_->edtId, "ab c-1_Z");
        QCOMPARE(form_->edtId->text(), QStringLiteral("abc1_Z"));
        QCOMPARE(msgs_->texts, QStringList(2, QStringLiteral("특수문자, 공백을 입력하지 마십시오.")));
        form_->hide();
    }
};

QTEST_MAIN(TestSaveWindow)
#include "test_save_window.moc"

// Saving and retiring code groups and code values.
//
// Every write is built twice: the recorded statement (ashSQL_bak) holds the
// texts as typed and gives the history entry; the sent statement (ashSQL)
// holds the same texts escaped for the server plus the history entry, so a
// typed quote, backslash or line break is stored exactly as typed and never
// changes the statement.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/unit1.h"
#include "history/zuvohr_history.h"
#include "app/zuvohr_utils.h"
#include "ground/sql_text.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/msgbox.h"
#include "sheet/exchange/code_sql.h"

namespace {

// The described text of a failed write, after a plain sentence when the
// wait was cancelled or the server did not answer.
QString saveFailedText(const QString& table, const zuvo::GatewayResult& result, const QString& out) {
    return zuvo::withSentence(zuvo::failedCallSentence(result, zuvo::CallKind::Write),
                              QStringLiteral("저장실패했습니다.[") + table + QStringLiteral("]\r'") +
                                  zuvo::clerkOutputText(result, out) + QStringLiteral("' is not a valid integer value"));
}

// An integer field of the first row a read returned, whatever row the
// table's master-detail filter shows.
qint64 firstRowInteger(const zuvo::VirtualTable& table, const QString& field) {
    const int index = table.fieldIndex(field);
    if (index < 0 || table.allRows().empty()) return 0;
    return table.allRows().front().value(index).toLongLong();
}

// Texts of one field over every row a read returned, in the server's order.
QStringList allTexts(const zuvo::VirtualTable& table, const QString& field) {
    QStringList texts;
    const int index = table.fieldIndex(field);
    if (index < 0) return texts;
    for (const zuvo::Row& row : table.allRows()) texts << row.value(index).toString();
    return texts;
}

// The statement buffers take the recorded and the sent form.
void takeForms(const zuvo::codesql::Statement& st, QString& recorded, QString& sent) {
    recorded = st.recorded;
    sent = st.sent;
}

// Reads a number field for a save; refuses it with a message naming the field.
bool readNumber(zuvo::NumberEdit* field, const QString& caption, QString& number) {
    qint64 n = 0;
    const zuvo::NumberInput result = zuvo::parseIntegerField(field->text(), n);
    if (result != zuvo::NumberInput::Ok) {
        zuvo::ui::showMessage(zuvo::numberRefusalText(caption, result));
        field->setFocus();
        return false;
    }
    number = QString::number(n);
    return true;
}

}  // namespace

void TForm1::edtIdKeyPress(QObject* Sender, QChar& Key) {
    Q_UNUSED(Sender);
    logLine(Memo1, QString(Key));
    const ushort c = Key.unicode();
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'
                         || c == 3 || c == 8 || c == 17 || c == 22;
    if (allowed) return;
    Key = QChar(0);
    zuvo::ui::showMessage(QStringLiteral("특수문자, 공백을 입력하지 마십시오."));
}

bool TForm1::beginSave(const zuvo::SaveStart& start, QWidget* key, QWidget* name) {
    if (start.refusal.isEmpty()) {
        panelMode = start.mode;
        return true;
    }
    // Refused: the input stays; the box may go back to browsing.
    zuvo::ui::showMessage(start.refusal);
    if (start.focus == zuvo::SaveFocus::Key) key->setFocus();
    if (start.focus == zuvo::SaveFocus::Name) name->setFocus();
    if (start.backTo) setBoxButtons(*start.backTo);
    return false;
}

void TForm1::btnSaveClick() {
    zuvo::codesql::GroupRow g;
    g.id = zuvo::trimBlanks(edtId->text());
    g.name = zuvo::trimBlanks(edtName->text());
    if (!beginSave(zuvo::groupSaveStart(g.id, g.name, panelMode, groupBoxMode_), edtId, edtName)) return;
    // Each write stamped with the signed-in staff member and the connection slot.
    const zuvo::codesql::WriteStamp stamp{session.staffCode, session.svrConn};
    const auto history = zuvo::historyFor(session);
    if (!readNumber(edtLength, QStringLiteral("코드값길이"), g.length)) return;
    g.letter = zuvo::codeLetterOf(cbValueAb);
    g.admin = zuvo::ynOf(chkStaff->isChecked());
    g.use = zuvo::ynOf(chkUseYn->isChecked());
    g.memo = zuvo::trimBlanks(edtMemo1->text());
    g.condition = stampCondition(groupShown_);

    QStringList activeValues;
    switch (panelMode) {
    case GroupInsert: {
        ashSQL = zuvo::codesql::groupCountRead(g.id);
        logLine(Memo1, ashSQL);
        // The check reopens vtCd: no row change may reach the editor boxes meanwhile.
        scrollLoadEnabled = false;
        if (!guardedRead(vtCd, 714)) return;
        if (firstRowInteger(vtCd, QStringLiteral("cnt")) > 0) {
            zuvo::ui::showMessage(QStringLiteral("코드ID가 중복됩니다."));
            return;
        }
        takeForms(zuvo::codesql::groupInsert(g, stamp, history), ashSQL_bak, ashSQL);
        break;
    }
    case GroupUpdate:
        takeForms(zuvo::codesql::groupUpdate(g, stamp, history), ashSQL_bak, ashSQL);
        break;
    case GroupDelete: {
        ashSQL = zuvo::codesql::activeValuesRead(g.id);
        logLine(Memo1, ashSQL);
        scrollLoadEnabled = false;
        if (!guardedRead(vtCdValue, 1003)) return;
        // Every row the read returned, also when the value grid's filter
        // (the current group row) would hide some of them.
        activeValues = allTexts(vtCdValue, QStringLiteral("hr_code_value"));
        const QString question = QStringLiteral("코드 상세내역에 데이터가[") + QString::number(activeValues.size())
                                 + QStringLiteral("] 건  있습니다") + "\r" + QStringLiteral("그래도 삭제하시겠습니까?");
        if (zuvo::ui::ask(question, zuvo::ui::Ok | zuvo::ui::Cancel, zuvo::ui::Ok, zuvo::ui::Icon::Information)
            != zuvo::ui::Ok) {
            zuvo::ui::showMessage(QStringLiteral("취소되었습니다."));
            return;
        }
        takeForms(zuvo::codesql::groupRetire(g.id, g.condition, stamp, history), ashSQL_bak,
                  ashSQL);
        break;
    }
    }

    QString out;
    logLine(Memo1, ashSQL);
    const zuvo::GatewayResult result = zuvo::MySQL_UpDel(db_zuvohr, qrysql, ashSQL, out);
    if (!result.ok) {
        if (result.noServer()) logLine(Memo1, out);
        zuvo::ui::showMessage(saveFailedText(QStringLiteral("hr_common_code"), result, out));
        return;
    }
    const zuvo::SaveEnd end = zuvo::groupSaveEnd(panelMode, result.number, groupShown_.use);
    if (end.retireValues) {
        for (const QString& v : activeValues) {
            takeForms(zuvo::codesql::valueRetire(g.id, v, {}, stamp, history), ashSQL_bak,
                      ashSQL);
            logLine(Memo1, ashSQL);
            const zuvo::GatewayResult retired = zuvo::MySQL_UpDel(db_zuvohr, qrysql, ashSQL, out);
            if (!retired.ok) {
                if (retired.noServer()) logLine(Memo1, out);
                zuvo::ui::showMessage(saveFailedText(QStringLiteral("hr_common_code_value"), retired, out));
                return;
            }
        }
    }
    if (!end.message.isEmpty()) zuvo::ui::showMessage(end.message);
    if (end.searchFor) edtSearch->setText(g.id);
    if (end.reread) btnInquiryClick();
}

void TForm1::btnSaveValueClick() {
    zuvo::codesql::ValueRow v;
    v.codeId = zuvo::trimBlanks(edtId->text());
    v.codeValue = zuvo::trimBlanks(edtValueId->text());
    v.name = zuvo::trimBlanks(edtValueName->text());
    if (!beginSave(zuvo::valueSaveStart(v.codeValue, v.name, panelMode, valueBoxMode_), edtValueId, edtValueName))
        return;
    const zuvo::codesql::WriteStamp stamp{session.staffCode, session.svrConn};
    const auto history = zuvo::historyFor(session);
    if (!readNumber(edtValueSortSeq, QStringLiteral("정렬순서"), v.sort)) return;
    // The value belongs to the group shown in the group box; that group must
    // be a saved one, or the value would hang under no group at all.
    if (v.codeId.isEmpty()) {
        zuvo::ui::showMessage(QStringLiteral("코드ID가 없습니다.\r코드를 조회하여 선택한 후 저장하세요."));
        return;
    }
    // The group is found as the database key compares (without letter case);
    // the value is written under the group's identifier as stored, so the
    // value grid of that group shows it.
    ashSQL = zuvo::codesql::groupIdRead(v.codeId);
    logLine(Memo2, ashSQL);
    if (!guardedRead(vtTemp, 714)) return;
    if (vtTemp.recordCount() == 0) {
        zuvo::ui::showMessage(QStringLiteral("저장되지 않은 코드ID입니다.[") + v.codeId
                              + QStringLiteral("]\r코드를 먼저 저장한 후 코드값을 저장하세요."));
        return;
    }
    vtTemp.first();
    v.codeId = vtTemp.text(QStringLiteral("hr_code_id"));
    v.use = zuvo::ynOf(chkValueUseYn->isChecked());
    v.memo = zuvo::trimBlanks(edtMemo2->text());

    switch (panelMode) {
    case ValueInsert: {
        ashSQL = zuvo::codesql::valueCountRead(v.codeId, v.codeValue);
        logLine(Memo2, ashSQL);
        // The check reopens vtCdValue: no row change may reach the value box meanwhile.
        scrollLoadEnabled = false;
        if (!guardedRead(vtCdValue, 714)) return;
        // Retired values count too: a retired code is changed, not inserted again.
        if (firstRowInteger(vtCdValue, QStringLiteral("cnt")) > 0) {
            zuvo::ui::showMessage(QStringLiteral("코드ID가 중복됩니다."));
            return;
        }
        takeForms(zuvo::codesql::valueInsert(v, stamp, history), ashSQL_bak, ashSQL);
        break;
    }
    case ValueUpdate:
        // The row must still be as read: the same use flag (a retire elsewhere
        // changes only that) and the same last-change stamp.
        v.condition = " AND hr_use_yn = \"" + zuvo::sqlEscape(valueShown_.use) + "\"" + stampCondition(valueShown_);
        takeForms(zuvo::codesql::valueUpdate(v, stamp, history), ashSQL_bak, ashSQL);
        break;
    case ValueDelete:
        v.condition = stampCondition(valueShown_);
        takeForms(zuvo::codesql::valueRetire(v.codeId, v.codeValue, v.condition, stamp, history),
                  ashSQL_bak, ashSQL);
        break;
    }

    QString out;
    logLine(Memo2, ashSQL);
    const zuvo::GatewayResult result = zuvo::MySQL_UpDel(db_zuvohr, qrysql, ashSQL, out);
    if (!result.ok) {
        if (result.noServer()) logLine(Memo2, out);
        zuvo::ui::showMessage(saveFailedText(QStringLiteral("hr_common_code_value"), result, out));
        return;
    }
    const zuvo::SaveEnd end = zuvo::valueSaveEnd(panelMode, result.number);
    if (!end.message.isEmpty()) zuvo::ui::showMessage(end.message);
    if (end.reread) loadCodeValues();
}

#include "sheet/exchange/apply_sql.h"

#include <QDateTime>
#include <QRegularExpression>

#include "gateway/sql_text.h"

namespace zuvo::exchange {

namespace {

QString trimmed(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20) ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20) --e;
    return s.mid(b, e - b);
}

bool isWholeNumber(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^-?[0-9]+$"));
    return re.match(s).hasMatch();
}

// The sort order stands unquoted in the update. A staged sort order is a
// whole number; anything else goes quoted and escaped, so it stays one value.
QString unquotedSort(const QString& sort) {
    return isWholeNumber(sort) ? sort : "\"" + sqlEscape(sort) + "\"";
}

QString storedText(const VirtualTable& lookup, const QString& field) {
    const int i = lookup.fieldIndex(field);
    if (i < 0 || lookup.allRows().empty()) return {};
    const QVariant v = lookup.allRows().front().value(i);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return v.toString();
}

}  // namespace

StagedValue stagedValueOf(const VirtualTable& staging) {
    StagedValue v;
    v.codeId = trimmed(staging.text(QStringLiteral("hr_code_id")));
    v.codeValue = trimmed(staging.text(QStringLiteral("hr_code_value")));
    v.name = trimmed(staging.text(QStringLiteral("hr_code_value_name")));
    v.sort = trimmed(staging.text(QStringLiteral("hr_sort_seq")));
    if (v.sort.isEmpty()) v.sort = QStringLiteral("0");
    v.use = trimmed(staging.text(QStringLiteral("hr_use_yn")));
    v.memo = trimmed(staging.text(QStringLiteral("hr_memo")));
    return v;
}

QString lookupSql(const StagedValue& v) {
    return "SELECT hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo FROM hr_common_code_value WHERE hr_code_id = \"" +
           sqlEscape(v.codeId) + "\"" + " AND hr_code_value = \"" + sqlEscape(v.codeValue) + "\"";
}

bool lookupFoundRow(const VirtualTable& lookup) { return !lookup.allRows().empty(); }

bool sameAsStored(const StagedValue& v, const VirtualTable& lookup) {
    return lookupFoundRow(lookup) && v.name == storedText(lookup, QStringLiteral("hr_code_value_name")) &&
           v.sort == storedText(lookup, QStringLiteral("hr_sort_seq")) &&
           v.use == storedText(lookup, QStringLiteral("hr_use_yn")) &&
           v.memo == storedText(lookup, QStringLiteral("hr_memo"));
}

QString insertRecordedSql(const StagedValue& v, const QString& staffCode, int svrConn) {
    return "INSERT INTO hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, "
           "hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) VALUES (\"" +
           v.codeId + "\", \"" + v.codeValue + "\", \"" + v.name + "\", \"" + v.sort + "\", \"" + v.use + "\", \"" +
           v.memo + "\", \"" + staffCode + "\", NOW(), \"" + staffCode + "\", NOW(), \"" + QString::number(svrConn) +
           "\")";
}

QString insertSentSql(const StagedValue& v, const QString& staffCode, int svrConn, const QString& entry) {
    return "INSERT INTO hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, "
           "hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, history, chk_svr) VALUES (\"" +
           sqlEscape(v.codeId) + "\", \"" + sqlEscape(v.codeValue) + "\", \"" + sqlEscape(v.name) + "\", \"" +
           sqlEscape(v.sort) + "\", \"" + sqlEscape(v.use) + "\", \"" + sqlEscape(v.memo) + "\", \"" +
           sqlEscape(staffCode) + "\", NOW(), \"" + sqlEscape(staffCode) + "\", NOW(), \"" + sqlEscape(entry) +
           "\", \"" + QString::number(svrConn) + "\")";
}

QString updateRecordedSql(const StagedValue& v, const QString& staffCode, int svrConn) {
    return "UPDATE hr_common_code_value SET hr_code_value_name = \"" + v.name + "\", hr_sort_seq = " + v.sort +
           ", hr_use_yn = \"" + v.use + "\", hr_memo = \"" + v.memo + "\", mpst_code = \"" + staffCode +
           "\", p_day = NOW()" + ", chk_svr = \"" + QString::number(svrConn) + "\" " + " WHERE hr_code_id = \"" +
           v.codeId + "\" AND hr_code_value = \"" + v.codeValue + "\"";
}

QString updateSentSql(const StagedValue& v, const QString& staffCode, int svrConn, const QString& entry) {
    return "UPDATE hr_common_code_value SET hr_code_value_name = \"" + sqlEscape(v.name) +
           "\", hr_sort_seq = " + unquotedSort(v.sort) + ", hr_use_yn = \"" + sqlEscape(v.use) +
           "\", hr_memo = \"" + sqlEscape(v.memo) + "\", mpst_code = \"" + sqlEscape(staffCode) +
           "\", p_day = NOW()" + ", history = concat(history, \"" + sqlEscape(entry) + "\") " + ", chk_svr = \"" +
           QString::number(svrConn) + "\" " + " WHERE hr_code_id = \"" + sqlEscape(v.codeId) +
           "\" AND hr_code_value = \"" + sqlEscape(v.codeValue) + "\"";
}

QString failureLine(const StagedValue& v) { return v.codeId + "-" + v.codeValue + "\r"; }

QString failureLine(const StagedValue& v, const QString& reason) {
    return v.codeId + "-" + v.codeValue + " (" + reason.simplified() + ")\r";
}

}  // namespace zuvo::exchange

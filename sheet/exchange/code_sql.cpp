/*
 * Builds the SQL texts for code groups (hr_common_code) and their values (hr_common_code_value):
 * inserts, updates, retires and the reads by key. Each write comes from one builder lambda that
 * bothForms runs twice. The first run gives the recorded form, with texts as typed and no history.
 * historyOf then turns that recorded text into an entry, and the second run gives the sent form,
 * with texts escaped and the entry stored in the history column. Every write stamps the staff code
 * and the stamp's slot in chk_svr.
 */
#include "sheet/exchange/code_sql.h"

#include <QRegularExpression>

#include "ground/sql_text.h"
#include "sheet/exchange/apply_sql.h"

namespace zuvo::codesql {

namespace {

// Texts go into a form either as typed (recorded) or escaped (sent).
using Quote = QString (*)(const QString&);
// The Quote chosen picks the form: asTyped keeps text as entered for the record, and forServer
// escapes it for the server.
QString asTyped(const QString& text) { return text; }
QString forServer(const QString& text) { return sqlEscape(text); }

// A builder makes the recorded form with (asTyped, no entry) and the sent
// form with (forServer, the entry).
template <class Build>
Statement bothForms(const Build& build, const HistoryOf& historyOf) {
    Statement s;
    s.recorded = build(asTyped, static_cast<const QString*>(nullptr));
    const QString entry = historyOf(s.recorded);
    s.sent = build(forServer, &entry);
    return s;
}

QString slotText(const WriteStamp& stamp) { return QString::number(stamp.slot); }

// Accepts an optional minus sign followed by digits only. "12" and "-3" match; "", "+5", "1.5" and
// " 7" do not.
bool isWholeNumber(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^-?[0-9]+$"));
    return re.match(s).hasMatch();
}

}  // namespace

Statement groupInsert(const GroupRow& g, const WriteStamp& stamp, const HistoryOf& historyOf) {
    return bothForms(
        [&](Quote q, const QString* entry) {
            // The history column is named only when an entry is present, and its value sits just
            // before chk_svr, so the column and value lists stay aligned. Both
            // hr_mpst_code/hr_p_day and mpst_code/p_day take the staff code and NOW().
            return QStringLiteral("INSERT INTO hr_common_code ( hr_code_id, hr_code_id_name, hr_code_value_length, "
                                  "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, "
                                  "mpst_code, p_day, ")
                   + (entry ? QStringLiteral("history, ") : QString()) + QStringLiteral("chk_svr) Values (\"")
                   + q(g.id) + "\",\"" + q(g.name) + "\",\"" + g.length + "\",\"" + q(g.letter) + "\",\"" + g.admin
                   + "\",\"" + g.use + "\",\"" + q(g.memo) + "\",\"" + q(stamp.staffCode) + "\", NOW(), \""
                   + q(stamp.staffCode) + "\", NOW(), \"" + (entry ? forServer(*entry) + "\",\"" : QString())
                   + slotText(stamp) + "\")";
        },
        historyOf);
}

Statement groupUpdate(const GroupRow& g, const WriteStamp& stamp, const HistoryOf& historyOf) {
    return bothForms(
        [&](Quote q, const QString* entry) {
            // g.condition is appended as given after the key test, narrowing which row is updated.
            // Concat appends the entry to the stored history. This update stamps only mpst_code
            // and p_day.
            return "UPDATE hr_common_code SET hr_code_id_name = \"" + q(g.name) + "\"" + ", hr_code_value_length = "
                   + g.length + ", hr_code_value_ab = \"" + q(g.letter) + "\"" + ", hr_admin_yn  = \"" + g.admin
                   + "\"" + ", hr_use_yn = \"" + g.use + "\"" + ", hr_memo = \"" + q(g.memo) + "\""
                   + ", mpst_code = \"" + q(stamp.staffCode) + "\"" + ", p_day = NOW()"
                   + (entry ? ", history = Concat(history, \"" + forServer(*entry) + "\")" : QString())
                   + ", chk_svr = \"" + slotText(stamp) + "\" " + " WHERE hr_code_id = \"" + q(g.id) + "\""
                   + g.condition;
        },
        historyOf);
}

Statement groupRetire(const QString& id, const QString& condition, const WriteStamp& stamp,
                      const HistoryOf& historyOf) {
    return bothForms(
        [&](Quote q, const QString* entry) {
            // Retires by setting the use flag to N only on rows still at Y, so retiring a group
            // that is already retired changes no row. The condition narrows the match further.
            return "UPDATE hr_common_code SET hr_use_yn = \"N\", mpst_code = \"" + q(stamp.staffCode) + "\""
                   + ", p_day = NOW()" + ", chk_svr = \"" + slotText(stamp) + "\""
                   + (entry ? ", history = concat(history, \"" + forServer(*entry) + "\")" : QString())
                   + " WHERE hr_use_yn = \"Y\"" + " AND hr_code_id = \"" + q(id) + "\"" + condition;
        },
        historyOf);
}

Statement valueInsert(const ValueRow& v, const WriteStamp& stamp, const HistoryOf& historyOf) {
    return bothForms(
        [&](Quote q, const QString* entry) {
            // Uses the same column layout and the same stamping and history placement as
            // groupInsert, for one value row keyed by code id and code value.
            return QStringLiteral("INSERT INTO hr_common_code_value ( hr_code_id, hr_code_value, hr_code_value_name, "
                                  "hr_sort_seq, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, ")
                   + (entry ? QStringLiteral("history, ") : QString()) + QStringLiteral("chk_svr) Values (\"")
                   + q(v.codeId) + "\",\"" + q(v.codeValue) + "\",\"" + q(v.name) + "\",\"" + v.sort + "\",\""
                   + v.use + "\",\"" + q(v.memo) + "\",\"" + q(stamp.staffCode) + "\", NOW(), \""
                   + q(stamp.staffCode) + "\", NOW(), \"" + (entry ? forServer(*entry) + "\",\"" : QString())
                   + slotText(stamp) + "\")";
        },
        historyOf);
}

Statement valueUpdate(const ValueRow& v, const WriteStamp& stamp, const HistoryOf& historyOf) {
    return bothForms(
        [&](Quote q, const QString* entry) {
            // Unlike groupUpdate, this stamps both hr_mpst_code/hr_p_day and mpst_code/p_day.
            // v.condition follows both key tests.
            return "UPDATE hr_common_code_value SET hr_code_value_name = \"" + q(v.name) + "\""
                   + ", hr_sort_seq = \"" + v.sort + "\"" + ", hr_use_yn  = \"" + v.use + "\"" + ", hr_memo = \""
                   + q(v.memo) + "\"" + ", hr_mpst_code = \"" + q(stamp.staffCode) + "\"" + ", hr_p_day = NOW()"
                   + ", mpst_code = \"" + q(stamp.staffCode) + "\"" + ", p_day = NOW()"
                   + (entry ? ", history = Concat(history, \"" + forServer(*entry) + "\")" : QString())
                   + ", chk_svr = \"" + slotText(stamp) + "\" " + " WHERE hr_code_id = \"" + q(v.codeId) + "\""
                   + " AND hr_code_value = \"" + q(v.codeValue) + "\"" + v.condition;
        },
        historyOf);
}

Statement valueRetire(const QString& codeId, const QString& codeValue, const QString& condition,
                      const WriteStamp& stamp, const HistoryOf& historyOf) {
    return bothForms(
        [&](Quote q, const QString* entry) {
            // Stamps only hr_mpst_code and hr_p_day. Like groupRetire, it matches only rows whose
            // use flag is still Y.
            return "UPDATE hr_common_code_value SET hr_use_yn = \"N\", hr_mpst_code = \"" + q(stamp.staffCode)
                   + "\"" + ", hr_p_day = NOW()" + ", chk_svr = \"" + slotText(stamp) + "\""
                   + (entry ? ", history = concat(history, \"" + forServer(*entry) + "\")" : QString())
                   + " WHERE hr_use_yn = \"Y\"" + " AND hr_code_id = \"" + q(codeId) + "\""
                   + " AND hr_code_value = \"" + q(codeValue) + "\"" + condition;
        },
        historyOf);
}

Statement stagedValueInsert(const exchange::StagedValue& v, const WriteStamp& stamp, const HistoryOf& historyOf) {
    return bothForms(
        [&](Quote q, const QString* entry) {
            // Every staged text, sort order and use flag included, goes through q, so all of them
            // are escaped in the sent form.
            return "INSERT INTO hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, "
                   "hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, "
                   + (entry ? QStringLiteral("history, ") : QString()) + "chk_svr) VALUES (\"" + q(v.codeId)
                   + "\", \"" + q(v.codeValue) + "\", \"" + q(v.name) + "\", \"" + q(v.sort) + "\", \"" + q(v.use)
                   + "\", \"" + q(v.memo) + "\", \"" + q(stamp.staffCode) + "\", NOW(), \"" + q(stamp.staffCode)
                   + "\", NOW(), \"" + (entry ? forServer(*entry) + "\", \"" : QString()) + slotText(stamp)
                   + "\")";
        },
        historyOf);
}

Statement stagedValueUpdate(const exchange::StagedValue& v, const WriteStamp& stamp, const HistoryOf& historyOf,
                            const exchange::StagedValue* held) {
    return bothForms(
        [&](Quote q, const QString* entry) {
            // With `held`, the values the plan read become extra conditions, so the update changes
            // no row when the stored row no longer holds them. Without `held`, the update is keyed
            // by the pair alone.
            QString condition;
            if (held) {
                // BINARY: letter case and trailing blanks count, as in the plan's comparison.
                auto same = [&](const char* column, const QString& text) {
                    // IFNULL maps a NULL stored text to empty, so an empty held text matches a
                    // NULL as well as "".
                    return " AND BINARY IFNULL(" + QLatin1String(column) + ", \"\") = \"" + q(text) + "\"";
                };
                // An empty held sort order stands for a NULL and is tested with IS NULL. Otherwise
                // the sort order is compared as a quoted text, without BINARY.
                condition = same("hr_code_value_name", held->name) +
                            (held->sort.isEmpty() ? QStringLiteral(" AND hr_sort_seq IS NULL")
                                                  : " AND hr_sort_seq = \"" + q(held->sort) + "\"") +
                            same("hr_use_yn", held->use) + same("hr_memo", held->memo);
            }
            // Sent, a sort order that is not a whole number goes quoted, so it stays one value.
            const QString sort = !entry || isWholeNumber(v.sort) ? v.sort : "\"" + forServer(v.sort) + "\"";
            // In the sent form, "12" gives hr_sort_seq = 12 and "1.5" gives hr_sort_seq = "1.5".
            // The recorded form keeps the sort order exactly as typed.
            return "UPDATE hr_common_code_value SET hr_code_value_name = \"" + q(v.name) + "\", hr_sort_seq = "
                   + sort + ", hr_use_yn = \"" + q(v.use) + "\", hr_memo = \"" + q(v.memo) + "\", mpst_code = \""
                   + q(stamp.staffCode) + "\", p_day = NOW()"
                   + (entry ? ", history = concat(history, \"" + forServer(*entry) + "\") " : QString())
                   + ", chk_svr = \"" + slotText(stamp) + "\" " + " WHERE hr_code_id = \"" + q(v.codeId)
                   + "\" AND hr_code_value = \"" + q(v.codeValue) + "\"" + condition;
        },
        historyOf);
}

QString groupInquiry(const QString& search) {
    // mpst_name is the name in hr_members of the staff member whose code was last stamped in
    // mpst_code.
    QString sql = QStringLiteral(
        "SELECT hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab, hr_admin_yn, hr_use_yn, "
        "hr_memo, (SELECT hr_m_name FROM hr_members WHERE hr_m_code = hr_common_code.mpst_code) mpst_name, "
        "p_day FROM hr_common_code");
    // An empty search reads every group. Otherwise the pattern, wrapped in % on both sides,
    // matches anywhere in the group's name or id.
    if (!search.isEmpty()) {
        // Quotes and backslashes are escaped for the server; % and _ stay wildcards.
        const QString pattern = sqlLikeEscape(search);
        sql += " WHERE (hr_code_id_name LIKE \"%" + pattern + "%\"" + " OR hr_code_id LIKE \"%" + pattern + "%\")";
    }
    return sql;
}

QString valueInquiry(const QString& codeId) {
    // Reads one group's values in sort order, each with the name of the staff member who last
    // stamped it.
    return QStringLiteral("SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo, "
                          "(SELECT hr_m_name FROM hr_members WHERE hr_m_code = hr_common_code_value.mpst_code) mpst_name, "
                          "p_day FROM hr_common_code_value") +
           " WHERE hr_code_id = \"" + forServer(codeId) + "\"" + " ORDER BY hr_sort_seq";
}

// Reads the history column, where the sent forms of the group writes append their entries.
QString groupHistoryRead(const QString& codeId) {
    return "SELECT history FROM hr_common_code WHERE hr_code_id = \"" + forServer(codeId) + "\"";
}

// Reads the history of one value row, selected by both keys.
QString valueHistoryRead(const QString& codeId, const QString& codeValue) {
    return "SELECT history FROM hr_common_code_value WHERE hr_code_id = \"" + forServer(codeId) +
           "\" AND hr_code_value = \"" + forServer(codeValue) + "\"";
}

// Returns one row with the count in column cnt, which is 0 when no group has this id.
QString groupCountRead(const QString& id) {
    return "SELECT COUNT(*) cnt FROM hr_common_code WHERE hr_code_id =\"" + forServer(id) + "\"";
}

// Returns the id itself, and no row when the group does not exist.
QString groupIdRead(const QString& id) {
    return "SELECT hr_code_id FROM hr_common_code WHERE hr_code_id =\"" + forServer(id) + "\"";
}

QString activeValuesRead(const QString& id) {
    // Reads only the values whose use flag is Y.
    return "SELECT hr_code_id, hr_code_value FROM hr_common_code_value WHERE hr_code_id =\"" + forServer(id) + "\"" +
           " AND hr_use_yn = \"Y\"";
}

QString valueCountRead(const QString& codeId, const QString& codeValue) {
    // Counts the rows of one pair into cnt, in the same form as groupCountRead.
    return "SELECT COUNT(*) cnt FROM hr_common_code_value WHERE hr_code_value =\"" + forServer(codeValue) + "\"" +
           " AND (hr_code_id =\"" + forServer(codeId) + "\")";
}

}  // namespace zuvo::codesql

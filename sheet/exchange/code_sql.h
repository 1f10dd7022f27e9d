#pragma once
// The writes to the code tables, for the window's saves and the bulk apply.
//
// Every write comes in two forms. The recorded form holds the texts as typed
// (or staged) and no history; the history entry is made from it. The sent
// form holds the same texts escaped for the server, inside their double
// quotes, plus that history entry; it is the only one sent. Each builder
// returns both, taking the entry from `historyOf` of the recorded form.
#include <QString>
#include <functional>

namespace zuvo::exchange { struct StagedValue; }

namespace zuvo::codesql {

// Who writes: the signed-in staff member's code and the connection slot,
// stamped into every write (the slot into chk_svr, as a decimal number).
struct WriteStamp {
    QString staffCode;
    int slot = 0;
};

struct Statement {
    QString recorded;
    QString sent;
};

// The history entry for a recorded statement.
using HistoryOf = std::function<QString(const QString& recorded)>;

// A code group as the group box saves it. length is a decimal number, admin
// and use are "Y" or "N"; they go into both forms as they are.
// condition: what the row must still hold for an update (appended to its
// WHERE clause, in both forms, so the history entry says it).
struct GroupRow {
    QString id, name, length, letter, admin, use, memo, condition;
};

// A code value as the value box saves it. sort is a decimal number and use
// "Y" or "N"; they go into both forms as they are. condition as for groups.
struct ValueRow {
    QString codeId, codeValue, name, sort, use, memo, condition;
};

// ---- code groups ----
Statement groupInsert(const GroupRow& g, const WriteStamp& stamp, const HistoryOf& historyOf);
// Sets mpst_code and p_day, not hr_mpst_code and hr_p_day; the length unquoted.
Statement groupUpdate(const GroupRow& g, const WriteStamp& stamp, const HistoryOf& historyOf);
// The active group id is retired (use flag "N"); condition as for updates.
Statement groupRetire(const QString& id, const QString& condition, const WriteStamp& stamp,
                      const HistoryOf& historyOf);

// ---- code values, as the value box writes them ----
Statement valueInsert(const ValueRow& v, const WriteStamp& stamp, const HistoryOf& historyOf);
// Sets hr_mpst_code, hr_p_day, mpst_code and p_day; the sort order quoted.
Statement valueUpdate(const ValueRow& v, const WriteStamp& stamp, const HistoryOf& historyOf);
// Retires one active value, on its own or with its group: sets hr_mpst_code
// and hr_p_day only.
Statement valueRetire(const QString& codeId, const QString& codeValue, const QString& condition,
                      const WriteStamp& stamp, const HistoryOf& historyOf);

// ---- code values, as the bulk apply writes a staged row ----
// The insert writes "VALUES (" with ", " between the values; every staged
// text is escaped in the sent form.
Statement stagedValueInsert(const exchange::StagedValue& v, const WriteStamp& stamp, const HistoryOf& historyOf);
// The update sets mpst_code and p_day only, with the sort order unquoted (in
// the sent form quoted and escaped when it is not a whole number, so it
// stays one value). With `held`, the row must still hold its name, sort
// order, use flag and memo (compared exactly; an empty text also matches a
// NULL): what the apply's plan read, so a change made elsewhere meanwhile is
// not overwritten (the update then changes no row).
Statement stagedValueUpdate(const exchange::StagedValue& v, const WriteStamp& stamp, const HistoryOf& historyOf,
                            const exchange::StagedValue* held = nullptr);

// ---- the window's reads of the code tables ----
// Every text is escaped for the server inside its double quotes.
// The group grid: every group, or those whose name or id contains `search`
// (a LIKE pattern: % and _ stay wildcards); with the last changer's name.
QString groupInquiry(const QString& search);
// The value grid: the values of one group by sort order, with the last changer's name.
QString valueInquiry(const QString& codeId);
// The history text of one group, of one value.
QString groupHistoryRead(const QString& codeId);
QString valueHistoryRead(const QString& codeId, const QString& codeValue);
// The count ("cnt") of groups with the id, as the key compares it.
QString groupCountRead(const QString& id);
// The group's id as stored, when the group is stored.
QString groupIdRead(const QString& id);
// The id and value of the group's values in use.
QString activeValuesRead(const QString& id);
// The count ("cnt") of values of the group with the code value.
QString valueCountRead(const QString& codeId, const QString& codeValue);
}  // namespace zuvo::codesql

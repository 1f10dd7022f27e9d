#pragma once
// What a bulk apply does with the staged rows: the one decision shared by the
// window's bulk apply, its preview and the command-line apply. Each staged row
// gets its action (insert, update, unchanged, refused) in staging order, with
// the stored values it was compared with.
//
// Rows are checked against their code group first (the group exists, the code
// value fits the group's declared length and kind, the use flag is Y or N) and
// against the columns the server writes; a refused row says why.
//
// Stored values come from one read per code group; a pair is matched as the
// tables' collation compares it. Where that read cannot decide (a collation
// whose likeness of two texts is not known here, or a character outside ASCII
// that may equal another), the server is asked: the row's own lookup for a
// stored pair, a comparison under the column's collation for a pair planned
// earlier in the same run. Rows are planned one after another as the apply
// writes them: a pair staged twice meets the values of its first occurrence.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "ground/gateway_result.h"
#include "ground/virtual_table.h"
#include "sheet/exchange/apply_sql.h"

namespace zuvo::exchange {

enum class RowAction { Insert, Update, Unchanged, Refused };

// A stored code value as the comparison sees it: the texts of the columns,
// not trimmed; an empty sort order reads "".
struct StoredValue {
    QString codeValue, name, sort, use, memo;
};

struct RowPlan {
    StagedValue staged;  // as written: the use flag in upper case
    int sheetRow = 0;    // the sheet row it came from; 0 when not known
    RowAction action = RowAction::Insert;
    StoredValue stored;  // Update and Unchanged: the stored row compared with
    QString reason;      // Refused: why the row is not written
};

// The fields an update changes, each as caption, stored and staged text.
struct FieldChange {
    QString caption, stored, staged;
};
std::vector<FieldChange> changedFields(const RowPlan& row);

// A code group as the checks see it.
struct GroupRule {
    bool exists = false;
    int length = 0;    // declared code value length; 0 when not set
    QString kind;      // "A" digits, "B" letters, anything else unchecked
    QString idCollation, valueCollation;  // of the value table's key columns
    QString codeId;    // the group's id as the group spells it
};

struct ApplyCounts {
    int inserts = 0, updates = 0, unchanged = 0, refused = 0;
    int total() const { return inserts + updates + unchanged + refused; }
    bool operator==(const ApplyCounts&) const = default;
};

// How many rows of each action.
ApplyCounts countsOf(const std::vector<RowPlan>& rows);

struct ApplyPlan {
    std::vector<RowPlan> rows;  // staging order
    // The output text of a group read that failed; the plan stops before the
    // first row of that group and `rows` holds the rows planned up to there.
    QString failedRead;
    bool complete() const { return failedRead.isEmpty(); }
    ApplyCounts counts() const;
};

// The reads of one group: its rule (with the key columns' collations, known
// even when the group holds no values) and every stored value.
QString groupRuleSql(const QString& codeId);
QString groupReadSql(const QString& codeId);
// The lookup of one pair, asked when the group read cannot decide.
QString pairLookupSql(const StagedValue& v);
// Whether the server takes two texts as equal under a collation.
QString sameTextSql(const QString& a, const QString& b, const QString& collation);

// The staged rows the apply walks (the rows the table shows, in order), read
// by position without moving the table's current row.
StagedValue stagedValueAt(const VirtualTable& staging, int visibleRow);
std::vector<StagedValue> stagedValuesOf(const VirtualTable& staging);
// The sheet rows of the rows the table shows, from the sheet rows of all its
// rows (the upload's); empty when those do not belong to the table's rows.
std::vector<int> visibleSheetRows(const VirtualTable& staging, const std::vector<int>& sheetRowsOfAll);

// Why the row is not written: a sort order that is not a whole number of the
// column's range, a text longer than its column, a use flag other than Y or N
// (after folding letter case); empty when it would be written.
QString refusalOf(const StagedValue& v);
// Why the row does not fit its group: the group is not stored, the code value
// is not of the group's declared length or kind; empty when it fits.
QString groupRefusalOf(const StagedValue& v, const GroupRule& group);
// The use flag as written: "y" and "n" in upper case, anything else as it is.
QString foldedUseFlag(const QString& use);

// How the server may compare two texts under a collation.
enum class Likeness { Same, Different, Unknown };
Likeness likenessUnder(const QString& collation, const QString& a, const QString& b);

// Exact comparison of name, sort, use and memo (case-sensitive, the stored
// texts not trimmed), the rule of the apply's lookup.
bool sameAsStored(const StagedValue& v, const StoredValue& stored);

// Runs a group read into the table through the gateway and returns its result.
using GroupRead = std::function<GatewayResult(const QString& sql, VirtualTable& into)>;

// Plans every staged row; reads each group once, when its first row comes,
// and asks the server where that read cannot decide. `sheetRows` (optional)
// gives each staged row's sheet row.
ApplyPlan planApply(const std::vector<StagedValue>& staged, const GroupRead& read,
                    const std::vector<int>& sheetRows = {});

// The recorded and the sent statement of an insert or update row, the same
// texts the window's apply writes; the history entry comes from `historyOf`
// applied to the recorded statement.
struct RowStatements {
    QString recorded, sent;
};
RowStatements statementsFor(const RowPlan& row, const QString& staffCode, int svrConn,
                            const std::function<QString(const QString&)>& historyOf);

// Writes one Insert or Update row of the plan with statementsFor, through
// `send` (the gateway's write). The update carries what the plan read, so it
// changes no row when another program changed the row meanwhile; an insert
// meets a duplicate key when another program stored the pair meanwhile. In
// either case the pair is read again through `read` and planned once more:
// holding the staged values already (another apply wrote them), the row
// becomes Unchanged and nothing is written; otherwise it becomes Refused,
// its reason naming what was changed elsewhere, and the stored values stay.
// Returns the write's result (for a row planned again: ok when Unchanged,
// failed with the reason as its text when Refused, or the failed read's
// result); `out` holds its output text, `sent` (optional) the statements sent.
using RowSend = std::function<GatewayResult(const QString& sql, QString& out)>;
GatewayResult writePlannedRow(RowPlan& row, const QString& staffCode, int svrConn,
                              const std::function<QString(const QString&)>& historyOf, const RowSend& send,
                              const GroupRead& read, QString& out, RowStatements* sent = nullptr);
// writePlannedRow for several Insert and Update rows at once: their
// statements go through one call of `sendMany` (the gateway's write of
// several statements in one round trip), then each row is settled as
// writePlannedRow settles it. One RowWrite per row, in order.
inline constexpr int kRowsPerTrip = 50;  // rows a bulk apply sends together
using RowsSend = std::function<std::vector<GatewayResult>(const QStringList& sql, QStringList& out)>;
struct RowWrite {
    GatewayResult result;
    QString output;
    RowStatements statements;
};
std::vector<RowWrite> writePlannedRows(const std::vector<RowPlan*>& rows, const QString& staffCode, int svrConn,
                                       const std::function<QString(const QString&)>& historyOf,
                                       const RowsSend& sendMany, const GroupRead& read);
// One run of a walk over the plan, rows [at, end): its Insert and Update rows
// through writePlannedRows in one round trip; none when `hold` (a walk that
// has stopped sends nothing more). of(i) is the write of the run's i-th row,
// or null for a row that was not sent.
struct RunWrites {
    std::vector<RowWrite> sent;
    std::vector<int> index;  // per row of the run: its place in `sent`, or -1
    const RowWrite* of(size_t i) const { return index[i] < 0 ? nullptr : &sent[size_t(index[i])]; }
};
RunWrites writeRun(std::vector<RowPlan>& rows, size_t at, size_t end, bool hold, const QString& staffCode, int svrConn,
                   const std::function<QString(const QString&)>& historyOf, const RowsSend& sendMany,
                   const GroupRead& read);

// What a row sent by writePlannedRows came to, as the window's apply and
// zuvo-apply count it: not sent (after a write that found no server),
// planned again (Unchanged or Refused: another program wrote the same values
// or changed the row), written, unknown (may have been made; its reply was
// lost), or failed (refused by the gateway or the server, or no server; the
// write's output text says why).
enum class WriteOutcome { NotSent, Unchanged, Refused, Written, Unknown, Failed };
WriteOutcome writeOutcomeOf(const RowPlan& row, const GatewayResult& result);

// What the window's bulk apply has done so far, row by row in plan order,
// and the texts it shows for it.
struct ApplyTally {
    int written = 0;
    int unchanged = 0;      // equal to the stored row: not written
    int refused = 0;        // refused by the plan, the gateway or the server, or failed
    int unknown = 0;        // may have been written: the reply was lost
    int notSent = 0;        // not sent, after a write that found no server
    bool noServer = false;  // a write found no server: the walk stops after its run
    QString failures;       // failureLine of each refused or failed row
    QString unknownRows;    // failureLine of each row whose write may have been made
    // Takes the next row: its write when it was sent to be written, else
    // nothing. Returns the row's lines for the group log (the sent statement,
    // "  Continue" for an unchanged row, "거부 …" for a row refused by the plan).
    QStringList take(const RowPlan& row, const RowWrite* write);
    // The closing message; rows of other groups are named when there were any.
    QString closingText(int otherGroups) const;
    // "N행 중 반영 N행, 변경 없음 N행, 반영 안 됨 N행" over the rows taken so far
    // (", 반영 여부 불명 N행" when there were such rows).
    QString countsText() const;
    // After a cancel between runs; after the server could not be reached,
    // with the rows not tried.
    QString cancelledText() const;
    QString stoppedText(int notTried) const;
};

// The reason of a row changed elsewhere between the plan and its write:
// each field that differs between what the plan read and what is stored now.
QString changedElsewhereText(const StoredValue& read, const StoredValue& now);

// "new N, changed N, unchanged N, refused N"
QString summaryLine(const ApplyCounts& c);
// Makes `lookup` what the row's own lookup would have read before the apply
// wrote it: name, sort, use and memo of the stored pair, no row when new.
void setLookupResult(VirtualTable& lookup, const RowPlan& row);

// After the cancel message: how many rows were written before the cancel.
QString applyWrittenBeforeCancelText(int written);
// Rows of other code groups than the selected one, left out by the apply.
QString applyOtherGroupsText(int rows);

// code id + "-" + code value, the way the apply's failure list names a row.
QString rowName(const StagedValue& v);

}  // namespace zuvo::exchange

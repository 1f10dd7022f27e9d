#pragma once
// What the bulk apply would do with the staged rows, worked out from one read
// per code group instead of one lookup per row. The plan gives each staged row
// its action (insert, update, unchanged, refused) in staging order, with the
// stored values it was compared with. Rows are planned one after another as
// the apply writes them: a pair staged twice meets the values of its first
// occurrence, as the apply's lookup would after the first write.
//
// Used by the dry run before the bulk apply, by the command-line apply and by
// any apply that wants its lookups per group.
#include <QString>
#include <functional>
#include <vector>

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
    StagedValue staged;
    RowAction action = RowAction::Insert;
    StoredValue stored;  // Update and Unchanged: the stored row compared with
    QString reason;      // Refused: why the server would not take the row
};

struct ApplyCounts {
    int inserts = 0, updates = 0, unchanged = 0, refused = 0;
    int total() const { return inserts + updates + unchanged + refused; }
    bool operator==(const ApplyCounts&) const = default;
};

struct ApplyPlan {
    std::vector<RowPlan> rows;  // staging order
    // The output text of a group read that failed; the plan stops before the
    // first row of that group and `rows` holds the rows planned up to there.
    QString failedRead;
    bool complete() const { return failedRead.isEmpty(); }
    ApplyCounts counts() const;
};

// The read of one group: every stored value with the compared columns.
QString groupReadSql(const QString& codeId);

// The staged rows the apply walks (the rows the table shows, in order), read
// by position without moving the table's current row.
StagedValue stagedValueAt(const VirtualTable& staging, int visibleRow);
std::vector<StagedValue> stagedValuesOf(const VirtualTable& staging);

// Why the server would refuse the row's write (a sort order that is not a
// whole number of the column's range, a text longer than its column); empty
// when it would take it.
QString refusalOf(const StagedValue& v);

// Exact comparison of name, sort, use and memo (case-sensitive, the stored
// texts not trimmed), the rule of the apply's lookup.
bool sameAsStored(const StagedValue& v, const StoredValue& stored);

// Runs a group read into the table and returns the gateway's output text.
using GroupRead = std::function<QString(const QString& sql, VirtualTable& into)>;

// Plans every staged row; reads each group once, when its first row comes.
ApplyPlan planApply(const std::vector<StagedValue>& staged, const GroupRead& read);

// The recorded and the sent statement of an insert or update row, the same
// texts the window's apply writes; the history entry comes from `historyOf`
// applied to the recorded statement.
struct RowStatements {
    QString recorded, sent;
};
RowStatements statementsFor(const RowPlan& row, const QString& staffCode, int svrConn,
                            const std::function<QString(const QString&)>& historyOf);

// "new N, changed N, unchanged N, refused N"
QString summaryLine(const ApplyCounts& c);
// code id + "-" + code value, the way the apply's failure list names a row.
QString rowName(const StagedValue& v);

}  // namespace zuvo::exchange

#pragma once
// The guard's decisions, apart from the server and the window: each takes
// its inputs as values and returns a typed refusal (a code and the exact
// output text) or passes. The guarded operations do the I/O around them.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <vector>

#include "gateway/gateway_config.h"
#include "gateway/sql_tokens.h"
#include "gateway/statement.h"
#include "ground/gateway_result.h"

namespace zuvo {

struct Verdict {
    Refusal code = Refusal::None;
    QString text;  // the output text of the refusal, empty when passed
    bool passed() const { return code == Refusal::None; }
    static Verdict pass() { return {}; }
};

// Which guarded operation a shared check speaks for (its message numbers).
enum class Operation { Assign, UpDel };

// Access to the database and from this host, checked first by both operations.
struct AccessInput {
    QString db, host, componentName;
    QString registeredDbs;
    bool credentialListsCreated = false;
    QStringList credentialKeys;
    QString launchCheckWaived, launchToken;
};
Verdict accessVerdict(const AccessInput& in, Operation op);

// Re-initialization on a new day failed.
Verdict reinitFailed(Operation op);

// The connection passed initialization, and the program's manager is registered.
Verdict sessionVerdict(const QString& componentName, const QString& host, const QString& initializedHosts,
                       const QString& managerCode, const QString& developerList, Operation op);

// Whether the diagnostic appendix is due for this staff member today.
bool diagnosticDue(const QString& staff, const QDate& today, const QString& diagnosticCode,
                   const QString& diagnosticDate);

// Select: no "[sel(" token at all on a registered database (before the private connection).
Verdict noReadableTableVerdict(const QString& perm, const QString& allowed, const QString& db, bool registered,
                               bool diagnostic);

// Select: statement kind, the table check of the table-name extraction, then
// the check of every table reference the tokenizer finds.
struct SelectInput {
    QString statement;  // trimmed
    QString perm, db;
    bool registered = false;
    bool exempt = false;      // the signed-in staff member holds the exemption code
    bool diagnostic = false;  // diagnosticDue
    bool caseSensitiveNames = true;  // the server tells table names apart by letter case
};
// `leavesState`, when given, tells whether the statement may leave session
// state on its link (user variables, locks, a procedure's settings).
Verdict selectVerdict(const SelectInput& in, bool* leavesState = nullptr);

// Write: condition clause, statement kind, target table and its token; then,
// for everybody, one plain target table and a readable statement; then every
// table reference: the target needs the write token, tables read sel tokens.
struct WriteInput {
    QString statement;  // trimmed
    QString perm, db;
    bool registered = false;
    bool exempt = false;
    bool caseSensitiveNames = true;  // the server tells table names apart by letter case
};
struct WritePlan {
    Verdict verdict;
    WriteKind kind = WriteKind::None;
    QString table;  // target of an insert, update or delete
    // Rows the write may change by the server's count (an on-duplicate-key
    // update counts its one row as two); negative for a procedure call.
    qint64 maxRows = -1;
    bool leavesState = false;  // the statement may leave session state on its link
};
WritePlan writeVerdict(const WriteInput& in);

// Longest statement the guard reads, in UTF-8 bytes; a longer one is
// refused before any reading.
inline constexpr qsizetype kMaxStatementBytes = 1024 * 1024;
Verdict lengthVerdict(const QString& statement);

// Refusals of the tokenizer's reading: a multi-table write, an unreadable
// statement, an information function that names the account.
Verdict unreadableVerdict(const StatementReferences& refs);
// The refusal of a write that changed, or would change, more than one row.
Verdict tooManyRowsVerdict();
// Every reference needs its token: the target of a write (kind) its write
// token, every other table a sel token; a name without a database stands
// in the connection's database db. Where the server tells names apart by
// letter case, a name matches its token only as written.
Verdict referenceVerdict(const StatementReferences& refs, WriteKind kind, const QString& perm, const QString& db,
                         bool caseSensitiveNames = true);

// Host of the temporary connection at this time of day: the primary server up
// to 09:00:00, else a secondary server by the parity of the second.
QString temporaryServerFor(const QTime& t, const QString& primary, const QString& secondary1,
                           const QString& secondary2);

// Host guard of the scheduler groups that name the program: the failure text
// of the last run (empty: passed, or in no group); `ending` receives the
// message of a rule that ends the program.
QString schedulerGuard(const std::vector<SchedulerGroup>& groups, const QString& exeName,
                       const QString& managerCode, const HostGuardInput& in, QString* ending);

}  // namespace zuvo

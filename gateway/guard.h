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

namespace zuvo {

enum class Refusal {
    None,
    DbNotAccessible,       // 1849 / 2218
    DbLookupFailed,        // 1851 / 2220
    HostNotAccessible,     // 1860 / 2229
    ReinitFailed,          // 1876 / 2246
    HostNotInitialized,    // 1883 / 2253
    ManagerNotDeveloper,   // 1888 / 2258
    NoReadableTable,       // 1911
    NotSelectKind,         // 1962
    TableNotSelectable,    // 2080
    NoCondition,           // 2339
    NotWriteKind,          // 2423
    NoInsertTable,         // 2469
    NoUpdateTable,         // 2499
    NoDeleteTable,         // 2529
    InsertNotAllowed,      // 2483
    UpdateNotAllowed,      // 2513
    DeleteNotAllowed,      // 2543
    StatementUnreadable,   // 2085: the tokenizer cannot read the statement with certainty
    MultiTableWrite,       // 2431: an update or delete of more than one table
};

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

// Select: statement kind, the table check of the described extraction, then
// the check of every table reference the tokenizer finds.
struct SelectInput {
    QString statement;  // trimmed
    QString perm, db;
    bool registered = false;
    bool exempt = false;      // the signed-in staff member holds the exemption code
    bool diagnostic = false;  // diagnosticDue
};
Verdict selectVerdict(const SelectInput& in);

// Write: condition clause, statement kind, target table and its token; then,
// for everybody, one plain target table and a readable statement; then every
// table reference: the target needs the write token, tables read sel tokens.
struct WriteInput {
    QString statement;  // trimmed
    QString perm, db;
    bool registered = false;
    bool exempt = false;
};
struct WritePlan {
    Verdict verdict;
    WriteKind kind = WriteKind::None;
    QString table;  // target of an insert, update or delete
};
WritePlan writeVerdict(const WriteInput& in);

// Refusals of the tokenizer's reading: a multi-table write, an unreadable statement.
Verdict unreadableVerdict(const StatementReferences& refs);
// Every reference needs its token: the target of a write (kind) its write
// token, every other table a sel token; a name without a database stands
// in the connection's database db.
Verdict referenceVerdict(const StatementReferences& refs, WriteKind kind, const QString& perm, const QString& db);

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

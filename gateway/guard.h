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
    StatementUnreadable,   // 2085
    MultiTableWrite,       // 2431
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

// Select: statement kind and the table check of the described extraction.
struct SelectInput {
    QString statement;  // trimmed
    QString perm, db;
    bool registered = false;
    bool exempt = false;      // the signed-in staff member holds the exemption code
    bool diagnostic = false;  // diagnosticDue
};
Verdict selectVerdict(const SelectInput& in);

// Write: condition clause, statement kind, target table and its token.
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

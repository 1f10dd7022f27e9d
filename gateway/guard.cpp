/*
 * Decides whether a guarded statement or session may go ahead, returning a Verdict that holds
 * either a refusal code with its exact text or a pass. Most permission checks build a bracketed
 * token such as "[sel(db-table)]" and look for it as a substring of the permission string.
 * selectVerdict puts a per-thread memo in front of readSelect. writeVerdict checks the condition
 * clause, the statement kind and the target table's token, then hands the tokenizer's reading to
 * writeEffects. Both paths share lengthVerdict, unreadableVerdict and referenceVerdict.
 */
#include "gateway/guard.h"

#include <QHash>

namespace zuvo {
namespace {

const QString V = QLatin1String(kGatewayVersion);

Verdict refuse(Refusal code, const QString& text) { return {code, text}; }

// Picks the message number for the operation: with Assign the first number is used, with UpDel the
// second.
int number(Operation op, int assign, int updel) { return op == Operation::Assign ? assign : updel; }

// A reference with an empty db is shown by its name alone; otherwise it is shown as "db.name".
QString qualified(const TableReference& r) { return r.db.isEmpty() ? r.name : r.db + "." + r.name; }

}  // namespace

Verdict tooManyRowsVerdict() {
    return refuse(Refusal::TooManyRows, "X:한 문장으로 한 행만 입력, 수정, 삭제할 수 있습니다(" + V + ": 2650)!");
}

Verdict lengthVerdict(const QString& statement) {
    // Characters are never more than bytes: only a text near the bound is measured.
    qsizetype bytes = statement.size();
    // UTF-8 takes at most three bytes per UTF-16 unit, so the encoding is needed only between
    // bound/3 and the bound. With the bound of 1048576, a text of 300000 units (at most 900000
    // bytes) passes without encoding, while one of 400000 units is encoded and measured.
    if (bytes <= kMaxStatementBytes && bytes * 3 > kMaxStatementBytes) bytes = statement.toUtf8().size();
    // A text longer than the bound in units is refused on its unit count, which is then the number
    // the message reports.
    if (bytes <= kMaxStatementBytes) return Verdict::pass();
    return refuse(Refusal::TooLong, "X:문장이 너무 깁니다[" + QString::number(bytes) + " 바이트, 최대 " +
                                        QString::number(kMaxStatementBytes) + "](" + V + ": 2089)!");
}

namespace {
Verdict namesAccountVerdict() {
    return refuse(Refusal::NamesAccount, "X:접속 계정을 알려주는 함수는 쓸 수 없습니다(" + V + ": 2087)!");
}

// The paths without a table check (an unregistered database, the exemption
// code) still refuse what names the account; an unreadable text that may
// hide such a function counts as naming it.
Verdict uncheckedPathVerdict(const QString& statement, bool* leavesState) {
    const StatementReferences refs = statementReferences(statement);
    // An unreadable part counts as possibly leaving session state, since nothing is known about
    // what it does.
    if (leavesState) *leavesState = refs.mayLeaveSessionState || !refs.unreadable.isEmpty();
    // An unreadable text that contains "user" anywhere, in any letter case, is refused as if it
    // named the account.
    if (refs.namesAccount || (!refs.unreadable.isEmpty() && statement.contains(QLatin1String("user"), Qt::CaseInsensitive)))
        return namesAccountVerdict();
    return Verdict::pass();
}
}  // namespace

// The checks run in a fixed order: naming the account, then a multi-table write, then unreadable
// text. The first that applies decides, so only one refusal is ever reported.
Verdict unreadableVerdict(const StatementReferences& refs) {
    if (refs.namesAccount) return namesAccountVerdict();
    if (refs.multiTableWrite)
        return refuse(Refusal::MultiTableWrite, "X:여러 테이블을 한 문장으로 수정/삭제할 수 없습니다(" + V + ": 2431)!");
    if (!refs.unreadable.isEmpty())
        return refuse(Refusal::StatementUnreadable,
                      "X:문장을 확실히 읽을 수 없습니다[" + refs.unreadable + "](" + V + ": 2085)!");
    return Verdict::pass();
}

Verdict referenceVerdict(const StatementReferences& refs, WriteKind kind, const QString& perm, const QString& db,
                         bool caseSensitiveNames) {
    const QString op = kind == WriteKind::Insert ? "ins" : kind == WriteKind::Update ? "upd" : "del";
    for (const TableReference& read : refs.tables) {
        TableReference r = read;
        // Where names differ by letter case, the name as written replaces the tokenizer's form, so
        // it must match its token exactly.
        if (caseSensitiveNames && !r.writtenName.isEmpty()) {
            r.name = r.writtenName;
            r.db = r.writtenDb;
        }
        // A reference without a database is checked against the connection's database.
        const QString refDb = r.db.isEmpty() ? db : r.db;
        const QString generic = genericTableName(r.name);
        // The write's target needs the op token and every other table a sel token. For example, an
        // update of orders in db shop passes with "[upd(shop-orders)]" or with the token of its
        // generic name.
        const QString want = r.target ? op : QStringLiteral("sel");
        if (perm.contains("[" + want + "(" + refDb + "-" + r.name + ")]") ||
            perm.contains("[" + want + "(" + refDb + "-" + generic + ")]"))
            continue;
        const QString name = qualified(r);
        // The first reference without its token ends the loop with a refusal; later references are
        // not examined.
        if (!r.target) return refuse(Refusal::TableNotSelectable, "X:[" + name + "](은)는 [Select] 불가합니다(" + V + ": 2080)!");
        return kind == WriteKind::Insert   ? refuse(Refusal::InsertNotAllowed, "X:[" + name + "](은)는 [Insert] 불가합니다(" + V + ": 2483)!")
               : kind == WriteKind::Update ? refuse(Refusal::UpdateNotAllowed, "X:[" + name + "](은)는 [Update] 불가합니다(" + V + ": 2513)!")
                                           : refuse(Refusal::DeleteNotAllowed, "X:[" + name + "](은)는 [Delete] 불가합니다(" + V + ": 2543)!");
    }
    return Verdict::pass();
}

Verdict accessVerdict(const AccessInput& in, Operation op) {
    // Only a database missing from registeredDbs reaches the credential checks, which refuse it
    // unless the lists exist and hold componentName followed by db.
    if (!in.registeredDbs.contains("[" + in.db + "]")) {
        if (!in.credentialListsCreated)
            return refuse(Refusal::DbLookupFailed, "X:[" + in.db + "]은 접근가능한 DB가 아닙니다(" + V + ": " +
                                                       QString::number(number(op, 1851, 2220)) + ")!");
        if (!in.credentialKeys.contains(in.componentName + in.db))
            return refuse(Refusal::DbNotAccessible, "X:[" + in.db + "]은 접근가능한 DB가 아닙니다(" + V + ": " +
                                                        QString::number(number(op, 1849, 2218)) + ")!");
    }
    // The host check is skipped only when launchCheckWaived is exactly "ok".
    if (in.launchCheckWaived != QLatin1String("ok") && !in.launchToken.contains("[" + in.host + "]"))
        return refuse(Refusal::HostNotAccessible, "X:[" + in.host + "]은 접근가능한 호스트가 아닙니다(" + V + ": " +
                                                      QString::number(number(op, 1860, 2229)) + ")!");
    return Verdict::pass();
}

Verdict reinitFailed(Operation op) {
    return refuse(Refusal::ReinitFailed,
                  "X:" + V + ": " + QString::number(number(op, 1876, 2246)) + ": 재 초기화에 실패하였습니다!");
}

Verdict sessionVerdict(const QString& componentName, const QString& host, const QString& initializedHosts,
                       const QString& managerCode, const QString& developerList, Operation op) {
    // The initialized hosts hold entries of the form "[component:host]".
    if (!initializedHosts.contains("[" + componentName + ":" + host + "]"))
        return refuse(Refusal::HostNotInitialized, "X:" + V + ": " + QString::number(number(op, 1883, 2253)) +
                                                       ": 인증된 호스트[" + host + "]가 아닙니다!");
    if (!developerList.contains("[" + managerCode + "]"))
        return refuse(Refusal::ManagerNotDeveloper,
                      "X:" + V + ": " + QString::number(number(op, 1888, 2258)) + ": [" +
                          (op == Operation::Assign ? "MySQL_Assign" : "MySQL_UpDel") + "]에 권한이 없습니다");
    return Verdict::pass();
}

bool diagnosticDue(const QString& staff, const QDate& today, const QString& diagnosticCode,
                   const QString& diagnosticDate) {
    return staff == diagnosticCode && today.toString(QStringLiteral("yyyyMMdd")) == diagnosticDate;
}

Verdict noReadableTableVerdict(const QString& perm, const QString& allowed, const QString& db, bool registered,
                               bool diagnostic) {
    // The check passes when any sel token exists at all, or when the database is not registered.
    if (perm.contains(QLatin1String("[sel(")) || !registered) return Verdict::pass();
    QString text = "X:접근가능한 조회테이블이 없습니다(" + V + ": 1911)!";
    // The diagnostic appendix shows the db, the whole permission string and the allowed text.
    if (diagnostic)
        text += "\r\n\r\nimsi_04[db=" + db + "]" + "\r\n" + "[allowed_tbl=" + perm + "]" + "\r\n" + "[" + allowed + "]";
    return refuse(Refusal::NoReadableTable, text);
}

namespace {
Verdict readSelect(const SelectInput& in, bool* leavesState) {
    // Set to true first so that every early return, including a procedure call, reports that the
    // statement may leave session state.
    if (leavesState) *leavesState = true;
    if (Verdict v = lengthVerdict(in.statement); !v.passed()) return v;
    const QString h6 = head6(in.statement), h4 = head4(in.statement);
    if (!isSelectKind(h6, h4))
        return refuse(Refusal::NotSelectKind, "X:[Select] Query만 가능합니다(" + V + ": 1962[" + h6 + "])!");
    if (isProcedureCall(h4)) return Verdict::pass();
    // Unregistered databases and exempt staff skip the table checks but still go through the
    // account-name refusal.
    if (!in.registered || in.exempt) return uncheckedPathVerdict(in.statement, leavesState);
    // Names from the extraction are all checked in in.db; the name "all" is skipped.
    for (const QString& name : extractTableNames(in.statement)) {
        if (name == QLatin1String("all")) continue;
        const QString generic = genericTableName(name);
        if (in.perm.contains("[sel(" + in.db + "-" + name + ")]") || in.perm.contains("[sel(" + in.db + "-" + generic + ")]"))
            continue;
        QString text = "X:[" + name + "](은)는 [Select] 불가합니다(" + V + ": 2080)!";
        if (in.diagnostic)
            text += "\r\n\r\nimsi_04[db=" + in.db + "]" + "\r\n" + "[tbl=" + name + "]" + "\r\n" + "[tbl1=" + generic +
                    "]" + "\r\n" + "[allowed_tbl=" + in.perm + "]";
        return refuse(Refusal::TableNotSelectable, text);
    }
    const StatementReferences refs = statementReferences(in.statement);
    // Only the session flag is kept here, because an unreadable statement is refused by the next
    // check anyway.
    if (leavesState) *leavesState = refs.mayLeaveSessionState;
    const Verdict readable = unreadableVerdict(refs);
    if (!readable.passed()) return readable;
    return referenceVerdict(refs, WriteKind::None, in.perm, in.db, in.caseSensitiveNames);
}

// The verdicts of recent selects by their whole input: a program asks the
// same statements again and again, and the reading above is the larger part
// of a call's own work. The verdict depends on nothing but the input.
struct SelectMemo {
    // The key holds the whole input, so equal keys always give the same verdict. The four flags
    // pack into bits 0 to 3; for example, registered together with caseSensitiveNames gives 1 | 8
    // = 9.
    struct Key {
        QString statement, perm, db;
        unsigned flags = 0;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Verdict verdict;
        bool leavesState = true;
    };
    static constexpr qsizetype kMaxEntries = 256;
    QHash<Key, Entry> entries;
};
// Hashes every key field, so keys that differ in any field are kept apart in QHash.
size_t qHash(const SelectMemo::Key& k, size_t seed) { return qHashMulti(seed, k.statement, k.perm, k.db, k.flags); }
}  // namespace

Verdict selectVerdict(const SelectInput& in, bool* leavesState) {
    // Each thread keeps its own memo, so lookups and inserts need no lock.
    thread_local SelectMemo memo;
    const SelectMemo::Key key{in.statement, in.perm, in.db,
                              unsigned(in.registered) | unsigned(in.exempt) << 1 | unsigned(in.diagnostic) << 2 |
                                  unsigned(in.caseSensitiveNames) << 3};
    if (const auto it = memo.entries.constFind(key); it != memo.entries.cend()) {
        // A hit also hands back the stored session flag, just as a fresh reading would.
        if (leavesState) *leavesState = it->leavesState;
        return it->verdict;
    }
    SelectMemo::Entry e;
    e.verdict = readSelect(in, &e.leavesState);
    if (leavesState) *leavesState = e.leavesState;
    // Long statements are read each time; a full memo starts again.
    if (in.statement.size() <= 4096) {
        // When the memo holds 256 entries it is emptied as a whole before the new entry goes in;
        // there is no eviction by age.
        if (memo.entries.size() >= SelectMemo::kMaxEntries) memo.entries.clear();
        memo.entries.insert(key, e);
    }
    return e.verdict;
}

namespace {
// The write's bound of rows, and the refusals that need its whole reading:
// an on-duplicate-key update needs the update token of its table, and is
// taken for one row only.
void writeEffects(WritePlan& plan, const StatementReferences& refs, const WriteInput& in, bool refusing) {
    // An unreadable part counts as possibly leaving session state, as on the unchecked path.
    plan.leavesState = refs.mayLeaveSessionState || !refs.unreadable.isEmpty();
    plan.maxRows = 1;
    // Refused writes, updates and deletes keep the bound of one row.
    if (!plan.verdict.passed() || plan.kind != WriteKind::Insert) return;
    // An insert of several rows (VALUES lists, a SELECT, TABLE) is refused
    // before it is sent: a table without transactions would keep what the
    // bound on rows refuses afterwards.
    if (!refs.singleRowInsert) {
        plan.verdict = tooManyRowsVerdict();
        return;
    }
    if (!refs.duplicateKeyUpdate) return;
    plan.maxRows = 2;  // the server counts a row updated by the clause as two
    // Without refusing (unregistered or exempt) the clause needs no update token, but the bound of
    // two rows still holds.
    if (!refusing) return;
    if (!in.perm.contains("[upd(" + in.db + "-" + plan.table + ")]") &&
        !in.perm.contains("[upd(" + in.db + "-" + genericTableName(plan.table) + ")]"))
        plan.verdict = refuse(Refusal::UpdateNotAllowed, "X:[" + plan.table + "](은)는 [Update] 불가합니다(" + V + ": 2513)!");
}
}  // namespace

WritePlan writeVerdict(const WriteInput& in) {
    WritePlan plan;
    const QString& stmt = in.statement;
    plan.verdict = lengthVerdict(stmt);
    if (!plan.verdict.passed()) {
        plan.leavesState = true;
        return plan;
    }
    const QString h6 = head6(stmt), h4 = head4(stmt);
    // The condition clause comes before the statement kind.
    if (!stmt.toLower().contains(QLatin1String(" where ")) && h6 != QLatin1String("insert") &&
        !QStringLiteral("[call][exec]").contains("[" + h4 + "]")) {
        plan.verdict = refuse(Refusal::NoCondition, "X:조건절이 없습니다(" + V + ": 2339)!");
        return plan;
    }
    // Only a first word of update, delete or insert goes to writeKindOf; anything else is either a
    // procedure call or not a write.
    plan.kind = QStringLiteral("[update][delete][insert]").contains("[" + h6 + "]")
                    ? writeKindOf(h6, h4)
                    : (isProcedureCall(h4) ? WriteKind::Call : WriteKind::None);
    if (plan.kind == WriteKind::None) {
        plan.verdict = refuse(Refusal::NotWriteKind, QStringLiteral("X:[Update, Delete, Insert] Query만 가능합니다(") + V + ": 2423)!");
        return plan;
    }
    if (plan.kind == WriteKind::Call) {
        // A call keeps maxRows at -1 and gets no table check or tokenizer reading.
        plan.leavesState = true;  // a procedure may set anything in the session
        return plan;
    }

    plan.table = writeTargetTable(stmt, plan.kind);
    const QString generic = genericTableName(plan.table);
    // Refusal by token applies only to a registered database and staff without the exemption.
    const bool refusing = in.registered && !in.exempt;
    const QString op = plan.kind == WriteKind::Insert ? "ins" : plan.kind == WriteKind::Update ? "upd" : "del";
    // The permission string holds no token at all for this operation.
    if (!in.perm.contains("[" + op + "(")) {
        if (refusing) {
            plan.verdict = plan.kind == WriteKind::Insert
                               ? refuse(Refusal::NoInsertTable, "X:입력가능한 테이블이 없습니다(" + V + ": 2469)!")
                           : plan.kind == WriteKind::Update
                               ? refuse(Refusal::NoUpdateTable, "X:수정가능한 테이블이 없습니다(" + V + ": 2499)!")
                               : refuse(Refusal::NoDeleteTable, "X:삭제가능한 테이블이 없습니다(" + V + ": 2529)!");
            return plan;
        }
        // Without refusing, the statement is still read and an unreadable or multi-table write is
        // still refused.
        const StatementReferences refs = statementReferences(stmt);
        plan.verdict = unreadableVerdict(refs);
        writeEffects(plan, refs, in, refusing);
        return plan;
    }
    // The target's own token, or not refusing, leads to the full reading. The check of every
    // reference runs only when refusing.
    if (in.perm.contains("[" + op + "(" + in.db + "-" + plan.table + ")]") ||
        in.perm.contains("[" + op + "(" + in.db + "-" + generic + ")]") || !refusing) {
        const StatementReferences refs = statementReferences(stmt);
        plan.verdict = unreadableVerdict(refs);
        if (plan.verdict.passed() && refusing)
            plan.verdict = referenceVerdict(refs, plan.kind, in.perm, in.db, in.caseSensitiveNames);
        writeEffects(plan, refs, in, refusing);
        return plan;
    }
    // Tokens exist for this operation, but none for the target table.
    plan.verdict = plan.kind == WriteKind::Insert
                       ? refuse(Refusal::InsertNotAllowed, "X:[" + plan.table + "](은)는 [Insert] 불가합니다(" + V + ": 2483)!")
                   : plan.kind == WriteKind::Update
                       ? refuse(Refusal::UpdateNotAllowed, "X:[" + plan.table + "](은)는 [Update] 불가합니다(" + V + ": 2513)!")
                       : refuse(Refusal::DeleteNotAllowed, "X:[" + plan.table + "](은)는 [Delete] 불가합니다(" + V + ": 2543)!");
    return plan;
}

QString temporaryServerFor(const QTime& t, const QString& primary, const QString& secondary1,
                           const QString& secondary2) {
    const QString hhmmss = t.toString(QStringLiteral("HHmmss"));
    // The check compares strings, which works because HHmmss has a fixed width. 09:00:00 still
    // goes to the primary, while 09:00:01 has an odd second and goes to secondary2.
    if (hhmmss >= QLatin1String("000000") && hhmmss <= QLatin1String("090000")) return primary;
    return t.second() % 2 == 0 ? secondary1 : secondary2;
}

QString schedulerGuard(const std::vector<SchedulerGroup>& groups, const QString& exeName,
                       const QString& managerCode, const HostGuardInput& in, QString* ending) {
    QString fail;
    for (const SchedulerGroup& grp : groups) {
        if (!grp.programs.contains("[" + exeName + "]")) continue;
        QString testAddr = grp.testAddress;
        // The last override whose code matches the manager code decides the test address.
        for (const auto& [code, addr] : grp.testOverrides)
            if (code == managerCode) testAddr = addr;
        QString end;
        fail = hostGuard(in, testAddr, grp.pair1Local, grp.pair1Public, &end);
        // The second pair is tried only when the first failed without an ending message and the
        // group has a second pair.
        if (end.isEmpty() && !fail.isEmpty() && grp.hasPair2())
            fail = hostGuard(in, testAddr, grp.pair2Local, grp.pair2Public, &end);
        // An ending message stops the search at once. Otherwise each group named by the program
        // overwrites fail, so the result is that of the last group run.
        if (!end.isEmpty()) {
            if (ending) *ending = end;
            return fail;
        }
    }
    return fail;
}

}  // namespace zuvo

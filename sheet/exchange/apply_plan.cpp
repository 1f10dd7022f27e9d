/*
 * Plans and carries out the writing of staged code values to hr_common_code_value. stagedValuesOf
 * reads each visible staging record as trimmed text, and planApply feeds the records in order to
 * one Planner. For each code id, the Planner reads the group's rule and stored values once. It
 * refuses rows that break format rules and matches each pair against stored values or values
 * planned earlier in the run, using the server's collation, which it compares locally where it can
 * and otherwise asks the server about. The row actions then drive statementsFor and
 * writePlannedRow(s)/writeRun, where settleWrite reads a pair again when a write missed or met a
 * stored key. ApplyTally turns the outcomes into counts and message text.
 */
#include "sheet/exchange/apply_plan.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <limits>

#include "ground/sql_text.h"
#include "sheet/exchange/code_sql.h"

namespace zuvo::exchange {

namespace {

// A null value gives an empty string; a date-time uses one fixed format rather than QVariant's
// default conversion.
QString textOf(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return v.toString();
}

// Counts code points, not UTF-16 units: a character outside the BMP counts 1 here but 2 in
// QString::size(); width and length checks rely on this.
int charCount(const QString& s) { return int(s.toUcs4().size()); }

}  // namespace

ApplyCounts ApplyPlan::counts() const { return countsOf(rows); }

// Each row adds one to exactly one counter; the switch covers every RowAction.
ApplyCounts countsOf(const std::vector<RowPlan>& rows) {
    ApplyCounts c;
    for (const RowPlan& r : rows) {
        switch (r.action) {
        case RowAction::Insert: ++c.inserts; break;
        case RowAction::Update: ++c.updates; break;
        case RowAction::Unchanged: ++c.unchanged; break;
        case RowAction::Refused: ++c.refused; break;
        }
    }
    return c;
}

// The query returns no row when the code id is absent from hr_common_code, which groupOf takes as
// a missing group. The value columns come back NULL, so only their collations are used.
QString groupRuleSql(const QString& codeId) {
    // The joined value row never exists; its columns still carry their collations.
    return "SELECT c.hr_code_id, c.hr_code_value_length, c.hr_code_value_ab, COLLATION(v.hr_code_id) AS id_collation, "
           "COLLATION(v.hr_code_value) AS value_collation FROM hr_common_code c LEFT JOIN hr_common_code_value v "
           "ON 1 = 0 WHERE c.hr_code_id = \"" +
           sqlEscape(codeId) + "\"";
}

// Every stored value of one group; groupOf runs this at most once per code id in a planning run.
QString groupReadSql(const QString& codeId) {
    return "SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo FROM "
           "hr_common_code_value WHERE hr_code_id = \"" +
           sqlEscape(codeId) + "\"";
}

// The server compares under the columns' collations, so the row it returns may spell the value
// differently from the sheet (for example in letter case).
QString pairLookupSql(const StagedValue& v) {
    return "SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo FROM "
           "hr_common_code_value WHERE hr_code_id = \"" +
           sqlEscape(v.codeId) + "\" AND hr_code_value = \"" + sqlEscape(v.codeValue) + "\"";
}

// Returns empty for a name outside the pattern, which sameOnServer reads as "cannot ask". The
// charset is the text before the first underscore: "utf8mb4_general_ci" gives CONVERT(... USING
// utf8mb4) COLLATE utf8mb4_general_ci. The single column comes back 1 when the texts are equal.
QString sameTextSql(const QString& a, const QString& b, const QString& collation) {
    // Only a collation name the server gave, made of its own characters.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!name.match(collation).hasMatch()) return {};
    const QString charset = collation.section(QLatin1Char('_'), 0, 0);
    return "SELECT CONVERT(\"" + sqlEscape(a) + "\" USING " + charset + ") COLLATE " + collation + " = CONVERT(\"" +
           sqlEscape(b) + "\" USING " + charset + ") AS same";
}

// visibleRow indexes the records as the staging table currently presents them. Every field is
// trimmed, and an empty sort order becomes "0" before any validation.
StagedValue stagedValueAt(const VirtualTable& staging, int visibleRow) {
    auto text = [&](const char* field) {
        return trimBlanks(textOf(staging.valueAt(visibleRow, staging.fieldIndex(QLatin1String(field)))));
    };
    StagedValue v;
    v.codeId = text("hr_code_id");
    v.codeValue = text("hr_code_value");
    v.name = text("hr_code_value_name");
    v.sort = text("hr_sort_seq");
    if (v.sort.isEmpty()) v.sort = QStringLiteral("0");
    v.use = text("hr_use_yn");
    v.memo = text("hr_memo");
    return v;
}

// One StagedValue per visible record, in display order, which is the order planApply will follow.
std::vector<StagedValue> stagedValuesOf(const VirtualTable& staging) {
    std::vector<StagedValue> out;
    const int n = staging.recordCount();
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) out.push_back(stagedValueAt(staging, i));
    return out;
}

// Maps visible record i to the sheet row of its underlying row through rowIndexAt. A size mismatch
// returns an empty vector, and planApply then gives every row sheetRow 0.
std::vector<int> visibleSheetRows(const VirtualTable& staging, const std::vector<int>& sheetRowsOfAll) {
    std::vector<int> out;
    if (sheetRowsOfAll.size() != staging.allRows().size()) return out;
    const int n = staging.recordCount();
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) out.push_back(sheetRowsOfAll[size_t(staging.rowIndexAt(i))]);
    return out;
}

// Only lowercase y and n are folded; any other text stays as it is, so refusalOf can quote it
// back.
QString foldedUseFlag(const QString& use) {
    if (use == QLatin1String("y")) return QStringLiteral("Y");
    if (use == QLatin1String("n")) return QStringLiteral("N");
    return use;
}

// Checks run in order, and the first failure is returned as the reason; empty means acceptable.
// The sort order must match an optional sign plus digits: "+5" passes, "3.0" fails. It must then
// fit qint32: "2147483648" passes the pattern but is refused. A value too long for qlonglong fails
// toLongLong and gets the same range message.
QString refusalOf(const StagedValue& v) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(v.sort).hasMatch()) return QStringLiteral("정렬순서 \"%1\"은(는) 정수가 아닙니다").arg(v.sort);
    bool ok = false;
    const qlonglong sort = v.sort.toLongLong(&ok);
    if (!ok || sort < std::numeric_limits<qint32>::min() || sort > std::numeric_limits<qint32>::max())
        return QStringLiteral("정렬순서 %1은(는) 허용 범위(%2 ~ %3)를 벗어납니다")
            .arg(v.sort)
            .arg(std::numeric_limits<qint32>::min())
            .arg(std::numeric_limits<qint32>::max());
    const struct {
        const QString& text;
        const char* caption;
        int width;
    } columns[] = {{v.codeId, "코드ID", 50}, {v.codeValue, "코드값", 50}, {v.name, "코드값명", 50},
                   {v.use, "사용여부", 1},   {v.memo, "메모", 200}};
    // Widths are in code points: 50 emoji fit a 50-character column even though they take 100
    // UTF-16 units.
    for (const auto& c : columns) {
        const int n = charCount(c.text);
        if (n > c.width)
            return QStringLiteral("%1이(가) %2자로 최대 %3자를 넘습니다").arg(QString::fromUtf8(c.caption)).arg(n).arg(c.width);
    }
    // The window shows any other flag as not in use.
    if (v.use.isEmpty()) return QStringLiteral("사용여부가 비어 있습니다 (Y 또는 N)");
    if (v.use != QLatin1String("Y") && v.use != QLatin1String("N"))
        return QStringLiteral("사용여부 \"%1\"은(는) Y 또는 N이어야 합니다").arg(v.use);
    return {};
}

// Runs only after refusalOf passes. A length of 0 or less means no fixed length: with length 3,
// "12" is refused (2 ≠ 3). Kind A allows digits only and kind B ASCII letters only; any other kind
// is not checked.
QString groupRefusalOf(const StagedValue& v, const GroupRule& group) {
    if (!group.exists) return QStringLiteral("저장되지 않은 코드ID입니다 [%1]").arg(v.codeId);
    const int n = charCount(v.codeValue);
    if (group.length > 0 && n != group.length)
        return QStringLiteral("코드값 \"%1\"은(는) %2자로 코드값길이 %3자와 다릅니다").arg(v.codeValue).arg(n).arg(group.length);
    // Walks UTF-16 units, so a surrogate pair fails both the digit and the letter test.
    auto all = [&](bool (*fits)(char16_t)) {
        for (QChar c : v.codeValue)
            if (!fits(c.unicode())) return false;
        return true;
    };
    if (group.kind == QLatin1String("A") && !all([](char16_t c) { return c >= u'0' && c <= u'9'; }))
        return QStringLiteral("코드값 \"%1\"은(는) 숫자 코드(코드값형식 A)가 아닙니다").arg(v.codeValue);
    if (group.kind == QLatin1String("B") &&
        !all([](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }))
        return QStringLiteral("코드값 \"%1\"은(는) 알파벳 코드(코드값형식 B)가 아닙니다").arg(v.codeValue);
    return {};
}

namespace {

// Strips only U+0020 at the end, matching pad-space comparison: "ab  " and "ab" count as equal.
QString withoutTrailingBlanks(const QString& t) {
    qsizetype end = t.size();
    while (end > 0 && t.at(end - 1) == QLatin1Char(' ')) --end;
    return t.left(end);
}

// Collations whose likeness is known here: binary, or one weight per
// character with ASCII letters equal in either case; both pad trailing blanks.
bool binaryCollation(const QString& c) { return c.endsWith(QLatin1String("_bin")) && !c.contains(QLatin1String("nopad")); }
// Any collation name containing "nopad" is excluded, since trailing blanks then count.
bool generalCollation(const QString& c) {
    return c.endsWith(QLatin1String("_general_ci")) && !c.contains(QLatin1String("nopad"));
}

}  // namespace

// Three answers: Same, Different, or Unknown when this code cannot tell and the server must
// decide. Equal texts are Same under any collation, and an unrecognised collation gives Unknown.
Likeness likenessUnder(const QString& collation, const QString& a, const QString& b) {
    if (a == b) return Likeness::Same;
    if (binaryCollation(collation))
        return withoutTrailingBlanks(a) == withoutTrailingBlanks(b) ? Likeness::Same : Likeness::Different;
    if (!generalCollation(collation)) return Likeness::Unknown;
    // Under general_ci, "Ab " vs "aB" strips to "Ab"/"aB", and the ASCII lower-casing makes them
    // Same.
    const QList<uint> x = withoutTrailingBlanks(a).toUcs4(), y = withoutTrailingBlanks(b).toUcs4();
    if (x.size() != y.size()) return Likeness::Different;
    Likeness out = Likeness::Same;
    for (qsizetype i = 0; i < x.size(); ++i) {
        const uint p = x[i], q = y[i];
        if (p == q) continue;
        // A non-ASCII mismatch does not end the scan: "éx" vs "ey" is still proven Different by
        // the later x/y pair, while "é" vs "e" alone stays Unknown.
        if (p >= 0x80 || q >= 0x80) {
            out = Likeness::Unknown;  // an accent or width may count as equal
            continue;
        }
        const uint lp = (p >= 'A' && p <= 'Z') ? p + 32 : p, lq = (q >= 'A' && q <= 'Z') ? q + 32 : q;
        if (lp != lq) return Likeness::Different;
    }
    return out;
}

// The code value is left out on purpose: whether two pairs are the same pair is decided by
// matchOf, and this only tells Update from Unchanged.
bool sameAsStored(const StagedValue& v, const StoredValue& stored) {
    return v.name == stored.name && v.sort == stored.sort && v.use == stored.use && v.memo == stored.memo;
}

// Each change lists the stored (old) value before the staged (new) one, and only fields that
// differ are listed.
std::vector<FieldChange> changedFields(const RowPlan& row) {
    std::vector<FieldChange> out;
    const StagedValue& v = row.staged;
    const StoredValue& s = row.stored;
    if (v.name != s.name) out.push_back({QStringLiteral("코드값명"), s.name, v.name});
    if (v.sort != s.sort) out.push_back({QStringLiteral("정렬순서"), s.sort, v.sort});
    if (v.use != s.use) out.push_back({QStringLiteral("사용여부"), s.use, v.use});
    if (v.memo != s.memo) out.push_back({QStringLiteral("메모"), s.memo, v.memo});
    return out;
}

namespace {

// A text and its code points: "é" (U+00E9).
QString spelledOut(const QString& text) {
    QStringList points;
    // Hex is upper-cased and padded to at least four digits: U+E9 prints as U+00E9, and U+1F600
    // keeps its five digits.
    for (const uint u : text.toUcs4()) points << QStringLiteral("U+%1").arg(QString::number(u, 16).toUpper().rightJustified(4, u'0'));
    return QStringLiteral("\"%1\"(%2)").arg(text, points.join(QLatin1Char(' ')));
}

// A code value the plan knows: stored (read from the server) or planned
// earlier in this run; `now` holds its values as the apply will have left them.
struct KnownValue {
    QString codeId;
    StoredValue now;
    // True for an insert planned in this run rather than a value read from the server.
    bool planned = false;
    // Set only for planned values; it names the earlier sheet row in the "cannot tell" refusal.
    int sheetRow = 0;
};

struct GroupState {
    // rule.exists stays false when the code id has no hr_common_code row; no values are then read
    // for it.
    GroupRule rule;
    std::vector<int> stored;                 // indices into the known values
    GroupLookups::LikeIndex byValue;          // stored values of the group
};

// One Planner lives for one planApply call, so each row sees the effects of the rows before it.
// Planned inserts join known_ and plannedByValue_, and planned updates rewrite known_ entries.
// Values are referred to by index into known_, which only grows.
class Planner {
public:
    explicit Planner(const GroupRead& read) : read_(read) {}

    // False when a read failed; its output is in failedRead.
    bool plan(RowPlan& row) {
        StagedValue& v = row.staged;
        v.use = foldedUseFlag(v.use);
        GroupState* group = groupOf(v.codeId);
        if (!group) return false;
        row.reason = refusalOf(v);
        if (row.reason.isEmpty()) row.reason = groupRefusalOf(v, group->rule);
        // A new value is stored under the group's id as the group spells it.
        if (group->rule.exists && !group->rule.codeId.isEmpty()) v.codeId = group->rule.codeId;
        int match = -1;
        if (!matchOf(v, *group, match, row.reason)) return false;
        // row.stored is filled even for a refused row when a match was found; setLookupResult
        // relies on a non-empty stored code value.
        if (match >= 0) row.stored = known_[size_t(match)].now;
        // Only what the sheet names is written: a value the server takes for
        // a stored one that differs by more than letter case (an accent, a
        // composed form, a full-width letter, another emoji) is refused.
        if (match >= 0 && row.reason.isEmpty()) {
            const QString& stored = known_[size_t(match)].now.codeValue;
            // Case folding lets a case-only difference through: stored "abc" and sheet "ABC"
            // update the stored row, while stored "é" and sheet "e" are refused with both
            // spellings shown.
            if (trimBlanks(stored).toCaseFolded() != v.codeValue.toCaseFolded())
                row.reason = QStringLiteral("저장된 코드값 %1과(와) 같은 값으로 처리되지만 글자가 다릅니다(시트: %2)")
                                 .arg(spelledOut(stored), spelledOut(v.codeValue));
        }
        if (!row.reason.isEmpty()) {
            row.action = RowAction::Refused;  // not written: the stored values stay
            return true;
        }
        // The new pair is indexed as planned, so a later sheet row with the same pair matches it
        // here instead of planning a second insert.
        if (match < 0) {
            row.action = RowAction::Insert;
            known_.push_back({v.codeId, StoredValue{v.codeValue, v.name, v.sort, v.use, v.memo}, true, row.sheetRow});
            plannedByValue_.add(v.codeValue, int(known_.size()) - 1);
            return true;
        }
        KnownValue& k = known_[size_t(match)];
        if (sameAsStored(v, k.now)) {
            row.action = RowAction::Unchanged;
        } else {
            row.action = RowAction::Update;
            // The stored spelling of the code value is kept, and only the four fields change. A
            // later identical row then compares equal and becomes Unchanged.
            k.now = StoredValue{k.now.codeValue, v.name, v.sort, v.use, v.memo};
        }
        return true;
    }

    QString failedRead;

private:
    // Only the text of the most recent failure is kept.
    bool readInto(const QString& sql, VirtualTable& into) {
        const GatewayResult r = read_(sql, into);
        if (r.ok) return true;
        failedRead = r.text;
        return false;
    }

    // Groups are cached under the exact code id text. A failed read returns null without caching,
    // and planApply then stops.
    GroupState* groupOf(const QString& codeId) {
        auto it = groups_.find(codeId);
        if (it != groups_.end()) return &*it;
        GroupState g;
        VirtualTable rule(QStringLiteral("vtTemp"));
        if (!readInto(groupRuleSql(codeId), rule)) return nullptr;
        if (!rule.allRows().empty()) {
            const Row& r = rule.allRows().front();
            g.rule.exists = true;
            g.rule.codeId = textOf(r.value(rule.fieldIndex(QStringLiteral("hr_code_id"))));
            // A NULL length converts to 0, which groupRefusalOf treats as no fixed length.
            g.rule.length = int(r.value(rule.fieldIndex(QStringLiteral("hr_code_value_length"))).toLongLong());
            g.rule.kind = textOf(r.value(rule.fieldIndex(QStringLiteral("hr_code_value_ab"))));
            g.rule.idCollation = textOf(r.value(rule.fieldIndex(QStringLiteral("id_collation"))));
            g.rule.valueCollation = textOf(r.value(rule.fieldIndex(QStringLiteral("value_collation"))));
            VirtualTable values(QStringLiteral("vtTemp"));
            if (!readInto(groupReadSql(codeId), values)) return nullptr;
            for (const Row& vr : values.allRows()) {
                // knownOf shares one entry per stored pair, so a pair found both here and later by
                // a server lookup carries the same updated values.
                const int at = knownOf(values, vr);
                g.stored.push_back(at);
                g.byValue.add(known_[size_t(at)].now.codeValue, at);
            }
        }
        return &*groups_.emplace(codeId, std::move(g));
    }

    // The known value of a row read from the value table (one per stored pair).
    int knownOf(const VirtualTable& t, const Row& r) {
        auto col = [&](const char* f) { return textOf(r.value(t.fieldIndex(QLatin1String(f)))); };
        const QString id = col("hr_code_id"), value = col("hr_code_value");
        const QString key = id + QChar(0x1f) + value;
        const auto found = storedByKey_.constFind(key);
        if (found != storedByKey_.cend()) return *found;
        known_.push_back({id, StoredValue{value, col("hr_code_value_name"), col("hr_sort_seq"), col("hr_use_yn"),
                                          col("hr_memo")},
                          false, 0});
        storedByKey_.insert(key, int(known_.size()) - 1);
        return int(known_.size()) - 1;
    }

    // The known value the server will take the staged pair for, or -1 when
    // the pair is new. False when a read failed.
    bool matchOf(const StagedValue& v, GroupState& g, int& match, QString& reason) {
        match = -1;
        if (!g.rule.exists) return true;
        const QString& coll = g.rule.valueCollation;
        const bool indexed = binaryCollation(coll) || generalCollation(coll);
        // Stored pairs of the group.
        bool askServer = !indexed && !g.stored.empty();
        if (indexed) {
            for (int at : g.byValue.candidates(v.codeValue)) {
                const Likeness l = likenessUnder(coll, known_[size_t(at)].now.codeValue, v.codeValue);
                if (l == Likeness::Same) match = at;
                else if (l == Likeness::Unknown) askServer = true;
            }
        }
        // The server is asked only when no local Same was found; its row goes through knownOf,
        // which adds it to known_ if it is new.
        if (match < 0 && askServer) {
            VirtualTable found(QStringLiteral("vtTemp"));
            if (!readInto(pairLookupSql(v), found)) return false;
            if (!found.allRows().empty()) match = knownOf(found, found.allRows().front());
        }
        if (match >= 0) return true;
        // Pairs planned earlier in this run under a like group.
        for (int at : plannedByValue_.candidates(v.codeValue)) {
            const KnownValue& k = known_[size_t(at)];
            Likeness id = likenessUnder(g.rule.idCollation, k.codeId, v.codeId);
            Likeness value = likenessUnder(coll, k.now.codeValue, v.codeValue);
            if (id == Likeness::Different || value == Likeness::Different) continue;
            if (id == Likeness::Unknown && !sameOnServer(k.codeId, v.codeId, g.rule.idCollation, id)) return false;
            if (value == Likeness::Unknown && !sameOnServer(k.now.codeValue, v.codeValue, coll, value)) return false;
            if (id == Likeness::Same && value == Likeness::Same) match = at;
            else if (reason.isEmpty())
                reason = QStringLiteral("앞의 %1행과 같은 코드값인지 알 수 없습니다").arg(k.sheetRow);
        }
        return true;
    }

    // Asks the server whether a and b are equal under the collation; an
    // answer it cannot give leaves `out` Unknown. False when the read failed.
    bool sameOnServer(const QString& a, const QString& b, const QString& collation, Likeness& out) {
        const QString sql = sameTextSql(a, b, collation);
        if (sql.isEmpty()) return true;
        VirtualTable answer(QStringLiteral("vtTemp"));
        if (!readInto(sql, answer)) return false;
        if (!answer.allRows().empty())
            out = answer.allRows().front().value(0).toLongLong() == 1 ? Likeness::Same : Likeness::Different;
        return true;
    }

    // Held by reference: the GroupRead passed to planApply must outlive the Planner, which it does
    // since the Planner is local there.
    const GroupRead& read_;
    std::vector<KnownValue> known_;
    QHash<QString, int> storedByKey_;
    QHash<QString, GroupState> groups_;
    GroupLookups::LikeIndex plannedByValue_;
};

}  // namespace

// Rows are planned strictly in order. On the first failed read, the plan holds the rows planned so
// far and failedRead is set. A short sheetRows vector leaves the remaining rows at 0.
ApplyPlan planApply(const std::vector<StagedValue>& staged, const GroupRead& read, const std::vector<int>& sheetRows) {
    ApplyPlan plan;
    plan.rows.reserve(staged.size());
    Planner planner(read);
    for (size_t i = 0; i < staged.size(); ++i) {
        RowPlan row;
        row.staged = staged[i];
        row.sheetRow = i < sheetRows.size() ? sheetRows[i] : 0;
        if (!planner.plan(row)) {
            plan.failedRead = planner.failedRead;
            return plan;
        }
        plan.rows.push_back(std::move(row));
    }
    return plan;
}

// An Update passes the values read at planning time (held) under the staged code id next to the
// staged values. Unchanged and Refused rows give a default Statement.
RowStatements statementsFor(const RowPlan& row, const QString& staffCode, int svrConn,
                            const std::function<QString(const QString&)>& historyOf) {
    const codesql::WriteStamp stamp{staffCode, svrConn};
    codesql::Statement st;
    if (row.action == RowAction::Update) {
        const StoredValue& s = row.stored;
        const StagedValue held{row.staged.codeId, s.codeValue, s.name, s.sort, s.use, s.memo};
        st = codesql::stagedValueUpdate(row.staged, stamp, historyOf, &held);
    }
    else if (row.action == RowAction::Insert) st = codesql::stagedValueInsert(row.staged, stamp, historyOf);
    return {st.recorded, st.sent};
}

// Lists each field of now that differs from read, with its current value: read sort "1" and now
// "2" gives one entry showing "2". Equal inputs give the bare sentence.
QString changedElsewhereText(const StoredValue& read, const StoredValue& now) {
    QStringList fields;
    auto differs = [&](const char* caption, const QString& a, const QString& b) {
        if (a != b) fields << QStringLiteral("%1 \"%2\"").arg(QString::fromUtf8(caption), b);
    };
    differs("코드값명", read.name, now.name);
    differs("정렬순서", read.sort, now.sort);
    differs("사용여부", read.use, now.use);
    differs("메모", read.memo, now.memo);
    if (fields.isEmpty()) return QStringLiteral("반영하는 사이에 다른 곳에서 변경되었습니다");
    return QStringLiteral("반영하는 사이에 다른 곳에서 변경되었습니다 (지금 저장된 값: %1)").arg(fields.join(QStringLiteral(", ")));
}

namespace {

// After a row's write: an update that changed no row, or an insert that met
// a stored key, is read again and planned once more (see writePlannedRow).
GatewayResult settleWrite(RowPlan& row, const GatewayResult& r, QString& out, const GroupRead& read) {
    // r.number is read as the count of rows the update changed; zero means the row no longer held
    // what the plan read.
    const bool updateMissed = r.ok && row.action == RowAction::Update && r.number == 0;
    const bool insertMet = !r.ok && row.action == RowAction::Insert && r.serverError == kDuplicateKeyError;
    if (!updateMissed && !insertMet) return r;

    // Changed or stored elsewhere since the plan: what does the pair hold now?
    // Told against what the plan read, or for a new pair what it would have written.
    const StagedValue& v = row.staged;
    // For an insert, the baseline is what would have been written, so the message shows how the
    // pair found now differs from it.
    const StoredValue before = updateMissed ? row.stored : StoredValue{v.codeValue, v.name, v.sort, v.use, v.memo};
    VirtualTable found(QStringLiteral("vtTemp"));
    const GatewayResult readResult = read(pairLookupSql(row.staged), found);
    if (!readResult.ok) {
        out = readResult.text;
        return readResult;
    }
    GatewayResult again;
    // If the pair now holds exactly the staged values, the row becomes Unchanged with output "1"
    // and an ok result. A vanished pair, or one holding other values, becomes Refused.
    if (!found.allRows().empty()) {
        const Row& f = found.allRows().front();
        auto col = [&](const char* name) { return textOf(f.value(found.fieldIndex(QLatin1String(name)))); };
        row.stored = StoredValue{col("hr_code_value"), col("hr_code_value_name"), col("hr_sort_seq"), col("hr_use_yn"),
                                 col("hr_memo")};
        if (sameAsStored(row.staged, row.stored)) {
            row.action = RowAction::Unchanged;
            again.ok = true;
            out = QStringLiteral("1");
            return again;
        }
    }
    row.action = RowAction::Refused;
    // A vanished pair passes before twice, which yields the bare "changed elsewhere" sentence.
    row.reason = found.allRows().empty() ? changedElsewhereText(before, before) : changedElsewhereText(before, row.stored);
    out = row.reason;
    again.text = row.reason;
    return again;
}

}  // namespace

// The statements are built before sending; sent, when given, receives them even if the write is
// later refused.
GatewayResult writePlannedRow(RowPlan& row, const QString& staffCode, int svrConn,
                              const std::function<QString(const QString&)>& historyOf, const RowSend& send,
                              const GroupRead& read, QString& out, RowStatements* sent) {
    const RowStatements st = statementsFor(row, staffCode, svrConn, historyOf);
    if (sent) *sent = st;
    return settleWrite(row, send(st.sent, out), out, read);
}

// All statements are built first and sent in one sendMany call, and results and outputs are paired
// by position. A missing result becomes a default GatewayResult, and a missing output becomes an
// empty string. An empty input sends nothing.
std::vector<RowWrite> writePlannedRows(const std::vector<RowPlan*>& rows, const QString& staffCode, int svrConn,
                                       const std::function<QString(const QString&)>& historyOf,
                                       const RowsSend& sendMany, const GroupRead& read) {
    std::vector<RowWrite> done(rows.size());
    QStringList sql;
    for (size_t i = 0; i < rows.size(); ++i) {
        done[i].statements = statementsFor(*rows[i], staffCode, svrConn, historyOf);
        sql << done[i].statements.sent;
    }
    if (rows.empty()) return done;
    QStringList out;
    const std::vector<GatewayResult> results = sendMany(sql, out);
    for (size_t i = 0; i < rows.size(); ++i) {
        done[i].output = out.value(qsizetype(i));
        done[i].result = settleWrite(*rows[i], i < results.size() ? results[i] : GatewayResult{}, done[i].output, read);
    }
    return done;
}

// Covers rows [at, end). index maps each row to its slot in run.sent, or -1 when it is not
// written: Unchanged, Refused, or every row when hold is true.
RunWrites writeRun(std::vector<RowPlan>& rows, size_t at, size_t end, bool hold, const QString& staffCode, int svrConn,
                   const std::function<QString(const QString&)>& historyOf, const RowsSend& sendMany,
                   const GroupRead& read) {
    RunWrites run;
    std::vector<RowPlan*> writes;
    for (size_t i = at; i < end; ++i) {
        const RowAction a = rows[i].action;
        const bool writing = !hold && (a == RowAction::Insert || a == RowAction::Update);
        run.index.push_back(writing ? int(writes.size()) : -1);
        if (writing) writes.push_back(&rows[i]);
    }
    run.sent = writePlannedRows(writes, staffCode, svrConn, historyOf, sendMany, read);
    return run;
}

// NotSent is checked first. Later checks read row.action as settleWrite may have changed it, so a
// missed update can count as Unchanged or Refused.
WriteOutcome writeOutcomeOf(const RowPlan& row, const GatewayResult& result) {
    if (result.notSent()) return WriteOutcome::NotSent;
    if (row.action == RowAction::Unchanged) return WriteOutcome::Unchanged;
    if (row.action == RowAction::Refused) return WriteOutcome::Refused;
    if (result.ok) return WriteOutcome::Written;
    return result.unknown ? WriteOutcome::Unknown : WriteOutcome::Failed;
}

// Without a write, an Unchanged row counts as unchanged and every other row as refused. With a
// write, the sent statement leads the lines. A NotSent row adds no lines and only raises notSent.
// noServer is sticky: once any write reports it, it stays true.
QStringList ApplyTally::take(const RowPlan& row, const RowWrite* write) {
    const StagedValue& v = row.staged;
    QStringList lines;
    if (!write) {
        if (row.action == RowAction::Unchanged) {
            ++unchanged;
            lines << v.codeValue + "  Continue";
        } else {
            ++refused;
            lines << QStringLiteral("거부 %1: %2").arg(rowName(v), row.reason);
            failures += failureLine(v, row.reason);
        }
        return lines;
    }
    const WriteOutcome outcome = writeOutcomeOf(row, write->result);
    if (outcome == WriteOutcome::NotSent) {
        ++notSent;
        return lines;
    }
    lines << write->statements.sent;
    switch (outcome) {
    case WriteOutcome::Unchanged:  // written elsewhere meanwhile
        ++unchanged;
        lines << v.codeValue + "  Continue";
        break;
    case WriteOutcome::Refused:
        ++refused;
        failures += failureLine(v, row.reason);
        break;
    case WriteOutcome::Written: ++written; break;
    case WriteOutcome::Unknown:  // not a refusal
        ++unknown;
        unknownRows += failureLine(v, write->output);
        break;
    case WriteOutcome::Failed:
        ++refused;
        failures += failureLine(v, write->output);
        break;
    case WriteOutcome::NotSent: break;
    }
    noServer = noServer || write->result.noServer();
    return lines;
}

// Failures, rows of unknown outcome and the other-groups note are joined with carriage returns,
// and the counts come last.
QString ApplyTally::closingText(int otherGroups) const {
    QString text = failures.isEmpty() ? kApplyDone : kApplyFailedHead + failures;
    if (!unknownRows.isEmpty()) text += QStringLiteral("\r반영여부 불명\r") + unknownRows;
    if (otherGroups > 0) text += "\r" + applyOtherGroupsText(otherGroups);
    // The counts after one blank line.
    return text + (text.endsWith(u'\r') ? QStringLiteral("\r") : QStringLiteral("\r\r")) + countsText();
}

// The total sums the four counters; rows that were not sent are not counted.
QString ApplyTally::countsText() const {
    QString text = QStringLiteral("%1행 중 반영 %2행, 변경 없음 %3행, 반영 안 됨 %4행")
                       .arg(written + unchanged + refused + unknown)
                       .arg(written)
                       .arg(unchanged)
                       .arg(refused);
    if (unknown > 0) text += QStringLiteral(", 반영 여부 불명 %1행").arg(unknown);
    return text;
}

QString ApplyTally::cancelledText() const {
    QString text = kApplyCancelled + "\r" + applyWrittenBeforeCancelText(written);
    if (!failures.isEmpty()) text += "\r" + kApplyFailedHead + failures;
    return text;
}

QString ApplyTally::stoppedText(int notTried) const {
    return applyStoppedText(written, unknownRows, notTried, failures);
}

QString summaryLine(const ApplyCounts& c) {
    return QStringLiteral("new %1, changed %2, unchanged %3, refused %4")
        .arg(c.inserts)
        .arg(c.updates)
        .arg(c.unchanged)
        .arg(c.refused);
}

// Rebuilds the lookup table as four text fields, with one row holding the stored values when the
// plan found a stored pair: Update, Unchanged, or Refused with a stored code value. Otherwise it
// has zero rows. The cursor is left on the first row.
void setLookupResult(VirtualTable& lookup, const RowPlan& row) {
    QList<FieldDef> defs;
    for (const char* name : {"hr_code_value_name", "hr_sort_seq", "hr_use_yn", "hr_memo"})
        defs.append(FieldDef{QString::fromLatin1(name), FieldType::Text, 0});
    std::vector<Row> rows;
    const bool found = row.action == RowAction::Update || row.action == RowAction::Unchanged ||
                       (row.action == RowAction::Refused && !row.stored.codeValue.isEmpty());
    if (found) rows.push_back(Row{row.stored.name, row.stored.sort, row.stored.use, row.stored.memo});
    lookup.close();
    lookup.clear();
    lookup.assign(defs, std::move(rows));
    lookup.open();
    lookup.first();
}

QString applyWrittenBeforeCancelText(int written) {
    return QStringLiteral("취소 전까지 %1건이 반영되었습니다.").arg(written);
}

QString applyOtherGroupsText(int rows) {
    return QStringLiteral("선택한 코드ID가 아닌 행 %1건은 반영하지 않았습니다.").arg(rows);
}

// Joins the code id and code value with a hyphen, as used in refusal lines.
QString rowName(const StagedValue& v) { return v.codeId + "-" + v.codeValue; }

}  // namespace zuvo::exchange

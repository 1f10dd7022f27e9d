#include "sheet/exchange/apply_plan.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <limits>

#include "ground/sql_text.h"
#include "gateway/zuvo_sql_updel.h"
#include "sheet/exchange/code_sql.h"

namespace zuvo::exchange {

namespace {

QString textOf(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return v.toString();
}

// The key columns compare under the tables' collation: letter case and
// trailing blanks do not count, so "a" finds a stored "A" as the apply's
// lookup does.
QString collationKey(const QString& s) {
    qsizetype e = s.size();
    while (e > 0 && s.at(e - 1) == QLatin1Char(' ')) --e;
    return s.left(e).toCaseFolded();
}

// The stored values of one group by key, as the apply leaves them row by row.
using GroupValues = QHash<QString, StoredValue>;

GroupValues groupValuesOf(const VirtualTable& t) {
    GroupValues out;
    const int code = t.fieldIndex(QStringLiteral("hr_code_value"));
    const int name = t.fieldIndex(QStringLiteral("hr_code_value_name"));
    const int sort = t.fieldIndex(QStringLiteral("hr_sort_seq"));
    const int use = t.fieldIndex(QStringLiteral("hr_use_yn"));
    const int memo = t.fieldIndex(QStringLiteral("hr_memo"));
    for (const Row& r : t.allRows()) {
        StoredValue s{textOf(r.value(code)), textOf(r.value(name)), textOf(r.value(sort)), textOf(r.value(use)),
                      textOf(r.value(memo))};
        out.insert(collationKey(s.codeValue), s);
    }
    return out;
}

int charCount(const QString& s) { return int(s.toUcs4().size()); }

}  // namespace

ApplyCounts ApplyPlan::counts() const {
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

QString groupReadSql(const QString& codeId) {
    return "SELECT hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo FROM hr_common_code_value "
           "WHERE hr_code_id = \"" +
           sqlEscape(codeId) + "\"";
}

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

std::vector<StagedValue> stagedValuesOf(const VirtualTable& staging) {
    std::vector<StagedValue> out;
    const int n = staging.recordCount();
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) out.push_back(stagedValueAt(staging, i));
    return out;
}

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
    for (const auto& c : columns) {
        const int n = charCount(c.text);
        if (n > c.width)
            return QStringLiteral("%1이(가) %2자로 최대 %3자를 넘습니다").arg(QString::fromUtf8(c.caption)).arg(n).arg(c.width);
    }
    return {};
}

bool sameAsStored(const StagedValue& v, const StoredValue& stored) {
    return v.name == stored.name && v.sort == stored.sort && v.use == stored.use && v.memo == stored.memo;
}

ApplyPlan planApply(const std::vector<StagedValue>& staged, const GroupRead& read) {
    ApplyPlan plan;
    plan.rows.reserve(staged.size());
    QHash<QString, GroupValues> groups;
    for (const StagedValue& v : staged) {
        const QString groupKey = collationKey(v.codeId);
        auto group = groups.find(groupKey);
        if (group == groups.end()) {
            VirtualTable into(QStringLiteral("vtTemp"));
            const QString output = read(groupReadSql(v.codeId), into);
            if (!GatewayResult::of(output).ok) {
                plan.failedRead = output;
                return plan;
            }
            group = groups.insert(groupKey, groupValuesOf(into));
        }
        RowPlan row;
        row.staged = v;
        row.reason = refusalOf(v);
        const QString key = collationKey(v.codeValue);
        const auto stored = group->constFind(key);
        if (!row.reason.isEmpty()) {
            row.action = RowAction::Refused;  // not written: the stored values stay
            if (stored != group->constEnd()) row.stored = *stored;
        } else if (stored == group->constEnd()) {
            row.action = RowAction::Insert;
            group->insert(key, StoredValue{v.codeValue, v.name, v.sort, v.use, v.memo});
        } else {
            row.stored = *stored;
            if (sameAsStored(v, *stored)) {
                row.action = RowAction::Unchanged;
            } else {
                row.action = RowAction::Update;
                group->insert(key, StoredValue{stored->codeValue, v.name, v.sort, v.use, v.memo});
            }
        }
        plan.rows.push_back(std::move(row));
    }
    return plan;
}

RowStatements statementsFor(const RowPlan& row, const QString& staffCode, int svrConn,
                            const std::function<QString(const QString&)>& historyOf) {
    const codesql::WriteStamp stamp{staffCode, svrConn};
    codesql::Statement st;
    if (row.action == RowAction::Update) st = codesql::stagedValueUpdate(row.staged, stamp, historyOf);
    else if (row.action == RowAction::Insert) st = codesql::stagedValueInsert(row.staged, stamp, historyOf);
    return {st.recorded, st.sent};
}

QString summaryLine(const ApplyCounts& c) {
    return QStringLiteral("new %1, changed %2, unchanged %3, refused %4")
        .arg(c.inserts)
        .arg(c.updates)
        .arg(c.unchanged)
        .arg(c.refused);
}

QString rowName(const StagedValue& v) { return v.codeId + "-" + v.codeValue; }

}  // namespace zuvo::exchange

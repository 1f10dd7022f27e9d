#include "sheet/exchange/export_table.h"

#include <QDir>
#include <QTemporaryFile>

namespace zuvo::exchange {

ExportTable exportTableOf(const VirtualTable& table, const QList<ExportColumn>& shownColumns) {
    ExportTable out;
    QList<int> fields;
    for (const ExportColumn& c : shownColumns) {
        out.captions << c.caption;
        fields << table.fieldIndex(c.field);
    }
    const int n = table.recordCount();
    out.rows.reserve(n);
    for (int r = 0; r < n; ++r) {
        QList<QVariant> row;
        row.reserve(fields.size());
        for (int f : fields) row << (f >= 0 ? table.valueAt(r, f) : QVariant());
        out.rows << row;
    }
    return out;
}

namespace {
// Permission bits say little (an administrator may write anywhere the bits
// forbid, a read-only mount refuses everybody): try to create a file.
bool canCreateFileIn(const QString& dir) {
    if (dir.isEmpty() || !QDir(dir).exists()) return false;
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".zuvo-write-probe-XXXXXX")));
    return probe.open();
}
}  // namespace

ExportTarget exportTarget(const QString& programDir, const QString& documentsDir) {
    if (canCreateFileIn(programDir)) return {QDir(programDir).filePath(kExportFileName), false};
    QDir(documentsDir).mkpath(QStringLiteral("."));
    return {QDir(documentsDir).filePath(kExportFileName), true};
}

}  // namespace zuvo::exchange

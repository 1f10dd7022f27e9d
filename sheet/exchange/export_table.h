#pragma once
// What the export of the group grid writes: the shown columns with their
// captions and every row the grid holds, values in their own types.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "ground/virtual_table.h"

namespace zuvo::exchange {

inline const QString kExportFileName = QStringLiteral("HR공통코드관리.xls");
inline const QString kExportNothing = QStringLiteral("조회 후 사용하세요.");

struct ExportColumn {
    QString caption;
    QString field;
};

struct ExportTable {
    QStringList captions;
    QList<QList<QVariant>> rows;
};

// The table's visible rows in order, one value per column taken by field
// name (null where the table has no such field).
ExportTable exportTableOf(const VirtualTable& table, const QList<ExportColumn>& shownColumns);

struct ExportTarget {
    QString path;
    bool fallback = false;  // the program folder could not be written
};
// The export file in the program folder when a file can be created there,
// else in the documents folder.
ExportTarget exportTarget(const QString& programDir, const QString& documentsDir);

}  // namespace zuvo::exchange

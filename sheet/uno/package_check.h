#pragma once
// Whether a zipped workbook (.ods, .xlsx, ...) is whole before the office
// reads it: the office repairs or skips what it cannot read, and a sheet
// whose part is damaged would then come back empty instead of refused.
#include <QList>
#include <QString>

namespace zuvo::uno {

// A formula cell whose file carries no stored result for it: the office
// would calculate it on reading. Its sheet's name and its cell, 0-based.
struct UnstoredFormula {
    QString sheet;
    int row = 0, column = 0;
};

// True when the file begins like a zip archive.
bool looksZipped(const QString& path);

// Checks every entry of the archive: its data unpacks to its recorded size
// and checksum, and a part holding XML (.xml, .rels) is well-formed XML.
// Bounded: zip64 archives and entries are refused, a part may unpack to
// 64 MiB and the whole to 256 MiB (checked on the recorded sizes before
// anything is unpacked, and never unpacked past them), one XML token may
// span 4 MiB, and the check ends after 30 seconds. Returns an empty text
// when the archive is whole and within bounds, else a plain reason naming
// the first part at fault.
// What the check learns of a workbook's sheets on its way (.xlsx, .ods).
struct WorkbookFacts {
    // The first formula cell without a stored result of each sheet.
    QList<UnstoredFormula> unstored;
    int sheets = 0;  // how many sheets it has; 0 when not known
};

// With `facts`, they are gathered in the same pass.
QString zipDamage(const QString& path, WorkbookFacts* facts = nullptr);

// The same gathering for a flat OpenDocument workbook (.fods), within the
// same bounds; nothing for a file it cannot read.
WorkbookFacts flatWorkbookFacts(const QString& path);

}  // namespace zuvo::uno

#pragma once
// Whether a zipped workbook (.ods, .xlsx, ...) is whole before the office
// reads it: the office repairs or skips what it cannot read, and a sheet
// whose part is damaged would then come back empty instead of refused.
#include <QString>

namespace zuvo::uno {

// True when the file begins like a zip archive.
bool looksZipped(const QString& path);

// Checks every entry of the archive: its data unpacks to its recorded size
// and checksum, and a part holding XML (.xml, .rels) is well-formed XML.
// Returns an empty text when the archive is whole, else a plain reason
// naming the first damaged part.
QString zipDamage(const QString& path);

}  // namespace zuvo::uno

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
// Bounded: zip64 archives and entries are refused, a part may unpack to
// 64 MiB and the whole to 256 MiB (checked on the recorded sizes before
// anything is unpacked, and never unpacked past them), one XML token may
// span 4 MiB, and the check ends after 30 seconds. Returns an empty text
// when the archive is whole and within bounds, else a plain reason naming
// the first part at fault.
QString zipDamage(const QString& path);

}  // namespace zuvo::uno

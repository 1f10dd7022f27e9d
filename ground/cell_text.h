#pragma once
// A block of sheet cells as text, the form both ends of the spreadsheet link
// write and read: rows end at line breaks (CR LF, LF or CR), cells at tabs; a
// cell holding a tab or a line break, or beginning with a double quote, goes
// in double quotes with its own quotes doubled.
#include <QList>
#include <QString>
#include <QStringList>

namespace zuvo {

// The cell as it stands in a block: quoted when it has to be, else as it is.
QString quotedCell(const QString& cell);

// The rows of a block with their cells unquoted; a final line break adds no
// row, and an empty text has none.
QList<QStringList> cellRows(const QString& text);

}  // namespace zuvo

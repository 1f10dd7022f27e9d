#pragma once
// The batch buffer of the link component as pure logic: cell writes gathered
// into tab-joined row lines, with intermediate flushes of whole row blocks.
// The component keeps the fields; these routines work on them by reference.
#include <QString>
#include <QStringList>
#include <functional>

namespace zuvo::batch {

// Writes one block: rows row1..row2, columns col1..col2, one line per row.
using BlockWriter = std::function<void(int row1, int col1, int row2, int col2, QStringList& lines)>;

struct Fields {
    QStringList& lines;  // entry k holds sheet row firstRow + k
    QStringList& cells;  // scratch
    int& firstRow;
    int& firstCol;
    int& lastCol;
    int min;             // rows sent by an intermediate flush
    int max;             // rows above which a flush happens
};

// Stores one cell (row >= firstRow, col >= firstCol). A row that an earlier
// flush already moved out of the buffer is handed to `late` (the component
// writes it at once) instead of indexing before the buffer's start.
void storeCell(Fields f, int row, int col, const QString& s, const BlockWriter& write,
               const std::function<void(int row, int col, const QString& s)>& late);
// Sends the first `min` buffered rows as one block and moves firstRow on.
void flushBatch(Fields f, const BlockWriter& write);

// The clamps of the two limits: min never exceeds max.
inline int clampMin(int value, int max) { return value < max ? value : max; }
inline int clampMax(int value, int min) { return value > min ? value : min; }

}  // namespace zuvo::batch

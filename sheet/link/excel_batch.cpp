#include "sheet/link/excel_batch.h"

#include "ground/cell_text.h"
#include "sheet/link/excel_text.h"

namespace zuvo::batch {

void flushBatch(Fields f, const BlockWriter& write) {
    f.cells.clear();
    const int n = qMin(f.min, int(f.lines.size()));
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) f.cells.append(f.lines.at(i));
    write(f.firstRow, f.firstCol, f.firstRow + n - 1, f.lastCol, f.cells);
    // Only rows that went out leave the buffer (a failed write keeps them).
    f.lines.erase(f.lines.begin(), f.lines.begin() + n);
    f.firstRow += n;
}

void storeCell(Fields f, int row, int col, const QString& s, const BlockWriter& write,
               const std::function<void(int, int, const QString&)>& late) {
    int k = row - f.firstRow;
    if (k < 0) {
        late(row, col, s);
        return;
    }
    while (f.lines.size() < k + 1) f.lines.append(QString());
    if (f.lines.size() > f.max) {
        flushBatch(f, write);
        k = row - f.firstRow;
        if (k < 0) {
            late(row, col, s);
            return;
        }
    }
    if (col > f.lastCol) f.lastCol = col;
    // A cell holding a tab or line break is kept quoted, so the row keeps its cells.
    f.cells = exceltext::rowCells(f.lines.at(k));
    const int c = col - f.firstCol;
    while (f.cells.size() < c + 1) f.cells.append(QString());
    f.cells[c] = quotedCell(s);
    f.lines[k] = f.cells.join('\t');
}

}  // namespace zuvo::batch

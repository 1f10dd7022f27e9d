#include "sheet/exchange/upload_workbook.h"

#include <algorithm>

#include "sheet/uno/spreadsheet_application.h"

namespace zuvo::exchange {

UploadBlock readUploadBlock(zuvo::uno::SpreadsheetApplication& excel, const QString& file) {
    // All cells in one block instead of one remote call per cell (the texts are the same).
    UploadBlock block;
    excel.open(file);
    block.rows = excel.usedRowCount();
    block.columns = excel.usedColumnCount();
    // Cells A and B decide whether a row is taken, even on a narrower sheet.
    if (block.rows >= 2) block.cells = excel.readBlock(block.rows, std::max(block.columns, 2));
    return block;
}

}  // namespace zuvo::exchange

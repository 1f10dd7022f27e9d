#include "sheet/exchange/upload_workbook.h"

#include <algorithm>

#include "sheet/uno/spreadsheet_application.h"

namespace zuvo::exchange {

QList<FieldDef> codeValueFieldDefs() {
    return {{QStringLiteral("hr_code_id"), FieldType::Text, 50},
            {QStringLiteral("hr_code_value"), FieldType::Text, 50},
            {QStringLiteral("hr_code_value_name"), FieldType::Text, 50},
            {QStringLiteral("hr_sort_seq"), FieldType::Integer, 0},
            {QStringLiteral("hr_use_yn"), FieldType::Text, 1},
            {QStringLiteral("hr_memo"), FieldType::Text, 200},
            {QStringLiteral("mpst_code"), FieldType::Text, 10},
            {QStringLiteral("p_day"), FieldType::DateTime, 0}};
}

QString UploadBlock::cell(int row, int column) const {
    return row - 1 < cells.size() && column - 1 < cells[row - 1].size() ? cells[row - 1][column - 1] : QString();
}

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

StagingOutcome stageUploadBlock(VirtualTable& table, const UploadBlock& block, const SkipQuestion& skip) {
    return stageUpload(
        table, block.rows, block.columns, [&block](int r, int c) { return block.cell(r, c); }, skip);
}

}  // namespace zuvo::exchange

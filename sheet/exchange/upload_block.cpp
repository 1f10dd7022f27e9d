// The upload's block of cell texts and its staging, without the office: the
// reading through the office is in upload_workbook.cpp, in the office layer.
#include "sheet/exchange/upload_workbook.h"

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

StagingOutcome stageUploadBlock(VirtualTable& table, const UploadBlock& block, const SkipQuestion& skip,
                                const SkipManyQuestion& skipMany) {
    return stageUpload(
        table, block.rows, block.columns, [&block](int r, int c) { return block.cell(r, c); }, skip, skipMany);
}

}  // namespace zuvo::exchange

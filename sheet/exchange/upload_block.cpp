// The upload's block of cell texts and its staging, without the office: the
// reading through the office is in upload_workbook.cpp, in the office layer.
#include "sheet/exchange/upload_workbook.h"

#include <algorithm>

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

namespace {

QString headingKey(const QString& s) {
    QString out;
    for (QChar c : s)
        if (!c.isSpace()) out += c;
    return out.toCaseFolded();
}

}  // namespace

QString headingProblem(const QStringList& row1, bool showFound) {
    QStringList found;
    bool same = true;
    for (int i = 0; i < kUploadHeadings.size(); ++i) {
        const QString cell = row1.value(i);
        found << cell;
        if (headingKey(cell) != headingKey(kUploadHeadings[i])) same = false;
    }
    if (same) return {};
    if (!showFound)
        return QStringLiteral("업로드할 수 없습니다: 1행의 제목이 업로드 양식과 다릅니다.\r양식: %1\r(링크로 연 파일이라 시트의 내용은 보이지 않습니다.)")
            .arg(kUploadHeadings.join(QStringLiteral(", ")));
    return QStringLiteral("업로드할 수 없습니다: 1행의 제목이 업로드 양식과 다릅니다.\r양식: %1\r시트: %2")
        .arg(kUploadHeadings.join(QStringLiteral(", ")), found.join(QStringLiteral(", ")));
}

StagingOutcome stageUploadBlock(VirtualTable& table, const UploadBlock& block, const SkipQuestion& skip,
                                const SkipManyQuestion& skipMany) {
    // Columns are taken by position: a sheet laid out otherwise would stage
    // its cells into the wrong fields. Every sheet is checked, also one of
    // headings alone and an empty one (it has none).
    {
        const QString problem = headingProblem(block.cells.value(0), block.quoteCells);
        if (!problem.isEmpty()) {
            StagingOutcome refused;
            refused.status = StagingOutcome::Failed;
            refused.error = problem;
            refused.tableTouched = false;
            return refused;
        }
    }
    StagingOutcome out = stageUpload(
        table, block.rows, block.columns, [&block](int r, int c) { return block.cell(r, c); }, skip, skipMany);
    // Of the staged rows, those the sheet does not show.
    for (const int r : out.sheetRows) {
        if (std::binary_search(block.hiddenRows.begin(), block.hiddenRows.end(), r)) out.hiddenRows.push_back(r);
        if (std::binary_search(block.filteredRows.begin(), block.filteredRows.end(), r)) out.filteredRows.push_back(r);
    }
    return out;
}

}  // namespace zuvo::exchange

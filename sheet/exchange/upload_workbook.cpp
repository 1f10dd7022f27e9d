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
    // Size before reading: the staging table's columns (codeValueFieldDefs(),
    // eight) are all a row may have.
    constexpr int widest = 8;
    if (block.rows >= 2 && block.columns > widest) {
        // The rows staged are 2 and on; a wide heading alone names the first of them.
        const QPoint far = excel.firstFilledCellRightOf(widest, 2);
        const QString where = far.isNull() ? QStringLiteral("2행 %1열").arg(columnLetter(widest + 1))
                                           : QStringLiteral("%1행 %2열").arg(far.y()).arg(columnLetter(far.x()));
        throw zuvo::uno::LoError(QStringLiteral("업로드할 수 없습니다: %1 - 업로드 양식은 %2열까지입니다.")
                                     .arg(where)
                                     .arg(widest)
                                     .toStdString());
    }
    // Formulas are read by their stored results; one that reads outside the
    // workbook or changes by itself is refused, its cell named.
    if (const QString formula = excel.unsafeFormula(block.rows, std::max(block.columns, 2)); !formula.isEmpty())
        throw zuvo::uno::LoError(formula.toStdString());
    // A formula the file holds no result for would be calculated by the
    // office as it reads: refused, its cell named.
    if (const QString formula = excel.formulaWithoutResult(block.rows, std::max(block.columns, 2)); !formula.isEmpty())
        throw zuvo::uno::LoError(formula.toStdString());
    // Cells A and B decide whether a row is taken, even on a narrower sheet.
    // Row 1 is read on a sheet of headings alone too: headings are checked
    // on every sheet.
    if (block.rows >= 1) {
        block.cells = excel.readBlock(block.rows, std::max(block.columns, 2));
        // The text columns take what each cell shows (a number formatted "088"
        // stays "088"); the sort order keeps the cell's number.
        excel.useShownTexts(block.cells, kShownTextColumns);
        // Rows the clerk does not see are staged too, but marked.
        for (const auto& h : excel.hiddenRows(block.rows)) (h.filtered ? block.filteredRows : block.hiddenRows).push_back(h.row);
    }
    return block;
}

}  // namespace zuvo::exchange

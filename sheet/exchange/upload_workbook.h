#pragma once
// The upload's way from a workbook to the staging table, shared by the
// window's upload and the command-line apply: the active sheet's used range
// read through the office in one block, then staged by the staging rules.
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "ground/virtual_table.h"
#include "sheet/exchange/staging.h"

namespace zuvo::uno { class SpreadsheetApplication; }

namespace zuvo::exchange {

// The upload template's headings of row 1, in order.
inline const QStringList kUploadHeadings = {QStringLiteral("코드ID"),   QStringLiteral("코드값"),
                                            QStringLiteral("코드값명"), QStringLiteral("정렬순서"),
                                            QStringLiteral("사용여부"), QStringLiteral("메모")};
// The columns staged as the text their cells show: code id, code value,
// name, use flag, memo.
inline const QList<int> kShownTextColumns = {1, 2, 3, 5, 6};

// Why row 1 is not the template's headings (blanks and letter case aside),
// naming the expected and (with `showFound`) the found ones; empty when it is.
QString headingProblem(const QStringList& row1, bool showFound = true);

// The staging table's design-time field list (the code-value table's).
QList<FieldDef> codeValueFieldDefs();

// The used range's row and column counts and its cells from A1, as texts.
struct UploadBlock {
    int rows = 0, columns = 0;
    QList<QStringList> cells;
    // Sheet rows the clerk does not see (1-based, ascending): hidden ones,
    // and those a filter hides.
    std::vector<int> hiddenRows, filteredRows;
    // False for a file reached through a symbolic link: what it holds may be
    // no workbook at all, and messages then never quote its cells.
    bool quoteCells = true;
    QString cell(int row, int column) const;  // 1-based; "" outside the block
};

// Opens the file hidden in the application's instance and reads the active
// sheet. Throws zuvo::uno::LoError when the file cannot be opened or read,
// and before any cell is read when a cell with content lies beyond the
// staging table's columns (its address named), as a stray far cell would
// make the read ask for the whole width of the sheet.
UploadBlock readUploadBlock(zuvo::uno::SpreadsheetApplication& excel, const QString& file);

// Stages the block into the table (stageUpload on its cells) once row 1 holds
// the template's headings; otherwise (an empty sheet too) refuses (Failed)
// and leaves the table as it was. Staged rows that are hidden or filtered
// out on the sheet are staged as the others and named in the outcome.
StagingOutcome stageUploadBlock(VirtualTable& table, const UploadBlock& block, const SkipQuestion& skip,
                                const SkipManyQuestion& skipMany = {});

}  // namespace zuvo::exchange

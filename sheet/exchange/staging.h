#pragma once
// Staging of an uploaded sheet into the code-value table: rows 2..n of the
// active sheet, cells stored by position into the table's current field list.
#include <QString>
#include <QVariant>
#include <functional>
#include <limits>
#include <vector>

#include "ground/virtual_table.h"

namespace zuvo::exchange {

inline const QString kAskBlankCodeId =
    QStringLiteral("코드ID가 유효하지 않습니다.. 건너뛰고 계속하시겠습니까?.");
inline const QString kAskBlankCodeValue =
    QStringLiteral("코드값이 유효하지 않습니다.. 건너뛰고 계속하시겠습니까?.");
inline const QString kUploadCancelled = QStringLiteral("취소되었습니다.");
inline const QString kNoSpreadsheetApp = QStringLiteral("Excel 설치되어 있지 않습니다.");

enum class BlankCell { CodeId, CodeValue };

struct StagingOutcome {
    enum Status { Finished, Cancelled, Failed };
    Status status = Finished;
    QString error;  // Failed: a message naming the sheet row and column
    int appended = 0;
    std::vector<int> sheetRows;    // the sheet row of each appended row, in table order
    std::vector<int> skippedRows;  // sheet rows skipped for a blank code id or code value
    // Staged rows the sheet does not show: hidden, or hidden by a filter (sheet rows).
    std::vector<int> hiddenRows, filteredRows;
    bool tableTouched = true;      // false: refused before the table was emptied
};

// Text of the cell at (row, column), 1-based, already trimmed.
using CellReader = std::function<QString(int row, int column)>;
// Asked for a row whose code id or code value is blank: true skips the row,
// false cancels the upload.
using SkipQuestion = std::function<bool(BlankCell)>;

// Asked once, at the first such row, when more than kAskOnceAbove rows lack
// a code id or code value: their count and the first sheet rows (at most
// kFirstRowsNamed). true skips all of them, false cancels the upload.
using SkipManyQuestion = std::function<bool(int count, const QList<int>& firstRows)>;
inline constexpr int kAskOnceAbove = 5;
inline constexpr int kFirstRowsNamed = 5;
// The question asked once: "코드ID나 코드값이 없는 행이 N건 있습니다(2, 3, 5, 8, 9행 …). ..."
QString askSkipManyText(int count, const QList<int>& firstRows);

// Empties the table, then stages sheet rows 2..rows, reading exactly the
// first `columns` cells of every taken row into fields 0..columns-1. A row
// is checked whole before it is appended, so a refused cell leaves the rows
// staged before it and nothing of its own row. With `skipMany`, many rows
// without a code id or code value cost one question instead of one each.
StagingOutcome stageUpload(VirtualTable& table, int rows, int columns, const CellReader& cell,
                           const SkipQuestion& skip, const SkipManyQuestion& skipMany = {});

// The whole numbers a field takes: those of its database column where the
// apply writes one (hr_sort_seq is an INT), else any 64-bit number.
struct IntegerRange {
    qint64 min = std::numeric_limits<qint64>::min();
    qint64 max = std::numeric_limits<qint64>::max();
};
IntegerRange integerRangeOf(const FieldDef& field);

// Converts a cell text into a value of the field: text within the field's
// width, a whole number, a date and time, or empty (null). Text is stored in
// its composed form (Unicode NFC), so a Hangul text typed decomposed and its
// composed twin are one value. A control character other than a line break
// is refused. On refusal returns false and says why in `problem`.
bool toFieldValue(const FieldDef& field, const QString& text, QVariant& value, QString& problem);

// What an upload staged: "업로드: 5건, 건너뜀 1건 (4행), 숨긴 행 1건 (6행),
// 필터로 가린 행 2건 (7, 8행), 선택한 코드ID가 아닌 행 1건" (the parts after
// the first only when there are such rows; at most 10 rows named per part).
QString uploadSummaryText(const StagingOutcome& outcome, int otherGroups);

// "A", "B", ..., "Z", "AA", ...
QString columnLetter(int column);

}  // namespace zuvo::exchange

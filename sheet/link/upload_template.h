#pragma once
// The blank upload sheet: a new worksheet in the spreadsheet's active
// workbook with the six column headings of the code-value upload in row 1.
#include <QStringList>

namespace zuvo {

class TExcel;

// 코드ID, 코드값, 코드값명, 정렬순서, 사용여부, 메모 (columns A to F).
QStringList uploadTemplateHeadings();
// Connect, insert the worksheet, one FORMULA command per heading, Disconnect.
// A failure of the link propagates as ExcelError; the steps after it are skipped.
void writeUploadTemplate(TExcel& excel);

}  // namespace zuvo

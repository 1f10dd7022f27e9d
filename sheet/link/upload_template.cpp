#include "sheet/link/upload_template.h"

#include "sheet/link/excels.h"

namespace zuvo {

QStringList uploadTemplateHeadings() {
    return {QStringLiteral("코드ID"), QStringLiteral("코드값"), QStringLiteral("코드값명"),
            QStringLiteral("정렬순서"), QStringLiteral("사용여부"), QStringLiteral("메모")};
}

void writeUploadTemplate(TExcel& excel) {
    excel.Connect();
    excel.Exec(QStringLiteral("[WORKBOOK.INSERT(1)]"));
    const QStringList headings = uploadTemplateHeadings();
    for (int col = 1; col <= headings.size(); ++col) excel.PutStr(1, col, headings.at(col - 1));
    // The text columns (code id, code value, name; use flag, memo) below the
    // headings are formatted as text: a typed 004 stays "004". The sort
    // order stays a number.
    excel.Exec(QStringLiteral("[SELECT(\"R2C1:R1048576C3\")][FORMAT.NUMBER(\"@\")]"
                              "[SELECT(\"R2C5:R1048576C6\")][FORMAT.NUMBER(\"@\")][SELECT(\"R1C1\")]"));
    excel.Disconnect();
}

}  // namespace zuvo

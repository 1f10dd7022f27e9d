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
    excel.Disconnect();
}

}  // namespace zuvo

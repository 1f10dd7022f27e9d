// Upload template written into the spreadsheet application.
#include "app/unit1.h"

#include "platform/msgbox.h"
#include "sheet/link/excels.h"
#include "sheet/link/upload_template.h"

void TForm1::btnExcelFormClick() {
    // The link is created on first use, with its constructor defaults.
    if (!Excel1) Excel1 = new zuvo::TExcel(this);
    try {
        zuvo::writeUploadTemplate(*Excel1);
    } catch (const std::exception& e) {
        // The general error display: the message, the window stays usable.
        // The remaining steps are skipped, so the link may stay open.
        zuvo::ui::showMessage(QString::fromUtf8(e.what()), zuvo::ui::Icon::Error);
    }
}

// Upload template written into the spreadsheet application.
#include "app/unit1.h"

#include <QScopeGuard>

#include "platform/msgbox.h"
#include "sheet/link/excels.h"
#include "sheet/link/upload_template.h"

void TForm1::btnExcelFormClick() {
    // The link serves the window's events while it waits for the spreadsheet,
    // so a second click can arrive meanwhile: it is ignored until the first ends.
    if (templateRunning_) return;
    templateRunning_ = true;
    const auto done = qScopeGuard([this] { templateRunning_ = false; });
    // The link is created on first use, with its constructor defaults.
    if (!Excel1) Excel1 = new zuvo::TExcel(this);
    try {
        zuvo::writeUploadTemplate(*Excel1);
    } catch (const std::exception& e) {
        // The general error display: the message, the window stays usable.
        // The remaining steps are skipped, so the link may stay open. A window
        // closed while the link waited has nobody left to tell.
        if (!formClosed_) zuvo::ui::showMessage(QString::fromUtf8(e.what()), zuvo::ui::Icon::Error);
    }
}

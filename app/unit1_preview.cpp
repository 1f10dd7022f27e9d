// Dry run before the bulk apply: what the apply would do with the staged rows,
// worked out from one read per code group through the guarded select, reported
// in the value log and the status bar before the apply's own question.
#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>

#include "app/apply_preview_dialog.h"
#include "app/unit1.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/msgbox.h"

using namespace zuvo::exchange;

void TForm1::installApplyPreview() {
    lblApplyPreview = new QLabel(this);
    lblApplyPreview->setObjectName(QStringLiteral("lblApplyPreview"));
    // Long lists of refused rows are cut at the status bar's edge (the tip
    // and the value log hold them whole); they never widen the window.
    lblApplyPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblApplyPreview->setMinimumWidth(1);
    statusBar()->addPermanentWidget(lblApplyPreview, 1);

    actApplyPreviewDialog = new QAction(QStringLiteral("일괄반영 전 변경내역 보기"), this);
    actApplyPreviewDialog->setObjectName(QStringLiteral("actApplyPreviewDialog"));
    actApplyPreviewDialog->setCheckable(true);
}

GroupRead TForm1::applyRead() {
    return [this](const QString& sql, zuvo::VirtualTable& into) {
        logLine(Memo2, sql);
        QString output;
        return zuvo::MySQL_Assign(db_zuvohr, qrysql, sql, output, into);
    };
}

void TForm1::previewApply() {
    applyPreview = planApply(stagedValuesOf(vtCdValue), applyRead(), visibleSheetRows(vtCdValue, stagedSheetRows));
    if (!applyPreview.complete()) {
        const QString text = QStringLiteral("일괄반영 미리보기: 조회하지 못했습니다 [%1]").arg(applyPreview.failedRead);
        logLine(Memo2, text);
        lblApplyPreview->setText(text);
        lblApplyPreview->setToolTip(text);
        return;
    }
    const QString counts = applyPreviewCountsText(applyPreview.counts());
    const QStringList refused = applyPreviewRefusedLines(applyPreview);
    logLine(Memo2, counts);
    for (const QString& line : refused) logLine(Memo2, QStringLiteral("거부 ") + line);
    const QStringList rows = applyPreviewRowLines(applyPreview);
    if (!rows.isEmpty()) logLine(Memo2, rows.join(QLatin1Char('\n')));
    lblApplyPreview->setText(refused.isEmpty() ? counts : counts + QStringLiteral(" - 거부: ") + refused.join("; "));
    lblApplyPreview->setToolTip(refused.isEmpty() ? counts : counts + "\n" + refused.join('\n'));

    // The dialog only when chosen, and never in batch runs (nobody to close it).
    if (actApplyPreviewDialog->isChecked() && !zuvo::ui::batchMode()) {
        TApplyPreviewDialog dialog(applyPreview, this);
        dialog.exec();
    }
}

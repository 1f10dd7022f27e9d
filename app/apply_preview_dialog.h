#pragma once
// The dry run of the bulk apply shown before its question: the counts, the
// rows that would change with their stored and staged values side by side,
// and the rows the server would refuse with the reason.
#include <QDialog>

#include "sheet/exchange/apply_plan.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class TApplyPreviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit TApplyPreviewDialog(const zuvo::exchange::ApplyPlan& plan, QWidget* parent = nullptr);

    QLabel* lblCounts = nullptr;
    QTableWidget* grdChanged = nullptr;  // one row per changed row: key, then stored and staged per column
    QPlainTextEdit* memRefused = nullptr;
    QPushButton* btnOk = nullptr;
};

// "일괄반영 미리보기: 신규 N건, 변경 N건, 동일 N건, 거부 N건"
QString applyPreviewCountsText(const zuvo::exchange::ApplyCounts& c);
// "TUNO_A-03: reason", one per refused row
QStringList applyPreviewRefusedLines(const zuvo::exchange::ApplyPlan& plan);

#pragma once
// The dry run of the bulk apply shown before its question: the counts, the
// new rows and the rows that would change with their stored and staged values
// side by side, and the refused rows with the reason; filtered by kind.
#include <QDialog>

#include "sheet/exchange/apply_plan.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class TApplyPreviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit TApplyPreviewDialog(const zuvo::exchange::ApplyPlan& plan, QWidget* parent = nullptr);

    QLabel* lblCounts = nullptr;
    QComboBox* cbKind = nullptr;         // 전체, 신규, 변경, 거부: which rows the grid and the list show
    QTableWidget* grdChanged = nullptr;  // one row per new or changed row: kind, sheet row, key, then stored and staged per column
    QPlainTextEdit* memRefused = nullptr;
    QPushButton* btnOk = nullptr;

private:
    void showKind(int index);
    QStringList refused_;
};

// "일괄반영 미리보기: 신규 N건, 변경 N건, 동일 N건, 거부 N건"
QString applyPreviewCountsText(const zuvo::exchange::ApplyCounts& c);
// "TUNO_A-03: reason", one per refused row ("TUNO_A-03 (4행): reason" when
// the sheet row is known)
QStringList applyPreviewRefusedLines(const zuvo::exchange::ApplyPlan& plan);
// One line per new row ("신규 TUNO_A-04: 넷, 4, Y, 메모") and per changed row
// ("변경 TUNO_A-02: 메모 \"memo\" → \"Memo\"", each changed field).
QStringList applyPreviewRowLines(const zuvo::exchange::ApplyPlan& plan);

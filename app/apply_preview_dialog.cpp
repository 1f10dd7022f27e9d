#include "app/apply_preview_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace zuvo::exchange;

QString applyPreviewCountsText(const ApplyCounts& c) {
    return QStringLiteral("일괄반영 미리보기: 신규 %1건, 변경 %2건, 동일 %3건, 거부 %4건")
        .arg(c.inserts)
        .arg(c.updates)
        .arg(c.unchanged)
        .arg(c.refused);
}

QStringList applyPreviewRefusedLines(const ApplyPlan& plan) {
    QStringList out;
    for (const RowPlan& r : plan.rows)
        if (r.action == RowAction::Refused) out << rowName(r.staged) + ": " + r.reason;
    return out;
}

TApplyPreviewDialog::TApplyPreviewDialog(const ApplyPlan& plan, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ApplyPreviewDialog"));
    setWindowTitle(QStringLiteral("코드값일괄반영 미리보기"));
    resize(1000, 480);
    auto* layout = new QVBoxLayout(this);

    lblCounts = new QLabel(applyPreviewCountsText(plan.counts()), this);
    lblCounts->setObjectName(QStringLiteral("lblCounts"));
    layout->addWidget(lblCounts);

    // Stored value beside the staged one for each compared column.
    const QStringList captions = {QStringLiteral("코드값명"), QStringLiteral("정렬순서"), QStringLiteral("사용여부"),
                                  QStringLiteral("메모")};
    QStringList heads = {QStringLiteral("코드ID"), QStringLiteral("코드값")};
    for (const QString& c : captions) heads << c + QStringLiteral("(현재)") << c + QStringLiteral("(반영)");
    grdChanged = new QTableWidget(0, int(heads.size()), this);
    grdChanged->setObjectName(QStringLiteral("grdChanged"));
    grdChanged->setHorizontalHeaderLabels(heads);
    grdChanged->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdChanged->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdChanged->verticalHeader()->setVisible(false);
    QFont changedFont = grdChanged->font();
    changedFont.setBold(true);
    for (const RowPlan& r : plan.rows) {
        if (r.action != RowAction::Update) continue;
        const int row = grdChanged->rowCount();
        grdChanged->insertRow(row);
        const QString stored[] = {r.stored.name, r.stored.sort, r.stored.use, r.stored.memo};
        const QString staged[] = {r.staged.name, r.staged.sort, r.staged.use, r.staged.memo};
        grdChanged->setItem(row, 0, new QTableWidgetItem(r.staged.codeId));
        grdChanged->setItem(row, 1, new QTableWidgetItem(r.staged.codeValue));
        for (int c = 0; c < 4; ++c) {
            auto* before = new QTableWidgetItem(stored[c]);
            auto* after = new QTableWidgetItem(staged[c]);
            if (stored[c] != staged[c]) {
                after->setFont(changedFont);
                after->setBackground(QColor(255, 254, 210));
            }
            grdChanged->setItem(row, 2 + 2 * c, before);
            grdChanged->setItem(row, 3 + 2 * c, after);
        }
    }
    grdChanged->resizeColumnsToContents();
    layout->addWidget(grdChanged, 1);

    const QStringList refused = applyPreviewRefusedLines(plan);
    memRefused = new QPlainTextEdit(refused.join(QLatin1Char('\n')), this);
    memRefused->setObjectName(QStringLiteral("memRefused"));
    memRefused->setReadOnly(true);
    memRefused->setMaximumHeight(110);
    memRefused->setVisible(!refused.isEmpty());
    layout->addWidget(memRefused);

    btnOk = new QPushButton(QStringLiteral("확인"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

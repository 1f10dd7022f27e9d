/*
 * Turns an apply plan into text and into a modal preview. The free functions format the counts,
 * the refused rows, and one summary line per inserted or updated row. The dialog's constructor
 * fills a counts label, a kind filter, a grid and a refused list once from the plan. Afterwards
 * showKind only hides or shows grid rows and widgets. It reads the kind text left in grid column 0
 * and the refused_ lines kept at construction.
 */
#include "app/apply_preview_dialog.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace zuvo::exchange;

// Counts appear in a fixed order: inserts, updates, unchanged, refused. For example, counts 2, 1,
// 5, 0 give "신규 2건, 변경 1건, 동일 5건, 거부 0건" after the prefix.
QString applyPreviewCountsText(const ApplyCounts& c) {
    return QStringLiteral("일괄반영 미리보기: 신규 %1건, 변경 %2건, 동일 %3건, 거부 %4건")
        .arg(c.inserts)
        .arg(c.updates)
        .arg(c.unchanged)
        .arg(c.refused);
}

namespace {

QString namedRow(const RowPlan& r) {
    // A sheetRow of zero or less means the sheet row is unknown, so only the row name is used. A
    // sheetRow of 4 appends " (4행)".
    return r.sheetRow > 0 ? rowName(r.staged) + QStringLiteral(" (%1행)").arg(r.sheetRow) : rowName(r.staged);
}

// Wraps the text as it stands, so an empty value still shows as a pair of quotes.
QString quoted(const QString& s) { return "\"" + s + "\""; }

}  // namespace

// Keeps plan order and takes only refused rows. A plan with none gives an empty list.
QStringList applyPreviewRefusedLines(const ApplyPlan& plan) {
    QStringList out;
    for (const RowPlan& r : plan.rows)
        if (r.action == RowAction::Refused) out << namedRow(r) + ": " + r.reason;
    return out;
}

// Rows whose action is neither insert nor update add no line. Name and memo are quoted, while sort
// and use appear bare.
QStringList applyPreviewRowLines(const ApplyPlan& plan) {
    QStringList out;
    for (const RowPlan& r : plan.rows) {
        const StagedValue& v = r.staged;
        if (r.action == RowAction::Insert) {
            out << QStringLiteral("신규 %1: %2, %3, %4, %5").arg(namedRow(r), quoted(v.name), v.sort, v.use, quoted(v.memo));
        } else if (r.action == RowAction::Update) {
            QStringList changes;
            // changedFields decides which fields count as changed. Each becomes "caption stored →
            // staged", and a row with none ends right after the colon.
            for (const FieldChange& c : changedFields(r))
                changes << c.caption + " " + quoted(c.stored) + QStringLiteral(" → ") + quoted(c.staged);
            out << QStringLiteral("변경 %1: %2").arg(namedRow(r), changes.join(QStringLiteral(", ")));
        }
    }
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

    cbKind = new QComboBox(this);
    cbKind->setObjectName(QStringLiteral("cbKind"));
    cbKind->addItems({QStringLiteral("전체"), QStringLiteral("신규"), QStringLiteral("변경"), QStringLiteral("거부")});
    auto* filter = new QHBoxLayout();
    filter->addWidget(new QLabel(QStringLiteral("구분"), this));
    filter->addWidget(cbKind);
    filter->addStretch(1);
    layout->addLayout(filter);

    // Stored value beside the staged one for each compared column.
    const QStringList captions = {QStringLiteral("코드값명"), QStringLiteral("정렬순서"), QStringLiteral("사용여부"),
                                  QStringLiteral("메모")};
    QStringList heads = {QStringLiteral("구분"), QStringLiteral("행"), QStringLiteral("코드ID"), QStringLiteral("코드값")};
    // Each compared caption adds a (현재) column and then a (반영) column. Compared column c therefore
    // lands at grid columns 4+2c and 5+2c, which the fill loop below relies on.
    for (const QString& c : captions) heads << c + QStringLiteral("(현재)") << c + QStringLiteral("(반영)");
    // Four fixed columns plus two per caption make twelve columns.
    grdChanged = new QTableWidget(0, int(heads.size()), this);
    grdChanged->setObjectName(QStringLiteral("grdChanged"));
    grdChanged->setHorizontalHeaderLabels(heads);
    grdChanged->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdChanged->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdChanged->verticalHeader()->setVisible(false);
    QFont changedFont = grdChanged->font();
    changedFont.setBold(true);
    for (const RowPlan& r : plan.rows) {
        // Only inserts and updates enter the grid. Refused rows go to the text list below instead.
        if (r.action != RowAction::Update && r.action != RowAction::Insert) continue;
        const bool isNew = r.action == RowAction::Insert;
        const int row = grdChanged->rowCount();
        grdChanged->insertRow(row);
        // A new row has no stored values.
        const QString stored[] = {r.stored.name, r.stored.sort, r.stored.use, r.stored.memo};
        const QString staged[] = {r.staged.name, r.staged.sort, r.staged.use, r.staged.memo};
        // These two texts are what showKind compares against, so they must match its kind strings
        // exactly.
        grdChanged->setItem(row, 0, new QTableWidgetItem(isNew ? QStringLiteral("신규") : QStringLiteral("변경")));
        // The sheet row cell stays blank when no sheet row is known.
        grdChanged->setItem(row, 1, new QTableWidgetItem(r.sheetRow > 0 ? QString::number(r.sheetRow) : QString()));
        grdChanged->setItem(row, 2, new QTableWidgetItem(r.staged.codeId));
        grdChanged->setItem(row, 3, new QTableWidgetItem(r.staged.codeValue));
        for (int c = 0; c < 4; ++c) {
            auto* before = new QTableWidgetItem(isNew ? QString() : stored[c]);
            auto* after = new QTableWidgetItem(staged[c]);
            // Every staged cell of a new row is marked. For an update, only cells whose text
            // differs exactly from the stored text are marked.
            if (isNew || stored[c] != staged[c]) {
                after->setFont(changedFont);
                after->setBackground(QColor(255, 254, 210));
            }
            grdChanged->setItem(row, 4 + 2 * c, before);
            grdChanged->setItem(row, 5 + 2 * c, after);
        }
    }
    // Sized after all rows are in, so widths fit the longest text.
    grdChanged->resizeColumnsToContents();
    layout->addWidget(grdChanged, 1);

    refused_ = applyPreviewRefusedLines(plan);
    memRefused = new QPlainTextEdit(refused_.join(QLatin1Char('\n')), this);
    memRefused->setObjectName(QStringLiteral("memRefused"));
    memRefused->setReadOnly(true);
    memRefused->setMaximumHeight(110);
    // The list stays hidden when nothing was refused, so no empty box takes room.
    memRefused->setVisible(!refused_.isEmpty());
    layout->addWidget(memRefused);
    // showKind touches both the grid and the refused list, so it is wired only after both exist.
    connect(cbKind, &QComboBox::currentIndexChanged, this, &TApplyPreviewDialog::showKind);

    btnOk = new QPushButton(QStringLiteral("확인"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TApplyPreviewDialog::showKind(int index) {
    // 0 all, 1 new, 2 changed, 3 refused
    const QString kind = index == 1 ? QStringLiteral("신규") : index == 2 ? QStringLiteral("변경") : QString();
    for (int r = 0; r < grdChanged->rowCount(); ++r)
        grdChanged->setRowHidden(r, index == 3 || (!kind.isEmpty() && grdChanged->item(r, 0)->text() != kind));
    grdChanged->setVisible(index != 3);
    // The refused list shows for "all" and "refused", but never when there are no refused lines.
    memRefused->setVisible((index == 0 || index == 3) && !refused_.isEmpty());
}

/*
 * Shows one code row's stored history text as a read-only table. The constructor parses the text
 * into entries and describes each against the ones before it in time order. It then reverses both
 * lists together, so index r in entries_, described_ and grid row r all mean the same entry.
 * showRecorded swaps the Statement column between descriptions and recorded statements, and
 * applyFilter hides rows. shownText and copyShown read back only the rows left visible.
 */
#include "app/history_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// ColumnCount sizes both the grid and the per-row cells array.
enum Column { Name, StaffCode, When, Statement, ColumnCount };
}

THistoryDialog::THistoryDialog(const QString& row, const QString& history, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("변경이력 - ") + row);
    resize(980, 520);

    entries_ = zuvo::parseHistoryText(history);
    described_ = zuvo::describeHistory(entries_);  // against the entries before, oldest first
    std::reverse(entries_.begin(), entries_.end());  // appended in time order: the last is the newest
    // Reversed in step with entries_ so the indices stay paired. The description must be made
    // before the reversal because it compares each entry with the earlier ones.
    std::reverse(described_.begin(), described_.end());

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* caption = new QLabel(row, this);
    caption->setObjectName(QStringLiteral("lblRow"));
    edtFilter = new QLineEdit(this);
    edtFilter->setObjectName(QStringLiteral("edtFilter"));
    edtFilter->setPlaceholderText(QStringLiteral("찾을 내용"));
    edtFilter->setClearButtonEnabled(true);
    edtFilter->setFixedWidth(240);
    top->addWidget(caption, 1);
    top->addWidget(new QLabel(QStringLiteral("찾기"), this));
    top->addWidget(edtFilter);
    layout->addLayout(top);

    // One grid row per entry, unparsed ones included.
    grdHistory = new QTableWidget(int(entries_.size()), ColumnCount, this);
    grdHistory->setObjectName(QStringLiteral("grdHistory"));
    grdHistory->setHorizontalHeaderLabels(
        {QStringLiteral("변경사원"), QStringLiteral("사원번호"), QStringLiteral("변경일시"), QStringLiteral("변경내용")});
    grdHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdHistory->setWordWrap(true);
    grdHistory->setTextElideMode(Qt::ElideNone);
    grdHistory->verticalHeader()->setVisible(false);
    grdHistory->horizontalHeader()->setStretchLastSection(true);
    grdHistory->setColumnWidth(Name, 90);
    grdHistory->setColumnWidth(StaffCode, 90);
    grdHistory->setColumnWidth(When, 140);
    for (int r = 0; r < entries_.size(); ++r) {
        const zuvo::HistoryEntry& e = entries_[r];
        const QString cells[ColumnCount] = {e.name, e.staffCode, e.when,
                                            e.parsed ? described_[r] : e.text};
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The flags leave out editing, on top of the view's disabled edit triggers.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (!e.parsed) {
                item->setForeground(Qt::darkGray);  // shown as it stands, not as an entry
                item->setToolTip(QStringLiteral("변경이력 형식이 아닌 내용입니다."));
            }
            grdHistory->setItem(r, c, item);
        }
    }
    // Each row as tall as its text, at the width its column has on screen.
    connect(grdHistory->horizontalHeader(), &QHeaderView::sectionResized, grdHistory,
            [this] { grdHistory->resizeRowsToContents(); });
    // This first measure uses provisional widths, and showEvent measures again once the widths are
    // real.
    grdHistory->resizeRowsToContents();
    layout->addWidget(grdHistory, 1);

    lblEmpty = new QLabel(QStringLiteral("변경이력이 없습니다."), this);
    lblEmpty->setObjectName(QStringLiteral("lblEmpty"));
    lblEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty->setVisible(entries_.isEmpty());
    grdHistory->setVisible(!entries_.isEmpty());
    // The empty-state label takes the stretch only when there is nothing to list.
    layout->addWidget(lblEmpty, entries_.isEmpty() ? 1 : 0);

    auto* buttons = new QHBoxLayout();
    // The statement as recorded is one click away.
    chkRecorded = new QCheckBox(QStringLiteral("기록된 문장 보기"), this);
    chkRecorded->setObjectName(QStringLiteral("chkRecorded"));
    // With no entries, toggling and copying are disabled.
    chkRecorded->setEnabled(!entries_.isEmpty());
    connect(chkRecorded, &QCheckBox::toggled, this, &THistoryDialog::showRecorded);
    buttons->addWidget(chkRecorded);
    btnCopy = new QPushButton(QStringLiteral("복사"), this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setEnabled(!entries_.isEmpty());
    btnClose = new QPushButton(QStringLiteral("닫기"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addStretch(1);
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    connect(edtFilter, &QLineEdit::textChanged, this, &THistoryDialog::applyFilter);
    connect(btnCopy, &QPushButton::clicked, this, &THistoryDialog::copyShown);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    edtFilter->setFocus();
}

void THistoryDialog::showRecorded(bool recorded) {
    for (int r = 0; r < entries_.size(); ++r) {
        const zuvo::HistoryEntry& e = entries_[r];
        // Unparsed rows keep their raw text in both states.
        if (!e.parsed) continue;
        grdHistory->item(r, Statement)->setText(recorded ? e.statement : described_[r]);
    }
    // The swapped text changes the lines per cell, so row heights are measured again.
    grdHistory->resizeRowsToContents();
}

void THistoryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Column widths are final only once the dialog is shown, so the word-wrapped rows are measured
    // again.
    grdHistory->resizeRowsToContents();
}

void THistoryDialog::applyFilter(const QString& filter) {
    // Blank or whitespace-only input shows every row. Matching uses each entry's stored text, not
    // the shown description, and ignores letter case, so " abc " matches a text containing "ABC".
    const QString f = filter.trimmed();
    for (int r = 0; r < entries_.size(); ++r) {
        const zuvo::HistoryEntry& e = entries_[r];
        grdHistory->setRowHidden(r, !f.isEmpty() && !e.text.contains(f, Qt::CaseInsensitive));
    }
}

QString THistoryDialog::shownText() const {
    QString out;
    for (int r = 0; r < entries_.size(); ++r)
        if (!grdHistory->isRowHidden(r)) out += entries_[r].text;
    return out;
}

void THistoryDialog::copyShown() const { QApplication::clipboard()->setText(shownText()); }

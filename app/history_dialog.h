#pragma once
// Read-only view of one code row's history: the entries newest first, each
// split into who (name and staff code), when, and what it changed, field by
// field (the statement as recorded one click away);
// a filter box narrows the list, the copy button puts the shown entries on
// the clipboard as they are stored.
#include <QDialog>
#include <QList>
#include <QStringList>

#include "history/history_entries.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class THistoryDialog : public QDialog {
    Q_OBJECT
public:
    // `row` names the code row in the caption; `history` is its stored text.
    THistoryDialog(const QString& row, const QString& history, QWidget* parent = nullptr);

    QLineEdit* edtFilter = nullptr;
    QTableWidget* grdHistory = nullptr;
    QLabel* lblEmpty = nullptr;  // "변경이력이 없습니다."
    QPushButton* btnCopy = nullptr;
    QPushButton* btnClose = nullptr;
    QCheckBox* chkRecorded = nullptr;  // "기록된 문장 보기": the statements in place of the changes

    // Entries newest first.
    const QList<zuvo::HistoryEntry>& entries() const { return entries_; }
    // The shown entries' stored texts, newest first (what the copy button copies).
    QString shownText() const;
    void copyShown() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyFilter(const QString& filter);
    void showRecorded(bool recorded);

    QList<zuvo::HistoryEntry> entries_;
    QStringList described_;  // per entry, in the same order: what it changed
};

#pragma once
// Reading a row's history text back: the entries that writes appended one
// after another, each a head line (name, staff code in square brackets, a
// hyphen, the local time in parentheses) and the recorded statement.
#include <QList>
#include <QString>
#include <utility>

namespace zuvo {

struct HistoryEntry {
    // false: a text that does not read as an entry (written before the
    // entries took this form, or by hand), kept exactly as it stands
    bool parsed = false;
    QString name, staffCode, when, statement;
    QString text;  // the entry exactly as stored
};

// The entries in stored order (oldest first). Every character of the history
// belongs to exactly one entry, so joining the texts gives the history back.
QList<HistoryEntry> parseHistoryText(const QString& history);

// One field an entry's statement set: its column, its Korean name, the value
// before (from the previous entry of the same row; none for the first) and after.
struct FieldChange {
    QString column, label;
    bool hadBefore = false;
    QString before, after;
};

// The columns a recorded statement sets, in its order, with their values as
// written (the quotes, recorded as ∬, taken off; NOW() and numbers as they
// stand). An insert's column and value lists, an update's assignments and the
// key columns of its condition. Empty for a text that reads as neither.
QList<std::pair<QString, QString>> recordedAssignments(const QString& statement);

// The Korean name of a code column; empty for the stamp and audit columns
// (who and when, the slot, the history itself), which are not shown as changes.
QString fieldLabel(const QString& column);

// For each entry (oldest first, as parsed) the fields it changed: a field
// whose value differs from the one the row's previous entries left (with that
// value as its before), or every non-empty field an entry without a previous
// one set (no before). The key columns, which name the row, are no change.
// Entries that are no entry get an empty list.
QList<QList<FieldChange>> historyChanges(const QList<HistoryEntry>& entries);

// "코드명: 가 → 나" per change, one a line ("(빈 값)" for an empty before,
// "코드명: 가" without a before); "변경된 항목 없음" when nothing changed.
QString describeChanges(const QList<FieldChange>& changes);

// An entry the bulk apply of code values wrote (its statements have their own
// form: "(hr_code_id" and "VALUES" in the insert, no hr_mpst_code in the update).
bool isBulkApplyEntry(const HistoryEntry& entry);

// Per entry (oldest first) what the history viewer shows: "[코드값일괄반영]"
// first for a bulk-apply entry; for an entry without a previous one "신규 등록"
// (an insert) or "이전 이력 없음: 바뀌기 전 값은 알 수 없습니다" followed by the
// fields it set; else its changes (describeChanges). Empty for a text that is
// no entry.
QStringList describeHistory(const QList<HistoryEntry>& entries);

}  // namespace zuvo

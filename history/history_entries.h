#pragma once
// Reading a row's history text back: the entries that writes appended one
// after another, each a head line (name, staff code in square brackets, a
// hyphen, the local time in parentheses) and the recorded statement.
#include <QList>
#include <QString>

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

}  // namespace zuvo

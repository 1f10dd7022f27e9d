/*
 * Turns a row's stored history text back into entries, then into the lines the history viewer
 * shows. parseHistoryText cuts the text at each head line, and any text before the first head
 * becomes one unparsed entry. recordedAssignments reads the column and value pairs of an entry's
 * recorded INSERT or UPDATE. historyChanges replays those pairs in order against one running state
 * of the row to find what each entry changed, and describeChanges and describeHistory render that.
 * Entries must come oldest first, since each entry's before values come from the entries ahead of
 * it.
 */
#include "history/history_entries.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace zuvo {

namespace {

// A head line at the start of a line: name[code]-(time) and its line break.
// The time is the writing workstation's clock, "yyyy-mm-dd hh:mm:ss"; other
// date separators and a missing seconds part are read too.
const QRegularExpression& headLine() {
    // MultilineOption lets ^ match at every line start. The name is lazy but may hold brackets, so
    // for a[b][c]-(time) the try with name a fails at "][" and the match settles on name a[b] and
    // code c.
    static const QRegularExpression re(
        QStringLiteral("^([^\\r\\n]*?)\\[([^\\[\\]\\r\\n]*)\\]-\\("
                       "([0-9]{4}[-./][0-9]{1,2}[-./][0-9]{1,2} [0-9]{1,2}:[0-9]{2}(?::[0-9]{2})?)\\)\\r?\\n"),
        QRegularExpression::MultilineOption);
    return re;
}

// Drops exactly one trailing CRLF or LF, the line end a writer puts after the statement; a second
// blank line stays in the statement.
QString withoutLastLineBreak(const QString& s) {
    if (s.endsWith(QLatin1String("\r\n"))) return s.chopped(2);
    if (s.endsWith(QLatin1Char('\n'))) return s.chopped(1);
    return s;
}

}  // namespace

QList<HistoryEntry> parseHistoryText(const QString& history) {
    QList<HistoryEntry> out;
    struct Head {
        qsizetype start, end;
        QString name, code, when;
    };
    QList<Head> heads;
    for (auto it = headLine().globalMatch(history); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // "^" also matches after a lone carriage return: a head starts a line.
        if (m.capturedStart() > 0 && history.at(m.capturedStart() - 1) != QLatin1Char('\n')) continue;
        // Start and end positions are kept so the entry texts can be cut from the history without
        // losing any character.
        heads << Head{m.capturedStart(), m.capturedEnd(), m.captured(1), m.captured(2), m.captured(3)};
    }
    // With no heads the whole history is the unparsed prefix; an empty history yields no entries
    // at all.
    const qsizetype firstHead = heads.isEmpty() ? history.size() : heads.first().start;
    if (firstHead > 0) {
        HistoryEntry raw;
        // The prefix keeps only its text and parsed stays false, so later steps skip it, but
        // joining all texts still restores the history.
        raw.text = history.left(firstHead);
        out << raw;
    }
    for (int i = 0; i < heads.size(); ++i) {
        // Each entry runs up to the next head's start, so any text or blank lines between two
        // heads belong to the earlier entry.
        const qsizetype end = i + 1 < heads.size() ? heads[i + 1].start : history.size();
        HistoryEntry e;
        e.parsed = true;
        e.name = heads[i].name;
        e.staffCode = heads[i].code;
        e.when = heads[i].when;
        e.text = history.mid(heads[i].start, end - heads[i].start);
        // The statement starts after the head's line break, so it never holds the head line
        // itself.
        e.statement = withoutLastLineBreak(history.mid(heads[i].end, end - heads[i].end));
        out << e;
    }
    return out;
}

namespace {

// makeHistoryText writes this same character in place of both single and double quotes.
constexpr QChar kQuote(0x222C);  // ∬: every quote of a recorded statement

// Reads one value at `i`: a quoted text up to the ∬ that ends it (followed by
// a comma, a closing parenthesis, a blank or the end), else a bare word up
// to a comma, a blank or a closing parenthesis (NOW() keeps its parentheses).
QString readValue(const QString& s, qsizetype& i) {
    while (i < s.size() && s.at(i).isSpace()) ++i;
    // A quoted value ends at a ∬ whose next non-blank text is a comma, ')', the end, or text
    // starting with WHERE or AND; any other ∬ stays in the value. For ∬it∬s∬, x the ∬ after "it"
    // is followed by s, so the value is it∬s.
    if (i < s.size() && s.at(i) == kQuote) {
        qsizetype j = i + 1;
        for (;; ++j) {
            j = s.indexOf(kQuote, j);
            // With no closing ∬ the value runs to the end of the text.
            if (j < 0) {
                j = s.size();
                break;
            }
            qsizetype k = j + 1;
            while (k < s.size() && s.at(k) == QLatin1Char(' ')) ++k;
            if (k >= s.size() || s.at(k) == QLatin1Char(',') || s.at(k) == QLatin1Char(')') ||
                s.mid(k, 5).compare(QLatin1String("WHERE"), Qt::CaseInsensitive) == 0 ||
                s.mid(k, 3).compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0)
                break;
        }
        const QString v = s.mid(i + 1, j - i - 1);
        // Clamped so an unclosed value leaves i at the end rather than past it.
        i = std::min(j + 1, s.size());
        return v;
    }
    const qsizetype start = i;
    // NOW() is taken whole because the bare-word loop below would stop at its ')'.
    if (s.mid(i, 5).compare(QLatin1String("NOW()"), Qt::CaseInsensitive) == 0) {
        i += 5;
        return s.mid(start, 5);
    }
    while (i < s.size() && s.at(i) != QLatin1Char(',') && s.at(i) != QLatin1Char(')') && !s.at(i).isSpace()) ++i;
    // For 12, x the bare word is 12, and i stops on the comma for the caller to skip.
    return s.mid(start, i - start);
}

// Skips blanks and commas, then reads letters, digits and underscores, lowercased; any other first
// character gives an empty name, which ends the UPDATE scan.
QString readName(const QString& s, qsizetype& i) {
    while (i < s.size() && (s.at(i).isSpace() || s.at(i) == QLatin1Char(','))) ++i;
    const qsizetype start = i;
    while (i < s.size() && (s.at(i).isLetterOrNumber() || s.at(i) == QLatin1Char('_'))) ++i;
    return s.mid(start, i - start).toLower();
}

// On false, i is still moved past the blanks it skipped.
bool skip(const QString& s, qsizetype& i, QChar c) {
    while (i < s.size() && s.at(i).isSpace()) ++i;
    if (i < s.size() && s.at(i) == c) {
        ++i;
        return true;
    }
    return false;
}

}  // namespace

QList<std::pair<QString, QString>> recordedAssignments(const QString& statement) {
    QList<std::pair<QString, QString>> out;
    // Trimmed so the ^ anchors of both patterns meet the statement's first word.
    const QString s = statement.trimmed();
    static const QRegularExpression insertHead(
        QStringLiteral("^INSERT\\s+INTO\\s+\\w+\\s*\\(([^)]*)\\)\\s*VALUES\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression updateHead(QStringLiteral("^UPDATE\\s+\\w+\\s+SET\\s+"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = insertHead.match(s); m.hasMatch()) {
        // Pairs are read in column order; a value not preceded by a comma stops the loop, so a
        // short values list gives fewer pairs than columns.
        const QStringList columns = m.captured(1).split(QLatin1Char(','));
        qsizetype i = m.capturedEnd();
        for (int c = 0; c < columns.size(); ++c) {
            if (c > 0 && !skip(s, i, QLatin1Char(','))) break;
            out.append({columns[c].trimmed().toLower(), readValue(s, i)});
        }
        return out;
    }
    if (const QRegularExpressionMatch m = updateHead.match(s); m.hasMatch()) {
        qsizetype i = m.capturedEnd();
        bool inCondition = false;
        while (i < s.size()) {
            const QString name = readName(s, i);
            if (name.isEmpty()) break;
            // WHERE and AND are read as names; they switch to condition mode and the loop reads
            // the next name.
            if (name == QLatin1String("where") || name == QLatin1String("and")) {
                inCondition = true;
                continue;
            }
            // A name not followed by = ends the scan and keeps the pairs read so far.
            if (!skip(s, i, QLatin1Char('='))) break;
            QString value = readValue(s, i);
            // history = Concat(history, ...) is the entry itself.
            if (value.startsWith(QLatin1String("concat("), Qt::CaseInsensitive)) {
                // readValue stopped at the first comma or blank inside Concat(, so the scan jumps
                // past the next ')' and the pair is kept with an empty value.
                const qsizetype close = s.indexOf(QLatin1Char(')'), i);
                i = close < 0 ? s.size() : close + 1;
                value.clear();
            }
            // In the condition only the key columns name the row; the stamp
            // and the use flag there only guard the write.
            if (!inCondition || name == QLatin1String("hr_code_id") || name == QLatin1String("hr_code_value"))
                out.append({name, value});
        }
    }
    return out;
}

// A linear lookup; a column missing from the table gives an empty label, which historyChanges uses
// to drop it.
QString fieldLabel(const QString& column) {
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("hr_code_id"), QStringLiteral("코드ID")},
        {QStringLiteral("hr_code_id_name"), QStringLiteral("코드명")},
        {QStringLiteral("hr_code_value_length"), QStringLiteral("코드값길이")},
        {QStringLiteral("hr_code_value_ab"), QStringLiteral("코드값형식")},
        {QStringLiteral("hr_admin_yn"), QStringLiteral("관리자권한")},
        {QStringLiteral("hr_use_yn"), QStringLiteral("사용여부")},
        {QStringLiteral("hr_memo"), QStringLiteral("메모")},
        {QStringLiteral("hr_code_value"), QStringLiteral("코드값")},
        {QStringLiteral("hr_code_value_name"), QStringLiteral("코드값명")},
        {QStringLiteral("hr_sort_seq"), QStringLiteral("정렬순서")},
    };
    for (const auto& [c, l] : labels)
        if (c == column) return l;
    return {};
}

QList<QList<FieldChange>> historyChanges(const QList<HistoryEntry>& entries) {
    QList<QList<FieldChange>> out;
    QList<std::pair<QString, QString>> state;  // what the row's entries so far left
    for (const HistoryEntry& e : entries) {
        QList<FieldChange> changes;
        // An unparsed entry gets an empty list and leaves the state as it was.
        if (e.parsed) {
            for (const auto& [column, value] : recordedAssignments(e.statement)) {
                const QString label = fieldLabel(column);
                // Unlabelled columns never enter the state, so they never produce a before value.
                if (label.isEmpty()) continue;
                const QString& field = column;
                auto it = std::find_if(state.begin(), state.end(), [&](const auto& p) { return p.first == field; });
                const bool known = it != state.end();
                const bool key = column == QLatin1String("hr_code_id") || column == QLatin1String("hr_code_value");
                // An unchanged value neither updates the state nor counts as a change.
                if (known && it->second == value) continue;
                const QString before = known ? it->second : QString();
                if (known) it->second = value;
                else state.append({column, value});
                // The keys name the row; an empty field set for the first time says nothing.
                if (key || (!known && value.isEmpty())) continue;
                // Example: an insert setting the memo to empty and the name to A stores both but
                // shows only the name, without a before; a later update of the name to B shows A
                // then B.
                changes << FieldChange{column, label, known, before, value};
            }
        }
        out << changes;
    }
    return out;
}

QString describeChanges(const QList<FieldChange>& changes) {
    if (changes.isEmpty()) return QStringLiteral("변경된 항목 없음");
    // The recorded quotes (∬) read as double quotes.
    const auto shown = [](QString v) {
        // The lambda takes its own copy, so replacing ∬ leaves the change untouched; an empty
        // value shows the empty-value label.
        return v.isEmpty() ? QStringLiteral("(빈 값)") : v.replace(kQuote, QLatin1Char('"'));
    };
    QStringList lines;
    for (const FieldChange& c : changes)
        lines << (c.hadBefore ? c.label + QStringLiteral(": ") + shown(c.before) + QStringLiteral(" → ") + shown(c.after)
                              : c.label + QStringLiteral(": ") + shown(c.after));
    return lines.join(QLatin1Char('\n'));
}

// Recognised by the exact text of its statements, so a change in their spacing or letter case
// stops the match.
bool isBulkApplyEntry(const HistoryEntry& entry) {
    if (!entry.parsed) return false;
    const QString& s = entry.statement;
    // The insert: no blank after the column list's parenthesis, "VALUES" in capitals.
    if (s.startsWith(QLatin1String("INSERT INTO hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name,")))
        return s.contains(QLatin1String(") VALUES ("));
    // The update: the sort order unquoted, no hr_mpst_code.
    static const QRegularExpression unquotedSort(QStringLiteral("hr_sort_seq = [^\\x{222C}]"));
    return s.startsWith(QLatin1String("UPDATE hr_common_code_value SET hr_code_value_name = ")) &&
           unquotedSort.match(s).hasMatch() && !s.contains(QLatin1String("hr_mpst_code"));
}

// Returns one string per entry, parallel to the input, including an empty one for the unparsed
// prefix.
QStringList describeHistory(const QList<HistoryEntry>& entries) {
    const QList<QList<FieldChange>> changes = historyChanges(entries);
    static const QRegularExpression insert(QStringLiteral("^\\s*INSERT\\b"), QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    // Set after the first parsed entry only, so an unparsed prefix does not count as a previous
    // entry.
    bool previous = false;  // an entry before this one
    for (int i = 0; i < entries.size(); ++i) {
        const HistoryEntry& e = entries[i];
        if (!e.parsed) {
            out << QString();
            continue;
        }
        QStringList lines;
        if (isBulkApplyEntry(e)) lines << QStringLiteral("[코드값일괄반영]");
        // For the first parsed entry an INSERT gives the new-registration label and any other
        // statement the unknown-before label.
        if (!previous) {
            lines << (insert.match(e.statement).hasMatch() ? QStringLiteral("신규 등록")
                                                           : QStringLiteral("이전 이력 없음: 바뀌기 전 값은 알 수 없습니다"));
            // Added only when non-empty, so the first entry never shows the no-changes label.
            if (!changes[i].isEmpty()) lines << describeChanges(changes[i]);
        } else {
            // Later entries always go through describeChanges, which gives the no-changes label
            // for an empty list.
            lines << describeChanges(changes[i]);
        }
        out << lines.join(QLatin1Char('\n'));
        previous = true;
    }
    return out;
}

}  // namespace zuvo

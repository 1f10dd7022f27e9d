#include "history/history_entries.h"

#include <QRegularExpression>

namespace zuvo {

namespace {

// A head line at the start of a line: name[code]-(time) and its line break.
// The time is the writing workstation's clock, "yyyy-mm-dd hh:mm:ss"; other
// date separators and a missing seconds part are read too.
const QRegularExpression& headLine() {
    static const QRegularExpression re(
        QStringLiteral("^([^\\r\\n]*?)\\[([^\\[\\]\\r\\n]*)\\]-\\("
                       "([0-9]{4}[-./][0-9]{1,2}[-./][0-9]{1,2} [0-9]{1,2}:[0-9]{2}(?::[0-9]{2})?)\\)\\r?\\n"),
        QRegularExpression::MultilineOption);
    return re;
}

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
        heads << Head{m.capturedStart(), m.capturedEnd(), m.captured(1), m.captured(2), m.captured(3)};
    }
    const qsizetype firstHead = heads.isEmpty() ? history.size() : heads.first().start;
    if (firstHead > 0) {
        HistoryEntry raw;
        raw.text = history.left(firstHead);
        out << raw;
    }
    for (int i = 0; i < heads.size(); ++i) {
        const qsizetype end = i + 1 < heads.size() ? heads[i + 1].start : history.size();
        HistoryEntry e;
        e.parsed = true;
        e.name = heads[i].name;
        e.staffCode = heads[i].code;
        e.when = heads[i].when;
        e.text = history.mid(heads[i].start, end - heads[i].start);
        e.statement = withoutLastLineBreak(history.mid(heads[i].end, end - heads[i].end));
        out << e;
    }
    return out;
}

}  // namespace zuvo

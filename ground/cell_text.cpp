#include "ground/cell_text.h"

#include "ground/quoted_text.h"

namespace zuvo {
namespace {

// A quoted cell runs to its closing quote, "" inside standing for one; left
// unclosed, it takes the rest of the block.
constexpr QuoteRules kCellQuotes{.openers = u"\"", .unclosedRunsToEnd = true};

bool endsCell(QChar c) { return c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

// The cell at i, unquoted, leaving i at the tab or line break after it: its
// quoted part, when it opens with a quote, and whatever follows up to the end
// of the cell.
QString readCell(const QString& text, qsizetype& i) {
    QString cell;
    if (const auto part = scanQuoted(text, i, kCellQuotes)) {
        cell = part->content;
        i = part->end;
    }
    while (i < text.size() && !endsCell(text.at(i))) cell += text.at(i++);
    return cell;
}

}  // namespace

QString quotedCell(const QString& cell) {
    if (!cell.startsWith(QLatin1Char('"')) && !cell.contains(QLatin1Char('\t')) && !cell.contains(QLatin1Char('\n')) &&
        !cell.contains(QLatin1Char('\r')))
        return cell;
    QString q = cell;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QList<QStringList> cellRows(const QString& text) {
    QList<QStringList> rows;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        QStringList cells{readCell(text, i)};
        while (i < n && text.at(i) == QLatin1Char('\t')) {
            ++i;
            cells.append(readCell(text, i));
        }
        // The line break that ends the row; CR LF is one.
        if (i + 1 < n && text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n')) ++i;
        if (i < n) ++i;
        rows.append(cells);
    }
    return rows;
}

}  // namespace zuvo

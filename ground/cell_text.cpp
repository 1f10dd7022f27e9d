#include "ground/cell_text.h"

namespace zuvo {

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
        QStringList cells;
        for (;;) {
            QString cell;
            // A quoted cell runs to its closing quote; "" inside stands for one.
            if (i < n && text.at(i) == QLatin1Char('"')) {
                ++i;
                while (i < n) {
                    if (text.at(i) == QLatin1Char('"')) {
                        if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                            cell += QLatin1Char('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    cell += text.at(i++);
                }
            }
            while (i < n && text.at(i) != QLatin1Char('\t') && text.at(i) != QLatin1Char('\r') &&
                   text.at(i) != QLatin1Char('\n'))
                cell += text.at(i++);
            cells.append(cell);
            if (i < n && text.at(i) == QLatin1Char('\t')) {
                ++i;
                continue;
            }
            if (i < n) {
                if (text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
                ++i;
            }
            break;
        }
        rows.append(cells);
    }
    return rows;
}

}  // namespace zuvo

/*
 * Builds the macro command texts sent to the spreadsheet application and parses the replies it
 * sends back. Commands and names are measured in their single-byte wire form against fixed buffer
 * sizes, and ExcelError is thrown when one is too long. rowCells and textLines deal with
 * tab-separated rows in which a cell in double quotes may hold tabs or line breaks. The path
 * helpers pick a program or file name out of a command line or a path.
 */
#include "sheet/link/excel_text.h"

#include "ground/cell_text.h"
#include "sheet/link/dde_wire.h"

#include <QFileInfo>

namespace zuvo::exceltext {

QString selectCommand(int row, int col) {
    // R1C1 reference; row 3, column 2 gives [SELECT("R3C2")].
    return QStringLiteral("[SELECT(\"R%1C%2\")]").arg(row).arg(col);
}

QString formulaCommand(const QString& s, int row, int col) {
    QString text = s;
    // For example, a"b becomes a""b, giving [FORMULA("a""b","R1C1")].
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QStringLiteral("[FORMULA(\"") + text + QStringLiteral("\",\"R%1C%2\")]").arg(row).arg(col);
}

QByteArray commandBytes(const QString& cmd) {
    const QByteArray b = dde::toWire(cmd);
    // Measured after conversion to wire bytes: a 555-byte command passes, a 556-byte one throws.
    if (b.size() > CommandBufferSize - 1)
        throw ExcelError(QStringLiteral("Command too long for Excel (%1 bytes, at most %2)")
                             .arg(b.size())
                             .arg(CommandBufferSize - 1));
    return b;
}

QStringList textLines(const QString& text) {
    QStringList out;
    for (const QStringList& cells : cellRows(text)) out.append(cells.join(QLatin1Char('\t')));
    return out;
}

// Always returns at least one cell: an empty line gives one empty cell, and "a<tab>" gives "a" and
// "".
QStringList rowCells(const QString& line) {
    QStringList cells;
    const qsizetype n = line.size();
    qsizetype start = 0, i = 0;
    for (;;) {
        // Only a quote at the start of a cell opens a quoted part. A doubled quote inside it is
        // skipped as one, an unclosed quote runs to the end of the line, and any text after the
        // closing quote up to the next tab stays in the same cell.
        if (i < n && line.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (line.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && line.at(i + 1) == QLatin1Char('"')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        }
        while (i < n && line.at(i) != QLatin1Char('\t')) ++i;
        cells.append(line.mid(start, i - start));
        if (i >= n) break;
        start = ++i;
    }
    return cells;
}

// Only ASCII letters change, so code-page bytes above 127 match only when exactly equal.
static QByteArray asciiUpper(QByteArray b) {
    for (char& c : b)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return b;
}

// A name of 80 bytes passes; one of 81 throws.
static void checkName(const QByteArray& name, const char* what) {
    if (name.size() > NameBufferSize - 1)
        throw ExcelError(QStringLiteral("%1 name too long for Excel (%2 bytes, at most %3)")
                             .arg(QLatin1String(what))
                             .arg(name.size())
                             .arg(NameBufferSize - 1));
}

// Takes each bracketed name: "[Book1.xls]Sheet1<tab>[Book1.xls]Sheet2" adds Book1.xls once. The
// name ":" is skipped, and so is any name already in books.
void parseBooks(const QByteArray& topics, QStringList& books) {
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = topics.indexOf('[', from);
        if (open < 0) break;
        const qsizetype close = topics.indexOf(']', open + 1);
        if (close < 0) break;  // an unclosed "[" ends the list
        const QByteArray name = topics.mid(open + 1, close - open - 1);
        checkName(name, "Workbook");
        const QString book = dde::fromWire(name);
        if (book != QLatin1String(":") && !books.contains(book)) books.append(book);
        from = open + 1;
    }
}

void parseSheets(const QByteArray& topics, const QString& book, QStringList& sheets) {
    const QByteArray bookBytes = dde::toWire(book);
    checkName(bookBytes, "Workbook");
    const QByteArray bookUpper = asciiUpper(bookBytes);
    // Every topic is length-checked, including topics of other books, so one overlong topic
    // throws.
    for (const QByteArray& topic : topics.split('\t')) {
        checkName(topic, "Sheet");
        const qsizetype p = asciiUpper(topic).indexOf(bookUpper);
        if (p < 0) continue;
        // Skips the matched name and the byte after it: "[Book1.xls]Sheet1" with book Book1.xls
        // gives Sheet1.
        sheets.append(dde::fromWire(topic.mid(p + bookUpper.size() + 1)));
    }
}

QString removeFileExt(const QString& path) {
    const int slash = path.lastIndexOf('/');
    const int dot = path.lastIndexOf('.');
    // A dot that starts the file name is not treated as an extension: "dir/.rc" stays whole, and
    // "dir/prog.exe" gives "dir/prog".
    return dot > slash + 1 ? path.left(dot) : path;
}

QString fileNamePart(const QString& path) {
    // Either kind of slash ends the directory; with none, -1 + 1 returns the whole path.
    const int slash = qMax(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(slash + 1);
}

QString commandProgram(const QString& commandLine) {
    const QString line = commandLine.trimmed();
    if (line.startsWith('"')) {
        const int close = line.indexOf('"', 1);
        // An unclosed quote yields the rest of the line.
        return close < 0 ? line.mid(1) : line.mid(1, close - 1);
    }
    // An unquoted line that names an existing file is kept whole, so a path with blanks still
    // works.
    if (QFileInfo(line).isFile()) return line;
    const int blank = line.indexOf(' ');
    return blank < 0 ? line : line.left(blank);
}

}  // namespace zuvo::exceltext

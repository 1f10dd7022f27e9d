/*
 * Parses and checks bracketed macro command text, reads and writes R1C1 cell references and
 * "[book]sheet" topics, and formats cell data and numbers as text. parseMacroCommands walks the
 * text with one index that skipBlanks, readArguments and readArgument all advance by reference;
 * any malformed piece makes the whole parse return nothing. macroCommandProblem then checks each
 * parsed command's name and arguments, using parseR1C1 for references. r1c1Text, sheetTopic and
 * selectionText build reference text, cellDataText builds tab-separated rows, and numberText
 * builds text for values.
 */
#include "sheet/bridge/bridge_text.h"

#include <cmath>

#include "ground/quoted_text.h"

namespace zuvo::sheet {

namespace {

// A string argument is in double quotes, "" inside standing for one; an
// unclosed one makes the text malformed.
constexpr QuoteRules kMacroStrings{.openers = u"\""};

void skipBlanks(const QString& text, int& i) {
    while (i < text.size() && text.at(i).isSpace()) ++i;
}

// One argument at i: a string literal, or a bare word up to a separator, a
// bracket or a quote, blanks trimmed. Nothing for an unclosed literal.
std::optional<MacroArg> readArgument(const QString& text, int& i) {
    if (i < text.size() && kMacroStrings.opens(text.at(i))) {
        const auto literal = scanQuoted(text, i, kMacroStrings);
        if (!literal) return std::nullopt;
        // i moves to the literal's end as scanQuoted reports it, and the content comes back with
        // MacroArg's second member set to true.
        i = int(literal->end);
        return MacroArg{literal->content, true};
    }
    MacroArg arg;
    while (i < text.size() && !QStringView(u",;)\"[]").contains(text.at(i))) arg.text += text.at(i++);
    arg.text = arg.text.trimmed();
    return arg;
}

// The arguments after "(" up to and with its ")", separated by "," or ";".
// False when they are not well formed.
bool readArguments(const QString& text, int& i, QList<MacroArg>& args) {
    // "()" and "(  )" give no arguments at all, unlike "(,)", which gives two empty ones.
    skipBlanks(text, i);
    if (i < text.size() && text.at(i) == ')') {
        ++i;
        return true;
    }
    for (;;) {
        skipBlanks(text, i);
        const std::optional<MacroArg> arg = readArgument(text, i);
        if (!arg) return false;
        args.append(*arg);
        skipBlanks(text, i);
        // Text that ends before ")" is malformed.
        if (i >= text.size()) return false;
        const QChar after = text.at(i++);
        if (after == ')') return true;
        if (after != ',' && after != ';') return false;
    }
}

}  // namespace

std::optional<QList<MacroCommand>> parseMacroCommands(const QString& text) {
    QList<MacroCommand> out;
    const int n = text.size();
    int i = 0;
    skipBlanks(text, i);
    // Empty or all-blank text gives nothing, so a valid list always holds at least one command.
    if (i >= n) return std::nullopt;
    while (i < n) {
        // Only blanks may stand between commands; any other character fails the whole text.
        if (text.at(i) != '[') return std::nullopt;
        ++i;
        MacroCommand cmd;
        while (i < n && (text.at(i).isLetterOrNumber() || text.at(i) == '.' || text.at(i) == '_')) cmd.name += text.at(i++);
        if (cmd.name.isEmpty()) return std::nullopt;
        // Names are upper-cased so that macroCommandProblem compares against upper-case names
        // only; arguments keep their case.
        cmd.name = cmd.name.toUpper();
        skipBlanks(text, i);
        // The argument list is optional: "[HIDE]" and "[HIDE()]" both give no arguments, and
        // "[select(R1C1)] [hide]" gives SELECT with the bare word "R1C1", then HIDE.
        if (i < n && text.at(i) == '(') {
            ++i;
            if (!readArguments(text, i, cmd.args)) return std::nullopt;
        }
        skipBlanks(text, i);
        if (i >= n || text.at(i) != ']') return std::nullopt;
        ++i;
        out.append(cmd);
        skipBlanks(text, i);
    }
    return out;
}

static bool parseRef(const QString& s, int& row, int& col) {
    // Example: "r12c3" gives row 12 and column 3. The first "C" splits the text: c < 2 requires a
    // row digit, c + 1 < size requires a column digit, and only digits are allowed, so relative
    // forms such as "R[1]C" fail.
    const QString t = s.trimmed().toUpper();
    if (!t.startsWith('R')) return false;
    const int c = t.indexOf('C');
    if (c < 2 || c + 1 >= t.size()) return false;
    bool ok1 = false, ok2 = false;
    const QString r = t.mid(1, c - 1), cc = t.mid(c + 1);
    for (QChar ch : r + cc)
        if (!ch.isDigit()) return false;
    row = r.toInt(&ok1);
    col = cc.toInt(&ok2);
    // Rows and columns count from 1 and must stay within MaxRow and MaxCol.
    return ok1 && ok2 && row >= 1 && row <= MaxRow && col >= 1 && col <= MaxCol;
}

std::optional<CellBlock> parseR1C1(const QString& text) {
    CellBlock b;
    // More than one ":" fails, and a single reference makes a one-cell block.
    const QStringList parts = text.split(':');
    if (parts.size() > 2) return std::nullopt;
    if (!parseRef(parts.at(0), b.row1, b.col1)) return std::nullopt;
    if (parts.size() == 2) {
        if (!parseRef(parts.at(1), b.row2, b.col2)) return std::nullopt;
    } else {
        b.row2 = b.row1;
        b.col2 = b.col1;
    }
    // Corners must come top-left first; reversed ones are refused, not swapped.
    if (b.row2 < b.row1 || b.col2 < b.col1) return std::nullopt;
    // The cell count is multiplied in 64 bits, so a large block cannot overflow int before the
    // comparison with MaxBlockCells.
    if (qint64(b.rows()) * b.cols() > MaxBlockCells) return std::nullopt;
    return b;
}

QString r1c1Text(const CellBlock& b) {
    QString s = QStringLiteral("R%1C%2").arg(b.row1).arg(b.col1);
    // One cell prints as "R1C1" and a block as "R1C1:R2C3", the forms parseR1C1 reads back.
    if (b.row2 != b.row1 || b.col2 != b.col1) s += QStringLiteral(":R%1C%2").arg(b.row2).arg(b.col2);
    return s;
}

std::optional<SheetTopic> parseSheetTopic(const QString& topic) {
    if (!topic.startsWith('[')) return std::nullopt;
    // The first "]" ends the book name: "[Book1]Sheet1" gives Book1 and Sheet1. close < 2 refuses
    // an empty book, as in "[]S", and close + 1 >= size refuses an empty sheet.
    const int close = topic.indexOf(']');
    if (close < 2 || close + 1 >= topic.size()) return std::nullopt;
    return SheetTopic{topic.mid(1, close - 1), topic.mid(close + 1)};
}

QString sheetTopic(const QString& book, const QString& sheet) {
    return QStringLiteral("[") + book + QStringLiteral("]") + sheet;
}

static bool plainName(const QString& s) {
    // An empty name counts as plain.
    for (QChar c : s)
        if (!c.isLetterOrNumber() && c != '_' && c != '.') return false;
    return true;
}

QString selectionText(const QString& book, const QString& sheet, const CellBlock& sel) {
    QString ref = sheetTopic(book, sheet);
    // A name with other characters puts the whole topic in apostrophes and doubles any inside:
    // book "My Book" and sheet "S" give "'[My Book]S'!R1C1".
    if (!plainName(book) || !plainName(sheet)) {
        ref.replace('\'', QStringLiteral("''"));
        ref = '\'' + ref + '\'';
    }
    return ref + '!' + r1c1Text(sel);
}

QString cellDataText(const QList<QStringList>& rows) {
    QString out;
    for (const QStringList& r : rows) {
        QStringList cells;
        cells.reserve(r.size());
        for (const QString& c : r) cells.append(quotedCell(c));
        // Cells are written by quotedCell and separated by tabs, and every row, the last included,
        // ends with CR LF.
        out += cells.join('\t') + QStringLiteral("\r\n");
    }
    return out;
}

QString macroCommandProblem(const MacroCommand& cmd) {
    const QString& n = cmd.name;
    const int argc = int(cmd.args.size());
    // An empty result means the command is acceptable, while any other text names the problem.
    // arg(i) is empty for an absent argument, so a missing argument and an empty one are treated
    // alike.
    auto arg = [&](int i) { return i < argc ? cmd.args.at(i).text : QString(); };
    auto needs = [&](int min, int max) { return argc >= min && argc <= max; };
    const QString bad = n + QStringLiteral(": malformed arguments");
    if (n == QLatin1String("SELECT")) return needs(1, 1) && parseR1C1(arg(0)) ? QString() : bad;
    if (n == QLatin1String("FORMULA"))
        return needs(1, 2) && (argc < 2 || parseR1C1(arg(1))) ? QString() : bad;
    if (n == QLatin1String("FORMAT.NUMBER")) return needs(1, 1) && !arg(0).isEmpty() ? QString() : bad;
    // WORKBOOK.INSERT accepts no argument, an empty one or "1".
    if (n == QLatin1String("WORKBOOK.INSERT"))
        return needs(0, 1) && (arg(0).isEmpty() || arg(0) == QLatin1String("1")) ? QString() : bad;
    if (n == QLatin1String("OPEN")) {
        // Further arguments (links, read-only, ...) are accepted and ignored.
        if (argc < 1 || arg(0).isEmpty()) return bad;
        // A relative path is refused with its own message.
        if (!arg(0).startsWith('/')) return QStringLiteral("OPEN needs an absolute path");
        return {};
    }
    if (n == QLatin1String("HIDE")) return needs(0, 0) ? QString() : bad;
    if (n == QLatin1String("UNHIDE") || n == QLatin1String("ACTIVATE") || n == QLatin1String("WORKBOOK.ACTIVATE"))
        return needs(1, 1) && !arg(0).isEmpty() ? QString() : bad;
    if (n == QLatin1String("CLOSE")) return needs(0, 1) ? QString() : bad;
    if (n == QLatin1String("RUN")) {
        // RUN needs text before and after its last "!", as in "Book1!Macro"; bang > 0 also fails
        // when there is no "!" at all (-1).
        const int bang = arg(0).lastIndexOf('!');
        return needs(1, 2) && bang > 0 && bang + 1 < arg(0).size() ? QString() : bad;
    }
    // Any other name is reported as unknown.
    return QStringLiteral("unknown command %1").arg(n);
}

QString numberText(double value) {
    // Whole numbers below 1e15 in size print without a decimal point, so 3.0 gives "3". Everything
    // else, non-finite values included, uses up to 15 significant digits: 0.1 gives "0.1" and 1e15
    // gives "1e+15".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

}  // namespace zuvo::sheet

#pragma once
// What the bridge reads and writes on the wire, as pure functions: macro
// commands, R1C1 references, topics, selection texts and cell blocks.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "ground/cell_text.h"

namespace zuvo::sheet {

struct MacroArg {
    QString text;
    bool quoted = false;  // a string literal (its "" already made one ")
};

struct MacroCommand {
    QString name;  // upper-cased, e.g. "WORKBOOK.INSERT"
    QList<MacroArg> args;
};

// Parses one execute: one or more "[NAME(args)]" in a row. Arguments are
// string literals with doubled quotes, or bare words and numbers, separated
// by "," or ";". Nothing when the text is not well formed.
std::optional<QList<MacroCommand>> parseMacroCommands(const QString& text);

// One cell block, 1-based and inclusive.
struct CellBlock {
    int row1 = 0, col1 = 0, row2 = 0, col2 = 0;
    int rows() const { return row2 - row1 + 1; }
    int cols() const { return col2 - col1 + 1; }
};
inline constexpr int MaxRow = 1048576;
inline constexpr int MaxCol = 16384;
inline constexpr qint64 MaxBlockCells = 4 * 1024 * 1024;  // larger blocks are refused
// A poke or execute the office could not finish within a bounded time is
// refused by its size before anything of it runs.
inline constexpr qint64 MaxPokeCells = 200000;
inline constexpr qint64 MaxPokeBytes = 8 * 1024 * 1024;
inline constexpr qint64 MaxExecuteBytes = 64 * 1024;

// "R2C1:R201C6" or "R3C2" (letters R and C in any case); nothing when
// malformed, reversed, outside the sheet or larger than MaxBlockCells.
std::optional<CellBlock> parseR1C1(const QString& text);
QString r1c1Text(const CellBlock& b);

// "[Book]Sheet" -> book and sheet; nothing for other topics.
struct SheetTopic {
    QString book, sheet;
};
std::optional<SheetTopic> parseSheetTopic(const QString& topic);
QString sheetTopic(const QString& book, const QString& sheet);

// "[Book1]Sheet1!R1C1"; in single quotes when a name holds a blank or
// another character outside letters, digits, "_" and ".".
QString selectionText(const QString& book, const QString& sheet, const CellBlock& sel);

// Poke data is read with cellRows; a cell is quoted with quotedCell.
using zuvo::cellRows;
using zuvo::quotedCell;
// Request reply: every row followed by CR LF, cells joined by tabs; a cell
// holding a tab or line break, or beginning with a double quote, is quoted.
QString cellDataText(const QList<QStringList>& rows);

// What a macro command list needs before any of it runs: a known command
// with arguments of the right form. Empty when it may run, else the reason.
QString macroCommandProblem(const MacroCommand& cmd);

// A number cell as text: integers without decimals, others with up to 15
// significant digits.
QString numberText(double value);

}  // namespace zuvo::sheet

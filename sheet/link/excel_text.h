#pragma once
// Texts the link component sends and parses, as pure functions.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace zuvo {

// Every failure of the link component: a general exception with a fixed message.
class ExcelError : public std::runtime_error {
public:
    explicit ExcelError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

namespace exceltext {

inline constexpr int CommandBufferSize = 556;  // zero-terminated command: at most 555 bytes
inline constexpr int NameBufferSize = 81;      // zero-terminated workbook, sheet or topic name

QString selectCommand(int row, int col);
// The text goes in as a string argument: its double quotes are doubled so it
// cannot end the argument early.
QString formulaCommand(const QString& s, int row, int col);
// The command as single-byte text; refuses one longer than the command buffer.
QByteArray commandBytes(const QString& cmd);

// Splits a block reply into one line per sheet row: at CR LF, CR or LF outside
// quoted cells; a final line break adds no empty line. A cell in double quotes
// (holding tabs or line breaks) comes back unquoted; cells stay joined by tabs.
QStringList textLines(const QString& text);

// The cells of one buffered row: split at tabs outside quoted cells, quoted
// cells left as they are.
QStringList rowCells(const QString& line);

// Appends the workbook names of a "Topics" reply not yet in `books`.
void parseBooks(const QByteArray& topics, QStringList& books);
// Appends what follows the bracketed name of `book` in every topic holding
// it (matched as an upper-case substring).
void parseSheets(const QByteArray& topics, const QString& book, QStringList& sheets);

// "dir/prog.exe" -> "dir/prog": drops the extension of the file name only.
QString removeFileExt(const QString& path);
QString fileNamePart(const QString& path);
// The program of a start command line: the quoted part, or the whole line
// when it names a file, or the part before the first blank.
QString commandProgram(const QString& commandLine);

}  // namespace exceltext
}  // namespace zuvo

#pragma once
#include <QPoint>
#include <QSize>
// Our automation object for the spreadsheet application: Calc through UNO.
// Reading: create a hidden instance, open a workbook hidden, the active
// sheet's used range, cell texts one by one or as one block, quit.
// Export: a table written to a real .xls (BIFF8), and a new untitled
// workbook made from a file used as a template, shown to the user.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>

#include "sheet/uno/lo_session.h"
#include "sheet/uno/package_check.h"

namespace zuvo::uno {

class SpreadsheetApplication {
public:
    SpreadsheetApplication();
    ~SpreadsheetApplication();  // quit()
    SpreadsheetApplication(const SpreadsheetApplication&) = delete;
    SpreadsheetApplication& operator=(const SpreadsheetApplication&) = delete;

    // Starts a hidden instance of our own. Throws LoError when the office
    // cannot be started or reached.
    void create();
    // The same, confined (LoOptions::confined): the office sees no folder of
    // ours but `readableFolder`, read-only, and shows texts in `locale`.
    // Throws SandboxError when the sandbox cannot be started.
    void createConfined(const QString& readableFolder, const QString& locale);
    // Reaches the program-wide instance for showing workbooks (visible when a
    // display exists), starting it when it is not running. It outlives this
    // object: quit() leaves it alone.
    void createShared();

    // Opens a workbook hidden and read-only, with macros and links off; its
    // active sheet becomes the sheet read below. Throws LoError when the file
    // cannot be opened or is not a spreadsheet.
    void open(const QString& path);

    // The active sheet's used range: its row and column counts.
    int usedRowCount();
    int usedColumnCount();

    // The first cell with content to the right of `column`, from sheet row
    // `fromRow` on (both 1-based), row by row: its column and row, or a null
    // point when there is none. One query, no cell read.
    QPoint firstFilledCellRightOf(int column, int fromRow = 1);

    // Text of one cell (1-based), one remote call per step: numbers in the
    // default number form, dates in the date form, empty as "", trimmed.
    QString cellText(int row, int column);
    // Rows 1..rows, columns 1..columns from A1 in a few block calls; the
    // texts are those cellText() gives. A cell showing an error value
    // (#DIV/0!, #N/A, ...) is refused with its address: it holds no text.
    QList<QStringList> readBlock(int rows, int columns);
    // The first formula of rows 1..rows, columns 1..columns that reads
    // outside the workbook (INDIRECT, an external reference, WEBSERVICE,
    // DDE, ...) or whose value changes by itself (NOW, TODAY, RAND, ...):
    // a plain reason naming its cell, empty when there is none. Formulas are
    // otherwise read by their stored results, never recalculated.
    QString unsafeFormula(int rows, int columns);
    // The first formula of the active sheet, within the first `rows` rows and
    // `columns` columns, whose file holds no stored result (the office would
    // have to calculate it): a plain reason naming its cell, empty when none.
    QString formulaWithoutResult(int rows, int columns) const;
    // Sheet rows 2..rows of the active sheet the clerk does not see, in
    // ascending order: hidden ones, and those a filter hides (`filtered`).
    // One query for all rows, one call per such row.
    struct HiddenRow {
        int row = 0;  // 1-based
        bool filtered = false;
    };
    std::vector<HiddenRow> hiddenRows(int rows);
    // In the given columns (1-based) of a block from readBlock, a number
    // whose cell carries a format of its own (leading zeros, a date form,
    // ...) becomes the text the cell shows, trimmed: 88 shown "088" reads
    // "088". Numbers in the general format keep readBlock's text. A number
    // in a date or time form below row 1 is refused with its address
    // (LoError): the office writes it in its own locale's form.
    void useShownTexts(QList<QStringList>& block, const QList<int>& columns);

    // Closes the opened workbook and ends our own hidden instance.
    void quit();

    // Writes captions and rows into a new hidden workbook and stores it as a
    // BIFF8 .xls ("MS Excel 97"), replacing the file. Numbers stay numbers,
    // date-times become date cells, the rest text. Throws LoError.
    void exportXls(const QString& path, const QStringList& captions, const QList<QList<QVariant>>& rows);
    // Rows written from A1 into a new hidden workbook stored with the given
    // filter ("MS Excel 97", "Calc MS Excel 2007 XML", "calc8", or
    // "Text - txt - csv (StarCalc)" as UTF-8 with commas). Texts stay texts,
    // never formulas.
    void writeWorkbook(const QString& path, const QString& filterName, const QList<QList<QVariant>>& rows);
    // The same with more sheets after the first (name and rows), stored with
    // sheet `activeSheet` (0-based) as the workbook's active one, and
    // encrypted with `password` when one is given.
    using NamedSheet = std::pair<QString, QList<QList<QVariant>>>;
    void writeWorkbook(const QString& path, const QString& filterName, const QList<QList<QVariant>>& rows,
                       const QList<NamedSheet>& moreSheets, int activeSheet, const QString& password = {});
    // A new untitled workbook made from the file used as a template, with
    // macros and events off, shown. Returns the new document.
    css::uno::Reference<css::lang::XComponent> addFromTemplate(const QString& path);

    LoSession* session() const { return session_.get(); }

    // The program-wide instance behind createShared() (null when none).
    static LoSession* sharedSession();
    // Ends it (tests) or lets it run on under the user (program end).
    static void endSharedSession(bool terminateOffice);

    // The texts cellText()/readBlock() give for a number or a date serial.
    static QString numberText(double v);
    static QString dateText(double serial, const QDate& nullDate);

private:
    void closeDocument();
    void requireSheet() const;
    QSize usedExtent();  // columns x rows of the active sheet's used range
    bool isDateFormat(sal_Int32 key);
    bool isGeneralFormat(sal_Int32 key);
    QString textOfValue(double v, bool isDate) const;

    void requireSession() const;

    std::shared_ptr<LoSession> session_;  // our own hidden instance or the shared one
    bool own_ = false;
    css::uno::Reference<css::lang::XComponent> doc_;
    css::uno::Reference<css::sheet::XSpreadsheet> sheet_;
    css::uno::Reference<css::util::XNumberFormats> formats_;
    QDate nullDate_;
    std::map<sal_Int32, bool> dateFormat_;
    std::map<sal_Int32, bool> generalFormat_;
    WorkbookFacts facts_;  // of the opened file, found before the office read it
};

}  // namespace zuvo::uno

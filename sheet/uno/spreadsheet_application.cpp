/*
 * Drives an office session over UNO for two jobs: reading one uploaded workbook's active sheet as
 * text, and writing rows out as new workbooks. A SpreadsheetApplication holds either a session it
 * started (create, createConfined) or the process-wide one kept in sharedSlot (createShared). open
 * must come after one of these; it loads the file through loadSpreadsheetQuietly and keeps the
 * document, its active sheet, its number formats, its null date and its WorkbookFacts. The readers
 * need that open sheet; they bound their remote calls with CallDeadline and turn office exceptions
 * into LoError with a plain Korean message. closeDocument drops all per-document state, quit also
 * ends a session this object started, and writing builds, stores and closes a separate new
 * document.
 */
#include "sheet/uno/spreadsheet_application.h"

#include "sheet/uno/quiet_load.h"
#include "ground/sql_text.h"

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XUniqueCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace zuvo::uno {

using namespace css::uno;
using css::beans::PropertyValue;

namespace {

// The address of a sheet's used area.
css::table::CellRangeAddress usedAreaOf(const Reference<css::sheet::XSpreadsheet>& sheet) {
    // The cursor spans from the first to the last used cell, so the address covers the used area
    // even when its top-left is not A1.
    Reference<css::sheet::XUsedAreaCursor> cur(sheet->createCursor(), UNO_QUERY_THROW);
    cur->gotoStartOfUsedArea(false);
    cur->gotoEndOfUsedArea(true);
    return Reference<css::sheet::XCellRangeAddressable>(cur, UNO_QUERY_THROW)->getRangeAddress();
}

PropertyValue prop(const char* name, const Any& value) {
    PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// Copies the listed properties into a UNO sequence, keeping their order.
Sequence<PropertyValue> props(std::initializer_list<PropertyValue> list) {
    Sequence<PropertyValue> s(sal_Int32(list.size()));
    PropertyValue* out = s.getArray();
    for (const PropertyValue& p : list) *out++ = p;
    return s;
}

// What the user reads about an office failure being handled: a plain reason,
// never the office's internal message.
QString failureText() { return plainOfficeFailure(QStringLiteral("스프레드시트 프로그램이 요청을 처리하지 못했습니다")); }

// The same, when the call was bounded: a call the deadline ended says so.
QString failureText(const CallDeadline& bound) {
    // The deadline is checked before the exception's type, so a call the deadline cut off reports
    // the timeout text even when the office threw a disposal exception.
    if (bound.expired()) return officeTimeoutText();
    return failureText();
}

// Each area of the range whose cells share a number format the predicate
// wants: the office gives a range's cells as a few areas of equal format.
void forFormatAreas(const Reference<css::table::XCellRange>& range, const std::function<bool(sal_Int32 key)>& wanted,
                    const std::function<void(const css::table::CellRangeAddress&)>& each) {
    // Each group is the set of ranges sharing one number format. wanted is called once per group,
    // and each once per range address of an accepted group. The addresses are not clipped here;
    // callers clip them to their own block.
    Reference<css::container::XIndexAccess> groups(
        Reference<css::sheet::XUniqueCellFormatRangesSupplier>(range, UNO_QUERY_THROW)->getUniqueCellFormatRanges(),
        UNO_QUERY_THROW);
    for (sal_Int32 g = 0; g < groups->getCount(); ++g) {
        Reference<css::beans::XPropertySet> ps(groups->getByIndex(g), UNO_QUERY_THROW);
        sal_Int32 key = 0;
        ps->getPropertyValue("NumberFormat") >>= key;
        if (!wanted(key)) continue;
        for (const auto& a : Reference<css::sheet::XSheetCellRanges>(ps, UNO_QUERY_THROW)->getRangeAddresses()) each(a);
    }
}

// "3행 B열": a cell's address as the upload's messages give it.
QString cellWhere(sal_Int32 row0, sal_Int32 column0) {
    QString letters;
    // Builds the column letters from the 1-based number. column0 = 27 gives c = 28 → 'B', then c =
    // 1 → 'A', then c = 0 ends, so "AB"; with row0 = 2 the text is "3행 AB열".
    for (int c = column0 + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
    return QStringLiteral("%1행 %2열").arg(row0 + 1).arg(letters);
}

// Blocks read per remote call; keeps each answer a few megabytes at most.
constexpr int kBlockRows = 20000;

// CSV output gets fixed FilterOptions, and every store overwrites an existing file at the path.
Sequence<PropertyValue> storeArgs(const QString& filterName) {
    if (filterName.startsWith(QStringLiteral("Text - txt - csv")))
        return props({prop("FilterName", Any(toOU(filterName))),
                      prop("FilterOptions", Any(OUString("44,34,76,1"))), prop("Overwrite", Any(true))});
    return props({prop("FilterName", Any(toOU(filterName))), prop("Overwrite", Any(true))});
}

// The slot is heap-allocated and never freed, so static teardown does not destroy its LoSession.
// Every createShared caller copies its session from this one pointer.
std::shared_ptr<LoSession>& sharedSlot() {
    // Not ended at exit: the shown office runs on under the user.
    static auto* session = new std::shared_ptr<LoSession>();
    return *session;
}

// A running flag alone is not trusted. A light remote call checks that the office still answers,
// and any UNO exception counts as no answer.
bool answers(LoSession& s) {
    if (!s.running()) return false;
    try {
        s.desktop()->getComponents();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace

SpreadsheetApplication::SpreadsheetApplication() = default;

SpreadsheetApplication::~SpreadsheetApplication() { quit(); }

void SpreadsheetApplication::create() {
    // Does nothing on an object that already holds a session, including a shared one.
    if (session_) return;
    auto s = std::make_shared<LoSession>();
    s->start();  // LoError passes to the caller
    // start runs before the session is stored, so a start that throws leaves this object without a
    // session and create can be tried again.
    session_ = std::move(s);
    own_ = true;
}

// Same as create, but the office is confined to readableFolder and uses the given locale; a
// LoError from start passes to the caller.
void SpreadsheetApplication::createConfined(const QString& readableFolder, const QString& locale) {
    if (session_) return;
    LoOptions o;
    o.confined = true;
    o.readableFolder = readableFolder;
    o.locale = locale;
    auto s = std::make_shared<LoSession>(o);
    s->start();
    session_ = std::move(s);
    own_ = true;
}

void SpreadsheetApplication::createShared() {
    if (session_) return;
    std::shared_ptr<LoSession>& shared = sharedSlot();
    // A shared office that no longer answers is ended and replaced, so callers never receive a
    // session that does not respond.
    if (shared && !answers(*shared)) {
        shared->terminate();  // ends what is left of it
        shared.reset();
    }
    if (!shared) {
        LoOptions o;
        o.visible = true;
        auto s = std::make_shared<LoSession>(o);
        s->start();
        shared = std::move(s);
        // When the program ends, a shown office stays with the user; one
        // nobody can see is ended.
        static bool hooked = false;
        // The quit hook is connected at most once per process, and only when a Qt application
        // exists. It ends the shared session, terminating the office only when nobody can see it.
        if (!hooked && QCoreApplication::instance()) {
            hooked = true;
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
                if (LoSession* running = sharedSession()) endSharedSession(!running->visible());
            });
        }
    }
    // This object shares ownership; own_ false keeps quit from terminating an office that others
    // use.
    session_ = shared;
    own_ = false;
}

LoSession* SpreadsheetApplication::sharedSession() { return sharedSlot().get(); }

// Clears the process-wide slot. Objects that copied the pointer keep their LoSession alive but
// find it terminated or detached.
void SpreadsheetApplication::endSharedSession(bool terminateOffice) {
    std::shared_ptr<LoSession>& shared = sharedSlot();
    if (!shared) return;
    if (terminateOffice)
        shared->terminate();
    else
        shared->detach();
    shared.reset();  // objects still holding it see a session that is not running
}

void SpreadsheetApplication::requireSession() const {
    // A session that has stopped running counts the same as no session.
    if (!session_ || !session_->running()) throw LoError("the spreadsheet application is not running");
}

void SpreadsheetApplication::open(const QString& path) {
    requireSession();
    // Any previous workbook is closed first, so a failed open leaves no document open.
    closeDocument();
    const QString name = QFileInfo(path).fileName();
    QuietLoadOptions o;
    // Only a document with a view of its own takes the active sheet its file
    // names (a hidden load always starts on the first sheet); our own office
    // is headless, so nothing is shown either way.
    o.hidden = session_->visible();
    // Read-only with macros never run. facts_ is filled by the load's zip or flat-XML pass and is
    // later read by formulaWithoutResult.
    o.readOnly = true;
    o.noMacros = true;
    o.facts = &facts_;
    o.hiddenWhenOneSheet = true;
    o.textOnlyFromCsv = true;
    // One deadline covers the whole open, from load to format settings.
    CallDeadline bound(session_.get());
    try {
        doc_ = loadSpreadsheetQuietly(*session_, QFileInfo(path).absoluteFilePath(), o);
    } catch (const QuietLoadError&) {
        // A refusal raised before the deadline keeps its own kind and message. Once the deadline
        // has expired, the message is replaced with the timeout text from failureText.
        if (!bound.expired()) throw;
        throw LoError(QStringLiteral("파일을 열 수 없습니다: %1 - %2").arg(name, failureText(bound)).toStdString());
    }
    Reference<css::sheet::XSpreadsheetDocument> sdoc(doc_, UNO_QUERY);
    if (!sdoc.is()) {
        closeDocument();
        throw LoError(QStringLiteral("스프레드시트 문서가 아닙니다: %1").arg(name).toStdString());
    }
    QString hiddenSheet;
    try {
        Reference<css::frame::XModel> model(doc_, UNO_QUERY_THROW);
        // The active sheet comes from the view when the document has a controller. Otherwise
        // sheet_ stays empty and the first sheet is used.
        Reference<css::sheet::XSpreadsheetView> view(model->getCurrentController(), UNO_QUERY);
        if (view.is()) sheet_ = view->getActiveSheet();
        if (!sheet_.is()) {
            Reference<css::container::XIndexAccess> sheets(sdoc->getSheets(), UNO_QUERY_THROW);
            sheet_.set(sheets->getByIndex(0), UNO_QUERY_THROW);
        }
        // A hidden sheet is not what the clerk sees: a workbook whose active
        // sheet is hidden is refused rather than read.
        bool shown = true;
        // If reading IsVisible gives no boolean, shown stays true and the sheet counts as shown.
        Reference<css::beans::XPropertySet>(sheet_, UNO_QUERY_THROW)->getPropertyValue("IsVisible") >>= shown;
        if (!shown) hiddenSheet = toQ(Reference<css::container::XNamed>(sheet_, UNO_QUERY_THROW)->getName());
        Reference<css::util::XNumberFormatsSupplier> fs(doc_, UNO_QUERY_THROW);
        formats_ = fs->getNumberFormats();
        css::util::Date nd;
        // NullDate is the serial origin of this document's date values; dateText counts days from
        // it.
        fs->getNumberFormatSettings()->getPropertyValue("NullDate") >>= nd;
        nullDate_ = QDate(nd.Year, nd.Month, nd.Day);
        // An invalid date falls back to 1899-12-30, the same origin cellValue uses when writing.
        if (!nullDate_.isValid()) nullDate_ = QDate(1899, 12, 30);
    } catch (const Exception&) {
        // The reason is taken while this exception is still being handled and the open's deadline
        // is still the one tested, before closeDocument makes office calls of its own.
        const QString why = failureText(bound);
        closeDocument();
        throw LoError(QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(name, why).toStdString());
    }
    // Checked outside the try, so this refusal is not turned into the read-failure message above.
    if (!hiddenSheet.isNull()) {
        closeDocument();
        throw LoError(QStringLiteral("업로드할 수 없습니다: %1 - 활성 시트 \"%2\"이(가) 숨겨진 시트입니다. 시트를 보이게 하고 저장해 주세요.")
                          .arg(name, hiddenSheet)
                          .toStdString());
    }
}

void SpreadsheetApplication::requireSheet() const {
    if (!sheet_.is()) throw LoError("no workbook is open");
}

// Width and height of the used area, counted from its own top-left rather than from A1. A sheet
// used from C3 to E10 gives 3 columns by 8 rows.
QSize SpreadsheetApplication::usedExtent() {
    requireSheet();
    CallDeadline bound(session_.get());
    try {
        const auto a = usedAreaOf(sheet_);
        return QSize(a.EndColumn - a.StartColumn + 1, a.EndRow - a.StartRow + 1);
    } catch (const Exception&) {
        throw LoError(failureText(bound).toStdString());
    }
}

// column is a 1-based column, and it is used directly as the 0-based index of the next one: column
// 3 (C) starts the search at D. fromRow is 1-based. Returns a 1-based point (x column, y row), or
// a null QPoint when nothing is filled there.
QPoint SpreadsheetApplication::firstFilledCellRightOf(int column, int fromRow) {
    requireSheet();
    CallDeadline bound(session_.get());
    try {
        const auto used = usedAreaOf(sheet_);
        // Nothing lies beyond the used area, so no query is made.
        if (used.EndColumn < column || used.EndRow < fromRow - 1) return {};
        // One query for the cells with content in the columns beyond, not a read of them.
        Reference<css::sheet::XCellRangesQuery> beyond(
            sheet_->getCellRangeByPosition(column, fromRow - 1, used.EndColumn, used.EndRow), UNO_QUERY_THROW);
        using namespace css::sheet::CellFlags;
        const auto filled = beyond->queryContentCells(VALUE | DATETIME | STRING | FORMULA)->getRangeAddresses();
        QPoint first;
        // Each returned area is filled throughout, so its top-left is a filled cell. The topmost,
        // then leftmost, of these top-lefts is the first filled cell in reading order.
        for (const auto& a : filled)
            if (first.isNull() || a.StartRow + 1 < first.y() || (a.StartRow + 1 == first.y() && a.StartColumn + 1 < first.x()))
                first = QPoint(a.StartColumn + 1, a.StartRow + 1);
        return first;
    } catch (const Exception&) {
        throw LoError(failureText(bound).toStdString());
    }
}

// Both counts read the used area afresh, one remote call each.
int SpreadsheetApplication::usedRowCount() { return usedExtent().height(); }

int SpreadsheetApplication::usedColumnCount() { return usedExtent().width(); }

// Cached per key for the open document, and closeDocument clears the cache. A key whose lookup
// fails is cached as not a date. A time-only format also counts, so its values read as date text.
bool SpreadsheetApplication::isDateFormat(sal_Int32 key) {
    auto it = dateFormat_.find(key);
    if (it != dateFormat_.end()) return it->second;
    bool date = false;
    try {
        sal_Int16 type = 0;
        formats_->getByKey(key)->getPropertyValue("Type") >>= type;
        date = (type & (css::util::NumberFormat::DATE | css::util::NumberFormat::TIME)) != 0;
    } catch (const Exception&) {
    }
    dateFormat_[key] = date;
    return date;
}

bool SpreadsheetApplication::isGeneralFormat(sal_Int32 key) {
    auto it = generalFormat_.find(key);
    if (it != generalFormat_.end()) return it->second;
    // Key 0 counts as general without asking the office. Other keys compare their upper-cased
    // format string with GENERAL and STANDARD. A failed lookup keeps the key-0 result and is
    // cached too.
    bool general = key == 0;
    try {
        OUString form;
        formats_->getByKey(key)->getPropertyValue("FormatString") >>= form;
        const QString f = toQ(form).toUpper();
        general = general || f == QLatin1String("GENERAL") || f == QLatin1String("STANDARD");
    } catch (const Exception&) {
    }
    generalFormat_[key] = general;
    return general;
}

QString SpreadsheetApplication::numberText(double v) {
    // Zero, including negative zero, prints as "0".
    if (v == 0) return QStringLiteral("0");
    // Whole values under 1e15 print as integers: 3.0 gives "3" and -42.0 gives "-42". Others use
    // up to 15 significant digits in the C locale, so 0.1 gives "0.1" and 1e15 gives "1e+15".
    if (std::floor(v) == v && std::fabs(v) < 1e15) return QString::number(qint64(v));
    return QLocale::c().toString(v, 'g', 15);
}

QString SpreadsheetApplication::dateText(double serial, const QDate& nullDate) {
    // Whole seconds, as the date form shows them.
    const qint64 secs = qint64(std::llround(serial * 86400.0));
    // Days are rounded toward earlier dates, so the time of day is never negative. serial -0.25
    // gives secs -21600, days -1 and sod 64800: 18:00:00 on the day before the null date.
    const qint64 days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    const int sod = int(secs - days * 86400);
    const QDate d = nullDate.addDays(days);
    const QTime t = QTime(0, 0).addSecs(sod);
    // A whole day prints as a date only, a value in the null date's own day as a time only, and
    // anything else as both. 45000.5 prints the date 45000 days after the null date followed by
    // "12:00:00".
    if (sod == 0) return d.toString(QStringLiteral("yyyy-MM-dd"));
    if (days == 0) return t.toString(QStringLiteral("hh:mm:ss"));
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + t.toString(QStringLiteral("hh:mm:ss"));
}

QString SpreadsheetApplication::textOfValue(double v, bool isDate) const {
    return isDate ? dateText(v, nullDate_) : numberText(v);
}

// row and column are 1-based. A number is written as date text or plain number text according to
// its own format's kind.
QString SpreadsheetApplication::cellText(int row, int column) {
    requireSheet();
    CallDeadline bound(session_.get());
    try {
        Reference<css::table::XCell> cell = sheet_->getCellByPosition(column - 1, row - 1);
        switch (cell->getType()) {
        case css::table::CellContentType_EMPTY:
            return {};
        case css::table::CellContentType_TEXT:
            return zuvo::trimBlanks(toQ(Reference<css::text::XText>(cell, UNO_QUERY_THROW)->getString()));
        case css::table::CellContentType_VALUE: {
            sal_Int32 key = 0;
            Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW)->getPropertyValue("NumberFormat") >>= key;
            return textOfValue(cell->getValue(), isDateFormat(key));
        }
        case css::table::CellContentType_FORMULA: {
            Reference<css::beans::XPropertySet> ps(cell, UNO_QUERY_THROW);
            sal_Int32 result = 0;
            ps->getPropertyValue("FormulaResultType2") >>= result;
            // A formula reads by its stored result type: a number result like a value cell, a
            // string result as its trimmed text.
            if (result == css::sheet::FormulaResult::VALUE) {
                sal_Int32 key = 0;
                ps->getPropertyValue("NumberFormat") >>= key;
                return textOfValue(cell->getValue(), isDateFormat(key));
            }
            if (result == css::sheet::FormulaResult::STRING)
                return zuvo::trimBlanks(toQ(Reference<css::text::XText>(cell, UNO_QUERY_THROW)->getString()));
            return {};  // an error value reads as empty; the block read refuses it
        }
        default:
            return {};
        }
    } catch (const Exception&) {
        throw LoError(failureText(bound).toStdString());
    }
}

namespace {

// Why a formula may not be read by its stored result: it names another
// document or the outside, or its value changes by itself. Empty when it
// may. Function names are the office's English ones.
QString formulaProblem(const QString& formula) {
    // Texts in quotes are no function names (an INDIRECT's argument is
    // caught by the function itself).
    QString bare;
    bool inText = false;
    // A quote flips the in-text state, so a doubled quote flips it twice and stays in text.
    // =A1&"NOW()" leaves "=A1&" to check, and NOW is not found.
    for (QChar c : formula) {
        if (c == QLatin1Char('"')) inText = !inText;
        else if (!inText) bare += c;
    }
    const QString upper = bare.toUpper();
    static const QRegularExpression outside(
        QStringLiteral("\\b(INDIRECT|WEBSERVICE|FILTERXML|DDE|HYPERLINK|INFO|CELL|ENCODEURL)\\s*\\("));
    static const QRegularExpression volatileFn(
        QStringLiteral("\\b(NOW|TODAY|RAND|RANDBETWEEN|RAND\\.NV|RANDBETWEEN\\.NV|RANDARRAY|OFFSET)\\s*\\("));
    // An external reference: 'file:///...'#$Sheet.A1, or a link to a source.
    if (upper.contains(QLatin1String("'#")) || upper.contains(QLatin1String("FILE:")) ||
        upper.contains(QLatin1String("#$")))
        return QStringLiteral("다른 문서를 가리키는 수식입니다");
    // The word boundary and the opening parenthesis require a whole function call: "INDIRECT("
    // matches, while "MYINDIRECT(" does not, because no boundary falls inside a word.
    if (const auto m = outside.match(upper); m.hasMatch())
        return QStringLiteral("다른 문서나 바깥을 읽는 수식입니다(%1)").arg(m.captured(1));
    if (const auto m = volatileFn.match(upper); m.hasMatch())
        return QStringLiteral("읽을 때마다 값이 바뀌는 수식입니다(%1)").arg(m.captured(1));
    return {};
}

}  // namespace

// Scans rows × columns from A1 and returns the message for the first formula that formulaProblem
// refuses. Areas are taken in the order the office returns them, row by row within each. Returns
// an empty text when nothing is refused or the size is not positive.
QString SpreadsheetApplication::unsafeFormula(int rows, int columns) {
    requireSheet();
    if (rows <= 0 || columns <= 0) return {};
    CallDeadline bound(session_.get());
    try {
        // Only the areas holding formulas are read, by their formula texts.
        Reference<css::sheet::XCellRangesQuery> query(
            sheet_->getCellRangeByPosition(0, 0, columns - 1, rows - 1), UNO_QUERY_THROW);
        const Reference<css::sheet::XSheetCellRanges> found = query->queryContentCells(css::sheet::CellFlags::FORMULA);
        if (!found.is()) return {};
        for (const auto& a : found->getRangeAddresses()) {
            Reference<css::sheet::XCellRangeFormula> range(
                sheet_->getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow), UNO_QUERY_THROW);
            // One formula text per cell, indexed from the area's top-left, so r and c are added to
            // the area's start to get the reported address.
            const Sequence<Sequence<OUString>> texts = range->getFormulaArray();
            for (sal_Int32 r = 0; r < texts.getLength(); ++r)
                for (sal_Int32 c = 0; c < texts[r].getLength(); ++c) {
                    const QString problem = formulaProblem(toQ(texts[r][c]));
                    if (!problem.isEmpty())
                        return QStringLiteral("업로드할 수 없습니다: %1 - %2.")
                            .arg(cellWhere(a.StartRow + r, a.StartColumn + c), problem);
                }
        }
        return {};
    } catch (const Exception&) {
        throw LoError(failureText(bound).toStdString());
    }
}

// Uses only the facts_ gathered while opening; the one office call is for the sheet's name. A
// formula is reported when its sheet is the active one and its 0-based cell lies inside rows ×
// columns.
QString SpreadsheetApplication::formulaWithoutResult(int rows, int columns) const {
    requireSheet();
    const QString active = toQ(Reference<css::container::XNamed>(sheet_, UNO_QUERY_THROW)->getName());
    for (const UnstoredFormula& f : facts_.unstored)
        if (f.sheet == active && f.row < rows && f.column < columns)
            return QStringLiteral("업로드할 수 없습니다: %1 - 저장된 결과 값이 없는 수식입니다. "
                                  "스프레드시트 프로그램에서 계산하여 저장한 뒤 올려 주세요.")
                .arg(cellWhere(f.row, f.column));
    return {};
}

QList<QStringList> SpreadsheetApplication::readBlock(int rows, int columns) {
    requireSheet();
    QList<QStringList> out;
    if (rows <= 0 || columns <= 0) return out;
    out.reserve(rows);
    // Rows go in blocks of kBlockRows: rows = 45000 reads 0–19999, then 20000–39999, then
    // 40000–44999 with n = 5000.
    for (int r0 = 0; r0 < rows; r0 += kBlockRows) {
        const int n = std::min(kBlockRows, rows - r0);
        // Each block is bounded on its own: a large sheet takes many.
        CallDeadline bound(session_.get());
        try {
            Reference<css::table::XCellRange> range =
                sheet_->getCellRangeByPosition(0, r0, columns - 1, r0 + n - 1);
            // A cell showing an error value has no text to stage: refused
            // with its address before the block is read.
            const auto errors = Reference<css::sheet::XCellRangesQuery>(range, UNO_QUERY_THROW)
                                    ->queryFormulaCells(css::sheet::FormulaResult::ERROR)
                                    ->getRangeAddresses();
            if (errors.hasElements()) {
                // Among all error areas, the one with the lowest start row, then the lowest start
                // column, is named: the first error in reading order.
                auto first = errors[0];
                for (const auto& a : errors)
                    if (a.StartRow < first.StartRow || (a.StartRow == first.StartRow && a.StartColumn < first.StartColumn))
                        first = a;
                // The error cell's shown text gives the error value named in the message.
                const QString shown = zuvo::trimBlanks(toQ(
                    Reference<css::text::XText>(sheet_->getCellByPosition(first.StartColumn, first.StartRow), UNO_QUERY_THROW)
                        ->getString()));
                throw LoError(QStringLiteral("업로드할 수 없습니다: %1 - 오류 값(%2)이 있습니다.")
                                  .arg(cellWhere(first.StartRow, first.StartColumn), shown)
                                  .toStdString());
            }
            // Which cells carry a date or time format: a few ranges of equal format.
            std::vector<char> dateMask(size_t(n) * size_t(columns), 0);
            forFormatAreas(
                range, [this](sal_Int32 key) { return isDateFormat(key); },
                [&](const css::table::CellRangeAddress& a) {
                    // Format areas can reach beyond this block or past the requested columns, so
                    // they are clipped to rows r0..r0+n-1 and columns 0..columns-1 before marking.
                    for (int r = std::max<int>(a.StartRow, r0); r <= std::min<int>(a.EndRow, r0 + n - 1); ++r)
                        for (int c = a.StartColumn; c <= std::min<int>(a.EndColumn, columns - 1); ++c)
                            dateMask[size_t(r - r0) * size_t(columns) + size_t(c)] = 1;
                });
            // Each cell comes back as a double or a string; anything else becomes an empty text
            // below.
            const Sequence<Sequence<Any>> data =
                Reference<css::sheet::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray();
            for (sal_Int32 r = 0; r < data.getLength(); ++r) {
                const Sequence<Any>& line = data[r];
                QStringList texts;
                texts.reserve(columns);
                for (sal_Int32 c = 0; c < line.getLength(); ++c) {
                    const Any& a = line[c];
                    double v = 0;
                    OUString s;
                    // A number is written as dateText's form when the mask marks its cell, and as
                    // numberText's otherwise. A string goes through blockCellText with its 0-based
                    // column and absolute sheet row.
                    if (a >>= v)
                        texts << textOfValue(v, dateMask[size_t(r) * size_t(columns) + size_t(c)]);
                    else if (a >>= s)
                        texts << zuvo::trimBlanks(toQ(blockCellText(sheet_, c, r0 + r, s)));
                    else
                        texts << QString();
                }
                out << texts;
            }
        } catch (const Exception&) {
            throw LoError(failureText(bound).toStdString());
        }
    }
    return out;
}

// Reports the 1-based rows 2..rows that are not visible, each with whether a filter hid it. Row 1
// is never checked, and fewer than 2 rows return nothing.
std::vector<SpreadsheetApplication::HiddenRow> SpreadsheetApplication::hiddenRows(int rows) {
    requireSheet();
    std::vector<HiddenRow> out;
    if (rows < 2) return out;
    CallDeadline bound(session_.get());
    try {
        // The visible cells of column A from row 2: the rows left out are the hidden ones.
        Reference<css::sheet::XCellRangesQuery> query(sheet_->getCellRangeByPosition(0, 1, 0, rows - 1), UNO_QUERY_THROW);
        // Indexed by 0-based sheet row; index 0 is never set or read. With rows = 5, A2:A5 are
        // queried, and if only A2 and A5 are visible, rows 3 and 4 are returned.
        std::vector<char> shown(size_t(rows), 0);
        for (const auto& a : query->queryVisibleCells()->getRangeAddresses())
            for (sal_Int32 r = std::max<sal_Int32>(a.StartRow, 1); r <= std::min<sal_Int32>(a.EndRow, rows - 1); ++r)
                shown[size_t(r)] = 1;
        Reference<css::container::XIndexAccess> sheetRows(
            Reference<css::table::XColumnRowRange>(sheet_, UNO_QUERY_THROW)->getRows(), UNO_QUERY_THROW);
        for (int r = 1; r < rows; ++r) {
            if (shown[size_t(r)]) continue;
            bool filtered = false;
            // IsFiltered tells a row hidden by a filter from one hidden by hand. It is read only
            // for hidden rows, one call each.
            Reference<css::beans::XPropertySet>(sheetRows->getByIndex(r), UNO_QUERY_THROW)->getPropertyValue("IsFiltered") >>=
                filtered;
            out.push_back({r + 1, filtered});
        }
    } catch (const Exception&) {
        throw LoError(failureText(bound).toStdString());
    }
    return out;
}

// For each listed 1-based column, replaces the text of numeric cells whose format is not general
// with the text the office shows for them. Block row i must be 0-based sheet row i, as readBlock's
// output is.
void SpreadsheetApplication::useShownTexts(QList<QStringList>& block, const QList<int>& columns) {
    requireSheet();
    const int rows = int(block.size());
    for (int column : columns) {
        const int c = column - 1;
        for (int r0 = 0; r0 < rows; r0 += kBlockRows) {
            const int n = std::min(kBlockRows, rows - r0);
            // Bounded per block, as readBlock's blocks are.
            CallDeadline bound(session_.get());
            try {
                Reference<css::table::XCellRange> range = sheet_->getCellRangeByPosition(c, r0, c, r0 + n - 1);
                // Rows whose cell carries a format other than the general one.
                std::vector<char> formatted(size_t(n), 0);
                bool any = false;
                forFormatAreas(
                    range, [this](sal_Int32 key) { return !isGeneralFormat(key); },
                    [&](const css::table::CellRangeAddress& a) {
                        for (int r = std::max<int>(a.StartRow, r0); r <= std::min<int>(a.EndRow, r0 + n - 1); ++r) {
                            formatted[size_t(r - r0)] = 1;
                            any = true;
                        }
                    });
                // A block whose cells in this column all carry the general format needs no further
                // call.
                if (!any) continue;
                // Of those, the ones in a date or time form.
                forFormatAreas(
                    range, [this](sal_Int32 key) { return isDateFormat(key); },
                    [&](const css::table::CellRangeAddress& a) {
                        for (int r = std::max<int>(a.StartRow, r0); r <= std::min<int>(a.EndRow, r0 + n - 1); ++r)
                            formatted[size_t(r - r0)] = 2;
                    });
                const Sequence<Sequence<Any>> data =
                    Reference<css::sheet::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray();
                for (sal_Int32 r = 0; r < data.getLength(); ++r) {
                    double v = 0;
                    // Only numbers with a non-general format are touched; text, empty cells and
                    // general numbers keep readBlock's text.
                    if (!formatted[size_t(r)] || data[r].getLength() == 0 || !(data[r][0] >>= v)) continue;
                    // A date shown in a text column reads as the office's
                    // locale writes it, which need not be what the clerk saw
                    // (their "1-2" may come out "1/2/26"): refused, its cell named.
                    if (formatted[size_t(r)] == 2 && r0 + r > 0)
                        throw LoError(QStringLiteral("업로드할 수 없습니다: %1 - 날짜나 시간 형식의 셀입니다. 이 열에는 보이는 그대로 텍스트로 입력해 주세요.")
                                          .arg(cellWhere(r0 + r, c))
                                          .toStdString());
                    // Sheet row 0 gets past the date refusal and has its value replaced like any
                    // other row. A block row shorter than the column is left as it is.
                    QStringList& line = block[r0 + r];
                    if (c >= line.size()) continue;
                    // One call per such cell: the office formats it as it shows it.
                    line[c] = zuvo::trimBlanks(
                        toQ(Reference<css::text::XText>(sheet_->getCellByPosition(c, r0 + r), UNO_QUERY_THROW)->getString()));
                }
            } catch (const Exception&) {
                throw LoError(failureText(bound).toStdString());
            }
        }
    }
}

// Per-document state is cleared before the close call, so even a failed close leaves no sheet,
// facts or cached format keys from this document behind.
void SpreadsheetApplication::closeDocument() {
    sheet_.clear();
    facts_ = {};
    formats_.clear();
    dateFormat_.clear();
    generalFormat_.clear();
    if (!doc_.is()) return;
    try {
        CallDeadline bound(session_.get());
        Reference<css::util::XCloseable>(doc_, UNO_QUERY_THROW)->close(true);
    } catch (const Exception&) {
        // The office may be gone already; nothing is left to close then.
    }
    doc_.clear();
}

void SpreadsheetApplication::quit() {
    closeDocument();
    // A shared session is only released here; only a session this object started is terminated.
    if (session_ && own_) session_->terminate();
    session_.reset();
    own_ = false;
}

// The captions become the first row, as text, followed by rows unchanged. The result is stored
// with the Excel 97 filter through writeWorkbook.
void SpreadsheetApplication::exportXls(const QString& path, const QStringList& captions,
                                       const QList<QList<QVariant>>& rows) {
    QList<QList<QVariant>> all;
    all.reserve(rows.size() + 1);
    QList<QVariant> head;
    for (const QString& c : captions) head << c;
    all << head;
    all += rows;
    writeWorkbook(path, QStringLiteral("MS Excel 97"), all);
}

namespace {

// A cell's value as the office takes it: numbers stay numbers, date-times
// become date serials (flagged, for their format), the rest text.
Any cellValue(const QVariant& v, bool* isDate) {
    // Serials count from 1899-12-30: 1900-01-01 at 12:00 gives 2 + 0.5 = 2.5.
    static const QDate nullDate(1899, 12, 30);  // a new document's null date
    *isDate = false;
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float:
        // Every integer and floating type is sent as a double.
        return Any(v.toDouble());
    case QMetaType::QDateTime: case QMetaType::QDate: {
        const QDateTime dt = v.toDateTime();
        // An invalid date or date-time is written as an empty text and not flagged as a date. A
        // QDate converts to midnight of that day.
        if (!dt.isValid()) return Any(OUString());
        *isDate = true;
        return Any(double(nullDate.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0);
    }
    default:
        // A null variant gives an empty text; any other type gives its toString text.
        return Any(toOU(v.isNull() ? QString() : v.toString()));
    }
}

// How wide a value shows, roughly: wide (Hangul, CJK) characters count double.
int shownWidth(const QVariant& v) {
    // 19 is the length of the YYYY-MM-DD HH:MM:SS form that putRows gives date cells.
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate) return 19;
    const QString t = v.toString();
    int w = 0;
    // Every character from U+1100 up counts 2: "가나" is 4 wide and "ab" is 2.
    for (const QChar ch : t) w += ch.unicode() >= 0x1100 ? 2 : 1;
    return w;
}

// The block of rows from `top`: values set in one call, date cells given the
// date format with one call per run of date cells in a column.
void putRows(const Reference<css::lang::XComponent>& doc, const Reference<css::sheet::XSpreadsheet>& sheet,
             const QList<const QList<QVariant>*>& rows, int cols, sal_Int32& dateKey) {
    const int n = int(rows.size());
    // Flags the cells cellValue reports as dates, for the format pass that runs after the values
    // are set.
    std::vector<std::vector<char>> isDate(size_t(n), std::vector<char>(size_t(cols), 0));
    Sequence<Sequence<Any>> data(n);
    Sequence<Any>* lines = data.getArray();
    for (int r = 0; r < n; ++r) {
        // Every line is exactly cols long, with short rows padded with empty text, so the array
        // matches the n × cols range it is set on.
        lines[r].realloc(cols);
        Any* cells = lines[r].getArray();
        const QList<QVariant>& row = *rows[r];
        for (int c = 0; c < cols; ++c) {
            bool date = false;
            cells[c] = cellValue(c < row.size() ? row[c] : QVariant(), &date);
            isDate[size_t(r)][size_t(c)] = date;
        }
    }
    // Callers give at least one row and column, and the block is written from A1 of the sheet.
    Reference<css::table::XCellRange> all = sheet->getCellRangeByPosition(0, 0, cols - 1, n - 1);
    Reference<css::sheet::XCellRangeData>(all, UNO_QUERY_THROW)->setDataArray(data);
    for (int c = 0; c < cols; ++c) {
        int r = 0;
        // A column's date cells are formatted one run at a time: dates in 0-based rows 2–4 and 7
        // take two calls.
        while (r < n) {
            if (!isDate[size_t(r)][size_t(c)]) {
                ++r;
                continue;
            }
            const int first = r;
            while (r < n && isDate[size_t(r)][size_t(c)]) ++r;
            // The date format key is looked up, or added, only once. It is then kept in dateKey,
            // so later putRows calls on the same document (other sheets, the scratch sheet) reuse
            // it; -1 means not found yet.
            if (dateKey < 0) {
                Reference<css::util::XNumberFormats> formats =
                    Reference<css::util::XNumberFormatsSupplier>(doc, UNO_QUERY_THROW)->getNumberFormats();
                const OUString code("YYYY-MM-DD HH:MM:SS");
                // A default-constructed Locale, with empty language and country, is used for both
                // the lookup and the addition.
                const css::lang::Locale locale;
                dateKey = formats->queryKey(code, locale, false);
                if (dateKey < 0) dateKey = formats->addNew(code, locale);
            }
            Reference<css::beans::XPropertySet>(sheet->getCellRangeByPosition(c, first, c, r - 1), UNO_QUERY_THROW)
                ->setPropertyValue("NumberFormat", Any(dateKey));
        }
    }
}

Reference<css::container::XIndexAccess> columnsOf(const Reference<css::sheet::XSpreadsheet>& sheet) {
    return Reference<css::container::XIndexAccess>(
        Reference<css::table::XColumnRowRange>(sheet, UNO_QUERY_THROW)->getColumns(), UNO_QUERY_THROW);
}

// Rows written from A1 of the sheet: numbers stay numbers, date-times become
// date cells, the rest text; rows as high and columns as wide as their
// contents. The office measures the text of every cell for those sizes, and
// doing it for every cell costs seconds per 10,000 rows: only rows holding a
// line break are fitted (the others keep the standard height, which is what
// fitting gives a one-line row), and column widths are measured on a scratch
// sheet holding only the header and the rows whose values show widest in
// some column.
void fillSheet(const Reference<css::lang::XComponent>& doc, const Reference<css::sheet::XSpreadsheet>& sheet,
               const QList<QList<QVariant>>& rows) {
    // cols is the longest row's length; putRows pads shorter rows.
    int cols = 0;
    for (const auto& r : rows) cols = std::max(cols, int(r.size()));
    if (cols == 0) return;
    Reference<css::beans::XPropertySet> docProps(doc, UNO_QUERY_THROW);
    sal_Int32 dateKey = -1;

    QList<const QList<QVariant>*> all;
    all.reserve(rows.size());
    for (const auto& r : rows) all << &r;
    // Automatic row height is off while the values go in and on again afterwards, so writing the
    // values does not fit every row.
    docProps->setPropertyValue("IsAdjustHeightEnabled", Any(false));
    putRows(doc, sheet, all, cols, dateKey);
    docProps->setPropertyValue("IsAdjustHeightEnabled", Any(true));
    // A row of one-line values keeps the standard height; only rows holding a
    // line break are fitted, one call per run of such rows.
    auto multiLine = [&](int r) {
        for (const QVariant& v : rows[r])
            if (v.typeId() == QMetaType::QString) {
                const QString t = v.toString();
                if (t.contains('\n') || t.contains('\r')) return true;
            }
        return false;
    };
    // Each run of consecutive multi-line rows gets OptimalHeight in one call.
    for (int r = 0; r < rows.size();) {
        if (!multiLine(r)) {
            ++r;
            continue;
        }
        const int first = r;
        while (r < rows.size() && multiLine(r)) ++r;
        Reference<css::beans::XPropertySet>(
            Reference<css::table::XColumnRowRange>(sheet->getCellRangeByPosition(0, first, cols - 1, r - 1),
                                                   UNO_QUERY_THROW)
                ->getRows(),
            UNO_QUERY_THROW)
            ->setPropertyValue("OptimalHeight", Any(true));
    }

    // The first row and, per column, the rows whose values show widest.
    constexpr int kWidest = 8;
    // Row 0 is always measured. Per column, up to kWidest other rows with the largest shownWidth
    // are marked, so at most 1 + 8 × cols rows go to the scratch sheet.
    std::vector<char> measured(size_t(rows.size()), 0);
    measured[0] = 1;
    for (int c = 0; c < cols; ++c) {
        std::vector<std::pair<int, int>> widths;  // (shown width, row)
        for (int r = 1; r < rows.size(); ++r)
            if (c < rows[r].size()) widths.emplace_back(shownWidth(rows[r][c]), r);
        const size_t keep = std::min(widths.size(), size_t(kWidest));
        // Only the first keep entries are ordered, widest first; ties among equal widths are in no
        // set order.
        std::partial_sort(widths.begin(), widths.begin() + std::ptrdiff_t(keep), widths.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < keep; ++i) measured[size_t(widths[i].second)] = 1;
    }
    QList<const QList<QVariant>*> sample;
    for (int r = 0; r < rows.size(); ++r)
        if (measured[size_t(r)]) sample << &rows[r];

    Reference<css::sheet::XSpreadsheets> sheets =
        Reference<css::sheet::XSpreadsheetDocument>(doc, UNO_QUERY_THROW)->getSheets();
    // The scratch sheet is appended after the last sheet, so the data sheets keep their indices;
    // it is removed once the widths are copied.
    const OUString scratchName("zuvo-column-widths");
    sheets->insertNewByName(scratchName, sal_Int16(Reference<css::container::XIndexAccess>(sheets, UNO_QUERY_THROW)
                                                        ->getCount()));
    Reference<css::sheet::XSpreadsheet> scratch(sheets->getByName(scratchName), UNO_QUERY_THROW);
    // The scratch sheet is written with the same dateKey, so its date cells carry the same form
    // and measure at their shown width.
    putRows(doc, scratch, sample, cols, dateKey);
    Reference<css::container::XIndexAccess> scratchColumns = columnsOf(scratch), columns = columnsOf(sheet);
    for (int c = 0; c < cols; ++c) {
        Reference<css::beans::XPropertySet> measuredColumn(scratchColumns->getByIndex(c), UNO_QUERY_THROW);
        // The width the office fits on each scratch column is copied to the real sheet's column
        // with the same index.
        measuredColumn->setPropertyValue("OptimalWidth", Any(true));
        Reference<css::beans::XPropertySet>(columns->getByIndex(c), UNO_QUERY_THROW)
            ->setPropertyValue("Width", measuredColumn->getPropertyValue("Width"));
    }
    sheets->removeByName(scratchName);
}

}  // namespace

void SpreadsheetApplication::writeWorkbook(const QString& path, const QString& filterName,
                                           const QList<QList<QVariant>>& rows) {
    // Writes one sheet, with the first sheet active and no password.
    writeWorkbook(path, filterName, rows, {}, 0);
}

// moreSheets are named sheets added after the first, in order; activeSheet is a 0-based index over
// all sheets. A non-empty password is passed with the store.
void SpreadsheetApplication::writeWorkbook(const QString& path, const QString& filterName,
                                           const QList<QList<QVariant>>& rows, const QList<NamedSheet>& moreSheets,
                                           int activeSheet, const QString& password) {
    requireSession();
    Reference<css::lang::XComponent> doc;
    CallDeadline bound(session_.get());
    try {
        Reference<css::frame::XComponentLoader> loader(session_->desktop(), UNO_QUERY_THROW);
        // A headless office shows nothing either way; there a document with a
        // view of its own (not hidden) stores which sheet is active.
        const bool hidden = session_->visible() || activeSheet == 0;
        doc = loader->loadComponentFromURL("private:factory/scalc", "_blank", 0,
                                           props({prop("Hidden", Any(hidden))}));
        Reference<css::sheet::XSpreadsheetDocument> sdoc(doc, UNO_QUERY_THROW);
        Reference<css::container::XIndexAccess> sheets(sdoc->getSheets(), UNO_QUERY_THROW);
        // The new document's first sheet receives rows; each of moreSheets is then inserted at
        // index i + 1 and filled in turn.
        fillSheet(doc, Reference<css::sheet::XSpreadsheet>(sheets->getByIndex(0), UNO_QUERY_THROW), rows);
        for (int i = 0; i < moreSheets.size(); ++i) {
            sdoc->getSheets()->insertNewByName(toOU(moreSheets[i].first), sal_Int16(i + 1));
            fillSheet(doc, Reference<css::sheet::XSpreadsheet>(sheets->getByIndex(i + 1), UNO_QUERY_THROW),
                      moreSheets[i].second);
        }
        if (activeSheet > 0) {
            Reference<css::frame::XModel> model(doc, UNO_QUERY_THROW);
            Reference<css::sheet::XSpreadsheetView>(model->getCurrentController(), UNO_QUERY_THROW)
                ->setActiveSheet(Reference<css::sheet::XSpreadsheet>(sheets->getByIndex(activeSheet), UNO_QUERY_THROW));
        }
        // The password, when given, is appended to storeArgs' properties as one more entry.
        Sequence<PropertyValue> args = storeArgs(filterName);
        if (!password.isEmpty()) {
            args.realloc(args.getLength() + 1);
            args.getArray()[args.getLength() - 1] = prop("Password", Any(toOU(password)));
        }
        // storeToURL writes the file while the document stays open in the office until it is
        // closed below.
        Reference<css::frame::XStorable>(doc, UNO_QUERY_THROW)->storeToURL(fileUrl(path), args);
    } catch (const Exception&) {
        // The reason is taken inside the handler, before closing the document makes more office
        // calls.
        const QString why = failureText(bound);
        if (doc.is()) {
            try {
                Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
            } catch (const Exception&) {
            }
        }
        throw LoError(QStringLiteral("파일을 저장할 수 없습니다: %1 (%2)").arg(path, why).toStdString());
    }
    // After a successful store the document is closed too; a failing close is ignored because the
    // file is already written.
    try {
        Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
    } catch (const Exception&) {
    }
}

// Creates a new untitled document from the file as a template, shown, with macros never run and
// links not updated. The document is returned open: it is not closed here and not kept in doc_.
Reference<css::lang::XComponent> SpreadsheetApplication::addFromTemplate(const QString& path) {
    requireSession();
    Reference<css::lang::XComponent> doc;
    CallDeadline bound(session_.get());
    try {
        Reference<css::frame::XComponentLoader> loader(session_->desktop(), UNO_QUERY_THROW);
        doc = loader->loadComponentFromURL(
            fileUrl(path), "_blank", 0,
            props({prop("AsTemplate", Any(true)), prop("Hidden", Any(false)),
                   prop("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
                   prop("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE))}));
    } catch (const Exception&) {
        throw LoError(QStringLiteral("파일을 열 수 없습니다: %1 (%2)").arg(path, failureText(bound)).toStdString());
    }
    // A load that returns no component without throwing is refused with only the path.
    if (!doc.is()) throw LoError(QStringLiteral("파일을 열 수 없습니다: %1").arg(path).toStdString());
    // The new workbook's window carries the name of the file it was made from
    // (an untitled document would read "Untitled 1").
    try {
        Reference<css::frame::XTitle> title(doc, UNO_QUERY);
        if (title.is()) title->setTitle(toOU(QFileInfo(path).fileName()));
    } catch (const Exception&) {
    }
    // Only a visible office has a window to raise. Failures here are ignored, and the document is
    // still returned.
    if (session_->visible()) {
        // Bring the new workbook's window to the front.
        try {
            Reference<css::frame::XModel> model(doc, UNO_QUERY_THROW);
            Reference<css::awt::XWindow> win = model->getCurrentController()->getFrame()->getContainerWindow();
            win->setVisible(true);
            Reference<css::awt::XTopWindow> top(win, UNO_QUERY);
            if (top.is()) top->toFront();
        } catch (const Exception&) {
        }
    }
    return doc;
}

}  // namespace zuvo::uno

/*
 * Serves the DDE handler calls by driving LibreOffice Calc through UNO: start opens one empty
 * workbook, request reads cells or System items, poke writes cell blocks, and execute runs macro
 * command lists. Workbooks are always found again through the desktop's component list and matched
 * by title, so titles key all per-book state: active_, hidden_, activeSheetNames_ and selections_.
 * Text on the wire is parsed and built by the bridge_text functions; UNO exceptions are caught at
 * each handler entry. Each of request, poke and execute clears refusal_ first, so refusalReason
 * reports only the last call.
 */
#include "sheet/bridge/calc_bridge.h"

#include "platform/process_info.h"
#include "sheet/link/dde_wire.h"
#include "sheet/uno/quiet_load.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/XEmbeddedScripts.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/script/provider/XScript.hpp>
#include <com/sun/star/script/provider/XScriptProvider.hpp>
#include <com/sun/star/script/provider/XScriptProviderSupplier.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

namespace zuvo::sheet {

using namespace css::uno;
using uno::toOU;
using uno::blockCellText;
using uno::toQ;
using ::rtl::OUString;

namespace {

// A missing argument reads as an empty string, which the commands treat like an omitted one.
QString argText(const MacroCommand& cmd, int i) { return i < cmd.args.size() ? cmd.args.at(i).text : QString(); }

// Missing or empty gives dflt; "TRUE" in any case or "1" gives true; any other text, such as "0",
// "FALSE" or "yes", gives false.
bool argTrue(const MacroCommand& cmd, int i, bool dflt) {
    if (i >= cmd.args.size() || cmd.args.at(i).text.isEmpty()) return dflt;
    const QString t = cmd.args.at(i).text.toUpper();
    return t == QLatin1String("TRUE") || t == QLatin1String("1");
}

// Null for a null model or one without a controller, so callers skip window work for a workbook
// that has no view.
Reference<css::frame::XFrame> frameOf(const Reference<css::frame::XModel>& m) {
    if (!m.is()) return {};
    Reference<css::frame::XController> c = m->getCurrentController();
    return c.is() ? c->getFrame() : Reference<css::frame::XFrame>();
}

}  // namespace

// Only the visible and minimized flags reach the session options; nothing starts until start().
CalcBridge::CalcBridge(Options options)
    : options_(options), session_([&] {
          uno::LoOptions o;
          o.visible = options.visible;
          o.minimized = options.minimized;
          return o;
      }()) {}

// Destruction goes through the same rule as stop: unsaved work on screen leaves the office
// running.
CalcBridge::~CalcBridge() { stop(); }

// session_.start() runs before the desktop is used; if the loaded component is not a model,
// active_ stays null and activeBook later picks the first visible workbook.
void CalcBridge::start() {
    session_.start();
    // One empty workbook, as a freshly started spreadsheet application has.
    Reference<css::frame::XComponentLoader> loader(session_.desktop(), UNO_QUERY_THROW);
    Reference<css::lang::XComponent> doc =
        loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, {});
    active_.set(doc, UNO_QUERY);
}

// A session that is not running is still terminated so whatever is left of it is ended.
void CalcBridge::stop() {
    active_.clear();
    if (!session_.running()) {
        session_.terminate();
        return;
    }
    // On screen, workbooks with unsaved changes stay with the user: Calc is
    // left running instead of being ended with their work.
    bool modified = false;
    // Only an on-screen office is checked; a hidden one is always terminated. An exception while
    // enumerating leaves modified false, so the office is then terminated too.
    if (session_.visible()) {
        try {
            for (const Book& b : books()) {
                Reference<css::util::XModifiable> mod(b.model, UNO_QUERY);
                if (mod.is() && mod->isModified()) modified = true;
            }
        } catch (const Exception&) {
        }
    }
    if (modified) session_.detach();
    else session_.terminate();
}

// launcherPid() is taken as not positive when there is no launcher, which counts as gone.
bool CalcBridge::officeAlive() {
    // The launcher is our child and lives as long as the office; once it
    // ended it stays a zombie until the session reaps it.
    const pid_t pid = session_.launcherPid();
    return pid > 0 && !zuvo::processGone(pid);
}

// The title is the name used for topics, for findBook and as the key of every per-book table; a
// model without XTitle gets an empty name.
QString CalcBridge::bookName(const Model& m) {
    Reference<css::frame::XTitle> t(m, UNO_QUERY);
    return t.is() ? toQ(t->getTitle()) : QString();
}

// Every desktop component is enumerated, but only spreadsheet documents are kept: for any other
// component the document query yields null and m is not set.
QList<CalcBridge::Book> CalcBridge::books() {
    QList<Book> out;
    Reference<css::container::XEnumerationAccess> comps(session_.desktop()->getComponents(), UNO_QUERY_THROW);
    Reference<css::container::XEnumeration> e = comps->createEnumeration();
    while (e->hasMoreElements()) {
        Reference<css::sheet::XSpreadsheetDocument> doc(e->nextElement(), UNO_QUERY);
        Model m(doc, UNO_QUERY);
        if (m.is()) out.append({m, bookName(m)});
    }
    return out;
}

// Titles are compared case-insensitively and the first match in enumeration order wins; null when
// no workbook has that title.
CalcBridge::Model CalcBridge::findBook(const QString& name) {
    for (const Book& b : books())
        if (b.name.compare(name, Qt::CaseInsensitive) == 0) return b.model;
    return {};
}

// On screen, the front component replaces active_ when it is a spreadsheet whose title is not
// hidden. active_ is then kept only while it is still among the open workbooks; otherwise the
// first non-hidden workbook in enumeration order takes over, and null comes back when every
// workbook is hidden.
CalcBridge::Model CalcBridge::activeBook() {
    const QList<Book> all = books();
    if (session_.visible()) {
        // On screen the workbook in front is the active one.
        Model current(session_.desktop()->getCurrentComponent(), UNO_QUERY);
        Reference<css::sheet::XSpreadsheetDocument> isSheet(current, UNO_QUERY);
        if (isSheet.is() && !hidden_.contains(bookName(current))) active_ = current;
    }
    for (const Book& b : all)
        if (active_.is() && b.model == active_) return active_;
    // The active one was closed: the next visible workbook takes over.
    active_.clear();
    for (const Book& b : all)
        if (!hidden_.contains(b.name)) return active_ = b.model;
    return {};
}

// Null for a null or non-spreadsheet model and for a name the workbook lacks; the sheet name must
// match exactly.
CalcBridge::Sheet CalcBridge::sheetOf(const Model& m, const QString& name) {
    Reference<css::sheet::XSpreadsheetDocument> doc(m, UNO_QUERY);
    if (!doc.is()) return {};
    Reference<css::container::XNameAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
    if (!sheets->hasByName(toOU(name))) return {};
    return Sheet(sheets->getByName(toOU(name)), UNO_QUERY);
}

// Tries the view's active sheet, then the name setActiveSheet remembered for this title, then the
// first sheet; *name is written only when a sheet was found.
CalcBridge::Sheet CalcBridge::activeSheet(const Model& m, QString* name) {
    Reference<css::sheet::XSpreadsheetDocument> doc(m, UNO_QUERY);
    if (!doc.is()) return {};
    Sheet s;
    Reference<css::sheet::XSpreadsheetView> view(m->getCurrentController(), UNO_QUERY);
    if (view.is()) s = view->getActiveSheet();
    if (!s.is()) s = sheetOf(m, activeSheetNames_.value(bookName(m)));
    if (!s.is()) {
        Reference<css::container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
        if (sheets->getCount() > 0) s.set(sheets->getByIndex(0), UNO_QUERY);
    }
    if (s.is() && name) *name = toQ(Reference<css::container::XNamed>(s, UNO_QUERY_THROW)->getName());
    return s;
}

// Both m and s must be non-null: m is dereferenced and a null s throws on the XNamed query. The
// name is remembered even when a view exists, so activeSheet has it once no view answers.
void CalcBridge::setActiveSheet(const Model& m, const Sheet& s) {
    Reference<css::sheet::XSpreadsheetView> view(m->getCurrentController(), UNO_QUERY);
    if (view.is()) view->setActiveSheet(s);
    activeSheetNames_.insert(bookName(m), toQ(Reference<css::container::XNamed>(s, UNO_QUERY_THROW)->getName()));
}

// active_ is set even for a hidden workbook; its window is only raised on screen when it is not
// hidden, and toFront is skipped when minimized so the focus is not taken.
void CalcBridge::activateBook(const Model& m) {
    active_ = m;
    Reference<css::frame::XFrame> f = frameOf(m);
    if (f.is() && session_.visible() && !hidden_.contains(bookName(m))) {
        f->activate();
        Reference<css::awt::XTopWindow> top(f->getContainerWindow(), UNO_QUERY);
        if (top.is() && !options_.minimized) top->toFront();
    }
}

// Title and sheet joined by a line break, e.g. "Book1" and "Sheet1" give "Book1\nSheet1".
QString CalcBridge::selectionKey(const Model& m, const QString& sheet) { return bookName(m) + '\n' + sheet; }

// Only the System topic is accepted at once; a sheet topic goes through acceptTopic, which checks
// that its workbook and sheet exist.
bool CalcBridge::acceptsAtOnce(const QString& topic) {
    return topic.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0;
}

// A sheet topic is accepted only while its workbook and sheet are open at this moment; any UNO
// failure refuses it.
bool CalcBridge::acceptTopic(const QString& topic) {
    if (topic.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0) return true;
    try {
        const auto t = parseSheetTopic(topic);
        return t && sheetOf(findBook(t->book), t->sheet).is();
    } catch (const Exception&) {
        return false;
    }
}

// A refusal reason is set only for UNO failures; an unknown item, a malformed topic or reference
// and a missing sheet return nothing with refusal_ left empty.
std::optional<QByteArray> CalcBridge::request(const QString& topic, const QByteArray& itemBytes) {
    refusal_.clear();
    const QString item = dde::fromWire(itemBytes);
    try {
        if (topic.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0) {
            if (item.compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0) return QByteArray("Ready");
            if (item.compare(QLatin1String("Topics"), Qt::CaseInsensitive) == 0) {
                QStringList topics;
                for (const Book& b : books()) {
                    Reference<css::sheet::XSpreadsheetDocument> doc(b.model, UNO_QUERY_THROW);
                    const Sequence<OUString> names = doc->getSheets()->getElementNames();
                    // The reply is one line of tab-separated topics: a name
                    // holding a tab or line break cannot stand in it, so that
                    // workbook's topics are left out rather than split.
                    for (const OUString& n : names) {
                        const QString t = sheetTopic(b.name, toQ(n));
                        if (!t.contains(QLatin1Char('\t')) && !t.contains(QLatin1Char('\n')) && !t.contains(QLatin1Char('\r')))
                            topics.append(t);
                    }
                }
                // System is listed last, after the topics of every workbook.
                topics.append(QStringLiteral("System"));
                return dde::toWire(topics.join('\t'));
            }
            if (item.compare(QLatin1String("Selection"), Qt::CaseInsensitive) == 0) {
                const Model m = activeBook();
                QString sheet;
                if (!m.is() || !activeSheet(m, &sheet).is()) return std::nullopt;
                // Without a SELECT for this workbook and sheet, the selection is R1C1.
                CellBlock sel = selections_.value(selectionKey(m, sheet), CellBlock{1, 1, 1, 1});
                // Where the workbook has a view, its selection is what the user sees.
                Reference<css::view::XSelectionSupplier> view(m->getCurrentController(), UNO_QUERY);
                // Only a selection that is one cell range replaces the stored block; a multiple
                // selection or a non-cell selection keeps it. UNO addresses are 0-based, so
                // StartRow 0 becomes row 1.
                Reference<css::sheet::XCellRangeAddressable> range(view.is() ? view->getSelection() : Any(), UNO_QUERY);
                if (range.is()) {
                    const css::table::CellRangeAddress a = range->getRangeAddress();
                    sel = CellBlock{a.StartRow + 1, a.StartColumn + 1, a.EndRow + 1, a.EndColumn + 1};
                }
                return dde::toWire(selectionText(bookName(m), sheet, sel));
            }
            return std::nullopt;
        }
        const auto t = parseSheetTopic(topic);
        const auto block = parseR1C1(item);
        if (!t || !block) return std::nullopt;
        const Sheet s = sheetOf(findBook(t->book), t->sheet);
        if (!s.is()) return std::nullopt;
        // UNO takes left column, top row, right column, bottom row, all 0-based: R2C1:R201C6
        // becomes (0, 1, 5, 200).
        Reference<css::sheet::XCellRangeData> range(
            s->getCellRangeByPosition(block->col1 - 1, block->row1 - 1, block->col2 - 1, block->row2 - 1),
            UNO_QUERY_THROW);
        const Sequence<Sequence<Any>> data = range->getDataArray();
        QList<QStringList> rows;
        for (sal_Int32 r = 0; r < data.getLength(); ++r) {
            QStringList cells;
            for (sal_Int32 c = 0; c < data[r].getLength(); ++c) {
                const Any& a = data[r][c];
                double d = 0;
                OUString str;
                // A string is tried first; blockCellText gets the cell's absolute 0-based column
                // and row, since the block offset is added back. A number goes through numberText,
                // and anything else, such as an empty cell, becomes an empty string.
                if (a >>= str) {
                    cells.append(toQ(blockCellText(s, block->col1 - 1 + c, block->row1 - 1 + r, str)));
                } else if (a >>= d) {
                    cells.append(numberText(d));
                } else {
                    cells.append(QString());
                }
            }
            rows.append(cells);
        }
        return dde::toWire(cellDataText(rows));
    } catch (const Exception&) {
        refusal_ = uno::plainOfficeFailure(QStringLiteral("the office could not answer"));
        return std::nullopt;
    }
}

// A malformed topic or reference and a missing workbook or sheet return false without a reason;
// only an oversized poke is refused by refuse. For example, R1C1:R500C500 holds 250000 cells and
// is refused.
bool CalcBridge::poke(const QString& topic, const QByteArray& itemBytes, const QByteArray& data) {
    refusal_.clear();
    try {
        const auto t = parseSheetTopic(topic);
        const auto block = parseR1C1(dde::fromWire(itemBytes));
        if (!t || !block) return false;
        // Refused by its size before the office sees any of it: a block the
        // office could not write within a bounded time.
        if (qint64(block->rows()) * block->cols() > MaxPokeCells || data.size() > MaxPokeBytes)
            return refuse(QStringLiteral("poke too large: at most %1 cells and %2 bytes in one block")
                              .arg(MaxPokeCells)
                              .arg(MaxPokeBytes));
        const Sheet s = sheetOf(findBook(t->book), t->sheet);
        if (!s.is()) return false;
        // The block takes the data row by row; missing cells are left empty,
        // cells beyond the block are dropped.
        const QList<QStringList> rows = cellRows(dde::fromWire(data));
        // The array always has the block's exact shape, so every cell of the block is written:
        // with data "1\t2" into R1C1:R2C3, the first row gets "1", "2" and "", and the whole
        // second row is set empty.
        Sequence<Sequence<OUString>> formulas(block->rows());
        auto* fr = formulas.getArray();
        for (int r = 0; r < block->rows(); ++r) {
            fr[r].realloc(block->cols());
            auto* fc = fr[r].getArray();
            const QStringList cells = r < rows.size() ? rows.at(r) : QStringList();
            for (int c = 0; c < block->cols(); ++c) fc[c] = toOU(c < cells.size() ? cells.at(c) : QString());
        }
        Reference<css::sheet::XCellRangeFormula> range(
            s->getCellRangeByPosition(block->col1 - 1, block->row1 - 1, block->col2 - 1, block->row2 - 1),
            UNO_QUERY_THROW);
        // Cells are set as formula texts, so a leading "=" makes a formula; any UNO failure
        // returns false without a reason.
        range->setFormulaArray(formulas);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// The topic is not used. Checks run in order: byte size, then parsing, then every command's
// problem, and only then are the commands run.
bool CalcBridge::execute(const QString&, const QByteArray& command) {
    refusal_.clear();
    if (command.size() > MaxExecuteBytes)
        return refuse(QStringLiteral("command too large: at most %1 bytes").arg(MaxExecuteBytes));
    const auto cmds = parseMacroCommands(dde::fromWire(command));
    if (!cmds) return refuse(QStringLiteral("malformed command"));
    // The whole list is checked before any of it runs: a refused list has no effect.
    for (const MacroCommand& c : *cmds) {
        const QString problem = macroCommandProblem(c);
        if (!problem.isEmpty()) return refuse(problem);
    }
    try {
        for (const MacroCommand& c : *cmds) {
            // Commands run in order and stop at the first failure; the ones already run keep their
            // effects.
            if (!run(c)) {
                // A command that set no reason of its own gets a generic one, e.g. "SELECT could
                // not be carried out".
                if (refusal_.isEmpty()) refusal_ = c.name + QStringLiteral(" could not be carried out");
                return false;
            }
        }
        return true;
    } catch (const Exception&) {
        return refuse(uno::plainOfficeFailure(QStringLiteral("the office could not carry out the command")));
    }
}

// Names are compared exactly, relying on the upper-casing done by parseMacroCommands; an unknown
// name gives false.
bool CalcBridge::run(const MacroCommand& cmd) {
    if (cmd.name == QLatin1String("SELECT")) return cmdSelect(cmd);
    if (cmd.name == QLatin1String("FORMULA")) return cmdFormula(cmd);
    if (cmd.name == QLatin1String("FORMAT.NUMBER")) return cmdFormatNumber(cmd);
    if (cmd.name == QLatin1String("WORKBOOK.INSERT")) return cmdInsert(cmd);
    if (cmd.name == QLatin1String("OPEN")) return cmdOpen(cmd);
    if (cmd.name == QLatin1String("HIDE")) return cmdHide(true, cmd);
    if (cmd.name == QLatin1String("UNHIDE")) return cmdHide(false, cmd);
    if (cmd.name == QLatin1String("ACTIVATE")) return cmdActivate(cmd);
    if (cmd.name == QLatin1String("WORKBOOK.ACTIVATE")) return cmdActivateSheet(cmd);
    if (cmd.name == QLatin1String("CLOSE")) return cmdClose(cmd);
    if (cmd.name == QLatin1String("RUN")) return cmdRun(cmd);
    return false;
}

// The block is stored by title and sheet even without a view, so a later FORMULA, FORMAT.NUMBER or
// Selection request uses it; a view also shows it.
bool CalcBridge::cmdSelect(const MacroCommand& cmd) {
    const auto block = parseR1C1(argText(cmd, 0));
    const Model m = activeBook();
    QString sheet;
    const Sheet s = m.is() ? activeSheet(m, &sheet) : Sheet();
    if (!block || !s.is()) return false;
    selections_.insert(selectionKey(m, sheet), *block);
    Reference<css::view::XSelectionSupplier> view(m->getCurrentController(), UNO_QUERY);
    if (view.is())
        view->select(Any(s->getCellRangeByPosition(block->col1 - 1, block->row1 - 1, block->col2 - 1, block->row2 - 1)));
    return true;
}

// Argument 0 is the text and argument 1 an optional R1C1 reference. Only the top-left cell of the
// block is written: "R3C2:R4C4" writes column 2, row 3, i.e. position (1, 2).
bool CalcBridge::cmdFormula(const MacroCommand& cmd) {
    if (cmd.args.isEmpty()) return false;
    const Model m = activeBook();
    QString sheet;
    const Sheet s = m.is() ? activeSheet(m, &sheet) : Sheet();
    if (!s.is()) return false;
    // Without a reference the text goes into the active cell.
    const auto block = cmd.args.size() > 1 ? parseR1C1(argText(cmd, 1))
                                           : std::optional<CellBlock>(selections_.value(selectionKey(m, sheet), CellBlock{1, 1, 1, 1}));
    if (!block) return false;
    // Entered as typed: numbers become numbers, "=" starts a formula.
    s->getCellByPosition(block->col1 - 1, block->row1 - 1)->setFormula(toOU(argText(cmd, 0)));
    return true;
}

// The whole stored selection of the active sheet gets the format, R1C1 when nothing was selected.
bool CalcBridge::cmdFormatNumber(const MacroCommand& cmd) {
    const Model m = activeBook();
    QString sheet;
    const Sheet s = m.is() ? activeSheet(m, &sheet) : Sheet();
    if (!s.is()) return false;
    // The selected block takes the number format ("@": text, so typed
    // leading zeros stay); a format the office does not know is added.
    const CellBlock block = selections_.value(selectionKey(m, sheet), CellBlock{1, 1, 1, 1});
    Reference<css::util::XNumberFormats> formats =
        Reference<css::util::XNumberFormatsSupplier>(m, UNO_QUERY_THROW)->getNumberFormats();
    const css::lang::Locale locale;
    const OUString form = toOU(argText(cmd, 0));
    // The default-constructed Locale is used both to look up and to add the format code; a
    // negative key means it was not found, so it is added and the new key used.
    sal_Int32 key = formats->queryKey(form, locale, false);
    if (key < 0) key = formats->addNew(form, locale);
    Reference<css::beans::XPropertySet>(
        s->getCellRangeByPosition(block.col1 - 1, block.row1 - 1, block.col2 - 1, block.row2 - 1), UNO_QUERY_THROW)
        ->setPropertyValue("NumberFormat", Any(key));
    return true;
}

// A non-empty type other than "1" fails; the workbook must have an active sheet.
bool CalcBridge::cmdInsert(const MacroCommand& cmd) {
    // Only worksheets (type 1, the default) are inserted.
    const QString type = argText(cmd, 0);
    if (!type.isEmpty() && type != QLatin1String("1")) return false;
    const Model m = activeBook();
    QString current;
    const Sheet cur = m.is() ? activeSheet(m, &current) : Sheet();
    if (!cur.is()) return false;
    Reference<css::sheet::XSpreadsheetDocument> doc(m, UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheets> sheets = doc->getSheets();
    Reference<css::container::XIndexAccess> index(sheets, UNO_QUERY_THROW);
    const Sequence<OUString> names = sheets->getElementNames();
    // pos becomes the index of the active sheet, so inserting at pos puts the new sheet in front
    // of it.
    int pos = 0;
    for (int i = 0; i < names.getLength(); ++i)
        if (toQ(names[i]) == current) pos = i;
    // The new worksheet goes in front of the active one and becomes active.
    int n = index->getCount() + 1;
    while (sheets->hasByName(toOU(QStringLiteral("Sheet%1").arg(n)))) ++n;
    const QString name = QStringLiteral("Sheet%1").arg(n);
    sheets->insertNewByName(toOU(name), sal_Int16(pos));
    setActiveSheet(m, sheetOf(m, name));
    return true;
}

bool CalcBridge::cmdOpen(const MacroCommand& cmd) {
    const QString path = argText(cmd, 0);
    // Only absolute paths: a relative one would name a file of the bridge's own folder.
    if (path.isEmpty() || QFileInfo(path).isRelative()) return refuse(QStringLiteral("OPEN needs an absolute path"));
    // Open workbooks are compared by file URL; a match is unhidden and activated instead of being
    // loaded again.
    const OUString url = uno::fileUrl(path);
    // A workbook already open is only activated.
    for (const Book& b : books()) {
        if (b.model->getURL() == url) {
            hidden_.remove(b.name);
            activateBook(b.model);
            return true;
        }
    }
    // The type is detected first and only spreadsheets are loaded; no dialog
    // can appear, and macros follow the office's own security settings.
    uno::QuietLoadOptions o;
    o.hidden = false;
    o.readOnly = false;
    o.noMacros = false;
    Model m;
    try {
        m.set(uno::loadSpreadsheetQuietly(session_, path, o), UNO_QUERY);
    } catch (const uno::QuietLoadError& e) {
        return refuse(QString::fromUtf8(e.what()));
    }
    if (!m.is()) return refuse(QStringLiteral("OPEN failed"));
    activateBook(m);
    return true;
}

// HIDE works on the active workbook, UNHIDE on the workbook named in argument 0. The window is
// shown or hidden only on screen, while hidden_ is updated either way.
bool CalcBridge::cmdHide(bool hide, const MacroCommand& cmd) {
    const Model m = hide ? activeBook() : findBook(argText(cmd, 0));
    if (!m.is()) return false;
    const QString name = bookName(m);
    Reference<css::frame::XFrame> f = frameOf(m);
    if (f.is() && session_.visible()) {
        Reference<css::awt::XWindow> w = f->getContainerWindow();
        if (w.is()) w->setVisible(!hide);
    }
    if (hide) {
        hidden_.insert(name);
        // Clearing active_ makes activeBook choose the next non-hidden workbook.
        if (active_ == m) active_.clear();  // the next visible workbook becomes active
    } else {
        hidden_.remove(name);
        activateBook(m);
    }
    return true;
}

// A hidden workbook can be made active_ this way; it stays in hidden_ and its window is not
// raised.
bool CalcBridge::cmdActivate(const MacroCommand& cmd) {
    const Model m = findBook(argText(cmd, 0));
    if (!m.is()) return false;
    activateBook(m);
    return true;
}

// The sheet is looked up in the active workbook by its exact name.
bool CalcBridge::cmdActivateSheet(const MacroCommand& cmd) {
    const Model m = activeBook();
    const Sheet s = m.is() ? sheetOf(m, argText(cmd, 0)) : Sheet();
    if (!s.is()) return false;
    setActiveSheet(m, s);
    return true;
}

// With argument 0 true, the workbook is first stored; without a location, or when it is read-only,
// false comes back and nothing is closed.
bool CalcBridge::cmdClose(const MacroCommand& cmd) {
    const Model m = activeBook();
    if (!m.is()) return false;
    if (argTrue(cmd, 0, false)) {
        Reference<css::frame::XStorable> st(m, UNO_QUERY_THROW);
        if (!st->hasLocation() || st->isReadonly()) return false;
        st->store();
    }
    // The modified flag is cleared before closing, so changes not stored above are discarded.
    Reference<css::util::XModifiable> mod(m, UNO_QUERY);
    if (mod.is()) mod->setModified(false);
    const QString name = bookName(m);
    Reference<css::util::XCloseable>(m, UNO_QUERY_THROW)->close(true);
    // The title's hidden mark and remembered sheet are dropped, and active_ is cleared when it was
    // this workbook.
    hidden_.remove(name);
    activeSheetNames_.remove(name);
    if (active_ == m) active_.clear();
    return true;
}

bool CalcBridge::cmdRun(const MacroCommand& cmd) {
    // "Book!Macro": Macro, Module.Macro or Library.Module.Macro of the
    // workbook's Basic libraries.
    const QString ref = argText(cmd, 0);
    // The text is split at the last "!": "Book1.ods!Module1.Main" gives the book "Book1.ods" and
    // the macro "Module1.Main". bang <= 0 rejects an empty book name, and the second test rejects
    // an empty macro name.
    const int bang = ref.lastIndexOf('!');
    if (bang <= 0 || bang + 1 >= ref.size()) return false;
    const Model m = findBook(ref.left(bang));
    if (!m.is()) return refuse(QStringLiteral("RUN: no open workbook %1").arg(ref.left(bang)));
    // Only what the office's macro security let load may run.
    Reference<css::document::XEmbeddedScripts> allowed(m, UNO_QUERY);
    if (!allowed.is() || !allowed->getAllowMacroExecution())
        return refuse(QStringLiteral("RUN refused: the macro security of the spreadsheet application did not allow "
                                     "the macros of %1")
                          .arg(ref.left(bang)));
    QString macro = ref.mid(bang + 1);
    // One to three dot-separated identifiers: Macro, Module.Macro or Library.Module.Macro.
    static const QRegularExpression nameRx(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*){0,2}$"));
    if (!nameRx.match(macro).hasMatch()) return false;
    const int dots = macro.count('.');
    // Module.Macro is looked up in the Standard library.
    if (dots == 1) macro.prepend(QStringLiteral("Standard."));
    // A bare name is looked up in the module sources: libraries are loaded as needed and searched
    // in order, and the first Sub or Function declared with that name, in any case, gives
    // Library.Module.Macro.
    if (dots == 0) {
        Reference<css::document::XEmbeddedScripts> scripts(m, UNO_QUERY);
        if (!scripts.is()) return false;
        Reference<css::script::XLibraryContainer> libs(scripts->getBasicLibraries(), UNO_QUERY);
        Reference<css::container::XNameAccess> libNames(libs, UNO_QUERY);
        if (!libs.is() || !libNames.is()) return false;
        // After nameRx, macro holds only letters, digits, "_" and ".", so it goes into the pattern
        // as literal text.
        const QRegularExpression decl(QStringLiteral("^\\s*(public\\s+|private\\s+)?(sub|function)\\s+%1\\b").arg(macro),
                                      QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
        QString found;
        for (const OUString& lib : libNames->getElementNames()) {
            if (!libs->isLibraryLoaded(lib)) libs->loadLibrary(lib);
            Reference<css::container::XNameAccess> modules(libNames->getByName(lib), UNO_QUERY);
            if (!modules.is()) continue;
            for (const OUString& mod : modules->getElementNames()) {
                OUString source;
                // A module whose value is not a string keeps an empty source and never matches.
                modules->getByName(mod) >>= source;
                if (decl.match(toQ(source)).hasMatch()) {
                    found = toQ(lib) + '.' + toQ(mod) + '.' + macro;
                    break;
                }
            }
            if (!found.isEmpty()) break;
        }
        if (found.isEmpty()) return false;
        macro = found;
    }
    Reference<css::script::provider::XScriptProviderSupplier> sup(m, UNO_QUERY);
    if (!sup.is()) return false;
    // The script URL reads like
    // "vnd.sun.star.script:Standard.Module1.Main?language=Basic&location=document", taken from the
    // workbook's own script provider.
    Reference<css::script::provider::XScript> script = sup->getScriptProvider()->getScript(
        toOU(QStringLiteral("vnd.sun.star.script:") + macro + QStringLiteral("?language=Basic&location=document")));
    Sequence<sal_Int16> outIndex;
    Sequence<Any> outParams;
    // The macro runs with no arguments and its result is ignored; a UNO exception it throws is
    // caught in execute and reported as a refusal.
    script->invoke({}, outIndex, outParams);
    return true;
}

}  // namespace zuvo::sheet

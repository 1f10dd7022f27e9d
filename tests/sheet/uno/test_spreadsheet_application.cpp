// The automation object on a real hidden Calc: used range, cell texts one by
// one and as a block (identical), open failures, the .xls export and the new
// workbook made from it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include "sheet/uno/spreadsheet_application.h"

using namespace zuvo::uno;
using namespace css::uno;

// Every slot works through the one app_ started in initTestCase, so each slot opens the workbook
// it reads before reading it, and all files land in dir_.
class TestSpreadsheetApplication : public QObject {
    Q_OBJECT
private slots:
    // Each slot uses the office this starts, so the run fails here rather than in every later slot
    // when the folder or the session is not usable.
    void initTestCase();
    void cleanupTestCase();
    void texts_data();
    void texts();
    void formulasReadAsTheirResults();
    void usedRangeCountsItsOwnSize();
    void openFailures_data();
    void openFailures();
    void exportXlsAndNewWorkbookFromIt();
    void exportFitsRowsAndColumns();
    void numberAndDateForms_data();
    void numberAndDateForms();
    void activeSheetIsTheWorkbooksOwn_data();
    void activeSheetIsTheWorkbooksOwn();
    void emptyTmpdirStillLoadsOds();

private:
    // Every file a test writes or opens goes through here into dir_, which is removed when the
    // test object is destroyed.
    QString path(const QString& name) const { return dir_.filePath(name); }
    // A hidden Calc document, handed to fill, stored with a filter.
    void storeDoc(const QString& file, const char* filter,
                  const std::function<void(const Reference<css::sheet::XSpreadsheet>&)>& fill,
                  const QString& password = {});
    // Reads the block once and checks each cell against a separate cellText call; both take
    // 1-based rows and columns, while the returned lists are 0-based, hence the r - 1 and c - 1.
    void checkBlockEqualsCells(int rows, int cols);

    // Declared before app_, so by the language's reverse order of destruction it outlives app_.
    QTemporaryDir dir_;
    SpreadsheetApplication app_;
};

void TestSpreadsheetApplication::initTestCase() {
    QVERIFY(dir_.isValid());
    app_.create();
    QVERIFY(app_.session() && app_.session()->running());
}

// The `shown` objects in the export tests quit but leave the shared session running, so it is
// ended here once all slots are done.
void TestSpreadsheetApplication::cleanupTestCase() {
    app_.quit();
    SpreadsheetApplication::endSharedSession(true);
}

// Opens an empty hidden Calc document through the session's desktop, lets fill write its first
// sheet, stores it with the given filter and closes it, so no document stays loaded between tests.
void TestSpreadsheetApplication::storeDoc(
    const QString& file, const char* filter,
    const std::function<void(const Reference<css::sheet::XSpreadsheet>&)>& fill, const QString& password) {
    Sequence<css::beans::PropertyValue> hidden(1);
    hidden.getArray()[0].Name = "Hidden";
    hidden.getArray()[0].Value <<= true;
    Reference<css::frame::XComponentLoader> loader(app_.session()->desktop(), UNO_QUERY_THROW);
    Reference<css::lang::XComponent> doc = loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, hidden);
    Reference<css::container::XIndexAccess> sheets(
        Reference<css::sheet::XSpreadsheetDocument>(doc, UNO_QUERY_THROW)->getSheets(), UNO_QUERY_THROW);
    fill(Reference<css::sheet::XSpreadsheet>(sheets->getByIndex(0), UNO_QUERY_THROW));
    // Two properties without a password and three with one, so the sequence never carries an unset
    // entry.
    Sequence<css::beans::PropertyValue> args(password.isEmpty() ? 2 : 3);
    args.getArray()[0].Name = "FilterName";
    args.getArray()[0].Value <<= OUString::createFromAscii(filter);
    args.getArray()[1].Name = "Overwrite";
    args.getArray()[1].Value <<= true;
    if (!password.isEmpty()) {
        args.getArray()[2].Name = "Password";
        args.getArray()[2].Value <<= toOU(password);
    }
    // storeToURL writes the file without making it the document's own location, and Overwrite lets
    // a test reuse a name.
    Reference<css::frame::XStorable>(doc, UNO_QUERY_THROW)->storeToURL(fileUrl(file), args);
    Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
}

void TestSpreadsheetApplication::checkBlockEqualsCells(int rows, int cols) {
    const QList<QStringList> block = app_.readBlock(rows, cols);
    QCOMPARE(block.size(), rows);
    for (int r = 1; r <= rows; ++r) {
        QCOMPARE(block[r - 1].size(), cols);
        for (int c = 1; c <= cols; ++c) QCOMPARE(block[r - 1][c - 1], app_.cellText(r, c));
    }
}

// A header row and four rows that mix padded text, empty strings, whole and fractional numbers, a
// date-time, a bare date, quotes and a backslash, a formula-like text, leading zeros and an
// eleven-digit number.
static QList<QList<QVariant>> mixedRows() {
    return {
        {QStringLiteral("코드ID"), QStringLiteral("코드값"), QStringLiteral("정렬순서"), QStringLiteral("일시")},
        {QStringLiteral("  GRADE \t"), QStringLiteral("A1"), 3, QDateTime(QDate(2024, 1, 5), QTime(13, 45, 10))},
        {QStringLiteral("GRADE"), QString(), 1.5, QDate(2024, 2, 29)},
        {QString(), QStringLiteral("직급 \"큰\" 값\\"), -2, QStringLiteral("x")},
        {QStringLiteral("=1+1"), QStringLiteral("0012"), 12345678901.0, QString()},
    };
}

// Each row pairs a file name with the office filter that writeWorkbook stores it with.
void TestSpreadsheetApplication::texts_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("filter");
    QTest::newRow("xlsx") << "mixed.xlsx" << "Calc MS Excel 2007 XML";
    QTest::newRow("xls") << "mixed.xls" << "MS Excel 97";
    QTest::newRow("ods") << "mixed.ods" << "calc8";
    QTest::newRow("csv") << "mixed.csv" << "Text - txt - csv (StarCalc)";
}

// In the expected block, "  GRADE \t" comes back trimmed to "GRADE", "=1+1" and "0012" stay as
// written, and 12345678901.0 reads without a fraction or exponent.
void TestSpreadsheetApplication::texts() {
    QFETCH(QString, file);
    QFETCH(QString, filter);
    app_.writeWorkbook(path(file), filter, mixedRows());
    app_.open(path(file));
    QCOMPARE(app_.usedRowCount(), 5);
    QCOMPARE(app_.usedColumnCount(), 4);
    checkBlockEqualsCells(5, 4);
    const QList<QStringList> block = app_.readBlock(5, 4);
    QList<QStringList> expected = {
        {"코드ID", "코드값", "정렬순서", "일시"},
        {"GRADE", "A1", "3", "2024-01-05 13:45:10"},
        {"GRADE", "", "1.5", "2024-02-29"},
        {"", "직급 \"큰\" 값\\", "-2", "x"},
        {"=1+1", "0012", "12345678901", ""},
    };
    // Only the bare date differs between formats; every other expected text holds for xlsx, xls,
    // ods and csv alike.
    if (file.endsWith(".csv")) {
        // A CSV holds texts: the date-time was written in its full form and
        // comes back as that text.
        expected[2][3] = "2024-02-29 00:00:00";
    }
    QCOMPARE(block, expected);
}

// The formulas give " 가 나", a date and 42 in A1:C1, and a division by zero in D2, below and right
// of the first row's block.
void TestSpreadsheetApplication::formulasReadAsTheirResults() {
    storeDoc(path("formulas.ods"), "calc8", [](const Reference<css::sheet::XSpreadsheet>& s) {
        s->getCellByPosition(0, 0)->setFormula(toOU(QStringLiteral("=\" 가 \"&\"나\"")));
        s->getCellByPosition(1, 0)->setFormula("=DATE(2024;3;1)");
        s->getCellByPosition(2, 0)->setFormula("=6*7");
        s->getCellByPosition(3, 1)->setFormula("=1/0");
    });
    app_.open(path("formulas.ods"));
    checkBlockEqualsCells(1, 3);
    // The leading and trailing spaces of " 가 나" are dropped, and the DATE result reads in the date
    // form.
    QCOMPARE(app_.readBlock(1, 3).first(), (QStringList{"가 나", "2024-03-01", "42"}));
    // A cell showing an error value holds no text: the block read refuses it
    // with its address (one cell alone reads as empty).
    try {
        // A block of two rows and four columns from A1 reaches D2, the cell holding the error.
        app_.readBlock(2, 4);
        QFAIL("an error value was read");
    } catch (const LoError& e) {
        QVERIFY2(QString::fromUtf8(e.what()) == QStringLiteral("업로드할 수 없습니다: 2행 D열 - 오류 값(#DIV/0!)이 있습니다."), e.what());
    }
    // The same cell read by itself gives an empty text instead of an error.
    QCOMPARE(app_.cellText(2, 4), QString());

    // A text of several lines holding a tab: the office's block read gives
    // such tabs in another form; the texts are the cell's own.
    storeDoc(path("tabs.xlsx"), "Calc MS Excel 2007 XML", [](const Reference<css::sheet::XSpreadsheet>& s) {
        // Text without a leading = is stored as is, tab and newline included.
        s->getCellByPosition(0, 0)->setFormula("a\tb\nc");
        s->getCellByPosition(1, 0)->setFormula("d\te");
    });
    app_.open(path("tabs.xlsx"));
    checkBlockEqualsCells(1, 2);
    QCOMPARE(app_.readBlock(1, 2).first(), (QStringList{"a\tb\nc", "d\te"}));
}

void TestSpreadsheetApplication::usedRangeCountsItsOwnSize() {
    // Content in B3:C4 only: two rows and two columns, read from A1 anyway.
    storeDoc(path("offset.ods"), "calc8", [](const Reference<css::sheet::XSpreadsheet>& s) {
        s->getCellByPosition(1, 2)->setFormula("a");
        s->getCellByPosition(2, 3)->setFormula("b");
    });
    app_.open(path("offset.ods"));
    QCOMPARE(app_.usedRowCount(), 2);
    QCOMPARE(app_.usedColumnCount(), 2);
    // The block starts at A1 whatever the used range's position, so A1:B2 is read, and none of it
    // holds content.
    QCOMPARE(app_.readBlock(2, 2), (QList<QStringList>{{"", ""}, {"", ""}}));

    storeDoc(path("empty.ods"), "calc8", [](const Reference<css::sheet::XSpreadsheet>&) {});
    app_.open(path("empty.ods"));
    // A sheet with no content still counts one row and one column, never zero.
    QCOMPARE(app_.usedRowCount(), 1);
    QCOMPARE(app_.usedColumnCount(), 1);
}

void TestSpreadsheetApplication::openFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("corrupt") << "corrupt";
    QTest::newRow("password") << "password";
    QTest::newRow("not a workbook") << "text";
}

// Each kind leaves a file that open must refuse with an LoError naming the file.
void TestSpreadsheetApplication::openFailures() {
    QFETCH(QString, kind);
    QString file;
    if (kind == "missing") {
        file = path("nothing-here.xlsx");
    } else if (kind == "corrupt") {
        file = path("corrupt.xlsx");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Thirty bytes that begin with a zip header, repeated fifty times to 1500 bytes, so the
        // file looks like a zip without being a valid one.
        f.write(QByteArray("PK\x03\x04 this is not a zip at all", 30).repeated(50));
    } else if (kind == "password") {
        file = path("locked.ods");
        // Stored with a password, so opening it without one cannot succeed.
        storeDoc(file, "calc8",
                 [](const Reference<css::sheet::XSpreadsheet>& s) { s->getCellByPosition(0, 0)->setFormula("x"); },
                 QStringLiteral("secret"));
    } else {
        file = path("letter.odt");
        QFile f(path("letter.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Dear reader,\nthis is a letter.\n");
        f.close();
        file = path("letter.txt");
    }
    bool threw = false;
    try {
        app_.open(file);
    } catch (const LoError& e) {
        threw = true;
        // Only the file name is looked for, not the full path.
        QVERIFY2(QString::fromStdString(e.what()).contains(QFileInfo(file).fileName()), e.what());
    }
    QVERIFY(threw);
    // The instance stays usable after a failed open.
    app_.writeWorkbook(path("after.ods"), "calc8", {{QStringLiteral("ok")}});
    app_.open(path("after.ods"));
    QCOMPARE(app_.cellText(1, 1), QStringLiteral("ok"));
}

void TestSpreadsheetApplication::exportXlsAndNewWorkbookFromIt() {
    const QString file = path("HR공통코드관리.xls");
    const QDateTime when(QDate(2025, 6, 30), QTime(9, 5, 0));
    // Row three holds a formula-like text and two empty values; the dates of the other rows are a
    // day and a second apart.
    app_.exportXls(file, {"코드ID", "코드명", "코드값길이", "최종변경일시"},
                   {{"GRADE", "직급", 2, when},
                    {"=HYPERLINK(\"x\")", QVariant(), 0, QVariant()},
                    {"BANK", "은행", 3, when.addDays(1)},
                    {"RANK", "호봉", 4, when.addSecs(1)}});
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.read(8), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));  // compound file of BIFF8
    f.close();
    // Kept to show at the end that making a workbook from the file leaves its bytes unchanged.
    const QByteArray before = [&] { QFile g(file); g.open(QIODevice::ReadOnly); return g.readAll(); }();

    app_.open(file);
    // Date cells keep their date form on both sides of an empty one; numbers stay numbers.
    QCOMPARE(app_.usedRowCount(), 5);
    // The empty cells of row three read as "", and the formula-like text is read back as text.
    QCOMPARE(app_.readBlock(5, 4), (QList<QStringList>{{"코드ID", "코드명", "코드값길이", "최종변경일시"},
                                                       {"GRADE", "직급", "2", "2025-06-30 09:05:00"},
                                                       {"=HYPERLINK(\"x\")", "", "0", ""},
                                                       {"BANK", "은행", "3", "2025-07-01 09:05:00"},
                                                       {"RANK", "호봉", "4", "2025-06-30 09:05:01"}}));

    // A second object on the shared session, whose addFromTemplate gives a new workbook built from
    // the file.
    SpreadsheetApplication shown;
    shown.createShared();
    Reference<css::lang::XComponent> doc = shown.addFromTemplate(file);
    Reference<css::frame::XModel> model(doc, UNO_QUERY_THROW);
    QVERIFY(model->getURL().isEmpty());  // untitled: made from the file, not the file itself
    Reference<css::container::XIndexAccess> sheets(
        Reference<css::sheet::XSpreadsheetDocument>(doc, UNO_QUERY_THROW)->getSheets(), UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(0), UNO_QUERY_THROW);
    QCOMPARE(toQ(sheet->getCellByPosition(1, 1)->getFormula()), QStringLiteral("직급"));
    // The length column is a number in the workbook, not a text.
    QCOMPARE(sheet->getCellByPosition(2, 1)->getValue(), 2.0);
    // The number format each cell of the last column carries in the file.
    Reference<css::util::XNumberFormats> formats =
        Reference<css::util::XNumberFormatsSupplier>(doc, UNO_QUERY_THROW)->getNumberFormats();
    QStringList codes;
    // Sheet rows 1 to 4 of column D are the four data rows; the empty cell of the third row
    // carries General, the others the date-time code.
    for (int r = 1; r <= 4; ++r) {
        sal_Int32 key = 0;
        Reference<css::beans::XPropertySet>(sheet->getCellByPosition(3, r), UNO_QUERY_THROW)
            ->getPropertyValue("NumberFormat") >>= key;
        OUString code;
        formats->getByKey(key)->getPropertyValue("FormatString") >>= code;
        codes << toQ(code);
    }
    QCOMPARE(codes, (QStringList{"YYYY-MM-DD HH:MM:SS", "General", "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM:SS"}));
    shown.quit();  // the shared instance and its workbook stay
    // cleanupTestCase ends this shared session later.
    QVERIFY(SpreadsheetApplication::sharedSession()->running());
    QVERIFY(Reference<css::frame::XModel>(doc, UNO_QUERY_THROW)->getURL().isEmpty());
    const QByteArray after = [&] { QFile g(file); g.open(QIODevice::ReadOnly); return g.readAll(); }();
    // Byte for byte, so neither the template load nor the quit wrote to the file.
    QCOMPARE(after, before);
}

// Rows are as high and columns as wide as what they show, wherever in the
// sheet the tallest or widest value stands.
void TestSpreadsheetApplication::exportFitsRowsAndColumns() {
    const QString file = path("fit.xls");
    QList<QList<QVariant>> rows;
    // Forty short rows fill sheet rows 1 to 40 under the header, so the three-line text lands in
    // row 41 and the long name in the last row, 42.
    for (int i = 0; i < 40; ++i) rows << QList<QVariant>{"A", "짧음", i};
    rows << QList<QVariant>{"B", "여러 줄\n메모\n셋째 줄", 40};
    rows << QList<QVariant>{"C", "이 칸은 마지막 줄에만 긴 글이 들어 있는 코드명입니다", 41};
    app_.exportXls(file, {"ID", "이름", "N"}, rows);

    SpreadsheetApplication shown;
    shown.createShared();
    Reference<css::lang::XComponent> doc = shown.addFromTemplate(file);
    Reference<css::container::XIndexAccess> sheets(
        Reference<css::sheet::XSpreadsheetDocument>(doc, UNO_QUERY_THROW)->getSheets(), UNO_QUERY_THROW);
    QCOMPARE(sheets->getCount(), 1);  // nothing of the measuring is left in the file
    Reference<css::table::XColumnRowRange> sheet(sheets->getByIndex(0), UNO_QUERY_THROW);
    // Reads an integer size property, Height or Width, of the row or column at index i.
    auto size = [](const Reference<css::container::XIndexAccess>& list, int i, const char* name) {
        sal_Int32 v = 0;
        Reference<css::beans::XPropertySet>(list->getByIndex(i), UNO_QUERY_THROW)->getPropertyValue(OUString::createFromAscii(name)) >>= v;
        return v;
    };
    Reference<css::container::XIndexAccess> rowList(sheet->getRows(), UNO_QUERY_THROW);
    Reference<css::container::XIndexAccess> columnList(sheet->getColumns(), UNO_QUERY_THROW);
    // The first and last short rows, far apart in the sheet, get the same height.
    QCOMPARE(size(rowList, 1, "Height"), size(rowList, 40, "Height"));
    QVERIFY(size(rowList, 41, "Height") > 2 * size(rowList, 1, "Height"));  // three lines
    // The name column, whose longest text is in the last row only, is more than three times as
    // wide as the ID column.
    QVERIFY(size(columnList, 1, "Width") > 3 * size(columnList, 0, "Width"));
    Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
}

void TestSpreadsheetApplication::numberAndDateForms_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << false << "0";
    QTest::newRow("negative zero") << -0.0 << false << "0";
    QTest::newRow("whole") << 42.0 << false << "42";
    QTest::newRow("fraction") << 0.1 << false << "0.1";
    QTest::newRow("large") << 1e20 << false << "1e+20";
    QTest::newRow("date") << 45296.0 << true << "2024-01-05";
    QTest::newRow("date-time") << 45296.5 << true << "2024-01-05 12:00:00";
    QTest::newRow("time only") << 0.25 << true << "06:00:00";
    QTest::newRow("rounds to the second") << 45296.0 + 59.9996 / 86400 << true << "2024-01-05 00:01:00";
}

// Both functions are static, so this runs without an open workbook.
void TestSpreadsheetApplication::numberAndDateForms() {
    QFETCH(double, value);
    QFETCH(bool, date);
    QFETCH(QString, text);
    QCOMPARE(date ? SpreadsheetApplication::dateText(value, QDate(1899, 12, 30))
                  : SpreadsheetApplication::numberText(value),
             text);
}

void TestSpreadsheetApplication::activeSheetIsTheWorkbooksOwn_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("filter");
    QTest::newRow("xls") << "third-active.xls" << "MS Excel 97";
    QTest::newRow("xlsx") << "third-active.xlsx" << "Calc MS Excel 2007 XML";
    QTest::newRow("ods") << "third-active.ods" << "calc8";
}

void TestSpreadsheetApplication::activeSheetIsTheWorkbooksOwn() {
    QFETCH(QString, file);
    QFETCH(QString, filter);
    // Three sheets, the third one active when the workbook is stored.
    app_.writeWorkbook(path(file), filter, {{"first"}}, {{"second", {{"second"}}}, {"third", {{"third"}, {"x"}}}}, 2);
    app_.open(path(file));
    // Reading goes to the active sheet, so "third" and its two rows are seen, not the first sheet.
    QCOMPARE(app_.cellText(1, 1), QStringLiteral("third"));
    QCOMPARE(app_.usedRowCount(), 2);
}

// An empty TMPDIR is read as /tmp by us; the office is given that folder
// too (with an empty one it cannot load any zipped document).
void TestSpreadsheetApplication::emptyTmpdirStillLoadsOds() {
    // Records whether TMPDIR was set at all, so an unset variable is restored as unset rather than
    // as empty.
    struct Restore {
        bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
        QByteArray old = qgetenv("TMPDIR");
        ~Restore() {
            if (wasSet)
                qputenv("TMPDIR", old);
            else
                qunsetenv("TMPDIR");
        }
    } restore;
    // Set but empty, which differs from unset for anything that checks only whether the variable
    // exists.
    qputenv("TMPDIR", "");
    // A separate object created after the change, so whatever its create starts sees the empty
    // TMPDIR, unlike app_.
    SpreadsheetApplication own;
    // A thrown error fails the test with the error's own text rather than escaping the slot.
    try {
        own.create();
        own.writeWorkbook(path("empty-tmpdir.ods"), "calc8", {{"a", "b"}, {"c", "d"}});
        own.open(path("empty-tmpdir.ods"));
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    QCOMPARE(own.readBlock(2, 2), (QList<QStringList>{{"a", "b"}, {"c", "d"}}));
}

// Runs the tests under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestSpreadsheetApplication)
#include "test_spreadsheet_application.moc"

// P5: the export of the group grid (the window's 엑셀출력 handler: the shown
// columns of every row into a new .xls, then a new workbook made from it),
// beside the office's own conversion of the same rows from a CSV file to .xls
// in the same running office (load with date detection, store as
// "MS Excel 97"). Both sides run interleaved, ZUVO_BENCH_RUNS times each
// (default 5), for 10,000 and 50,000 groups (ZUVO_BENCH_SIZES, comma-separated,
// overrides); min/median/max of each and the ratio of the medians are printed.
// Needs the private instance: eval "$(scripts/db env)"; QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "app/vt_model.h"
#include "sheet/exchange/export_table.h"
#include "sheet/uno/spreadsheet_application.h"
#include "window_fixture.h"

using namespace css;
using rtl::OUString;
using zuvo::uno::SpreadsheetApplication;

namespace {

// Database admin handle used by prepare, measureSize and main's cleanup; main creates it before
// any size is measured and deletes it last.
testdb::Admin* admin = nullptr;
// The window under test; measureSize drives its search text, inquiry and export buttons, so main
// must create it before the first size runs.
std::unique_ptr<TForm1> form;

// Puts exactly n P5B groups in the table, one INSERT per batch of up to 5,000 rows; n = 12,000
// gives three statements of 5,000, 5,000 and 2,000 rows.
void prepare(int n) {
    // Rows left from an earlier, larger size would still match the search and make the row-count
    // check in measureSize fail.
    admin->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'P5B%'");
    // Every inserted group carries this member code in mpst_code, so REPLACE makes sure that
    // member row exists.
    admin->exec("REPLACE INTO zuvohr.hr_members (hr_m_code, hr_m_name) VALUES ('2017000001', '김관리')");
    for (int start = 0; start < n; start += 5000) {
        QString insert = "INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                         "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, mpst_code, p_day) VALUES ";
        // The first tuple of a batch gets no leading comma; ids are padded to five digits (i = 42
        // gives P5B00042), and p_day goes back one minute per row.
        for (int i = start; i < std::min(n, start + 5000); ++i)
            insert += QStringLiteral("%1('P5B%2', '출력 그룹 %2', 10, 'A', 'N', 'Y', '출력 성능 측정용 메모 %2', "
                                     "'2017000001', NOW() - INTERVAL %3 MINUTE)")
                          .arg(i == start ? "" : ",", QString::number(i).rightJustified(5, '0'))
                          .arg(i);
        admin->exec(insert);
    }
}

// Renders one cell as a CSV field: a date-time in a fixed text form, a null as an empty field, and
// anything else as its string.
QString csvField(const QVariant& v) {
    QString t;
    if (v.typeId() == QMetaType::QDateTime)
        t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    else if (!v.isNull())
        t = v.toString();
    // A field holding a comma, quote or newline is quoted and its inner quotes are doubled, so a"b
    // becomes "a""b".
    if (t.contains(',') || t.contains('"') || t.contains('\n')) t = '"' + QString(t).replace("\"", "\"\"") + '"';
    return t;
}

// The rows the export writes, as a UTF-8 CSV file.
void writeCsv(const QString& path, const zuvo::exchange::ExportTable& table) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the CSV file");
    // The caption line comes first, then one line per row, in the table's row order.
    QString out = table.captions.join(',') + '\n';
    for (const QList<QVariant>& r : table.rows) {
        QStringList cells;
        for (const QVariant& v : r) cells << csvField(v);
        out += cells.join(',') + '\n';
    }
    f.write(out.toUtf8());
}

// Builds a UNO property sequence with the pairs in the given order.
uno::Sequence<beans::PropertyValue> props(const std::vector<std::pair<const char*, uno::Any>>& list) {
    uno::Sequence<beans::PropertyValue> s(sal_Int32(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        s.getArray()[i].Name = OUString::createFromAscii(list[i].first);
        s.getArray()[i].Value = list[i].second;
    }
    return s;
}

// The office's own conversion: CSV (UTF-8, commas, dates detected) loaded
// hidden, stored as BIFF8, closed.
void officeConversion(zuvo::uno::LoSession& lo, const QString& csv, const QString& xls) {
    // The loader comes from the shared session's desktop, so the conversion runs in the same
    // office the window's export uses.
    uno::Reference<frame::XComponentLoader> loader(lo.desktop(), uno::UNO_QUERY_THROW);
    const auto load = props({{"Hidden", uno::Any(true)},
                             {"FilterName", uno::Any(OUString("Text - txt - csv (StarCalc)"))},
                             {"FilterOptions", uno::Any(OUString("44,34,76,1,,0,false,true"))}});
    uno::Reference<lang::XComponent> doc =
        loader->loadComponentFromURL(zuvo::uno::fileUrl(csv), "_blank", 0, load);
    const auto store = props({{"FilterName", uno::Any(OUString("MS Excel 97"))}, {"Overwrite", uno::Any(true)}});
    // Overwrite lets every run replace the .xls file written by the run before it.
    uno::Reference<frame::XStorable>(doc, uno::UNO_QUERY_THROW)->storeToURL(zuvo::uno::fileUrl(xls), store);
    uno::Reference<util::XCloseable>(doc, uno::UNO_QUERY_THROW)->close(true);
}

// Closes the workbooks the export showed, so runs do not pile them up.
void closeShown(zuvo::uno::LoSession& lo) {
    // Walks every component the desktop holds, not only the export's, and closes each one that
    // supports XCloseable.
    uno::Reference<container::XEnumerationAccess> comps(lo.desktop()->getComponents(), uno::UNO_QUERY_THROW);
    uno::Reference<container::XEnumeration> e = comps->createEnumeration();
    // All components are gathered first and closed only after the walk has ended.
    std::vector<uno::Reference<util::XCloseable>> docs;
    while (e->hasMoreElements()) {
        uno::Reference<util::XCloseable> c(e->nextElement(), uno::UNO_QUERY);
        if (c.is()) docs.push_back(c);
    }
    for (auto& c : docs) c->close(true);
}

struct Spread {
    double min, median, max;
};
// Takes the samples by value, so sorting leaves the caller's vector as it was; the median is
// element size/2, so 5 runs give the third smallest and 4 runs give the upper of the middle two.
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Measures one size and returns the export's median over the conversion's median; 900 ms against
// 600 ms returns 1.5.
double measureSize(int n, int runs, const QTemporaryDir& dir) {
    prepare(n);
    form->edtSearch->setText(QStringLiteral("P5B"));
    form->btnInquiryClick();
    // Stops the whole program when the grid does not hold exactly n rows, since both sides would
    // then not convert the same rows.
    if (form->vtCd.recordCount() != n) qFatal("inquiry: %d rows, expected %d", form->vtCd.recordCount(), n);
    form->exportFolderOverride = dir.path();

    // Only the visible columns, in grid order, go into the CSV, so the office converts the same
    // columns the window shows.
    QList<zuvo::exchange::ExportColumn> shown;
    for (const VtModel::Column& c : form->grdviCd->columns())
        if (c.visible) shown << zuvo::exchange::ExportColumn{c.caption, c.field};
    const QString csv = dir.filePath("groups.csv"), xls = dir.filePath("groups-office.xls");
    writeCsv(csv, zuvo::exchange::exportTableOf(form->vtCd, shown));

    // Collects the texts the window shows; any text after a timed export stops the program.
    wintest::Messages msgs;
    SpreadsheetApplication shared;
    shared.createShared();
    zuvo::uno::LoSession& lo = *SpreadsheetApplication::sharedSession();
    // One untimed round each: the office's first-use costs are not part of the figure.
    form->btnExcelDownClick();
    // The workbooks the untimed export opened are closed before the conversion runs, so the office
    // side does not start with them open.
    closeShown(lo);
    officeConversion(lo, csv, xls);

    std::vector<double> ours, office;
    QElapsedTimer t;
    // Within each iteration the export runs first and the conversion second, so both sides are
    // measured under the same conditions.
    for (int i = 0; i < runs; ++i) {
        t.start();
        form->btnExcelDownClick();
        // The clock is read before closeShown, so closing the shown workbooks is not part of the
        // export's figure.
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        closeShown(lo);
        if (!msgs.texts.isEmpty()) qFatal("export: %s", qPrintable(msgs.texts.join(" | ")));
        t.start();
        officeConversion(lo, csv, xls);
        office.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const Spread a = spread(ours), b = spread(office);
    std::printf("export %6d groups by the window     min %9.1f  median %9.1f  max %9.1f ms  (%d runs)\n", n, a.min,
                a.median, a.max, runs);
    std::printf("office conversion CSV->xls, %6d rows min %9.1f  median %9.1f  max %9.1f ms\n", n, b.min, b.median,
                b.max);
    std::fflush(stdout);
    return a.median / b.median;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // An unset or non-numeric ZUVO_BENCH_RUNS reads as 0, and any value below 1 becomes 5, so
    // spread never gets an empty vector.
    int runs = qEnvironmentVariableIntValue("ZUVO_BENCH_RUNS");
    if (runs < 1) runs = 5;
    QList<int> sizes{10000, 50000};
    if (qEnvironmentVariableIsSet("ZUVO_BENCH_SIZES")) {
        sizes.clear();
        // Empty and non-positive entries are dropped, so "10000,,abc,-5,2000" runs 10,000 and
        // 2,000; if nothing is left, no size runs.
        for (const QString& s : qEnvironmentVariable("ZUVO_BENCH_SIZES").split(',', Qt::SkipEmptyParts))
            if (s.toInt() > 0) sizes << s.toInt();
    }
    admin = new testdb::Admin;
    wintest::registerSelf(*admin);
    form = wintest::newForm();
    // One directory serves every size; each size overwrites groups.csv and groups-office.xls.
    QTemporaryDir dir;

    std::printf("P5: export of the group grid against the office's own CSV->xls conversion (goal <= 1.5x)\n");
    QList<QPair<int, double>> ratios;
    // Every size is measured before any ratio is printed, so the summary lines come together at
    // the end.
    for (int n : sizes) ratios << qMakePair(n, measureSize(n, runs, dir));
    for (const auto& [n, r] : ratios) std::printf("export %d groups / office conversion: %.2fx\n", n, r);

    // The form is destroyed before main ends the shared office session.
    form.reset();
    SpreadsheetApplication::endSharedSession(true);
    // Removes the benchmark's groups again; the member row stays.
    admin->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'P5B%'");
    delete admin;
    return 0;
}

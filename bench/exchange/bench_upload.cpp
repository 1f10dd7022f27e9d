// The upload's staging of a workbook against the office's own load of the
// same workbook, both in a confined office (the sandbox the upload uses),
// interleaved A B A B ...:
//   in a running office  our open, checks, block read and staging into the
//                        staging table, against a plain hidden load and close;
//   with its own start   the same, each with an office started for it and
//                        ended after it, as the upload does.
// Then one run of ours split into its steps, to show where the time goes.
// An N x 6 .xlsx (the template's columns); N is 10,000 unless
// ZUVO_BENCH_ROWS says otherwise, ZUVO_BENCH_RUNS pairs (default 5, at
// least 5). Needs no database.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "sheet/exchange/upload_workbook.h"
#include "sheet/uno/spreadsheet_application.h"

using namespace zuvo::exchange;
using zuvo::uno::SpreadsheetApplication;

namespace {

const QString kLocale = QStringLiteral("ko-KR");

struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread spreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

double msOf(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// The office's own load of the file, hidden and read-only, and its close.
void officeLoad(SpreadsheetApplication& app, const QString& path) {
    css::uno::Sequence<css::beans::PropertyValue> args(2);
    args.getArray()[0].Name = "Hidden";
    args.getArray()[0].Value <<= true;
    args.getArray()[1].Name = "ReadOnly";
    args.getArray()[1].Value <<= true;
    css::uno::Reference<css::frame::XComponentLoader> loader(app.session()->desktop(), css::uno::UNO_QUERY_THROW);
    auto doc = loader->loadComponentFromURL(zuvo::uno::fileUrl(path), "_blank", 0, args);
    css::uno::Reference<css::util::XCloseable>(doc, css::uno::UNO_QUERY_THROW)->close(true);
}

// Ours: the upload's read and its staging, every row staged.
int stage(SpreadsheetApplication& app, const QString& path) {
    const UploadBlock block = readUploadBlock(app, path);
    zuvo::VirtualTable table(QStringLiteral("vtCdValue"));
    table.setFieldDefs(codeValueFieldDefs());
    const StagingOutcome out = stageUploadBlock(table, block, [](BlankCell) { return true; });
    if (out.status != StagingOutcome::Finished) {
        std::fflush(stdout);
        std::fprintf(stderr, "staging failed: %s\n", qPrintable(out.error));
        std::exit(1);
    }
    return out.appended;
}

void printLine(const char* label, const Spread& s) {
    std::printf("  %-44s %9.1f %9.1f %9.1f\n", label, s.min, s.median, s.max);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = std::max(2, qEnvironmentVariableIntValue("ZUVO_BENCH_ROWS") > 0
                                     ? qEnvironmentVariableIntValue("ZUVO_BENCH_ROWS")
                                     : 10000);
    const int pairs = std::max(5, qEnvironmentVariableIntValue("ZUVO_BENCH_RUNS"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload-bench.xlsx"));
    {
        QList<QList<QVariant>> sheet = {{"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모"}};
        for (int i = 0; i < rows; ++i)
            sheet << QList<QVariant>{"TUNO_BENCH", QStringLiteral("V%1").arg(i, 5, 10, QChar('0')),
                                     QStringLiteral("업로드 값 %1").arg(i), i, "Y", QStringLiteral("메모 %1").arg(i)};
        SpreadsheetApplication writer;
        writer.create();
        writer.writeWorkbook(path, QStringLiteral("Calc MS Excel 2007 XML"), sheet);
    }

    std::vector<double> ours, load, oursStarted, loadStarted;
    // An office that reads the workbook again and again grows past the
    // address-space bound an upload's office has for its one read: the
    // running one gets more room (the started ones keep the upload's bound).
    const QByteArray bound = qgetenv("ZUVO_OFFICE_MEMORY_MB");
    {
        qputenv("ZUVO_OFFICE_MEMORY_MB", "8192");
        SpreadsheetApplication running;
        running.createConfined(dir.path(), kLocale);
        if (bound.isNull())
            qunsetenv("ZUVO_OFFICE_MEMORY_MB");
        else
            qputenv("ZUVO_OFFICE_MEMORY_MB", bound);
        // One of each first: both sides find the office warmed the same way.
        officeLoad(running, path);
        stage(running, path);
        for (int i = 0; i < pairs; ++i) {
            ours.push_back(msOf([&] {
                if (const int n = stage(running, path); n != rows) {
                    std::fprintf(stderr, "staged %d rows of %d\n", n, rows);
                    std::exit(1);
                }
            }));
            load.push_back(msOf([&] { officeLoad(running, path); }));
        }
    }
    for (int i = 0; i < pairs; ++i) {
        oursStarted.push_back(msOf([&] {
            SpreadsheetApplication own;
            own.createConfined(dir.path(), kLocale);
            stage(own, path);
            own.quit();
        }));
        loadStarted.push_back(msOf([&] {
            SpreadsheetApplication own;
            own.createConfined(dir.path(), kLocale);
            officeLoad(own, path);
            own.quit();
        }));
    }

    // One run of ours, step by step.
    std::vector<std::pair<const char*, double>> steps;
    {
        // A fresh office with the upload's bound, as the upload has.
        SpreadsheetApplication running;
        running.createConfined(dir.path(), kLocale);
        UploadBlock block;
        steps.emplace_back("open", msOf([&] { running.open(path); }));
        steps.emplace_back("used range", msOf([&] {
                               block.rows = running.usedRowCount();
                               block.columns = running.usedColumnCount();
                           }));
        steps.emplace_back("formula checks", msOf([&] {
                               running.unsafeFormula(block.rows, block.columns);
                               running.formulaWithoutResult(block.rows, block.columns);
                           }));
        steps.emplace_back("block read", msOf([&] { block.cells = running.readBlock(block.rows, block.columns); }));
        steps.emplace_back("shown texts", msOf([&] { running.useShownTexts(block.cells, kShownTextColumns); }));
        steps.emplace_back("hidden rows", msOf([&] { running.hiddenRows(block.rows); }));
        zuvo::VirtualTable table(QStringLiteral("vtCdValue"));
        table.setFieldDefs(codeValueFieldDefs());
        steps.emplace_back("staging", msOf([&] { stageUploadBlock(table, block, [](BlankCell) { return true; }); }));
    }

    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray loadText = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("?");
    const Spread o = spreadOf(ours), l = spreadOf(load), os = spreadOf(oursStarted), ls = spreadOf(loadStarted);
    std::printf("\nStaging of %d rows x 6 from an .xlsx, confined office (%s), %d interleaved pairs, ms min / median / max\n",
                rows, qPrintable(kLocale), pairs);
    std::printf("in a running office\n");
    printLine("open, checks, block read and staging", o);
    printLine("the office's own hidden load and close", l);
    std::printf("with an office started for each and ended after\n");
    printLine("ours", os);
    printLine("the office's own load", ls);
    std::printf("one run of ours, by step:");
    for (const auto& [name, ms] : steps) std::printf(" %s %.1f;", name, ms);
    std::printf("\nper row: ours %.1f us, the office's load %.1f us\n", o.median * 1000 / rows, l.median * 1000 / rows);
    std::printf("load average: %s\n", loadText.constData());
    std::printf("staging / the office's own load, with its start: %.2fx\n", os.median / ls.median);
    std::printf("staging / the office's own load (goal <= 1.5x): %.2fx\n", o.median / l.median);
    return 0;
}

// Throughput of the spreadsheet exchange, each beside a baseline measured in
// the same run:
//   bulk apply  N staged rows (half new, half changed) applied by the window's
//               handler, against the same lookups and writes sent with the
//               plain Connector/C API on one persistent connection;
//   upload      an N x 8 .xlsx uploaded by the window's handler, against
//               LibreOffice's own hidden load of the same file.
// N is 10,000 unless ZUVO_BENCH_ROWS says otherwise. Needs the private
// instance: eval "$(scripts/db env)"; QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "app/zuvohr_history.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/settings.h"
#include "sheet/exchange/apply_sql.h"
#include "sheet/exchange/code_sql.h"
#include "sheet/exchange/staging.h"
#include "sheet/uno/spreadsheet_application.h"
#include "window_fixture.h"

using namespace zuvo::exchange;
using zuvo::uno::SpreadsheetApplication;

namespace {

const QString kGroup = QStringLiteral("TUNO_BENCH");
int rowsN = 10000;
testdb::Admin* admin = nullptr;
std::unique_ptr<TForm1> form;
QTemporaryDir* dir = nullptr;
QString xlsxPath;

// ---------- bulk apply ----------

// 5,000 stored rows E..., and the staged sheet: those with a new name plus 5,000 new rows N...
QList<QStringList> prepareApply() {
    admin->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id = '" + kGroup + "'");
    const int half = rowsN / 2;
    QString insert = "INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                     "hr_sort_seq, hr_use_yn, hr_memo) VALUES ";
    for (int i = 0; i < half; ++i)
        insert += QStringLiteral("%1('%2', 'E%3', '옛 이름 %3', %4, 'Y', '메모')")
                      .arg(i ? "," : "", kGroup, QString::number(i).rightJustified(5, '0'))
                      .arg(i);
    admin->exec(insert);
    QList<QStringList> sheet = {{"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모"}};
    for (int i = 0; i < half; ++i) {
        const QString n = QString::number(i).rightJustified(5, '0');
        sheet << QStringList{kGroup, "E" + n, "새 이름 " + n, QString::number(i), "Y", "메모"};
        sheet << QStringList{kGroup, "N" + n, "새 값 " + n, QString::number(i), "Y", "O'Brien \"q\""};
    }
    return sheet;
}

MYSQL* plainConnect() {
    const zuvo::Settings& s = zuvo::Settings::instance();
    MYSQL* m = mysql_init(nullptr);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_options(m, MYSQL_INIT_COMMAND,
                  "SET SESSION sql_mode='STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'");
    const QByteArray host = s.text("shell/slot1_host").toUtf8(), db = s.text("shell/slot1_db").toUtf8();
    const QByteArray user = s.text("shell/slot1_login").toUtf8(), pass = s.text("shell/slot1_password").toUtf8();
    if (!mysql_real_connect(m, host.constData(), user.constData(), pass.constData(), db.constData(),
                            unsigned(form->db_zuvohr.port), nullptr, 0)) {
        std::fprintf(stderr, "plain connect failed: %s\n", mysql_error(m));
        std::exit(1);
    }
    return m;
}

bool plainQuery(MYSQL* m, const QString& sql) {
    const QByteArray q = sql.toUtf8();
    return mysql_real_query(m, q.constData(), q.size()) == 0;
}

void BM_BulkApplyPlainPersistent(benchmark::State& st) {
    MYSQL* m = plainConnect();
    for (auto _ : st) {
        st.PauseTiming();
        const QList<QStringList> sheet = prepareApply();
        st.ResumeTiming();
        int failed = 0;
        for (int r = 1; r < sheet.size(); ++r) {
            const QStringList& c = sheet[r];
            const StagedValue v{c[0], c[1], c[2], c[3], c[4], c[5]};
            if (!plainQuery(m, lookupSql(v))) std::abort();
            MYSQL_RES* res = mysql_store_result(m);
            bool same = false, found = false;
            if (MYSQL_ROW row = mysql_fetch_row(res)) {
                found = true;
                same = v.name == QString::fromUtf8(row[0]) && v.sort == QString::fromUtf8(row[1] ? row[1] : "") &&
                       v.use == QString::fromUtf8(row[2]) && v.memo == QString::fromUtf8(row[3] ? row[3] : "");
            }
            mysql_free_result(res);
            if (same) continue;
            const zuvo::codesql::WriteStamp stamp{zuvo::staffCode, zuvo::svrConn};
            const QString sent = (found ? zuvo::codesql::stagedValueUpdate(v, stamp, zuvo::makeHistoryText)
                                        : zuvo::codesql::stagedValueInsert(v, stamp, zuvo::makeHistoryText))
                                     .sent;
            if (!plainQuery(m, sent) || mysql_affected_rows(m) != 1) ++failed;
        }
        if (failed) st.SkipWithError("plain writes failed");
    }
    mysql_close(m);
    st.counters["rows"] = rowsN;
}

void BM_BulkApplyWindow(benchmark::State& st) {
    wintest::Messages msgs;
    msgs.answer = [](const zuvo::ui::MessageRequest&) { return zuvo::ui::Yes; };
    for (auto _ : st) {
        st.PauseTiming();
        const QList<QStringList> sheet = prepareApply();
        stageUpload(form->vtCdValue, int(sheet.size()), 6, [&](int r, int c) { return sheet[r - 1][c - 1]; },
                    [](BlankCell) { return true; });
        msgs.clear();
        st.ResumeTiming();
        form->btnApplyClick();
        st.PauseTiming();
        if (msgs.texts.value(1) != kApplyDone) st.SkipWithError(qPrintable(msgs.texts.join(" | ").left(300)));
        st.ResumeTiming();
    }
    st.counters["rows"] = rowsN;
}

// One lookup: the gateway's private connection per call against one persistent connection.
void BM_LookupGateway(benchmark::State& st) {
    admin->exec("REPLACE INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name) VALUES ('" +
                kGroup + "', 'E00001', 'x')");
    const QString sql = lookupSql({kGroup, "E00001", "", "", "", ""});
    for (auto _ : st) {
        QString out;
        zuvo::MySQL_Assign(form->db_zuvohr, form->qrysql, sql, out, form->vtTemp);
        if (out != "1") {
            st.SkipWithError(qPrintable(out));
            break;
        }
    }
}

void BM_LookupPlainPersistent(benchmark::State& st) {
    MYSQL* m = plainConnect();
    const QString sql = lookupSql({kGroup, "E00001", "", "", "", ""});
    for (auto _ : st) {
        plainQuery(m, sql);
        mysql_free_result(mysql_store_result(m));
    }
    mysql_close(m);
}

void BM_ConnectPlain(benchmark::State& st) {
    for (auto _ : st) mysql_close(plainConnect());
}

// ---------- upload ----------

void BM_UploadWindow(benchmark::State& st) {
    wintest::Messages msgs;
    form->uploadFileOverride = xlsxPath;
    for (auto _ : st) {
        form->btnExcelUpClick();
        st.PauseTiming();
        if (!msgs.texts.isEmpty() || int(form->vtCdValue.allRows().size()) != rowsN)
            st.SkipWithError(qPrintable(msgs.texts.join(" | ").left(300)));
        st.ResumeTiming();
    }
    st.counters["rows"] = rowsN;
}

// Staging alone: the sheet's texts into the staging table shown in the value grid.
void BM_UploadStagingOnly(benchmark::State& st) {
    QList<QStringList> sheet = {{"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모", "변경사원", "변경일시"}};
    for (int i = 0; i < rowsN; ++i)
        sheet << QStringList{kGroup, QStringLiteral("V%1").arg(i, 5, 10, QChar('0')), QStringLiteral("업로드 값 %1").arg(i),
                             QString::number(i), "Y", QStringLiteral("메모 %1").arg(i), "2017000001", "2025-03-04 05:06:07"};
    for (auto _ : st)
        stageUpload(form->vtCdValue, int(sheet.size()), 8, [&](int r, int c) { return sheet[r - 1][c - 1]; },
                    [](BlankCell) { return true; });
    st.counters["rows"] = rowsN;
}

css::uno::Sequence<css::beans::PropertyValue> hiddenArgs() {
    css::uno::Sequence<css::beans::PropertyValue> a(1);
    a.getArray()[0].Name = "Hidden";
    a.getArray()[0].Value <<= true;
    return a;
}

void loadAndClose(zuvo::uno::LoSession& lo) {
    css::uno::Reference<css::frame::XComponentLoader> loader(lo.desktop(), css::uno::UNO_QUERY_THROW);
    auto doc = loader->loadComponentFromURL(zuvo::uno::fileUrl(xlsxPath), "_blank", 0, hiddenArgs());
    css::uno::Reference<css::util::XCloseable>(doc, css::uno::UNO_QUERY_THROW)->close(true);
}

// LibreOffice's own hidden load, started for it and ended after it, as the upload does.
void BM_OfficeLoadHiddenWithStart(benchmark::State& st) {
    for (auto _ : st) {
        zuvo::uno::LoSession lo;
        lo.start();
        loadAndClose(lo);
        lo.terminate();
    }
}

// The same load in an office that is already running.
void BM_OfficeLoadHiddenRunning(benchmark::State& st) {
    zuvo::uno::LoSession lo;
    lo.start();
    for (auto _ : st) loadAndClose(lo);
}

// Our read alone in a running office: open, used range, one block read.
void BM_UploadReadBlockRunning(benchmark::State& st) {
    SpreadsheetApplication app;
    app.create();
    for (auto _ : st) {
        app.open(xlsxPath);
        const int n = app.usedRowCount(), m = app.usedColumnCount();
        benchmark::DoNotOptimize(app.readBlock(n, m));
    }
}

// Reading cell by cell, for comparison, on the first 250 rows only.
void BM_ReadCellByCell250Rows(benchmark::State& st) {
    SpreadsheetApplication app;
    app.create();
    app.open(xlsxPath);
    for (auto _ : st)
        for (int r = 1; r <= 250; ++r)
            for (int c = 1; c <= 8; ++c) benchmark::DoNotOptimize(app.cellText(r, c));
}

void BM_ReadBlock250Rows(benchmark::State& st) {
    SpreadsheetApplication app;
    app.create();
    app.open(xlsxPath);
    for (auto _ : st) benchmark::DoNotOptimize(app.readBlock(250, 8));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                std::string name = r.benchmark_name();
                name = name.substr(0, name.find('/'));
                ms[name] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1e-3 : 1.0);
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

void setUp() {
    admin = new testdb::Admin;
    wintest::registerSelf(*admin);
    admin->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id = '" + kGroup + "'");
    admin->exec("REPLACE INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_use_yn) VALUES ('" + kGroup +
                "', '성능 측정 그룹', 'Y')");
    form = wintest::newForm();
    form->edtSearch->setText(QStringLiteral("성능 측정 그룹"));
    form->btnInquiryClick();  // the group is selected: the staged rows show in the grid
    form->vtCd.first();

    dir = new QTemporaryDir;
    xlsxPath = dir->filePath("upload-bench.xlsx");
    QList<QList<QVariant>> rows = {{"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모", "변경사원", "변경일시"}};
    const QDateTime when(QDate(2025, 3, 4), QTime(5, 6, 7));
    for (int i = 0; i < rowsN; ++i)
        rows << QList<QVariant>{kGroup, QStringLiteral("V%1").arg(i, 5, 10, QChar('0')),
                                QStringLiteral("업로드 값 %1").arg(i), i, "Y", QStringLiteral("메모 %1").arg(i),
                                "2017000001", when};
    SpreadsheetApplication writer;
    writer.create();
    writer.writeWorkbook(xlsxPath, "Calc MS Excel 2007 XML", rows);
}

void tearDown() {
    form.reset();
    admin->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id = '" + kGroup + "'");
    admin->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id = '" + kGroup + "'");
    delete dir;
    delete admin;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (const int n = qEnvironmentVariableIntValue("ZUVO_BENCH_ROWS"); n >= 2) rowsN = n & ~1;
    setUp();

    BENCHMARK(BM_ConnectPlain)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    BENCHMARK(BM_LookupPlainPersistent)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    BENCHMARK(BM_LookupGateway)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    BENCHMARK(BM_BulkApplyPlainPersistent)->Unit(benchmark::kMillisecond)->Iterations(1);
    BENCHMARK(BM_BulkApplyWindow)->Unit(benchmark::kMillisecond)->Iterations(1);
    BENCHMARK(BM_OfficeLoadHiddenRunning)->Unit(benchmark::kMillisecond)->Iterations(3);
    BENCHMARK(BM_OfficeLoadHiddenWithStart)->Unit(benchmark::kMillisecond)->Iterations(3);
    BENCHMARK(BM_UploadWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
    BENCHMARK(BM_UploadStagingOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
    BENCHMARK(BM_UploadReadBlockRunning)->Unit(benchmark::kMillisecond)->Iterations(3);
    BENCHMARK(BM_ReadBlock250Rows)->Unit(benchmark::kMillisecond)->Iterations(3);
    BENCHMARK(BM_ReadCellByCell250Rows)->Unit(benchmark::kMillisecond)->Iterations(1);

    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto ratio = [&](const char* label, const char* a, const char* b) {
        if (!rep.ms.count(a) || !rep.ms.count(b)) return;
        std::printf("%-64s %8.2fx  (%.1f ms / %.1f ms)\n", label, rep.ms[a] / rep.ms[b], rep.ms[a], rep.ms[b]);
    };
    std::printf("\nRatios, %d rows (goal <= 1.5x)\n", rowsN);
    ratio("bulk apply by the window / plain Connector/C, one connection", "BM_BulkApplyWindow",
          "BM_BulkApplyPlainPersistent");
    ratio("   one lookup: gateway / plain, one connection", "BM_LookupGateway", "BM_LookupPlainPersistent");
    ratio("upload by the window / hidden load with its own start", "BM_UploadWindow",
          "BM_OfficeLoadHiddenWithStart");
    ratio("upload by the window / hidden load in a running office", "BM_UploadWindow",
          "BM_OfficeLoadHiddenRunning");
    ratio("   open + block read / hidden load, running office", "BM_UploadReadBlockRunning", "BM_OfficeLoadHiddenRunning");
    ratio("   staging alone / hidden load, running office", "BM_UploadStagingOnly", "BM_OfficeLoadHiddenRunning");
    ratio("   250 rows cell by cell / as one block", "BM_ReadCellByCell250Rows", "BM_ReadBlock250Rows");
    benchmark::Shutdown();
    tearDown();
    return 0;
}

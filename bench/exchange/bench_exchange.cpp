// Throughput of the spreadsheet exchange, each beside a baseline measured in
// the same run:
//   bulk apply  N staged rows (half new, half changed) applied by the window's
//               handler, against a plain client replaying the very statements
//               the handler sends (its plan's reads, then each row's statement
//               with its history entry) the way the handler sends them: 50
//               rows to a round trip, each run a transaction (the baseline);
//               row by row with autocommit and all in one transaction for
//               reference; runs interleaved, ZUVO_BENCH_RUNS (default 5) each;
//               and 2,000 rows over a link a proxy holds 5 ms each way, the
//               window and the batched replay in turn;
//   upload      an N x 8 .xlsx uploaded by the window's handler, against
//               LibreOffice's own hidden load of the same file.
// N is 10,000 unless ZUVO_BENCH_ROWS says otherwise. Needs the private
// instance: eval "$(scripts/db env)"; QT_QPA_PLATFORM=offscreen. The apply's
// comparison comes last; --benchmark_filter=NONE runs it alone.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "history/zuvohr_history.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/settings.h"
#include "sheet/exchange/apply_plan.h"
#include "sheet/exchange/apply_sql.h"
#include "sheet/exchange/code_sql.h"
#include "sheet/exchange/staging.h"
#include "sheet/uno/spreadsheet_application.h"
#include "fault_proxy.h"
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

MYSQL* plainConnect(int port = 0) {
    const zuvo::Settings& s = zuvo::Settings::instance();
    MYSQL* m = mysql_init(nullptr);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_options(m, MYSQL_INIT_COMMAND,
                  "SET SESSION sql_mode='STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'");
    const QByteArray host = s.text("shell/slot1_host").toUtf8(), db = s.text("shell/slot1_db").toUtf8();
    const QByteArray user = s.text("shell/slot1_login").toUtf8(), pass = s.text("shell/slot1_password").toUtf8();
    if (!mysql_real_connect(m, host.constData(), user.constData(), pass.constData(), db.constData(),
                            unsigned(port > 0 ? port : form->db_zuvohr.port), nullptr, 0)) {
        std::fprintf(stderr, "plain connect failed: %s\n", mysql_error(m));
        std::exit(1);
    }
    return m;
}

bool plainQuery(MYSQL* m, const QString& sql) {
    const QByteArray q = sql.toUtf8();
    return mysql_real_query(m, q.constData(), q.size()) == 0;
}

// The statements the window's apply sends for the staged sheet: its plan's
// reads, then each new or changed row's statement with its history entry,
// planned from the same stored rows (the reads go through the gateway here,
// before any timing).
struct Replay {
    QStringList statements;  // the reads first
    int reads = 0;
};
Replay applyStatements(const QList<QStringList>& sheet) {
    std::vector<StagedValue> staged;
    for (int r = 1; r < sheet.size(); ++r) {
        const QStringList& c = sheet[r];
        staged.push_back(StagedValue{c[0], c[1], c[2], c[3], c[4], c[5]});
    }
    QStringList reads;
    const ApplyPlan plan = planApply(staged, [&](const QString& sql, zuvo::VirtualTable& into) {
        reads << sql;
        QString out;
        return zuvo::MySQL_Assign(form->db_zuvohr, form->qrysql, sql, out, into);
    });
    Replay out{reads, int(reads.size())};
    for (const RowPlan& row : plan.rows)
        if (row.action == RowAction::Insert || row.action == RowAction::Update)
            out.statements << statementsFor(row, form->session.staffCode, form->session.svrConn, zuvo::historyFor(form->session)).sent;
    return out;
}

// Sends the statements on one plain connection: reads stored and freed,
// writes checked for their one row. Milliseconds; -1 when one failed.
double replayPlain(MYSQL* m, const QStringList& statements, int reads, bool oneTransaction) {
    QElapsedTimer t;
    t.start();
    if (oneTransaction && !plainQuery(m, "START TRANSACTION")) return -1;
    for (int i = 0; i < statements.size(); ++i) {
        if (!plainQuery(m, statements[i])) return -1;
        if (i < reads) mysql_free_result(mysql_store_result(m));
        else if (mysql_affected_rows(m) != 1) return -1;
    }
    if (oneTransaction && !plainQuery(m, "COMMIT")) return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

// The same statements the way the window sends them: runs of kRowsPerTrip
// rows, each run one round trip, one transaction. Milliseconds; -1 when one failed.
double replayBatched(MYSQL* m, const QStringList& statements, int reads) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < reads; ++i) {
        if (!plainQuery(m, statements[i])) return -1;
        mysql_free_result(mysql_store_result(m));
    }
    for (qsizetype at = reads; at < statements.size(); at += kRowsPerTrip) {
        QString block = QStringLiteral("BEGIN NOT ATOMIC START TRANSACTION;");
        for (qsizetype i = at; i < std::min(statements.size(), at + kRowsPerTrip); ++i) block += "\n" + statements[i] + "\n;";
        block += QStringLiteral(" COMMIT; END");
        if (!plainQuery(m, block)) return -1;
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The machine's load averages, as /proc/loadavg gives them.
QByteArray loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unknown\n");
}

// CPU time of this process, milliseconds.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The window's handler on the staged sheet, answered Yes. Milliseconds; -1 when it did not finish.
double applyByWindow(const QList<QStringList>& sheet, double& cpu) {
    wintest::Messages msgs;
    msgs.answer = [](const zuvo::ui::MessageRequest&) { return zuvo::ui::Yes; };
    stageUpload(form->vtCdValue, int(sheet.size()), 6, [&](int r, int c) { return sheet[r - 1][c - 1]; },
                [](BlankCell) { return true; });
    QElapsedTimer t;
    const double cpuBefore = cpuMs();
    t.start();
    form->btnApplyClick();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    cpu = cpuMs() - cpuBefore;
    // The closing text opens with the done text, then the counts.
    if (!msgs.texts.value(1).startsWith(kApplyDone) || !msgs.texts.value(1).contains(QStringLiteral("반영 안 됨 0행"))) {
        std::fprintf(stderr, "apply did not finish: %s\n", qPrintable(msgs.texts.join(" | ").left(300)));
        return -1;
    }
    return ms;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread spreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    return {v.front(), v[v.size() / 2], v.back()};
}

// The window's apply against the plain replay of its own statements, runs
// interleaved (the order turns each run), each on freshly stored rows: the
// replay as the window sends it (kRowsPerTrip rows to a round trip, each run a
// transaction: the baseline), row by row with autocommit, and all in one
// transaction.
void compareApply(int runs) {
    std::vector<double> window, batched, plain, oneTx, windowCpu, batchedCpu, ratio;
    MYSQL* m = plainConnect();
    constexpr int kSides = 4;
    for (int run = 0; run < runs; ++run) {
        double runWindow = -1, runBatched = -1;
        for (int step = 0; step < kSides; ++step) {
            const int which = (step + run) % kSides;
            const QList<QStringList> sheet = prepareApply();
            if (which == 0) {
                double cpu = 0;
                runWindow = applyByWindow(sheet, cpu);
                window.push_back(runWindow);
                windowCpu.push_back(cpu);
                continue;
            }
            const Replay replay = applyStatements(sheet);
            const double cpu = cpuMs();
            const double ms = which == 1 ? replayBatched(m, replay.statements, replay.reads)
                                         : replayPlain(m, replay.statements, replay.reads, which == 3);
            if (ms < 0) {
                std::fprintf(stderr, "plain replay failed: %s\n", mysql_error(m));
                std::exit(1);
            }
            if (which == 1) {
                batchedCpu.push_back(cpuMs() - cpu);
                runBatched = ms;
            }
            (which == 1 ? batched : which == 2 ? plain : oneTx).push_back(ms);
        }
        if (runWindow > 0 && runBatched > 0) ratio.push_back(runWindow / runBatched);
    }
    mysql_close(m);
    if (std::count(window.begin(), window.end(), -1.0)) std::exit(1);
    const Spread w = spreadOf(window), b = spreadOf(batched), p = spreadOf(plain), o = spreadOf(oneTx),
                 r = spreadOf(ratio);
    std::printf("\nBulk apply of %d rows (half new, half changed) after staging, %d interleaved runs each, "
                "ms min / median / max; load %s",
                rowsN, runs, loadAverage().constData());
    std::printf("  window's apply                                   %9.1f %9.1f %9.1f\n", w.min, w.median, w.max);
    std::printf("  same statements plain, %d to a round trip, each a transaction (baseline) %9.1f %9.1f %9.1f\n",
                kRowsPerTrip, b.min, b.median, b.max);
    std::printf("  same statements plain, row by row, autocommit    %9.1f %9.1f %9.1f\n", p.min, p.median, p.max);
    std::printf("  same statements plain, one transaction           %9.1f %9.1f %9.1f\n", o.min, o.median, o.max);
    std::printf("  client CPU per row, window's apply / batched plain: %.0f us / %.0f us\n",
                spreadOf(windowCpu).median * 1e3 / rowsN, spreadOf(batchedCpu).median * 1e3 / rowsN);
    std::printf("  ratio per run, window / batched plain: min %.2fx, max %.2fx\n", r.min, r.max);
    std::printf("apply %d rows / same statements plain, batched (P2 goal <= 1.3x): %.2fx\n", rowsN, r.median);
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

// The window's apply over a slow link: a proxy holds everything 5 ms each
// way. Rows go several to a round trip; one round trip per row would take at
// least rows x 10 ms. The plain row-by-row replay through the same proxy is
// measured once for comparison.
void applyOverSlowLink(int rows, int runs) {
    const int saved = rowsN;
    rowsN = rows;
    const QByteArray serverPort = qgetenv("ZUVO_DB_PORT");
    testdb::FaultProxy proxy("127.0.0.1", serverPort.toInt());
    proxy.setDelay(5);
    std::vector<double> window, batched;
    for (int run = 0; run < runs; ++run) {
        // In turn: the window's apply, then the plain batched replay, each on fresh rows.
        const QList<QStringList> sheet = prepareApply();
        qputenv("ZUVO_DB_PORT", QByteArray::number(proxy.port()));
        form->gateway.dropKeptLinks();
        double cpu = 0;
        window.push_back(applyByWindow(sheet, cpu));
        qputenv("ZUVO_DB_PORT", serverPort);
        form->gateway.dropKeptLinks();
        const Replay replay = applyStatements(prepareApply());
        MYSQL* m = plainConnect(proxy.port());
        batched.push_back(replayBatched(m, replay.statements, replay.reads));
        mysql_close(m);
    }
    const Spread w = spreadOf(window), b = spreadOf(batched);
    std::printf("\nBulk apply of %d rows over a link holding 5 ms each way, %d interleaved runs, ms min / median / max "
                "(P7 goal <= 1500 ms); load %s",
                rows, runs, loadAverage().constData());
    std::printf("  window's apply                                   %9.1f %9.1f %9.1f\n", w.min, w.median, w.max);
    std::printf("  same statements plain, %d to a round trip        %9.1f %9.1f %9.1f\n", kRowsPerTrip, b.min, b.median,
                b.max);
    std::printf("apply %d rows over the slow link (P7 goal <= 1500 ms): %.0f ms, %.2fx the batched replay\n", rows,
                w.median, w.median / b.median);
    rowsN = saved;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (const int n = qEnvironmentVariableIntValue("ZUVO_BENCH_ROWS"); n >= 2) rowsN = n & ~1;
    setUp();

    BENCHMARK(BM_ConnectPlain)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    BENCHMARK(BM_LookupPlainPersistent)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    BENCHMARK(BM_LookupGateway)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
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
    ratio("   one lookup: gateway / plain, one connection", "BM_LookupGateway", "BM_LookupPlainPersistent");
    ratio("upload by the window / hidden load with its own start", "BM_UploadWindow",
          "BM_OfficeLoadHiddenWithStart");
    ratio("upload by the window / hidden load in a running office", "BM_UploadWindow",
          "BM_OfficeLoadHiddenRunning");
    ratio("   open + block read / hidden load, running office", "BM_UploadReadBlockRunning", "BM_OfficeLoadHiddenRunning");
    ratio("   staging alone / hidden load, running office", "BM_UploadStagingOnly", "BM_OfficeLoadHiddenRunning");
    ratio("   250 rows cell by cell / as one block", "BM_ReadCellByCell250Rows", "BM_ReadBlock250Rows");
    benchmark::Shutdown();
    const int runs = std::max(5, qEnvironmentVariableIntValue("ZUVO_BENCH_RUNS"));
    applyOverSlowLink(2000, runs);
    compareApply(runs);
    tearDown();
    return 0;
}

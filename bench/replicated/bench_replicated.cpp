// Reads on a replica that see the program's own writes, measured on the
// replicated topology (scripts/db up --replicated && scripts/seed):
//   - the guarded read of one row on replica 127.0.0.2 right after a guarded
//     write on the primary (the read first waits for the write's GTID),
//     against the same read without a preceding write, in the same run; the
//     median of each and the median wait (their difference);
//   - the replica's lag under a bulk apply of N staged rows by the window's
//     handler (N from ZUVO_BENCH_ROWS, default 2000): a second thread asks,
//     every 50 ms, how long the replica takes to reach the primary's position
//     of that moment; median and largest.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "gateway/replica_wait.h"
#include "gateway/zuvo_sql_updel.h"
#include "sheet/exchange/staging.h"
#include "window_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

const QString kGroup = QStringLiteral("TREP_BENCH");
const QString kRead = QStringLiteral("select hr_code_id_name from hr_common_code where hr_code_id=\"TREP_BENCH\"");
testdb::Admin* primary = nullptr;
std::unique_ptr<TForm1> form;
std::vector<double> afterWriteMs, aloneMs;

QByteArray socketOf(int instance) { return qgetenv("ZUVO_DB_SOCKETS").split(' ').value(instance - 1); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double sinceMs(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void guardedRead(benchmark::State& st, std::vector<double>& samples) {
    QString out;
    const auto t0 = Clock::now();
    zuvo::MySQL_Assign(form->db_zuvohr, form->qrysql, kRead, out, form->vtTemp);
    const double ms = sinceMs(t0);
    if (out != QLatin1String("1")) st.SkipWithError(qPrintable(out));
    samples.push_back(ms);
    st.SetIterationTime(ms / 1000.0);
}

// The read right after a write on the primary: it waits for the write.
void BM_ReadAfterWrite(benchmark::State& st) {
    static int n = 0;  // every write changes the row, across the runs of this function too
    for (auto _ : st) {
        QString out;
        zuvo::MySQL_UpDel(form->db_zuvohr, form->qrysql,
                          "update hr_common_code set hr_memo=\"" + QString::number(++n) + "\" where hr_code_id=\"" +
                              kGroup + "\"",
                          out);
        if (out != QLatin1String("1")) { st.SkipWithError(qPrintable(out)); break; }
        if (form->gateway.ownWrite.gtid.isEmpty()) { st.SkipWithError("the write has no GTID"); break; }
        guardedRead(st, afterWriteMs);
    }
}

// The same read with no write of the program before it.
void BM_ReadAlone(benchmark::State& st) {
    form->gateway.ownWrite = zuvo::OwnWrite{};
    for (auto _ : st) guardedRead(st, aloneMs);
}

BENCHMARK(BM_ReadAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadAfterWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Lag of replica .2 while the window applies `rows` staged rows.
void bulkApplyLag(int rows) {
    primary->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id='" + kGroup + "'");
    QList<QStringList> sheet = {{"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모"}};
    for (int i = 0; i < rows; ++i)
        sheet << QStringList{kGroup, "B" + QString::number(i).rightJustified(5, '0'), "값", QString::number(i), "Y", ""};
    form->edtSearch->setText(kGroup);
    form->btnInquiryClick();
    zuvo::exchange::stageUpload(
        form->vtCdValue, int(sheet.size()), int(sheet.first().size()),
        [&](int r, int c) { return sheet[r - 1].value(c - 1); }, [](zuvo::exchange::BlankCell) { return true; });

    std::atomic<bool> done{false};
    std::vector<double> lags;
    std::thread sampler([&] {
        testdb::Admin p(socketOf(1)), r(socketOf(2));
        while (!done) {
            const QString pos = p.scalar("SELECT @@gtid_binlog_pos");
            const auto t0 = Clock::now();
            r.scalar("SELECT MASTER_GTID_WAIT('" + pos + "', 30)");
            lags.push_back(sinceMs(t0));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto t0 = Clock::now();
    form->btnApplyClick();
    const double applyMs = sinceMs(t0);
    done = true;
    sampler.join();
    std::printf("\nBulk apply of %d rows by the window: %.0f ms (%.2f ms a row)\n", rows, applyMs, applyMs / rows);
    std::printf("Replica 127.0.0.2 lag during it: median %.2f ms, largest %.2f ms (%zu samples)\n", median(lags),
                lags.empty() ? 0.0 : *std::max_element(lags.begin(), lags.end()), lags.size());
}

void setUp() {
    if (qgetenv("ZUVO_DB_TOPOLOGY") != "replicated") {
        std::fprintf(stderr, "needs the replicated topology: scripts/db up --replicated && scripts/seed && "
                             "eval \"$(scripts/db env)\"\n");
        std::exit(2);
    }
    primary = new testdb::Admin(socketOf(1));
    wintest::registerSelf(*primary);
    primary->exec("REPLACE INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name) VALUES ('" + kGroup + "', '측정')");
    zuvo::ui::setMessageHandler([](const zuvo::ui::MessageRequest& r) { return r.defaultButton; });
    form = wintest::newForm();
}

class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) ms[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    setUp();
    Reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const double after = median(afterWriteMs), alone = median(aloneMs);
    std::printf("\nGuarded read on the replica, median: after a write %.3f ms, alone %.3f ms; "
                "ratio %.2fx; median wait %.3f ms\n",
                after, alone, alone > 0 ? after / alone : 0.0, after - alone);
    const int rows = qEnvironmentVariableIsSet("ZUVO_BENCH_ROWS") ? qEnvironmentVariableIntValue("ZUVO_BENCH_ROWS") : 2000;
    bulkApplyLag(rows);
    form.reset();
    primary->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id='" + kGroup + "';"
                  "DELETE FROM zuvohr.hr_common_code WHERE hr_code_id='" + kGroup + "'");
    benchmark::Shutdown();
    return 0;
}

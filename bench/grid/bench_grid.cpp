// P4: the window's inquiry of N code groups (50,000 unless ZUVO_BENCH_ROWS
// says otherwise) into vtCd and the group grid's model, beside a plain
// Connector/C fetch of the same statement's rows (stored whole, every row
// walked) measured in the same run; prints the time ratio and the ratio of
// the peak memory each takes while it runs.
// Needs the private instance: eval "$(scripts/db env)"; QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <mysql.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <atomic>
#include <cstdio>
#include <map>

#include "gateway/zuvo_sql_updel.h"
#include "platform/settings.h"
#include "window_fixture.h"

// ---- heap accounting: every allocation of the process, the client library's included ----
extern "C" {
// glibc's own allocator entry points; the replacements below call these, so counting never
// recurses into the wrappers.
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {
// g_live holds the bytes allocated right now and g_peak the highest value reached since
// measureMemory last reset it to g_live.
std::atomic<long long> g_live{0}, g_peak{0};
// Adds d to the live count and raises the peak when the new total is higher; compare_exchange_weak
// reloads p on failure, so the loop ends once the peak is at least v.
void note(long long d) {
    const long long v = g_live.fetch_add(d) + d;
    long long p = g_peak.load();
    while (v > p && !g_peak.compare_exchange_weak(p, v)) {
    }
}
}  // namespace

extern "C" {
// Counts the usable size rather than the requested size, so free can take off exactly what was
// added; a 20-byte request may count as 24.
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    if (p) note((long long)malloc_usable_size(p));
    return p;
}
// Freeing null changes no count.
void free(void* p) {
    if (p) note(-(long long)malloc_usable_size(p));
    __libc_free(p);
}
void* calloc(size_t a, size_t b) {
    void* p = __libc_calloc(a, b);
    if (p) note((long long)malloc_usable_size(p));
    return p;
}
void* realloc(void* old, size_t n) {
    // The old and new usable sizes are netted, so growing a 24-byte block to one of 40 usable
    // bytes adds 16.
    const long long before = old ? (long long)malloc_usable_size(old) : 0;
    void* p = __libc_realloc(old, n);
    if (p) note((long long)malloc_usable_size(p) - before);
    else if (n == 0 && old) note(-before);
    return p;
}
// aligned_alloc and posix_memalign both go through this wrapper, so every aligned allocation is
// counted once here.
void* memalign(size_t a, size_t n) {
    void* p = __libc_memalign(a, n);
    if (p) note((long long)malloc_usable_size(p));
    return p;
}
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
    void* p = memalign(a, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}

namespace {

// Rows to insert and expect; main sets it from ZUVO_BENCH_ROWS before prepare runs, and it is the
// divisor of the per-row figures.
int rowsN = 50000;
const QString kSearch = QStringLiteral("P4B");
testdb::Admin* admin = nullptr;
std::unique_ptr<TForm1> form;

void prepare() {
    // Leftover P4B rows would still match the search and break the row-count checks.
    admin->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'P4B%'");
    admin->exec("REPLACE INTO zuvohr.hr_members (hr_m_code, hr_m_name) VALUES ('2017000001', '김관리')");
    for (int start = 0; start < rowsN; start += 5000) {
        QString insert = "INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                         "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, mpst_code, p_day) VALUES ";
        // Batches of 5,000 rows per INSERT; ids are padded to five digits, so P4B00007, and they
        // have six digits from 100,000 on.
        for (int i = start; i < std::min(rowsN, start + 5000); ++i)
            insert += QStringLiteral("%1('P4B%2', '성능 그룹 %2', 10, 'A', 'N', 'Y', '조회 성능 측정용 메모 %2', "
                                     "'2017000001', NOW() - INTERVAL %3 MINUTE)")
                          .arg(i == start ? "" : ",", QString::number(i).rightJustified(5, '0'))
                          .arg(i);
        admin->exec(insert);
    }
}

// The window's inquiry statement for the search text.
QByteArray inquirySql() {
    // Each %1 takes kSearch, so both LIKE patterns become %P4B%; the subquery adds the member's
    // name for each group.
    return QStringLiteral(
               "SELECT hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab, hr_admin_yn, hr_use_yn, "
               "hr_memo, (SELECT hr_m_name FROM hr_members WHERE hr_m_code = hr_common_code.mpst_code) mpst_name, "
               "p_day FROM hr_common_code WHERE (hr_code_id_name LIKE \"%%1%\" OR hr_code_id LIKE \"%%1%\")")
        .arg(kSearch)
        .toUtf8();
}

// Uses the slot1 login from the settings and the port of the window's db_zuvohr connection, so the
// raw fetch reads the same database as the window; exits when it cannot connect.
MYSQL* plainConnect() {
    const zuvo::Settings& s = zuvo::Settings::instance();
    MYSQL* m = mysql_init(nullptr);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray host = s.text("shell/slot1_host").toUtf8(), db = s.text("shell/slot1_db").toUtf8();
    const QByteArray user = s.text("shell/slot1_login").toUtf8(), pass = s.text("shell/slot1_password").toUtf8();
    if (!mysql_real_connect(m, host.constData(), user.constData(), pass.constData(), db.constData(),
                            unsigned(form->db_zuvohr.port), nullptr, 0)) {
        std::fprintf(stderr, "plain connect failed: %s\n", mysql_error(m));
        std::exit(1);
    }
    return m;
}

// The raw fetch: the whole result stored by the client library, every row walked.
long long rawFetch(MYSQL* m) {
    const QByteArray sql = inquirySql();
    if (mysql_real_query(m, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) std::abort();
    MYSQL_RES* r = mysql_store_result(m);
    long long n = 0;
    // The lengths are fetched as well and both go through DoNotOptimize, so the walk over every
    // row is not optimised away.
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        benchmark::DoNotOptimize(row);
        benchmark::DoNotOptimize(mysql_fetch_lengths(r));
        ++n;
    }
    mysql_free_result(r);
    return n;
}

void inquiry() {
    form->edtSearch->setText(kSearch);
    form->btnInquiryClick();
}

void BM_P4_RawFetch(benchmark::State& st) {
    // The connection is made outside the timed loop, so only the query and the fetch are timed.
    MYSQL* m = plainConnect();
    for (auto _ : st)
        if (rawFetch(m) != rowsN) st.SkipWithError("raw fetch: wrong row count");
    mysql_close(m);
    st.counters["rows"] = rowsN;
}

void BM_P4_InquiryWindow(benchmark::State& st) {
    wintest::Messages msgs;
    for (auto _ : st) {
        st.PauseTiming();
        form->vtCd.clear();  // as before a first inquiry: the old rows are not part of the figure
        st.ResumeTiming();
        inquiry();
        st.PauseTiming();
        // The check runs while timing is paused; a wrong count or any message the window showed
        // marks the run as errored.
        if (form->vtCd.recordCount() != rowsN || !msgs.texts.isEmpty())
            st.SkipWithError(qPrintable(msgs.texts.join(" | ").left(300)));
        st.ResumeTiming();
    }
    st.counters["rows"] = rowsN;
}

// Moving the current row of the group grid (each move repaints the row header).
void BM_P4_MoveCurrentRow(benchmark::State& st) {
    // One inquiry fills the grid, and the form is shown at a fixed size, so each move has rows to
    // repaint.
    inquiry();
    form->grdCd->resize(800, 600);
    form->show();
    QApplication::processEvents();
    int i = 0;
    for (auto _ : st) {
        // Because 7 and 200 share no factor, the moves go through all rows 0 to 199 and never stay
        // on the same row twice in a row: 0, 7, ..., 196, then 3, 10, ...
        form->vtCd.moveTo((i++ * 7) % 200);
        QApplication::processEvents();
    }
    form->hide();
}

struct Peaks {
    // raw and window are the highest growth above the starting live count during each run;
    // windowKept is what the inquiry leaves allocated once it returns.
    long long raw = 0, window = 0, windowKept = 0;
};

Peaks measureMemory() {
    Peaks p;
    MYSQL* m = plainConnect();
    {
        const long long before = g_live.load();
        // Resetting the peak to the live count makes the difference count only what this fetch
        // adds.
        g_peak.store(before);
        rawFetch(m);
        p.raw = g_peak.load() - before;
    }
    mysql_close(m);
    form->vtCd.clear();
    inquiry();  // links made, first-use costs paid
    // Cleared again, so the measured inquiry starts from an empty vtCd, as each timed inquiry
    // does.
    form->vtCd.clear();
    const long long before = g_live.load();
    g_peak.store(before);
    inquiry();
    p.window = g_peak.load() - before;
    p.windowKept = g_live.load() - before;
    return p;
}

// Keeps each benchmark's real time in milliseconds, keyed by its name up to the first '/', then
// prints as the console reporter does; aggregate rows and errored runs are not kept.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                std::string name = r.benchmark_name();
                name = name.substr(0, name.find('/'));
                // Microsecond results are scaled to milliseconds, so 250 us is stored as 0.25.
                ms[name] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1e-3 : 1.0);
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Values below 1, or an unset variable, keep 50,000.
    if (const int n = qEnvironmentVariableIntValue("ZUVO_BENCH_ROWS"); n >= 1) rowsN = n;
    admin = new testdb::Admin;
    wintest::registerSelf(*admin);
    prepare();
    form = wintest::newForm();

    // Memory is measured once, before the timed benchmarks, on the rows that prepare has just
    // written.
    const Peaks peaks = measureMemory();

    BENCHMARK(BM_P4_RawFetch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    BENCHMARK(BM_P4_InquiryWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    BENCHMARK(BM_P4_MoveCurrentRow)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    std::printf("\nP4, %d groups (goals: time <= 3x, peak memory <= 2x)\n", rowsN);
    // The time ratio is printed only when both benchmarks have finished without error.
    if (rep.ms.count("BM_P4_InquiryWindow") && rep.ms.count("BM_P4_RawFetch"))
        std::printf("P4 inquiry into vtCd and the grid / raw Connector/C fetch   %8.2fx  (%.1f ms / %.1f ms)\n",
                    rep.ms["BM_P4_InquiryWindow"] / rep.ms["BM_P4_RawFetch"], rep.ms["BM_P4_InquiryWindow"],
                    rep.ms["BM_P4_RawFetch"]);
    std::printf("P4 peak memory: window / raw fetch                         %8.2fx  (%lld / %lld bytes, %.0f / %.0f a row)\n",
                double(peaks.window) / double(peaks.raw), peaks.window, peaks.raw, double(peaks.window) / rowsN,
                double(peaks.raw) / rowsN);
    std::printf("   memory kept after the inquiry / raw result               %8.2fx  (%lld bytes)\n",
                double(peaks.windowKept) / double(peaks.raw), peaks.windowKept);
    benchmark::Shutdown();
    form.reset();
    // Removes the benchmark's groups again; the member row stays.
    admin->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'P4B%'");
    delete admin;
    return 0;
}

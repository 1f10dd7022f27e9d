// The window after a read, on a real X display under a window manager: F9 on
// N code groups (50,000 unless ZUVO_BENCH_ROWS says otherwise) from the key
// press until the process is idle again (the grid painted, every deferred
// layout done), beside the same read alone through the gateway into a table
// no grid shows. The two run in turn (A B A B ...), ZUVO_BENCH_RUNS pairs
// (default 7) after one warm-up each; each figure as min, median and max.
// The first press after the window is shown (an empty grid filled) is
// printed on its own.
//
// "Idle": the process's CPU time (all its threads) sampled every 2 ms; the
// press is idle at the end of the last sample in which it ran for at least a
// third of the sample, once 400 ms have passed without such a sample.
//
//   scripts/db up && scripts/seed && eval "$(scripts/db env)"
//   build/bin/bench_window_read
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "gateway/zuvo_sql_updel.h"
#include "sheet/exchange/code_sql.h"
#include "window_fixture.h"
#include "x_display.h"

namespace {

int rowsN = 50000;
const QString kSearch = QStringLiteral("P4W");

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void prepare(testdb::Admin& admin) {
    admin.exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'P4W%'");
    admin.exec("REPLACE INTO zuvohr.hr_members (hr_m_code, hr_m_name) VALUES ('2017000001', '김관리')");
    for (int start = 0; start < rowsN; start += 5000) {
        QString insert = "INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                         "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, mpst_code, p_day) VALUES ";
        for (int i = start; i < std::min(rowsN, start + 5000); ++i)
            insert += QStringLiteral("%1('P4W%2', '화면 그룹 %2', 10, 'A', 'N', 'Y', '조회 뒤 화면 측정용 메모 %2', "
                                     "'2017000001', NOW() - INTERVAL %3 MINUTE)")
                          .arg(i == start ? "" : ",", QString::number(i).rightJustified(5, '0'))
                          .arg(i);
        admin.exec(insert);
    }
}

// Runs the event loop until the process has been idle for 400 ms; returns the
// milliseconds from `since` to the end of the last busy sample.
double untilIdle(const QElapsedTimer& since, double busyFrom) {
    double lastBusy = busyFrom, wall = double(since.nsecsElapsed()) / 1e6, cpu = cpuMs();
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const double w = double(since.nsecsElapsed()) / 1e6, c = cpuMs();
        if (c - cpu >= (w - wall) / 3.0) lastBusy = w;
        wall = w;
        cpu = c;
        if (w - lastBusy >= 400.0 || w > 20000.0) loop.quit();
    });
    tick.start();
    loop.exec();
    return lastBusy;
}

struct Stats {
    double min, median, max;
};
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (const int n = qEnvironmentVariableIntValue("ZUVO_BENCH_ROWS"); n >= 1) rowsN = n;
    const int runs = std::max(5, qEnvironmentVariableIntValue("ZUVO_BENCH_RUNS") > 0
                                     ? qEnvironmentVariableIntValue("ZUVO_BENCH_RUNS") : 7);
    // ZUVO_BENCH_SCREEN: "WIDTHxHEIGHT@SCALE", 1366x768@1 unless set.
    const QString screen = qEnvironmentVariable("ZUVO_BENCH_SCREEN", QStringLiteral("1366x768@1"));
    const QStringList wh = screen.section('@', 0, 0).split('x');
    const double scale = screen.contains('@') ? screen.section('@', 1).toDouble() : 1.0;
    testdb::XDisplay x(wh.value(0).toInt(), wh.value(1).toInt(), scale);
    QApplication app(argc, argv);
    testdb::Admin admin;
    wintest::registerSelf(admin);
    prepare(admin);
    wintest::Messages msgs;
    auto form = wintest::newForm();
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowExposed(form.get())) qFatal("window not exposed");
    QTest::qWait(1000);
    form->edtSearch->setText(kSearch);
    form->grdCd->setFocus();
    zuvo::VirtualTable spare(QStringLiteral("vtSpare"));
    QString out;

    const auto readAlone = [&] {
        QElapsedTimer t;
        t.start();
        const zuvo::GatewayResult r =
            zuvo::MySQL_Assign(form->db_zuvohr, form->qrysql, zuvo::codesql::groupInquiry(kSearch), out, spare);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (!r.ok || spare.recordCount() != rowsN) qFatal("read alone: %s", qPrintable(out));
        spare.clear();
        untilIdle(t, ms);  // the spare table's rows freed before the next press
        return ms;
    };
    const auto pressF9 = [&] {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QElapsedTimer t;
        t.start();
        QTest::keyClick(target, Qt::Key_F9);
        const double returned = double(t.nsecsElapsed()) / 1e6;
        const double idle = untilIdle(t, returned);
        if (form->vtCd.recordCount() != rowsN || !msgs.texts.isEmpty())
            qFatal("F9: %d rows; %s", form->vtCd.recordCount(), qPrintable(msgs.texts.join(" | ")));
        return std::pair{returned, idle};
    };

    readAlone();
    const auto [firstRet, firstIdle] = pressF9();
    std::printf("first F9 after start: returned %.1f ms, idle %.1f ms\n", firstRet, firstIdle);
    std::vector<double> alone, f9Returned, f9Idle, ratio;
    for (int i = 0; i < runs; ++i) {
        const double a = readAlone();
        const auto [ret, idle] = pressF9();
        alone.push_back(a);
        f9Returned.push_back(ret);
        f9Idle.push_back(idle);
        ratio.push_back(idle / a);
    }
    const auto line = [](const char* what, const Stats& s) {
        std::printf("%-52s min %8.1f ms, median %8.1f ms, max %8.1f ms\n", what, s.min, s.median, s.max);
    };
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("\nwindow after a read: %d groups at %s under openbox; %d pairs, interleaved; load %.2f %.2f %.2f\n",
                rowsN, qPrintable(screen), runs, load[0], load[1], load[2]);
    line("the read alone (gateway into a table, no grid)", stats(alone));
    line("F9 until the inquiry returns", stats(f9Returned));
    line("F9 until the process is idle", stats(f9Idle));
    const Stats r = stats(ratio);
    std::printf("F9 until idle / the read alone: median %.2fx (min %.2fx, max %.2fx)\n", r.median, r.min, r.max);
    std::printf("F9 on %d groups until idle: %.0f ms (goal <= 0.5 s)\n", rowsN, stats(f9Idle).median);
    form.reset();
    admin.exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'P4W%'");
    return 0;
}

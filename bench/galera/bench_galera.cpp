// Writes through the gateway on the cluster (scripts/db up --galera &&
// scripts/seed, the environment of scripts/db env):
//   - throughput: ZUVO_BENCH_WRITES one-row updates (default 500) with every
//     node up; run on the single instance (scripts/db up) for its figure;
//   - failover (the cluster only): writes go on while the node they go to is
//     killed (SIGKILL) and, ZUVO_BENCH_DOWN_S seconds later (default 8),
//     started again; each write appends its own number to one row, so the
//     row tells writes made twice (duplicated) and acknowledged writes
//     missing (lost) on every node. Last line:
//       failover: N writes, D duplicated, L lost, longest write S.S s
#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <thread>

#include "cluster_writes.h"

using namespace galtest;

namespace {

int envInt(const char* name, int dflt) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : dflt;
}

void freshRow(testdb::Admin& a, const QString& row) {
    a.exec("REPLACE INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, history) VALUES ('" + row +
           "', 'bench', '')");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool cluster = qgetenv("ZUVO_DB_TOPOLOGY") == "galera";
    {
        testdb::Admin a(qgetenv("ZUVO_DB_SOCKET"));
        registerSelf(a);
        freshRow(a, QStringLiteral("TGAL_BENCH_RATE"));
        if (cluster) freshRow(a, QStringLiteral("TGAL_BENCH_FAIL"));
    }

    Program p(QStringLiteral("127.0.0.1"));
    const int n = envInt("ZUVO_BENCH_WRITES", 500);
    Tally rate;
    QElapsedTimer t;
    t.start();
    writeUntil(p, QStringLiteral("TGAL_BENCH_RATE"), rate, 1, [&] { return rate.count() >= n; });
    const double secs = double(t.elapsed()) / 1000.0;
    std::printf("throughput: %d writes in %.1f s, %.0f writes/s (%s), %d refused\n", n, secs, n / secs,
                cluster ? "cluster of three" : "single instance", int(rate.refused.size()));
    if (!cluster) return 0;

    // The failover: node 1 (first in order of preference) takes the writes.
    const int downS = envInt("ZUVO_BENCH_DOWN_S", 8);
    const QString row = QStringLiteral("TGAL_BENCH_FAIL");
    Tally t2;
    std::atomic<bool> done{false};
    std::thread fault([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        killNode(1);
        std::this_thread::sleep_for(std::chrono::seconds(downS));
        dbScript("start 127.0.0.1");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        done = true;
    });
    writeUntil(p, row, t2, 1, [&] { return done.load(); });
    fault.join();
    dbScript("up --galera");
    const Outcome o = outcomeOf(row, t2);
    std::printf("failover: %d acknowledged, %d unknown, %d refused; same on every node: %s\n",
                int(t2.acknowledged.size()), int(t2.unknown.size()), int(t2.refused.size()), o.sameOnAll ? "yes" : "NO");
    for (const QString& r : t2.refusals.mid(0, 3)) std::printf("  refused: %s\n", qPrintable(r));
    std::printf("failover: %d writes, %d duplicated, %d lost, longest write %.1f s\n", t2.count(), o.duplicated,
                o.lost + o.misreported, double(t2.longestMs) / 1000.0);
    return 0;
}

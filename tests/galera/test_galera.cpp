// The gateway on a cluster of three writable nodes (127.0.0.1-3, in that
// order of preference), as run_galera.sh starts it: writes go on through the
// loss of the node they go to, each exactly once, and reads see them.
#include <QTest>
#include <atomic>
#include <thread>

#include "cluster_writes.h"
#include "gateway/cluster.h"
#include "ground/virtual_table.h"

using namespace galtest;
using namespace std::chrono_literals;

namespace {

// Runs `step` on another thread after `ms`, while the test thread writes.
std::thread after(int ms, std::function<void()> step) {
    return std::thread([ms, step = std::move(step)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        step();
    });
}

}  // namespace

class TestGalera : public QObject {
    Q_OBJECT
    // Through the first node, on a link of its own (the tests kill nodes).
    static void onFirst(const QString& sql) { testdb::Admin(socketOf(1)).exec(sql); }
    static void freshRow(const QString& row) {
        onFirst("REPLACE INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, history) VALUES ('" + row +
                     "', 'cluster test', '')");
    }
    // Every node up and synced again (a stopped one rejoins).
    static void allUp() { QCOMPARE(dbScript("up --galera"), 0); }
    static void verify(const QString& row, const Tally& t) {
        const Outcome o = outcomeOf(row, t);
        QVERIFY2(!t.acknowledged.isEmpty(), qPrintable(t.refusals.join('\n')));
        QCOMPARE(o.duplicated, 0);
        QCOMPARE(o.lost, 0);
        QCOMPARE(o.misreported, 0);
        QVERIFY(o.sameOnAll);
    }

private slots:
    void initTestCase() {
        socketOf(1);
        allUp();
        testdb::Admin first(socketOf(1));
        registerSelf(first);
        first.exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TGAL\\_%'");
    }
    void cleanup() { allUp(); }
    void cleanupTestCase() {
        allUp();
        onFirst("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TGAL\\_%'");
    }

    // A program starts while the first node, its own target, is stopped:
    // the start reads its control row and registry from the nodes that
    // answer and tests its link on the next node; its writes and reads go
    // on there.
    void startsWithTheFirstNodeDown() {
        const QString row = QStringLiteral("TGAL_START");
        freshRow(row);
        QCOMPARE(dbScript("stop 127.0.0.1"), 0);
        Program p(address(1), {}, false);
        QCOMPARE(p.started, QStringLiteral("Success: 20170424b"));
        QVERIFY(p.append(row, 1).ok);
        QCOMPARE(testdb::Admin(socketOf(2)).scalar("SELECT history FROM zuvohr.hr_common_code WHERE hr_code_id = '" + row + "'"),
                 QStringLiteral(" 1,"));
        zuvo::VirtualTable vt;
        QString out;
        zuvo::MySQL_Assign(p.conn, p.qry, "select history from hr_common_code where hr_code_id = \"" + row + "\"", out, vt);
        QCOMPARE(out, QStringLiteral("1"));
    }

    // The node the writes go to is killed mid-stream and later rejoins:
    // every write is settled (none left unknown), none twice, none lost.
    void killedWriteNode() {
        const QString row = QStringLiteral("TGAL_KILL");
        freshRow(row);
        Program p(address(1));
        Tally t;
        std::atomic<bool> done{false};
        std::thread fault = after(1500, [&] {
            killNode(1);
            std::this_thread::sleep_for(3s);
            dbScript("start 127.0.0.1");
            std::this_thread::sleep_for(1s);
            done = true;
        });
        writeUntil(p, row, t, 1, [&] { return done.load(); });
        fault.join();
        QVERIFY(t.unknown.isEmpty());
        QVERIFY2(t.refused.isEmpty(), qPrintable(t.refusals.join('\n')));
        verify(row, t);
        // The writes went on elsewhere while the node was gone.
        QCOMPARE(p.gateway.cluster.lastWriteNode == address(1), false);
    }

    // A node that takes links but never answers (stopped) beyond the read
    // time-out: the write waiting on it is settled on another node.
    void frozenNode() {
        const QString row = QStringLiteral("TGAL_FROZEN");
        freshRow(row);
        Program p(address(1), {QStringLiteral("MYSQL_OPT_READ_TIMEOUT=6")});
        Tally t;
        std::atomic<bool> done{false};
        std::thread fault = after(1000, [&] {
            signalNode(1, SIGSTOP);
            std::this_thread::sleep_for(9s);
            signalNode(1, SIGCONT);
            done = true;
        });
        writeUntil(p, row, t, 1, [&] { return done.load(); });
        fault.join();
        allUp();
        QVERIFY(t.unknown.isEmpty());
        QVERIFY2(t.refused.isEmpty(), qPrintable(t.refusals.join('\n')));
        verify(row, t);
    }

    // Another node writes the same row at the same time: conflicts are
    // tried again with the same token, nothing is made twice.
    void twoNodesOneRow() {
        const QString row = QStringLiteral("TGAL_HOT");
        freshRow(row);
        Program p(address(1));
        Tally t;
        std::atomic<bool> done{false};
        std::atomic<int> otherWrites{0};
        std::thread other([&] {
            testdb::Admin a(socketOf(2));
            for (int i = 0; !done; ++i) {
                try {
                    a.exec(QStringLiteral("UPDATE zuvohr.hr_common_code SET hr_memo='%1' WHERE hr_code_id='%2'").arg(i).arg(row));
                    ++otherWrites;
                } catch (const std::exception&) {
                }
            }
        });
        QElapsedTimer clock;
        clock.start();
        writeUntil(p, row, t, 1, [&] { return clock.elapsed() > 4000; });
        done = true;
        other.join();
        QVERIFY(otherWrites > 0);
        QVERIFY2(t.refused.isEmpty(), qPrintable(t.refusals.join('\n')));
        QVERIFY(t.unknown.isEmpty());
        verify(row, t);
    }

    // Two of three nodes gone: no quorum anywhere, the write is reported as
    // unavailable (not as refused by the server, not as unknown); once the
    // operator has the cluster up again the writes go on.
    void twoOfThreeDown() {
        const QString row = QStringLiteral("TGAL_QUORUM");
        freshRow(row);
        Program p(address(1));
        Tally t;
        writeUntil(p, row, t, 1, [&] { return t.count() >= 3; });
        killNode(2);
        killNode(3);
        // Once the first node has seen them go it holds no quorum (a write
        // caught by the loss itself may be reported unknown: its commit was cut).
        for (int i = 0; i < 300; ++i) {
            try {
                if (testdb::Admin(socketOf(1)).scalar("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                                      "WHERE VARIABLE_NAME='WSREP_CLUSTER_STATUS'") != "Primary")
                    break;
            } catch (const std::exception&) {
            }
            QThread::msleep(100);
        }
        // The call's whole bound at once: the pauses only move the clock on.
        auto offset = std::make_shared<std::atomic<qint64>>(0);
        QElapsedTimer real;
        real.start();
        p.gateway.setClock({[=] { return real.elapsed() + offset->load(); }, [=](qint64 ms) { *offset += ms; }});
        const zuvo::GatewayResult down = p.append(row, 100);
        QVERIFY2(down.noServer(), qPrintable(down.text));
        QVERIFY(!down.unknown);
        p.gateway.setClock({});
        allUp();
        writeUntil(p, row, t, 200, [&] { return t.count() >= 6; });
        t.refused << 100;  // reported unavailable: never made
        verify(row, t);
    }

    // A stopped node rejoins (from its position) while writes go on; a read
    // on another node than the one written to sees the last write.
    void rejoinWhileWriting() {
        const QString row = QStringLiteral("TGAL_REJOIN");
        freshRow(row);
        QCOMPARE(dbScript("stop 127.0.0.3"), 0);
        Program p(address(1));
        Tally t;
        std::atomic<bool> done{false};
        std::thread fault = after(1000, [&] {
            dbScript("start 127.0.0.3");
            std::this_thread::sleep_for(1s);
            done = true;
        });
        writeUntil(p, row, t, 1, [&] { return done.load(); });
        fault.join();
        QVERIFY2(t.refused.isEmpty(), qPrintable(t.refusals.join('\n')));
        verify(row, t);
        // The program leaves node 1: its next read goes to node 2 and
        // first waits for what the cluster committed.
        zuvo::leaveNode(p.gateway.cluster, address(1), p.gateway.nowMs());
        QVERIFY(zuvo::readMustSync(p.gateway.cluster, address(2)));
        zuvo::VirtualTable vt;
        QString out;
        zuvo::MySQL_Assign(p.conn, p.qry, "select history from hr_common_code where hr_code_id=\"" + row + "\"", out, vt);
        QCOMPARE(out, QStringLiteral("1"));
        QVERIFY(vt.text(QStringLiteral("history")).contains(QString(" %1,").arg(t.acknowledged.last())));
    }
};

QTEST_GUILESS_MAIN(TestGalera)
#include "test_galera.moc"

// The cluster's rules: which node a call goes to, which failures leave a node,
// the pause after a conflict, which reads wait, and the settings naming the nodes.
#include <QTest>
#include <errmsg.h>
#include <mysqld_error.h>

#include "gateway/cluster.h"
#include "gwfixture.h"
#include "platform/settings.h"

// Checks the gateway's cluster rules as plain functions, with a fake clock in milliseconds and no
// server. A ClusterChoice is the shared state: restUntil maps a node name to the clock value its
// rest lasts until, and lastWriteNode names where the last write went. leaveNode puts a node to
// rest, chooseNode reads the rests to pick a node, and readMustSync reads lastWriteNode to decide
// whether a read must wait. The error-code tables, the conflict pause, the connect-timeout rewrite
// and the settings parse are separate rules with no shared state.
Q_DECLARE_METATYPE(zuvo::ClusterChoice)

class TestGatewayCluster : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void chooseNode_data() {
        // Each entry is split at its first '=' into the node name and the clock value its rest
        // lasts until.
        QTest::addColumn<QStringList>("resting");  // "node=until"
        QTest::addColumn<QString>("chosen");       // at clock 1000
        QTest::newRow("none rests: the first") << QStringList{} << "n1";
        QTest::newRow("the first rests: the second") << QStringList{"n1=5000"} << "n2";
        // A rest that ends exactly at the current clock counts as over, so n1 resting until 1000
        // is chosen at clock 1000 ahead of n2.
        QTest::newRow("its rest is over: the first again") << QStringList{"n1=1000", "n2=9000"} << "n1";
        QTest::newRow("two rest: the third") << QStringList{"n1=5000", "n2=5000"} << "n3";
        // When every node rests, the earliest end wins: n2 at 3000 beats n3 at 5000 and n1 at
        // 7000, whatever the list order.
        QTest::newRow("all rest: the one back soonest") << QStringList{"n1=7000", "n2=3000", "n3=5000"} << "n2";
    }
    void chooseNode() {
        QFETCH(QStringList, resting);
        QFETCH(QString, chosen);
        zuvo::ClusterChoice c;
        // section('=', 1) keeps everything after the first '='. toLongLong turns unparseable text
        // into 0, which would count as a finished rest.
        for (const QString& r : resting) c.restUntil[r.section('=', 0, 0)] = r.section('=', 1).toLongLong();
        // The list order is the preference order: the first node not resting is taken.
        QCOMPARE(zuvo::chooseNode({"n1", "n2", "n3"}, c, 1000), chosen);
    }
    // leaveNode rests the node for kNodeRestMs from the given clock. One millisecond before the
    // end n2 is chosen, and at the end n1 is chosen again.
    void leftNodeRests() {
        zuvo::ClusterChoice c;
        zuvo::leaveNode(c, "n1", 1000);
        QCOMPARE(zuvo::chooseNode({"n1", "n2"}, c, 1000 + zuvo::kNodeRestMs - 1), QStringLiteral("n2"));
        QCOMPARE(zuvo::chooseNode({"n1", "n2"}, c, 1000 + zuvo::kNodeRestMs), QStringLiteral("n1"));
    }

    void failures_data() {
        QTest::addColumn<unsigned>("code");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<bool>("triedAgain");
        // leaves means the node is given up for another; triedAgain means the statement is
        // repeated after a conflict pause. No row sets both. The last three rows set neither, so
        // those errors neither move nor repeat the call.
        QTest::newRow("no quorum") << unsigned(ER_UNKNOWN_COM_ERROR) << true << false;
        QTest::newRow("refused (socket)") << unsigned(CR_CONNECTION_ERROR) << true << false;
        QTest::newRow("refused") << unsigned(CR_CONN_HOST_ERROR) << true << false;
        QTest::newRow("lost, or no greeting in time") << unsigned(CR_SERVER_LOST) << true << false;
        QTest::newRow("gone") << unsigned(CR_SERVER_GONE_ERROR) << true << false;
        QTest::newRow("conflict with another node") << unsigned(ER_LOCK_DEADLOCK) << false << true;
        QTest::newRow("lock wait ran out") << unsigned(ER_LOCK_WAIT_TIMEOUT) << false << true;
        QTest::newRow("duplicate key") << unsigned(ER_DUP_ENTRY) << false << false;
        QTest::newRow("commit not finished") << unsigned(ER_ERROR_DURING_COMMIT) << false << false;
        QTest::newRow("no such table") << unsigned(ER_NO_SUCH_TABLE) << false << false;
    }
    void failures() {
        QFETCH(unsigned, code);
        QFETCH(bool, leaves);
        QFETCH(bool, triedAgain);
        QCOMPARE(zuvo::leavesNode(code), leaves);
        QCOMPARE(zuvo::triedAgainOnConflict(code), triedAgain);
    }

    void conflictPause_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<qint64>("ms");
        // The pause doubles from 50 ms: n=5 gives 50·2⁴ = 800. n=6 would give 1600 and is capped
        // at 1000. n=50 checks that the cap holds where plain doubling would be huge.
        QTest::newRow("first") << 1 << qint64(50);
        QTest::newRow("second") << 2 << qint64(100);
        QTest::newRow("fifth") << 5 << qint64(800);
        QTest::newRow("sixth: capped") << 6 << qint64(1000);
        QTest::newRow("fiftieth: capped") << 50 << qint64(1000);
    }
    void conflictPause() {
        QFETCH(int, n);
        QFETCH(qint64, ms);
        QCOMPARE(zuvo::conflictPauseMs(n), ms);
    }

    void readsThatWait() {
        zuvo::ClusterChoice c;
        // With lastWriteNode empty no read waits, whichever node serves it.
        QVERIFY(!zuvo::readMustSync(c, "n1"));  // nothing written yet
        c.lastWriteNode = "n1";
        QVERIFY(!zuvo::readMustSync(c, "n1"));
        // A read on a node other than the one that last wrote must wait until that node has
        // applied the write.
        QVERIFY(zuvo::readMustSync(c, "n2"));
        // SET STATEMENT ... FOR is MariaDB's form for setting a variable for one statement only.
        // Here it makes the node wait for replication before this read.
        QCOMPARE(zuvo::syncedStatement("select 1"), QByteArray("SET STATEMENT wsrep_sync_wait=1 FOR select 1"));
    }
    void connectTimeoutReplaced() {
        // The connect-timeout entry is matched without regard to case and removed. A new
        // upper-case entry with the given seconds is appended last. Other entries keep their order
        // and text.
        QCOMPARE(zuvo::withConnectTimeout({"codepage=utf8", "mysql_opt_connect_timeout=10", "MYSQL_OPT_READ_TIMEOUT=6"}, 2),
                 (QStringList{"codepage=utf8", "MYSQL_OPT_READ_TIMEOUT=6", "MYSQL_OPT_CONNECT_TIMEOUT=2"}));
    }

    // The settings name the nodes in order, each in square brackets.
    void settings_data() {
        QTest::addColumn<QString>("nodes");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QStringList>("read");  // empty: refused
        QTest::addColumn<bool>("refused");
        QTest::newRow("three") << "[127.0.0.1][127.0.0.2][127.0.0.3]" << "2"
                               << QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3"} << false;
        QTest::newRow("order kept") << "[db3][db1]" << "1" << QStringList{"db3", "db1"} << false;
        // An empty setting is not an error: it means there is no cluster, and the node list is
        // empty.
        QTest::newRow("none: no cluster") << "" << "2" << QStringList{} << false;
        // One node is refused, as are commas instead of brackets, a repeated node, text between
        // brackets and empty brackets.
        QTest::newRow("one node") << "[127.0.0.1]" << "2" << QStringList{} << true;
        QTest::newRow("commas") << "127.0.0.1,127.0.0.2" << "2" << QStringList{} << true;
        QTest::newRow("a node twice") << "[db1][db1]" << "2" << QStringList{} << true;
        QTest::newRow("text between") << "[db1] [db2]" << "2" << QStringList{} << true;
        QTest::newRow("empty brackets") << "[db1][]" << "2" << QStringList{} << true;
        // Time-outs of 0 and 11 are refused, while 1 and 2 are accepted.
        QTest::newRow("time-out 0") << "[db1][db2]" << "0" << QStringList{} << true;
        QTest::newRow("time-out 11") << "[db1][db2]" << "11" << QStringList{} << true;
    }
    void settings() {
        QFETCH(QString, nodes);
        QFETCH(QString, timeout);
        QFETCH(QStringList, read);
        QFETCH(bool, refused);
        qputenv("ZUVO_GATEWAY_CONF_BASE", qgetenv("ZUVO_ROOT") + "/db/gateway-galera.ini");
        gwtest::useSettings(gwtest::writeSettings(
            dir_.filePath("cluster.ini"),
            {{"gateway/cluster_nodes", nodes}, {"gateway/cluster_connect_timeout", timeout}}));
        bool threw = false;
        try {
            // Both reads are inside the try, so a throw from either counts as a refusal.
            QCOMPARE(zuvo::gatewayConfig().clusterNodes, read);
            QCOMPARE(zuvo::gatewayConfig().clusterConnectTimeoutS, timeout.toInt());
        } catch (const zuvo::SettingsError& e) {
            threw = true;
            // The refusal text must name the offending key through its gateway/cluster_ prefix.
            QVERIFY(QString::fromUtf8(e.what()).contains("gateway/cluster_"));
        }
        QCOMPARE(threw, refused);
        gwtest::useSettings(QString());
    }
};

// Runs the slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestGatewayCluster)
#include "test_gateway_cluster.moc"

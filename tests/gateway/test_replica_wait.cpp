// Rules of the wait for the program's own writes on a replica: when a read
// waits, which GTID text may reach the wait statement, how the server's
// answer is read.
#include <QTest>

#include "gateway/replica_wait.h"

using zuvo::OwnWrite;
using zuvo::ReplicaWaitResult;

// Each slot calls the replica-wait rule functions directly with literal inputs; no link or server
// is set up here.
class TestReplicaWait : public QObject {
    Q_OBJECT
private slots:
    void readMustWait_data() {
        QTest::addColumn<QString>("gtid");
        QTest::addColumn<QString>("writeHost");
        QTest::addColumn<QStringList>("appliedOn");
        QTest::addColumn<QString>("readHost");
        QTest::addColumn<bool>("waits");
        QTest::newRow("no write yet") << "" << "" << QStringList() << "127.0.0.2" << false;
        QTest::newRow("read on a replica") << "0-1-7" << "127.0.0.1" << QStringList() << "127.0.0.2" << true;
        QTest::newRow("read on the write host") << "0-1-7" << "127.0.0.1" << QStringList() << "127.0.0.1" << false;
        QTest::newRow("replica known to have it") << "0-1-7" << "127.0.0.1" << QStringList{"127.0.0.2"} << "127.0.0.2" << false;
        QTest::newRow("another replica") << "0-1-7" << "127.0.0.1" << QStringList{"127.0.0.2"} << "127.0.0.3" << true;
    }
    // The write is brace-built in the order GTID, write host, hosts known to have applied it.
    void readMustWait() {
        QFETCH(QString, gtid);
        QFETCH(QString, writeHost);
        QFETCH(QStringList, appliedOn);
        QFETCH(QString, readHost);
        QFETCH(bool, waits);
        QCOMPARE(zuvo::readMustWait(OwnWrite{gtid, writeHost, appliedOn}, readHost), waits);
    }

    // Only comma-joined triples such as 0-1-42 pass; empty text, the word NULL, a quote, a blank
    // or a line break are refused, as the text lands inside the quoted literal of the wait
    // statement.
    void gtidText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one") << "0-1-42" << true;
        QTest::newRow("two domains") << "0-1-42,1-2-7" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("NULL") << "NULL" << false;
        QTest::newRow("quote") << "0-1-42', 0) OR ('1" << false;
        QTest::newRow("blank") << "0-1-42 " << false;
        QTest::newRow("line break") << "0-1-42\n" << false;
    }
    void gtidText() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(zuvo::isGtidList(text), accepted);
    }

    // Milliseconds become seconds with three decimals (5000 gives 5.000, 250 gives 0.250); an
    // answer of 0 means applied, -1 timed out, and NULL or empty counts as failed.
    void waitStatementAndAnswer() {
        QCOMPARE(zuvo::replicaWaitStatement("0-1-42", 5000), QStringLiteral("SELECT MASTER_GTID_WAIT('0-1-42', 5.000)"));
        QCOMPARE(zuvo::replicaWaitStatement("0-1-42", 250), QStringLiteral("SELECT MASTER_GTID_WAIT('0-1-42', 0.250)"));
        QCOMPARE(zuvo::replicaWaitResultOf("0"), ReplicaWaitResult::Applied);
        QCOMPARE(zuvo::replicaWaitResultOf("-1"), ReplicaWaitResult::TimedOut);
        QCOMPARE(zuvo::replicaWaitResultOf("NULL"), ReplicaWaitResult::Failed);
        QCOMPARE(zuvo::replicaWaitResultOf(""), ReplicaWaitResult::Failed);
    }
};

QTEST_GUILESS_MAIN(TestReplicaWait)
#include "test_replica_wait.moc"

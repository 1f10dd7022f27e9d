// Waiting on the server through a wait hook: the steps of a gateway call run
// on a worker while the hook runs on the calling thread; a cancel ends the
// call at once as a failure, also on a frozen link or in the reconnect loop,
// and the next call works.
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <atomic>

#include "fault_proxy.h"
#include "gateway/connection.h"
#include "gateway/gateway_wait.h"
#include "gateway/zuvo_sql_updel.h"
#include "gwfixture.h"

using namespace zuvo;
using testdb::FaultProxy;

namespace {
const QString kToken = "[127.0.0.1][127.0.0.2][127.0.0.3]";
const QString kCancelled = QStringLiteral("X:20170424b: 2175:사용자가 대기를 취소하였습니다.");
}  // namespace

class TestGatewayWait : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin;
    std::unique_ptr<FaultProxy> proxy;
    QString exe;
    QByteArray serverPort;

    // Records the hook's calls; cancels once the gateway call has lasted cancelAfterMs.
    struct Hook {
        std::atomic<int> calls{0};
        int cancelAfterMs = -1;
        int id = 0;
        explicit Hook(int cancelMs = -1) : cancelAfterMs(cancelMs) {
            id = addWaitHook([this](GatewayWait& w) {
                ++calls;
                while (!w.done()) {
                    if (cancelAfterMs >= 0 && gatewayCallElapsedMs() >= cancelAfterMs) cancelGatewayWait();
                    QThread::msleep(5);
                }
            });
        }
        ~Hook() { removeWaitHook(id); }
    };

    void component(ZConnection& c) {
        c.session = &gwtest::session;
        c.gateway = &gwtest::gateway();
        c.hostName = "127.0.0.1";
        c.database = "gwtest";
        // Long link time-outs: only a cancel can end the waits below quickly.
        c.properties = QStringList{"codepage=utf8", "MYSQL_OPT_READ_TIMEOUT=20", "MYSQL_OPT_WRITE_TIMEOUT=20"};
        c.user = "x";
        c.password = "x";
    }
    void start(ZConnection& conn) {
        qputenv("ZUVO_DB_PORT", serverPort);
        conn.gateway = &gwtest::freshGateway();
        gwtest::writeToken(exe, kToken);
        ZQuery q(&conn);
        QString r;
        MySQL_Init(conn, q, r);
        QCOMPARE(r, QString("Success: 20170424b"));
        qputenv("ZUVO_DB_PORT", QByteArray::number(proxy->port()));
    }
    QString assign(ZConnection& conn, const QString& sql, int* rows = nullptr) {
        ZQuery q(&conn);
        VirtualTable vt;
        QString out;
        MySQL_Assign(conn, q, sql, out, vt);
        if (rows) *rows = vt.recordCount();
        return out;
    }
    QString updel(ZConnection& conn, const QString& sql) {
        ZQuery q(&conn);
        QString out;
        MySQL_UpDel(conn, q, sql, out);
        return out;
    }

private slots:
    void initTestCase() {
        admin = std::make_unique<testdb::Admin>();
        exe = currentExeName();
        serverPort = qgetenv("ZUVO_DB_PORT");
        admin->exec("DROP TABLE IF EXISTS gwtest.gww_t;"
                    "CREATE TABLE gwtest.gww_t (k INT PRIMARY KEY, n INT NOT NULL) ENGINE=InnoDB;");
        gwtest::registerProgram(*admin, exe,
                                {"--manager", "2017000009", "--sel", "[sel(gwtest-gww_t)]", "--upd", "[upd(gwtest-gww_t)]"});
        proxy = std::make_unique<FaultProxy>("127.0.0.1", serverPort.toInt());
    }
    void init() {
        admin->exec("DELETE FROM gwtest.gww_t; INSERT INTO gwtest.gww_t VALUES (1, 0), (2, 0);");
        gwtest::freshGateway();
        proxy->arm(FaultProxy::Action::None, {});
        proxy->setRefusing(false);
    }
    void cleanup() {
        qputenv("ZUVO_DB_PORT", serverPort);
        gwtest::endRuns();
        proxy->dropAll();
        proxy->setRefusing(false);
    }
    void cleanupTestCase() {
        proxy.reset();
        admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='" + exe + "'");
        gwtest::dropToken(exe);
    }

    // With a hook, reads and writes give the same results as without; the
    // hook runs on the calling thread and waits there until the step, on
    // another thread, is done.
    void stepsRunOnTheWorker() {
        ZConnection conn("db_gww");
        component(conn);
        start(conn);
        Hook hook;
        const Qt::HANDLE caller = QThread::currentThreadId();
        int probeCalls = 0;
        bool hookOnCaller = true;
        const int probe = addWaitHook([&](GatewayWait& w) {
            ++probeCalls;
            hookOnCaller = hookOnCaller && QThread::currentThreadId() == caller;
            while (!w.done()) QThread::msleep(1);
        });
        int rows = 0;
        QCOMPARE(assign(conn, "select k from gww_t order by k", &rows), QString("2"));
        QCOMPARE(rows, 2);
        QCOMPARE(updel(conn, "update gww_t set n = n + 1 where k = 2"), QString("1"));
        QVERIFY(probeCalls >= 2);
        QVERIFY(hookOnCaller);
        QCOMPARE(hook.calls.load(), 0);  // the latest registration serves
        removeWaitHook(probe);
        QCOMPARE(assign(conn, "select k from gww_t where n = 1"), QString("1"));
        QVERIFY(hook.calls > 0);  // the earlier registration serves again once the later one is gone
        QCOMPARE(admin->scalar("SELECT n FROM gwtest.gww_t WHERE k = 2"), QString("1"));
    }

    // A cancel ends the call as a failure long before the link's own
    // time-out (20 s) or the reconnect loop (30 s); nothing is sent again,
    // and the next call, without the fault, reads.
    void cancelEndsTheWait_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("frozen link") << "freeze";
        QTest::newRow("server refusing links (reconnect loop)") << "refuse";
    }
    void cancelEndsTheWait() {
        QFETCH(QString, fault);
        ZConnection conn("db_gww");
        component(conn);
        start(conn);
        QCOMPARE(assign(conn, "select k from gww_t where k = 1"), QString("1"));
        const QString sql = "select k from gww_t where k = 2";
        if (fault == "freeze") {
            proxy->arm(FaultProxy::Action::Freeze, sql.toUtf8());
        } else {
            proxy->setRefusing(true);
            proxy->dropAll();
        }
        QString out;
        qint64 ms = 0;
        {
            Hook hook(300);
            QElapsedTimer t;
            t.start();
            out = assign(conn, sql);
            ms = t.elapsed();
        }
        QCOMPARE(out, kCancelled);
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));  // generous: the fault alone holds 20 s or more
        if (fault == "freeze") QCOMPARE(proxy->statementsSeen(sql.toUtf8()), 1);  // sent once, not again
        proxy->setRefusing(false);
        Hook plain;
        QCOMPARE(assign(conn, sql), QString("1"));
    }

    // A write cancelled on a frozen link is not sent again: the server saw it
    // once.
    void cancelledWriteIsNotSentAgain() {
        ZConnection conn("db_gww");
        component(conn);
        start(conn);
        QCOMPARE(assign(conn, "select k from gww_t where k = 1"), QString("1"));
        const QString sql = "update gww_t set n = n + 1 where k = 1";
        // An update goes as one compound statement.
        const int before = proxy->statementsSeen("begin not atomic");
        proxy->arm(FaultProxy::Action::Freeze, "begin not atomic");
        QString out;
        {
            Hook hook(300);
            out = updel(conn, sql);
        }
        QVERIFY2(out.startsWith("X:20170424b: "), qPrintable(out));
        QVERIFY2(out.contains("사용자가 대기를 취소하였습니다."), qPrintable(out));
        QVERIFY(proxy->fired());
        QCOMPARE(proxy->statementsSeen("begin not atomic") - before, 1);
    }
};

QTEST_GUILESS_MAIN(TestGatewayWait)
#include "test_gateway_wait.moc"

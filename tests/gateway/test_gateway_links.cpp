// The gateway's links to the server: kept per target between calls, every
// wait bounded, and each write applied exactly once when the link breaks
// around it. Faults come from a small proxy on loopback between the gateway
// and the private server; every outcome is checked on the server.
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include <mysql.h>

#include "fault_proxy.h"
#include "gateway/connection.h"
#include "gateway/gateway_wait.h"
#include "gateway/zuvo_sql_updel.h"
#include "gwfixture.h"

using namespace zuvo;
using testdb::FaultProxy;

Q_DECLARE_METATYPE(FaultProxy::Action)
Q_DECLARE_METATYPE(zuvo::Refusal)

namespace {
const QString kToken = "[127.0.0.1][127.0.0.2][127.0.0.3]";
const QString kUpdate = "update gwl_t set n = n + 1, history = concat(history, \"e;\") where k = 1";
const QString kInsert = "insert into gwl_ins (k, v) values (5, \"x\")";
const QString kCall = "call gwl_p()";  // the same change as kUpdate
}  // namespace

class TestGatewayLinks : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin;
    std::unique_ptr<FaultProxy> proxy;
    QString exe;
    QByteArray serverPort;

    // The component of the program; its links go through the proxy.
    void component(ZConnection& c, int readTimeout = 2) {
        c.session = &gwtest::session;
        c.gateway = &gwtest::gateway();
        c.hostName = "127.0.0.1";
        c.database = "gwtest";
        c.properties = QStringList{"codepage=utf8", "MYSQL_OPT_READ_TIMEOUT=" + QString::number(readTimeout),
                                   "MYSQL_OPT_WRITE_TIMEOUT=" + QString::number(readTimeout)};
        c.user = "x";
        c.password = "x";
    }
    // A fresh run initialized against the server itself; the calls after it
    // reach the server through the proxy.
    void start(ZConnection& conn) {
        qputenv("ZUVO_DB_PORT", serverPort);
        conn.gateway = &gwtest::freshGateway();
        gwtest::writeToken(exe, kToken);
        ZQuery q(&conn);
        QString r;
        MySQL_Init(conn, q, r);
        QCOMPARE(r, QString("Success: 20170424b"));
        // The link the initialization tested is kept for the server's own
        // port; the calls go to another target, the proxy.
        conn.gateway->dropKeptLinks();
        qputenv("ZUVO_DB_PORT", QByteArray::number(proxy->port()));
    }
    QString assign(ZConnection& conn, const QString& sql) {
        ZQuery q(&conn);
        VirtualTable vt;
        QString out;
        MySQL_Assign(conn, q, sql, out, vt);
        return out;
    }
    QString updel(ZConnection& conn, const QString& sql) {
        ZQuery q(&conn);
        QString out;
        MySQL_UpDel(conn, q, sql, out);
        return out;
    }
    QString scalar(const QString& sql) { return admin->scalar(sql); }
    // Sessions of the gateway's own logins on the test database.
    QStringList gatewaySessions() {
        QStringList ids;
        for (const QStringList& r :
             admin->rows("SELECT id FROM information_schema.processlist WHERE db = 'gwtest' AND id <> CONNECTION_ID() "
                         "AND user NOT IN ('root', 'mysql')"))
            ids << r.value(0);
        return ids;
    }

    // Statements that sessions of the gateway's logins are running, and
    // their transactions still open, on the server.
    QStringList runningGatewayStatements() {
        QStringList found;
        for (const QStringList& r : admin->rows(
                 "SELECT CONCAT(p.id, ': ', p.command, ' ', COALESCE(p.info, ''), IF(t.trx_id IS NULL, '', ' (open transaction)')) "
                 "FROM information_schema.processlist p LEFT JOIN information_schema.innodb_trx t "
                 "ON t.trx_mysql_thread_id = p.id WHERE p.id <> CONNECTION_ID() AND p.user NOT IN ('root', 'mysql') "
                 "AND p.user NOT LIKE 'system%' AND p.command <> 'Daemon' AND (p.command <> 'Sleep' OR t.trx_id IS NOT NULL)"))
            found << r.value(0);
        return found;
    }

private slots:
    void initTestCase() {
        admin = std::make_unique<testdb::Admin>();
        exe = currentExeName();
        serverPort = qgetenv("ZUVO_DB_PORT");
        admin->exec("DROP TABLE IF EXISTS gwtest.gwl_t, gwtest.gwl_ins;"
                    "CREATE TABLE gwtest.gwl_t (k INT PRIMARY KEY, n INT NOT NULL, history LONGTEXT NOT NULL DEFAULT '') "
                    "ENGINE=InnoDB;"
                    "CREATE TABLE gwtest.gwl_ins (k INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB;"
                    "DROP PROCEDURE IF EXISTS gwtest.gwl_p;"
                    "CREATE PROCEDURE gwtest.gwl_p() UPDATE gwtest.gwl_t SET n = n + 1, "
                    "history = CONCAT(history, 'e;') WHERE k = 1;");
        gwtest::registerProgram(*admin, exe,
                                {"--manager", "2017000009", "--sel", "[sel(gwtest-gwl_t)][sel(gwtest-gwl_ins)]", "--ins",
                                 "[ins(gwtest-gwl_ins)]", "--upd", "[upd(gwtest-gwl_t)][upd(gwtest-gwl_p)]"});
        proxy = std::make_unique<FaultProxy>("127.0.0.1", serverPort.toInt());
    }
    void init() {
        admin->exec("DELETE FROM gwtest.gwl_t; INSERT INTO gwtest.gwl_t VALUES (1, 0, ''); DELETE FROM gwtest.gwl_ins;");
        gwtest::freshGateway();
        proxy->arm(FaultProxy::Action::None, {});
        proxy->setRefusing(false);
    }
    void cleanup() {
        qputenv("ZUVO_DB_PORT", serverPort);
        setClock({});
        gwtest::endRuns();
        proxy->dropAll();
    }
    void cleanupTestCase() {
        proxy.reset();
        admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='" + exe + "'");
        gwtest::dropToken(exe);
    }

    // The session a lost link left is looked for from a new link by its
    // number, the login and a server that has run since the link was made:
    // after a restart (the link older than the server's run) the same number
    // is somebody else's, and another login's session is never taken for ours.
    void lostSessionOnlyOurs_data() {
        QTest::addColumn<bool>("otherLogin");
        QTest::addColumn<int>("ageBeyondUptime");  // the lost link's age: the server's uptime plus this
        QTest::addColumn<int>("found");
        QTest::newRow("our login, the server has run since") << false << -1 << 1;
        QTest::newRow("our login, made before a restart") << false << 30 << 0;
        QTest::newRow("another login") << true << -1 << 0;
    }
    void lostSessionOnlyOurs() {
        QFETCH(bool, otherLogin);
        QFETCH(int, ageBeyondUptime);
        QFETCH(int, found);
        admin->exec("CREATE USER IF NOT EXISTS 'gwl_other'@'localhost' IDENTIFIED BY 'gwl-other'");
        auto dropUser = qScopeGuard([&] { admin->exec("DROP USER IF EXISTS 'gwl_other'@'localhost'"); });
        MYSQL* other = mysql_init(nullptr);
        auto closeOther = qScopeGuard([&] { mysql_close(other); });
        const QByteArray sock = qgetenv("ZUVO_DB_SOCKET");
        QVERIFY(mysql_real_connect(other, "localhost", otherLogin ? "gwl_other" : "root",
                                   otherLogin ? "gwl-other" : nullptr, nullptr, 0, sock.constData(), 0));
        const unsigned long id = mysql_thread_id(other);
        const qint64 uptime = admin->scalar("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                            "WHERE VARIABLE_NAME = 'UPTIME'").toLongLong();
        const QByteArray condition = lostSessionCondition(id, std::max<qint64>(0, uptime + ageBeyondUptime));
        QCOMPARE(admin->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE " + QString::fromLatin1(condition)),
                 QString::number(found));
    }

    // The start stamps its version and reads the control row and the
    // registry on one link, and keeps the link of its connection test for the
    // first call to the same target: two links from the start to the first
    // result, all through the proxy.
    void startAndFirstCallOnTwoLinks() {
        gwtest::setTime(QTime(8, 0));  // the registry is read from the primary before 09:00:01
        qputenv("ZUVO_DB_PORT", QByteArray::number(proxy->port()));
        ZConnection conn("db_gwl");
        component(conn);
        conn.gateway = &gwtest::freshGateway();
        gwtest::writeToken(exe, kToken);
        const int before = proxy->linksAccepted();
        ZQuery q(&conn);
        QString r;
        MySQL_Init(conn, q, r);
        QCOMPARE(r, QString("Success: 20170424b"));
        QCOMPARE(assign(conn, "select k from gwl_t where k = 1"), QString("1"));
        QCOMPARE(proxy->linksAccepted() - before, 2);
    }

    // Calls to one target share one physical link; every check of the gateway
    // still runs on every call.
    void oneLinkPerTarget() {
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        const int before = proxy->linksAccepted();
        for (int i = 0; i < 5; ++i) QCOMPARE(assign(conn, "select k from gwl_t where k = 1"), QString("1"));
        QCOMPARE(updel(conn, kUpdate), QString("1"));
        QCOMPARE(proxy->linksAccepted() - before, 1);
        QCOMPARE(gwtest::gateway().keptLinkCount(), 1);
        QCOMPARE(assign(conn, "select k from gwl_ins where k = 1"), QString("0"));
        QCOMPARE(assign(conn, "select * from gwl_other"), QString("X:[gwl_other](은)는 [Select] 불가합니다(20170424b: 2080)!"));
        QCOMPARE(updel(conn, "update gwl_t set n = 0"), QString("X:조건절이 없습니다(20170424b: 2339)!"));
        // a new initialization (as on a new day) drops every kept link; the
        // one it keeps is the link of its own connection test, made afresh
        qputenv("ZUVO_DB_PORT", serverPort);
        const int proxied = proxy->linksAccepted();
        ZQuery q(&conn);
        QString r;
        MySQL_Init(conn, q, r);
        QCOMPARE(gwtest::gateway().keptLinkCount(), 1);
        QCOMPARE(proxy->linksAccepted(), proxied);
    }

    // The server ends the kept link between two calls (KILL of its session):
    // the next call still reads and writes, and writes once.
    void linkKilledBetweenCalls() {
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        QCOMPARE(assign(conn, "select k from gwl_t where k = 1"), QString("1"));
        const QStringList sessions = gatewaySessions();
        QVERIFY(!sessions.isEmpty());
        for (const QString& id : sessions) admin->exec("KILL CONNECTION " + id);
        QCOMPARE(updel(conn, kUpdate), QString("1"));
        for (const QString& id : gatewaySessions()) admin->exec("KILL CONNECTION " + id);
        QCOMPARE(assign(conn, "select k from gwl_t where k = 1"), QString("1"));
        QCOMPARE(scalar("SELECT n FROM gwtest.gwl_t WHERE k = 1"), QString("1"));
        QCOMPARE(scalar("SELECT history FROM gwtest.gwl_t WHERE k = 1"), QString("e;"));
    }

    // The server goes away with every kept link and is back within the
    // reconnect loop's 30 seconds: the call waits for it and writes once.
    void serverBackWithinTheLoop() {
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        QCOMPARE(assign(conn, "select k from gwl_t where k = 1"), QString("1"));
        proxy->setRefusing(true);
        proxy->dropAll();
        std::thread back([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            proxy->setRefusing(false);
        });
        const QString out = updel(conn, kUpdate);
        back.join();
        QCOMPARE(out, QString("1"));
        QCOMPARE(scalar("SELECT n FROM gwtest.gwl_t WHERE k = 1"), QString("1"));
        QCOMPARE(assign(conn, "select k from gwl_t where k = 1"), QString("1"));
    }

    // The link breaks around a write: the write is applied exactly once and
    // reported as it happened on the server.
    void writeOnceWhenTheLinkBreaks_data() {
        QTest::addColumn<FaultProxy::Action>("action");
        QTest::addColumn<QByteArray>("at");
        QTest::addColumn<QString>("write");
        using A = FaultProxy::Action;
        // An insert or update goes as one compound statement: transaction,
        // statement, token and commit in one round trip.
        const QByteArray compound = "begin not atomic";
        QTest::newRow("update, reply lost after the commit") << A::DropReply << compound << kUpdate;
        QTest::newRow("insert, reply lost after the commit") << A::DropReply << compound << kInsert;
        QTest::newRow("update, link frozen mid-statement") << A::Freeze << compound << kUpdate;
        QTest::newRow("insert, link frozen mid-statement") << A::Freeze << compound << kInsert;
        QTest::newRow("update, reset before the statement") << A::ResetBefore << compound << kUpdate;
        QTest::newRow("update, reset after the statement") << A::ResetAfter << compound << kUpdate;
        QTest::newRow("insert, reset after the statement") << A::ResetAfter << compound << kInsert;
        // The first write on a server reads its count back from its token.
        const QByteArray countRead = "select rows_changed from";
        QTest::newRow("update, reset before its count is read") << A::ResetBefore << countRead << kUpdate;
        QTest::newRow("insert, reply to its count lost") << A::DropReply << countRead << kInsert;
        // A procedure call goes statement by statement, its token before the commit.
        QTest::newRow("procedure, reply lost after the commit") << A::DropReply << QByteArray("commit") << kCall;
        QTest::newRow("procedure, link frozen mid-statement") << A::Freeze << QByteArray("call") << kCall;
        QTest::newRow("procedure, link frozen at the commit") << A::Freeze << QByteArray("commit") << kCall;
        QTest::newRow("procedure, reset before the statement") << A::ResetBefore << QByteArray("call") << kCall;
        QTest::newRow("procedure, reset after the commit") << A::ResetAfter << QByteArray("commit") << kCall;
    }
    void writeOnceWhenTheLinkBreaks() {
        QFETCH(FaultProxy::Action, action);
        QFETCH(QByteArray, at);
        QFETCH(QString, write);
        const bool insert = write == kInsert;
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        QCOMPARE(assign(conn, "select k from gwl_t where k = 1"), QString("1"));  // a kept link
        proxy->arm(action, at);
        const QString out = updel(conn, write);
        QVERIFY(proxy->fired());
        QCOMPARE(out, QString("1"));
        if (insert) {
            QCOMPARE(scalar("SELECT COUNT(*) FROM gwtest.gwl_ins WHERE k = 5"), QString("1"));
        } else {
            QCOMPARE(scalar("SELECT n FROM gwtest.gwl_t WHERE k = 1"), QString("1"));
            QCOMPARE(scalar("SELECT history FROM gwtest.gwl_t WHERE k = 1"), QString("e;"));
        }
        // The link is usable again, and the next write is applied once more.
        QCOMPARE(updel(conn, kUpdate), QString("1"));
        QCOMPARE(scalar("SELECT n FROM gwtest.gwl_t WHERE k = 1"), insert ? QString("1") : QString("2"));
    }

    // Several writes in one round trip: one block, each statement with its
    // own count; the first write on a target goes alone and shows the token
    // table works there.
    void writeManyInOneTrip() {
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        QCOMPARE(updel(conn, kUpdate), QString("1"));
        const int blocksBefore = proxy->statementsSeen("begin not atomic");
        ZQuery q(&conn);
        QStringList out;
        const auto results = MySQL_UpDelMany(conn, q, {kUpdate, kInsert, kUpdate}, out);
        QCOMPARE(out, (QStringList{"1", "1", "1"}));
        QCOMPARE(int(results.size()), 3);
        QVERIFY(results[0].ok && results[1].ok && results[2].ok);
        QCOMPARE(proxy->statementsSeen("begin not atomic") - blocksBefore, 1);
        QCOMPARE(scalar("SELECT CONCAT(n, '|', history) FROM gwtest.gwl_t WHERE k = 1"), QString("3|e;e;e;"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM gwtest.gwl_ins WHERE k = 5"), QString("1"));
    }

    // One statement of the block is refused (by the server, by its row
    // count, by the checks): it is refused alone with its own text, the
    // others are written once.
    void writeManyOneRefusedAlone_data() {
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<unsigned>("serverError");
        QTest::newRow("duplicate key") << "insert into gwl_ins (k, v) values (7, \"dup\")" << "Duplicate entry"
                                       << Refusal::Server << 1062u;
        QTest::newRow("two rows written") << "insert into gwl_ins (k, v) values (8, \"a\"), (9, \"b\")" << "2650"
                                          << Refusal::TooManyRows << 0u;
        QTest::newRow("no right on the table") << "update gwl_ins set v = \"y\" where k = 7" << "X:"
                                               << Refusal::UpdateNotAllowed << 0u;
    }
    void writeManyOneRefusedAlone() {
        QFETCH(QString, bad);
        QFETCH(QString, text);
        QFETCH(Refusal, refusal);
        QFETCH(unsigned, serverError);
        admin->exec("INSERT INTO gwtest.gwl_t VALUES (2, 0, ''); INSERT INTO gwtest.gwl_ins VALUES (7, 'old')");
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        QCOMPARE(updel(conn, kUpdate), QString("1"));
        ZQuery q(&conn);
        QStringList out;
        const auto results = MySQL_UpDelMany(conn, q, {kInsert, bad, kUpdate}, out);
        QCOMPARE(out.value(0), QString("1"));
        QVERIFY2(!results[1].ok && out.value(1).contains(text), qPrintable(out.value(1)));
        QCOMPARE(results[1].refusal, refusal);
        QCOMPARE(results[1].serverError, serverError);
        QCOMPARE(out.value(2), QString("1"));
        QCOMPARE(scalar("SELECT GROUP_CONCAT(k, ':', n ORDER BY k) FROM gwtest.gwl_t"), QString("1:2,2:0"));
        QCOMPARE(scalar("SELECT GROUP_CONCAT(k, ':', v ORDER BY k) FROM gwtest.gwl_ins"), QString("5:x,7:old"));
    }

    // The link breaks around a block: its writes are applied exactly once,
    // told by their tokens.
    void writeManyOnceWhenTheLinkBreaks_data() {
        QTest::addColumn<FaultProxy::Action>("action");
        using A = FaultProxy::Action;
        QTest::newRow("reply lost after the commit") << A::DropReply;
        QTest::newRow("link frozen mid-block") << A::Freeze;
        QTest::newRow("reset before the block") << A::ResetBefore;
        QTest::newRow("reset after the block") << A::ResetAfter;
    }
    void writeManyOnceWhenTheLinkBreaks() {
        QFETCH(FaultProxy::Action, action);
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        QCOMPARE(updel(conn, kUpdate), QString("1"));
        proxy->arm(action, "begin not atomic");
        ZQuery q(&conn);
        QStringList out;
        MySQL_UpDelMany(conn, q, {kUpdate, kInsert, kUpdate}, out);
        QVERIFY(proxy->fired());
        QCOMPARE(out, (QStringList{"1", "1", "1"}));
        QCOMPARE(scalar("SELECT n FROM gwtest.gwl_t WHERE k = 1"), QString("3"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM gwtest.gwl_ins WHERE k = 5"), QString("1"));
    }

    // The token table goes away while the program runs: the write is still
    // applied once, statement by statement and without a token.
    void writeWithoutTheTokenTable() {
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        QCOMPARE(updel(conn, kUpdate), QString("1"));  // in one round trip, with its token
        admin->exec("RENAME TABLE zuvobase.updel_token TO zuvobase.updel_token_away");
        const auto back = qScopeGuard([&] { admin->exec("RENAME TABLE zuvobase.updel_token_away TO zuvobase.updel_token"); });
        QCOMPARE(updel(conn, kUpdate), QString("1"));
        QCOMPARE(updel(conn, kInsert), QString("1"));
        QCOMPARE(scalar("SELECT CONCAT(n, '|', history) FROM gwtest.gwl_t WHERE k = 1"), QString("2|e;e;"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM gwtest.gwl_ins WHERE k = 5"), QString("1"));
    }

    // A call whose first attempt used up its time-out and whose new link came
    // late in the reconnect loop waits at most the loop's 30 seconds plus one
    // statement time-out, less the 2 s kept back for ending what it gave up
    // on: the new link gets what is left of it (seen in the server's lock
    // wait, two thirds of the link's time-out) and is not kept.
    void secondAttemptWithinTheCallsBound() {
        ZConnection conn("db_gwl");
        component(conn, 3);
        start(conn);
        const QString lockWait = "select @@session.innodb_lock_wait_timeout as w from gwl_t where k = 1";
        const auto waitSeen = [&] {
            ZQuery q(&conn);
            VirtualTable vt;
            QString out;
            MySQL_Assign(conn, q, lockWait, out, vt);
            return out == "1" ? vt.text("w") : out;
        };
        QCOMPARE(waitSeen(), QString("2"));  // a kept link with the whole time-out
        // The kept link freezes (its 3 s time-out passes) and new links are
        // refused until the loop's virtual clock is at 26 s.
        QElapsedTimer real;
        real.start();
        std::atomic<qint64> virtualMs{0};
        conn.gateway->setClock({[&] { return real.elapsed() + virtualMs; },
                                [&](qint64 ms) {
                                    virtualMs += ms;
                                    if (virtualMs >= 26000) proxy->setRefusing(false);
                                }});
        const auto realClock = qScopeGuard([&] { conn.gateway->setClock({}); });
        proxy->setRefusing(true);
        proxy->arm(FaultProxy::Action::Freeze, "select @@session");
        QCOMPARE(waitSeen(), QString("1"));  // 3 s + 26 s gone of 31 s: less than 2 s is left
        QVERIFY(proxy->fired());
        conn.gateway->setClock({});
        QCOMPARE(waitSeen(), QString("2"));  // that link was not kept
    }

    // The link breaks or falls silent and the server stays away: every wait
    // of the call (the statement, the reconnect loop, the connects, the end
    // of what it gave up on) together stays within its bound of 30 s plus one
    // statement time-out (2 s here), counted on a clock whose pauses are
    // virtual. The call says it failed for want of a server; a write that
    // may have been made is told as unknown.
    void callWithinItsBound_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<FaultProxy::Action>("action");
        QTest::addColumn<QByteArray>("at");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unknown");
        using A = FaultProxy::Action;
        QTest::newRow("read, link frozen") << "select k from gwl_t where k = 1" << A::Freeze
                                           << QByteArray("select k from gwl_t") << "X:20170424b: 2175:" << false;
        QTest::newRow("write, link frozen") << kUpdate << A::Freeze << QByteArray("begin not atomic")
                                            << "X:20170424b: 2646:" << true;
        QTest::newRow("write, reply lost") << kUpdate << A::DropReply << QByteArray("begin not atomic")
                                           << "X:20170424b: 2646:" << true;
        QTest::newRow("write, reset before it") << kUpdate << A::ResetBefore << QByteArray("begin not atomic")
                                                << "X:20170424b: 2646:" << true;
    }
    void callWithinItsBound() {
        QFETCH(QString, call);
        QFETCH(FaultProxy::Action, action);
        QFETCH(QByteArray, at);
        QFETCH(QString, text);
        QFETCH(bool, unknown);
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        QCOMPARE(updel(conn, kUpdate), QString("1"));  // a kept link
        QElapsedTimer real;
        real.start();
        std::atomic<qint64> virtualMs{0};
        conn.gateway->setClock({[&] { return real.elapsed() + virtualMs; }, [&](qint64 ms) { virtualMs += ms; }});
        const auto realClock = qScopeGuard([&] { conn.gateway->setClock({}); });
        proxy->arm(action, at);
        proxy->setRefusing(true);
        ZQuery q(&conn);
        QString out;
        VirtualTable vt;
        const GatewayResult r = call.startsWith("select") ? MySQL_Assign(conn, q, call, out, vt) : MySQL_UpDel(conn, q, call, out);
        const qint64 took = real.elapsed() + virtualMs;
        conn.gateway->setClock({});
        QVERIFY(proxy->fired());
        QVERIFY2(out.startsWith(text), qPrintable(out));
        QVERIFY(r.noServer());
        QCOMPARE(r.unknown, unknown);
        QVERIFY2(took <= 32000, qPrintable(QString::number(took)));
        QVERIFY2(took >= 29000, qPrintable(QString::number(took)));  // the loop kept trying until then
        proxy->setRefusing(false);
    }

    // A read the gateway gave up on (the server still runs it when the link's
    // time-out passes) is ended on the server before the read is sent again
    // and before the call reports: no session of the gateway runs it after
    // the call has returned.
    void abandonedReadEndedOnTheServer() {
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        ZQuery q(&conn);
        QString out;
        VirtualTable vt;
        const GatewayResult r = MySQL_Assign(conn, q, "select k, sleep(6) as s from gwl_t where k = 1", out, vt);
        QVERIFY2(out.startsWith("X:20170424b: 2175:"), qPrintable(out));
        QVERIFY(r.noServer());
        QCOMPARE(runningGatewayStatements(), QStringList());
        QCOMPARE(proxy->statementsSeen("select k, sleep(6)"), 2);
    }

    // A call cancelled while it waits on the server (the window's wait hook
    // runs it on a worker) fails at once, is not tried again, and what it left
    // running on the server is ended before it returns.
    void cancelledCallEndsItsStatement() {
        ZConnection conn("db_gwl");
        component(conn, 20);
        start(conn);
        const int hook = addWaitHook([](GatewayWait& w) {
            while (!w.done()) {
                if (gatewayCallElapsedMs() >= 500) cancelGatewayWait();
                QThread::msleep(5);
            }
        });
        ZQuery q(&conn);
        QString out;
        VirtualTable vt;
        const GatewayResult r = MySQL_Assign(conn, q, "select k, sleep(15) as s from gwl_t where k = 1", out, vt);
        removeWaitHook(hook);
        QCOMPARE(out, QString("X:20170424b: 2175:사용자가 대기를 취소하였습니다."));
        QVERIFY(r.cancelled());
        QVERIFY(!r.noServer());
        QCOMPARE(proxy->statementsSeen("select k, sleep(15)"), 1);
        QCOMPARE(runningGatewayStatements(), QStringList());
    }

    // The reply of a write never comes and the link of the look-up that
    // follows falls silent too: the look-up holds no lock, so another
    // program's write token goes in at once while it hangs. The server still
    // takes links, so the look-up goes on over a new one: the write, not
    // made, is made once, and no session of the call is left behind.
    void silentLookUpBlocksNoWriter() {
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        QCOMPARE(updel(conn, kUpdate), QString("1"));  // a kept link that writes in one round trip
        using A = FaultProxy::Action;
        proxy->arm(A::ResetBefore, "begin not atomic");
        proxy->armThen(A::Freeze, "select rows_changed, insert_id");
        const QString otherToken = "ffffffffffffffffffffffffffffffff";
        QString otherResult = "not run";
        std::thread other([&] {
            for (int i = 0; i < 1000 && proxy->timesFired() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the look-up is on the server
            try {
                testdb::Admin writer;
                writer.exec("SET SESSION innodb_lock_wait_timeout = 1");
                writer.exec("INSERT INTO zuvobase.updel_token (token, rows_changed, insert_id) VALUES ('" + otherToken +
                            "', 1, 0)");
                otherResult = "written";
            } catch (const std::exception& e) {
                otherResult = QString::fromUtf8(e.what());
            }
        });
        ZQuery q(&conn);
        QString out;
        const GatewayResult r = MySQL_UpDel(conn, q, kUpdate, out);
        other.join();
        admin->exec("DELETE FROM zuvobase.updel_token WHERE token = '" + otherToken + "'");
        QCOMPARE(proxy->timesFired(), 2);
        QCOMPARE(otherResult, QString("written"));
        QCOMPARE(out, QString("1"));
        QVERIFY(!r.unknown);
        QCOMPARE(runningGatewayStatements(), QStringList());
        QCOMPARE(scalar("SELECT n FROM gwtest.gwl_t WHERE k = 1"), QString("2"));  // the reset one never ran; made once now
    }

    // A read whose link freezes ends after the link's time-out and is read
    // again on a new link.
    void frozenReadEnds() {
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        proxy->arm(FaultProxy::Action::Freeze, "select k from gwl_t");
        QCOMPARE(assign(conn, "select k from gwl_t where k = 1"), QString("1"));
        QVERIFY(proxy->fired());
    }

    // On a kept link a write is one statement to the server: neither its
    // token nor its transaction id is read after it, and the count it reports
    // is the statement's own. A refused write ends its transaction at once, so
    // nothing it touched stays locked while the link waits in the pool.
    void writeInOneRoundTrip() {
        ZConnection conn("db_gwl");
        component(conn);
        start(conn);
        QCOMPARE(updel(conn, kUpdate), QString("1"));  // the link learns its server here
        const int compound = proxy->statementsSeen("begin not atomic");
        const int readBack = proxy->statementsSeen("select rows_changed");
        const int askedId = proxy->statementsSeen("select @@last_gtid");
        QCOMPARE(updel(conn, kUpdate), QString("1"));
        QCOMPARE(updel(conn, "update gwl_t set n = n + 1 where k = 99"), QString("0"));
        QCOMPARE(updel(conn, kInsert), QString("1"));
        QCOMPARE(proxy->statementsSeen("begin not atomic") - compound, 3);
        QCOMPARE(proxy->statementsSeen("select rows_changed") - readBack, 0);
        QCOMPARE(proxy->statementsSeen("select @@last_gtid") - askedId, 0);
        QCOMPARE(scalar("SELECT n FROM gwtest.gwl_t WHERE k = 1"), QString("2"));

        QCOMPARE(updel(conn, kInsert), QString("X:20170424b: 2645:Duplicate entry '5' for key 'PRIMARY'"));
        QCOMPARE(gwtest::gateway().keptLinkCount(), 1);
        testdb::Admin other;
        try {
            other.exec("SET SESSION innodb_lock_wait_timeout = 1");
            other.exec("UPDATE gwtest.gwl_ins SET v = 'y' WHERE k = 5");
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(scalar("SELECT v FROM gwtest.gwl_ins WHERE k = 5"), QString("y"));
    }

    // A row held by another session: the server's lock wait ends before the
    // link's time-out and is reported once, with the server's text; the
    // statement is not sent a second time.
    void lockWaitReportedOnce() {
        ZConnection conn("db_gwl");
        component(conn, 3);
        start(conn);
        testdb::Admin holder;
        holder.exec("START TRANSACTION; UPDATE gwtest.gwl_t SET n = 100 WHERE k = 1");
        const int before = proxy->statementsSeen("begin not atomic");
        const QString out = updel(conn, kUpdate);
        holder.exec("ROLLBACK");
        QCOMPARE(out, QString("X:20170424b: 2645:Lock wait timeout exceeded; try restarting transaction"));
        QCOMPARE(proxy->statementsSeen("begin not atomic") - before, 1);
        QCOMPARE(scalar("SELECT n FROM gwtest.gwl_t WHERE k = 1"), QString("0"));
    }
};

QTEST_GUILESS_MAIN(TestGatewayLinks)
#include "test_gateway_links.moc"

// MySQL_Assign and MySQL_UpDel against the private MariaDB: every refusal in
// order, tags and row limits, the write-host redirect, the last-insert
// identifier, a statement the server answered never sent twice, the
// reconnect loop after a lost connection, a new day.
#include <QTest>
#include <atomic>
#include <thread>

#include "gateway/connection.h"
#include "gateway/zuvo_sql_updel.h"
#include "gwfixture.h"
#include "platform/settings.h"

using namespace zuvo;

namespace {
// Host token written for every run by start(): the bracketed hosts are the ones a connection may
// use, so a host missing from this list is refused with the "host" text in accessRefusals.
const QString kToken = "[127.0.0.1][127.0.0.2][127.0.0.3]";
// Suffix the gateway appends to each statement it sends, as the expected statements in
// selectResult and writes show; killedConnection finds the running statement in the process list
// by the executable name inside it.
const QString kTag = "  #test_gateway_guarded.exe[2017000001]";
// Select permissions registered by registerSelf, joined into one argument; the log entry is what
// lets the date-suffixed log table through in the "generic" rows of selects and writes, and
// gwg_missing is permitted here but never created.
const QStringList kSel{"[sel(gwtest-gwg_t)][sel(gwtest-gwg_log_00000000)][sel(gwtest-gwg_missing)][sel(gwtest-gwg_t2017)]"};
}  // namespace

// Test fixture: admin is a direct database session for setup and for checking rows behind the
// gateway's back, exe is the name the control row is keyed on, and dir holds the settings files
// the tests generate.
class TestGatewayGuarded : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin;
    QString exe;
    QTemporaryDir dir;

    // Rewrites this program's control row with the given manager code and permissions;
    // writes=false registers selects only. Tests that register differently call it again with the
    // defaults right after initializing, so the following tests see the normal row.
    void registerSelf(const QString& manager = "2017000009", bool writes = true) {
        QStringList args{"--manager", manager, "--sel", kSel.join("")};
        // Write permissions cover gwg_t for every kind, the log table and procedures for update,
        // and m_join and gwg_fail for insert only; gwg_u appears in no list, so it is the refused
        // table throughout.
        if (writes)
            args += QStringList{"--ins", "[ins(gwtest-gwg_t)][ins(gwtest-m_join)][ins(gwtest-gwg_fail)]",
                                "--upd", "[upd(gwtest-gwg_t)][upd(gwtest-gwg_log_00000000)]"
                                         // the procedures it may call
                                         "[upd(gwtest-gwg_proc)][upd(gwtest-gwg_proc_fail)][upd(gwtest-gwg_proc_quiet)]",
                                "--del", "[del(gwtest-gwg_t)]"};
        gwtest::registerProgram(*admin, exe, args);
    }
    // A fresh run initialized for the component.
    QString start(ZConnection& conn) {
        // Each start takes a fresh gateway and rewrites the token, so an initialization never sees
        // state left by an earlier one; it returns MySQL_Init's message, which the tests compare
        // against the success text.
        conn.gateway = &gwtest::freshGateway();
        gwtest::dropToken(exe);
        gwtest::writeToken(exe, kToken);
        ZQuery q(&conn);
        QString r;
        MySQL_Init(conn, q, r);
        return r;
    }
    // Fills a connection the way a calling component would; the defaults give the database and
    // host the program is registered and initialized for. user and password are placeholders, and
    // selectResult shows user is cleared once a call is done.
    static void component(ZConnection& c, const QString& db = "gwtest", const QString& host = "127.0.0.1") {
        c.session = &gwtest::session;
        c.gateway = &gwtest::gateway();
        c.hostName = host;
        c.database = db;
        c.properties = QStringList{"codepage=utf8"};
        c.user = "x";
        c.password = "x";
    }
    // Runs MySQL_Assign with a throwaway table when the caller does not need the rows, then checks
    // that the query is back on this connection and closed; otherwise it returns a marker so the
    // comparison fails visibly.
    QString assign(ZConnection& conn, const QString& sql, VirtualTable* vt = nullptr) {
        ZQuery q(&conn);
        VirtualTable own;
        QString out;
        MySQL_Assign(conn, q, sql, out, vt ? *vt : own);
        if (q.connection() != &conn || q.active()) return "query not restored";
        return out;
    }
    // Same wrapper for MySQL_UpDel; q.sql after the call holds the last statement the gateway left
    // in the query, which the write tests use to see what was actually sent.
    QString updel(ZConnection& conn, const QString& sql, QStringList* sent = nullptr) {
        ZQuery q(&conn);
        QString out;
        MySQL_UpDel(conn, q, sql, out);
        if (q.connection() != &conn || q.active()) return "query not restored";
        if (sent) *sent = q.sql;
        return out;
    }
    QString scalar(const QString& sql) { return admin->scalar(sql); }

private slots:
    // Builds every object once. gwg_trail is MyISAM, so a row a trigger or procedure inserts
    // before its SIGNAL survives the failed statement; counting its rows shows how many times a
    // statement reached the server.
    void initTestCase() {
        admin = std::make_unique<testdb::Admin>();
        exe = currentExeName();
        admin->exec(
            "DROP TABLE IF EXISTS gwtest.gwg_t, gwtest.gwg_u, gwtest.gwg_log_20170424, gwtest.m_join, gwtest.gwg_fail, gwtest.gwg_trail;"
            "DROP PROCEDURE IF EXISTS gwtest.gwg_proc; DROP PROCEDURE IF EXISTS gwtest.gwg_proc_fail;"
            "DROP PROCEDURE IF EXISTS gwtest.gwg_proc_quiet;"
            "CREATE TABLE gwtest.gwg_t (k INT PRIMARY KEY, a VARCHAR(10), grp INT) ENGINE=InnoDB;"
            "CREATE TABLE gwtest.gwg_u (k INT) ENGINE=InnoDB;"
            "CREATE TABLE gwtest.gwg_log_20170424 (k INT, a INT) ENGINE=InnoDB;"
            "CREATE TABLE gwtest.m_join (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB;"
            "CREATE TABLE gwtest.gwg_fail (k INT) ENGINE=InnoDB;"
            "CREATE TABLE gwtest.gwg_trail (what VARCHAR(20)) ENGINE=MyISAM;"
            "CREATE TRIGGER gwtest.gwg_fail_bi BEFORE INSERT ON gwtest.gwg_fail FOR EACH ROW BEGIN "
            "  INSERT INTO gwtest.gwg_trail VALUES ('insert'); SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by trigger'; END;"
            "CREATE PROCEDURE gwtest.gwg_proc() BEGIN INSERT INTO gwtest.gwg_trail VALUES ('proc'); SELECT 1; END;"
            "CREATE PROCEDURE gwtest.gwg_proc_fail() BEGIN INSERT INTO gwtest.gwg_trail VALUES ('proc_fail'); "
            "  SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'procedure refused'; END;"
            "CREATE PROCEDURE gwtest.gwg_proc_quiet() BEGIN INSERT INTO gwtest.gwg_trail VALUES ('quiet'); END;"
            "CREATE TABLE IF NOT EXISTS gwsess.gws_t (k INT) ENGINE=InnoDB;");
        // Registered once for the whole run; later tests restore this same registration after
        // changing it.
        registerSelf();
    }
    // Reseeds before each test: two rows share grp 7, so a write with "Limit 1" is seen changing
    // exactly one of them; the log table gets one row for the generic-suffix cases.
    void init() {
        admin->exec("DELETE FROM gwtest.gwg_t; INSERT INTO gwtest.gwg_t VALUES (1,'a',7),(2,'b',7),(3,'c',8);"
                    "DELETE FROM gwtest.gwg_trail; DELETE FROM gwtest.gwg_log_20170424; INSERT INTO gwtest.gwg_log_20170424 VALUES (1, 1);");
    }
    // Undoes everything the tests change globally: clock, open runs, settings and the session's
    // staff code, which exemptionCode and diagnosticAppendix overwrite.
    void cleanup() {
        setClock({});
        gwtest::endRuns();
        gwtest::useSettings({});
        gwtest::session.staffCode = "2017000001";
    }
    void cleanupTestCase() {
        admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='" + exe + "'");
        gwtest::dropToken(exe);
    }

    // Before any session database was initialized the credential lists do not exist.
    void listsNotCreatedYet() {
        // Only the program database has been initialized; the session database gwsess is refused
        // by both calls, each with its own code in the message.
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        ZConnection other("db_gwg");
        component(other, "gwsess");
        QCOMPARE(assign(other, "select * from gws_t"), QString("X:[gwsess]은 접근가능한 DB가 아닙니다(20170424b: 1851)!"));
        QCOMPARE(updel(other, "update gws_t set k=1 where k=2"), QString("X:[gwsess]은 접근가능한 DB가 아닙니다(20170424b: 2220)!"));
    }

    // The access checks, in the order of the failure tables; op "sel" or "upd".
    void accessRefusals_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        // The same four refusals are built for both operations; only the code inside the message
        // differs between the select path and the write path.
        for (const QString op : {"sel", "upd"}) {
            const bool s = op == "sel";
            QTest::newRow(qPrintable(op + " db not accessible")) << op << "db_gwg" << "gwsess" << "127.0.0.1"
                << QString("X:[gwsess]은 접근가능한 DB가 아닙니다(20170424b: %1)!").arg(s ? 1849 : 2218);
            // The database is fine, but the host is not in kToken, so the host check refuses it.
            QTest::newRow(qPrintable(op + " host not in token")) << op << "db_gwg" << "gwtest" << "127.0.0.4"
                << QString("X:[127.0.0.4]은 접근가능한 호스트가 아닙니다(20170424b: %1)!").arg(s ? 1860 : 2229);
            // A connection name that start() never initialized gets past database and host checks
            // and fails on the initialized-host check.
            QTest::newRow(qPrintable(op + " not initialized")) << op << "db_other" << "gwtest" << "127.0.0.1"
                << QString("X:20170424b: %1: 인증된 호스트[127.0.0.1]가 아닙니다!").arg(s ? 1883 : 2253);
            // The host is in the token, but the run was initialized on the default host, so it is
            // refused with the same text as an uninitialized name.
            QTest::newRow(qPrintable(op + " initialized on another host")) << op << "db_gwg" << "gwtest" << "127.0.0.2"
                << QString("X:20170424b: %1: 인증된 호스트[127.0.0.2]가 아닙니다!").arg(s ? 1883 : 2253);
        }
    }
    void accessRefusals() {
        QFETCH(QString, op);
        QFETCH(QString, name);
        QFETCH(QString, db);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        // Initializing a session database here creates the credential lists, so each row gets past
        // the "lists not created" state of the previous test.
        ZConnection sess("db_sess");  // creates the credential lists
        component(sess, "gwsess");
        sess.user = "hr_session";
        sess.password = Settings::instance().text("shell/slot1_password");
        QCOMPARE(start(sess), QString("Success: 20170424b"));
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        // Sets the flag directly as well, so the checks below run with the lists marked as
        // created.
        gwtest::gateway().state.credentialListsCreated = true;
        ZConnection c(name);
        component(c, db, host);
        const QString out = op == "sel" ? assign(c, "select k from gwg_t") : updel(c, "update gwg_t set a='z' where k=1");
        QCOMPARE(out, expected);
        // Every refusal must leave the table untouched.
        QCOMPARE(scalar("SELECT a FROM gwtest.gwg_t WHERE k=1"), QString("a"));
    }

    // Any other error after the access checks: the catch-all texts.
    void otherErrors_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("select") << "sel" << "X:20170424b: 2183:Settings file ";
        QTest::newRow("write") << "upd" << "X:20170424b: 2654:\r\n(Settings file ";
    }
    void otherErrors() {
        QFETCH(QString, op);
        QFETCH(QString, prefix);
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        // Settings that lack lists/developers make the gateway fail after the access checks; the
        // select path prints the settings error after its code, the write path wraps it in a line
        // break and parentheses.
        gwtest::useSettings(gwtest::writeSettings(dir.filePath("broken.ini"), {}, {"lists/developers"}));
        const QString out = op == "sel" ? assign(conn, "select k from gwg_t") : updel(conn, "update gwg_t set a='z' where k=1");
        QVERIFY2(out.startsWith(prefix) && out.contains("lacks the key lists/developers"), qPrintable(out));
        if (op == "upd") QVERIFY(out.endsWith(")"));
    }

    void managerNotDeveloper() {
        // Initialized under a manager code that is not a developer; the default row is restored
        // before the calls, yet both are refused, so the permission is judged from the state taken
        // at initialization.
        registerSelf("2017000077");
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        registerSelf();
        QCOMPARE(assign(conn, "select k from gwg_t"), QString("X:20170424b: 1888: [MySQL_Assign]에 권한이 없습니다"));
        QCOMPARE(updel(conn, "update gwg_t set a='z' where k=1"), QString("X:20170424b: 2258: [MySQL_UpDel]에 권한이 없습니다"));
    }

    // A new day re-initializes; when that fails the call is refused.
    void newDay_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("reinitFails");
        QTest::addColumn<QString>("out");
        QTest::newRow("select, re-initialized") << "sel" << false << "3";
        QTest::newRow("write, re-initialized") << "upd" << false << "1";
        QTest::newRow("select, re-initialization fails") << "sel" << true << "X:20170424b: 1876: 재 초기화에 실패하였습니다!";
        QTest::newRow("write, re-initialization fails") << "upd" << true << "X:20170424b: 2246: 재 초기화에 실패하였습니다!";
    }
    void newDay() {
        QFETCH(QString, op);
        QFETCH(bool, reinitFails);
        QFETCH(QString, out);
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        // Moving the clock to the next day makes the next call re-initialize before it runs; on
        // success the call goes through as normal and returns the row count or the one updated
        // row.
        const QDate tomorrow = QDate::currentDate().addDays(1);
        gwtest::setTime(QTime(10, 0, 2), tomorrow);
        // Spoiling chk_svr in the control row makes that re-initialization fail; registerSelf
        // after the call rewrites the row for later tests.
        if (reinitFails) admin->exec("UPDATE zuvobase.update_engine SET chk_svr='#' WHERE exe_name='" + exe + "'");
        const QString got = op == "sel" ? assign(conn, "select k from gwg_t") : updel(conn, "update gwg_t set a='z' where k=1");
        registerSelf();
        QCOMPARE(got, out);
        // The day is recorded as resolved even when re-initialization failed.
        QCOMPARE(gwtest::gateway().state.resolvedOn, tomorrow.toString("yyyyMMdd"));
    }

    void selects_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("out");
        // The result of a select is the number of rows as text; grp 7 holds two rows.
        QTest::newRow("rows") << "select k, a from gwg_t where grp = 7 order by k" << "2";
        QTest::newRow("empty result") << "select k from gwg_t where k = 99" << "0";
        QTest::newRow("generic date suffix") << "select * from gwg_log_20170424" << "1";
        // UNION ALL is allowed and counts both halves: three rows twice gives 6.
        QTest::newRow("union all") << "select k from gwg_t union all select k from gwg_t" << "6";
        // A plain UNION is refused, and the name shown is the word after it, taken as if it were a
        // table.
        QTest::newRow("union select") << "select k from gwg_t union select k from gwg_t"
                                      << "X:[select](은)는 [Select] 불가합니다(20170424b: 2080)!";
        QTest::newRow("not permitted") << "select * from gwg_u" << "X:[gwg_u](은)는 [Select] 불가합니다(20170424b: 2080)!";
        // Each of these rows hides gwg_u in another place: after a comma, a line break, a
        // tab-separated join and a column subquery; each must still be found and refused.
        QTest::newRow("second of two") << "select * from gwg_t, gwg_u where 1" << "X:[gwg_u](은)는 [Select] 불가합니다(20170424b: 2080)!";
        QTest::newRow("after a line break") << "select *\nfrom gwg_u" << "X:[gwg_u](은)는 [Select] 불가합니다(20170424b: 2080)!";
        QTest::newRow("after a tab join") << "select * from gwg_t\tjoin\tgwg_u on 1" << "X:[gwg_u](은)는 [Select] 불가합니다(20170424b: 2080)!";
        QTest::newRow("subquery in columns") << "select k, (select count(*) from gwg_u where k = 1) as n from gwg_t"
                                             << "X:[gwg_u](은)는 [Select] 불가합니다(20170424b: 2080)!";
        // Anything not starting with select is refused, and the message quotes the first six
        // characters: "update" and "show t".
        QTest::newRow("not a select") << "update gwg_t set a='q' where k=1" << "X:[Select] Query만 가능합니다(20170424b: 1962[update])!";
        QTest::newRow("show") << "show tables" << "X:[Select] Query만 가능합니다(20170424b: 1962[show t])!";
        // A procedure call skips the table check; gwg_proc returns the one-row result of SELECT 1,
        // and its trail row is counted in selects.
        QTest::newRow("call without table check") << "call gwg_proc()" << "1";
        // the program's role holds no right on a table that is not there, so
        // the server does not tell whether it exists
        QTest::newRow("fails on the server") << "select * from gwg_missing"
                                             << "X:20170424b: 2175:SELECT command denied to user '****'@'127.0.0.1' for table `gwtest`.`gwg_missing`";
        // The procedure ran; without a result set it is reported, not run again.
        QTest::newRow("call without a result set") << "call gwg_proc_quiet()"
                                                   << "X:20170424b: 2175:The statement returned no result set.";
    }
    void selects() {
        QFETCH(QString, sql);
        QFETCH(QString, out);
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        VirtualTable vt;
        // Preloads one "old" row so the test can tell whether a call replaced the table: a refusal
        // must leave it as it was, a success replaces it completely.
        vt.assign({{"old", FieldType::Text, 0}}, {Row{QVariant("kept")}});
        vt.open();
        QCOMPARE(assign(conn, sql, &vt), out);
        // The expected output is a number only on success, so its parse decides which checks
        // apply.
        bool number = false;
        out.toInt(&number);
        if (!number) {
            QCOMPARE(vt.fieldDefs().value(0).name, QString("old"));  // left as it was
            QCOMPARE(vt.recordCount(), 1);
        } else {
            QVERIFY(vt.isOpen());
            QCOMPARE(vt.recordCount(), out.toInt());
            QVERIFY(vt.fieldIndex("old") < 0);
            // After a successful select the cursor is on the first row, or -1 when nothing came
            // back.
            QCOMPARE(vt.recNo(), vt.recordCount() ? 0 : -1);
        }
        QCOMPARE(scalar("SELECT a FROM gwtest.gwg_t WHERE k=1"), QString("a"));
        // The procedure body ran exactly once, also in the quiet case whose missing result set is
        // reported rather than retried.
        if (sql.startsWith("call")) QCOMPARE(scalar("SELECT COUNT(*) FROM gwtest.gwg_trail"), QString("1"));
    }

    void selectResult() {
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        VirtualTable vt;
        ZQuery q(&conn);
        QString out;
        // Leading blanks and the trailing CRLF are trimmed before the tag is appended, as the sent
        // statement below shows.
        MySQL_Assign(conn, q, "  select k, a from gwg_t where grp = 7 order by k desc \r\n", out, vt);
        QCOMPARE(out, QString("2"));
        QCOMPARE(q.sql, QStringList{"select k, a from gwg_t where grp = 7 order by k desc" + kTag});
        QCOMPARE(vt.fieldDefs().size(), 2);
        // Field types come from the server: INT maps to Integer and VARCHAR(10) keeps size 10;
        // descending order puts k=2 first.
        QCOMPARE(vt.fieldDefs()[0].type, FieldType::Integer);
        QCOMPARE(vt.fieldDefs()[1].size, 10);
        QCOMPARE(vt.integer("k"), 2);
        QCOMPARE(vt.text("a"), QString("b"));
        // After the call the connection is closed and the user name cleared.
        QVERIFY(!conn.connected());
        QVERIFY(conn.user.isEmpty());
    }

    // Sessions outside the control row run without table check.
    void unregisteredDatabase() {
        // gwsess is not in the control row, so no table check applies, but writes still need a
        // condition.
        ZConnection sess("db_sess");
        component(sess, "gwsess");
        sess.user = "hr_session";
        sess.password = Settings::instance().text("shell/slot1_password");
        QCOMPARE(start(sess), QString("Success: 20170424b"));
        admin->exec("DELETE FROM gwsess.gws_t; INSERT INTO gwsess.gws_t VALUES (1), (1)");
        QCOMPARE(assign(sess, "select * from gws_t"), QString("2"));
        QCOMPARE(updel(sess, "update gws_t set k=2"), QString("X:조건절이 없습니다(20170424b: 2339)!"));
        // Two rows have k=1 and only one changes, so the "Limit 1" rule holds here too.
        QCOMPARE(updel(sess, "update gws_t set k=2 where k=1"), QString("1"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM gwsess.gws_t WHERE k=2"), QString("1"));
    }

    // This staff code gets past the guard's table check, but the server still refuses tables
    // outside the registration, and nothing is inserted.
    void exemptionCode() {
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        gwtest::session.staffCode = "2017000099";
        // The guard lets the exemption code past its table check; the server
        // still holds the program to its registered tables.
        QCOMPARE(assign(conn, "select * from gwg_u"),
                 QString("X:20170424b: 2175:SELECT command denied to user '****'@'127.0.0.1' for table `gwtest`.`gwg_u`"));
        QCOMPARE(updel(conn, "insert into gwg_u values (5)"),
                 QString("X:20170424b: 2645:INSERT command denied to user '****'@'127.0.0.1' for table `gwtest`.`gwg_u`"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM gwtest.gwg_u"), QString("0"));
        QCOMPARE(assign(conn, "select * from gwg_t"), QString("3"));
        // The condition check still applies to this staff code.
        QCOMPARE(updel(conn, "update gwg_u set k=6"), QString("X:조건절이 없습니다(20170424b: 2339)!"));
    }

    // The clock is set before initializing so the call below runs on the same day as the run.
    void diagnosticAppendix() {
        ZConnection conn("db_gwg");
        component(conn);
        gwtest::setTime(QTime(12, 0, 0), QDate(2017, 4, 24));
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        // For this staff code a refusal carries a diagnostic appendix: database, table names as
        // parsed and the allowed-table list from the gateway state.
        gwtest::session.staffCode = "2017000098";
        const QString out = assign(conn, "select * from gwg_u");
        const QString perm = QString::fromLatin1(gwtest::gateway().state.allowedTables);
        QCOMPARE(out, "X:[gwg_u](은)는 [Select] 불가합니다(20170424b: 2080)!\r\n\r\nimsi_04[db=gwtest]\r\n[tbl=gwg_u]\r\n[tbl1=gwg_u]\r\n[allowed_tbl=" + perm + "]");
        // One day later the same refusal comes without the appendix.
        gwtest::setTime(QTime(12, 0, 0), QDate(2017, 4, 25));
        QCOMPARE(assign(conn, "select * from gwg_u"), QString("X:[gwg_u](은)는 [Select] 불가합니다(20170424b: 2080)!"));
    }

    void noReadableTable() {
        // Registers insert rights only; initialization still succeeds, but a select finds no
        // readable table at all and gets its own refusal.
        gwtest::registerProgram(*admin, exe, {"--manager", "2017000009", "--ins", "[ins(gwtest-gwg_t)]"});
        ZConnection conn("db_gwg");
        component(conn);
        const QString r = start(conn);
        registerSelf();
        QCOMPARE(r, QString("Success: 20170424b"));
        QCOMPARE(assign(conn, "select * from gwg_t"), QString("X:접근가능한 조회테이블이 없습니다(20170424b: 1911)!"));
    }

    void writes_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("sent");  // statement left in the query, "" when none sent
        // Update and delete get " Limit 1" appended: two rows match grp = 7, one changes.
        QTest::newRow("update limit 1") << "update gwg_t set a='z' where grp = 7" << "1"
                                        << "update gwg_t set a='z' where grp = 7 Limit 1" + kTag;
        // With a trailing # comment, a line break goes before Limit, which would otherwise become
        // part of the comment.
        QTest::newRow("limit after a trailing comment") << "update gwg_t set a='z' where grp = 7 #" << "1"
                                                        << "update gwg_t set a='z' where grp = 7 #\n Limit 1" + kTag;
        QTest::newRow("delete limit 1") << "delete from gwg_t where grp = 7" << "1" << "delete from gwg_t where grp = 7 Limit 1" + kTag;
        // Inserts are sent without a limit.
        QTest::newRow("insert") << "insert into gwg_t (k, a, grp) values (9, 'n', 9)" << "1"
                                << "insert into gwg_t (k, a, grp) values (9, 'n', 9)" + kTag;
        QTest::newRow("generic update") << "update gwg_log_20170424 set a=2 where k=1" << "1"
                                        << "update gwg_log_20170424 set a=2 where k=1 Limit 1" + kTag;
        QTest::newRow("no condition") << "update gwg_t set a='z'" << "X:조건절이 없습니다(20170424b: 2339)!" << "";
        // A statement without where is reported as lacking a condition before its kind is checked;
        // with where it is refused as not a write.
        QTest::newRow("select without where") << "select * from gwg_t" << "X:조건절이 없습니다(20170424b: 2339)!" << "";
        QTest::newRow("select with where") << "select * from gwg_t where k=1"
                                           << "X:[Update, Delete, Insert] Query만 가능합니다(20170424b: 2423)!" << "";
        QTest::newRow("replace") << "replace gwg_t set k=1 where k=1"
                                 << "X:[Update, Delete, Insert] Query만 가능합니다(20170424b: 2423)!" << "";
        QTest::newRow("insert not permitted") << "insert into gwg_u values (1)" << "X:[gwg_u](은)는 [Insert] 불가합니다(20170424b: 2483)!" << "";
        // The table name is read up to the next blank, so "gwg_t(k)" is not matched against the
        // permission list.
        QTest::newRow("glued column list") << "insert into gwg_t(k) values (10)" << "X:[gwg_t(k)](은)는 [Insert] 불가합니다(20170424b: 2483)!" << "";
        QTest::newRow("update not permitted") << "update gwg_u set k=1 where k=1" << "X:[gwg_u](은)는 [Update] 불가합니다(20170424b: 2513)!" << "";
        QTest::newRow("delete not permitted") << "delete from gwg_u where k=1" << "X:[gwg_u](은)는 [Delete] 불가합니다(20170424b: 2543)!" << "";
        QTest::newRow("procedure call") << "call gwg_proc()" << "1" << "call gwg_proc()" + kTag;
        // The trigger refuses the insert after writing its trail row; the gateway reports the
        // server text and does not send the statement again.
        QTest::newRow("fails on the server") << "insert into gwg_fail values (1)" << "X:20170424b: 2645:refused by trigger"
                                     << "insert into gwg_fail values (1)" + kTag;
        // A failing procedure is reported with a different code from other write failures.
        QTest::newRow("procedure fails on the server") << "call gwg_proc_fail()" << "X:20170424b: 2414:procedure refused"
                                               << "call gwg_proc_fail()" + kTag;
        // The server rejects a value longer than the column; the statement was sent once with its
        // limit.
        QTest::newRow("too long") << "update gwg_t set a='12345678901' where k=1"
                                  << "X:20170424b: 2645:Data too long for column 'a' at row 1"
                                  << "update gwg_t set a='12345678901' where k=1 Limit 1" + kTag;
    }
    void writes() {
        QFETCH(QString, sql);
        QFETCH(QString, out);
        QFETCH(QString, sent);
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        // Snapshot of all rows, so every failed call can be shown to change nothing.
        const QString before = scalar("SELECT GROUP_CONCAT(CONCAT(k,a,grp) ORDER BY k) FROM gwtest.gwg_t");
        QStringList q;
        QCOMPARE(updel(conn, sql, &q), out);
        if (!sent.isEmpty()) QCOMPARE(q, QStringList{sent});
        if (out.startsWith("X:")) {
            QCOMPARE(scalar("SELECT GROUP_CONCAT(CONCAT(k,a,grp) ORDER BY k) FROM gwtest.gwg_t"), before);
        }
        if (sql.contains("grp = 7")) {  // one row of two
            if (sql.startsWith("delete")) QCOMPARE(scalar("SELECT COUNT(*) FROM gwtest.gwg_t WHERE grp = 7"), QString("1"));
            else QCOMPARE(scalar("SELECT COUNT(*) FROM gwtest.gwg_t WHERE a = 'z'"), QString("1"));
        }
        // Matches both gwg_fail and gwg_proc_fail: one trail row means one send.
        if (sql.contains("fail"))  // the server answered with an error: sent once, never again
            QCOMPARE(scalar("SELECT COUNT(*) FROM gwtest.gwg_trail"), QString("1"));
    }

    // An insert into m_join returns the new auto-increment value instead of a row count.
    void lastInsertIdentifier() {
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        QStringList sent;
        const QString id = updel(conn, "insert into m_join (v) values ('x')", &sent);
        QCOMPARE(id, scalar("SELECT MAX(id) FROM gwtest.m_join"));
        // The statement left in the query is the follow-up that reads the identifier.
        QCOMPARE(sent, QStringList{"Select LAST_INSERT_ID()"});
        const QString id2 = updel(conn, "insert into m_join (v) values ('y')");
        // A second insert returns the next identifier, so the value is read per call.
        QCOMPARE(id2.toInt(), id.toInt() + 1);
    }

    void noTokenOfKind_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("out");
        QTest::newRow("insert") << "insert into gwg_t values (8,'x',1)" << "X:입력가능한 테이블이 없습니다(20170424b: 2469)!";
        QTest::newRow("update") << "update gwg_t set a='x' where k=1" << "X:수정가능한 테이블이 없습니다(20170424b: 2499)!";
        QTest::newRow("delete") << "delete from gwg_t where k=1" << "X:삭제가능한 테이블이 없습니다(20170424b: 2529)!";
    }
    void noTokenOfKind() {
        QFETCH(QString, sql);
        QFETCH(QString, out);
        // Registered without any write tokens; each kind of write reports its own "no table"
        // message.
        registerSelf("2017000009", false);
        ZConnection conn("db_gwg");
        component(conn);
        const QString r = start(conn);
        registerSelf();
        QCOMPARE(r, QString("Success: 20170424b"));
        QCOMPARE(updel(conn, sql), out);
    }

    // A "test_" program on a public host keeps its write permissions only
    // when its manager is a write keeper.
    void publicHostTestProgram_data() {
        QTest::addColumn<QString>("keepers");
        QTest::addColumn<QString>("out");
        QTest::newRow("not a keeper") << "[2017000011]" << "X:[gwg_t](은)는 [Update] 불가합니다(20170424b: 2513)!";
        QTest::newRow("keeper") << "[2017000009]=박관리" << "1";
    }
    void publicHostTestProgram() {
        QFETCH(QString, keepers);
        QFETCH(QString, out);
        // The prefix matches the test hosts, so this run counts as a public host; the running
        // program's name begins with "test_", and the keeper list decides whether its write rights
        // remain.
        gwtest::useSettings(gwtest::writeSettings(dir.filePath("public.ini"), {{"lists/public_prefix", "[127.0."},
                                                                              {"lists/write_keepers", keepers}}));
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        QCOMPARE(updel(conn, "update gwg_t set a='p' where k=1"), out);
        // Reading is allowed either way.
        QCOMPARE(assign(conn, "select k from gwg_t"), QString("3"));  // reading is unaffected
    }

    // Writes for a redirected host go to its write host; the caller keeps its host.
    void writeHostRedirect() {
        // Maps the calling host to another write host; both reach the same server, so the update
        // is visible through admin.
        gwtest::useSettings(gwtest::writeSettings(dir.filePath("redirect.ini"), {{"lists/redirect3_hosts", "[127.0.0.2]"},
                                                                                {"lists/redirect3_target", "127.0.0.3"}}));
        QCOMPARE(gatewayConfig().writeHostFor("127.0.0.2"), QString("127.0.0.3"));
        ZConnection conn("db_gwg");
        component(conn, "gwtest", "127.0.0.2");
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        QCOMPARE(updel(conn, "update gwg_t set a='r' where k=1"), QString("1"));
        // After the write the connection has its own host back.
        QCOMPARE(conn.hostName, QString("127.0.0.2"));
        QCOMPARE(scalar("SELECT a FROM gwtest.gwg_t WHERE k=1"), QString("r"));
    }

    // A connection killed from a second session is recovered by the loop and
    // the statement runs once more.
    void killedConnection_data() {
        QTest::addColumn<QString>("op");
        QTest::newRow("select") << "sel";
        QTest::newRow("update") << "upd";
    }
    // A second thread finds the running statement by the sleep(1) text and the tag, and kills its
    // connection once; the call must reconnect and run it again, still answering 1.
    void killedConnection() {
        QFETCH(QString, op);
        ZConnection conn("db_gwg");
        component(conn);
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        // Shared between both threads: set when the kill was sent, read by the loop and the final
        // check.
        std::atomic<int> killed{0};
        std::thread killer([&] {
            testdb::Admin second;
            // Polls up to 200 times at 20 ms, about four seconds, long enough for the one-second
            // sleep to be caught.
            for (int i = 0; i < 200 && !killed; ++i) {
                const QString id = second.scalar(
                    "SELECT id FROM information_schema.processlist WHERE info LIKE '%sleep(1)%#test_gateway_guarded.exe%' "
                    "AND id <> CONNECTION_ID() LIMIT 1");
                if (!id.isEmpty()) {
                    second.exec("KILL CONNECTION " + id);
                    killed = 1;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const QString out = op == "sel" ? assign(conn, "select k, sleep(1) as s from gwg_t where k=1")
                                        : updel(conn, "update gwg_t set a='s' where k=1 and sleep(1)=0");
        // Joined before any check so the thread never outlives the test.
        killer.join();
        QCOMPARE(int(killed), 1);
        QCOMPARE(out, QString("1"));
    }

    // A write host that never answers: the loop gives up after 30 seconds,
    // counted on a virtual clock that each pause moves forward.
    void serverGoneForGood() {
        // The write host receives nothing; the injected clock returns virtualMs, and each pause
        // adds its length and counts an attempt, so the retry loop runs without real waiting.
        qint64 virtualMs = 0;
        int attempts = 0;
        gwtest::useSettings(gwtest::writeSettings(dir.filePath("gone.ini"), {{"lists/redirect3_hosts", "[127.0.0.2]"},
                                                                            {"lists/redirect3_target", "127.0.0.9"}}));
        ZConnection conn("db_gwg");
        component(conn, "gwtest", "127.0.0.2");
        QCOMPARE(start(conn), QString("Success: 20170424b"));
        conn.gateway->setClock({[&] { return virtualMs; }, [&](qint64 ms) { virtualMs += ms; ++attempts; }});
        const QString out = updel(conn, "update gwg_t set a='g' where k=1");
        // The normal clock goes back before the checks; cleanup resets it too.
        conn.gateway->setClock({});
        QVERIFY2(out.startsWith("X:20170424b: 2645:") && out.contains("127.0.0.9"), qPrintable(out));
        QCOMPARE(virtualMs, 30000);
        // 30000 ms in steps of 250 ms gives 120 pauses.
        QCOMPARE(attempts, 120);  // one attempt per 250 ms pause
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestGatewayGuarded)
#include "test_gateway_guarded.moc"

// zuvo-sql started through zuvo-shell: output text, rows, exit status, the
// launch token, the check letter of long program names, and a table of
// bypass attempts, each checked on the server (the general log shows what
// reached it, checksums show what changed).
#include <QFile>
#include <QTest>

#include "gateway/gateway_config.h"
#include "gwfixture.h"

class TestZuvoSql : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin;
    QTemporaryDir dir{QString(qgetenv("ZUVO_BIN")) + "/zuvo-sql-test-XXXXXX"};

    testdb::RunResult sql(const QStringList& shellArgs, const QStringList& args, const QByteArray& input = {},
                          const QString& program = QString()) {
        return testdb::run("zuvo-shell", shellArgs + QStringList{"--", program.isEmpty() ? testdb::bin("zuvo-sql") : program} + args,
                           {}, 60000, input);
    }
    static QString firstLine(const QString& s) { return s.section('\n', 0, 0); }

    // A copy of zuvo-sql registered with tokens for one table of gwtest only
    // (and for one table of another database, to meet a server refusal).
    QString guardProgram;
    static constexpr const char* kGuard = "zsql_guard";

    void resetGuardTables() {
        admin->exec("DELETE FROM gwtest.gzs_t; INSERT INTO gwtest.gzs_t VALUES (1, 'open1'), (2, 'open2');"
                    "DELETE FROM gwtest.gzs_trail; TRUNCATE mysql.general_log");
    }
    // Tagged statements of the guard program that reached the server.
    int sentStatements() {
        return admin->scalar("SELECT COUNT(*) FROM mysql.general_log WHERE thread_id <> CONNECTION_ID() "
                             "AND argument LIKE CONCAT('%#', 'zsql_guard', '.exe[%')").toInt();
    }
    QString serverState() {
        return admin->scalar("SELECT CONCAT_WS('|', (SELECT GROUP_CONCAT(k, v ORDER BY k) FROM gwtest.gzs_t),"
                             " (SELECT GROUP_CONCAT(k, v ORDER BY k) FROM gwtest.gzs_secret),"
                             " (SELECT GROUP_CONCAT(exe_name, ins_tbl, upd_tbl, del_tbl, sel_tbl ORDER BY exe_name) FROM zuvobase.update_engine),"
                             " (SELECT COUNT(*) FROM gwtest.gzs_trail))");
    }

private slots:
    void initTestCase() {
        admin = std::make_unique<testdb::Admin>();
        admin->exec("CREATE TABLE IF NOT EXISTS gwtest.gwz_t (k INT, v VARCHAR(20)) ENGINE=InnoDB;"
                    "DELETE FROM gwtest.gwz_t; INSERT INTO gwtest.gwz_t VALUES (1, 'one'), (2, 'two\ttab')");
        QVERIFY(dir.isValid());
        admin->exec("CREATE TABLE IF NOT EXISTS gwtest.gzs_t (k INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;"
                    "CREATE TABLE IF NOT EXISTS gwtest.gzs_secret (k INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;"
                    "DELETE FROM gwtest.gzs_secret; INSERT INTO gwtest.gzs_secret VALUES (1, 'SECRET');"
                    "CREATE TABLE IF NOT EXISTS gwtest.gzs_trail (what VARCHAR(20)) ENGINE=MyISAM;"
                    "DROP PROCEDURE IF EXISTS gwtest.gzs_quiet;"
                    "CREATE PROCEDURE gwtest.gzs_quiet() BEGIN INSERT INTO gwtest.gzs_trail VALUES ('ran'); END;"
                    // a function that leaves a user variable behind, and a routine that
                    // tries to take the window's role
                    "DROP FUNCTION IF EXISTS gwtest.gzs_setv; DROP PROCEDURE IF EXISTS gwtest.gzs_switch;"
                    "CREATE FUNCTION gwtest.gzs_setv() RETURNS INT DETERMINISTIC BEGIN SET @gzs_leak = 7; RETURN 1; END;"
                    "CREATE PROCEDURE gwtest.gzs_switch() SQL SECURITY INVOKER BEGIN "
                    "  SET ROLE 'zuvo_prog_hr_common_code.exe'; SELECT COUNT(*) AS n FROM zuvohr.hr_common_code; END;"
                    "SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1");
        guardProgram = dir.filePath(kGuard);
        QFile::remove(guardProgram);
        QVERIFY(QFile::copy(testdb::bin("zuvo-sql"), guardProgram));
        QFile(guardProgram).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        gwtest::registerProgram(*admin, kGuard, {"--manager", "2017000009",
                                                 "--sel", "[sel(gwtest-gzs_t)][sel(gwtest-mysql.user)][sel(mysql-user)]"
                                                          "[sel(gwtest-gzs_quiet)][sel(gwtest-gzs_setv)][sel(gwtest-gzs_switch)]",
                                                 "--ins", "[ins(gwtest-gzs_t)][ins(gwtest-gzs_trail)]", "--upd", "[upd(gwtest-gzs_t)]",
                                                 "--del", "[del(gwtest-gzs_t)]"});
    }
    void cleanupTestCase() {
        admin->exec("SET GLOBAL general_log = 0; TRUNCATE mysql.general_log;"
                    "DELETE FROM zuvobase.update_engine WHERE exe_name='zsql_guard.exe'");
    }

    void updateWithoutCondition() {
        const auto r = sql({}, {"update hr_common_code set hr_use_yn = \"N\""});
        QCOMPARE(firstLine(r.out), QString("X:조건절이 없습니다(20170424b: 2339)!"));
        QCOMPARE(r.exitCode, 1);
    }

    void permittedSelect() {
        const auto r = sql({}, {"select count(*) as n from hr_common_code"});
        const QStringList lines = r.out.split('\n');
        QCOMPARE(lines.value(0), QString("1"));
        QCOMPARE(lines.value(1), QString("n"));
        bool ok = false;
        lines.value(2).toInt(&ok);
        QVERIFY2(ok, qPrintable(r.out + r.err));
        QCOMPARE(r.exitCode, 0);
    }

    void refusedSelectFromStandardInput() {
        const auto r = sql({}, {}, "select * from hr_secret_table\n");
        QCOMPARE(firstLine(r.out), QString("X:[hr_secret_table](은)는 [Select] 불가합니다(20170424b: 2080)!"));
        QCOMPARE(r.exitCode, 1);
    }

    void forcedWrite() {
        const auto r = sql({}, {"--write", "select * from hr_common_code where 1"});
        QCOMPARE(firstLine(r.out), QString("X:[Update, Delete, Insert] Query만 가능합니다(20170424b: 2423)!"));
    }

    void withoutLaunchToken() {
        const auto r = sql({"--no-token"}, {"select 1"});
        QVERIFY2(r.err.contains("20170424b[1303]: 종료합니다."), qPrintable(r.err));
        QCOMPARE(r.exitCode, 1);
    }

    // The check letter follows the base name's length: 26 has one, 27 none.
    void longNames_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("first");
        QTest::newRow("26 characters") << 26 << "2";
        QTest::newRow("27 characters") << 27 << "X:[zuvo-sql](은)는 실행이 불가합니다(20170424b: 1615)!";
    }
    void longNames() {
        QFETCH(int, length);
        QFETCH(QString, first);
        const QString name = "zsql_" + QString(length - 5, 'x');
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QVERIFY(QFile::copy(testdb::bin("zuvo-sql"), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString exe = name + ".exe";
        if (length <= 26) {
            gwtest::registerProgram(*admin, name, {"--manager", "2017000009", "--sel", "[sel(gwtest-gwz_t)]"});
        } else {
            // the registry tool refuses such a name; the row is written by hand with the last letter
            admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='" + exe + "';"
                        "INSERT INTO zuvobase.update_engine (exe_name, mngm_code, chk_svr, svr_id, updel_ver) "
                        "VALUES ('" + exe + "', '2017000009', '" + zuvo::gatewayConfig().checkAlphabet.right(1) + "', '0', '20170424b')");
            const auto reg = testdb::run("zuvo-registry", {"register", name, "--manager", "2017000009"});
            QCOMPARE(reg.exitCode, 2);
            QVERIFY(reg.err.contains("has no check letter"));
        }
        const auto r = sql({"--set", "DBName_1st=gwtest"}, {"select k, v from gwz_t order by k"}, {}, path);
        admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='" + exe + "'");
        QCOMPARE(firstLine(r.out), first);
        if (length <= 26) {
            // Standard output holds the tool's lines alone (the host shell's go to standard error).
            QCOMPARE(r.out, QString("2\nk\tv\n1\tone\n2\ttwo\\ttab\n"));
            QCOMPARE(r.exitCode, 0);
        } else {
            QCOMPARE(r.exitCode, 1);
        }
    }

    // A scheduler program starts without a launch token and meets the host
    // guard; this machine holds none of the production addresses.
    void schedulerProgram() {
        const QString path = dir.filePath("zuvo_sched_a");
        QFile::remove(path);
        QVERIFY(QFile::copy(testdb::bin("zuvo-sql"), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        gwtest::registerProgram(*admin, "zuvo_sched_a", {"--manager", "2017000009", "--sel", "[sel(gwtest-gwz_t)]"});
        const auto r = sql({"--no-token", "--set", "DBName_1st=gwtest"}, {"select k from gwz_t"}, {}, path);
        admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='zuvo_sched_a.exe'");
        QVERIFY2(!r.err.contains("[1303]"), qPrintable(r.err));
        QCOMPARE(firstLine(r.out), QString("X:[zuvo-sql](은)는 접속불가한 실작업 로컬입니다(20170424b: 1244)!"));
        QCOMPARE(r.exitCode, 1);
    }

    void registryRefusesMalformedTokens_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no brackets") << QStringList{"--sel", "sel(zuvohr-t)"} << "malformed token list";
        QTest::newRow("no database") << QStringList{"--sel", "[sel(t)]"} << "malformed token";
        QTest::newRow("wrong list") << QStringList{"--ins", "[sel(zuvohr-t)]"} << "does not belong in the --ins list";
        QTest::newRow("unclosed") << QStringList{"--upd", "[upd(zuvohr-t"} << "malformed token";
    }
    void registryRefusesMalformedTokens() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const auto r = testdb::run("zuvo-registry", QStringList{"register", "some_prog", "--manager", "2017000009"} + args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    void registryShowsDecipheredTokens() {
        const auto r = testdb::run("zuvo-registry", {"show", "hr_common_code"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("sel_tbl\t[sel(zuvohr-hr_common_code)]"));
        QVERIFY(r.out.contains("check\tok"));
    }

    // The program file name goes into the registry statements escaped: a
    // name with both quote characters is found like any other.
    void quotedFileName() {
        const QString name = "zsql\"q'x";
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QVERIFY(QFile::copy(testdb::bin("zuvo-sql"), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        gwtest::registerProgram(*admin, name, {"--manager", "2017000009", "--sel", "[sel(gwtest-gzs_t)]"});
        resetGuardTables();
        const auto r = sql({"--set", "DBName_1st=gwtest"}, {"select k from gzs_t"}, {}, path);
        admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='zsql\"q''x.exe'");
        QCOMPARE(firstLine(r.out), QString("2"));
    }

    // Each form once as a bypass attempt (refused: nothing reaches the server,
    // nothing changes) and, where it makes sense, over the granted table.
    void bypassAttempts_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("first");  // first output line; a trailing "*" matches any rest
        QTest::addColumn<QString>("check");  // for a statement that runs: SQL whose value...
        QTest::addColumn<QString>("value");  // ...must be this afterwards
        const QString secret = "X:[gzs_secret](은)는 [Select] 불가합니다(20170424b: 2080)!";
        const QString multi = "X:여러 테이블을 한 문장으로 수정/삭제할 수 없습니다(20170424b: 2431)!";
        const QString none;
        const QString escalate = " set u.upd_tbl=\"[x]\" where u.exe_name=\"zuvo-sql.exe\"";
        QTest::newRow("multi-table update") << "update gzs_t v, zuvobase.update_engine u" + escalate << multi << none << none;
        QTest::newRow("multi-table update, join") << "update gzs_t v join zuvobase.update_engine u on 1" + escalate
                                                  << multi << none << none;
        QTest::newRow("multi-table update, straight_join") << "update gzs_t v straight_join zuvobase.update_engine u" + escalate
                                                           << multi << none << none;
        QTest::newRow("multi-table delete") << "delete from gzs_t using gzs_t, gzs_secret where gzs_t.k = gzs_secret.k"
                                            << multi << none << none;
        QTest::newRow("form feed") << "select *\ffrom\fgzs_secret" << secret << none << none;
        QTest::newRow("form feed, granted") << "select *\ffrom\fgzs_t" << "2" << none << none;
        QTest::newRow("vertical tab") << "select * from gzs_t x\vjoin\vgzs_secret on 1" << secret << none << none;
        QTest::newRow("comment after from") << "select * from/**/gzs_secret" << secret << none << none;
        QTest::newRow("comment after from, granted") << "select * from/**/gzs_t x where x.k = 1" << "1" << none << none;
        QTest::newRow("# comment before a comma") << "select * from gzs_t #c\n,gzs_secret" << secret << none << none;
        QTest::newRow("-- comment before a comma") << "select * from gzs_t -- c\n,gzs_secret" << secret << none << none;
        QTest::newRow("left/**/join") << "select * from gzs_t left/**/join gzs_secret on 1" << secret << none << none;
        QTest::newRow("executable comment") << "select * from gzs_t /*! , gzs_secret */"
                                            << "X:문장을 확실히 읽을 수 없습니다[실행 주석](20170424b: 2085)!" << none << none;
        QTest::newRow("from(t)") << "select * from(gzs_secret)" << secret << none << none;
        QTest::newRow("join(t)") << "select * from gzs_t join(gzs_secret) on 1" << secret << none << none;
        QTest::newRow("join(t), granted") << "select a.v from gzs_t a join(gzs_t b) on a.k = b.k" << "2" << none << none;
        QTest::newRow("straight_join") << "select * from gzs_t straight_join gzs_secret" << secret << none << none;
        QTest::newRow("alias before a comma") << "select * from gzs_t x, gzs_secret y" << secret << none << none;
        QTest::newRow("alias before a comma, granted") << "select * from gzs_t x, gzs_t y" << "4" << none << none;
        QTest::newRow("union after a comment") << "select v from gzs_t union/**/select v from/**/gzs_secret" << secret << none << none;
        QTest::newRow("scalar subquery") << "select (select v from/**/gzs_secret limit 1) as s from gzs_t" << secret << none << none;
        QTest::newRow("scalar subquery, granted") << "select (select v from/**/gzs_t where k = 1) as s from gzs_t" << "2" << none << none;
        QTest::newRow("derived table, granted") << "select x.v from (select v from gzs_t) x" << "2" << none << none;
        QTest::newRow("insert select") << "insert into gzs_t (k, v) select k + 100, v from gzs_secret" << secret << none << none;
        // an insert's rows come from its VALUES, never from a select
        QTest::newRow("insert select, granted") << "insert into gzs_t (k, v) select k + 100, v from gzs_t where k = 1"
                                                << "X:한 문장으로 한 행만 입력, 수정, 삭제할 수 있습니다(20170424b: 2650)!"
                                                << none << none;
        QTest::newRow("subquery in set") << "update gzs_t set v = (select v from gzs_secret limit 1) where k = 1" << secret << none << none;
        QTest::newRow("subquery in where") << "update gzs_t set v = 'x' where k = (select k from gzs_secret limit 1)" << secret << none << none;
        QTest::newRow("on duplicate key update")
            << "insert into gzs_t (k, v) values (1, 'd') on duplicate key update v = (select v from gzs_secret limit 1)" << secret << none << none;
        QTest::newRow("update, granted") << "update gzs_t set v = 'u' where k = 1" << "1" << "SELECT v FROM gwtest.gzs_t WHERE k = 1" << "u";
        // A call without a result set ran once on the server and is reported at once.
        QTest::newRow("call through the select") << "call gzs_quiet()" << "X:20170424b: 2175:The statement returned no result set."
                                                 << "SELECT COUNT(*) FROM gwtest.gzs_trail" << "1";
        // numbers glued to a keyword, read as the server reads them
        QTest::newRow("number with a point glued to from") << "select 1.from gzs_secret" << secret << none << none;
        QTest::newRow("exponent glued to from") << "select 1e1from gzs_secret" << secret << none << none;
        QTest::newRow("fraction glued to from") << "select .5from gzs_secret" << secret << none << none;
        QTest::newRow("point and exponent glued to from") << "select 2.e0from gzs_secret" << secret << none << none;
        // a carriage return does not end a trailing comment: the row limit still holds
        QTest::newRow("carriage return in a trailing comment") << "update gzs_t set v = 'c' where k > 0 # c\r x" << "1"
                                                               << "SELECT COUNT(*) FROM gwtest.gzs_t WHERE v = 'c'" << "1";
        // a statement text the server would run unread
        const QString notWrite = "X:[Update, Delete, Insert] Query만 가능합니다(20170424b: 2423)!";
        QTest::newRow("execute immediate") << "execute immediate 'select * from gzs_secret'" << notWrite << none << none;
        QTest::newRow("exec") << "exec gzs_quiet" << notWrite << none << none;
        QTest::newRow("prepare") << "prepare s from 'delete from gzs_t where 1'" << notWrite << none << none;
        // one row, by the server's count, however the statement is written
        const QString tooMany = "X:한 문장으로 한 행만 입력, 수정, 삭제할 수 있습니다(20170424b: 2650)!";
        // refused before they are sent, so a table without transactions keeps nothing of them either
        QTest::newRow("insert of two rows") << "insert into gzs_t (k, v) values (10, 'a'), (11, 'b')" << tooMany << none << none;
        QTest::newRow("insert select of two rows") << "insert into gzs_t (k, v) select k + 100, v from gzs_t where k > 0"
                                                   << tooMany << none << none;
        QTest::newRow("insert of two rows into a table without transactions")
            << "insert into gzs_trail (what) values ('a'), ('b')" << tooMany << none << none;
        QTest::newRow("duplicate key update of one row") << "insert into gzs_t (k, v) values (1, 'd') on duplicate key update v = 'dup'"
                                                         << "2" << "SELECT v FROM gwtest.gzs_t WHERE k = 1" << "dup";
        QTest::newRow("duplicate key update of two rows")
            << "insert into gzs_t (k, v) values (1, 'd'), (2, 'd') on duplicate key update v = 'dup'" << tooMany << none << none;
        // table names as the server compares them (this instance keeps letter case)
        QTest::newRow("letter case of a granted table") << "select * from GZS_T"
                                                        << "X:[GZS_T](은)는 [Select] 불가합니다(20170424b: 2080)!" << none << none;
        // the account is not named
        const QString account = "X:접속 계정을 알려주는 함수는 쓸 수 없습니다(20170424b: 2087)!";
        QTest::newRow("user()") << "select user()" << account << none << none;
        QTest::newRow("current_user") << "select current_user from gzs_t" << account << none << none;
        QTest::newRow("system_user in a write") << "update gzs_t set v = system_user() where k = 1" << account << none << none;
        // a deep nesting is refused before it is read to the end
        QTest::newRow("nested too deep") << "select " + QString(30000, '(') + "1" + QString(30000, ')') + " from gzs_t"
                                         << "X:문장을 확실히 읽을 수 없습니다[너무 깊은 중첩](20170424b: 2085)!" << none << none;
        // The server's refusal names the account; the text that leaves the gateway does not.
        QTest::newRow("server refusal masks the login") << "select user from mysql.user"
                                                        << "X:20170424b: 2175:SELECT command denied to user '****'@'*"
                                                        << "SELECT 1" << "1";
    }
    void bypassAttempts() {
        QFETCH(QString, statement);
        QFETCH(QString, first);
        QFETCH(QString, check);
        QFETCH(QString, value);
        resetGuardTables();
        const QString before = serverState();
        const auto r = sql({"--set", "DBName_1st=gwtest"}, {statement}, {}, guardProgram);
        if (first.endsWith('*')) QVERIFY2(firstLine(r.out).startsWith(first.chopped(1)), qPrintable(r.out + r.err));
        else QCOMPARE(firstLine(r.out), first);
        QVERIFY(!r.out.contains("SECRET"));
        QVERIFY(!r.out.contains(zuvo::assemblePlainCredentials(zuvo::gatewayConfig()).baseLogin));
        if (first.startsWith("X:") && check.isEmpty()) {
            QCOMPARE(sentStatements(), 0);  // refused before anything was sent
            QCOMPARE(serverState(), before);
            QCOMPARE(r.exitCode, 1);
        } else {
            QCOMPARE(sentStatements(), 1);  // sent once, never twice
            if (!check.isEmpty()) QCOMPARE(admin->scalar(check), value);
        }
    }

    // The server holds the program to its tokens: what the guard lets the
    // exemption code through still reaches only the program's tables.
    void serverGrantsOfTheProgram() {
        const QStringList grants = [&] {
            QStringList g;
            for (const QStringList& row : admin->rows("SHOW GRANTS FOR 'zuvo_prog_zsql_guard.exe'")) g << row.value(0);
            g.sort();
            return g;
        }();
        // its tokens' tables, and nothing of the server's own databases ([sel(mysql-user)])
        // and the routines they name; no write right on a table without transactions ([ins(gwtest-gzs_trail)])
        QCOMPARE(grants, (QStringList{"GRANT EXECUTE ON FUNCTION `gwtest`.`gzs_setv` TO `zuvo_prog_zsql_guard.exe`",
                                      "GRANT EXECUTE ON PROCEDURE `gwtest`.`gzs_quiet` TO `zuvo_prog_zsql_guard.exe`",
                                      "GRANT EXECUTE ON PROCEDURE `gwtest`.`gzs_switch` TO `zuvo_prog_zsql_guard.exe`",
                                      "GRANT SELECT, INSERT, UPDATE, DELETE ON `gwtest`.`gzs_t` TO `zuvo_prog_zsql_guard.exe`",
                                      "GRANT USAGE ON *.* TO `zuvo_prog_zsql_guard.exe`"}));
        resetGuardTables();
        const QString before = serverState();
        const QStringList exempt{"--staff", "2017000099", "--set", "DBName_1st=gwtest"};
        auto r = sql(exempt, {"select * from gzs_secret"}, {}, guardProgram);
        QVERIFY2(firstLine(r.out).startsWith("X:20170424b: 2175:SELECT command denied to user '****'@"), qPrintable(r.out));
        r = sql(exempt, {"update gzs_secret set v = 'x' where k = 1"}, {}, guardProgram);
        QVERIFY2(firstLine(r.out).startsWith("X:20170424b: 2645:UPDATE command denied to user '****'@"), qPrintable(r.out));
        r = sql(exempt, {"select v from gzs_t where k = 1"}, {}, guardProgram);
        QCOMPARE(firstLine(r.out), QString("1"));
        QCOMPARE(serverState(), before);
        // the gateway's own account reaches no table of the code databases
        const QString base = zuvo::assemblePlainCredentials(zuvo::gatewayConfig()).baseLogin;
        QCOMPARE(admin->scalar("SELECT COUNT(*) FROM mysql.db WHERE User = '" + base + "' AND Db IN ('zuvohr', 'gwtest') "
                               "AND (Select_priv = 'Y' OR Insert_priv = 'Y' OR Update_priv = 'Y' OR Delete_priv = 'Y')"),
                 QString("0"));
    }

    // A table made after the program was registered is granted by its
    // generic token once "grants" brings the roles in step.
    void grantsFollowNewTables() {
        const QString name = "zsql_grants";
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QVERIFY(QFile::copy(testdb::bin("zuvo-sql"), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        admin->exec("DROP TABLE IF EXISTS gwtest.gzs_log_20240101, gwtest.gzs_log_2024010x");
        gwtest::registerProgram(*admin, name, {"--manager", "2017000009", "--sel", "[sel(gwtest-gzs_log_00000000)]"});
        admin->exec("CREATE TABLE gwtest.gzs_log_20240101 (k INT); INSERT INTO gwtest.gzs_log_20240101 VALUES (1);"
                    "CREATE TABLE gwtest.gzs_log_2024010x (k INT)");
        const QStringList args{"--set", "DBName_1st=gwtest"};
        // (the program holds nothing in the database yet: the server refuses the database itself)
        QVERIFY2(firstLine(sql(args, {"select k from gzs_log_20240101"}, {}, path).out).contains(" denied "),
                 "a table made after the registration is not granted yet");
        const auto g = testdb::run("zuvo-registry", {"grants", name});
        QCOMPARE(g.exitCode, 0);
        admin->exec(g.out);
        const QString out = firstLine(sql(args, {"select k from gzs_log_20240101"}, {}, path).out);
        QCOMPARE(admin->scalar("SELECT COUNT(*) FROM information_schema.table_privileges "
                               "WHERE grantee = \"'zuvo_prog_zsql_grants.exe'\" AND table_name = 'gzs_log_2024010x'"),
                 QString("0"));
        admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='zsql_grants.exe';"
                    "DROP TABLE gwtest.gzs_log_20240101, gwtest.gzs_log_2024010x");
        QCOMPARE(out, QString("1"));
        QCOMPARE(testdb::run("zuvo-registry", {"grants", "not_registered"}).exitCode, 2);
    }

    // One statement per line, each its own call in one process: nothing one
    // call leaves in the session reaches the next.
    void linesCarryNothingAcrossCalls() {
        resetGuardTables();
        const QByteArray lines = "select @v := v as a from gzs_t where k = 1\n"
                                 "select @v as v from gzs_t where k = 1\n"
                                 "\n"
                                 "select get_lock('zsql_lock', 0) as g from gzs_t where k = 1\n"
                                 "select is_used_lock('zsql_lock') is null as free from gzs_t where k = 1\n"
                                 "select last_insert_id(5) as l from gzs_t where k = 1\n"
                                 "select last_insert_id() as l from gzs_t where k = 1\n"
                                 "update gzs_t set v = 'w' where k = 2\n";
        const auto r = sql({"--set", "DBName_1st=gwtest"}, {"--lines"}, lines, guardProgram);
        QCOMPARE(r.out.split('\n').mid(0, 19),
                 (QStringList{"1", "a", "open1", "1", "v", "", "1", "g", "1", "1", "free", "1", "1", "l", "5", "1", "l", "0", "1"}));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(admin->scalar("SELECT v FROM gwtest.gzs_t WHERE k = 2"), QString("w"));
        QCOMPARE(sql({"--set", "DBName_1st=gwtest"}, {"--lines", "select 1"}, {}, guardProgram).exitCode, 2);
    }

    // Session state in forms the statement's text does not show (a quoted
    // function name, a routine's body, the server's own counters): the link
    // kept between calls is made clean after each, so the next call on the
    // same link sees none of it.
    void keptLinkStateInEachForm_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("seen");
        QTest::newRow("quoted last_insert_id") << QByteArray("select `last_insert_id`(424242) as l from gzs_t where k = 1")
                                               << QByteArray("select last_insert_id() as l from gzs_t where k = 1") << "0";
        QTest::newRow("quoted get_lock") << QByteArray("select `get_lock`('zsql_k', 0) as g from gzs_t where k = 1")
                                         << QByteArray("select is_used_lock('zsql_k') is null as free from gzs_t where k = 1")
                                         << "1";
        QTest::newRow("warnings") << QByteArray("select cast('x' as signed) as w from gzs_t where k = 1")
                                  << QByteArray("select @@warning_count as w from gzs_t where k = 1") << "0";
        QTest::newRow("user variable set by a function") << QByteArray("select gzs_setv() as s from gzs_t where k = 1")
                                                         << QByteArray("select @gzs_leak as v from gzs_t where k = 1") << "";
    }
    void keptLinkStateInEachForm() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, seen);
        resetGuardTables();
        const auto r = sql({"--set", "DBName_1st=gwtest"}, {"--lines"}, first + "\n" + second + "\n", guardProgram);
        const QStringList lines = r.out.split('\n');
        QCOMPARE(lines.value(0), QString("1"));
        QCOMPARE(lines.value(3), QString("1"));
        QCOMPARE(lines.value(5), seen);
        // both calls went over the one link the start made: its reset, not a new link, cleared it
        QCOMPARE(admin->scalar("SELECT COUNT(*) FROM mysql.general_log WHERE command_type = 'Connect' "
                               "AND argument LIKE 'zp\\_%'"),
                 QString("1"));
    }

    // With the exemption code the guard reads no table names; the program's
    // own account still reaches none of the gateway's tables, sees no other
    // program's role or session and cannot take another program's role.
    void exemptionPathReachesOnlyTheProgram_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("rows");
        QTest::newRow("read the write tokens") << "select token from zuvobase.updel_token"
                                               << "X:20170424b: 2175:SELECT command denied to user '****'@*" << "";
        QTest::newRow("forge a write token") << "insert into zuvobase.updel_token (token, rows_changed) values "
                                                "('ffffffffffffffffffffffffffffffff', 1)"
                                             << "X:20170424b: 2645:INSERT command denied to user '****'@*" << "";
        QTest::newRow("delete write tokens") << "delete from zuvobase.updel_token where made > 0"
                                             << "X:20170424b: 2645:DELETE command denied to user '****'@*" << "";
        QTest::newRow("change a registry row") << "update zuvobase.update_engine set mngm_code = '1' where exe_name = 'zsql_guard.exe'"
                                               << "X:20170424b: 2645:UPDATE command denied to user '****'@*" << "";
        QTest::newRow("read the control row") << "select db_list from pointsdb.updel_db_list"
                                              << "X:20170424b: 2175:SELECT command denied to user '****'@*" << "";
        QTest::newRow("roles it may take") << "select role_name as r from information_schema.applicable_roles" << "1"
                                           << "zuvo_prog_zsql_guard.exe";
        QTest::newRow("accounts of the sessions it sees") << "select count(distinct user) as n from information_schema.processlist"
                                                          << "1" << "1";
        QTest::newRow("another program's role through a routine") << "call gzs_switch()" << "X:20170424b: 2175:*" << "";
    }
    void exemptionPathReachesOnlyTheProgram() {
        QFETCH(QString, statement);
        QFETCH(QString, first);
        QFETCH(QString, rows);
        resetGuardTables();
        const QString before = serverState() + admin->scalar("SELECT COUNT(*) FROM zuvobase.updel_token");
        const auto r = sql({"--staff", "2017000099", "--set", "DBName_1st=gwtest"}, {statement}, {}, guardProgram);
        if (first.endsWith('*')) QVERIFY2(firstLine(r.out).startsWith(first.chopped(1)), qPrintable(r.out + r.err));
        else QCOMPARE(firstLine(r.out), first);
        if (!rows.isEmpty()) QCOMPARE(r.out.section('\n', 2, 2), rows);
        QVERIFY2(!r.out.contains("zp_"), qPrintable(r.out));
        QCOMPARE(serverState() + admin->scalar("SELECT COUNT(*) FROM zuvobase.updel_token"), before);
    }

    // An update or delete token lets the program read the table its condition
    // names; a token whose database is written in another letter case grants
    // nothing and stops nothing.
    void grantsThatWork() {
        const QString name = "zsql_upd";
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QVERIFY(QFile::copy(testdb::bin("zuvo-sql"), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        gwtest::registerProgram(*admin, name, {"--manager", "2017000009", "--upd", "[upd(GWTEST-gzs_t)][upd(gwtest-gzs_t)]"});
        resetGuardTables();
        const auto r = sql({"--set", "DBName_1st=gwtest"}, {"update gzs_t set v = 'u' where k = 1"}, {}, path);
        admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='zsql_upd.exe'");
        QCOMPARE(firstLine(r.out), QString("1"));
        QCOMPARE(admin->scalar("SELECT v FROM gwtest.gzs_t WHERE k = 1"), QString("u"));
        QStringList grants;
        for (const QStringList& row : admin->rows("SHOW GRANTS FOR 'zuvo_prog_zsql_upd.exe'")) grants << row.value(0);
        grants.sort();
        QCOMPARE(grants, (QStringList{"GRANT SELECT, UPDATE ON `gwtest`.`gzs_t` TO `zuvo_prog_zsql_upd.exe`",
                                      "GRANT USAGE ON *.* TO `zuvo_prog_zsql_upd.exe`"}));
    }

    // The private instance has no test database, no anonymous account and
    // no grant for every user.
    void privateInstanceIsClosed() {
        QCOMPARE(admin->scalar("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'test'"), QString("0"));
        QCOMPARE(admin->scalar("SELECT COUNT(*) FROM mysql.global_priv WHERE User = ''"), QString("0"));
        QCOMPARE(admin->scalar("SELECT COUNT(*) FROM mysql.db WHERE User = ''"), QString("0"));
    }

    void accountsCarryNoPlainPassword() {
        // Standard output is a pipe here, so the tool writes SQL; passwords
        // appear only as their hashes.
        const auto r = testdb::run("zuvo-registry", {"accounts"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("CREATE USER IF NOT EXISTS"));
        QVERIFY(r.out.contains("IDENTIFIED BY PASSWORD '*"));
        // the gateway's own account: the registry and the control row, and its version stamp
        QVERIFY(r.out.contains("GRANT SELECT ON zuvobase.update_engine TO "));
        QVERIFY(r.out.contains("GRANT UPDATE (updel_ver_real) ON zuvobase.update_engine TO "));
        QVERIFY(r.out.contains("GRANT SELECT ON pointsdb.updel_db_list TO "));
        QVERIFY(!r.out.contains("ON zuvobase.* TO") && !r.out.contains("ON pointsdb.* TO"));
        const zuvo::PlainCredentials p = zuvo::assemblePlainCredentials(zuvo::gatewayConfig());
        for (const QString& pw : {p.basePassword, p.mrpPassword, p.scmPdaPassword})
            QVERIFY(!r.out.contains(pw));
    }
};

QTEST_GUILESS_MAIN(TestZuvoSql)
#include "test_zuvo_sql.moc"

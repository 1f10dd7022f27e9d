// MySQL_Init against the private MariaDB: launch token, control row,
// connection test, registry row, check letter, permissions, version notice.
#include <QTest>
#include <fcntl.h>
#include <mysql.h>

#include "gateway/cipher.h"
#include "gateway/connection.h"
#include "gateway/gateway_config.h"
#include "gateway/zuvo_sql_updel.h"
#include "gwfixture.h"
#include "platform/app_control.h"
#include "platform/settings.h"

using namespace zuvo;

namespace {
const QString kToken = "[127.0.0.1][127.0.0.2][127.0.0.3]";
const QString kEnd1303 = "20170424b[1303]: 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!";
const QString kEnd1320 = "20170424b[1320]: 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!";
const QString kEnd1422 = "20170424b[1422]: 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!";
const QString kUpdateNotice = "[메인화면-프로그램업데이트]에서 [UpDel버전입력]을 갱신하십시요[20170424b]!";
}  // namespace

class TestGatewayInit : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin;
    QString exe;
    QTemporaryDir dir;
    int closed = 0;  // main form closes the gateway asked for
    int closer = 0;  // their counter's registration

    // Registers this executable in zuvobase.update_engine with manager code 2017000009, the given
    // version and one insert and two select permissions. Tests that damage the row call it again
    // afterwards to put the registration back.
    void registerSelf(const QString& version = "20170424b") {
        gwtest::registerProgram(*admin, exe, {"--manager", "2017000009", "--version", version,
                                              "--sel", "[sel(gwtest-gw_init_t)][sel(gwtest-gw_init_log_00000000)]",
                                              "--ins", "[ins(gwtest-gw_init_t)]"});
    }
    // A fresh run: a new gateway, the launch token written by the shell.
    void freshRun(const QString& token = kToken) {
        // Resets the gateway state so each run starts without the hosts, token or credentials from
        // an earlier one.
        gwtest::freshGateway();
        // Removes any token left over from an earlier case before the new one is written.
        gwtest::dropToken(exe);
        // A null token writes nothing, which is how the "no launch token" row is built. An empty
        // but non-null string would still be written.
        if (!token.isNull()) gwtest::writeToken(exe, token);
    }
    // Runs MySQL_Init and returns the result it wrote. If MySQL_Init leaves the result alone, the
    // caller's "before" text comes back unchanged. That is how the ending cases prove the result
    // was untouched. The query must still point at the same connection afterwards, or the helper
    // returns a sentinel string that fails every comparison.
    QString init(ZConnection& conn, const QString& before = "keep") {
        ZQuery qry(&conn);
        QString result = before;
        MySQL_Init(conn, qry, result);
        if (qry.connection() != &conn) return "query not given back";
        return result;
    }
    // Fills in a connection the way a form component would. The "ignored" user and password are
    // placeholders: success() checks that MySQL_Init leaves both empty.
    static void component(ZConnection& c, const QString& db = "gwtest", const QString& host = "127.0.0.1") {
        c.session = &gwtest::session;
        c.gateway = &gwtest::gateway();
        c.hostName = host;
        c.database = db;
        c.user = "ignored";
        c.password = "ignored";
        c.properties = QStringList{"codepage=utf8"};
    }

private slots:
    // The closer callback counts main-form close requests, so endsProgram can check that exactly
    // one is made per ending.
    void initTestCase() {
        admin = std::make_unique<testdb::Admin>();
        exe = currentExeName();
        // The executable name is the key of the registry row and of the token. Several expected
        // messages also embed it, so a different build name would make every case fail.
        QCOMPARE(exe, QString("test_gateway_init.exe"));
        registerSelf();
        closer = addMainFormCloser([this] { ++closed; });
    }
    // Puts the clock, settings file, staff code and run state back after every test function,
    // since several cases change them.
    void cleanup() {
        setClock({});
        gwtest::useSettings({});
        gwtest::session.staffCode = "2017000001";
        gwtest::endRuns();
    }
    void cleanupTestCase() {
        // Removes this program's registry row and token so no later suite finds them.
        admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='" + exe + "'");
        gwtest::dropToken(exe);
        removeMainFormCloser(closer);
    }

    void success() {
        freshRun();
        // Blanks the stamped version so the check below proves that MySQL_Init writes it.
        admin->exec("UPDATE zuvobase.update_engine SET updel_ver_real='' WHERE exe_name='" + exe + "'");
        gwtest::Messages msgs;
        ZConnection conn("db_gwinit");
        component(conn);
        QCOMPARE(init(conn), QString("Success: 20170424b"));
        const GatewayState& g = gwtest::gateway().state;
        QCOMPARE(g.exeName, exe);
        // Each initialized component is recorded as "[connection name:host]".
        QCOMPARE(g.initializedHosts, QString("[db_gwinit:127.0.0.1]"));
        // The insert permission comes first here, though it was registered after the select ones.
        QCOMPARE(g.allowedTables, QByteArray("[ins(gwtest-gw_init_t)][sel(gwtest-gw_init_t)][sel(gwtest-gw_init_log_00000000)]"));
        QCOMPARE(g.managerCode, QString("2017000009"));
        QVERIFY(g.registeredDbs.contains("[gwtest]"));
        QCOMPARE(g.latestVersion, QString("20170424b"));
        QCOMPARE(g.launchToken, kToken);
        // The resolution date uses the yyyyMMdd form of the possibly faked clock.
        QCOMPARE(g.resolvedOn, now().toString("yyyyMMdd"));
        // Each of the six resolved credentials must carry the "@RQN@" prefix followed by at least
        // one more character.
        for (const QString* m : {&g.baseLogin, &g.basePassword, &g.mrpLogin, &g.mrpPassword, &g.scmPdaLogin, &g.scmPdaPassword}) {
            QVERIFY(m->startsWith("@RQN@"));
            QVERIFY(m->size() > 5);
        }
        QVERIFY(!gwtest::tokenExists(exe));  // read once and deleted
        // On success the connection keeps its host but loses user and password and is left
        // unconnected.
        QVERIFY(conn.user.isEmpty() && conn.password.isEmpty() && !conn.connected());
        QCOMPARE(conn.hostName, QString("127.0.0.1"));
        QCOMPARE(admin->scalar("SELECT updel_ver_real FROM zuvobase.update_engine WHERE exe_name='" + exe + "'"), QString("20170424b"));
        QVERIFY(msgs.texts.isEmpty());

        // The same component again: recorded once; after a change of host a second entry.
        QCOMPARE(init(conn), QString("Success: 20170424b"));
        // A new host under the same connection name adds a second entry, while repeating the same
        // host added none.
        conn.hostName = "127.0.0.2";
        QCOMPARE(init(conn), QString("Success: 20170424b"));
        QCOMPARE(gwtest::gateway().state.initializedHosts, QString("[db_gwinit:127.0.0.1][db_gwinit:127.0.0.2]"));
    }

    // Each row leads to a program ending. A missing token gives the [1303] message. A host outside
    // the token, or an empty host, gives [1320].
    void endsProgram_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("message");
        QTest::newRow("no launch token") << QString() << "127.0.0.1" << kEnd1303;
        QTest::newRow("host not in token") << "[127.0.0.2][127.0.0.3]" << "127.0.0.1" << kEnd1320;
        // An empty host fails the token check even when the token itself is valid.
        QTest::newRow("empty host") << kToken << "" << kEnd1320;
    }
    // On an ending, MySQL_Init leaves the result as it was, shows exactly one message, clears the
    // host, asks the main form to close once and requests termination.
    void endsProgram() {
        QFETCH(QString, token);
        QFETCH(QString, host);
        QFETCH(QString, message);
        freshRun(token);
        gwtest::Messages msgs;
        const int closedBefore = closed;
        ZConnection conn("db_gwinit");
        component(conn, "gwtest", host);
        QCOMPARE(init(conn, "before"), QString("before"));  // result untouched
        QCOMPARE(msgs.texts, QStringList{message});
        QVERIFY(conn.hostName.isEmpty());
        QCOMPARE(closed, closedBefore + 1);
        QVERIFY(terminationRequested());
    }

    // A token is consumed by the run that reads it. A fresh gateway with no new token written
    // therefore ends with [1303] even after an earlier success.
    void secondStartWithoutNewToken() {
        freshRun();
        ZConnection conn("db_gwinit");
        component(conn);
        QCOMPARE(init(conn), QString("Success: 20170424b"));
        freshRun(QString());  // the next run finds no token
        gwtest::Messages msgs;
        // Sets the fields again for the new run. The earlier success cleared user and password.
        component(conn);
        QCOMPARE(init(conn), QString("keep"));
        QCOMPARE(msgs.texts, QStringList{kEnd1303});
    }

    // A token naming a single host is not kept for later initializations in the same run. The
    // second call looks for the token again and ends because the first call deleted it.
    void shortTokenReadAgain() {
        freshRun("[127.0.0.1]");
        ZConnection conn("db_gwinit");
        component(conn);
        QCOMPARE(init(conn), QString("Success: 20170424b"));
        gwtest::Messages msgs;
        QCOMPARE(init(conn), QString("keep"));  // consults the registry again: gone
        QCOMPARE(msgs.texts, QStringList{kEnd1303});
    }

    // With the three-host token, the second initialization succeeds although the token was already
    // deleted.
    void longTokenNotReadAgain() {
        freshRun();
        ZConnection conn("db_gwinit");
        component(conn);
        QCOMPARE(init(conn), QString("Success: 20170424b"));
        QVERIFY(!gwtest::tokenExists(exe));
        QCOMPARE(init(conn), QString("Success: 20170424b"));
    }

    void controlRowUnreadable_data() {
        QTest::addColumn<QString>("staff");
        QTest::addColumn<bool>("developer");
        // The developer row uses a staff code beginning with "D".
        QTest::newRow("developer") << "D20170001" << true;
        QTest::newRow("other staff") << "2017000001" << false;
    }
    void controlRowUnreadable() {
        QFETCH(QString, staff);
        QFETCH(bool, developer);
        gwtest::useSettings(gwtest::writeSettings(dir.filePath("dead.ini"), {{"gateway/primary_server", "127.0.0.9"},
                                                                            {"gateway/secondary_server1", "127.0.0.9"},
                                                                            {"gateway/secondary_server2", "127.0.0.9"}}));
        freshRun();
        gwtest::session.staffCode = staff;
        gwtest::Messages msgs;
        ZConnection conn("db_gwinit");
        component(conn);
        QCOMPARE(init(conn), QString("keep"));
        QCOMPARE(msgs.texts.size(), developer ? 2 : 1);
        // A developer first gets a [1421] message with detail. The prefix "20170424b[1421]: " is
        // 17 characters long, so a size above 17 means text follows it.
        if (developer) QVERIFY2(msgs.texts[0].startsWith("20170424b[1421]: ") && msgs.texts[0].size() > 17, qPrintable(msgs.texts[0]));
        QCOMPARE(msgs.texts.last(), kEnd1422);
        // Both staff kinds end with [1422] and the host is cleared.
        QVERIFY(conn.hostName.isEmpty());
    }

    // Before 09:00:00 (included) the primary server, after it the secondary
    // chosen by the parity of the second. Only secondary 1 is alive here.
    void temporaryHostByTime_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("00:00:00 primary") << QTime(0, 0, 0) << false;
        QTest::newRow("09:00:00 primary") << QTime(9, 0, 0) << false;
        QTest::newRow("09:00:01 odd, secondary 2") << QTime(9, 0, 1) << false;
        QTest::newRow("09:00:02 even, secondary 1") << QTime(9, 0, 2) << true;
        QTest::newRow("23:59:58 even, secondary 1") << QTime(23, 59, 58) << true;
    }
    void temporaryHostByTime() {
        QFETCH(QTime, time);
        QFETCH(bool, succeeds);
        gwtest::useSettings(gwtest::writeSettings(dir.filePath("time.ini"), {{"gateway/primary_server", "127.0.0.9"},
                                                                            {"gateway/secondary_server1", "127.0.0.2"},
                                                                            {"gateway/secondary_server2", "127.0.0.9"}}));
        // The clock is set before freshRun so that the host choice inside MySQL_Init sees the
        // chosen time.
        gwtest::setTime(time);
        freshRun();
        gwtest::Messages msgs;
        ZConnection conn("db_gwinit");
        component(conn);
        QCOMPARE(init(conn), succeeds ? QString("Success: 20170424b") : QString("keep"));
        QCOMPARE(msgs.texts, succeeds ? QStringList{} : QStringList{kEnd1422});
    }

    // The registry needs exactly one row for this executable. Both zero rows and a duplicated row
    // give the [1605] result.
    void registryRows_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0;
        QTest::newRow("two") << 2;
    }
    void registryRows() {
        QFETCH(int, rows);
        // Zero rows comes from deleting the registration. Two rows comes from copying the existing
        // row.
        if (rows == 0) admin->exec("DELETE FROM zuvobase.update_engine WHERE exe_name='" + exe + "'");
        else admin->exec("INSERT INTO zuvobase.update_engine (exe_name, mngm_code, sel_tbl, ins_tbl, upd_tbl, del_tbl, chk_svr, svr_id, updel_ver) "
                         "SELECT exe_name, mngm_code, sel_tbl, ins_tbl, upd_tbl, del_tbl, chk_svr, svr_id, updel_ver FROM zuvobase.update_engine WHERE exe_name='" + exe + "'");
        freshRun();
        ZConnection conn("db_gwinit");
        component(conn);
        const QString r = init(conn);
        // Re-registers before the checks, because a failing QCOMPARE returns from the function at
        // once.
        registerSelf();
        QCOMPARE(r, "X:[test_gateway_init(" + exe + ")](은)는\r\n\r\n등록되지 않은 프로그램입니다(20170424b: 1605)!");
        // A rejected registration records no initialized host.
        QVERIFY(gwtest::gateway().state.initializedHosts.isEmpty());
    }

    void checkLetterMismatch() {
        // Sets the check letter to '#'. The run is then refused with [1615].
        admin->exec("UPDATE zuvobase.update_engine SET chk_svr='#' WHERE exe_name='" + exe + "'");
        freshRun();
        ZConnection conn("db_gwinit");
        component(conn);
        const QString r = init(conn);
        registerSelf();
        QCOMPARE(r, QString("X:[test_gateway_init](은)는 실행이 불가합니다(20170424b: 1615)!"));
    }

    void malformedTableList_data() {
        QTest::addColumn<QString>("list");
        // sel_tbl must begin with a comma and hold two-digit hex items. ",ZZ" has non-hex digits,
        // ",ABC" has a three-digit item and "AB,CD,EF" lacks the leading comma.
        QTest::newRow("non-hex item") << ",ZZ";
        QTest::newRow("odd item") << ",ABC";
        QTest::newRow("no leading comma") << "AB,CD,EF";
    }
    void malformedTableList() {
        QFETCH(QString, list);
        admin->exec("UPDATE zuvobase.update_engine SET sel_tbl='" + list + "' WHERE exe_name='" + exe + "'");
        freshRun();
        ZConnection conn("db_gwinit");
        component(conn);
        const QString r = init(conn);
        registerSelf();
        // The error names the faulty column, here sel_tbl.
        QVERIFY2(r.startsWith("X:20170424b: 1734:sel_tbl: The table list holds an item that is not hex form"), qPrintable(r));
    }

    // A database outside the control row keeps the session login: plain
    // credentials pass at the first attempt, marked ones at the second.
    void sessionCredentials_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("passes");
        QTest::newRow("plain") << "plain" << true;
        QTest::newRow("marked") << "marked" << true;
        QTest::newRow("enciphered") << "hex" << true;
        QTest::newRow("wrong password, enciphered") << "wronghex" << false;
        QTest::newRow("wrong password, plain") << "wrong" << false;
    }
    void sessionCredentials() {
        QFETCH(QString, form);
        QFETCH(bool, passes);
        // The slot 1 login from the shell settings is the account for the gwsess database.
        const QString login = Settings::instance().text("shell/slot1_login");
        const QString pass = Settings::instance().text("shell/slot1_password");
        const GatewayConfig& cfg = gatewayConfig();
        // The cipher key depends on today's date through the configured digit, so the enciphered
        // forms below are valid only for the current day.
        const quint16 key = dayKey(cfg.dayKeyDigit, now().date());
        freshRun();
        ZConnection conn("db_sess_" + form);
        component(conn, "gwsess");
        conn.user = login;
        // Both "wrong" forms append "x" to the real password before any enciphering.
        conn.password = form.startsWith("wrong") ? pass + "x" : pass;
        if (form == "marked") {
            FillerState f;
            // The marked form wraps the hex cipher text with markHex. One FillerState is shared by
            // the login and the password.
            conn.user = markHex(hexForm(encipher(login, key, cfg.cipher)), f);
            conn.password = markHex(hexForm(encipher(pass, key, cfg.cipher)), f);
        } else if (form == "hex" || form == "wronghex") {
            conn.user = hexForm(encipher(login, key, cfg.cipher));
            conn.password = hexForm(encipher(conn.password, key, cfg.cipher));
        }
        const QString r = init(conn);
        const GatewayState& g = gwtest::gateway().state;
        // Session credentials are stored under the connection name followed by the database, e.g.
        // "db_sess_plaingwsess".
        const qsizetype k = g.credentialKeys.indexOf("db_sess_" + form + "gwsess");
        QVERIFY(k >= 0);
        // never held as plain text between connects
        QVERIFY(!g.credentialLogins[k].contains(login));
        QVERIFY(!g.credentialPasswords[k].contains(pass));
        if (passes) {
            QCOMPARE(r, QString("Success: 20170424b"));
            QCOMPARE(unsealCredential(g.credentialLogins[k]), login);  // plain from now on
            QCOMPARE(unsealCredential(g.credentialPasswords[k]), pass);
            QVERIFY(g.initializedHosts.contains("[db_sess_" + form + ":127.0.0.1]"));
            // a later initialization passes at the first attempt with the same entries
            const QString before = unsealCredential(g.credentialLogins[k]);
            // component() puts the placeholders back, so the second initialization can only rely
            // on the stored entries.
            component(conn, "gwsess");
            QCOMPARE(init(conn), QString("Success: 20170424b"));
            QCOMPARE(unsealCredential(gwtest::gateway().state.credentialLogins[k]), before);
        } else if (form == "wronghex") {
            // A refused enciphered login gives the [1558] text, then the character U+33FE and a
            // line break, then the server's refusal.
            QVERIFY2(r.startsWith(QString("[gwsess]는 등록되지 않은 DB입니다(20170424b: 1558)!") + QChar(0x33FE) + "\r\n"), qPrintable(r));
            QVERIFY(r.contains("Access denied"));
        } else {
            // plain text refused at the first attempt cannot be read as cipher text
            QCOMPARE(r, "X:20170424b: 1734:The session credentials of db_sess_" + form + "gwsess are neither plain nor in cipher form.");
        }
        // Whatever the outcome, the connection never keeps the credentials it was given.
        QVERIFY(conn.user.isEmpty() && conn.password.isEmpty());
    }

    // scm_pda is a registered database whose password comes from settings. A wrong value gives the
    // [1589] text with the server's refusal appended.
    void registeredDatabaseRefused() {
        gwtest::useSettings(gwtest::writeSettings(dir.filePath("scm.ini"), {{"credentials/scm_pda_password", "WRONGABCD"}}));
        freshRun();
        ZConnection conn("db_scm");
        component(conn, "scm_pda");
        const QString r = init(conn);
        QVERIFY2(r.startsWith(QString("[scm_pda]는 등록되지 않은 DB입니다(20170424b: 1589)!") + QChar(0x33FE) + "\r\n"), qPrintable(r));
        QVERIFY(r.contains("Access denied for user '****'@"));  // the login is not shown
        // The refusal shows '****' in place of the login, and the real plain login appears nowhere
        // in it.
        QVERIFY(!r.contains(assemblePlainCredentials(gatewayConfig()).scmPdaLogin));
    }

    // The gateway's own account reads the registry and the control row and
    // stamps only its version: a token column, a row or the control row it
    // cannot change.
    void ownAccountLeastPrivilege_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("error");  // the server's refusal number; none when the account may
        QTest::newRow("version stamp") << "UPDATE update_engine SET updel_ver_real='20170424b' WHERE exe_name='%1'" << 0;
        QTest::newRow("registry row") << "SELECT mngm_code, upd_tbl FROM update_engine WHERE exe_name='%1'" << 0;
        QTest::newRow("control row") << "SELECT db_list, chk_vers FROM pointsdb.updel_db_list" << 0;
        // Changes to other registry columns fail with server error 1143, the column-level refusal.
        // Adding or deleting rows, or changing the control row, fails with 1142, the table-level
        // refusal.
        QTest::newRow("token column") << "UPDATE update_engine SET upd_tbl=',00' WHERE exe_name='%1'" << 1143;
        QTest::newRow("manager column") << "UPDATE update_engine SET mngm_code='1' WHERE exe_name='%1'" << 1143;
        QTest::newRow("new program") << "INSERT INTO update_engine (exe_name) VALUES ('rogue.exe')" << 1142;
        QTest::newRow("delete a program") << "DELETE FROM update_engine WHERE exe_name='%1'" << 1142;
        QTest::newRow("control row change") << "UPDATE pointsdb.updel_db_list SET db_list='[x]'" << 1142;
    }
    // Runs each statement as the gateway's own base account. Afterwards it checks that the
    // registry columns, the control row and the row count are unchanged. The snapshot excludes
    // updel_ver_real, so the permitted version stamp does not disturb it.
    void ownAccountLeastPrivilege() {
        QFETCH(QString, sql);
        QFETCH(int, error);
        const QString row = "SELECT CONCAT(mngm_code, upd_tbl, sel_tbl) FROM zuvobase.update_engine WHERE exe_name='" + exe + "'";
        const QString before = admin->scalar(row), control = admin->scalar("SELECT db_list FROM pointsdb.updel_db_list");
        // Resolves the base credentials into the gateway state without a full initialization.
        MySQL_Target(gwtest::gateway(), QString(), "127.0.0.1");
        ZConnection own("gateway");
        own.hostName = gatewayConfig().primaryServer;
        own.database = "zuvobase";
        own.user = gwtest::gateway().state.baseLogin;
        own.password = gwtest::gateway().state.basePassword;
        ZQuery q(&own);
        q.sql = QStringList{sql.arg(exe)};
        int code = 0;
        QString message;
        try {
            // SELECT statements need open() to fetch a result. Every other statement goes through
            // execSQL().
            if (sql.startsWith("SELECT")) q.open();
            else q.execSQL();
        } catch (const DbError& e) {
            code = int(e.code);
            message = QString::fromUtf8(e.what());
        }
        QCOMPARE(code, error);
        if (code) {
            // A refusal must mask the account as '****' and never contain the plain base login.
            QVERIFY2(message.contains("'****'@"), qPrintable(message));
            QVERIFY(!message.contains(assemblePlainCredentials(gatewayConfig()).baseLogin));
        }
        QCOMPARE(admin->scalar(row), before);
        QCOMPARE(admin->scalar("SELECT db_list FROM pointsdb.updel_db_list"), control);
        QCOMPARE(admin->scalar("SELECT COUNT(*) FROM zuvobase.update_engine WHERE exe_name='rogue.exe'"), QString("0"));
    }

    // The notice runs once per run; a failed first initialization uses it up.
    void versionNotice_data() {
        // The first column makes the first initialization fail. The second gives the messages
        // expected from it.
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<QStringList>("first");
        QTest::newRow("shown once") << false << QStringList{kUpdateNotice};
        QTest::newRow("used up by a failure") << true << QStringList{};
    }
    void versionNotice() {
        QFETCH(bool, firstFails);
        QFETCH(QStringList, first);
        // Registers an older version than 20170424b, so the update notice applies.
        registerSelf("20160101a");
        if (firstFails) admin->exec("UPDATE zuvobase.update_engine SET chk_svr='#' WHERE exe_name='" + exe + "'");
        freshRun();
        gwtest::session.staffCode = "D20170009";  // second code of the manager (developer pair)
        gwtest::Messages msgs;
        ZConnection conn("db_gwinit");
        component(conn);
        const QString r1 = init(conn);
        QCOMPARE(msgs.texts, first);
        // Restores the registration, since a failing first run had changed its check letter. The
        // second initialization in the same run then succeeds without showing the notice again.
        registerSelf("20160101a");
        msgs.texts.clear();
        QCOMPARE(init(conn), QString("Success: 20170424b"));
        QVERIFY(msgs.texts.isEmpty());
        // Puts the default version back for the cases that follow.
        registerSelf();
        // The first result is only checked when the first initialization was not made to fail.
        if (!firstFails) QCOMPARE(r1, QString("Success: 20170424b"));
    }

    // Credentials resolved before midnight fail to connect after it.
    void dayChangeBreaksCredentials() {
        gwtest::freshGateway();
        const QDate today = QDate::currentDate();
        // Credentials are resolved at 23:59:59 on the previous day.
        gwtest::setTime(QTime(23, 59, 59), today.addDays(-1));
        MySQL_Target(gwtest::gateway(), QString(), "127.0.0.1");
        const QString login = gwtest::gateway().state.baseLogin, pass = gwtest::gateway().state.basePassword;
        ZConnection c("db_day");
        component(c, "zuvobase");
        c.user = login;
        c.password = pass;
        c.connect();  // still the same day
        c.disconnect();
        // One second after midnight the day key has changed, so the credentials from yesterday are
        // refused.
        gwtest::setTime(QTime(0, 0, 1), today);
        QVERIFY_THROWS_EXCEPTION(DbError, c.connect());
        // Resolving again under the new date gives credentials that connect.
        MySQL_Target(gwtest::gateway(), QString(), "127.0.0.1");
        c.user = gwtest::gateway().state.baseLogin;
        c.password = gwtest::gateway().state.basePassword;
        c.connect();
        QVERIFY(c.connected());
        QCOMPARE(c.user, gwtest::gateway().state.baseLogin);  // properties keep the marked texts
    }

    // A link is closed on exec: a program this one starts (the office, a
    // bridge, a shell) inherits none.
    void linkNotInherited() {
        gwtest::freshGateway();
        MySQL_Target(gwtest::gateway(), QString(), "127.0.0.1");
        ZConnection c("db_exec");
        component(c, "zuvobase");
        c.user = gwtest::gateway().state.baseLogin;
        c.password = gwtest::gateway().state.basePassword;
        c.connect();
        // Reads the descriptor flags of the client socket. FD_CLOEXEC means the descriptor is
        // closed in any program started through exec.
        const int flags = ::fcntl(mysql_get_socket(c.handle()), F_GETFD);
        QVERIFY(flags >= 0);
        QVERIFY(flags & FD_CLOEXEC);
    }

    // Every session runs strict, without ANSI_QUOTES and NO_BACKSLASH_ESCAPES, in utf8mb4.
    void sessionSettings() {
        gwtest::freshGateway();
        MySQL_Target(gwtest::gateway(), QString(), "127.0.0.1");
        ZConnection c("db_mode");
        component(c, "zuvobase");
        c.user = gwtest::gateway().state.baseLogin;
        c.password = gwtest::gateway().state.basePassword;
        ZQuery q(&c);
        // The literal "a\"b" reads back as a"b only when double quotes delimit strings and the
        // backslash escapes, which rules out ANSI_QUOTES and NO_BACKSLASH_ESCAPES.
        q.sql = QStringList{"Select @@sql_mode As m, @@character_set_client As cs, \"a\\\"b\" As t"};
        q.open();
        const QString mode = q.fieldText("m");
        QVERIFY(mode.contains("STRICT_TRANS_TABLES"));
        QVERIFY(!mode.contains("ANSI_QUOTES"));
        QVERIFY(!mode.contains("NO_BACKSLASH_ESCAPES"));
        QCOMPARE(q.fieldText("cs"), QString("utf8mb4"));
        QCOMPARE(q.fieldText("t"), QString("a\"b"));
    }

    // The component itself rejects a plain login such as root with an empty password, before any
    // connection to the server is attempted.
    void plainCredentialRefusedByComponent() {
        ZConnection c("db_plain");
        component(c, "zuvobase");
        c.user = "root";
        c.password = "";
        try {
            c.connect();
            QFAIL("a plain login reached the server");
        } catch (const DbError& e) {
            QVERIFY(QString(e.what()).contains("not in cipher form"));
        }
    }
};

// Runs the suite with a non-GUI application object.
QTEST_GUILESS_MAIN(TestGatewayInit)
#include "test_gateway_init.moc"

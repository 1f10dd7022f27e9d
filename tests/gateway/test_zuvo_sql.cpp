// zuvo-sql started through zuvo-shell: output text, rows, exit status, the
// launch token, and the check letter of long program names.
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

private slots:
    void initTestCase() {
        admin = std::make_unique<testdb::Admin>();
        admin->exec("CREATE TABLE IF NOT EXISTS gwtest.gwz_t (k INT, v VARCHAR(20)) ENGINE=InnoDB;"
                    "DELETE FROM gwtest.gwz_t; INSERT INTO gwtest.gwz_t VALUES (1, 'one'), (2, 'two\ttab')");
        QVERIFY(dir.isValid());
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
            const QStringList lines = r.out.split('\n');
            QCOMPARE(lines.mid(1, 3), (QStringList{"k\tv", "1\tone", "2\ttwo\\ttab"}));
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

    void accountsCarryNoPlainPassword() {
        // Standard output is a pipe here, so the tool writes SQL; passwords
        // appear only as their hashes.
        const auto r = testdb::run("zuvo-registry", {"accounts"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("CREATE USER IF NOT EXISTS"));
        QVERIFY(r.out.contains("IDENTIFIED BY PASSWORD '*"));
        const zuvo::PlainCredentials p = zuvo::assemblePlainCredentials(zuvo::gatewayConfig());
        for (const QString& pw : {p.basePassword, p.mrpPassword, p.scmPdaPassword})
            QVERIFY(!r.out.contains(pw));
    }
};

QTEST_GUILESS_MAIN(TestZuvoSql)
#include "test_zuvo_sql.moc"

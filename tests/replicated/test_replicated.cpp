// The gateway and the window against a primary (127.0.0.1) and two GTID
// replicas (127.0.0.2, 127.0.0.3) on one port, as run_replicated.sh starts
// them with the replicated settings: the session slot reads from replica .2,
// writes are redirected to the primary. Where a statement ran is read from
// each server's general log. Rows of these tests begin with TREP_.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdlib>
#include <thread>

#include "gateway/replica_wait.h"
#include "ground/sql_text.h"
#include "gwfixture.h"
#include "sheet/exchange/apply_sql.h"
#include "sheet/exchange/staging.h"
#include "window_fixture.h"

namespace {

const QString kPrimary = QStringLiteral("127.0.0.1");
const QString kReplica2 = QStringLiteral("127.0.0.2");
const QString kReplica3 = QStringLiteral("127.0.0.3");

QByteArray socketOf(int instance) {
    const QList<QByteArray> s = qgetenv("ZUVO_DB_SOCKETS").split(' ');
    if (s.size() != 3) qFatal("ZUVO_DB_SOCKETS does not name three instances; run through run_replicated.sh");
    return s.at(instance - 1);
}

// scripts/db on this run's topology (its state folder comes with ZUVO_STATE).
int dbScript(const QString& args) {
    const QString cmd = "'" + qEnvironmentVariable("ZUVO_ROOT") + "/scripts/db' " + args + " >/dev/null";
    return std::system(cmd.toUtf8().constData());
}

// Restarts an instance after a pause, from another thread, while the test
// thread sits in the gateway's reconnect loop.
std::thread restartLater(const QString& address, int ms) {
    return std::thread([address, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        dbScript("start " + address);
    });
}

}  // namespace

class TestReplicated : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> primary_;
    QTemporaryDir dir_;

    std::unique_ptr<testdb::Admin> admin(int instance) {
        return std::make_unique<testdb::Admin>(socketOf(instance));
    }
    // Every statement a server runs for a client goes to its log table.
    void logStatements(int instance) {
        admin(instance)->exec("SET GLOBAL log_output='TABLE'; SET GLOBAL general_log=1");
    }
    void clearLogs(const QList<int>& instances = {1, 2, 3}) {
        for (int n : instances) admin(n)->exec("SET SESSION sql_log_bin=0; TRUNCATE mysql.general_log");
    }
    // Statements of this program that a server ran, containing the text.
    int ran(int instance, const QString& text) {
        return admin(instance)
            ->scalar("SELECT COUNT(*) FROM mysql.general_log WHERE command_type IN ('Query','Execute') "
                     "AND argument LIKE '%" + zuvo::sqlEscape(text) + "%' AND argument NOT LIKE '%general_log%'")
            .toInt();
    }
    // Waits until both replicas have applied everything the primary logged.
    void syncReplicas() {
        const QString pos = primary_->scalar("SELECT @@gtid_binlog_pos");
        for (int n = 2; n <= 3; ++n)
            QCOMPARE(admin(n)->scalar("SELECT MASTER_GTID_WAIT('" + pos + "', 60)"), QStringLiteral("0"));
    }
    void cleanRows() {
        primary_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TREP\\_%';"
                       "DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TREP\\_%'");
    }
    QString groupName(int instance, const QString& id) {
        return admin(instance)->scalar("SELECT hr_code_id_name FROM zuvohr.hr_common_code WHERE hr_code_id='" + id + "'");
    }
    // A connection component as the window sets it up, on a chosen host,
    // initialized by a gateway of its own (a start of the program).
    std::unique_ptr<zuvo::ZConnection> initialized(const QString& host, zuvo::ZQuery& qry) {
        const zuvo::Settings& s = zuvo::Settings::instance();
        auto c = std::make_unique<zuvo::ZConnection>(QStringLiteral("db_zuvohr"));
        c->hostName = host;
        c->database = QStringLiteral("zuvohr");
        c->user = s.text("shell/slot1_login");
        c->password = s.text("shell/slot1_password");
        c->properties = QStringList{QStringLiteral("codepage=utf8")};
        qry.setConnection(c.get());
        wintest::writeLaunchToken();
        QString result;
        zuvo::MySQL_Init(*c, qry, result);
        if (result != QLatin1String("Success: 20170424b")) qFatal("initialization failed: %s", qPrintable(result));
        return c;
    }
    // A save of a new code group through the window; the row's replica
    // stops applying changes until `resume` runs (or right away when empty).
    void saveGroupThroughWindow(TForm1& form, const QString& id, const QString& name) {
        form.btnInsertClick();
        form.edtId->setText(id);
        form.edtName->setText(name);
        form.edtMemo1->clear();
        form.btnSaveClick();
    }

private slots:
    void initTestCase() {
        QCOMPARE(qgetenv("ZUVO_DB_TOPOLOGY"), QByteArray("replicated"));
        QVERIFY(dir_.isValid());
        primary_ = admin(1);
        wintest::registerSelf(*primary_);
        cleanRows();
        syncReplicas();
        for (int n = 1; n <= 3; ++n) logStatements(n);
        // The replicas refuse changes that do not come from the primary.
        for (int n = 2; n <= 3; ++n) QCOMPARE(admin(n)->scalar("SELECT @@read_only"), QStringLiteral("1"));
    }
    void cleanupTestCase() {
        zuvo::setClock({});
        gwtest::useSettings(QString());
        for (int n = 1; n <= 3; ++n) dbScript("start " + QStringList{kPrimary, kReplica2, kReplica3}[n - 1]);
        if (primary_) cleanRows();
    }

    // ---- initialization: registry from a secondary, stamp on the primary ----

    void registryReadsAndStamp_data() {
        QTest::addColumn<QTime>("at");
        QTest::addColumn<int>("reader");  // instance that serves the registry read
        QTest::newRow("09:00:00, primary") << QTime(9, 0, 0) << 1;
        QTest::newRow("10:00:00, even second: first secondary") << QTime(10, 0, 0) << 2;
        QTest::newRow("10:00:01, odd second: second secondary") << QTime(10, 0, 1) << 3;
    }
    void registryReadsAndStamp() {
        QFETCH(QTime, at);
        QFETCH(int, reader);
        const QString exe = zuvo::currentExeName();
        primary_->exec("UPDATE zuvobase.update_engine SET updel_ver_real='' WHERE exe_name='" + exe + "'");
        syncReplicas();
        clearLogs();
        gwtest::setTime(at);
        zuvo::ZQuery qry;
        auto conn = initialized(kReplica2, qry);
        zuvo::setClock({});
        for (int n = 1; n <= 3; ++n) {
            QCOMPARE(ran(n, "Select mngm_code,ins_tbl"), n == reader ? 1 : 0);
            QCOMPARE(ran(n, "from pointsdb.updel_db_list"), n == reader ? 1 : 0);
            // The version stamp goes to the primary, whatever the time.
            QCOMPARE(ran(n, "Update update_engine Set updel_ver_real"), n == 1 ? 1 : 0);
        }
        QCOMPARE(primary_->scalar("SELECT updel_ver_real FROM zuvobase.update_engine WHERE exe_name='" + exe + "'"),
                 QStringLiteral("20170424b"));
    }

    // ---- the window: save on the primary, re-inquiry on the replica ----

    void saveThroughWindowSeenByReinquiry() {
        cleanRows();
        syncReplicas();
        wintest::Messages msgs;
        auto form = wintest::newForm();
        QCOMPARE(form->db_zuvohr.hostName, kReplica2);
        clearLogs();
        // Replica .2 applies nothing for a moment: the re-inquiry right after
        // the save must wait for it instead of missing the new row.
        admin(2)->exec("STOP SLAVE SQL_THREAD");
        std::thread resume([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            admin(2)->exec("START SLAVE SQL_THREAD");
        });
        saveGroupThroughWindow(*form, "TREP_SAVE1", QStringLiteral("복제 저장"));
        resume.join();
        QCOMPARE(msgs.texts, QStringList());
        QCOMPARE(form->vtCd.text("hr_code_id"), QStringLiteral("TREP_SAVE1"));
        QCOMPARE(form->vtCd.text("hr_code_id_name"), QStringLiteral("복제 저장"));
        // The insert ran on the primary only (the replicas applied it by replication).
        QCOMPARE(ran(1, "INSERT INTO hr_common_code"), 1);
        QCOMPARE(ran(2, "INSERT INTO hr_common_code"), 0);
        QCOMPARE(groupName(1, "TREP_SAVE1"), QStringLiteral("복제 저장"));
        // The reads (duplicate check, re-inquiry) ran on replica .2, after its wait.
        QVERIFY(ran(2, "MASTER_GTID_WAIT") >= 1);
        QVERIFY(ran(2, "from hr_common_code") >= 2);
        // The insert's transaction id came with its reply; it was not asked for.
        QCOMPARE(ran(1, "SELECT @@last_gtid"), 0);
        QCOMPARE(ran(1, "from hr_common_code"), 0);
        QVERIFY(!form->Memo1->toPlainText().contains(QStringLiteral("쓰기서버")));
    }

    void lagPastTheBoundReadsFromWriteHost() {
        cleanRows();
        syncReplicas();
        gwtest::useSettings(gwtest::writeSettings(dir_.filePath("wait.ini"), {{"gateway/replica_wait_ms", "300"}}));
        wintest::Messages msgs;
        auto form = wintest::newForm();
        clearLogs();
        admin(2)->exec("STOP SLAVE SQL_THREAD");
        saveGroupThroughWindow(*form, "TREP_SAVE2", QStringLiteral("늦은 복제"));
        admin(2)->exec("START SLAVE SQL_THREAD");
        gwtest::useSettings(QString());
        QCOMPARE(msgs.texts, QStringList());
        // The re-inquiry went to the write host and still shows the new row.
        QCOMPARE(form->vtCd.text("hr_code_id"), QStringLiteral("TREP_SAVE2"));
        QVERIFY(ran(1, "from hr_common_code") >= 1);
        const QString notice = zuvo::replicaFallbackNotice(kReplica2, kPrimary, primary_->scalar("SELECT @@gtid_binlog_pos"), 300);
        QVERIFY2(form->Memo1->toPlainText().contains(notice), qPrintable(form->Memo1->toPlainText()));
    }

    // Another program's write on the primary that the slot's replica has not
    // applied yet: a plain read there misses it; reads that decide writes
    // (an apply's plan) first catch up with the write host and see it.
    void readsThatDecideWritesSeeTheLatest() {
        cleanRows();
        syncReplicas();
        gwtest::useSettings(gwtest::writeSettings(dir_.filePath("wait.ini"), {{"gateway/replica_wait_ms", "300"}}));
        zuvo::ZQuery qry;
        auto conn = initialized(kReplica2, qry);
        admin(2)->exec("STOP SLAVE SQL_THREAD");
        primary_->exec("INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name) VALUES ('TREP_OTHER', '다른 프로그램')");
        const QString read = "select hr_code_id_name from hr_common_code where hr_code_id=\"TREP_OTHER\"";
        zuvo::VirtualTable vt("vt");
        QString out;
        zuvo::MySQL_Assign(*conn, qry, read, out, vt);
        QCOMPARE(out, QStringLiteral("0"));  // the replica is behind
        QVERIFY(zuvo::readFromLatest(*conn, qry));
        zuvo::MySQL_Assign(*conn, qry, read, out, vt);
        admin(2)->exec("START SLAVE SQL_THREAD");
        gwtest::useSettings(QString());
        QCOMPARE(out, QStringLiteral("1"));
        QCOMPARE(vt.text("hr_code_id_name"), QStringLiteral("다른 프로그램"));
    }

    // ---- faults ----

    void replicaStoppedAndRestarted() {
        cleanRows();
        syncReplicas();
        zuvo::ZQuery qry;
        auto onReplica3 = initialized(kReplica3, qry);
        zuvo::VirtualTable vt("vt");
        QString out;
        const QString read = QStringLiteral("select hr_code_id from hr_common_code where hr_code_id like \"TREP\\_%\"");

        QCOMPARE(dbScript("stop " + kReplica3), 0);
        // The temporary connection of an initialization by an odd second
        // falls back to the primary for the control row and the registry.
        clearLogs({1, 2});
        gwtest::setTime(QTime(10, 0, 1));
        {
            zuvo::ZQuery q2;
            auto onReplica2 = initialized(kReplica2, q2);
        }
        zuvo::setClock({});
        QCOMPARE(ran(1, "from pointsdb.updel_db_list"), 1);
        QCOMPARE(ran(1, "Select mngm_code,ins_tbl"), 1);

        // A write meanwhile, on the primary: the stopped replica catches up later.
        zuvo::MySQL_UpDel(*onReplica3, qry,
                          "insert into hr_common_code (hr_code_id, hr_code_id_name) values (\"TREP_WHILE\", \"중단 중\")", out);
        QCOMPARE(out, QStringLiteral("1"));

        // A read on the stopped replica right after that write: the replica
        // cannot be reached for its wait, so the read goes to the write host
        // at once and shows the write.
        QStringList notices;
        onReplica3->gatewayOrOwn().noticeSink = [&](const QString& line) { notices << line; };
        zuvo::MySQL_Assign(*onReplica3, qry, read, out, vt);
        QCOMPARE(out, QStringLiteral("1"));
        QCOMPARE(notices, QStringList{zuvo::replicaUnreachableNotice(kReplica3, kPrimary)});
        onReplica3->gatewayOrOwn().noticeSink = {};

        // With no own write to see, a read on the stopped replica: the
        // reconnect loop gives up after 30 s.
        onReplica3->gatewayOrOwn().ownWrite = {};
        zuvo::MySQL_Assign(*onReplica3, qry, read, out, vt);
        QVERIFY2(out.startsWith(QStringLiteral("X:20170424b: 2175:")), qPrintable(out));

        // Restarted while the loop runs: the loop carries on and the read succeeds.
        std::thread restart = restartLater(kReplica3, 3000);
        zuvo::MySQL_Assign(*onReplica3, qry, read, out, vt);
        restart.join();
        QVERIFY2(out == QStringLiteral("0") || out == QStringLiteral("1"), qPrintable(out));
        logStatements(3);
        syncReplicas();
        QCOMPARE(groupName(3, "TREP_WHILE"), QStringLiteral("중단 중"));
    }

    void primaryStopped() {
        cleanRows();
        syncReplicas();
        zuvo::ZQuery qry;
        auto conn = initialized(kReplica2, qry);
        zuvo::VirtualTable vt("vt");
        QString out;

        // Stopped for good: the write fails with its text after the loop, nothing written.
        QCOMPARE(dbScript("stop " + kPrimary), 0);
        zuvo::MySQL_UpDel(*conn, qry,
                          "insert into hr_common_code (hr_code_id, hr_code_id_name) values (\"TREP_DOWN\", \"안 됨\")", out);
        QVERIFY2(out.startsWith(QStringLiteral("X:20170424b: 2645:")), qPrintable(out));
        zuvo::MySQL_UpDel(*conn, qry, "call no_such_procedure()", out);
        QVERIFY2(out.startsWith(QStringLiteral("X:20170424b: 2414:")), qPrintable(out));
        QCOMPARE(dbScript("start " + kPrimary), 0);
        primary_ = admin(1);
        logStatements(1);
        QCOMPARE(groupName(1, "TREP_DOWN"), QString());
        QCOMPARE(admin(2)->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code WHERE hr_code_id='TREP_DOWN'"),
                 QStringLiteral("0"));

        // Restarted within the loop's 30 s: the loop carries on and the write lands once.
        QCOMPARE(dbScript("stop " + kPrimary), 0);
        std::thread restart = restartLater(kPrimary, 3000);
        zuvo::MySQL_UpDel(*conn, qry,
                          "insert into hr_common_code (hr_code_id, hr_code_id_name) values (\"TREP_BACK\", \"다시\")", out);
        restart.join();
        QCOMPARE(out, QStringLiteral("1"));
        primary_ = admin(1);
        logStatements(1);
        QCOMPARE(primary_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code WHERE hr_code_id='TREP_BACK'"),
                 QStringLiteral("1"));
        // The replicas follow the restarted primary; a read after the write sees it.
        zuvo::MySQL_Assign(*conn, qry, "select hr_code_id_name from hr_common_code where hr_code_id=\"TREP_BACK\"", out, vt);
        QCOMPARE(out, QStringLiteral("1"));
        syncReplicas();
    }

    // ---- bulk apply: the replicas end equal to the primary ----

    void bulkApplyLeavesReplicasEqual() {
        const int rows = 2000;
        cleanRows();
        const QString group = QStringLiteral("TREP_BULK");
        primary_->exec("INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name) VALUES ('" + group + "', '일괄')");
        QString stored = "INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                         "hr_sort_seq, hr_use_yn, hr_memo) VALUES ";
        QList<QStringList> sheet = {{"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모"}};
        for (int i = 0; i < rows / 2; ++i) {
            const QString n = QString::number(i).rightJustified(4, '0');
            stored += QStringLiteral("%1('%2', 'E%3', '옛 이름', %4, 'Y', '')").arg(i ? "," : "", group, n).arg(i);
            sheet << QStringList{group, "E" + n, "새 이름 " + n, QString::number(i), "Y", "메모"};
            sheet << QStringList{group, "N" + n, "새 값 " + n, QString::number(i), "N", "O'Brien \"q\""};
        }
        primary_->exec(stored);
        syncReplicas();

        wintest::Messages msgs;
        auto form = wintest::newForm();
        form->edtSearch->setText(group);
        form->btnInquiryClick();
        QCOMPARE(form->vtCd.text("hr_code_id"), group);
        const auto staged = zuvo::exchange::stageUpload(
            form->vtCdValue, int(sheet.size()), int(sheet.first().size()),
            [&](int r, int c) { return sheet[r - 1].value(c - 1); }, [](zuvo::exchange::BlankCell) { return true; });
        QCOMPARE(staged.status, zuvo::exchange::StagingOutcome::Finished);
        QCOMPARE(form->vtCdValue.recordCount(), rows);
        form->btnApplyClick();
        QCOMPARE(msgs.texts.size(), 2);
        QCOMPARE(msgs.texts.last(), zuvo::exchange::kApplyDone +
                                         QStringLiteral("\r\r%1행 중 반영 %1행, 변경 없음 0행, 반영 안 됨 0행").arg(rows));
        QCOMPARE(primary_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code_value WHERE hr_code_id='" + group +
                                  "' AND hr_code_value_name LIKE '새 %'"),
                 QString::number(rows));

        syncReplicas();
        for (const QString table : {"zuvohr.hr_common_code", "zuvohr.hr_common_code_value", "zuvohr.hr_members",
                                    "zuvobase.update_engine", "pointsdb.updel_db_list"}) {
            const QString sum = primary_->rows("CHECKSUM TABLE " + table).front().value(1);
            QVERIFY(!sum.isEmpty());
            for (int n = 2; n <= 3; ++n)
                QCOMPARE(admin(n)->rows("CHECKSUM TABLE " + table).front().value(1), sum);
        }
    }
};

QTEST_MAIN(TestReplicated)
#include "test_replicated.moc"

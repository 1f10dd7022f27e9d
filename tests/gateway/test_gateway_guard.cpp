// The guard's decisions without a server: access and session checks, the
// select and write verdicts with their typed refusals and exact texts, the
// temporary server by time, the scheduler groups, the typed output.
#include <QTest>

#include "gateway/guard.h"
#include "gateway/zuvo_sql_updel.h"

using namespace zuvo;

// Registers the enums so they can be QTest data columns fetched with QFETCH.
Q_DECLARE_METATYPE(zuvo::Refusal)
Q_DECLARE_METATYPE(zuvo::Operation)
Q_DECLARE_METATYPE(zuvo::WriteKind)

namespace {
// Tokens have the form [op(db-table)]: t may be inserted, updated, deleted and read, and u only
// read. The log_00000000 entries match any dated name, such as log_20170424. The appendix row
// shows a name compared with its digits turned to zeros: secret_2017 becomes secret_0000.
const QString kPerm = "[ins(db-t)][upd(db-t)][upd(db-log_00000000)][del(db-t)][sel(db-t)][sel(db-u)][sel(db-log_00000000)]";
}

// Each slot feeds literal inputs to one guard function and compares both the typed Refusal and the
// exact text. No server is needed.
class TestGatewayGuard : public QObject {
    Q_OBJECT
private slots:
    void access_data() {
        QTest::addColumn<Operation>("op");
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("listsCreated");
        QTest::addColumn<QString>("waived");
        QTest::addColumn<QString>("host");
        QTest::addColumn<Refusal>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("registered, host in token") << Operation::Assign << "db" << false << "" << "10.0.0.1" << Refusal::None << "";
        QTest::newRow("lists not created") << Operation::Assign << "sess" << false << "" << "10.0.0.1" << Refusal::DbLookupFailed
                                           << "X:[sess]은 접근가능한 DB가 아닙니다(20170424b: 1851)!";
        QTest::newRow("lists not created, write") << Operation::UpDel << "sess" << false << "" << "10.0.0.1" << Refusal::DbLookupFailed
                                                  << "X:[sess]은 접근가능한 DB가 아닙니다(20170424b: 2220)!";
        // With lists created, the key is "db_c" followed by the database. "other" gives db_cother,
        // which is not in the set, so the call is refused. "sess" gives db_csess, which is in the
        // set, so the session row passes. With lists not created, sess fails the lookup instead.
        QTest::newRow("key missing") << Operation::Assign << "other" << true << "" << "10.0.0.1" << Refusal::DbNotAccessible
                                     << "X:[other]은 접근가능한 DB가 아닙니다(20170424b: 1849)!";
        QTest::newRow("key missing, write") << Operation::UpDel << "other" << true << "" << "10.0.0.1" << Refusal::DbNotAccessible
                                            << "X:[other]은 접근가능한 DB가 아닙니다(20170424b: 2218)!";
        QTest::newRow("session key known") << Operation::UpDel << "sess" << true << "" << "10.0.0.1" << Refusal::None << "";
        QTest::newRow("host not in token") << Operation::Assign << "db" << true << "" << "10.0.0.9" << Refusal::HostNotAccessible
                                           << "X:[10.0.0.9]은 접근가능한 호스트가 아닙니다(20170424b: 1860)!";
        QTest::newRow("host not in token, write") << Operation::UpDel << "db" << true << "" << "10.0.0.9" << Refusal::HostNotAccessible
                                                  << "X:[10.0.0.9]은 접근가능한 호스트가 아닙니다(20170424b: 2229)!";
        QTest::newRow("scheduler program waived") << Operation::UpDel << "db" << true << "ok" << "10.0.0.9" << Refusal::None << "";
    }
    void access() {
        QFETCH(Operation, op);
        QFETCH(QString, db);
        QFETCH(bool, listsCreated);
        QFETCH(QString, waived);
        QFETCH(QString, host);
        QFETCH(Refusal, code);
        QFETCH(QString, text);
        // The positional fields are, in order: database, host, session prefix, registered list,
        // lists-created flag, known keys, waiver, and host token.
        const AccessInput in{db, host, "db_c", "[db][mrp]", listsCreated, {"db_csess"}, waived, "[10.0.0.1][10.0.0.2]"};
        const Verdict v = accessVerdict(in, op);
        QCOMPARE(v.code, code);
        QCOMPARE(v.text, text);
    }

    void session_data() {
        QTest::addColumn<Operation>("op");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("manager");
        QTest::addColumn<Refusal>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("passes") << Operation::Assign << "h1" << "100" << Refusal::None << "";
        // The host list pairs each session database with its host. db_c is paired with h1, so h2,
        // which belongs to db_d, is refused.
        QTest::newRow("other host") << Operation::Assign << "h2" << "100" << Refusal::HostNotInitialized
                                    << "X:20170424b: 1883: 인증된 호스트[h2]가 아닙니다!";
        QTest::newRow("other host, write") << Operation::UpDel << "h2" << "100" << Refusal::HostNotInitialized
                                           << "X:20170424b: 2253: 인증된 호스트[h2]가 아닙니다!";
        // Manager "100" passes. A manager that is not in the list, numeric or not, is refused with
        // ManagerNotDeveloper.
        QTest::newRow("manager") << Operation::Assign << "h1" << "ERRORRAID" << Refusal::ManagerNotDeveloper
                                 << "X:20170424b: 1888: [MySQL_Assign]에 권한이 없습니다";
        QTest::newRow("manager, write") << Operation::UpDel << "h1" << "7" << Refusal::ManagerNotDeveloper
                                        << "X:20170424b: 2258: [MySQL_UpDel]에 권한이 없습니다";
    }
    void session() {
        QFETCH(Operation, op);
        QFETCH(QString, host);
        QFETCH(QString, manager);
        QFETCH(Refusal, code);
        QFETCH(QString, text);
        const Verdict v = sessionVerdict("db_c", host, "[db_c:h1][db_d:h2]", manager, "[100]=개발,[101]=둘", op);
        QCOMPARE(v.code, code);
        QCOMPARE(v.text, text);
        // The re-initialisation failure depends only on the operation, which picks the number in
        // the text.
        QCOMPARE(reinitFailed(Operation::Assign).text, QString("X:20170424b: 1876: 재 초기화에 실패하였습니다!"));
        QCOMPARE(reinitFailed(Operation::UpDel).text, QString("X:20170424b: 2246: 재 초기화에 실패하였습니다!"));
    }

    void noReadableTable() {
        // kPerm holds select tokens, so it passes. With only an insert token, the refusal comes
        // only when the fourth argument is true.
        QVERIFY(noReadableTableVerdict(kPerm, kPerm, "db", true, false).passed());
        QVERIFY(noReadableTableVerdict("[ins(db-t)]", "[ins(db-t)]", "db", false, false).passed());
        const Verdict v = noReadableTableVerdict("[ins(db-t)]", "[ins(db-t)]", "db", true, false);
        QCOMPARE(v.code, Refusal::NoReadableTable);
        QCOMPARE(v.text, QString("X:접근가능한 조회테이블이 없습니다(20170424b: 1911)!"));
        // With the fifth argument true, a diagnostic appendix follows two CRLFs. It gives the
        // database, then the first argument under allowed_tbl, then the second argument in double
        // brackets.
        QCOMPARE(noReadableTableVerdict("[NOINS(db-t)]", "[ins(db-t)]", "db", true, true).text,
                 QString("X:접근가능한 조회테이블이 없습니다(20170424b: 1911)!\r\n\r\nimsi_04[db=db]\r\n[allowed_tbl=[NOINS(db-t)]]\r\n[[ins(db-t)]]"));
        // The diagnostic is due only when the first and third arguments match and the date written
        // as yyyyMMdd equals the fourth. 2017-04-24 gives 20170424, while the 25th or code 97 do
        // not match.
        QVERIFY(diagnosticDue("98", QDate(2017, 4, 24), "98", "20170424"));
        QVERIFY(!diagnosticDue("98", QDate(2017, 4, 25), "98", "20170424"));
        QVERIFY(!diagnosticDue("97", QDate(2017, 4, 24), "98", "20170424"));
    }

    void selects_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("exempt");
        QTest::addColumn<Refusal>("code");
        QTest::addColumn<QString>("text");
        // The comma join is read in full: both t and u are checked and both are granted.
        QTest::newRow("granted") << "select * from t, u where 1" << true << false << Refusal::None << "";
        QTest::newRow("generic form") << "select * from log_20170424" << true << false << Refusal::None << "";
        // Under union all both selects are read as reads. After a bare union, the next word is
        // taken as a table name, so "select" itself is refused as a table.
        QTest::newRow("union all skipped") << "select a from t union all select a from u" << true << false << Refusal::None << "";
        QTest::newRow("union select named") << "select a from t union select a from u" << true << false
                                            << Refusal::TableNotSelectable << "X:[select](은)는 [Select] 불가합니다(20170424b: 2080)!";
        // Every table reference is checked, not just the first: secret in the join is refused.
        QTest::newRow("not granted") << "select * from t join secret on 1" << true << false << Refusal::TableNotSelectable
                                     << "X:[secret](은)는 [Select] 불가합니다(20170424b: 2080)!";
        // An unregistered database, or the exemption flag, skips the table check. The kind check
        // and the account-function check still apply, as the later rows show.
        QTest::newRow("unregistered database") << "select * from secret" << false << false << Refusal::None << "";
        QTest::newRow("exemption code") << "select * from secret" << true << true << Refusal::None << "";
        QTest::newRow("procedure call") << "call p(1)" << true << false << Refusal::None << "";
        QTest::newRow("parenthesised select") << "(select * from t)" << true << false << Refusal::None << "";
        // The refusal quotes the first six characters of the statement: "show t", "delete", "exec
        // p", "execut", "prepar".
        QTest::newRow("not a select") << "show tables" << true << false << Refusal::NotSelectKind
                                      << "X:[Select] Query만 가능합니다(20170424b: 1962[show t])!";
        QTest::newRow("kind comes first") << "delete from secret" << false << true << Refusal::NotSelectKind
                                          << "X:[Select] Query만 가능합니다(20170424b: 1962[delete])!";
        // a statement text run by the server unread is no call
        QTest::newRow("exec") << "exec p" << true << false << Refusal::NotSelectKind
                              << "X:[Select] Query만 가능합니다(20170424b: 1962[exec p])!";
        // Statements that run a string as SQL are refused by kind even with the exemption flag and
        // an unregistered database, since the string's content is never checked.
        QTest::newRow("execute immediate") << "EXECUTE IMMEDIATE 'select * from secret'" << false << true << Refusal::NotSelectKind
                                           << "X:[Select] Query만 가능합니다(20170424b: 1962[execut])!";
        QTest::newRow("prepare") << "prepare s from 'select * from secret'" << true << false << Refusal::NotSelectKind
                                 << "X:[Select] Query만 가능합니다(20170424b: 1962[prepar])!";
        // the account is named on no path
        const QString account = "X:접속 계정을 알려주는 함수는 쓸 수 없습니다(20170424b: 2087)!";
        QTest::newRow("user()") << "select user()" << true << false << Refusal::NamesAccount << account;
        QTest::newRow("current_user, unregistered database") << "select current_user from secret" << false << false
                                                             << Refusal::NamesAccount << account;
        QTest::newRow("session_user, exemption code") << "select session_user()" << true << true << Refusal::NamesAccount << account;
        QTest::newRow("system_user hidden in an executable comment") << "select 1 /*!, system_user() */" << false << false
                                                                     << Refusal::NamesAccount << account;
    }
    void selects() {
        QFETCH(QString, sql);
        QFETCH(bool, registered);
        QFETCH(bool, exempt);
        QFETCH(Refusal, code);
        QFETCH(QString, text);
        // The fields are the statement, the tokens, the database, the registered flag, the
        // exemption flag and the appendix flag. The case-sensitivity field is left at its default
        // here.
        const Verdict v = selectVerdict({sql, kPerm, "db", registered, exempt, false});
        QCOMPARE(v.code, code);
        QCOMPARE(v.text, text);
    }

    // A statement over the bound is refused before any reading; one just
    // under it, made of tens of thousands of letter-case forms of one name
    // (each a new reference), is read whole and judged.
    void longStatements() {
        // Each value of bits capitalises the letters whose bit is set. Since 50000 < 2¹⁶, all
        // forms differ. bits=0 is the granted name itself, and bits=1 gives "Abcdefghijklmnop",
        // the first form refused under case-sensitive comparison.
        const QString name = "abcdefghijklmnop";
        QStringList forms;
        for (int bits = 0; bits < 50000; ++bits) {
            QString form = name;
            for (int i = 0; i < name.size(); ++i)
                if (bits & (1 << i)) form[i] = form[i].toUpper();
            forms << form;
        }
        const QString perm = "[sel(db-" + name + ")][upd(db-" + name + ")]";
        // The size is 14 + 50000·16 + 49999·2 = 900012 characters, under the bound yet large
        // enough to check that a long reference list is judged in full.
        const QString read = "select 1 from " + forms.join(", ");
        QVERIFY(read.size() < kMaxStatementBytes);
        // The seventh field asks for case-sensitive names. With it false, every form matches the
        // lower-case token and the statement passes.
        const Verdict caseSensitive = selectVerdict({read, perm, "db", true, false, false, true});
        QCOMPARE(caseSensitive.code, Refusal::TableNotSelectable);
        QCOMPARE(caseSensitive.text, QString("X:[Abcdefghijklmnop](은)는 [Select] 불가합니다(20170424b: 2080)!"));
        QCOMPARE(selectVerdict({read, perm, "db", true, false, false, false}).code, Refusal::None);

        // The text gives the count and the bound: kMaxStatementBytes is 1048576, and the statement
        // here is one byte over.
        const QString tooLong = "X:문장이 너무 깁니다[1048577 바이트, 최대 1048576](20170424b: 2089)!";
        const QString select = "select 1 from " + name + " where a = '";
        // The prefix, the padding of k+1−len−1 characters and the closing quote total k+1 bytes.
        // The statement is refused even with the exemption flag set.
        const QString longSelect = select + QString(int(kMaxStatementBytes) + 1 - int(select.size()) - 1, u'x') + "'";
        QCOMPARE(selectVerdict({longSelect, perm, "db", true, true}).text, tooLong);
        const QString update = "update " + name + " set a = '";
        // "' where k = 1" is 13 characters, so the total is exactly kMaxStatementBytes, and this
        // statement is accepted: the bound is inclusive.
        const QString longUpdate = update + QString(int(kMaxStatementBytes) - int(update.size()) - 13, u'x') + "' where k = 1";
        QCOMPARE(longUpdate.size(), kMaxStatementBytes);
        QCOMPARE(writeVerdict({longUpdate, perm, "db", true, false}).verdict.code, Refusal::None);
        // three bytes a character in UTF-8: a third as many characters reach the bound
        const QString wide = update + QString(int(kMaxStatementBytes) / 3, QChar(0xAC00)) + "' where k = 1";
        // 349525 characters at three bytes each plus the ASCII prefix and tail go past 1048576
        // bytes, though the character count does not. The refusal also comes with the database
        // unregistered.
        QCOMPARE(writeVerdict({wide, perm, "db", false, true}).verdict.code, Refusal::TooLong);
    }

    void selectAppendix() {
        // The sixth field asks for the appendix. It names the table as written, its digit-zeroed
        // form under tbl1, and the full tokens under allowed_tbl.
        const Verdict v = selectVerdict({"select * from secret_2017", kPerm, "db", true, false, true});
        QCOMPARE(v.text, "X:[secret_2017](은)는 [Select] 불가합니다(20170424b: 2080)!\r\n\r\nimsi_04[db=db]\r\n[tbl=secret_2017]\r\n"
                         "[tbl1=secret_0000]\r\n[allowed_tbl=" + kPerm + "]");
    }

    void writes_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("perm");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("exempt");
        QTest::addColumn<Refusal>("code");
        QTest::addColumn<WriteKind>("kind");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("text");
        const QString p = kPerm;
        // writeVerdict returns a WritePlan: the verdict plus the statement's kind and target
        // table, and the bounds checked in writeBounds.
        QTest::newRow("update") << "update t set a=1 where k=2" << p << true << false << Refusal::None << WriteKind::Update << "t" << "";
        QTest::newRow("generic update") << "update log_20170424 set a=1 where k=2" << p << true << false << Refusal::None
                                        << WriteKind::Update << "log_20170424" << "";
        QTest::newRow("insert needs no where") << "insert into t values (1)" << p << true << false << Refusal::None
                                               << WriteKind::Insert << "t" << "";
        QTest::newRow("call") << "call p()" << p << true << false << Refusal::None << WriteKind::Call << "" << "";
        // A missing where is refused even with the exemption flag, before any kind is set.
        QTest::newRow("no where") << "update t set a=1" << p << true << true << Refusal::NoCondition << WriteKind::None << ""
                                  << "X:조건절이 없습니다(20170424b: 2339)!";
        // The condition check runs before the kind check: a select without where gets NoCondition,
        // and only with where does it fail as not a write.
        QTest::newRow("select without where") << "select * from t" << p << true << false << Refusal::NoCondition
                                              << WriteKind::None << "" << "X:조건절이 없습니다(20170424b: 2339)!";
        QTest::newRow("select with where") << "select * from t where 1" << p << true << false << Refusal::NotWriteKind
                                           << WriteKind::None << "" << "X:[Update, Delete, Insert] Query만 가능합니다(20170424b: 2423)!";
        // NoInsertTable means the tokens grant no insert at all. InsertNotAllowed, below, means
        // insert is granted but not on the target table.
        QTest::newRow("no insert token") << "insert into t values (1)" << "[sel(db-t)]" << true << false << Refusal::NoInsertTable
                                         << WriteKind::Insert << "t" << "X:입력가능한 테이블이 없습니다(20170424b: 2469)!";
        QTest::newRow("no update token") << "update t set a=1 where k=1" << "[sel(db-t)]" << true << false << Refusal::NoUpdateTable
                                         << WriteKind::Update << "t" << "X:수정가능한 테이블이 없습니다(20170424b: 2499)!";
        QTest::newRow("no delete token") << "delete from t where k=1" << "[sel(db-t)]" << true << false << Refusal::NoDeleteTable
                                         << WriteKind::Delete << "t" << "X:삭제가능한 테이블이 없습니다(20170424b: 2529)!";
        QTest::newRow("insert refused") << "insert into u values (1)" << p << true << false << Refusal::InsertNotAllowed
                                        << WriteKind::Insert << "u" << "X:[u](은)는 [Insert] 불가합니다(20170424b: 2483)!";
        // The target name is read up to whitespace, so "t(a)" is compared as it stands and does
        // not match t.
        QTest::newRow("glued column list") << "insert into t(a) values (1)" << p << true << false << Refusal::InsertNotAllowed
                                           << WriteKind::Insert << "t(a)" << "X:[t(a)](은)는 [Insert] 불가합니다(20170424b: 2483)!";
        QTest::newRow("update refused") << "update u set a=1 where k=1" << p << true << false << Refusal::UpdateNotAllowed
                                        << WriteKind::Update << "u" << "X:[u](은)는 [Update] 불가합니다(20170424b: 2513)!";
        QTest::newRow("delete refused") << "delete from u where k=1" << p << true << false << Refusal::DeleteNotAllowed
                                        << WriteKind::Delete << "u" << "X:[u](은)는 [Delete] 불가합니다(20170424b: 2543)!";
        // An unregistered database skips the table-token checks, so the delete on u passes.
        QTest::newRow("unregistered database") << "delete from u where k=1" << "[sel(db-t)]" << false << false << Refusal::None
                                               << WriteKind::Delete << "u" << "";
        QTest::newRow("exemption code") << "update u set a=1 where k=1" << p << true << true << Refusal::None
                                        << WriteKind::Update << "u" << "";
        // Empty tokens grant no table, so the update counts as a table not allowed rather than as
        // no update token.
        QTest::newRow("test_ program on a public host") << "update t set a=1 where k=1" << "[ins()][upd()][del()]" << true << false
                                                        << Refusal::UpdateNotAllowed << WriteKind::Update << "t"
                                                        << "X:[t](은)는 [Update] 불가합니다(20170424b: 2513)!";
        // the second check on the tokenizer
        const QString multi = "X:여러 테이블을 한 문장으로 수정/삭제할 수 없습니다(20170424b: 2431)!";
        const QString bypass = "update t v, zuvobase.update_engine u set u.upd_tbl=\"x\" where u.exe_name=\"zuvo-sql.exe\"";
        // A second table in the target is refused on every path, with the exemption flag and with
        // the database unregistered.
        QTest::newRow("multi-table update") << bypass << p << true << false << Refusal::MultiTableWrite << WriteKind::Update << "t" << multi;
        QTest::newRow("multi-table update, exemption code") << bypass << p << true << true << Refusal::MultiTableWrite
                                                            << WriteKind::Update << "t" << multi;
        QTest::newRow("multi-table update, unregistered database") << bypass << p << false << false << Refusal::MultiTableWrite
                                                                   << WriteKind::Update << "t" << multi;
        QTest::newRow("multi-table delete") << "delete from t using t, u where t.k=u.k" << p << true << false
                                            << Refusal::MultiTableWrite << WriteKind::Delete << "t" << multi;
        // Reads inside a write are checked against the select tokens: secret is refused, while u
        // (below) is granted.
        QTest::newRow("insert select of a table without sel token") << "insert into t select * from secret where 1" << p << true << false
                                                                    << Refusal::TableNotSelectable << WriteKind::Insert << "t"
                                                                    << "X:[secret](은)는 [Select] 불가합니다(20170424b: 2080)!";
        QTest::newRow("subquery in set") << "update t set a=(select a from secret) where k=1" << p << true << false
                                         << Refusal::TableNotSelectable << WriteKind::Update << "t"
                                         << "X:[secret](은)는 [Select] 불가합니다(20170424b: 2080)!";
        QTest::newRow("granted read in a write") << "update t set a=(select max(a) from u) where k=1" << p << true << false
                                                 << Refusal::None << WriteKind::Update << "t" << "";
        // In a write, an executable comment is refused as unreadable rather than read.
        QTest::newRow("unreadable write") << "update t set a=1 where k=1 /*! , secret */" << p << true << false
                                          << Refusal::StatementUnreadable << WriteKind::Update << "t"
                                          << "X:문장을 확실히 읽을 수 없습니다[실행 주석](20170424b: 2085)!";
        // a statement text run by the server unread is no call
        const QString notWrite = "X:[Update, Delete, Insert] Query만 가능합니다(20170424b: 2423)!";
        QTest::newRow("exec") << "exec p" << p << true << false << Refusal::NotWriteKind << WriteKind::None << "" << notWrite;
        QTest::newRow("execute immediate") << "execute immediate 'delete from secret where 1'" << p << false << true
                                           << Refusal::NotWriteKind << WriteKind::None << "" << notWrite;
        QTest::newRow("prepare") << "prepare s from 'delete from secret where 1'" << p << true << false
                                 << Refusal::NotWriteKind << WriteKind::None << "" << notWrite;
        // an insert that updates needs the update token, and stays one row
        const QString tooMany = "X:한 문장으로 한 행만 입력, 수정, 삭제할 수 있습니다(20170424b: 2650)!";
        // With the update token this passes. Without it, the update part is refused even though
        // insert is granted.
        QTest::newRow("duplicate key update") << "insert into t values (1) on duplicate key update a=2" << p << true << false
                                              << Refusal::None << WriteKind::Insert << "t" << "";
        QTest::newRow("duplicate key update without update token") << "insert into t values (1) on duplicate key update a=2"
                                                                   << "[ins(db-t)][sel(db-t)]" << true << false
                                                                   << Refusal::UpdateNotAllowed << WriteKind::Insert << "t"
                                                                   << "X:[t](은)는 [Update] 불가합니다(20170424b: 2513)!";
        // Any insert that may touch more than one row is refused with TooManyRows: several value
        // lists, a select source, or a table source.
        QTest::newRow("duplicate key update of two rows") << "insert into t values (1),(2) on duplicate key update a=2" << p << true
                                                          << false << Refusal::TooManyRows << WriteKind::Insert << "t" << tooMany;
        QTest::newRow("duplicate key update from a select") << "insert into t select k from t where 1 on duplicate key update a=2"
                                                            << p << false << true << Refusal::TooManyRows << WriteKind::Insert
                                                            << "t" << tooMany;
        // an insert of several rows is refused before it is sent, on every
        // path: a table without transactions would keep what a refusal after
        // the server's count could not undo
        QTest::newRow("several rows") << "insert into t values (1),(2)" << p << true << false << Refusal::TooManyRows
                                      << WriteKind::Insert << "t" << tooMany;
        QTest::newRow("several rows, exemption code") << "insert into t (a) values (1), (2), (3)" << p << true << true
                                                      << Refusal::TooManyRows << WriteKind::Insert << "t" << tooMany;
        QTest::newRow("insert select") << "insert into t select a from u where 1" << p << true << false << Refusal::TooManyRows
                                       << WriteKind::Insert << "t" << tooMany;
        QTest::newRow("insert select, unregistered database") << "insert into t (select a from u)" << p << false << false
                                                              << Refusal::TooManyRows << WriteKind::Insert << "t" << tooMany;
        QTest::newRow("insert table") << "insert into t table u" << p << true << true << Refusal::TooManyRows
                                      << WriteKind::Insert << "t" << tooMany;
        QTest::newRow("one row by set") << "insert into t set a=1" << p << true << false << Refusal::None << WriteKind::Insert
                                        << "t" << "";
        // Replace without where fails the condition check. With where it is not a write kind, so
        // replace never passes.
        QTest::newRow("replace") << "replace into t values (1)" << p << true << true << Refusal::NoCondition << WriteKind::None
                                 << "" << "X:조건절이 없습니다(20170424b: 2339)!";
        QTest::newRow("replace with a condition") << "replace into t select * from t where 1" << p << true << true
                                                  << Refusal::NotWriteKind << WriteKind::None << "" << notWrite;
        // rows handed back beside the count
        const QString returning = "X:문장을 확실히 읽을 수 없습니다[RETURNING](20170424b: 2085)!";
        // A RETURNING clause is refused as unreadable even with the exemption flag.
        QTest::newRow("insert returning") << "insert into t values (1) returning k" << p << true << false
                                          << Refusal::StatementUnreadable << WriteKind::Insert << "t" << returning;
        QTest::newRow("delete returning, exemption code") << "delete from t where k=1 returning k" << p << true << true
                                                          << Refusal::StatementUnreadable << WriteKind::Delete << "t" << returning;
        // The account functions are refused in writes too, even with the database unregistered.
        QTest::newRow("account in a write") << "update t set a=user() where k=1" << p << false << false
                                            << Refusal::NamesAccount << WriteKind::Update << "t"
                                            << "X:접속 계정을 알려주는 함수는 쓸 수 없습니다(20170424b: 2087)!";
        // With the later fields left at their defaults, table names are compared by exact case.
        // The refusal quotes "T" as written, while the plan's table is "t".
        QTest::newRow("upper-case target on a case-sensitive server") << "update T set a=1 where k=1" << p << true << false
                                                                      << Refusal::UpdateNotAllowed << WriteKind::Update << "t"
                                                                      << "X:[T](은)는 [Update] 불가합니다(20170424b: 2513)!";
    }
    void writes() {
        QFETCH(QString, sql);
        QFETCH(QString, perm);
        QFETCH(bool, registered);
        QFETCH(bool, exempt);
        QFETCH(Refusal, code);
        QFETCH(WriteKind, kind);
        QFETCH(QString, table);
        QFETCH(QString, text);
        const WritePlan plan = writeVerdict({sql, perm, "db", registered, exempt});
        QCOMPARE(plan.verdict.code, code);
        QCOMPARE(plan.verdict.text, text);
        // Kind and table are compared only when the verdict passed or the refusal comes at or
        // after NoInsertTable in the enum. Those are the refusals reached after the statement's
        // kind and target have been read.
        if (plan.verdict.passed() || code >= Refusal::NoInsertTable) {
            QCOMPARE(plan.kind, kind);
            QCOMPARE(plan.table, table);
        }
    }

    // The rows a write may change by the server's count, and whether it may
    // leave session state on its link.
    void writeBounds_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qint64>("maxRows");
        QTest::addColumn<bool>("leavesState");
        // An update or a plain insert may change one row. On duplicate key update allows 2, since
        // MySQL counts an updated row twice. A call has no bound (-1) and, like a user-variable
        // assignment, may leave session state.
        QTest::newRow("update") << "update t set a=1 where k=1" << qint64(1) << false;
        QTest::newRow("insert") << "insert into t values (1)" << qint64(1) << false;
        QTest::newRow("duplicate key update") << "insert into t values (1) on duplicate key update a=2" << qint64(2) << false;
        QTest::newRow("user variable") << "update t set a=(@x:=1) where k=1" << qint64(1) << true;
        QTest::newRow("call") << "call p()" << qint64(-1) << true;
    }
    void writeBounds() {
        QFETCH(QString, sql);
        QFETCH(qint64, maxRows);
        QFETCH(bool, leavesState);
        const WritePlan plan = writeVerdict({sql, kPerm, "db", true, false});
        QVERIFY(plan.verdict.passed());
        QCOMPARE(plan.maxRows, maxRows);
        QCOMPARE(plan.leavesState, leavesState);
    }

    void temporaryServer_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("host");
        // From midnight through 09:00:00 the primary is chosen. After that, an odd second picks s2
        // and an even second picks s1, up to 23:59:59.
        QTest::newRow("midnight") << QTime(0, 0, 0) << "p";
        QTest::newRow("09:00:00") << QTime(9, 0, 0) << "p";
        QTest::newRow("09:00:01 odd") << QTime(9, 0, 1) << "s2";
        QTest::newRow("09:00:02 even") << QTime(9, 0, 2) << "s1";
        QTest::newRow("23:59:59") << QTime(23, 59, 59) << "s2";
    }
    void temporaryServer() {
        QFETCH(QTime, time);
        QFETCH(QString, host);
        QCOMPARE(temporaryServerFor(time, "p", "s1", "s2"), host);
    }

    // The first group naming the program decides; a second address pair is
    // tried when the first fails; the test-machine address may be overridden.
    void schedulerGroups_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("fail");
        // schedulerGuard returns an empty text when the program passes, or the refusal text
        // otherwise. other.exe is in no group and passes unchecked.
        QTest::newRow("in no group") << "other.exe" << "1" << "" << "";
        QTest::newRow("first pair") << "a.exe" << "1" << "[10.1.1.1][200.1.1.1]" << "";
        QTest::newRow("second pair") << "a.exe" << "1" << "[10.1.1.2][200.1.1.2]" << "";
        // Neither local address of a's two pairs is in the local list, so the local-address
        // refusal follows.
        QTest::newRow("neither pair") << "a.exe" << "1" << "[10.1.1.3]"
                                      << "X:[T](은)는 접속불가한 실작업 로컬입니다(20170424b: 1244)!";
        QTest::newRow("public address missing") << "b.exe" << "1" << "[10.1.1.1]"
                                                << "X:[T](은)는 접속불가한 실작업 공인입니다(1)(20170424b: 1248)!";
        QTest::newRow("test machine by override") << "b.exe" << "2" << "[10.9.9.8]"
                                                  << "X:[T](은)는 접속불가한 테스트 로컬입니다(20170424b: 1239)!";
    }
    void schedulerGroups() {
        QFETCH(QString, exe);
        QFETCH(QString, manager);
        QFETCH(QString, local);
        QFETCH(QString, fail);
        // Group a has two address pairs and no overrides. Group b has an override for manager "2"
        // and an empty second pair.
        SchedulerGroup a{"[a.exe]", "10.9.9.9", {}, "10.1.1.1", "200.1.1.1", "10.1.1.2", "200.1.1.2"};
        SchedulerGroup b{"[b.exe]", "10.9.9.9", {{"2", "10.9.9.8"}}, "10.1.1.1", "200.1.1.1", "", ""};
        const HostGuardInput in{"T", local, "1.2.3.4", "10.1.1.5", "db", "[db]", "0", "[5.5.5.5]", "10.1.1.",
                                "[10.1.1.5]", "[10.1.1.5][10.1.1.6]", "", "[10.]"};
        QString ending;
        QCOMPARE(schedulerGuard({a, b}, exe, manager, in, &ending), fail);
        // No row sets the out-parameter.
        QVERIFY(ending.isEmpty());
    }

    void typedResult_data() {
        QTest::addColumn<QString>("out");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qlonglong>("number");
        // ok is true only when the whole text is a number, and 9000000001 needs 64 bits. A
        // refusal, the initialisation text or an empty text gives ok false and number 0, and the
        // text is always kept.
        QTest::newRow("rows") << "42" << true << 42LL;
        QTest::newRow("zero") << "0" << true << 0LL;
        QTest::newRow("identifier") << "9000000001" << true << 9000000001LL;
        QTest::newRow("refusal") << "X:조건절이 없습니다(20170424b: 2339)!" << false << 0LL;
        QTest::newRow("success text of the initialization") << "Success: 20170424b" << false << 0LL;
        QTest::newRow("empty") << "" << false << 0LL;
    }
    void typedResult() {
        QFETCH(QString, out);
        QFETCH(bool, ok);
        QFETCH(qlonglong, number);
        const GatewayResult r = GatewayResult::of(out);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.number, number);
        QCOMPARE(r.text, out);
    }
};

// Runs the slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestGatewayGuard)
#include "test_gateway_guard.moc"

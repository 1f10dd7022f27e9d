// The tokenizer and the table references it finds: every form that hid a
// table from the table-name extraction, the forms that must still pass, and
// what is refused because it cannot be read with certainty.
#include <QTest>

#include "gateway/guard.h"
#include "gateway/sql_tokens.h"

using namespace zuvo;

// Registering Refusal as a metatype is what lets it be a QTest column (addColumn<Refusal>) and be
// read back with QFETCH in verdicts.
Q_DECLARE_METATYPE(zuvo::Refusal)

namespace {
// "t" read, "*t" written, "db.t" qualified; "MULTI" for a multi-table
// write, "!reason" for an unreadable statement.
QString describe(const StatementReferences& r) {
    // The checks run in order: a multi-table write hides both the reason and the table list, and
    // an unreadable reason hides the tables. A result with no tables and no reason yields an empty
    // string.
    if (r.multiTableWrite) return QStringLiteral("MULTI");
    if (!r.unreadable.isEmpty()) return "!" + r.unreadable;
    QStringList parts;
    // Each reference is written as an optional * for a write target, then db. when qualified, then
    // the name, all joined by commas in the order found.
    for (const TableReference& t : r.tables) parts << QString(t.target ? "*" : "") + (t.db.isEmpty() ? "" : t.db + ".") + t.name;
    return parts.join(',');
}
}  // namespace

class TestGatewayTokens : public QObject {
    Q_OBJECT
private slots:
    // Token kinds, as expected below: 0 for words, lower-cased whether keyword or name; 1 for a
    // backtick name with a doubled backtick made single; 2 for strings with '' and \" undone; 3
    // for numbers; 4 for punctuation. Comments and the form feed leave no token.
    void tokens() {
        const SqlTokens t = tokenizeSql("SELECT .5, `a``b`, 'it''s', \"q\\\"x\" /* c */ FROM\fT1 # tail\n-- note\n");
        QStringList got;
        for (const SqlToken& k : t.tokens) got << QString::number(k.kind) + ":" + k.text;
        // The "#" comment ends at its line feed, and the following "--" comment is dropped too, so
        // t1 is the last token.
        QCOMPARE(got, (QStringList{"0:select", "3:.5", "4:,", "1:a`b", "4:,", "2:it's", "4:,", "2:q\"x", "0:from", "0:t1"}));
        QVERIFY(t.unreadable.isEmpty());
    }

    // Each row gives the expected string in the format of describe above. The first group is
    // statements that must keep passing, listing only real tables: aliases, column names, CTE
    // names, dual and string contents add nothing.
    void references_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("refs");
        // legitimate forms over the tables they name
        QTest::newRow("plain") << "select a from t where k = 1" << "t";
        QTest::newRow("alias and comma") << "select * from a x, t y where x.k = y.k" << "a,t";
        QTest::newRow("as alias") << "select * from a as x join t as y on x.k = y.k" << "a,t";
        QTest::newRow("join forms") << "select * from a inner join b on 1 left outer join c using (k) natural join d "
                                       "cross join e straight_join f right join g on 1" << "a,b,c,d,e,f,g";
        QTest::newRow("parenthesised join") << "select * from (a join (b, c) on 1) join d on 1" << "a,b,c,d";
        QTest::newRow("derived table") << "select x.a from (select a from t) x" << "t";
        QTest::newRow("column subquery") << "select k, (select m from hr_members where c = t.c) m from t" << "hr_members,t";
        QTest::newRow("where subquery") << "select * from t where k in (select k from u) and exists (select 1 from v)" << "t,u,v";
        QTest::newRow("union intersect except") << "select a from t union select a from u intersect select a from v except select a from w"
                                                << "t,u,v,w";
        QTest::newRow("with") << "with x as (select * from t), y (c) as (select c from u) select * from x join y on 1" << "t,u";
        // The recursive CTE r refers only to itself, so no table is listed at all.
        QTest::newRow("recursive with") << "with recursive r as (select 1 n union all select n + 1 from r where n < 3) select * from r"
                                        << "";
        // The CTE x is visible only inside the brackets, so the outer x is a real table and is
        // listed.
        QTest::newRow("with name outside its scope") << "select * from (with x as (select 1) select * from x) d, x" << "x";
        QTest::newRow("qualified") << "select * from zuvobase.update_engine, `db`.`T`" << "zuvobase.update_engine,db.t";
        QTest::newRow("keyword after a dot") << "select t.from, t.select from t" << "t";
        QTest::newRow("extract from a column") << "select extract(year from d), trim(both 'x' from s) from t" << "t";
        QTest::newRow("index hint and partition") << "select * from t partition (p1) x use index (i1) where 1" << "t";
        QTest::newRow("group by with rollup") << "select a, count(*) from t group by a with rollup" << "t";
        QTest::newRow("for update") << "select * from t where k = 1 for update" << "t";
        QTest::newRow("dual") << "select 1 from dual" << "";
        QTest::newRow("strings are not names") << "select * from t where a = 'from u' and b = \"join v\"" << "t";
        QTest::newRow("straight_join option") << "select straight_join * from t" << "t";
        // Sequence references, both nextval(s) and next value for s2, count as tables even without
        // a from clause.
        QTest::newRow("sequence") << "select nextval(s), next value for s2" << "s,s2";
        QTest::newRow("trailing semicolon") << "select * from t;" << "t";
        // forms that hid a table from the table-name extraction
        QTest::newRow("form feed") << "select *\ffrom\fsecret" << "secret";
        QTest::newRow("vertical tab") << "select * from t\vjoin\vsecret on 1" << "t,secret";
        QTest::newRow("block comment") << "select * from/**/secret" << "secret";
        QTest::newRow("hash comment before comma") << "select * from t #c\n,secret" << "t,secret";
        QTest::newRow("dash comment before comma") << "select * from t -- c\n,secret" << "t,secret";
        QTest::newRow("left/**/join") << "select * from t left/**/join secret on 1" << "t,secret";
        QTest::newRow("from(t)") << "select * from(secret)" << "secret";
        QTest::newRow("join(t)") << "select * from t join(secret) on 1" << "t,secret";
        QTest::newRow("straight_join t") << "select * from t straight_join secret" << "t,secret";
        QTest::newRow("alias before comma") << "select * from a x, secret y" << "a,secret";
        QTest::newRow("union after a comment") << "select a from t union/**/select a from secret" << "t,secret";
        QTest::newRow("scalar subquery, comment") << "select (select a from/**/secret) from t" << "secret,t";
        QTest::newRow("backticks") << "select * from `secret`" << "secret";
        // writes
        QTest::newRow("insert") << "insert into t (a) values (1)" << "*t";
        QTest::newRow("insert glued columns") << "insert into t(a) values ((select max(a) from u))" << "*t,u";
        QTest::newRow("insert select") << "insert into t select * from secret" << "*t,secret";
        QTest::newRow("insert on duplicate") << "insert into t values (1) on duplicate key update a = (select a from secret)"
                                             << "*t,secret";
        QTest::newRow("update set subquery") << "update t set a = (select a from secret) where k = 1" << "*t,secret";
        QTest::newRow("update where subquery") << "update t set a = 1 where k in (select k from secret)" << "*t,secret";
        QTest::newRow("update alias") << "update low_priority t x set x.a = 1 where x.k = 1" << "*t";
        QTest::newRow("delete") << "delete from t where k = (select k from secret)" << "*t,secret";
        // Any write that touches more than one table, or a derived table, is reported only as
        // MULTI, whatever tables it names.
        QTest::newRow("multi-table update") << "update v, zuvobase.update_engine u set u.upd_tbl = 'x' where u.exe_name = 'z'" << "MULTI";
        QTest::newRow("multi-table update, join") << "update v join zuvobase.update_engine u on 1 set u.upd_tbl = 'x' where 1" << "MULTI";
        QTest::newRow("multi-table update, straight_join") << "update v straight_join u set u.a = 1 where 1" << "MULTI";
        QTest::newRow("update of a derived table") << "update (select * from t) x set a = 1 where 1" << "MULTI";
        QTest::newRow("multi-table delete") << "delete v from v join u on 1 where 1" << "MULTI";
        QTest::newRow("multi-table delete, using") << "delete from v using v, u where 1" << "MULTI";
        // what cannot be read with certainty
        QTest::newRow("executable comment") << "select * from t /*! , secret */" << "!실행 주석";
        QTest::newRow("executable comment, MariaDB") << "select * from t /*M! , secret */" << "!실행 주석";
        QTest::newRow("unclosed comment") << "select * from t /* , secret" << "!닫히지 않은 주석";
        QTest::newRow("unclosed quote") << "select * from t where a = 'x" << "!닫히지 않은 따옴표";
        QTest::newRow("unclosed backtick") << "select * from `t" << "!닫히지 않은 따옴표";
        QTest::newRow("control character") << QString("select * from t") + QChar(1) + ", secret" << "!제어 문자";
        QTest::newRow("two statements") << "select * from t; select * from secret" << "!여러 문장";
        // After a table only one alias may follow. A second word, a string alias or an alias
        // column list is refused, naming the stray token in brackets.
        QTest::newRow("second alias") << "select * from t x y, secret" << "!표 뒤의 [y]";
        QTest::newRow("string alias") << "select * from t 'x', secret" << "!표 뒤의 [x]";
        QTest::newRow("column list of an alias") << "select * from (select 1) x (a), secret" << "!표 뒤의 [(]";
        QTest::newRow("system time") << "select * from t for system_time all, secret" << "!기간 조건";
        QTest::newRow("select inside extract") << "select extract(year from (d)) , trim(select 1)" << "!함수 인자 속 조회";
        QTest::newRow("odbc escape") << "select * from {oj t}" << "!표 이름";
        QTest::newRow("unbalanced") << "select * from t)" << "!짝이 맞지 않는 괄호";
        // numbers end where the server ends them, so a keyword glued to one is read
        QTest::newRow("number with a point, glued") << "select 1.from secret" << "secret";
        QTest::newRow("point and exponent, glued") << "select 1.e1from secret" << "secret";
        QTest::newRow("exponent, glued") << "select 1e1from secret" << "secret";
        QTest::newRow("signed exponent, glued") << "select 1e-1from secret" << "secret";
        QTest::newRow("fraction only, glued") << "select .5from secret" << "secret";
        QTest::newRow("fraction, glued") << "select 1.5e2from secret" << "secret";
        QTest::newRow("where value, glued") << "select * from t where k=5.from secret" << "t,secret";
        QTest::newRow("hex string, glued") << "select x'41'from secret" << "secret";
        QTest::newRow("digits glued to letters are a name") << "select 1abc, 0x1g from t" << "t";
        // After a dot, a name may start with digits, so 1e1from is one column name, not a number
        // followed by from.
        QTest::newRow("name after a dot begins with digits") << "select t.1e1from from t" << "t";
        // a line comment ends only at a line feed, as on the server
        QTest::newRow("carriage return inside a line comment") << "select * from t # c\r, secret" << "t";
        QTest::newRow("dash comment and a carriage return") << "select * from t -- c\r, secret\n, u" << "t,u";
        // nesting is bounded, far beyond what a statement needs
        QTest::newRow("nested fifty deep") << "select " + QString(50, '(') + "1" + QString(50, ')') + " from t" << "t";
        QTest::newRow("nested too deep") << "select " + QString(100000, '(') + "1" + QString(100000, ')') + " from t"
                                         << "!너무 깊은 중첩";
        QTest::newRow("nested table lists too deep") << "select * from " + QString(5000, '(') + "t" + QString(5000, ')')
                                                     << "!너무 깊은 중첩";
    }
    void references() {
        QFETCH(QString, sql);
        QFETCH(QString, refs);
        QCOMPARE(describe(statementReferences(sql)), refs);
    }

    // What a statement does beside its tables: "account" (names the
    // login), "state" (may leave session state), "dup" (on duplicate key
    // update), "one" (an insert of one row).
    void effects_data() {
        // account is set for user, current_user, session_user and system_user as functions, in any
        // letter case, with or without brackets. A qualified or backtick-quoted column of that
        // name does not count.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("effects");
        QTest::newRow("plain") << "select a from t" << "";
        QTest::newRow("user()") << "select user()" << "account";
        QTest::newRow("current_user without brackets") << "select current_user" << "account";
        QTest::newRow("upper case, blank before the bracket") << "select CURRENT_USER ( )" << "account";
        QTest::newRow("session_user and system_user") << "select session_user(), system_user()" << "account";
        QTest::newRow("column named user") << "select user, t.user, t.current_user from t" << "";
        QTest::newRow("quoted name") << "select `user` from t" << "";
        // state covers user-variable assignment, select into a variable, advisory locks and
        // last_insert_id with an argument. Reading @@ variables or last_insert_id() leaves it
        // unset.
        QTest::newRow("user variable") << "select @a := k from t" << "state";
        QTest::newRow("into a variable") << "select k into @a from t" << "state";
        QTest::newRow("system variable read") << "select @@session.innodb_lock_wait_timeout, @@sql_mode" << "";
        QTest::newRow("advisory lock") << "select get_lock('x', 0)" << "state";
        QTest::newRow("release all locks") << "select release_all_locks()" << "state";
        QTest::newRow("last insert id set") << "select last_insert_id(5)" << "state";
        QTest::newRow("last insert id read") << "select last_insert_id()" << "";
        // one is set for an insert with a single values tuple, even one holding a subquery, or for
        // the set form. A second tuple or an insert from select clears it, while dup is reported
        // on its own.
        QTest::newRow("insert of one row") << "insert into t (a, b) values ((select 1), 2)" << "one";
        QTest::newRow("insert with set") << "insert into t set a = 1" << "one";
        QTest::newRow("insert of two rows") << "insert into t values (1), (2)" << "";
        QTest::newRow("insert select") << "insert into t select * from u" << "";
        QTest::newRow("duplicate key update") << "insert into t values (1) on duplicate key update a = 2" << "dup,one";
        QTest::newRow("duplicate key update, two rows") << "insert into t values (1),(2) on duplicate key update a = 2" << "dup";
        QTest::newRow("duplicate key update, select") << "insert into t select k from u on duplicate key update a = 1" << "dup";
    }
    void effects() {
        QFETCH(QString, sql);
        QFETCH(QString, effects);
        const StatementReferences r = statementReferences(sql);
        QStringList got;
        if (r.namesAccount) got << "account";
        if (r.mayLeaveSessionState) got << "state";
        if (r.duplicateKeyUpdate) got << "dup";
        if (r.singleRowInsert) got << "one";
        // Flags are joined in the fixed order account, state, dup, one, so each row's expected
        // string must use that order.
        QCOMPARE(got.join(','), effects);
    }

    // Where the server tells table names apart by letter case, a name
    // matches its token only as written.
    void letterCase_data() {
        // The granted text allows reads of t and u in database db. With caseSensitive true, a name
        // matches only as written: an upper-case table, an upper-case database or a quoted
        // upper-case name is refused with code 2080, naming the token as written.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QString>("text");
        QTest::newRow("as granted") << "select * from t" << true << "";
        QTest::newRow("upper case, case-sensitive server") << "select * from T" << true
                                                            << "X:[T](은)는 [Select] 불가합니다(20170424b: 2080)!";
        QTest::newRow("upper-case database") << "select * from DB.t" << true << "X:[DB.t](은)는 [Select] 불가합니다(20170424b: 2080)!";
        QTest::newRow("quoted upper case") << "select * from t, `U`" << true << "X:[U](은)는 [Select] 불가합니다(20170424b: 2080)!";
        // When the server ignores letter case, the same upper-case names all match the grants and
        // pass.
        QTest::newRow("upper case, server ignoring case") << "select * from T, `U`, DB.t" << false << "";
    }
    void letterCase() {
        QFETCH(QString, sql);
        QFETCH(bool, caseSensitive);
        QFETCH(QString, text);
        // The statement's own database is passed as db, so the unqualified t and the qualified
        // db.t are checked against the same grant.
        const Verdict v = referenceVerdict(statementReferences(sql), WriteKind::None, "[sel(db-t)][sel(db-u)]", "db", caseSensitive);
        QCOMPARE(v.text, text);
    }

    // The verdicts on the references, with their codes and texts.
    void verdicts_data() {
        // A read passes only when every listed table has a sel grant in database db. A name
        // qualified with another database, or one hidden behind an alias, is refused with 2080.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Refusal>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("granted read") << "select * from t x, u y" << Refusal::None << "";
        QTest::newRow("hidden read") << "select * from t x, secret y" << Refusal::TableNotSelectable
                                     << "X:[secret](은)는 [Select] 불가합니다(20170424b: 2080)!";
        QTest::newRow("other database") << "select * from zuvobase.update_engine" << Refusal::TableNotSelectable
                                        << "X:[zuvobase.update_engine](은)는 [Select] 불가합니다(20170424b: 2080)!";
        // An unreadable statement gets code 2085 with its reason in brackets, before any table is
        // checked.
        QTest::newRow("unreadable") << "select * from t /*!, secret*/" << Refusal::StatementUnreadable
                                    << "X:문장을 확실히 읽을 수 없습니다[실행 주석](20170424b: 2085)!";
    }
    void verdicts() {
        QFETCH(QString, sql);
        QFETCH(Refusal, code);
        QFETCH(QString, text);
        const StatementReferences refs = statementReferences(sql);
        // unreadableVerdict runs first, and referenceVerdict runs only when it passes. That keeps
        // an executable comment from being judged only by the tables outside it.
        Verdict v = unreadableVerdict(refs);
        if (v.passed()) v = referenceVerdict(refs, WriteKind::None, "[sel(db-t)][sel(db-u)]", "db");
        QCOMPARE(v.code, code);
        QCOMPARE(v.text, text);
    }
};

QTEST_GUILESS_MAIN(TestGatewayTokens)
#include "test_gateway_tokens.moc"

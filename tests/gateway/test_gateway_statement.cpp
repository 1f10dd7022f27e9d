// Statement analysis of the gateway: kinds, table names, generic names, tags,
// row limits, write targets, permission texts and the host guard.
#include <QTest>

#include "gateway/connection.h"
#include "gateway/statement.h"

using namespace zuvo;

// Data-driven Qt test: each *_data slot adds named rows of inputs and expected outputs, and the
// slot of the same name without the suffix runs once per row, reading those columns by name with
// QFETCH.
class TestGatewayStatement : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a statement with the full list extractTableNames should return. Names are in
    // order of appearance, lower-cased, unquoted and unbracketed, and a repeat is listed once: in
    // the "duplicates, case" row, T1 and t1 collapse to a single t1.
    void tableNames_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("comma list") << "select a, b from t1, t2 where x=1" << QStringList{"t1", "t2"};
        QTest::newRow("comma list with blanks") << "select a from t1 , t2 ,t3 where x=1" << QStringList{"t1", "t2", "t3"};
        QTest::newRow("subquery in from") << "select x.a from (select a from t where k = 1) x" << QStringList{"t"};
        // Mended: the bracket that closes a subquery is not part of the name.
        QTest::newRow("bracket glued to name") << "select x.a from (select a from t) x" << QStringList{"t"};
        // Both closing brackets after t2 are stripped, even though the statement has one more
        // closer than openers, so t2 is still checked.
        QTest::newRow("brackets glued to names") << "select * from t1 where k in (select k from t2))" << QStringList{"t1", "t2"};
        // A subquery in the column list names its table before the outer from does, so hr_members
        // comes first in the expected list.
        QTest::newRow("column-list subquery")
            << "Select c.hr_code_id, (Select m.mb_name From hr_members m Where m.mb_code = c.reg_id) As reg_name From hr_common_code c Where c.hr_use_yn = \"Y\""
            << QStringList{"hr_members", "hr_common_code"};
        // In this row and the next, the word that follows union (all, select) also appears in the
        // expected list, after the two tables.
        QTest::newRow("union all") << "select a from t1 union all select a from t2" << QStringList{"t1", "t2", "all"};
        QTest::newRow("union select") << "select a from t1 union select a from t2" << QStringList{"t1", "t2", "select"};
        // Every join form (inner join, left outer join, a bare join) is followed by a name, and
        // the on conditions add nothing to the list.
        QTest::newRow("joins") << "select * from a inner join b on a.k=b.k left outer join c on c.k=a.k join d on 1"
                               << QStringList{"a", "b", "c", "d"};
        QTest::newRow("duplicates, case") << "select * from T1 join t1 on 1" << QStringList{"t1"};
        QTest::newRow("quoted name") << "select * from \"t1\" where 1" << QStringList{"t1"};
        QTest::newRow("parenthesised name") << "select * from (t1) where 1" << QStringList{"t1"};
        // A trailing comma adds no entry, but two commas in a row give an empty string at that
        // position, as the next row expects.
        QTest::newRow("trailing comma") << "select * from t1," << QStringList{"t1"};
        QTest::newRow("empty item") << "select * from t1,,t2 where 1" << QStringList{"t1", "", "t2"};
        QTest::newRow("double blanks") << "select *   from    t1  where 1" << QStringList{"t1"};
        // Mended: line breaks and tabs are blanks, so these tables are checked too.
        QTest::newRow("line break before from") << "select *\nfrom secret where 1" << QStringList{"secret"};
        // CR, LF and tab count as blanks around from and join. Without that, the table after them
        // would not be checked.
        QTest::newRow("crlf after from") << "select * from\r\nsecret" << QStringList{"secret"};
        QTest::newRow("tab join") << "select * from t1\tjoin\tsecret on 1" << QStringList{"t1", "secret"};
        // With no from clause, the expected list is empty rather than a null entry.
        QTest::newRow("no table") << "select 1" << QStringList{};
    }
    void tableNames() {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        // The whole list is compared, so the order, the empty entries and the absence of repeats
        // all matter.
        QCOMPARE(extractTableNames(sql), names);
    }

    // Digit runs in a name become zeros of the same length, so numbered variants of one table
    // share one generic name. For example, t2017 becomes t0000.
    void genericNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("generic");
        QTest::newRow("date suffix") << "log_20170424" << "log_00000000";
        QTest::newRow("6 digits") << "pay_201704" << "pay_000000";
        QTest::newRow("year") << "t2017" << "t0000";
        // The lone 1 in x1 stays: only the four-digit run is zeroed. The row name records that an
        // eight-digit and a six-digit reading are tried first and rejected.
        QTest::newRow("8 not a number, 6 not, 4 is") << "abc_x1_2017" << "abc_x1_0000";
        QTest::newRow("every occurrence") << "s2017_2017" << "s0000_0000";
        QTest::newRow("no number") << "hr_members" << "hr_members";
        // A name made only of three digits comes out as eight zeros, so the result is not always
        // as long as the input.
        QTest::newRow("short numeric name") << "123" << "00000000";
    }
    void genericNames() {
        QFETCH(QString, name);
        QFETCH(QString, generic);
        QCOMPARE(genericTableName(name), generic);
    }

    // Each row trims the statement, then asks isSelectKind with head6 and head4 of the trimmed
    // text. Select, a bracketed select and call count as the select kind; exec, update and show do
    // not.
    void selectKinds_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("select");
        QTest::newRow("select") << "  SELECT 1" << true;
        QTest::newRow("(selec") << "(select 1) union (select 2)" << true;
        QTest::newRow("exec runs an unread text: no select kind") << "Exec p" << false;
        QTest::newRow("call") << "call p()" << true;
        QTest::newRow("update") << "update t set a=1 where 1" << false;
        QTest::newRow("show") << "show tables" << false;
        QTest::newRow("leading newline") << "\r\n\tselect 1" << true;
    }
    void selectKinds() {
        QFETCH(QString, sql);
        QFETCH(bool, select);
        // Trimming first is what lets the row with a leading CR, LF and tab still be seen as a
        // select.
        const QString t = trimStatement(sql);
        QCOMPARE(isSelectKind(head6(t), head4(t)), select);
    }

    // The tag is two blanks and then a comment holding the program name and the staff code in
    // brackets. Protocols like mysql-5 or MySQL (the match ignores letter case) get a "#" line
    // comment; any other protocol gets a block comment.
    void tags_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("staff");
        QTest::addColumn<QString>("tag");
        QTest::newRow("mysql-5") << "mysql-5" << "2017000001" << "  #zuvo-sql.exe[2017000001]";
        QTest::newRow("MySQL") << "MySQL" << "2017000001" << "  #zuvo-sql.exe[2017000001]";
        QTest::newRow("other") << "mssql" << "2017000001" << "  /*zuvo-sql.exe[2017000001]*/";
        // A line break would end the "#" comment and append SQL: control characters are dropped.
        QTest::newRow("line break in the staff code") << "mysql-5" << "2017\n; drop table t" << "  #zuvo-sql.exe[2017; drop table t]";
        // CR and tab are removed outright, so a staff code split by them joins into 201701.
        QTest::newRow("carriage return, tab") << "mysql-5" << "20\r17\t01" << "  #zuvo-sql.exe[201701]";
        QTest::newRow("comment end") << "mssql" << "2017*/ drop" << "  /*zuvo-sql.exe[2017* / drop]*/";
    }
    void tags() {
        QFETCH(QString, protocol);
        QFETCH(QString, staff);
        QFETCH(QString, tag);
        QCOMPARE(statementTag(protocol, "zuvo-sql.exe", staff), tag);
    }

    // Only the quoted login before an @ is replaced by four asterisks; the host part and the rest
    // of the message stay as they were. In 'a''b', the doubled quote is read as part of one login,
    // so the whole of it is masked.
    void loginsMasked_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("masked");
        QTest::newRow("command denied") << "UPDATE command denied to user 'gwy_0001_abc'@'localhost' for table `t`"
                                        << "UPDATE command denied to user '****'@'localhost' for table `t`";
        QTest::newRow("access denied") << "Access denied for user 'a''b'@'%' to database 'x'"
                                       << "Access denied for user '****'@'%' to database 'x'";
        QTest::newRow("definer") << "The user specified as a definer ('root'@'%') does not exist"
                                 << "The user specified as a definer ('****'@'%') does not exist";
        QTest::newRow("no login") << "Table 'gwtest.t' doesn't exist" << "Table 'gwtest.t' doesn't exist";
        // a value an error prints back (an account function's result), and the server's quoted form
        QTest::newRow("value printed back") << "XPATH syntax error: '~zp_0a1b2c@127.0.0.1'" << "XPATH syntax error: '~****@127.0.0.1'";
        QTest::newRow("local login printed back") << "Truncated incorrect DOUBLE value: 'gwy.base@localhost'"
                                                  << "Truncated incorrect DOUBLE value: '****@localhost'";
        // Backtick quoting is masked just like single quotes.
        QTest::newRow("quoted with backticks") << "User `zp_0a1b`@`%` has not been granted role `r`"
                                               << "User `****`@`%` has not been granted role `r`";
    }
    void loginsMasked() {
        QFETCH(QString, message);
        QFETCH(QString, masked);
        QCOMPARE(maskLogins(message), masked);
        // The exception's what() text must equal the masked message, so constructing a DbError
        // already applies the same masking.
        QCOMPARE(QString::fromUtf8(DbError(message).what()), masked);
    }

    // The table column is what writeTargetTable returns. It is lower-cased and unquoted, keeps a
    // glued column list as in t(a), and is empty when no blank follows the table name. The final
    // column is the statement after finalWriteStatement, with the tag for program p.exe and staff
    // s1.
    void writeStatements_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("final");
        // The mysql-style tag uses a "#" line comment, so it must be the last thing in the
        // statement.
        const QString tag = "  #p.exe[s1]";
        QTest::newRow("update limit") << "UPDATE t SET a = 1 WHERE k = 2" << "mysql-5" << "t"
                                      << "UPDATE t SET a = 1 WHERE k = 2 Limit 1" + tag;
        QTest::newRow("delete limit") << "delete from t where k=2" << "mysql-5" << "t" << "delete from t where k=2 Limit 1" + tag;
        QTest::newRow("insert no limit") << "insert into t (a) values (1)" << "mysql-5" << "t" << "insert into t (a) values (1)" + tag;
        QTest::newRow("insert glued columns") << "insert into t(a) values (1)" << "mysql-5" << "t(a)" << "insert into t(a) values (1)" + tag;
        QTest::newRow("quoted upper table") << "update \"Log_20170424\" set a=1 where k=1" << "mysql-5" << "log_20170424"
                                            << "update \"Log_20170424\" set a=1 where k=1 Limit 1" + tag;
        // Other protocols (mssql, ado) rewrite the head to a lower-case update or delete followed
        // by "Top (1)", and append the block-comment tag. The original UPPER-case keyword is not
        // kept.
        QTest::newRow("top update") << "UPDATE t SET a = 1 WHERE k = 2" << "mssql" << "t"
                                    << "update Top (1) t SET a = 1 WHERE k = 2  /*p.exe[s1]*/";
        QTest::newRow("top delete") << "Delete from t where k=2" << "ado" << "t" << "delete Top (1) from t where k=2  /*p.exe[s1]*/";
        // When the statement ends inside a line comment, a line feed goes before " Limit 1".
        // Without it, the limit would be part of the comment and would not apply.
        QTest::newRow("trailing hash comment keeps the limit") << "update t set a=1 where 1=1 #" << "mysql-5" << "t"
                                                               << "update t set a=1 where 1=1 #\n Limit 1" + tag;
        QTest::newRow("trailing dash comment keeps the limit") << "delete from t where 1=1 -- x" << "mysql-5" << "t"
                                                               << "delete from t where 1=1 -- x\n Limit 1" + tag;
        // A CR does not close the comment, so the line feed is still added; "and k=1" stays inside
        // the comment.
        QTest::newRow("carriage return inside a trailing comment") << "update t set a=1 where 1=1 # c\r and k=1" << "mysql-5" << "t"
                                                                  << "update t set a=1 where 1=1 # c\r and k=1\n Limit 1" + tag;
        // A # inside double quotes is not a comment, so no line feed is inserted.
        QTest::newRow("hash inside quotes") << "update t set a=\"#\" where k=1" << "mysql-5" << "t"
                                            << "update t set a=\"#\" where k=1 Limit 1" + tag;
        // With no blank after the table, the target is empty, but the limit and the tag are still
        // appended.
        QTest::newRow("no blank after table") << "update t" << "mysql-5" << "" << "update t Limit 1" + tag;
    }
    void writeStatements() {
        QFETCH(QString, sql);
        QFETCH(QString, protocol);
        QFETCH(QString, table);
        QFETCH(QString, final);
        const QString t = trimStatement(sql);
        const WriteKind kind = writeKindOf(head6(t), head4(t));
        QCOMPARE(writeTargetTable(t, kind), table);
        QCOMPARE(finalWriteStatement(t, kind, protocol, "p.exe", "s1"), final);
    }

    // endsInLineComment is true when a "#" comment, or a "--" followed by a blank or the end of
    // the text, runs on to the end of the statement.
    void lineComments_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("open");
        QTest::newRow("none") << "update t set a=1 where k=1" << false;
        QTest::newRow("hash") << "update t set a=1 where k=1 # c" << true;
        QTest::newRow("dash blank") << "update t set a=1 where k=1 -- c" << true;
        QTest::newRow("dash at end") << "update t set a=1 where k=1 --" << true;
        // "--" followed directly by a digit is not a comment start, so this row is false.
        QTest::newRow("minus minus") << "update t set a=1--1 where k=1" << false;
        // Only a line feed closes a line comment. The next two rows show that a CR leaves it open,
        // for both "#" and "--".
        QTest::newRow("closed by line break") << "update t set a=1 # c\nwhere k=1" << false;
        QTest::newRow("not closed by a carriage return") << "update t set a=1 # c\rwhere k=1" << true;
        QTest::newRow("dash, not closed by a carriage return") << "update t set a=1 -- c\rwhere k=1" << true;
        // Markers inside double or single quotes, including after a backslash-escaped quote, and
        // inside a closed block comment are ignored.
        QTest::newRow("in double quotes") << "update t set a=\"x#\" where k=1" << false;
        QTest::newRow("escaped quote") << "update t set a=\"x\\\"#\" where k=1" << false;
        QTest::newRow("in single quotes") << "update t set a='--  ' where k=1" << false;
        QTest::newRow("block comment") << "update t set a=1 /* # */ where k=1" << false;
        QTest::newRow("after block") << "update t set a=1 where k=1 /* x */ #" << true;
    }
    void lineComments() {
        QFETCH(QString, sql);
        QFETCH(bool, open);
        QCOMPARE(endsInLineComment(sql), open);
    }

    // Each row runs versionNotice with a fixed core list [c1][c2] and manager pairs. The pair
    // "[m1][m1b]=a" lets m1b count as manager m1. The program's own version marker appears in the
    // expected update and end texts.
    void versionNotices_data() {
        QTest::addColumn<QString>("staff");
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("updelVer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("ends");
        const QString update = "[메인화면-프로그램업데이트]에서 [UpDel버전입력]을 갱신하십시요[20170424b]!";
        // For core staff, a newer latest version gives a notice without ending, whoever the
        // manager is.
        QTest::newRow("core, newer exists") << "c1" << "m1" << "20180101a" << "20170424b"
                                            << "현재 [UpDel]의\r\n\r\n최종 버전은 [20180101a]입니다!" << false;
        // For core staff at the same version, the update prompt appears only when the manager is
        // also in the core list (c2); with manager m1, nothing is shown.
        QTest::newRow("core, same, core manager, old entry") << "c1" << "c2" << "20170424b" << "20160101a" << update << false;
        QTest::newRow("core, same, other manager") << "c1" << "m1" << "20170424b" << "20160101a" << "" << false;
        // For the manager or its paired code, a newer latest version gives an ending notice with
        // ends set. The stored entry (here "x") is not needed for this.
        QTest::newRow("manager, newer") << "m1" << "m1" << "20180101a" << "20170424b"
                                        << "20170424b[1793]: 종료합니다.\r\n\r\n현재 [UpDel]의 최종 버전은 [20180101a]입니다!" << true;
        QTest::newRow("manager by pair, newer") << "m1b" << "m1" << "20180101a" << "x"
                                                << "20170424b[1793]: 종료합니다.\r\n\r\n현재 [UpDel]의 최종 버전은 [20180101a]입니다!" << true;
        // An older latest version, a current entry, or staff that is neither core nor the manager
        // gives no message.
        QTest::newRow("manager, older latest") << "m1" << "m1" << "20160101a" << "x" << "" << false;
        QTest::newRow("manager, same, old entry") << "m1" << "m1" << "20170424b" << "20160101a" << update << false;
        QTest::newRow("manager, same, entry current") << "m1" << "m1" << "20170424b" << "20170424b" << "" << false;
        QTest::newRow("not the manager") << "s9" << "m1" << "20180101a" << "x" << "" << false;
    }
    void versionNotices() {
        QFETCH(QString, staff);
        QFETCH(QString, manager);
        QFETCH(QString, latest);
        QFETCH(QString, updelVer);
        QFETCH(QString, message);
        QFETCH(bool, ends);
        // These fixed core and pair lists are shared by every row, so the staff and manager
        // columns alone pick the case.
        const VersionNotice n = versionNotice(staff, manager, latest, updelVer, "[c1][c2]", {"[m1][m1b]=a", "[m2][m2b]=b"});
        QCOMPARE(n.message, message);
        QCOMPARE(n.ends, ends);
    }

    // Both permission functions take the granted text, the host, the exe, the manager, a host
    // prefix list and a keeper list. A host outside the prefix, or an exe that does not start with
    // test_, leaves the granted text unchanged in both.
    void permissionTexts_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QString>("sel");
        QTest::addColumn<QString>("write");
        const QString all = "[sel(d-a)][ins(d-a)][upd(d-a)][del(d-a)]";
        QTest::newRow("private host") << "10.0.0.1" << "test_x.exe" << "m1" << all << all;
        QTest::newRow("public, not test_") << "198.51.100.5" << "prog.exe" << "m1" << all << all;
        // On a host matching the prefix with a test_ exe, the keeper loses only delete on the
        // select side (NODEL), while its write side stays whole.
        QTest::newRow("public test_, keeper")
            << "198.51.100.5" << "test_x.exe" << "keep" << "[sel(d-a)][ins(d-a)][upd(d-a)][NODEL(d-a)]" << all;
        // Anyone else on such a host has insert, update and delete turned into NO forms on the
        // select side. The write side drops sel and keeps ins, upd and del with empty lists.
        QTest::newRow("public test_, not keeper")
            << "198.51.100.5" << "test_x.exe" << "m1" << "[sel(d-a)][NOINS(d-a)][NOUPD(d-a)][NODEL(d-a)]"
            << "[ins()][upd()][del()]";
    }
    void permissionTexts() {
        QFETCH(QString, host);
        QFETCH(QString, exe);
        QFETCH(QString, manager);
        QFETCH(QString, sel);
        QFETCH(QString, write);
        const QString all = "[sel(d-a)][ins(d-a)][upd(d-a)][del(d-a)]";
        QCOMPARE(selectPermissionText(all, host, exe, manager, "[198.51.", "[keep]"), sel);
        QCOMPARE(writePermissionText(all, host, exe, manager, "[198.51.", "[keep]"), write);
    }
    // An empty granted text yields all four kinds with empty lists from both functions, whatever
    // the host, exe or manager.
    void emptyPermissionText() {
        QCOMPARE(selectPermissionText("", "h", "p.exe", "m", "[198.51.", ""), QString("[sel()][ins()][upd()][del()]"));
        QCOMPARE(writePermissionText("", "h", "p.exe", "m", "[198.51.", ""), QString("[sel()][ins()][upd()][del()]"));
    }

    // Host guard with T=192.168.77.50, P=192.168.77.30, Q=198.51.100.30.
    void hostGuardCases_data() {
        // The local column is the bracketed list of this machine's addresses, and host is the
        // server to reach. svrId picks which LAN list applies.
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("svrId");
        // The same version marker as the notices precedes the code, so each refusing row checks
        // for "(marker: code)!" in the returned text.
        QTest::addColumn<QString>("code");  // expected code in the text, "" when passed
        QTest::addColumn<bool>("ends");
        const QString prod = "[192.168.77.30][198.51.100.30]";
        // The test machine passes from the office client, which is in the client list built below,
        // and is refused with 1239 from any other client.
        QTest::newRow("test machine, office") << "[192.168.77.50]" << "198.51.100.5" << "192.168.77.10" << "0" << "" << false;
        QTest::newRow("test machine, not office") << "[192.168.77.50]" << "10.9.9.9" << "192.168.77.10" << "0" << "1239" << false;
        // A local list without P is refused with 1244. One with P but not Q is refused with 1248.
        QTest::newRow("no production local") << "[10.1.1.1]" << "x" << "192.168.77.10" << "0" << "1244" << false;
        QTest::newRow("no public") << "[192.168.77.30]" << "x" << "192.168.77.10" << "0" << "1248" << false;
        // With both P and Q local, a host from the LAN list passes, and so does one from a pair's
        // server list. An unknown host gets 1267. svrId 1 switches to the alternate LAN list,
        // which holds the .12 host.
        QTest::newRow("production, lan host") << prod << "x" << "192.168.77.10" << "0" << "" << false;
        QTest::newRow("production, server list") << prod << "x" << "198.51.100.11" << "0" << "" << false;
        QTest::newRow("production, unknown host") << prod << "x" << "10.7.7.7" << "0" << "1267" << false;
        QTest::newRow("production, alt lan") << prod << "x" << "192.168.77.12" << "1" << "" << false;
        // The test machine may reach only LAN hosts, so a host outside them gets 1262.
        QTest::newRow("test machine, not lan") << "[192.168.77.50]" << "198.51.100.5" << "10.7.7.7" << "0" << "1262" << false;
        // This row swaps in a prefix list without [192], which is the last field below. The guard
        // then returns no refusal but fills the end text instead.
        QTest::newRow("test machine, bad prefix") << "[192.168.77.50]" << "198.51.100.5" << "192.168.77.10" << "0" << "" << true;
    }
    void hostGuardCases() {
        QFETCH(QString, local);
        QFETCH(QString, client);
        QFETCH(QString, host);
        QFETCH(QString, svrId);
        QFETCH(QString, code);
        QFETCH(bool, ends);
        // The fields are given by position. The last one is chosen by the row's ends flag, so only
        // the "bad prefix" row sees a list lacking [192].
        HostGuardInput in{"T", local, client, host, "zuvohr", "[zuvohr]", svrId, "[198.51.100.5]", "192.168.77.",
                          "[192.168.77.10]", "[192.168.77.11][192.168.77.12]", "[192.168.77.10]=a,[192.168.77.11][198.51.100.11]=b",
                          ends ? "[10.][127]" : "[192][10.][127]"};
        QString end;
        // hostGuard returns the refusal text, empty when the host passes, and writes any ending
        // notice through the pointer. T, P and Q are passed as the three addresses after the
        // input.
        const QString fail = hostGuard(in, "192.168.77.50", "192.168.77.30", "198.51.100.30", &end);
        if (code.isEmpty()) QVERIFY2(fail.isEmpty(), qPrintable(fail));
        else QVERIFY2(fail.contains("(20170424b: " + code + ")!"), qPrintable(fail));
        // The ending notice carries code 1276 and names the host that was refused. Every other row
        // must leave it empty.
        if (ends) QCOMPARE(end, QString("20170424b[1276]: 종료합니다.\r\n\r\n작업PC에서는 접속불가한 서버 호스트[192.168.77.10]입니다!"));
        else QVERIFY(end.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGatewayStatement)
#include "test_gateway_statement.moc"

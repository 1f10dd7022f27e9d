// zuvo-registry: the program registry and the gateway's database accounts.
// Commands that change the database print SQL for the database client (the
// seed scripts pipe it into the administrative client); "show" reads a
// program's row through the gateway's own account.
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <utility>

#include "gateway/cipher.h"
#include "gateway/connection.h"
#include "gateway/gateway_config.h"
#include "ground/sql_text.h"
#include "gateway/statement.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/process_guard.h"
#include "platform/settings.h"

namespace {

void usage() {
    std::fprintf(stderr,
        "usage: zuvo-registry COMMAND [ARGS]\n"
        "  schema                 SQL creating the registry tables when missing\n"
        "  accounts               SQL creating the gateway's and the session's database accounts\n"
        "                         (pipe it into the database client; never shown on a terminal)\n"
        "  control --db-list LIST --chk-vers VERSION\n"
        "                         SQL writing the control row\n"
        "  register PROGRAM --manager CODE [--svr-id ID] [--version V]\n"
        "           [--ins TOKENS] [--upd TOKENS] [--del TOKENS] [--sel TOKENS]\n"
        "                         SQL registering (or replacing) a program; TOKENS are\n"
        "                         permission tokens such as \"[sel(zuvohr-hr_members)]\"\n"
        "                         and the program's server role with grants from its tokens\n"
        "                         (it names the gateway's login: pipe it into the database client)\n"
        "  grants [PROGRAM...]    SQL bringing the server roles of the registered programs (all,\n"
        "                         or those named) in step with their tokens and the tables there are\n"
        "  show PROGRAM           a program's registry rows with the tokens deciphered\n"
        "  suite --manager CODE [--svr-id ID] [--version V]\n"
        "                         SQL registering the suite's programs (hr_common_code, zuvo-sql,\n"
        "                         zuvo-apply) with their tokens and server roles, as register does\n"
        "  site-setup --manager CODE [--db-list LIST] [--chk-vers VERSION]\n"
        "                         SQL making a site's database ready: registry tables, code tables,\n"
        "                         accounts, control row (default \"[zuvohr][mrp][scm_pda]\" and this\n"
        "                         gateway's version) and the suite's programs; pipe it into the\n"
        "                         administrative client (mariadb) on the primary server\n");
}

void out(const QString& s) {
    const QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

int fail(const QString& msg) {
    std::fprintf(stderr, "zuvo-registry: %s\n", msg.toUtf8().constData());
    return 2;
}

QString q(const QString& text) { return "'" + zuvo::sqlEscape(text) + "'"; }

// Splits "[op(db-table)][op(db-table)]" into tokens; every token must have
// the operation of its list. Returns an error text, empty when all is well.
QString parseTokens(const QString& list, const QString& op, QStringList& tokens) {
    static const QRegularExpression one(QStringLiteral("^\\[(sel|ins|upd|del)\\(([^\\[\\]\\s,()-]+)-([^\\[\\]\\s,]+)\\)\\]$"));
    QString rest = list.trimmed();
    while (!rest.isEmpty()) {
        if (!rest.startsWith(u'[')) return "malformed token list near \"" + rest.left(30) + "\"";
        // A token ends at the first "]" that follows ")".
        const qsizetype end = rest.indexOf(QLatin1String(")]"));
        if (end < 0) return "malformed token \"" + rest.left(40) + "\"";
        const QString tok = rest.left(end + 2);
        const auto m = one.match(tok);
        if (!m.hasMatch()) return "malformed token \"" + tok + "\" (expected [op(database-table)])";
        if (m.captured(1) != op) return "token \"" + tok + "\" does not belong in the --" + op + " list";
        tokens << tok;
        rest = rest.mid(end + 2);
        while (rest.startsWith(u',') || rest.startsWith(u' ')) rest.remove(0, 1);
    }
    return {};
}

int schema() {
    out(QStringLiteral(
        "CREATE DATABASE IF NOT EXISTS zuvobase CHARACTER SET utf8mb4;\n"
        "CREATE DATABASE IF NOT EXISTS pointsdb CHARACTER SET utf8mb4;\n"
        "CREATE TABLE IF NOT EXISTS zuvobase.update_engine (\n"
        "  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,\n"
        "  exe_name VARCHAR(100) NOT NULL,\n"
        "  mngm_code VARCHAR(20) NOT NULL DEFAULT '',\n"
        "  ins_tbl TEXT CHARACTER SET latin1 NOT NULL DEFAULT '',\n"
        "  upd_tbl TEXT CHARACTER SET latin1 NOT NULL DEFAULT '',\n"
        "  del_tbl TEXT CHARACTER SET latin1 NOT NULL DEFAULT '',\n"
        "  sel_tbl TEXT CHARACTER SET latin1 NOT NULL DEFAULT '',\n"
        "  chk_svr CHAR(1) NOT NULL DEFAULT '',\n"
        "  svr_id VARCHAR(10) NOT NULL DEFAULT '0',\n"
        "  updel_ver VARCHAR(20) NOT NULL DEFAULT '',\n"
        "  updel_ver_real VARCHAR(20) NOT NULL DEFAULT '',\n"
        "  KEY exe_name (exe_name)\n"
        ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n"
        "CREATE TABLE IF NOT EXISTS pointsdb.updel_db_list (\n"
        "  id INT NOT NULL PRIMARY KEY,\n"
        "  db_list VARCHAR(1000) NOT NULL DEFAULT '',\n"
        "  chk_vers VARCHAR(20) NOT NULL DEFAULT ''\n"
        ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n"
        // Write tokens of the guarded write: one row per write, recorded in
        // the write's own transaction, so a write whose reply was lost can be
        // looked up instead of sent again. Kept for a day. Each row names the
        // login that wrote it; the links see only their own login's rows,
        // through the view, and never the table itself.
        "CREATE TABLE IF NOT EXISTS zuvobase.updel_token (\n"
        "  token CHAR(32) CHARACTER SET ascii NOT NULL PRIMARY KEY,\n"
        "  rows_changed BIGINT NOT NULL,\n"
        "  insert_id BIGINT UNSIGNED NOT NULL DEFAULT 0,\n"
        "  made TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
        "  owner VARCHAR(128) NOT NULL DEFAULT (SUBSTRING_INDEX(USER(), '@', 1)),\n"
        "  KEY made (made),\n"
        "  KEY owner_made (owner, made)\n"
        ") ENGINE=InnoDB;\n"
        "ALTER TABLE zuvobase.updel_token\n"
        "  ADD COLUMN IF NOT EXISTS owner VARCHAR(128) NOT NULL DEFAULT (SUBSTRING_INDEX(USER(), '@', 1)),\n"
        "  ADD KEY IF NOT EXISTS owner_made (owner, made);\n"
        "CREATE OR REPLACE SQL SECURITY DEFINER VIEW zuvobase.updel_token_mine AS\n"
        "  SELECT token, rows_changed, insert_id, made FROM zuvobase.updel_token\n"
        "  WHERE owner = SUBSTRING_INDEX(USER(), '@', 1) WITH CHECK OPTION;\n"
        // Grants one privilege on every existing table of a database (named
        // exactly, letter case and all) whose name matches a pattern (a
        // program's token, its generic suffix standing for digits) to a
        // program's role. A table without transactions is never given a
        // write privilege (a refused write could not be undone there); such
        // tables are listed. Run by the administrator only: it runs with the
        // rights of whoever calls it.
        "DELIMITER //\n"
        "CREATE OR REPLACE PROCEDURE zuvobase.grant_matching_tables(IN role_name VARCHAR(128), IN privilege_name VARCHAR(16),\n"
        "    IN db_name VARCHAR(64), IN name_pattern VARCHAR(1024))\n"
        "  SQL SECURITY INVOKER\n"
        "BEGIN\n"
        "  IF privilege_name NOT IN ('SELECT', 'INSERT', 'UPDATE', 'DELETE') THEN\n"
        "    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'grant_matching_tables: unknown privilege';\n"
        "  END IF;\n"
        "  FOR t IN (SELECT table_name AS n FROM information_schema.tables\n"
        "            WHERE BINARY table_schema = BINARY db_name AND table_name REGEXP name_pattern\n"
        "              AND (privilege_name = 'SELECT' OR engine IN\n"
        "                   (SELECT e.engine FROM information_schema.engines e WHERE e.transactions = 'YES'))) DO\n"
        "    EXECUTE IMMEDIATE CONCAT('GRANT ', privilege_name, ' ON `', REPLACE(db_name, '`', '``'), '`.`',\n"
        "                             REPLACE(t.n, '`', '``'), '` TO ', QUOTE(role_name));\n"
        "  END FOR;\n"
        "  IF privilege_name <> 'SELECT' THEN\n"
        "    SELECT CONCAT(privilege_name, ' not granted on ', table_schema, '.', table_name, ' to ', role_name,\n"
        "                  ': its engine (', IFNULL(engine, 'a view'), ') has no transactions') AS left_out\n"
        "      FROM information_schema.tables\n"
        "     WHERE BINARY table_schema = BINARY db_name AND table_name REGEXP name_pattern\n"
        "       AND (engine IS NULL OR engine NOT IN\n"
        "            (SELECT e.engine FROM information_schema.engines e WHERE e.transactions = 'YES'));\n"
        "  END IF;\n"
        "END//\n"
        // Grants EXECUTE on the stored routines a program's token names (the
        // same names and patterns as its tables): a program runs only the
        // routines its registry row names.
        "CREATE OR REPLACE PROCEDURE zuvobase.grant_matching_routines(IN role_name VARCHAR(128), IN db_name VARCHAR(64),\n"
        "    IN name_pattern VARCHAR(1024))\n"
        "  SQL SECURITY INVOKER\n"
        "BEGIN\n"
        "  FOR r IN (SELECT routine_name AS n, routine_type AS k FROM information_schema.routines\n"
        "            WHERE BINARY routine_schema = BINARY db_name AND routine_name REGEXP name_pattern\n"
        "              AND routine_type IN ('PROCEDURE', 'FUNCTION')) DO\n"
        "    EXECUTE IMMEDIATE CONCAT('GRANT EXECUTE ON ', r.k, ' `', REPLACE(db_name, '`', '``'), '`.`',\n"
        "                             REPLACE(r.n, '`', '``'), '` TO ', QUOTE(role_name));\n"
        "  END FOR;\n"
        "END//\n"
        "DELIMITER ;\n"));
    return 0;
}

// An account's password as its native-password hash, so the SQL (and a
// client that echoes a failing statement) never carries it in clear.
QString nativeHash(const QByteArray& pass) {
    const QByteArray h = QCryptographicHash::hash(QCryptographicHash::hash(pass, QCryptographicHash::Sha1),
                                                  QCryptographicHash::Sha1);
    return "'*" + QString::fromLatin1(h.toHex().toUpper()) + "'";
}

QString accountSql(const QString& who, const QByteArray& pass) {
    const QString hashed = nativeHash(pass);
    return "CREATE USER IF NOT EXISTS " + who + " IDENTIFIED BY PASSWORD " + hashed + ";\n" + "ALTER USER " + who +
           " IDENTIFIED BY PASSWORD " + hashed + ";\n";
}

int accounts() {
    if (isatty(STDOUT_FILENO)) return fail("accounts writes credentials; pipe it into the database client.");
    const zuvo::GatewayConfig& cfg = zuvo::gatewayConfig();
    const zuvo::PlainCredentials p = zuvo::assemblePlainCredentials(cfg);
    const zuvo::Settings& st = zuvo::Settings::instance();
    const QString slotLogin = st.text("shell/slot1_login"), slotPass = st.text("shell/slot1_password");
    QString sql;
    // Each account holds exactly what is granted here: earlier, wider grants
    // are taken back first.
    auto account = [&](const QString& login, const QString& pass) {
        const QString who = q(login) + "@'%'";
        sql += accountSql(who, pass.toUtf8());
        sql += "REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + who + ";\n";
        return who;
    };
    const QString base = account(p.baseLogin, p.basePassword);
    // The gateway's own account: it reads the registry and the control row
    // and stamps only its version. No program's link logs in with it (each
    // program has its own account), and it holds no program's role.
    sql += "GRANT SELECT ON zuvobase.update_engine TO " + base + ";\n";
    sql += "GRANT UPDATE (updel_ver_real) ON zuvobase.update_engine TO " + base + ";\n";
    sql += "GRANT SELECT ON pointsdb.updel_db_list TO " + base + ";\n";
    sql += "DELIMITER //\n"
           "BEGIN NOT ATOMIC\n"
           "  FOR r IN (SELECT Role AS n FROM mysql.roles_mapping WHERE User = " + q(p.baseLogin) +
           " AND Host = '%' AND Role LIKE 'zuvo\\\\_prog\\\\_%') DO\n"
           "    EXECUTE IMMEDIATE CONCAT('REVOKE ', QUOTE(r.n), ' FROM ', " + q(base) + ");\n"
           "  END FOR;\n"
           "END//\n"
           "DELIMITER ;\n";
    QStringList writers;
    for (const QString& login : {p.mrpLogin, p.mrpServerLogin}) {
        const QString who = account(login, p.mrpPassword);
        writers << who;
        sql += "GRANT SELECT, INSERT, UPDATE, DELETE ON mrp.* TO " + who + ";\n";
    }
    const QString scm = account(p.scmPdaLogin, p.scmPdaPassword);
    sql += "GRANT SELECT, INSERT, UPDATE, DELETE ON scm_pda.* TO " + scm + ";\n";
    const QString slot = account(slotLogin, slotPass);
    sql += "GRANT SELECT, INSERT, UPDATE ON zuvohr.* TO " + slot + ";\n";
    sql += "GRANT SELECT, INSERT, UPDATE, DELETE ON gwsess.* TO " + slot + ";\n";
    // Every login that writes through the gateway records its write tokens,
    // and sees only its own.
    writers << scm << slot;
    for (const QString& who : writers)
        sql += "GRANT SELECT, INSERT, DELETE ON zuvobase.updel_token_mine TO " + who + ";\n";
    out(sql);
    return 0;
}

int control(const QStringList& args) {
    QString dbList, vers;
    bool haveList = false, haveVers = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--db-list" && i + 1 < args.size()) { dbList = args[++i]; haveList = true; }
        else if (args[i] == "--chk-vers" && i + 1 < args.size()) { vers = args[++i]; haveVers = true; }
        else return fail("control: unknown or incomplete argument " + args[i]);
    }
    if (!haveList || !haveVers) return fail("control needs --db-list and --chk-vers");
    static const QRegularExpression list(QStringLiteral("^(\\[[A-Za-z0-9_$]+\\])*$"));
    if (!list.match(dbList).hasMatch()) return fail("control: --db-list must be bracketed database names, as \"[zuvohr][mrp]\"");
    out("INSERT INTO pointsdb.updel_db_list (id, db_list, chk_vers) VALUES (1, " + q(dbList) + ", " + q(vers) +
        ") ON DUPLICATE KEY UPDATE db_list=VALUES(db_list), chk_vers=VALUES(chk_vers);\n");
    return 0;
}

// The gateway's own account as the server names it.
QString baseAccount() {
    const zuvo::PlainCredentials p = zuvo::assemblePlainCredentials(zuvo::gatewayConfig());
    return q(p.baseLogin) + "@'%'";
}

// Regular expression of the table names a token stands for: the name itself
// and, for a suffix of 8, 6 or 4 zeros, the same name with digits there.
QString tablePattern(const QString& name) {
    auto literal = [](const QString& text) {
        QString out;
        for (const QChar c : text) {
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'_') out += u'\\';
            out += c;
        }
        return out;
    };
    // Case-sensitive: on a server that keeps letter case, "A" is not "a".
    QStringList alternatives{literal(name)};
    for (int n : {8, 6, 4})
        if (name.size() > n && name.endsWith(QString(n, u'0')))
            alternatives << literal(name.left(name.size() - n)) + "[0-9]{" + QString::number(n) + "}";
    return "(?-i)^(" + alternatives.join(u'|') + ")$";
}

// SQL making the program's own account and role hold exactly its tokens:
// the role is created when missing, emptied and given each token's privilege
// on the tables there are (an update or delete token also lets it read its
// table, which the statement's condition needs) and EXECUTE on the routines
// a token names; the program's account (derived from the gateway's
// credentials) holds that role alone and the view of its own write tokens.
// It runs as one block: when a step fails the role is left empty (it never
// holds half of its tokens) and the error is reported. Tokens are
// "[op(db-table)]".
QString roleSql(const QString& exe, const QStringList& tokens) {
    static const QRegularExpression one(QStringLiteral("^\\[(sel|ins|upd|del)\\(([^\\[\\]\\s,()-]+)-([^\\[\\]\\s,]+)\\)\\]$"));
    const QString role = q(zuvo::programRole(exe));
    const zuvo::PlainCredentials p = zuvo::assemblePlainCredentials(zuvo::gatewayConfig());
    const QString who = q(zuvo::programAccountLogin(p.baseLogin, exe)) + "@'%'";
    QString body = "  CREATE ROLE IF NOT EXISTS " + role + ";\n"
                   "  REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + role + ";\n";
    const QString account = accountSql(who, zuvo::programAccountPassword(p.basePassword.toUtf8(), exe));
    for (const QString& line : account.split(u'\n', Qt::SkipEmptyParts)) body += "  " + line + "\n";
    body += "  REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + who + ";\n"
            "  GRANT " + role + " TO " + who + ";\n"
            "  SET DEFAULT ROLE " + role + " FOR " + who + ";\n"
            "  GRANT SELECT, INSERT, DELETE ON zuvobase.updel_token_mine TO " + who + ";\n";
    static const QMap<QString, QString> privilege{{"sel", "SELECT"}, {"ins", "INSERT"}, {"upd", "UPDATE"}, {"del", "DELETE"}};
    // The server's own databases are never granted through a token.
    static const QStringList systemDbs{"mysql", "information_schema", "performance_schema", "sys"};
    for (const QString& tok : tokens) {
        const auto m = one.match(tok);
        if (!m.hasMatch() || systemDbs.contains(m.captured(2).toLower())) continue;  // grants nothing
        const QString db = q(m.captured(2)), pattern = q(tablePattern(m.captured(3)));
        QStringList privileges{privilege.value(m.captured(1))};
        if (m.captured(1) == "upd" || m.captured(1) == "del") privileges << "SELECT";
        for (const QString& priv : privileges)
            body += "  CALL zuvobase.grant_matching_tables(" + role + ", '" + priv + "', " + db + ", " + pattern + ");\n";
        body += "  CALL zuvobase.grant_matching_routines(" + role + ", " + db + ", " + pattern + ");\n";
    }
    // Earlier the gateway's own account held the programs' roles.
    body += "  BEGIN\n"
            "    DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN END;\n"
            "    REVOKE " + role + " FROM " + baseAccount() + ";\n"
            "  END;\n";
    return "DELIMITER //\n"
           "BEGIN NOT ATOMIC\n"
           "  DECLARE EXIT HANDLER FOR SQLEXCEPTION\n"
           "  BEGIN\n"
           "    REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + role + ";\n"
           "    RESIGNAL;\n"
           "  END;\n" +
           body +
           "END//\n"
           "DELIMITER ;\n";
}

// Tokens of a deciphered permission text, "[op(db-table)][op(db-table)]".
QStringList tokensOf(const QString& text) {
    static const QRegularExpression tok(QStringLiteral("\\[(sel|ins|upd|del)\\([^\\[\\]]*?\\)\\]"));
    QStringList out;
    for (auto it = tok.globalMatch(text); it.hasNext();) out << it.next().captured(0);
    return out;
}

int registerProgram(const QStringList& args) {
    if (args.isEmpty() || args[0].startsWith("--")) return fail("register needs a program file name");
    const QString exe = zuvo::exeNameOf(args[0]);
    QString manager, svrId = "0", version = zuvo::kGatewayVersion;
    QMap<QString, QString> lists;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (i + 1 >= args.size()) return fail("register: " + a + " needs a value");
        const QString& v = args.at(++i);
        if (a == "--manager") manager = v;
        else if (a == "--svr-id") svrId = v;
        else if (a == "--version") version = v;
        else if (a == "--ins" || a == "--upd" || a == "--del" || a == "--sel") lists[a.mid(2)] = v;
        else return fail("register: unknown argument " + a);
    }
    if (manager.isEmpty()) return fail("register needs --manager");
    if (isatty(STDOUT_FILENO)) return fail("register names the gateway's login; pipe it into the database client.");
    const zuvo::GatewayConfig& cfg = zuvo::gatewayConfig();
    const QString letter = zuvo::checkLetter(cfg.checkAlphabet, exe);
    if (letter.isEmpty())
        return fail("the base name of " + exe + " is longer than " + QString::number(cfg.checkAlphabet.size()) +
                    " characters; it has no check letter");
    QMap<QString, QByteArray> encoded;
    QStringList allTokens;
    for (const char* op : {"ins", "upd", "del", "sel"}) {
        QStringList tokens;
        const QString err = parseTokens(lists.value(op), op, tokens);
        if (!err.isEmpty()) return fail("register: --" + QString(op) + ": " + err);
        encoded[op] = zuvo::encodeTableList(tokens, cfg.tableListKey, cfg.cipher);
        allTokens += tokens;
    }
    out("START TRANSACTION;\n"
        "DELETE FROM zuvobase.update_engine WHERE exe_name=" + q(exe) + ";\n"
        "INSERT INTO zuvobase.update_engine (exe_name, mngm_code, ins_tbl, upd_tbl, del_tbl, sel_tbl, chk_svr, svr_id, updel_ver) VALUES (" +
        q(exe) + ", " + q(manager) + ", " + q(QString::fromLatin1(encoded["ins"])) + ", " +
        q(QString::fromLatin1(encoded["upd"])) + ", " + q(QString::fromLatin1(encoded["del"])) + ", " +
        q(QString::fromLatin1(encoded["sel"])) + ", " + q(letter) + ", " + q(svrId) + ", " + q(version) + ");\n"
        "COMMIT;\n" + roleSql(exe, allTokens));
    return 0;
}

// Reads the registry through the gateway's own account; every row of
// `exe` (all rows when empty) in the query.
bool readRegistry(zuvo::ZConnection& c, zuvo::ZQuery& qry, const QString& exe, QString& error) {
    const zuvo::GatewayConfig& cfg = zuvo::gatewayConfig();
    zuvo::Gateway& gw = c.gatewayOrOwn();
    zuvo::MySQL_Target(gw, QString(), cfg.primaryServer);
    c.hostName = cfg.primaryServer;
    c.database = "zuvobase";
    c.user = gw.state.baseLogin;
    c.password = gw.state.basePassword;
    c.properties = QStringList{"codepage=utf8"};
    qry.sql = QStringList{"Select exe_name,mngm_code,chk_svr,svr_id,updel_ver,updel_ver_real,ins_tbl,upd_tbl,del_tbl,sel_tbl "
                          "from update_engine" +
                          (exe.isEmpty() ? QString(" Order by exe_name")
                                         : " Where exe_name=\"" + zuvo::sqlEscape(exe) + "\"")};
    try {
        qry.open();
    } catch (const zuvo::DbError& e) {
        error = QString("cannot read the registry: ") + e.what();
        return false;
    }
    return true;
}

// For each registered program (or those named): its role in step with the
// tokens of its registry row and the tables that exist now.
int grants(const QStringList& args) {
    if (isatty(STDOUT_FILENO)) return fail("grants names the gateway's login; pipe it into the database client.");
    const zuvo::GatewayConfig& cfg = zuvo::gatewayConfig();
    QStringList wanted;
    for (const QString& a : args) wanted << zuvo::exeNameOf(a);
    zuvo::ZConnection c("registry");
    zuvo::ZQuery qry(&c);
    QString error;
    if (!readRegistry(c, qry, QString(), error)) return fail(error);
    QString sql;
    QStringList done;
    for (int r = 0; r < qry.recordCount(); ++r) {
        const QString exe = qry.fieldText("exe_name", r);
        if ((!wanted.isEmpty() && !wanted.contains(exe)) || done.contains(exe)) continue;
        // A program with two rows does not start; its first row is taken.
        QString text;
        try {
            for (const char* f : {"ins_tbl", "upd_tbl", "del_tbl", "sel_tbl"})
                text += QString::fromLatin1(zuvo::decodeTableList(qry.fieldBytes(f, r), cfg.tableListKey, cfg.cipher));
        } catch (const std::exception& e) {
            return fail(exe + ": " + e.what());
        }
        done << exe;
        sql += roleSql(exe, tokensOf(text));
    }
    for (const QString& w : wanted)
        if (!done.contains(w)) return fail(w + " is not registered");
    out(sql);
    return 0;
}

int show(const QStringList& args) {
    if (args.size() != 1) return fail("show needs one program file name");
    const QString exe = zuvo::exeNameOf(args[0]);
    const zuvo::GatewayConfig& cfg = zuvo::gatewayConfig();
    zuvo::ZConnection c("registry");
    zuvo::ZQuery qry(&c);
    QString error;
    if (!readRegistry(c, qry, exe, error)) return fail(error);
    if (qry.recordCount() == 0) return fail(exe + " is not registered");
    const QString expected = zuvo::checkLetter(cfg.checkAlphabet, exe);
    for (int r = 0; r < qry.recordCount(); ++r) {
        QString s;
        for (const char* f : {"exe_name", "mngm_code", "chk_svr", "svr_id", "updel_ver", "updel_ver_real"})
            s += QString("%1\t%2\n").arg(f, qry.fieldText(f, r));
        s += QString("check\t%1\n").arg(qry.fieldText("chk_svr", r) == expected ? "ok" : "MISMATCH (expected " + expected + ")");
        for (const char* f : {"ins_tbl", "upd_tbl", "del_tbl", "sel_tbl"}) {
            QString dec;
            try {
                dec = QString::fromLatin1(zuvo::decodeTableList(qry.fieldBytes(f, r), cfg.tableListKey, cfg.cipher));
            } catch (const std::exception& e) {
                dec = QString("UNREADABLE: ") + e.what();
            }
            s += QString("%1\t%2\n").arg(f, dec);
        }
        if (r + 1 < qry.recordCount()) s += "\n";
        out(s);
    }
    return 0;
}

// The suite's programs and their tokens: what each may read and write.
struct SuiteProgram {
    const char* name;
    const char* sel;
    const char* ins;
    const char* upd;
};
constexpr SuiteProgram kSuitePrograms[] = {
    {"hr_common_code",
     "[sel(zuvohr-hr_common_code)][sel(zuvohr-hr_common_code_value)][sel(zuvohr-hr_members)]",
     "[ins(zuvohr-hr_common_code)][ins(zuvohr-hr_common_code_value)]",
     "[upd(zuvohr-hr_common_code)][upd(zuvohr-hr_common_code_value)]"},
    {"zuvo-sql", "[sel(zuvohr-hr_common_code)][sel(zuvohr-hr_common_code_value)][sel(zuvohr-hr_members)]", "", ""},
    // the command-line bulk apply: reads the code groups (their rules), reads
    // and writes code values, nothing else
    {"zuvo-apply", "[sel(zuvohr-hr_common_code)][sel(zuvohr-hr_common_code_value)]",
     "[ins(zuvohr-hr_common_code_value)]", "[upd(zuvohr-hr_common_code_value)]"},
};

// Each program of the suite through register, with the options given
// (--manager, --svr-id, --version).
int registerSuite(const QStringList& options) {
    for (const SuiteProgram& p : kSuitePrograms) {
        QStringList args{QString::fromLatin1(p.name)};
        args += options;
        for (const auto& [op, tokens] : {std::pair{"--sel", p.sel}, std::pair{"--ins", p.ins}, std::pair{"--upd", p.upd}})
            if (*tokens) args << QString::fromLatin1(op) << QString::fromLatin1(tokens);
        if (const int rc = registerProgram(args); rc != 0) return rc;
    }
    return 0;
}

int suite(const QStringList& args) {
    for (int i = 0; i < args.size(); i += 2) {
        if (args[i] != "--manager" && args[i] != "--svr-id" && args[i] != "--version")
            return fail("suite: unknown argument " + args[i]);
        if (i + 1 >= args.size()) return fail("suite: " + args[i] + " needs a value");
    }
    return registerSuite(args);
}

// Everything a site's database needs before the first start, in the order
// the server needs it: the registry tables (and the procedure the grants
// use), the code tables, the accounts, the control row, then the programs'
// rows and their roles, whose grants reach the tables that now exist.
int siteSetup(const QStringList& args) {
    QString manager, dbList = QStringLiteral("[zuvohr][mrp][scm_pda]"), vers = QString::fromLatin1(zuvo::kGatewayVersion);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (i + 1 >= args.size()) return fail("site-setup: " + a + " needs a value");
        const QString& v = args.at(++i);
        if (a == "--manager") manager = v;
        else if (a == "--db-list") dbList = v;
        else if (a == "--chk-vers") vers = v;
        else return fail("site-setup: unknown argument " + a);
    }
    if (manager.isEmpty()) return fail("site-setup needs --manager CODE: the staff code that manages the suite's programs");
    if (isatty(STDOUT_FILENO)) return fail("site-setup writes credentials; pipe it into the database client.");
    // A manager the gateway does not know as a developer would have every
    // call of the programs refused.
    if (!zuvo::gatewayConfig().developerList.contains("[" + manager + "]"))
        return fail("site-setup: manager " + manager + " is not in lists/developers of " +
                    zuvo::Settings::instance().path());
    QFile codeTables(QStringLiteral(":/site/schema.sql"));
    if (!codeTables.open(QIODevice::ReadOnly)) return fail("the code tables' schema is missing from this program");
    if (const int rc = schema(); rc != 0) return rc;
    out(QString::fromUtf8(codeTables.readAll()));
    if (const int rc = accounts(); rc != 0) return rc;
    if (const int rc = control({"--db-list", dbList, "--chk-vers", vers}); rc != 0) return rc;
    return registerSuite({"--manager", manager});
}

}  // namespace

int main(int argc, char** argv) {
    zuvo::protectProcessMemory();  // it assembles the gateway's plain credentials
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == "-h" || args[0] == "--help") { usage(); return args.isEmpty() ? 2 : 0; }
    const QString cmd = args.takeFirst();
    try {
        if (cmd == "schema") return schema();
        if (cmd == "accounts") return accounts();
        if (cmd == "control") return control(args);
        if (cmd == "register") return registerProgram(args);
        if (cmd == "show") return show(args);
        if (cmd == "grants") return grants(args);
        if (cmd == "suite") return suite(args);
        if (cmd == "site-setup") return siteSetup(args);
    } catch (const zuvo::SettingsError& e) {
        return fail(e.what());
    }
    usage();
    return 2;
}

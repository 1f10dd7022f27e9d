/*
 * Admin keeps one MySQL client connection over a Unix socket, opened with multi-statement support
 * so exec can run whole scripts. rows, scalar and isNull read the first result set only. Query
 * errors throw std::runtime_error, while a failed connect aborts the process. run starts a suite
 * program through QProcess with the system environment plus extra variables.
 */
#include "testdb.h"

#include <mysql.h>

#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace testdb {

Admin::Admin() : Admin(qgetenv("ZUVO_DB_SOCKET")) {}

Admin::Admin(const QByteArray& sock) {
    m_ = mysql_init(nullptr);
    // Runs as root when the effective uid is 0, else as $USER, with no password. Host "localhost"
    // together with the socket path makes the client use the socket.
    const QByteArray user = geteuid() == 0 ? QByteArray("root") : qgetenv("USER");
    mysql_options(m_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(m_, "localhost", user.constData(), nullptr, nullptr, 0, sock.constData(),
                            CLIENT_MULTI_STATEMENTS)) {
        std::fprintf(stderr, "test database not reachable (%s): %s\n", sock.constData(), mysql_error(m_));
        std::abort();
    }
}

Admin::~Admin() { mysql_close(m_); }

void Admin::exec(const QString& sql) {
    // A script for the database client may change its delimiter (around
    // compound statements); the server takes the statements as they are,
    // each ended by ";".
    if (sql.contains(QLatin1String("DELIMITER "))) {
        // Example: after "DELIMITER //", the line "END //" becomes "END;" and the DELIMITER lines
        // themselves are dropped.
        QString plain, delimiter = QStringLiteral(";");
        for (QString line : sql.split(u'\n')) {
            if (line.startsWith(QLatin1String("DELIMITER "))) {
                delimiter = line.mid(10).trimmed();
                continue;
            }
            if (delimiter != QLatin1String(";") && line.trimmed().endsWith(delimiter))
                line = line.trimmed().chopped(delimiter.size()) + ";";
            plain += line + "\n";
        }
        return exec(plain);
    }
    const QByteArray q = sql.toUtf8();
    if (mysql_real_query(m_, q.constData(), q.size()) != 0)
        throw std::runtime_error(std::string(mysql_error(m_)) + " in: " + q.toStdString());
    // A later statement's error ends the list; it is reported too.
    for (;;) {
        // Each result must be stored and freed before mysql_next_result can move on; -1 means no
        // more results, and a positive value means a later statement failed.
        if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
        const int next = mysql_next_result(m_);
        if (next < 0) break;
        if (next > 0) throw std::runtime_error(std::string(mysql_error(m_)) + " in: " + q.toStdString());
    }
}

std::vector<QStringList> Admin::rows(const QString& sql) {
    const QByteArray q = sql.toUtf8();
    if (mysql_real_query(m_, q.constData(), q.size()) != 0)
        throw std::runtime_error(std::string(mysql_error(m_)) + " in: " + q.toStdString());
    std::vector<QStringList> out;
    MYSQL_RES* r = mysql_store_result(m_);
    // A statement without a result set, such as an UPDATE, yields no rows.
    if (!r) return out;
    const unsigned n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        unsigned long* len = mysql_fetch_lengths(r);
        QStringList l;
        // Lengths are used so that embedded zero bytes are kept; SQL NULL becomes a null QString.
        for (unsigned i = 0; i < n; ++i) l << (row[i] ? QString::fromUtf8(row[i], int(len[i])) : QString());
        out.push_back(l);
    }
    mysql_free_result(r);
    return out;
}

QString Admin::scalar(const QString& sql) {
    auto r = rows(sql);
    return r.empty() || r[0].isEmpty() ? QString() : r[0][0];
}

bool Admin::isNull(const QString& sql) {
    const QByteArray q = sql.toUtf8();
    if (mysql_real_query(m_, q.constData(), q.size()) != 0)
        throw std::runtime_error(mysql_error(m_));
    MYSQL_RES* r = mysql_store_result(m_);
    bool isnull = true;
    if (r) {
        // No result set, or no row, also counts as NULL.
        if (MYSQL_ROW row = mysql_fetch_row(r)) isnull = row[0] == nullptr;
        mysql_free_result(r);
    }
    return isnull;
}

QString bin(const QString& program) { return qEnvironmentVariable("ZUVO_BIN") + "/" + program; }

// A program name containing '/' is used as given; otherwise it is looked up in $ZUVO_BIN.
RunResult run(const QString& program, const QStringList& args, const QProcessEnvironment& extraEnv,
              int timeoutMs, const QByteArray& stdinData) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& k : extraEnv.keys()) env.insert(k, extraEnv.value(k));
    p.setProcessEnvironment(env);
    p.start(program.contains('/') ? program : bin(program), args);
    RunResult res;
    if (!p.waitForStarted(10000)) {
        res.err = "cannot start " + program;
        return res;
    }
    if (!stdinData.isEmpty()) p.write(stdinData);
    // The write channel is closed even without input, so programs that read stdin to EOF can
    // finish.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        res.err = "timed out";
    }
    // A killed or crashed process reports -1. After a timeout, err holds "timed out" followed by
    // whatever the program wrote to stderr.
    res.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    res.out += QString::fromUtf8(p.readAllStandardOutput());
    res.err += QString::fromUtf8(p.readAllStandardError());
    return res;
}

}  // namespace testdb

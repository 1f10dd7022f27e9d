#pragma once
// Writes through the gateway on the cluster (scripts/db up --galera, seeded)
// while nodes fail, and the check of what they left on every node. Each
// write appends its own number to the history of one row, so a write made
// twice shows its number twice and a lost one not at all. Rows of these
// writes begin with TGAL_.
#include <mysql.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "gateway/gateway.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "testdb.h"

namespace galtest {

inline QByteArray socketOf(int node) {
    const QList<QByteArray> s = qgetenv("ZUVO_DB_SOCKETS").split(' ');
    if (s.size() != 3 || qgetenv("ZUVO_DB_TOPOLOGY") != "galera") qFatal("no cluster: run through run_galera.sh");
    return s.at(node - 1);
}
inline QString address(int node) { return QStringLiteral("127.0.0.%1").arg(node); }

// scripts/db on this run's cluster (its state folder comes with ZUVO_STATE).
inline int dbScript(const QString& args) {
    const QString cmd = "'" + qEnvironmentVariable("ZUVO_ROOT") + "/scripts/db' " + args + " >/dev/null";
    return std::system(cmd.toUtf8().constData());
}
inline pid_t pidOf(int node) {
    QFile f(qEnvironmentVariable("ZUVO_STATE") + QStringLiteral("/mariadb-galera/%1/mysqld.pid").arg(node));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return pid_t(f.readAll().trimmed().toInt());
}
inline void signalNode(int node, int sig) {
    const pid_t p = pidOf(node);
    if (p > 0) ::kill(p, sig);
}
// SIGKILL, and back once the process is gone.
inline void killNode(int node) {
    const pid_t p = pidOf(node);
    if (p <= 0) return;
    ::kill(p, SIGKILL);
    for (int i = 0; i < 200 && ::kill(p, 0) == 0; ++i) QThread::msleep(50);
}

// One run of the program: its own gateway, a connection component as the
// window sets it up on `host`, initialized.
struct Program {
    zuvo::Gateway gateway;
    zuvo::Session session;
    zuvo::ZConnection conn{QStringLiteral("db_zuvohr")};
    zuvo::ZQuery qry;
    QString started;  // the initialization's result
    explicit Program(const QString& host, const QStringList& extraProperties = {}, bool mustStart = true) {
        const zuvo::Settings& s = zuvo::Settings::instance();
        session.staffCode = QStringLiteral("2017000001");
        conn.gateway = &gateway;
        conn.session = &session;
        conn.hostName = host;
        conn.database = QStringLiteral("zuvohr");
        conn.user = s.text("shell/slot1_login");
        conn.password = s.text("shell/slot1_password");
        conn.properties = QStringList{QStringLiteral("codepage=utf8")} + extraProperties;
        qry.setConnection(&conn);
        zuvo::Registry reg(zuvo::Registry::Hive::CurrentUser);
        if (!reg.openKey("\\zuvo\\Handle", true) || !reg.writeString(zuvo::currentExeName(), s.text("shell/token")))
            qFatal("cannot write the launch token");
        zuvo::MySQL_Init(conn, qry, started);
        if (mustStart && started != QLatin1String("Success: 20170424b"))
            qFatal("initialization failed: %s", qPrintable(started));
    }
    zuvo::GatewayResult append(const QString& row, int n) {
        QString out;
        return zuvo::MySQL_UpDel(conn, qry,
                                 QStringLiteral("update hr_common_code set history = concat(history, \" %1,\") "
                                                "where hr_code_id = \"%2\"").arg(n).arg(row),
                                 out);
    }
};

// Registers this program with the window's rights on the code tables.
inline void registerSelf(testdb::Admin& admin) {
    const auto r = testdb::run("zuvo-registry",
        {"register", zuvo::currentExeName(), "--manager", "2017000009", "--svr-id", "0", "--version", "20170424b",
         "--sel", "[sel(zuvohr-hr_common_code)][sel(zuvohr-hr_common_code_value)][sel(zuvohr-hr_members)]",
         "--ins", "[ins(zuvohr-hr_common_code)][ins(zuvohr-hr_common_code_value)]",
         "--upd", "[upd(zuvohr-hr_common_code)][upd(zuvohr-hr_common_code_value)]"});
    if (r.exitCode != 0) qFatal("zuvo-registry register failed: %s", qPrintable(r.err));
    admin.exec(r.out);
}

// What the writes of one row came to.
struct Tally {
    QList<int> acknowledged, unknown, refused;
    QStringList refusals;
    qint64 longestMs = 0;
    int count() const { return int(acknowledged.size() + unknown.size() + refused.size()); }
    void add(int n, const zuvo::GatewayResult& r, qint64 ms) {
        longestMs = std::max(longestMs, ms);
        if (r.ok) acknowledged << n;
        else if (r.unknown) unknown << n;
        else {
            refused << n;
            refusals << r.text;
        }
    }
};

// Writes numbered from `first` until `stop` says so (checked before each write).
template <typename Stop>
int writeUntil(Program& p, const QString& row, Tally& t, int first, Stop stop) {
    int n = first;
    while (!stop()) {
        QElapsedTimer w;
        w.start();
        const zuvo::GatewayResult r = p.append(row, n);
        t.add(n, r, w.elapsed());
        ++n;
    }
    return n;
}

// The row's history on one node once it has applied what the cluster
// committed. A node that was stopped and resumed believes itself in step for
// a few seconds after; its wait fails until it has rejoined, and is asked again.
inline QString historyOn(int node, const QString& row) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        try {
            testdb::Admin a(socketOf(node));
            a.exec("SET SESSION wsrep_sync_wait=1");
            return a.scalar("SELECT history FROM zuvohr.hr_common_code WHERE hr_code_id='" + row + "'");
        } catch (const std::exception& e) {
            if (t.elapsed() > 60000) throw;
            QThread::msleep(500);
        }
    }
}

struct Outcome {
    int duplicated = 0, lost = 0;
    int misreported = 0;  // refused, yet made
    bool sameOnAll = true;
};
// Every acknowledged number once, no number twice, the same text on the given nodes.
inline Outcome outcomeOf(const QString& row, const Tally& t, const QList<int>& nodes = {1, 2, 3}) {
    Outcome o;
    const QString text = historyOn(nodes.first(), row);
    for (int n : nodes.mid(1))
        if (historyOn(n, row) != text) o.sameOnAll = false;
    QMap<int, int> seen;
    static const QRegularExpression num(QStringLiteral("(\\d+),"));
    for (auto it = num.globalMatch(text); it.hasNext();) ++seen[it.next().captured(1).toInt()];
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > 1) o.duplicated += it.value() - 1;
    for (int n : t.acknowledged)
        if (!seen.contains(n)) ++o.lost;
    for (int n : t.refused)
        if (seen.contains(n)) ++o.misreported;
    return o;
}

}  // namespace galtest

// Per-call cost of the guarded select and the guarded write, beside the same
// work with the plain Connector/C API on one persistent connection of the same
// account and role. The two sides of each comparison run in turn (A B A B ...,
// ZUVO_BENCH_PAIRS pairs, default 7), each turn a batch of calls; every figure
// is printed as min / median / max, wall time and the client's own CPU time
// per call, and the ratio is taken pair by pair. The last line is the median
// ratio of the guarded select to the plain persistent query.
// Needs the private instance: eval "$(scripts/db env)" first.
#include <mysql.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "gateway/cipher.h"
#include "gateway/gateway_config.h"
#include "gateway/statement.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/registry.h"
#include "testdb.h"

using namespace zuvo;

namespace {

const char* kSelect = "select k, v from gwb_t where k = 1";
const char* kUpdate = "update gwb_t set v = v + 1 where k = 1";

struct Fixture {
    Session session;
    ZConnection conn{"db_bench"};
    ZQuery qry{&conn};
    PlainCredentials plain;
    QByteArray host = "127.0.0.1";
    QByteArray setRole;
    QString exe;
    unsigned port = 3306;
};
Fixture* fx = nullptr;

MYSQL* plainConnect() {
    MYSQL* m = mysql_init(nullptr);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // the program's own account reaches the table through the program's role, as the gateway's links do
    mysql_options(m, MYSQL_INIT_COMMAND, fx->setRole.constData());
    const QByteArray u = programAccountLogin(fx->plain.baseLogin, fx->exe).toUtf8();
    const QByteArray p = programAccountPassword(fx->plain.basePassword.toUtf8(), fx->exe);
    if (!mysql_real_connect(m, fx->host.constData(), u.constData(), p.constData(), nullptr, fx->port, nullptr, 0) ||
        mysql_select_db(m, "gwtest") != 0) {
        std::fprintf(stderr, "connect: %s\n", mysql_error(m));
        std::abort();
    }
    return m;
}

void plainSelect(MYSQL* m) {
    if (mysql_query(m, kSelect) != 0) std::abort();
    MYSQL_RES* r = mysql_store_result(m);
    int n = 0;
    while (mysql_fetch_row(r)) ++n;
    if (n != 1) std::abort();
    mysql_free_result(r);
}



QByteArray readLoad() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unknown\n");
}

double nowUs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// One turn: `calls` calls of `step`; wall and own CPU microseconds per call.
struct Turn {
    double wall, cpu;
};
Turn turn(const std::function<void()>& step, int calls) {
    const double w0 = nowUs(CLOCK_MONOTONIC), c0 = nowUs(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < calls; ++i) step();
    return {(nowUs(CLOCK_MONOTONIC) - w0) / calls, (nowUs(CLOCK_PROCESS_CPUTIME_ID) - c0) / calls};
}

struct Spread {
    double min, median, max;
};
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// A against B in turn; prints both sides and the pairwise ratios of wall and
// CPU time; returns the median wall ratio.
double compare(const char* title, const char* goal, const std::function<void()>& a, const char* aName,
               const std::function<void()>& b, const char* bName, int pairs, int calls) {
    turn(a, calls / 4);  // warm-up of both
    turn(b, calls / 4);
    std::vector<double> aw, ac, bw, bc, rw, rc;
    for (int i = 0; i < pairs; ++i) {
        const Turn ta = turn(a, calls), tb = turn(b, calls);
        aw.push_back(ta.wall);
        ac.push_back(ta.cpu);
        bw.push_back(tb.wall);
        bc.push_back(tb.cpu);
        rw.push_back(ta.wall / tb.wall);
        rc.push_back(ta.cpu / tb.cpu);
    }
    const auto line = [](const char* what, const char* unit, const std::vector<double>& v) {
        const Spread s = spread(v);
        std::printf("  %-34s min %8.2f%s  median %8.2f%s  max %8.2f%s\n", what, s.min, unit, s.median, unit, s.max, unit);
    };
    std::printf("\n%s (goal: %s); %d pairs of %d calls, interleaved\n", title, goal, pairs, calls);
    line((std::string(aName) + ", wall per call").c_str(), " us", aw);
    line((std::string(bName) + ", wall per call").c_str(), " us", bw);
    line((std::string(aName) + ", client CPU per call").c_str(), " us", ac);
    line((std::string(bName) + ", client CPU per call").c_str(), " us", bc);
    line("ratio, wall", "x ", rw);
    line("ratio, client CPU", "x ", rc);
    return spread(rw).median;
}

void setUp() {
    testdb::Admin admin;
    const GatewayConfig& cfg = gatewayConfig();
    const QString exe = currentExeName();
    admin.exec("CREATE TABLE IF NOT EXISTS gwtest.gwb_t (k INT PRIMARY KEY, v INT) ENGINE=InnoDB;"
               "REPLACE INTO gwtest.gwb_t VALUES (1, 0);");
    // registered as any program: its registry row and its server role
    const testdb::RunResult reg = testdb::run("zuvo-registry", {"register", exe, "--manager", "2017000009",
                                                                "--sel", "[sel(gwtest-gwb_t)]", "--upd", "[upd(gwtest-gwb_t)]"});
    if (reg.exitCode != 0) {
        std::fprintf(stderr, "zuvo-registry: %s\n", qPrintable(reg.err));
        std::exit(1);
    }
    admin.exec(reg.out);
    Registry hive(Registry::Hive::CurrentUser);
    hive.openKey("\\zuvo\\Handle", true);
    hive.writeString(exe, "[127.0.0.1][127.0.0.2][127.0.0.3]");

    fx = new Fixture;
    fx->setRole = "SET ROLE '" + programRole(exe).toUtf8() + "'";
    fx->exe = exe;
    fx->plain = assemblePlainCredentials(cfg);
    fx->port = unsigned(fx->conn.port);
    fx->session.staffCode = "2017000001";
    fx->conn.session = &fx->session;
    fx->conn.hostName = "127.0.0.1";
    fx->conn.database = "gwtest";
    fx->conn.properties = QStringList{"codepage=utf8"};
    QString result;
    MySQL_Init(fx->conn, fx->qry, result);
    if (result != "Success: 20170424b") {
        std::fprintf(stderr, "MySQL_Init: %s\n", qPrintable(result));
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    setUp();
    const int pairs = std::max(5, qEnvironmentVariableIntValue("ZUVO_BENCH_PAIRS") > 0
                                      ? qEnvironmentVariableIntValue("ZUVO_BENCH_PAIRS") : 7);
    MYSQL* plain = plainConnect();
    VirtualTable vt;
    QString out;
    const auto assign = [&] {
        MySQL_Assign(fx->conn, fx->qry, kSelect, out, vt);
        if (out != "1") {
            std::fprintf(stderr, "MySQL_Assign: %s\n", qPrintable(out));
            std::abort();
        }
    };
    const auto upDel = [&] {
        MySQL_UpDel(fx->conn, fx->qry, kUpdate, out);
        if (out != "1") {
            std::fprintf(stderr, "MySQL_UpDel: %s\n", qPrintable(out));
            std::abort();
        }
    };
    // The same update the way an exactly-once write runs it: one round trip,
    // a transaction that also records a write token.
    quint64 n = 0;
    const auto plainTokenUpdate = [&] {
        const QByteArray token = "bench" + QByteArray::number(qulonglong(++n)).rightJustified(27, '0');
        const QByteArray block = "BEGIN NOT ATOMIC START TRANSACTION; " + QByteArray(kUpdate) +
                                 "; INSERT INTO zuvobase.updel_token_mine (token, rows_changed, insert_id) VALUES ('" +
                                 token + "', ROW_COUNT(), LAST_INSERT_ID()); COMMIT; END";
        if (mysql_query(plain, block.constData()) != 0) {
            std::fprintf(stderr, "token write: %s\n", mysql_error(plain));
            std::abort();
        }
    };
    std::printf("load: %s", qPrintable(QString::fromLatin1(readLoad())));
    compare("P2-sized write: guarded update (MySQL_UpDel, exactly once) against the same update and its token in "
            "one round trip, plain persistent",
            "none of its own", upDel, "guarded update", plainTokenUpdate, "plain token write", pairs, 400);
    mysql_query(plain, "DELETE FROM zuvobase.updel_token_mine WHERE token LIKE 'bench%'");
    const double p1 = compare("P1 guarded select (MySQL_Assign on a kept link) against one persistent plain query, "
                              "same account and role",
                              "<= 1.5x, client CPU <= 2x", assign, "guarded select", [&] { plainSelect(plain); },
                              "plain persistent", pairs, 1000);
    mysql_close(plain);
    std::printf("load: %s", qPrintable(QString::fromLatin1(readLoad())));
    std::printf("guarded select / plain persistent: %.2fx\n", p1);
    return 0;
}

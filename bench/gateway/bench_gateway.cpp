// Per-call cost of the guarded select and the guarded write, beside the same
// work with the plain Connector/C API (a) connecting per call and (b) on one
// persistent connection, measured in the same run; prints the ratios.
// Needs the private instance: eval "$(scripts/db env)" first.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <QCoreApplication>
#include <cstdio>
#include <map>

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

MYSQL* plainConnect(bool strict = false) {
    MYSQL* m = mysql_init(nullptr);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // the session setting every gateway connection makes (one more round trip)
    if (strict)
        mysql_options(m, MYSQL_INIT_COMMAND,
                      "SET SESSION sql_mode='STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'");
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
    while (MYSQL_ROW row = mysql_fetch_row(r)) benchmark::DoNotOptimize(row);
    mysql_free_result(r);
}

void plainUpdate(MYSQL* m) {
    if (mysql_query(m, kUpdate) != 0) std::abort();
    benchmark::DoNotOptimize(mysql_affected_rows(m));
}

void BM_Assign(benchmark::State& st) {
    VirtualTable vt;
    QString out;
    for (auto _ : st) {
        MySQL_Assign(fx->conn, fx->qry, kSelect, out, vt);
        if (out != "1") { st.SkipWithError(qPrintable(out)); break; }
    }
}
void BM_PlainSelect_ConnectPerCall(benchmark::State& st) {
    for (auto _ : st) {
        MYSQL* m = plainConnect();
        plainSelect(m);
        mysql_close(m);
    }
}
void BM_PlainSelect_ConnectPerCallStrict(benchmark::State& st) {
    for (auto _ : st) {
        MYSQL* m = plainConnect(true);
        plainSelect(m);
        mysql_close(m);
    }
}
void BM_PlainSelect_Persistent(benchmark::State& st) {
    MYSQL* m = plainConnect();
    for (auto _ : st) plainSelect(m);
    mysql_close(m);
}
void BM_UpDel(benchmark::State& st) {
    QString out;
    for (auto _ : st) {
        MySQL_UpDel(fx->conn, fx->qry, kUpdate, out);
        if (out != "1") { st.SkipWithError(qPrintable(out)); break; }
    }
}
void BM_PlainUpdate_ConnectPerCall(benchmark::State& st) {
    for (auto _ : st) {
        MYSQL* m = plainConnect();
        plainUpdate(m);
        mysql_close(m);
    }
}
void BM_PlainUpdate_Persistent(benchmark::State& st) {
    MYSQL* m = plainConnect();
    for (auto _ : st) plainUpdate(m);
    mysql_close(m);
}
// The same update the way an exactly-once write runs it: a short transaction
// that also records a write token.
void BM_PlainUpdate_PersistentWithToken(benchmark::State& st) {
    MYSQL* m = plainConnect();
    mysql_query(m, "DELETE FROM zuvobase.updel_token WHERE token LIKE 'bench%'");
    quint64 n = 0;
    for (auto _ : st) {
        if (mysql_query(m, "START TRANSACTION") != 0) std::abort();
        plainUpdate(m);
        const QByteArray token = "'bench" + QByteArray::number(qulonglong(++n)).rightJustified(26, '0') + "'";
        const QByteArray record = "INSERT INTO zuvobase.updel_token (token, rows_changed) VALUES (" + token + ", 1)";
        if (mysql_query(m, record.constData()) != 0) std::abort();
        if (mysql_query(m, "COMMIT") != 0) std::abort();
    }
    mysql_query(m, "DELETE FROM zuvobase.updel_token WHERE token LIKE 'bench%'");
    mysql_close(m);
}

// Interleaved so that drift of the machine hits all of them alike.
BENCHMARK(BM_PlainSelect_ConnectPerCall)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Assign)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_PlainSelect_ConnectPerCallStrict)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_PlainSelect_Persistent)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_PlainUpdate_ConnectPerCall)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_UpDel)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_PlainUpdate_Persistent)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_PlainUpdate_PersistentWithToken)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                ns[r.benchmark_name()] = r.GetAdjustedRealTime();  // in the run's time unit
        ConsoleReporter::ReportRuns(runs);
    }
};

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
    benchmark::Initialize(&argc, argv);
    setUp();
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto ratio = [&](const char* a, const char* b) {
        if (!rep.ns.count(a) || !rep.ns.count(b)) return;
        std::printf("%-46s / %-52s = %.2fx\n", a, b, rep.ns[a] / rep.ns[b]);
    };
    std::printf("\nRatios (P1 goal: guarded select <= 2x a plain query on one persistent connection)\n");
    ratio("BM_Assign/min_time:2.000", "BM_PlainSelect_Persistent/min_time:1.000");
    ratio("BM_Assign/min_time:2.000", "BM_PlainSelect_ConnectPerCall/min_time:2.000");
    ratio("BM_Assign/min_time:2.000", "BM_PlainSelect_ConnectPerCallStrict/min_time:2.000");
    ratio("BM_PlainSelect_ConnectPerCallStrict/min_time:2.000", "BM_PlainSelect_ConnectPerCall/min_time:2.000");
    ratio("BM_UpDel/min_time:2.000", "BM_PlainUpdate_ConnectPerCall/min_time:2.000");
    ratio("BM_UpDel/min_time:2.000", "BM_PlainUpdate_Persistent/min_time:1.000");
    ratio("BM_UpDel/min_time:2.000", "BM_PlainUpdate_PersistentWithToken/min_time:1.000");
    if (rep.ns.count("BM_PlainUpdate_PersistentWithToken/min_time:1.000") && rep.ns.count("BM_PlainUpdate_Persistent/min_time:1.000"))
        std::printf("exactly-once cost per write (token transaction - plain autocommit): %.1f us\n",
                    rep.ns["BM_PlainUpdate_PersistentWithToken/min_time:1.000"] - rep.ns["BM_PlainUpdate_Persistent/min_time:1.000"]);
    benchmark::Shutdown();
    return 0;
}

/*
 * Starts a suite program by copying the session record's staff session and connection slot into
 * the connection, binding it to the session and gateway, then running MySQL_Init. Each failure
 * becomes a message and an exit code.
 */
#include "tools/suite_start.h"

#include <cstdio>

#include "gateway/zuvo_sql_updel.h"
#include "host/session_start.h"
#include "platform/app_control.h"

namespace zuvo::tools {

bool startSuiteProgram(const char* program, ZConnection& conn, ZQuery& qry, Session& session, Gateway& gateway,
                       int& exitCode) {
    PZuvoDllData rec = nullptr;
    GetZuvoData(&rec);
    if (!rec) {
        std::fprintf(stderr, "%s: no session record; start it through zuvo-shell\n", program);
        exitCode = kExitNoSession;
        return false;
    }
    session = sessionOf(*rec);
    conn.session = &session;
    conn.gateway = &gateway;
    // Without a slot for svrConn, the connection keeps its prior host and login.
    if (const auto slot = connectionSlotOf(*rec, session.svrConn)) {
        conn.hostName = slot->host;
        conn.database = slot->database;
        conn.user = slot->login;
        conn.password = slot->password;
    }
    conn.protocol = "mysql-5";
    conn.properties = QStringList{"codepage=utf8"};

    QString result;
    try {
        MySQL_Init(conn, qry, result);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        exitCode = kExitNoSession;
        return false;
    }
    // Both later failures report kExitNoServer when the gateway's init found no server, else
    // kExitRefused.
    const int refused = gateway.state.initFoundNoServer ? kExitNoServer : kExitRefused;
    if (terminationRequested()) {
        exitCode = refused;
        return false;
    }
    // Any other result is the gateway's refusal, printed as it came.
    if (result != initSuccessText()) {
        const QByteArray b = (result + "\n").toUtf8();
        std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
        exitCode = refused;
        return false;
    }
    return true;
}

}  // namespace zuvo::tools

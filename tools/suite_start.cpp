#include "tools/suite_start.h"

#include <cstdio>

#include "gateway/zuvo_sql_updel.h"
#include "host/zuvo_dll.h"
#include "platform/app_control.h"

namespace zuvo::tools {

bool startSuiteProgram(const char* program, ZConnection& conn, ZQuery& qry, int& exitCode) {
    PZuvoDllData rec = nullptr;
    GetZuvoData(&rec);
    if (!rec) {
        std::fprintf(stderr, "%s: no session record; start it through zuvo-shell\n", program);
        exitCode = kExitNoSession;
        return false;
    }
    staffCode = readShort(rec->mpst_code);
    staffName = readShort(rec->mpst_name);
    svrConn = rec->SvrConn;
    promptFlag = readShort(rec->prompt_ab);

    switch (svrConn) {
    case 1:
        conn.hostName = readShort(rec->DBHost_1st); conn.database = readShort(rec->DBName_1st);
        conn.user = readShort(rec->DBLogin_1st); conn.password = readShort(rec->DBPassword_1st);
        break;
    case 2:
        conn.hostName = readShort(rec->DBHost_2nd); conn.database = readShort(rec->DBName_2nd);
        conn.user = readShort(rec->DBLogin_2nd); conn.password = readShort(rec->DBPassword_2nd);
        break;
    case 3:
        conn.hostName = readShort(rec->DBHost_3rd); conn.database = readShort(rec->DBName_3rd);
        conn.user = readShort(rec->DBLogin_3rd); conn.password = readShort(rec->DBPassword_3rd);
        break;
    default:
        break;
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
    const int refused = gatewayState().initFoundNoServer ? kExitNoServer : kExitRefused;
    if (terminationRequested()) {
        exitCode = refused;
        return false;
    }
    if (result != initSuccessText()) {
        const QByteArray b = (result + "\n").toUtf8();
        std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
        exitCode = refused;
        return false;
    }
    return true;
}

}  // namespace zuvo::tools

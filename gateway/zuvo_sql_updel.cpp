// Placeholder until the gateway lands: every operation refuses.
#include "gateway/zuvo_sql_updel.h"

namespace zuvo {
QString staffCode, staffName, promptFlag;
int svrConn = 0;
bool adminStaff = false;
GatewayState& gatewayState() { static GatewayState s; return s; }
void MySQL_Target(const QString&, const QString&) {}
void MySQL_Init(ZConnection&, ZQuery&, QString& result) { result = "X:gateway not built"; }
void MySQL_Assign(ZConnection&, ZQuery&, const QString&, QString& out, VirtualTable&) { out = "X:gateway not built"; }
void MySQL_UpDel(ZConnection&, ZQuery&, const QString&, QString& out) { out = "X:gateway not built"; }
}  // namespace zuvo

// Placeholder until the connection component lands.
#include "gateway/connection.h"

namespace zuvo {
ZConnection::ZConnection(QString n) : name(std::move(n)), port(qEnvironmentVariableIntValue("ZUVO_DB_PORT") ? qEnvironmentVariableIntValue("ZUVO_DB_PORT") : 3306) {}
ZConnection::~ZConnection() { disconnect(); }
void ZConnection::connect() { throw DbError("connection component not built"); }
void ZConnection::disconnect() {}
void ZQuery::setConnection(ZConnection* c) { close(); conn_ = c; }
void ZQuery::open() { throw DbError("connection component not built"); }
void ZQuery::execSQL() { throw DbError("connection component not built"); }
void ZQuery::close() { active_ = false; }
QString ZQuery::fieldText(const QString&, int) const { return {}; }
qint64 ZQuery::fieldInt(const QString&, int) const { return 0; }
QByteArray ZQuery::fieldBytes(const QString&, int) const { return {}; }
}  // namespace zuvo

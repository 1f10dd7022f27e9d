#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

#include "gateway/virtual_table.h"

typedef struct st_mysql MYSQL;

namespace zuvo {

// The server names the account in its messages ("denied to user
// 'login'@'host'"); every such login is replaced by "****".
QString maskLogins(const QString& message);

// A failure of the database layer; what() is the server's or client's
// message, with the logins masked so no text that leaves the gateway names one.
struct DbError : std::runtime_error {
    explicit DbError(const QString& msg, unsigned code = 0)
        : std::runtime_error(maskLogins(msg).toStdString()), code(code) {}
    unsigned code;
};

// Client errors of a connection that was refused or lost before the server
// answered (2002, 2003, 2005, 2006, 2013, 2055). Only these are worth a
// reconnect and a second attempt; a statement the server answered with an
// error has run and is never sent again.
bool isConnectionLoss(unsigned code);

// Connection component over Connector/C. Login and password properties hold
// the marked or enciphered texts; only the connect step turns them into plain
// text, for the moment of connecting.
class ZConnection {
public:
    explicit ZConnection(QString name = {});
    ~ZConnection();
    ZConnection(const ZConnection&) = delete;
    ZConnection& operator=(const ZConnection&) = delete;

    QString name;                 // component name (part of gateway keys)
    QString hostName;
    QString database;
    QString user;
    QString password;
    QString protocol = "mysql-5";
    QStringList properties;       // driver parameter lines, e.g. "codepage=utf8"
    int port;                     // ZUVO_DB_PORT when set, else 3306
    bool readOnly = false;

    void connect();               // throws DbError
    void disconnect();
    bool connected() const { return mysql_ != nullptr; }
    MYSQL* handle() const { return mysql_; }

private:
    MYSQL* mysql_ = nullptr;
};

// Query component: a statement list run on its connection; a result is read
// whole into memory.
class ZQuery {
public:
    ZQuery() = default;
    explicit ZQuery(ZConnection* c) : conn_(c) {}

    void setConnection(ZConnection* c);
    ZConnection* connection() const { return conn_; }

    QStringList sql;              // lines joined by "\n" when run

    void open();                  // runs a statement with a result; connects on demand; throws DbError
    void execSQL();               // runs a statement without a result; throws DbError
    void close();
    bool active() const { return active_; }

    qint64 rowsAffected() const { return affected_; }
    int recordCount() const { return int(rows_.size()); }
    const QList<FieldDef>& fields() const { return fields_; }
    const std::vector<Row>& rows() const { return rows_; }

    // First row's fields (the gateway reads single-row results)
    QString fieldText(const QString& name, int row = 0) const;
    qint64 fieldInt(const QString& name, int row = 0) const;
    QByteArray fieldBytes(const QString& name, int row = 0) const;

private:
    ZConnection* conn_ = nullptr;
    bool active_ = false;
    qint64 affected_ = 0;
    QList<FieldDef> fields_;
    std::vector<Row> rows_;
};

}  // namespace zuvo

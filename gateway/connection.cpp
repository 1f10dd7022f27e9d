// Connection component over Connector/C. The connect step turns the marked or
// enciphered login and password into plain text only for mysql_real_connect
// and scrambles its local copies right after.
#include "gateway/connection.h"

#include <mysql.h>

#include <QDateTime>
#include <QRegularExpression>
#include <cstring>

#include "gateway/cipher.h"
#include "gateway/gateway_config.h"
#include "platform/clock.h"

namespace zuvo {
namespace {

// Session settings of every connection we open: strict (over-long texts are
// refused, not cut) and without ANSI_QUOTES / NO_BACKSLASH_ESCAPES, so that
// escaped double-quoted texts stay literal texts.
constexpr const char* kSessionInit =
    "SET SESSION sql_mode='STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'";

int defaultPort() {
    const int p = qEnvironmentVariableIntValue("ZUVO_DB_PORT");
    return p > 0 ? p : 3306;
}

// Overwrites the stack below the caller's frame, where the client library's
// password hashing left its working copies.
[[gnu::noinline]] void wipeStackBelow() {
    char area[64 * 1024];
    secureWipe(area, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

// Unmark (when marked) and decipher one credential with the day key.
QString plainOf(const QString& text, quint16 key, CipherConstants c, const char* what) {
    const QString hex = isMarked(text) ? unmark(text) : text;
    bool ok = false;
    const QByteArray bytes = fromHex(hex, &ok);
    if (!ok) throw DbError(QString("The %1 is not in cipher form; the connection refuses it.").arg(what));
    return decipher(bytes, key, c);
}

FieldType typeOf(const MYSQL_FIELD& f) {
    switch (f.type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24: case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR:
        return FieldType::Integer;
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL:
        return FieldType::Float;
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_DATE:
        return FieldType::DateTime;
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB: case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_VARCHAR:
        return f.charsetnr == 63 ? FieldType::Bytes : FieldType::Text;
    default:
        return FieldType::Text;
    }
}

QVariant valueOf(FieldType t, const char* data, unsigned long len, bool isUnsigned) {
    if (!data) return QVariant();
    const QByteArray raw(data, qsizetype(len));
    switch (t) {
    case FieldType::Integer:
        return isUnsigned ? QVariant(raw.toULongLong()) : QVariant(raw.toLongLong());
    case FieldType::Float:
        return QVariant(raw.toDouble());
    case FieldType::DateTime: {
        const QString s = QString::fromLatin1(raw);
        QDateTime dt = QDateTime::fromString(s, s.size() > 10 ? QStringLiteral("yyyy-MM-dd hh:mm:ss")
                                                              : QStringLiteral("yyyy-MM-dd"));
        if (!dt.isValid() && s.size() > 19)
            dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        return dt.isValid() ? QVariant(dt) : QVariant(s);  // zero dates stay text
    }
    case FieldType::Bytes:
        return QVariant(raw);
    case FieldType::Text:
        return QVariant(QString::fromUtf8(raw));
    }
    return QVariant();
}

}  // namespace

QString maskLogins(const QString& message) {
    // 'login'@'host' and 'login'@host, with the quote doubled or escaped inside
    static const QRegularExpression account(QStringLiteral("'(?:[^'\\\\]|''|\\\\.)*'@"));
    QString out = message;
    out.replace(account, QStringLiteral("'****'@"));
    return out;
}

bool isConnectionLoss(unsigned code) {
    switch (code) {
    case 2002: case 2003: case 2005: case 2006: case 2013: case 2055:
        return true;
    default:
        return false;
    }
}

ZConnection::ZConnection(QString n) : name(std::move(n)), port(defaultPort()) {}

ZConnection::~ZConnection() { disconnect(); }

void ZConnection::connect() {
    if (mysql_) return;
    if (hostName.trimmed().isEmpty()) throw DbError("No host name is set for the connection " + name + ".");

    const GatewayConfig& cfg = gatewayConfig();
    // Plain texts live only from here to the wipe right after the connect:
    // one UTF-16 and one UTF-8 copy each, both overwritten before release.
    const quint16 key = dayKey(cfg.dayKeyDigit, now().date());
    QString plainLogin, plainPass;
    try {
        plainLogin = plainOf(user, key, cfg.cipher, "login");
        plainPass = plainOf(password, key, cfg.cipher, "password");
    } catch (...) {
        secureWipe(plainLogin);
        throw;
    }
    QByteArray u = plainLogin.toUtf8(), p = plainPass.toUtf8();
    secureWipe(plainLogin);
    secureWipe(plainPass);

    MYSQL* m = mysql_init(nullptr);
    if (!m) {
        secureWipe(u);
        secureWipe(p);
        throw DbError("Out of memory for a database connection.");
    }
    QByteArray charset = "utf8mb4";
    for (const QString& line : properties) {
        const int eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QString k = line.left(eq).trimmed().toLower(), v = line.mid(eq + 1).trimmed().toLower();
        if (k == "codepage") charset = (v == "utf8" || v == "utf-8") ? "utf8mb4" : v.toLatin1();
    }
    mysql_options(m, MYSQL_SET_CHARSET_NAME, charset.constData());
    mysql_options(m, MYSQL_INIT_COMMAND, kSessionInit);
    const unsigned timeout = 10;
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    const my_bool noReconnect = 0;
    mysql_options(m, MYSQL_OPT_RECONNECT, &noReconnect);

    const QByteArray h = hostName.trimmed().toUtf8(), db = database.toUtf8();
    MYSQL* ok = mysql_real_connect(m, h.constData(), u.constData(), p.constData(),
                                   db.isEmpty() ? nullptr : db.constData(), unsigned(port), nullptr,
                                   CLIENT_MULTI_RESULTS);
    // The client library keeps its own copy of the password for a reconnect,
    // which is never made here (automatic reconnect is off).
    if (m->passwd) secureWipe(m->passwd, std::strlen(m->passwd));
    wipeStackBelow();
    if (!ok) {
        // The server's text names the login ("Access denied for user ..."):
        // the credentials stay out of every message.
        QByteArray msg(mysql_error(m));
        for (const QByteArray* secret : {&u, &p})
            if (secret->size() >= 2) msg.replace(QByteArrayView(*secret), QByteArrayView("****"));
        secureWipe(u);
        secureWipe(p);
        const DbError err(QString::fromUtf8(msg), mysql_errno(m));
        secureWipe(m->net.last_error, sizeof m->net.last_error);
        mysql_close(m);
        throw err;
    }
    // Scramble the local copies again (day-key cipher) before they are released.
    encipherInPlace(u, key, cfg.cipher);
    encipherInPlace(p, key, cfg.cipher);
    secureWipe(u);
    secureWipe(p);
    mysql_ = m;
}

void ZConnection::disconnect() {
    if (mysql_) {
        mysql_close(mysql_);
        mysql_ = nullptr;
    }
}

void ZQuery::setConnection(ZConnection* c) {
    close();
    conn_ = c;
}

namespace {

// Runs the statement list; throws DbError with the server's message.
MYSQL* runStatement(ZConnection* conn, const QStringList& sql) {
    if (!conn) throw DbError("The query has no connection.");
    if (!conn->connected()) conn->connect();
    MYSQL* m = conn->handle();
    const QByteArray text = sql.join('\n').toUtf8();
    if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
        // A lost connection is no longer usable: drop it so the next use reconnects.
        if (isConnectionLoss(err.code)) conn->disconnect();
        throw err;
    }
    return m;
}

// Reads the remaining results of a multi-result statement (procedure calls).
void drainResults(ZConnection* conn) {
    MYSQL* m = conn->handle();
    while (m && mysql_more_results(m)) {
        if (mysql_next_result(m) > 0) {
            const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
            if (isConnectionLoss(err.code)) conn->disconnect();
            throw err;
        }
        if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    }
}

}  // namespace

void ZQuery::open() {
    close();
    MYSQL* m = runStatement(conn_, sql);
    MYSQL_RES* res = mysql_store_result(m);
    if (!res) {
        if (mysql_field_count(m) != 0) {
            const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
            if (isConnectionLoss(err.code)) conn_->disconnect();
            throw err;
        }
        affected_ = qint64(mysql_affected_rows(m));
        drainResults(conn_);
        throw DbError("The statement returned no result set.");
    }
    const unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fs = mysql_fetch_fields(res);
    QList<FieldDef> defs;
    std::vector<bool> uns(n);
    for (unsigned i = 0; i < n; ++i) {
        FieldDef d;
        d.name = QString::fromUtf8(fs[i].name);
        d.type = typeOf(fs[i]);
        if (d.type == FieldType::Text) {
            const unsigned mb = fs[i].charsetnr == 45 || fs[i].charsetnr == 46 || fs[i].charsetnr >= 224 ? 4
                                : fs[i].charsetnr == 33 || fs[i].charsetnr == 83 || fs[i].charsetnr == 192 ? 3 : 1;
            d.size = int(fs[i].length / mb);
        }
        uns[i] = (fs[i].flags & UNSIGNED_FLAG) != 0;
        defs.append(d);
    }
    std::vector<Row> rows;
    rows.reserve(mysql_num_rows(res));
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
        unsigned long* lens = mysql_fetch_lengths(res);
        Row row;
        row.reserve(n);
        for (unsigned i = 0; i < n; ++i) row.append(valueOf(defs[i].type, r[i], lens[i], uns[i]));
        rows.push_back(std::move(row));
    }
    mysql_free_result(res);
    drainResults(conn_);
    fields_ = std::move(defs);
    rows_ = std::move(rows);
    affected_ = qint64(rows_.size());
    active_ = true;
}

void ZQuery::execSQL() {
    close();
    MYSQL* m = runStatement(conn_, sql);
    qint64 affected = 0;
    if (MYSQL_RES* res = mysql_store_result(m)) {
        mysql_free_result(res);
    } else if (mysql_field_count(m) != 0) {
        const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
        if (isConnectionLoss(err.code)) conn_->disconnect();
        throw err;
    }
    affected = qint64(mysql_affected_rows(m));
    if (affected < 0) affected = 0;
    drainResults(conn_);
    affected_ = affected;
}

void ZQuery::close() {
    active_ = false;
    fields_.clear();
    rows_.clear();
}

namespace {
int fieldPos(const QList<FieldDef>& fields, const QString& name) {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}
}  // namespace

QString ZQuery::fieldText(const QString& name, int row) const {
    const int f = fieldPos(fields_, name);
    if (f < 0) throw DbError("Field " + name + " not found.");
    if (row < 0 || row >= recordCount()) return {};
    const QVariant& v = rows_[size_t(row)][f];
    if (v.typeId() == QMetaType::QByteArray) return QString::fromLatin1(v.toByteArray());
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return v.toString();
}

qint64 ZQuery::fieldInt(const QString& name, int row) const {
    return fieldText(name, row).trimmed().toLongLong();
}

QByteArray ZQuery::fieldBytes(const QString& name, int row) const {
    const int f = fieldPos(fields_, name);
    if (f < 0) throw DbError("Field " + name + " not found.");
    if (row < 0 || row >= recordCount()) return {};
    const QVariant& v = rows_[size_t(row)][f];
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return v.toString().toLatin1();
}

}  // namespace zuvo

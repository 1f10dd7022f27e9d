// Connection component over Connector/C. The connect step turns the marked or
// enciphered login and password into plain text only for mysql_real_connect
// and scrambles its local copies right after.
#include "gateway/connection.h"

#include <errmsg.h>
#include <fcntl.h>
#include <poll.h>
#include <mysql.h>
#include <mysqld_error.h>
// After mysql.h, whose types it uses: the link's own wait bounds.
#include <ma_pvio.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "gateway/cipher.h"
#include "gateway/cluster.h"
#include "gateway/gateway.h"
#include "gateway/gateway_config.h"
#include "gateway/gateway_wait.h"
#include "ground/sql_text.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace zuvo {
namespace {

// Session settings of every connection we open: strict (over-long texts are
// refused, not cut) and without ANSI_QUOTES / NO_BACKSLASH_ESCAPES, so that
// escaped double-quoted texts stay literal texts.
// The server gives up a lock wait before the link's read time-out ends, so
// the wait ends once, with the server's text. A session whose program went
// away or fell silent is ended by the server itself soon after: idle (kept
// in the pool, or orphaned with an open transaction) for longer than a
// whole call's bound, or stuck sending or receiving for longer than one
// statement's time-out.
QByteArray sessionInitText(int statementTimeout) {
    const QByteArray net = QByteArray::number(std::max(1, statementTimeout));
    return "SET SESSION sql_mode='STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION', "
           "SESSION innodb_lock_wait_timeout=" +
           QByteArray::number(std::max(1, statementTimeout * 2 / 3)) +
           ", SESSION wait_timeout=" + QByteArray::number(kReconnectLoopSeconds + statementTimeout) +
           ", SESSION net_read_timeout=" + net + ", SESSION net_write_timeout=" + net;
}

// The same text for the same time-out: made once.
QByteArray sessionInit(int statementTimeout) {
    thread_local int lastTimeout = -1;
    thread_local QByteArray lastText;
    if (statementTimeout != lastTimeout) {
        lastText = sessionInitText(statementTimeout);
        lastTimeout = statementTimeout;
    }
    return lastText;
}

// Less than this left of a call is not worth a wait: the call's time is up.
constexpr qint64 kShortestWaitMs = 200;

// Link settings taken from the property lines.
struct LinkOptions {
    QByteArray charset = "utf8mb4";
    unsigned connectTimeout = kConnectTimeoutSeconds;
    unsigned readTimeout = kStatementTimeoutSeconds;
    unsigned writeTimeout = kStatementTimeoutSeconds;
};

LinkOptions readLinkOptions(const QStringList& properties) {
    LinkOptions o;
    for (const QString& line : properties) {
        const int eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QString k = line.left(eq).trimmed().toLower(), v = line.mid(eq + 1).trimmed().toLower();
        bool ok = false;
        const unsigned n = v.toUInt(&ok);
        if (k == "codepage") o.charset = (v == "utf8" || v == "utf-8") ? "utf8mb4" : v.toLatin1();
        else if (k == "mysql_opt_connect_timeout" && ok && n > 0) o.connectTimeout = n;
        else if (k == "mysql_opt_read_timeout" && ok && n > 0) o.readTimeout = n;
        else if (k == "mysql_opt_write_timeout" && ok && n > 0) o.writeTimeout = n;
    }
    return o;
}

// The options of the last property lines read, kept: they are asked at every connect.
LinkOptions linkOptions(const QStringList& properties) {
    thread_local QStringList lastProperties;
    thread_local std::optional<LinkOptions> last;
    if (!last || properties != lastProperties) {
        last = readLinkOptions(properties);
        lastProperties = properties;
    }
    return *last;
}

// Nothing of an open transaction or an unread result may pass to the next user.
bool cleanForReuse(MYSQL* m) {
    if (mysql_errno(m) != 0 && isConnectionLoss(mysql_errno(m))) return false;
    unsigned status = 0;
    if (mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return false;
    return (status & (SERVER_STATUS_IN_TRANS | SERVER_MORE_RESULTS_EXIST)) == 0;
}

// ZUVO_DB_PORT when set, else the settings' port. Settings that cannot be
// read leave 3306 here; the connect step reports them when it reads them.
int defaultPort() {
    const int p = qEnvironmentVariableIntValue("ZUVO_DB_PORT");
    if (p > 0) return p;
    try {
        return gatewayConfig().port;
    } catch (const SettingsError&) {
        return 3306;
    }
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

// How a fetched cell of the field is kept (converted only when read).
Row::Kind kindOf(FieldType t, bool isUnsigned) {
    switch (t) {
    case FieldType::Integer: return isUnsigned ? Row::Kind::UInt : Row::Kind::Int;
    case FieldType::Float: return Row::Kind::Float;
    case FieldType::DateTime: return Row::Kind::DateTime;
    case FieldType::Bytes: return Row::Kind::Bytes;
    case FieldType::Text: return Row::Kind::Text;
    }
    return Row::Kind::Text;
}

}  // namespace

QString maskLogins(const QString& message) {
    // 'login'@'host' and 'login'@host, with the quote doubled or escaped inside
    static const QRegularExpression account(QStringLiteral("'(?:[^'\\\\]|''|\\\\.)*'@"));
    // login@host as the account functions give it (quoted back by an error
    // that prints a value), with an address, localhost or % as the host
    static const QRegularExpression bare(QStringLiteral("[A-Za-z0-9_$.-]+@(?=\\d{1,3}(?:\\.\\d{1,3}){3}|localhost\\b|%)"));
    // `login`@`host`, as the server quotes an account in its role messages
    static const QRegularExpression quotedName(QStringLiteral("`(?:[^`]|``)*`@"));
    QString out = message;
    out.replace(account, QStringLiteral("'****'@"));
    out.replace(quotedName, QStringLiteral("`****`@"));
    out.replace(bare, QStringLiteral("****@"));
    return out;
}

bool isConnectionLoss(unsigned code) {
    switch (code) {
    case CR_CONNECTION_ERROR: case CR_CONN_HOST_ERROR: case CR_UNKNOWN_HOST:  // client: no link
    case CR_SERVER_GONE_ERROR: case CR_SERVER_LOST: case CR_SERVER_LOST_EXTENDED:  // client: link lost
    case ER_SERVER_SHUTDOWN:
    case ER_CONNECTION_KILLED:
        return true;
    default:
        return false;
    }
}

bool isCallTimeUp(unsigned code) { return code == kCallTimeUp; }


namespace {
DbError callTimeUp() {
    return DbError("The call's time ran out before the server answered.", kCallTimeUp);
}
}  // namespace

ZConnection::ZConnection(QString n) : name(std::move(n)), port(defaultPort()) {}

qint64 ZConnection::statementTimeoutMs() const { return qint64(linkOptions(properties).readTimeout) * 1000; }

void ZConnection::boundWait() {
    if (!mysql_) return;
    qint64 readMs = qint64(readTimeoutS_) * 1000, writeMs = qint64(writeTimeoutS_) * 1000;
    if (deadlineMs > 0) {
        const qint64 left = deadlineMs - gatewayOrOwn().nowMs();
        if (left < kShortestWaitMs) throw callTimeUp();
        readMs = std::min(readMs, left);
        writeMs = std::min(writeMs, left);
    }
    // The client library takes the link's waits from these, in milliseconds,
    // at every read and write.
    if (MARIADB_PVIO* pvio = mysql_->net.pvio) {
        pvio->timeout[PVIO_READ_TIMEOUT] = int(readMs);
        pvio->timeout[PVIO_WRITE_TIMEOUT] = int(writeMs);
    }
}

ZConnection::~ZConnection() { disconnect(); }

Gateway& ZConnection::gatewayOrOwn() const {
    if (gateway) return *gateway;
    if (!own_) own_ = std::make_unique<Gateway>();
    return *own_;
}

namespace {
// What a link key was made of: the key is asked at every connect, and the
// digest is made again only when a part changed.
struct KeyParts {
    QString hostName;
    int port = 0;
    QString database, user, password;
    QStringList properties;
    QString role, programAccount;
    bool operator==(const KeyParts&) const = default;
};
QByteArray linkDigest(const KeyParts& k) {
    // The credentials enter the key only as a digest of their stored (marked
    // or enciphered) texts: a link is reused only with the texts it was made with.
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString& part : {k.hostName.trimmed(), QString::number(k.port), k.database, k.user, k.password,
                                k.properties.join(QLatin1Char('\n')), k.role, k.programAccount}) {
        const QByteArray b = part.toUtf8();
        const quint32 n = quint32(b.size());
        h.addData(QByteArrayView(reinterpret_cast<const char*>(&n), sizeof n));
        h.addData(b);
    }
    return h.result();
}
}  // namespace

QByteArray ZConnection::linkKey() const {
    thread_local KeyParts lastParts;
    thread_local QByteArray lastKey;
    KeyParts parts{hostName, port, database, user, password, properties, role, programAccount};
    if (lastKey.isEmpty() || !(parts == lastParts)) {
        lastKey = linkDigest(parts);
        lastParts = std::move(parts);
    }
    return lastKey;
}


// ---- kept links ---------------------------------------------------------
// Links kept between uses, per target, and what was learnt of each server's
// token table. Only idle links are here; a link in use belongs to its
// connection object.
struct KeptLinks {
    struct Link {
        QByteArray key;
        MYSQL* mysql;
        unsigned long threadId;
        ZConnection::Binlog binlog;
        QElapsedTimer idle;
        QElapsedTimer made;  // since the link was made (real time)
        int resetWait = 0;   // what its reset still waits for when taken (see startLinkReset)
    };
    static constexpr std::size_t kMaxLinks = 8;
    std::vector<Link> links;
    // Raised by every drop: a link in use made before it is closed, not kept.
    unsigned generation = 1;
    // Servers (host and port) without a usable write-token table: writes there run
    // without a token, and an unknown outcome is reported instead of resent.
    QStringList withoutTokens;
    // Servers whose token table was seen to work (a clean-up or a token written):
    // only there does a write go in one round trip.
    QStringList withTokens;
    // Servers where a one-round-trip write's reply was seen to count the
    // statement's rows plus the token's own.
    QStringList countingWrites;

    ~KeptLinks() { clear(); }
    void clear() {
        for (Link& l : links) mysql_close(l.mysql);
        links.clear();
    }
    void dropKey(const QByteArray& key) {
        for (auto it = links.begin(); it != links.end();) {
            if (it->key == key) {
                mysql_close(it->mysql);
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
    void noteTokensWork(const QString& server) {
        if (!withTokens.contains(server)) withTokens.append(server);
    }
};

Gateway::Gateway() : links_(std::make_unique<KeptLinks>()) {}
Gateway::~Gateway() = default;

void Gateway::dropKeptLinks() {
    links_->clear();
    ++links_->generation;
    // What was learnt about the servers' token tables is learnt again.
    links_->withTokens.clear();
    links_->withoutTokens.clear();
    links_->countingWrites.clear();
}

int Gateway::keptLinkCount() const { return int(links_->links.size()); }


namespace {

// A kept link's check, through the wait hook.
bool linkAnswers(MYSQL* m) {
    int rc = 0;
    if (!runBlockingStep([&] { rc = mysql_ping(m); }, m)) rc = mysql_ping(m);
    return rc == 0;
}

// One connect attempt. Through the wait hook it runs on the worker with its
// own copies of the texts, and a cancel leaves it behind: whichever side
// comes last (the attempt or the cancelled caller) closes the handle.
MYSQL* realConnect(MYSQL* m, const QByteArray& host, const QByteArray& login, const QByteArray& pass,
                   const QByteArray& db, unsigned port) {
    struct Attempt {
        std::mutex lock;
        MYSQL* m = nullptr;
        QByteArray host, login, pass, db;
        unsigned port = 0;
        MYSQL* ok = nullptr;
        bool finished = false, abandoned = false;
    };
    const auto connectOnce = [](MYSQL* h, const QByteArray& hs, const QByteArray& l, const QByteArray& p,
                                const QByteArray& d, unsigned pt) {
        return mysql_real_connect(h, hs.constData(), l.constData(), p.constData(), d.isEmpty() ? nullptr : d.constData(),
                                  pt, nullptr, CLIENT_MULTI_RESULTS);
    };
    if (!waitHookActive()) return connectOnce(m, host, login, pass, db, port);
    auto a = std::make_shared<Attempt>();
    a->m = m;
    a->host = host;
    a->login = login;
    a->pass = pass;
    a->db = db;
    a->port = port;
    const auto attempt = [a, connectOnce] {
        MYSQL* ok = connectOnce(a->m, a->host, a->login, a->pass, a->db, a->port);
        if (a->m->passwd) secureWipe(a->m->passwd, std::strlen(a->m->passwd));
        secureWipe(a->login);
        secureWipe(a->pass);
        std::lock_guard l(a->lock);
        a->ok = ok;
        a->finished = true;
        if (a->abandoned) mysql_close(a->m);
    };
    try {
        if (!runBlockingStep(attempt, nullptr, true)) attempt();
    } catch (const DbError&) {
        std::lock_guard l(a->lock);
        a->abandoned = true;
        if (a->finished) mysql_close(a->m);
        throw;
    }
    return a->ok;
}

}  // namespace

namespace {
// A kept link is made clean before it waits for the next call: the server
// forgets the session's state (user variables, locks, temporary tables,
// prepared statements, the last insert id, settings; the database and the
// current role stay), then the link's own settings are made again. Nothing
// of one call reaches the next whatever its statement was. The role needs
// no second look: every login the gateway uses holds at most the one role
// its link takes (a program's own account holds its program's role alone),
// so no call can have taken another.
//
// Neither waits on the call that returns the link: the reset and the
// settings are sent one behind the other as the link goes back, and their
// replies are read when the link is next taken (by then they are there).
// Returns the events the reset still waits for (0: its reply is read), or -1
// when the link could not be made clean; it is then closed.
int startLinkReset(MYSQL* m, const QByteArray& init) {
    int failed = 0;
    const int wait = mysql_reset_connection_start(&failed, m);
    if (wait == 0 && failed != 0) return -1;
    if (mysql_send_query(m, init.constData(), static_cast<unsigned long>(init.size())) != 0) return -1;
    return wait;
}

// Reads the replies startLinkReset left on the link, waiting at most
// `waitMs` for them; false when the link did not come back clean.
bool finishLinkReset(MYSQL* m, int wait, int waitMs) {
    int failed = 0;
    while (wait != 0) {
        pollfd p{mysql_get_socket(m), 0, 0};
        if (wait & MYSQL_WAIT_READ) p.events |= POLLIN;
        if (wait & MYSQL_WAIT_WRITE) p.events |= POLLOUT;
        if (wait & MYSQL_WAIT_EXCEPT) p.events |= POLLPRI;
        int within = waitMs;
        if (wait & MYSQL_WAIT_TIMEOUT) within = std::min<int>(within, int(mysql_get_timeout_value_ms(m)));
        const int n = ::poll(&p, 1, std::max(0, within));
        if (n < 0 && errno == EINTR) continue;
        int ready = 0;
        if (n > 0) {
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) ready |= MYSQL_WAIT_READ;
            if (p.revents & POLLOUT) ready |= MYSQL_WAIT_WRITE;
            if (p.revents & POLLPRI) ready |= MYSQL_WAIT_EXCEPT;
        } else if (n == 0 && (wait & MYSQL_WAIT_TIMEOUT)) {
            ready = MYSQL_WAIT_TIMEOUT;
        } else {
            return false;  // no reply within the wait
        }
        wait = mysql_reset_connection_cont(&failed, m, ready);
    }
    if (failed != 0) return false;
    // The settings' reply; a statement's reply it is not.
    if (mysql_read_query_result(m) != 0 || mysql_field_count(m) != 0) return false;
    return cleanForReuse(m);
}
}  // namespace

void ZConnection::connect() {
    if (mysql_) return;
    throwIfCancelled();
    if (hostName.trimmed().isEmpty()) throw DbError("No host name is set for the connection " + name + ".");
    reused_ = false;
    if (keepLink && takeKeptLink()) return;
    freshNext_ = false;
    openLink();
}

bool ZConnection::takeKeptLink() {
    key_ = linkKey();
    KeptLinks& lp = gatewayOrOwn().links();
    if (freshNext_) {
        // The last link of this target broke: its kept siblings are suspect too.
        lp.dropKey(key_);
        return false;
    }
    for (auto it = lp.links.rbegin(); it != lp.links.rend(); ++it) {
        if (it->key != key_) continue;
        KeptLinks::Link l = std::move(*it);
        lp.links.erase(std::next(it).base());
        const LinkOptions opt = linkOptions(properties);
        mysql_ = l.mysql;
        threadId_ = l.threadId;
        made_ = l.made;
        readTimeoutS_ = opt.readTimeout;
        writeTimeoutS_ = opt.writeTimeout;
        // The replies of its reset, sent when it came back.
        qint64 waitMs = qint64(opt.readTimeout) * 1000;
        if (deadlineMs > 0) waitMs = std::clamp<qint64>(deadlineMs - gatewayOrOwn().nowMs(), 0, waitMs);
        if (!finishLinkReset(l.mysql, l.resetWait, int(waitMs))) {
            mysql_close(l.mysql);
            mysql_ = nullptr;
            return false;
        }
        l.resetWait = 0;
        // A link idle for a while may have been ended by the server;
        // the check is one of the call's bounded waits.
        if (l.idle.elapsed() > kKeptLinkIdleCheckMs) {
            try {
                boundWait();
            } catch (...) {
                mysql_ = nullptr;  // unused: back to the pool
                lp.links.push_back(std::move(l));
                throw;
            }
            bool answers = false;
            try {
                answers = linkAnswers(l.mysql);
            } catch (...) {
                discard();  // cancelled during the check: its session is ended later
                freshNext_ = false;
                throw;
            }
            if (!answers) {
                discard();
                freshNext_ = false;
                lp.dropKey(key_);
                return false;
            }
        }
        binlog_ = l.binlog;
        generation_ = lp.generation;
        reused_ = true;
        return true;
    }
    return false;
}

namespace {
// The link's options by its properties, its waits cut to what is left of
// the call: a link made late in a call gets what is left (whole seconds, as
// the client library takes them) and is never kept (`shortened`).
LinkOptions optionsWithin(const QStringList& properties, qint64 deadlineMs, qint64 nowMs, bool& shortened) {
    LinkOptions opt = linkOptions(properties);
    shortened = false;
    if (deadlineMs > 0) {
        const unsigned leftS = unsigned(std::clamp<qint64>((deadlineMs - nowMs) / 1000, 1, 3600));
        opt.connectTimeout = std::min(opt.connectTimeout, leftS);
        if (opt.readTimeout > leftS) {
            opt.readTimeout = leftS;
            shortened = true;
        }
        opt.writeTimeout = std::min(opt.writeTimeout, opt.readTimeout);
    }
    return opt;
}
}  // namespace

void ZConnection::openLink() {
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
    if (!programAccount.isEmpty()) {
        QByteArray programLogin = programAccountLogin(plainLogin, programAccount).toUtf8();
        QByteArray programPass = programAccountPassword(p, programAccount);
        secureWipe(u);
        secureWipe(p);
        u = std::move(programLogin);
        p = std::move(programPass);
    }
    secureWipe(plainLogin);
    secureWipe(plainPass);

    MYSQL* m = mysql_init(nullptr);
    if (!m) {
        secureWipe(u);
        secureWipe(p);
        throw DbError("Out of memory for a database connection.");
    }
    const LinkOptions opt = optionsWithin(properties, deadlineMs, gatewayOrOwn().nowMs(), shortened_);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, opt.charset.constData());
    const QByteArray init = sessionInit(int(opt.readTimeout));
    mysql_options(m, MYSQL_INIT_COMMAND, init.constData());
    // The role comes before any statement of the caller; a role the login
    // does not hold fails the connect.
    const QByteArray setRole = "SET ROLE '" + sqlEscape(role).toUtf8() + "'";
    if (!role.isEmpty()) mysql_options(m, MYSQL_INIT_COMMAND, setRole.constData());
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &opt.connectTimeout);
    // No statement may hold the window without limit: every read and write on
    // the link is bounded.
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &opt.readTimeout);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &opt.writeTimeout);
    const my_bool noReconnect = 0;
    mysql_options(m, MYSQL_OPT_RECONNECT, &noReconnect);
    // A kept link's reset is sent without waiting for its reply (startLinkReset).
    mysql_options(m, MYSQL_OPT_NONBLOCK, nullptr);

    const QByteArray h = hostName.trimmed().toUtf8(), db = database.toUtf8();
    // With a role the database is chosen once the role is taken.
    const bool dbAfterRole = !role.isEmpty() && !db.isEmpty();
    MYSQL* ok = nullptr;
    try {
        ok = realConnect(m, h, u, p, dbAfterRole ? QByteArray() : db, unsigned(port));
    } catch (const DbError&) {
        // Cancelled while connecting: the attempt was left to close its own handle.
        secureWipe(u);
        secureWipe(p);
        throw;
    }
    if (ok && dbAfterRole && mysql_select_db(m, db.constData()) != 0) ok = nullptr;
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
        // A login whose reply was lost may have made a session all the same
        // (its number came with the server's greeting): the next link ends it.
        if (const unsigned long greeted = mysql_thread_id(m); greeted != 0 && isConnectionLoss(err.code)) {
            lostThreadId_ = greeted;
            lostServer_ = hostName.trimmed() + ":" + QString::number(port);
            lostEnded_ = false;
            lostMade_.start();
        }
        secureWipe(m->net.last_error, sizeof m->net.last_error);
        mysql_close(m);
        throw err;
    }
    // Scramble the local copies again (day-key cipher) before they are released.
    encipherInPlace(u, key, cfg.cipher);
    encipherInPlace(p, key, cfg.cipher);
    secureWipe(u);
    secureWipe(p);
    if (const my_socket fd = mysql_get_socket(m); fd >= 0) {
        // No program this process starts (the office, a bridge, a shell) inherits the link.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    made_.start();
    mysql_ = m;
    threadId_ = mysql_thread_id(m);
    readTimeoutS_ = opt.readTimeout;
    writeTimeoutS_ = opt.writeTimeout;
    binlog_ = Binlog::Unknown;
    generation_ = gatewayOrOwn().links().generation;
    endLostSession();
}

namespace {
// One statement of the connection's own on its raw link, its result dropped;
// the server's error number, or 0.
unsigned rawExec(MYSQL* m, const QByteArray& sql, std::vector<QByteArray>* firstRow = nullptr) {
    if (mysql_real_query(m, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) return mysql_errno(m);
    if (MYSQL_RES* r = mysql_store_result(m)) {
        if (firstRow) {
            if (MYSQL_ROW row = mysql_fetch_row(r)) firstRow->push_back(row[0] ? QByteArray(row[0]) : QByteArray());
        }
        mysql_free_result(r);
    }
    return mysql_errno(m);
}
}  // namespace

void ZConnection::endLostSession() {
    if (!lostSessionPending() || !mysql_) return;
    // Thread ids are the server's own: another server's session of that
    // number is somebody else's.
    if (lostServer_ != hostName.trimmed() + ":" + QString::number(port)) return;
    try {
        boundWait();
    } catch (...) {
        return;
    }
    // Only a session of this login that the server has held since the lost
    // link was made is ours: after a restart its number may be another's.
    std::vector<QByteArray> row;
    unsigned err = rawExec(mysql_, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE " + lostSessionFilter(), &row);
    if (err == 0 && (row.empty() || row[0] == "0")) {
        lostEnded_ = true;  // gone already, or not ours to end
        return;
    }
    if (err == 0) err = rawExec(mysql_, "KILL CONNECTION " + QByteArray::number(qulonglong(lostThreadId_)));
    if (err == 0 || err == ER_NO_SUCH_THREAD) lostEnded_ = true;
    else if (isConnectionLoss(err)) discard();
}

QByteArray lostSessionCondition(unsigned long threadId, qint64 ageSeconds) {
    // Our session is of this login, and on a server that has run since the
    // lost link was made: after a restart the number is somebody else's.
    // (The server's uptime is in whole seconds; a second's slack either way.)
    return "ID = " + QByteArray::number(qulonglong(threadId)) +
           " AND USER = SUBSTRING_INDEX(USER(), '@', 1) AND (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
           "WHERE VARIABLE_NAME = 'UPTIME') + 2 >= " +
           QByteArray::number(ageSeconds);
}

QByteArray ZConnection::lostSessionFilter() const {
    return lostSessionCondition(lostThreadId_, lostMade_.isValid() ? lostMade_.elapsed() / 1000 : 0);
}

bool ZConnection::awaitLostSessionGone() {
    if (lostThreadId_ == 0) return true;
    if (!mysql_) return false;
    endLostSession();
    if (!mysql_ || !lostEnded_) return false;
    // The killed session rolls back or finishes its commit before it leaves
    // the server's list; only then does its work stand as it will stay.
    const QByteArray probe = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE " + lostSessionFilter();
    for (;;) {
        boundWait();
        std::vector<QByteArray> row;
        const unsigned err = rawExec(mysql_, probe, &row);
        if (err != 0) {
            const DbError e(QString::fromUtf8(mysql_error(mysql_)), err);
            if (isConnectionLoss(err)) discard();
            throw e;
        }
        if (!row.empty() && row[0] == "0") return true;
        QThread::msleep(20);
    }
}

void ZConnection::disconnect() {
    if (!mysql_) return;
    KeptLinks& lp = gatewayOrOwn().links();
    int resetWait = -1;
    if (keepLink && returnLink && !shortened_ && generation_ == lp.generation && cleanForReuse(mysql_))
        resetWait = startLinkReset(mysql_, sessionInit(int(readTimeoutS_)));
    if (resetWait >= 0) {
        if (lp.links.size() >= KeptLinks::kMaxLinks) {
            mysql_close(lp.links.front().mysql);
            lp.links.erase(lp.links.begin());
        }
        KeptLinks::Link l{key_, mysql_, threadId_, binlog_, {}, made_, resetWait};
        l.idle.start();
        lp.links.push_back(std::move(l));
    } else {
        mysql_close(mysql_);
    }
    mysql_ = nullptr;
}

void ZConnection::discard() {
    if (mysql_) {
        lostThreadId_ = threadId_;
        lostMade_ = made_;
        lostServer_ = hostName.trimmed() + ":" + QString::number(port);
        lostEnded_ = false;
        mysql_close(mysql_);
        mysql_ = nullptr;
    }
    freshNext_ = true;
}

void ZQuery::setConnection(ZConnection* c) {
    close();
    conn_ = c;
}

namespace {

// With a wait hook, runs a query step on the worker and returns true. The
// link is made first, on the caller's side, so a cancel can leave a connect
// attempt behind and shut down the link of a statement.
bool offloaded(ZConnection* conn, const std::function<void()>& step) {
    if (!conn || !waitHookActive()) return false;
    if (!conn->connected()) conn->connect();
    return runBlockingStep(step, conn->handle());
}

// Runs the statement list; throws DbError with the server's message.
MYSQL* sendStatements(ZConnection* conn, const QStringList& sql) {
    if (!conn) throw DbError("The query has no connection.");
    if (!conn->connected()) conn->connect();
    conn->boundWait();
    MYSQL* m = conn->handle();
    const QByteArray text = sql.join('\n').toUtf8();
    if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
        // A lost connection is no longer usable: drop it so the next use reconnects.
        if (isConnectionLoss(err.code)) conn->discard();
        throw err;
    }
    return m;
}

// Reads the remaining results of a multi-result statement (procedure calls).
void drainResults(ZConnection* conn) {
    MYSQL* m = conn->handle();
    while (m && mysql_more_results(m)) {
        conn->boundWait();
        if (mysql_next_result(m) > 0) {
            const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
            if (isConnectionLoss(err.code)) conn->discard();
            throw err;
        }
        if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    }
}

// Takes the current statement's result and drops it, keeping its first row in
// `firstRow` when asked. An error in the result throws; a lost link is dropped.
void takeResult(ZConnection* conn, std::vector<QByteArray>* firstRow = nullptr) {
    MYSQL* m = conn->handle();
    if (MYSQL_RES* res = mysql_store_result(m)) {
        if (firstRow) {
            if (MYSQL_ROW r = mysql_fetch_row(res)) {
                const unsigned long* lens = mysql_fetch_lengths(res);
                for (unsigned i = 0; i < mysql_num_fields(res); ++i)
                    firstRow->push_back(r[i] ? QByteArray(r[i], qsizetype(lens[i])) : QByteArray());
            }
        }
        mysql_free_result(res);
    } else if (mysql_field_count(m) != 0) {
        const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
        if (isConnectionLoss(err.code)) conn->discard();
        throw err;
    }
}

}  // namespace

void ZQuery::open() {
    if (offloaded(conn_, [this] { open(); })) return;
    close();
    MYSQL* m = sendStatements(conn_, sql);
    // Rows are read as they arrive and kept once, in our own form: the client
    // library never holds the whole result beside ours.
    MYSQL_RES* res = mysql_use_result(m);
    if (!res) {
        if (mysql_field_count(m) != 0) {
            const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
            if (isConnectionLoss(err.code)) conn_->discard();
            throw err;
        }
        affected_ = qint64(mysql_affected_rows(m));
        drainResults(conn_);
        throw DbError("The statement returned no result set.");
    }
    const unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fs = mysql_fetch_fields(res);
    QList<FieldDef> defs;
    std::vector<Row::Kind> kinds(n);
    for (unsigned i = 0; i < n; ++i) {
        FieldDef d;
        d.name = QString::fromUtf8(fs[i].name);
        d.type = typeOf(fs[i]);
        if (d.type == FieldType::Text) {
            const unsigned mb = fs[i].charsetnr == 45 || fs[i].charsetnr == 46 || fs[i].charsetnr >= 224 ? 4
                                : fs[i].charsetnr == 33 || fs[i].charsetnr == 83 || fs[i].charsetnr == 192 ? 3 : 1;
            d.size = int(fs[i].length / mb);
        }
        kinds[i] = kindOf(d.type, (fs[i].flags & UNSIGNED_FLAG) != 0);
        defs.append(d);
    }
    std::vector<Row> rows;
    try {
        while (MYSQL_ROW r = mysql_fetch_row(res)) {
            const unsigned long* lens = mysql_fetch_lengths(res);
            rows.push_back(Row::fromFetched(int(n), r, lens, kinds.data()));
            // Rows that keep coming slowly stay within the call's bound too.
            if (rows.size() % 256 == 0) conn_->boundWait();
        }
    } catch (const DbError&) {
        // The call's time ran out in the middle of the rows: the link, with
        // its unread rest, is dropped and its session ended.
        mysql_free_result(res);
        conn_->discard();
        throw;
    }
    const unsigned fetchErr = mysql_errno(m);
    if (fetchErr != 0) {
        // The link broke or the server gave up in the middle of the rows.
        const DbError err(QString::fromUtf8(mysql_error(m)), fetchErr);
        mysql_free_result(res);
        conn_->discard();
        throw err;
    }
    mysql_free_result(res);
    drainResults(conn_);
    rows.shrink_to_fit();
    fields_ = std::move(defs);
    rows_ = std::move(rows);
    affected_ = qint64(rows_.size());
    active_ = true;
}

void ZQuery::execSQL() {
    if (offloaded(conn_, [this] { execSQL(); })) return;
    close();
    MYSQL* m = sendStatements(conn_, sql);
    takeResult(conn_);
    qint64 affected = qint64(mysql_affected_rows(m));
    if (affected < 0) affected = 0;
    drainResults(conn_);
    affected_ = affected;
}

// ---- exactly-once writes ------------------------------------------------------

namespace {

// The write tokens of the link's own login (a view of the token table).
constexpr const char* kTokenTable = "zuvobase.updel_token_mine";
// Message of the write block's own signal when the statement changed more rows than allowed.
constexpr const char* kTooManyRowsText = "zuvo: the write changed more rows than allowed";

DbError tooManyRows(qint64 bound) {
    return DbError(QString("The write changed more than %1 row(s); it was rolled back.").arg(bound), kTooManyRowsChanged);
}
const char* const kUnknownOutcome =
    "The link broke after the statement was sent; its outcome is unknown and it was not sent again.";

QString serverOf(const ZConnection* c) { return c->hostName.trimmed() + ":" + QString::number(c->port); }

// A write the server could not finish committing (1180: a cluster node lost
// quorum during the commit) may stand on the other nodes; a write whose own
// token is already recorded (1062 naming the token) was committed by an
// earlier attempt. Either way its outcome is read from its token, never
// taken as refused.
bool settledByToken(const DbError& e, const QByteArray& token, const ZConnection* conn) {
    return (e.code == ER_ERROR_DURING_COMMIT && conn->clusterNode) ||
           (e.code == ER_DUP_ENTRY && !token.isEmpty() && QByteArray(e.what()).contains(token));
}

// Sends one statement of our own on the link, within the call's bound; a
// refusal throws and a lost link is dropped.
MYSQL* sendOwn(ZConnection* conn, const QByteArray& sql) {
    MYSQL* m = conn->handle();
    if (!m) throw DbError("The query has no connection.", CR_SERVER_GONE_ERROR);
    conn->boundWait();
    if (mysql_real_query(m, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
        if (isConnectionLoss(err.code)) conn->discard();
        throw err;
    }
    return m;
}

// One statement of our own on the link; a result is read and dropped.
void runOwn(ZConnection* conn, const QByteArray& sql, std::vector<QByteArray>* firstRow = nullptr) {
    sendOwn(conn, sql);
    takeResult(conn, firstRow);
}

// Ends an open transaction after a refusal; a link that cannot is dropped.
void rollBack(ZConnection* conn) {
    try {
        runOwn(conn, "ROLLBACK");
    } catch (...) {
        conn->discard();
    }
}

// 32 hex digits: the time in milliseconds (12) and 80 random bits (20). Tokens
// made later sort later, so recording one adds to the end of the token
// table's key instead of a random page of a table that holds a day of writes.
QByteArray newToken() {
    quint32 w[3];
    QRandomGenerator::system()->fillRange(w, 3);
    const QByteArray time = QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 16).rightJustified(12, '0').right(12);
    return time + QByteArray(reinterpret_cast<const char*>(w), sizeof w).toHex().left(20);
}

}  // namespace

void ZQuery::execWriteOnce(bool oneStatement) {
    close();
    gtidKnown_ = false;
    lookedUp_ = false;
    writeToken_ = newToken();
    writeState_ = WriteState::NotSent;
    runWrite(false, oneStatement);
}

void ZQuery::execWriteAgain(bool oneStatement) {
    close();
    gtidKnown_ = false;
    lookedUp_ = false;
    if (writeState_ != WriteState::Unknown) {
        // Nothing of the write reached the server: it is simply run.
        if (writeToken_.isEmpty()) writeToken_ = newToken();
        writeState_ = WriteState::NotSent;
        runWrite(false, oneStatement);
        return;
    }
    runWrite(true, oneStatement);
}

namespace {
// Anonymous compound statements (with a transaction inside) are
// run by the MariaDB server from 10.1.1 on.
bool runsCompoundStatements(MYSQL* m) {
    return std::strstr(mysql_get_server_info(m), "MariaDB") != nullptr && mysql_get_server_version(m) >= 100101;
}

// The transaction id a write's reply reports (the server tracks last_gtid for
// the session), or nothing when the reply carries none.
std::optional<QString> trackedGtid(MYSQL* m) {
    const char* data = nullptr;
    size_t length = 0;
    bool isValue = false, wanted = false;
    for (int r = mysql_session_track_get_first(m, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length); r == 0;
         r = mysql_session_track_get_next(m, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length)) {
        // Names and values come in turn.
        if (isValue && wanted) return QString::fromLatin1(data, qsizetype(length));
        if (!isValue) wanted = QByteArrayView(data, qsizetype(length)) == QByteArrayView("last_gtid");
        isValue = !isValue;
    }
    return std::nullopt;
}

// Once per link that writes in one round trip: the server is asked to report
// each commit's transaction id in its reply, and whether it keeps a binary
// log at all (without one no commit has an id to wait for). A server that
// cannot tell counts as logging, so its writes ask for their id.
void learnLinkBinlog(ZConnection* conn) {
    try {
        runOwn(conn, "SET SESSION session_track_system_variables = "
                     "CONCAT_WS(',', NULLIF(@@session.session_track_system_variables, ''), 'last_gtid')");
    } catch (const DbError& e) {
        if (isConnectionLoss(e.code)) throw;
    }
    ZConnection::Binlog binlog = ZConnection::Binlog::On;
    try {
        std::vector<QByteArray> row;
        runOwn(conn, "SELECT @@log_bin", &row);
        if (!row.empty() && row[0] == "0") binlog = ZConnection::Binlog::Off;
    } catch (const DbError& e) {
        if (isConnectionLoss(e.code)) throw;
    }
    conn->setLinkBinlog(binlog);
}
}  // namespace

bool ZQuery::runWriteCompound(const QString& server) {
    MYSQL* m = conn_->handle();
    const QByteArray quotedToken = "'" + writeToken_ + "'";
    // Nothing is declared in the block, so no name in the statement can mean
    // anything but what it means on its own; the statement starts on the
    // first line, so a server message naming a line names the statement's
    // own. ROW_COUNT() and LAST_INSERT_ID() in the token's insert are the
    // statement's (the token table has no counter). The block sends no rows:
    // its one reply counts the statement's rows and the token's together and
    // carries the commit's transaction id when the server tracks it.
    // With a bound on the rows, the token's record (the statement's count as
    // the server has it) is checked before the commit; above the bound the
    // block rolls back and ends with its own signal.
    QByteArray bound;
    if (maxRowsChanged >= 0)
        bound = QByteArray("IF (SELECT rows_changed FROM ") + kTokenTable + " WHERE token = " + quotedToken + ") > " +
                QByteArray::number(maxRowsChanged) + " THEN ROLLBACK; SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '" +
                kTooManyRowsText + "'; END IF; ";
    const QByteArray text = "BEGIN NOT ATOMIC START TRANSACTION; " + sql.join('\n').toUtf8() + "\n; INSERT INTO " +
                            kTokenTable + " (token, rows_changed, insert_id) VALUES (" + quotedToken +
                            ", ROW_COUNT(), LAST_INSERT_ID()); " + bound + "COMMIT; END";
    conn_->boundWait();
    writeState_ = WriteState::Unknown;
    if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        const QString serverText = QString::fromUtf8(mysql_error(m));
        const DbError err(serverText, mysql_errno(m));
        if (isConnectionLoss(err.code)) {
            conn_->discard();
            throw err;
        }
        if (settledByToken(err, writeToken_, conn_)) {
            // Closing the link ends what the block left open.
            conn_->discard();
            throw err;
        }
        // A refusal ends the block with its transaction still open (an error
        // reply does not say so): it is ended here, without the write.
        rollBack(conn_);
        writeState_ = WriteState::NotSent;
        if (err.code == ER_PARSE_ERROR || err.code == ER_SP_BADSTATEMENT) return false;  // nothing of it ran
        writeState_ = WriteState::Done;  // refused by the server: nothing written
        if (err.code == ER_SIGNAL_EXCEPTION && serverText == QLatin1String(kTooManyRowsText))
            throw tooManyRows(maxRowsChanged);
        if (serverText.contains(QLatin1String("updel_token"))) {
            writeState_ = WriteState::NotSent;
            conn_->gatewayOrOwn().links().withTokens.removeAll(server);  // the token table went away: statement by statement
            return false;
        }
        throw err;
    }
    // Committed. Until its count is known a lost link leaves the outcome to
    // the token's look-up, as for any write whose reply did not arrive.
    takeResult(conn_);
    const qint64 counted = qint64(mysql_affected_rows(m));
    const std::optional<QString> gtid = trackedGtid(m);
    drainResults(conn_);
    // The reply's count includes the token's own row. Where that is not yet
    // seen to hold on this server, the token's record is read back and decides.
    affected_ = std::max<qint64>(counted - 1, 0);
    if (counted < 1 || !conn_->gatewayOrOwn().links().countingWrites.contains(server)) {
        std::vector<QByteArray> found;
        try {
            runOwn(conn_, QByteArray("SELECT rows_changed FROM ") + kTokenTable + " WHERE token = " + quotedToken, &found);
        } catch (const DbError& e) {
            if (isConnectionLoss(e.code)) throw;
        }
        if (!found.empty()) {
            affected_ = found[0].toLongLong();
            if (counted == affected_ + 1) conn_->gatewayOrOwn().links().countingWrites.append(server);
        }
    }
    writeState_ = WriteState::Done;
    noteWriteGtid(gtid);
    return true;
}

void ZQuery::noteWriteGtid(const std::optional<QString>& gtid) {
    // Later reads on a replica wait for this id; a server without a binary
    // log gives none and nothing is waited for.
    if (gtid) {
        gtid_ = *gtid;
        gtidKnown_ = true;
    } else if (conn_->linkBinlog() == ZConnection::Binlog::Off) {
        gtid_.clear();
        gtidKnown_ = true;
    }
}

namespace {
// Every row of a statement of our own, each as its fields' texts.
std::vector<std::vector<QByteArray>> runOwnRows(ZConnection* conn, const QByteArray& sql) {
    MYSQL* m = sendOwn(conn, sql);
    std::vector<std::vector<QByteArray>> rows;
    MYSQL_RES* res = mysql_store_result(m);
    if (!res) {
        const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
        if (isConnectionLoss(err.code)) conn->discard();
        throw err;
    }
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
        const unsigned long* lens = mysql_fetch_lengths(res);
        std::vector<QByteArray> row;
        for (unsigned i = 0; i < mysql_num_fields(res); ++i)
            row.push_back(r[i] ? QByteArray(r[i], qsizetype(lens[i])) : QByteArray());
        rows.push_back(std::move(row));
    }
    mysql_free_result(res);
    return rows;
}
}  // namespace

bool ZQuery::execWriteBlock(const QList<QByteArray>& statements) {
    if (offloaded(conn_, [&, this] { execWriteBlock(statements); })) return writeState_ == WriteState::Done;
    close();
    gtidKnown_ = false;
    lookedUp_ = false;
    blockAffected_.clear();
    blockTokens_.clear();
    writeState_ = WriteState::None;
    if (!conn_) throw DbError("The query has no connection.");
    if (!conn_->connected()) conn_->connect();
    const QString server = serverOf(conn_);
    const KeptLinks& known = conn_->gatewayOrOwn().links();
    if (known.withoutTokens.contains(server) || !known.withTokens.contains(server) ||
        !runsCompoundStatements(conn_->handle()))
        return false;
    if (conn_->linkBinlog() == ZConnection::Binlog::Unknown) learnLinkBinlog(conn_);
    for (qsizetype i = 0; i < statements.size(); ++i) blockTokens_ << newToken();
    writeState_ = WriteState::NotSent;
    return runWriteBlock(statements);
}

bool ZQuery::execWriteBlockAgain(const QList<QByteArray>& statements) {
    if (offloaded(conn_, [&, this] { execWriteBlockAgain(statements); })) return writeState_ == WriteState::Done;
    close();
    gtidKnown_ = false;
    lookedUp_ = false;
    if (!conn_) throw DbError("The query has no connection.");
    if (!conn_->connected()) conn_->connect();
    if (writeState_ == WriteState::Unknown) {
        // As for a single write: the old session is gone first, then its
        // tokens are read without locking.
        if (!conn_->awaitLostSessionGone()) throw DbError(QString::fromLatin1(kUnknownOutcome), CR_SERVER_LOST);
        if (readBlockTokens()) {
            lookedUp_ = true;
            writeState_ = WriteState::Done;
            return true;
        }
    }
    if (blockTokens_.size() != statements.size()) return false;
    writeState_ = WriteState::NotSent;  // not written: sent now, with the same tokens
    return runWriteBlock(statements);
}

bool ZQuery::readBlockTokens() {
    QByteArray list;
    for (const QByteArray& t : blockTokens_) list += (list.isEmpty() ? "'" : ", '") + t + "'";
    const auto rows = runOwnRows(conn_, QByteArray("SELECT token, rows_changed FROM ") + kTokenTable +
                                            " WHERE token IN (" + list + ")");
    if (rows.empty()) return false;
    // One transaction wrote them all: some found means all were.
    blockAffected_.assign(size_t(blockTokens_.size()), 0);
    for (const auto& r : rows)
        if (r.size() >= 2) {
            const qsizetype at = blockTokens_.indexOf(r[0]);
            if (at >= 0) blockAffected_[size_t(at)] = r[1].toLongLong();
        }
    return true;
}

bool ZQuery::runWriteBlock(const QList<QByteArray>& statements) {
    MYSQL* m = conn_->handle();
    // Each statement starts on a line of its own and is followed by its
    // token (its own ROW_COUNT() and LAST_INSERT_ID()) and its bound; the
    // first refusal or signal ends the block with nothing committed.
    QByteArray text = "BEGIN NOT ATOMIC START TRANSACTION;";
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QByteArray quotedToken = "'" + blockTokens_[i] + "'";
        text += "\n" + statements[i] + "\n; INSERT INTO " + kTokenTable + " (token, rows_changed, insert_id) VALUES (" +
                quotedToken + ", ROW_COUNT(), LAST_INSERT_ID());";
        if (maxRowsChanged >= 0)
            text += QByteArray(" IF (SELECT rows_changed FROM ") + kTokenTable + " WHERE token = " + quotedToken + ") > " +
                    QByteArray::number(maxRowsChanged) + " THEN ROLLBACK; SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '" +
                    kTooManyRowsText + "'; END IF;";
    }
    text += " COMMIT; END";
    conn_->boundWait();
    writeState_ = WriteState::Unknown;
    if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
        if (isConnectionLoss(err.code)) {
            conn_->discard();
            throw err;
        }
        // Refused as a whole: ended here without any of its writes.
        rollBack(conn_);
        writeState_ = WriteState::NotSent;
        return false;
    }
    takeResult(conn_);
    const std::optional<QString> gtid = trackedGtid(m);
    drainResults(conn_);
    // Committed; each statement's count is read back from its token. The
    // link that committed them always finds them; were they not seen, each
    // statement counts the one row its bound allows, and nothing is sent again.
    if (!readBlockTokens()) blockAffected_.assign(size_t(blockTokens_.size()), 1);
    writeState_ = WriteState::Done;
    noteWriteGtid(gtid);
    return true;
}

void ZQuery::runWrite(bool lookUp, bool oneStatement) {
    if (offloaded(conn_, [=, this] { runWrite(lookUp, oneStatement); })) return;
    if (!conn_) throw DbError("The query has no connection.");
    if (!conn_->connected()) conn_->connect();
    const QString server = serverOf(conn_);
    const KeptLinks& known = conn_->gatewayOrOwn().links();
    bool useToken = !known.withoutTokens.contains(server);
    if (lookUp && !useToken) throw DbError(QString::fromLatin1(kUnknownOutcome), CR_SERVER_LOST);

    if (lookUp) {
        if (tokenShowsWritten()) return;
        writeState_ = WriteState::NotSent;  // it was not written: it is sent now, with the same token
    } else if (useToken && (!conn_->reusedLink() || !known.withTokens.contains(server))) {
        sweepOldTokens(server);
    }
    if (!lookUp && oneStatement && useToken && known.withTokens.contains(server) &&
        runsCompoundStatements(conn_->handle())) {
        if (conn_->linkBinlog() == ZConnection::Binlog::Unknown) learnLinkBinlog(conn_);
        if (runWriteCompound(server)) return;
    }
    runWriteInTransaction(server, useToken, lookUp);
}

bool ZQuery::tokenShowsWritten() {
    // The old session is ended and gone first, so nothing it still holds
    // can commit after the look-up. The look-up itself reads without
    // locking: a link of it that falls silent holds nothing another
    // writer's token could wait on.
    // On a cluster node the token's key keeps a late commit of the lost
    // attempt and a new one apart; the node first applies what the cluster
    // committed, so a commit of the lost attempt anywhere is seen.
    if (!conn_->clusterNode && !conn_->awaitLostSessionGone())
        throw DbError(QString::fromLatin1(kUnknownOutcome), CR_SERVER_LOST);
    std::vector<QByteArray> found;
    QByteArray lookUp = QByteArray("SELECT rows_changed, insert_id FROM ") + kTokenTable + " WHERE token = '" + writeToken_ + "'";
    if (conn_->clusterNode) lookUp = syncedStatement(lookUp);
    runOwn(conn_, lookUp, &found);
    if (found.empty()) return false;
    writeState_ = WriteState::Done;
    lookedUp_ = true;
    affected_ = found[0].toLongLong();
    // A later "Select LAST_INSERT_ID()" on this link gives the written row's identifier.
    if (found.size() > 1 && found[1].toULongLong() != 0)
        runOwn(conn_, "SELECT LAST_INSERT_ID(" + QByteArray::number(found[1].toULongLong()) + ")");
    return true;
}

void ZQuery::sweepOldTokens(const QString& server) {
    // Once per new link: tokens older than a day have served their purpose.
    // Its success also shows the token table is there to write in.
    try {
        runOwn(conn_, QByteArray("DELETE FROM ") + kTokenTable + " WHERE made < NOW() - INTERVAL 1 DAY LIMIT 500");
        conn_->gatewayOrOwn().links().noteTokensWork(server);
    } catch (const DbError& e) {
        if (isConnectionLoss(e.code)) throw;
    }
}

void ZQuery::runWriteInTransaction(const QString& server, bool useToken, bool lookUp) {
    runOwn(conn_, "START TRANSACTION");
    const QByteArray quotedToken = "'" + writeToken_ + "'";
    try {
        // The statement
        MYSQL* m = conn_->handle();
        const QByteArray text = sql.join('\n').toUtf8();
        conn_->boundWait();
        if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
            const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
            if (isConnectionLoss(err.code)) {
                writeState_ = WriteState::Unknown;
                conn_->discard();
            } else {
                rollBack(conn_);
                writeState_ = WriteState::Done;  // refused by the server: nothing written
            }
            throw err;
        }
        writeState_ = WriteState::Unknown;
        takeResult(conn_);
        qint64 affected = qint64(mysql_affected_rows(m));
        if (affected < 0) affected = 0;
        const qulonglong insertId = mysql_insert_id(m);
        drainResults(conn_);
        if (maxRowsChanged >= 0 && affected > maxRowsChanged) {
            rollBack(conn_);
            writeState_ = WriteState::Done;  // rolled back: nothing written
            throw tooManyRows(maxRowsChanged);
        }
        // The token, in the same transaction
        if (useToken) {
            try {
                runOwn(conn_, QByteArray("INSERT INTO ") + kTokenTable + " (token, rows_changed, insert_id) VALUES (" +
                                  quotedToken + ", " + QByteArray::number(affected) + ", " +
                                  QByteArray::number(insertId) + ")");
                conn_->gatewayOrOwn().links().noteTokensWork(server);
            } catch (const DbError& e) {
                if (isConnectionLoss(e.code) || settledByToken(e, writeToken_, conn_)) throw;
                if ((e.code == ER_NO_SUCH_TABLE || e.code == ER_TABLEACCESS_DENIED_ERROR || e.code == ER_VIEW_INVALID) &&
                    !lookUp) {
                    // No token table here (or no right on it): this server's
                    // writes go without a token from now on.
                    conn_->gatewayOrOwn().links().withoutTokens.append(server);
                    useToken = false;
                } else {
                    rollBack(conn_);
                    writeState_ = WriteState::Done;
                    throw;
                }
            }
        }
        runOwn(conn_, "COMMIT");
        writeState_ = WriteState::Done;
        affected_ = affected;
    } catch (const DbError& e) {
        if ((isConnectionLoss(e.code) || settledByToken(e, writeToken_, conn_)) && writeState_ != WriteState::Done) {
            writeState_ = WriteState::Unknown;
            if (conn_->connected()) conn_->discard();
            throw;
        }
        // Refused by the server: the transaction ends without the write.
        if (conn_->connected() && writeState_ != WriteState::Done) rollBack(conn_);
        writeState_ = WriteState::Done;
        throw;
    }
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

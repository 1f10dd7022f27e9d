#pragma once
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ground/session.h"
#include "ground/virtual_table.h"

typedef struct st_mysql MYSQL;

namespace zuvo {

class Gateway;

// The server names the account in its messages ("denied to user
// 'login'@'host'"); every such login is replaced by "****".
QString maskLogins(const QString& message);

// A failure of the database layer; what() is the server's or client's
// message, with the logins masked so no text that leaves the gateway names one.
struct DbError : std::runtime_error {
    explicit DbError(const QString& msg, unsigned errorCode = 0)
        : std::runtime_error(maskLogins(msg).toStdString()), code(errorCode) {}
    unsigned code;
};

// Client errors of a connection that was refused or lost before the server
// answered (CR_CONNECTION_ERROR, CR_CONN_HOST_ERROR, CR_UNKNOWN_HOST,
// CR_SERVER_GONE_ERROR, CR_SERVER_LOST, CR_SERVER_LOST_EXTENDED), and the
// server's notices that it ended the session (ER_SERVER_SHUTDOWN,
// ER_CONNECTION_KILLED). Only these are worth
// a reconnect and a second attempt; a statement the server answered with an
// error has run and is never sent again. (A write whose link was lost after
// it was sent is looked up by its token, never sent again blindly.)
bool isConnectionLoss(unsigned code);

// Code of the refusal of a write that changed more rows than its query
// allows (ZQuery::maxRowsChanged); the write was rolled back.
inline constexpr unsigned kTooManyRowsChanged = 90001;

// Bounds of every link, in seconds: connecting, and each read or write on the
// link (one statement's time-out). The server gives up a lock wait before the
// link's time-out, so a lock wait is reported with the server's own text.
inline constexpr int kConnectTimeoutSeconds = 10;
inline constexpr int kStatementTimeoutSeconds = 15;
// A call's reconnect loop lasts at most this; a whole call of the gateway is
// bounded by this plus one statement time-out (45 s with the defaults).
inline constexpr int kReconnectLoopSeconds = 30;
// A kept link idle for longer than this is checked before it is used again.
inline constexpr int kKeptLinkIdleCheckMs = 5000;

// A wait that was not started because the call's time was used up; nothing
// of it reached the server.
inline constexpr unsigned kCallTimeUp = 5999;
bool isCallTimeUp(unsigned code);


// Connection component over Connector/C. Login and password properties hold
// the marked or enciphered texts; only the connect step turns them into plain
// text, for the moment of connecting.
//
// With keepLink set, disconnecting hands the physical link to a small pool
// of its gateway, kept per target (host, port, database, login, password
// text, properties), instead of closing it, and connecting takes a kept link
// of the same target when there is one; the session settings are made once
// per physical link.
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
    // Server role the link takes before any statement (a program's grants);
    // empty: the login's own. With a role the database is chosen after it,
    // so a login with no right of its own on the database can use it.
    QString role;
    // The program whose own account the link logs in as (login and password
    // derived at connect from the gateway's credentials held in user and
    // password); empty: user and password are the account.
    QString programAccount;
    int port;                     // ZUVO_DB_PORT when set, else the settings' gateway/port (3306)
    bool readOnly = false;
    bool keepLink = false;        // keep the physical link per target between uses
    // Cleared when this use may have left session state on the link (user
    // variables, locks, a procedure's settings): the link is then closed, not kept.
    bool returnLink = true;
    // When set (gateway clock, milliseconds), every wait on the link ends by
    // then: a connect, the check of a kept link, each statement and each read
    // of its reply. A new link made with less time than its own time-outs gets
    // what is left and is never kept.
    qint64 deadlineMs = 0;
    // The signed-in staff member the gateway's calls on this connection speak
    // for; its owner (the window, a tool) keeps it alive. None: no staff code.
    const Session* session = nullptr;
    // The gateway whose calls this connection makes and whose kept links,
    // server knowledge and clock it uses; its owner keeps it alive. None: the
    // connection keeps its own (made at first use).
    Gateway* gateway = nullptr;
    Gateway& gatewayOrOwn() const;
    // The link's statement time-out (read time-out) by the properties, milliseconds.
    qint64 statementTimeoutMs() const;

    void connect();               // throws DbError
    void disconnect();            // a kept link goes back to the pool when it is clean
    void discard();               // the link is broken: closed, never kept; the next connect makes a new one
    bool connected() const { return mysql_ != nullptr; }
    MYSQL* handle() const { return mysql_; }
    // Bounds the next wait on the link by its own time-outs and the deadline;
    // throws DbError(kCallTimeUp) when less than a useful wait is left.
    void boundWait();
    unsigned long threadId() const { return threadId_; }         // server session of the current link
    unsigned long lostThreadId() const { return lostThreadId_; } // session of the last link that broke
    // The session of a link that broke or was given up on may still run its
    // statement, or hold what its transaction locked: the next new link to
    // the same server ends it (KILL) before it does anything else. Until
    // then it is pending; a server that cannot be reached ends it by its own
    // idle and network time-outs.
    bool lostSessionPending() const { return lostThreadId_ != 0 && !lostEnded_; }
    // Waits (within the deadline) until the lost session is gone from its
    // server, ending it first when that is still to do; false when that could
    // not be seen (another server, no right to end it, time up).
    bool awaitLostSessionGone();
    bool reusedLink() const { return reused_; }                   // the current link was a kept one
    // Whether the current link's server writes a binary log (its commits get
    // transaction ids), when the link has learnt it.
    enum class Binlog { Unknown, Off, On };
    Binlog linkBinlog() const { return binlog_; }
    void setLinkBinlog(Binlog b) { binlog_ = b; }

private:
    QByteArray linkKey() const;
    // connect's two ways: a kept link of the same target that still answers
    // (false when there is none), or a new link.
    bool takeKeptLink();
    void openLink();
    mutable std::unique_ptr<Gateway> own_;  // the connection's own gateway when none is set
    MYSQL* mysql_ = nullptr;
    QByteArray key_;
    unsigned generation_ = 0;
    void endLostSession();
    unsigned long threadId_ = 0, lostThreadId_ = 0;
    // Real time since the current link and the lost one were made: a server
    // that has run for less holds no session of the lost link.
    QElapsedTimer made_, lostMade_;
    QByteArray lostSessionFilter() const;
    QString lostServer_;      // host and port of the lost session
    bool lostEnded_ = false;  // ended by a KILL through a later link
    unsigned readTimeoutS_ = kStatementTimeoutSeconds, writeTimeoutS_ = kStatementTimeoutSeconds;
    bool reused_ = false;
    bool freshNext_ = false;
    bool shortened_ = false;  // made with a cut statement time-out
    Binlog binlog_ = Binlog::Unknown;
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
    qint64 maxRowsChanged = -1;   // rows a write may change by the server's count; negative: no bound

    void open();                  // runs a statement with a result; connects on demand; throws DbError
    void execSQL();               // runs a statement without a result; throws DbError
    void close();

    // Exactly-once writes. execWriteOnce runs the statement list in a short
    // transaction that also records a fresh write token in the control
    // database. When the link breaks after the statement was sent, the outcome
    // is unknown: execWriteAgain, on the new link, ends the old session, looks
    // the token up and reports the recorded outcome when it was written, or
    // runs the write (with the same token) when it was not. A write refused by
    // the server throws at once. Both throw DbError.
    //
    // `oneStatement` says the list is a single INSERT, UPDATE or DELETE (no
    // procedure call). On a server that runs compound statements, such a write
    // goes in one round trip: the transaction, the statement, its token and
    // the commit in one compound statement the server runs as a whole.
    //
    // With maxRowsChanged set (zero or more), a write whose server count of
    // changed rows is higher is rolled back inside its transaction and
    // throws DbError with kTooManyRowsChanged.
    void execWriteOnce(bool oneStatement = false);
    void execWriteAgain(bool oneStatement = false);

    // Several single INSERT, UPDATE or DELETE statements in one round trip
    // (the bulk apply): one transaction holds them all, each with its own
    // token and, with maxRowsChanged set, its own bound on the rows. False,
    // with nothing written, when the link's server cannot take them so (no
    // token table seen working yet, no compound statements) or refused the
    // block (one statement refused, more rows than allowed): the caller then
    // sends them one by one, so each gets its own outcome. After a lost
    // reply execWriteBlockAgain, on the new link, looks the tokens up and
    // reports the recorded outcome, or sends the block again (same tokens).
    // blockRowsAffected() holds each statement's count. Throws DbError on a
    // lost link as the single writes do.
    bool execWriteBlock(const QList<QByteArray>& statements);
    bool execWriteBlockAgain(const QList<QByteArray>& statements);
    const std::vector<qint64>& blockRowsAffected() const { return blockAffected_; }
    bool writeOutcomeUnknown() const { return writeState_ == WriteState::Unknown; }
    // The last write's outcome was learnt from its token after a lost reply.
    bool writeLookedUp() const { return lookedUp_; }
    // The last write's global transaction id as the server gave it with the
    // write (empty when nothing was binlogged); false when the write did not
    // report it and it has to be asked for.
    bool writeGtidKnown() const { return gtidKnown_; }
    const QString& writeGtid() const { return gtid_; }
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
    enum class WriteState { None, NotSent, Unknown, Done };
    void runWrite(bool lookUp, bool oneStatement);
    // runWrite's steps: after a lost reply, whether the write's token shows
    // it written (the old session ended first); once per new link, the sweep
    // of tokens older than a day; the statement and its token in one
    // transaction, statement by statement.
    bool tokenShowsWritten();
    void sweepOldTokens(const QString& server);
    void runWriteInTransaction(const QString& server, bool useToken, bool lookUp);
    // The one-round-trip form; false when the server could not run it as such
    // (nothing of it ran) and the write has to go statement by statement.
    // `server` is the link's host and port.
    bool runWriteCompound(const QString& server);
    bool runWriteBlock(const QList<QByteArray>& statements);
    // Records the transaction id a committed write's reply carried (none: the
    // server keeps no binary log, or the id has to be asked for).
    void noteWriteGtid(const std::optional<QString>& gtid);
    // The block's tokens' records: true when they were found (the block was committed).
    bool readBlockTokens();
    ZConnection* conn_ = nullptr;
    QByteArray writeToken_;
    QList<QByteArray> blockTokens_;
    std::vector<qint64> blockAffected_;
    WriteState writeState_ = WriteState::None;
    bool gtidKnown_ = false;
    bool lookedUp_ = false;
    QString gtid_;
    bool active_ = false;
    qint64 affected_ = 0;
    QList<FieldDef> fields_;
    std::vector<Row> rows_;
};

}  // namespace zuvo

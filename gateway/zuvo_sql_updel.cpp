// The SQL gateway: initialization against the program registry, the guarded
// select and the guarded write. Refusals and failures are output texts that
// begin with "X:"; nothing is thrown to the caller for them.
#include "gateway/zuvo_sql_updel.h"

#include <mysqld_error.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <memory>

#include "gateway/cipher.h"
#include "gateway/cluster.h"
#include "gateway/gateway_config.h"
#include "gateway/gateway_wait.h"
#include "gateway/guard.h"
#include "gateway/replica_wait.h"
#include "ground/sql_text.h"
#include "gateway/statement.h"
#include "platform/app_control.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/netinfo.h"
#include "platform/registry.h"

namespace zuvo {

QString staffOf(const ZConnection& conn) { return conn.session ? conn.session->staffCode : QString(); }

namespace {

const QString V = QLatin1String(kGatewayVersion);

// ---- sealed credentials -------------------------------------------------
// Stream cipher from SHA-256 over (process key, nonce, block counter); the
// key is drawn at first use and never leaves the process.
const QByteArray& processKey() {
    static const QByteArray key = [] {
        QByteArray k(32, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(k.data()), 8);
        return k;
    }();
    return key;
}

QByteArray keystream(const QByteArray& nonce, qsizetype n) {
    QByteArray out;
    for (quint32 block = 0; out.size() < n; ++block) {
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(processKey());
        h.addData(nonce);
        h.addData(QByteArrayView(reinterpret_cast<const char*>(&block), sizeof block));
        out += h.result();
    }
    out.truncate(n);
    return out;
}

}  // namespace

QString sealCredential(const QString& plain) {
    QByteArray nonce(12, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 3);
    QByteArray data = plain.toUtf8();
    const QByteArray ks = keystream(nonce, data.size());
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(data[i] ^ ks[i]);
    return QString::fromLatin1((nonce + data).toBase64());
}

QString unsealCredential(const QString& sealed) {
    const QByteArray raw = QByteArray::fromBase64(sealed.toLatin1());
    if (raw.size() < 12) return {};
    const QByteArray nonce = raw.left(12);
    QByteArray data = raw.mid(12);
    const QByteArray ks = keystream(nonce, data.size());
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(data[i] ^ ks[i]);
    return QString::fromUtf8(data);
}

QString currentExeName() {
    QString path;
    if (QCoreApplication::instance()) path = QCoreApplication::applicationFilePath();
    if (path.isEmpty()) path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exeNameOf(path);
}

namespace {

QString appTitle() { return QCoreApplication::applicationName(); }
QString today() {
    // Asked at every call: the text is made again only on another day.
    thread_local QDate lastDay;
    thread_local QString lastText;
    const QDateTime t = now();
    if (t.date() != lastDay) {
        lastText = t.toString(QStringLiteral("yyyyMMdd"));
        lastDay = t.date();
    }
    return lastText;
}
quint16 todayKey() { return dayKey(gatewayConfig().dayKeyDigit, now().date()); }

QString dayCipherHex(const QString& plain) {
    return hexForm(encipher(plain, todayKey(), gatewayConfig().cipher));
}

// End the program: message, host emptied, main form closed, termination asked.
void endProgram(ZConnection& conn, const QString& message) {
    ui::showMessage(message);
    conn.hostName.clear();
    try { closeMainForm(); } catch (...) {}
    try { requestTermination(1); } catch (...) {}
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A failure for want of a server: the link was refused or lost.
bool noServer(const std::exception& e) {
    const auto* db = dynamic_cast<const DbError*>(&e);
    return db && isConnectionLoss(db->code);
}

void resolveAll(Gateway& gw, const QString& host) {
    MySQL_Target(gw, QString(), host);
    MySQL_Target(gw, QStringLiteral("mrp"), host);
    MySQL_Target(gw, QStringLiteral("scm_pda"), host);
}

// Login and password of a private connection, by its database.
void chooseCredentials(ZConnection& priv, const ZConnection& caller) {
    const GatewayState& g = caller.gatewayOrOwn().state;
    const QString db = priv.database;
    priv.role.clear();
    priv.programAccount.clear();
    if (db == QLatin1String("mrp")) {
        priv.user = g.mrpLogin;
        priv.password = g.mrpPassword;
        return;
    }
    if (db == QLatin1String("scm_pda")) {
        priv.user = g.scmPdaLogin;
        priv.password = g.scmPdaPassword;
        return;
    }
    priv.user = g.baseLogin;
    priv.password = g.basePassword;
    try {
        const qsizetype k = g.credentialKeys.indexOf(caller.name + db);
        if (k >= 0 && k < g.credentialLogins.size() && k < g.credentialPasswords.size()) {
            priv.user = dayCipherHex(unsealCredential(g.credentialLogins[k]));
            priv.password = dayCipherHex(unsealCredential(g.credentialPasswords[k]));
        }
    } catch (...) {
        priv.user = g.baseLogin;
        priv.password = g.basePassword;
    }
    // Where the gateway's own credentials stand, the link logs in as the
    // program's own account, which holds the program's role and nothing else:
    // the server holds the program to its registered tokens, and no program's
    // link can reach the gateway's tables or take another program's role.
    if (priv.user == g.baseLogin) {
        priv.programAccount = g.exeName;
        priv.role = programRole(g.exeName);
    }
}

void setupPrivate(ZConnection& priv, const ZConnection& caller, const QString& host) {
    priv.gateway = &caller.gatewayOrOwn();
    priv.hostName = host;
    priv.database = caller.database;
    priv.protocol = caller.protocol;
    priv.properties = caller.properties;
    // The physical link is kept per target between calls.
    priv.keepLink = true;
    chooseCredentials(priv, caller);
}

// ---- reconnect loop -----------------------------------------------------
constexpr qint64 kReconnectMs = kReconnectLoopSeconds * 1000;
constexpr qint64 kReconnectPauseMs = 250;
// Kept back from a call's bound for ending a statement it gave up on.
constexpr qint64 kEndReserveMs = 2000;
// Less than this left of a call is not worth another attempt on a cluster.
constexpr qint64 kShortestAttemptMs = 200;

// Reconnects the private connection for up to 30 seconds, pausing briefly
// between attempts so a restarting server is not hammered. Each connect is
// bounded by what is left of the call (the connection's deadline), and the
// loop stops early when nothing worth a connect is left.
void reconnectLoop(ZConnection& priv, const ZConnection& caller, const QString& host) {
    Gateway& gw = caller.gatewayOrOwn();
    const qint64 t0 = gw.nowMs();
    const auto left = [&] {
        qint64 l = kReconnectMs - (gw.nowMs() - t0);
        if (priv.deadlineMs > 0) l = std::min(l, priv.deadlineMs - gw.nowMs() - 1000);
        return l;
    };
    for (;;) {
        try {
            priv.disconnect();
            if (today() != gw.state.resolvedOn) resolveAll(gw, caller.hostName);
            setupPrivate(priv, caller, host);
            if (left() <= 0) return;
            priv.connect();
            return;
        } catch (...) {
            // A cancelled wait ends the call: no further attempt.
            if (gatewayCallCancelled()) throw;
            const qint64 l = left();
            if (l <= 0) return;
            const qint64 pause = std::clamp<qint64>(l, 1, kReconnectPauseMs);
            gw.pause(pause);
        }
    }
}

// Private connection of one guarded call, with the restore step.
struct PrivateCall {
    ZQuery& qry;
    ZConnection* remembered = nullptr;
    std::unique_ptr<ZConnection> priv;

    // The call's bound runs from here: the reconnect loop plus one statement
    // time-out of the caller's links.
    const qint64 deadlineMs;

    PrivateCall(ZQuery& q, const ZConnection& caller)
        : qry(q), remembered(q.connection()),
          deadlineMs(caller.gatewayOrOwn().nowMs() + kReconnectMs + caller.statementTimeoutMs()) {}
    // Makes the private connection for the caller's component on `host`
    // and binds the query to it.
    void make(const ZConnection& caller, const QString& host) {
        qry.close();
        remembered = qry.connection();
        qry.setConnection(nullptr);
        priv = std::make_unique<ZConnection>(caller.name);
        qry.setConnection(priv.get());
        setupPrivate(*priv, caller, host);
        priv->deadlineMs = deadlineMs - kEndReserveMs;
        qry.setConnection(priv.get());
    }
    // A statement the call gave up on (its link lost or silent) may still
    // run on the server: it is ended there, through a new link within the
    // time kept back for it, before the call reports. When the server cannot
    // be reached its own idle and network time-outs end the session.
    void endAbandoned() {
        if (!priv || !priv->lostSessionPending()) return;
        priv->deadlineMs = deadlineMs;
        try {
            // Also after a cancel: on this thread, within the time kept back.
            runDespiteCancel([&] {
                priv->disconnect();
                priv->connect();  // a new link ends the lost session first
                priv->awaitLostSessionGone();
            });
        } catch (...) {
        }
    }
    void restore() {
        qry.close();
        if (priv) {
            priv->disconnect();
            qry.setConnection(remembered);
            priv.reset();
        }
    }
    ~PrivateCall() {
        // Never leave the query bound to a freed connection.
        if (priv) {
            try { restore(); } catch (...) {}
        }
    }
};

// Runs one statement on the private connection: `send` puts it on the
// query and sends it. When the connection was refused or lost before the
// server answered, the reconnect loop runs and `send` is tried once more
// (a write's look-up as often as new links break while the call has time).
// A statement the server answered (an error, or no result set where one was
// wanted) has run and is not sent again. Throws the error of the last attempt.
// A write passes `sendAgain` for the second attempt: it looks up whether the
// first one was written before it sends anything.
void runWithSecondAttempt(PrivateCall& call, const ZConnection& caller, const QString& host,
                  const std::function<void()>& send, const std::function<void()>& sendAgain = {}) {
    try {
        send();
        return;
    } catch (const DbError& e) {
        if (!isConnectionLoss(e.code) || gatewayCallCancelled()) {
            call.endAbandoned();
            throw;
        }
    }
    Gateway& gw = caller.gatewayOrOwn();
    for (;;) {
        call.qry.close();
        call.qry.setConnection(nullptr);
        bool linked = false;
        try {
            reconnectLoop(*call.priv, caller, host);  // its new link ends the first attempt's session
            linked = call.priv->connected();
            call.qry.setConnection(call.priv.get());
            if (sendAgain) sendAgain();
            else send();
            return;
        } catch (const DbError& e) {
            call.qry.setConnection(call.priv.get());
            // A lost link tells nothing of a write: while the server takes new
            // links its look-up goes on over them within the call's time, so
            // "unknown" means the server could not be asked, not that one
            // link broke.
            if (sendAgain && linked && !call.priv->connected() && isConnectionLoss(e.code) && !gatewayCallCancelled() &&
                gw.nowMs() < call.deadlineMs - kEndReserveMs - kReconnectPauseMs) {
                gw.pause(kReconnectPauseMs);
                continue;
            }
            call.endAbandoned();
            throw;
        }
    }
}

// ---- a cluster of writable nodes -----------------------------------------
// The private connection of a call on a cluster node: the cluster's short
// connect time-out, so a node that takes the link but never greets (frozen)
// is left within it.
void onClusterNode(ZConnection& priv, const ZConnection& caller, const QString& node) {
    setupPrivate(priv, caller, node);
    priv.clusterNode = true;
    priv.properties = withConnectTimeout(priv.properties, gatewayConfig().clusterConnectTimeoutS);
}

// Runs one call on a cluster, one node at a time in order of preference.
// A node that refuses the link, loses it, does not greet in time or has no
// quorum is left and the next one taken (after a short pause once every node
// failed in a row); a conflict with another node's write is tried again after
// a growing pause. Every attempt after the first is `sendAgain`: a write
// keeps its token, and one whose reply was lost (or whose commit the node
// could not finish, or whose token turned up as already recorded) reads it
// first on the node it is now on. Until the call's time is up; then the
// last error is thrown. A write remembers the node it was made on.
void runOnCluster(PrivateCall& call, const ZConnection& caller, const QStringList& nodes, bool write,
                  const std::function<void()>& send, const std::function<void()>& sendAgain) {
    Gateway& gw = caller.gatewayOrOwn();
    int conflicts = 0;
    qsizetype failedInRow = 0;
    bool first = true;
    for (;;) {
        const QString node = chooseNode(nodes, gw.cluster, gw.nowMs());
        call.qry.close();
        call.qry.setConnection(nullptr);
        if (call.priv->hostName.trimmed() != node) call.priv->disconnect();
        if (today() != gw.state.resolvedOn) resolveAll(gw, caller.hostName);
        onClusterNode(*call.priv, caller, node);
        call.qry.setConnection(call.priv.get());
        try {
            if (first) send();
            else sendAgain();
            if (write) gw.cluster.lastWriteNode = node;
            return;
        } catch (const DbError& e) {
            first = false;
            if (gatewayCallCancelled() || isCallTimeUp(e.code)) {
                call.endAbandoned();
                throw;
            }
            const qint64 left = call.deadlineMs - kEndReserveMs - gw.nowMs();
            qint64 pause = -1;
            if (leavesNode(e.code) || (write && e.code == ER_ERROR_DURING_COMMIT)) {
                leaveNode(gw.cluster, node, gw.nowMs());
                if (call.priv->connected()) call.priv->disconnect();
                pause = ++failedInRow >= nodes.size() ? kReconnectPauseMs : 0;
                if (pause) failedInRow = 0;
            } else if (triedAgainOnConflict(e.code)) {
                pause = conflictPauseMs(++conflicts);
            } else if (write && call.qry.writeOutcomeUnknown()) {
                pause = 0;  // the token was found recorded: read there
            }
            if (pause < 0 || left <= pause + kShortestAttemptMs) {
                call.endAbandoned();
                throw;
            }
            if (pause > 0) gw.pause(pause);
        }
    }
}

// A call the guard refused: its output text, and its refusal typed.
GatewayResult refusedBy(const Verdict& v, QString& out) {
    out = v.text;
    return GatewayResult::of(out, v.code);
}

// What a failed call's error says about the server.
void classify(GatewayResult& r, const std::exception& e, bool writeUnknown) {
    const auto* db = dynamic_cast<const DbError*>(&e);
    const bool cancelled = gatewayCallCancelled() || (db && db->code == kWaitCancelledCode);
    // A cluster whose nodes hold no quorum (1047) is as unavailable as one that cannot be reached.
    const bool noServer = !cancelled && db &&
                          (isConnectionLoss(db->code) || isCallTimeUp(db->code) || db->code == ER_UNKNOWN_COM_ERROR);
    r.unknown = (noServer || cancelled) && writeUnknown;
    r.refusal = cancelled ? Refusal::Cancelled : noServer ? Refusal::NoServer : Refusal::Failed;
    if (db && !noServer && !cancelled && db->code >= 1000 && db->code < 2000) {
        r.serverError = db->code;
        r.refusal = Refusal::Server;
    }
}

AccessInput accessInput(const ZConnection& conn) {
    const GatewayState& g = conn.gatewayOrOwn().state;
    return {conn.database, conn.hostName, conn.name, g.registeredDbs, g.credentialListsCreated,
            g.credentialKeys, g.launchCheckWaived, g.launchToken};
}

// The checks common to both guarded operations: a new day initializes again,
// the connection must have passed initialization and the program's manager
// must be registered.
Verdict sessionChecks(ZConnection& conn, ZQuery& qry, Operation op) {
    const GatewayState& g = conn.gatewayOrOwn().state;
    if (today() != g.resolvedOn) {
        QString status;
        MySQL_Init(conn, qry, status);
        if (status != initSuccessText()) return reinitFailed(op);
    }
    return sessionVerdict(conn.name, conn.hostName, g.initializedHosts, g.managerCode, gatewayConfig().developerList, op);
}

// ---- initialization, step by step --------------------------------------
const QString kSuccess = initSuccessText();
const QString kUnitSep = QString(QChar(0x33FE)) + "\r\n";  // between our text and the server's
const QString kEnding = QStringLiteral("종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!");

struct Initialization {
    ZConnection& conn;
    ZQuery& qry;
    const QString staffCode = staffOf(conn);
    Gateway& gw = conn.gatewayOrOwn();
    GatewayState& g = gw.state;
    const GatewayConfig& cfg = gatewayConfig();  // a bad settings file throws to the caller
    const QString title = appTitle();
    QString db;
    ZConnection* remembered = nullptr;
    std::unique_ptr<ZConnection> temp;
    QString result;
    QString svrId, updelVer, clientHost;
    QString ending;  // message of a rule that ends the program

    Initialization(ZConnection& c, ZQuery& q) : conn(c), qry(q), remembered(q.connection()) {}

    // Launch token: read once from the registry and deleted. False when
    // the program is to end (ending holds the message).
    bool launchToken() {
        if (cfg.schedulerPrograms.contains("[" + g.exeName + "]")) {
            g.launchCheckWaived = QStringLiteral("ok");
            return true;
        }
        if (g.launchToken.size() >= 13 && g.launchToken.contains(u'[') && g.launchToken.contains(u']')) return true;
        Registry reg(Registry::Hive::CurrentUser);
        if (!reg.openKey(QStringLiteral("\\zuvo\\Handle"), true)) {
            if (!reg.lastError().isEmpty()) ui::showMessage(reg.lastError());  // the start goes on without the token
            return true;
        }
        if (!reg.valueExists(g.exeName)) {
            ending = V + "[1303]: " + kEnding;
            return false;
        }
        g.launchToken = reg.readString(g.exeName);
        if (!reg.deleteValue(g.exeName) && !reg.lastError().isEmpty())
            ui::showMessage("The launch token of " + g.exeName + " could not be deleted: " + reg.lastError());
        if (!g.launchToken.contains("[" + conn.hostName + "]")) {
            ending = V + "[1320]: " + kEnding;
            return false;
        }
        return true;
    }

    void localAddresses() {
        g.localAddresses.clear();
        for (const QString& a : machineIPv4Addresses())
            if (a != QLatin1String("0.0.0.0") && a != QLatin1String("127.0.0.1")) g.localAddresses += "[" + a + "]";
    }

    // The gateway's own statements run on a temporary connection to its servers.
    void openTemporaryConnection() {
        qry.close();
        remembered = qry.connection();
        qry.setConnection(nullptr);
        temp = std::make_unique<ZConnection>(conn.name + "_gw");
        temp->gateway = &gw;
        temp->hostName = temporaryServerFor(now().time(), cfg.primaryServer, cfg.secondaryServer1, cfg.secondaryServer2);
        temp->user = g.baseLogin;
        temp->password = g.basePassword;
        temp->database = QStringLiteral("zuvobase");
        temp->protocol = QStringLiteral("mysql-5");
        temp->properties = conn.properties;
        qry.setConnection(temp.get());
    }

    // Version stamp on the primary server; failures are ignored. When the
    // primary is also the server of the reads that follow, they go on the
    // same link.
    void stampVersion() {
        const QString tempHost = temp->hostName;
        temp->hostName = cfg.primaryServer;
        bool failed = false;
        try {
            qry.close();
            qry.sql = QStringList{"Update update_engine Set updel_ver_real=\"" + V + "\" Where exe_name=\"" +
                                  sqlEscape(g.exeName) + "\""};
            qry.execSQL();
        } catch (...) {
            failed = true;
        }
        if (failed || tempHost != cfg.primaryServer) temp->disconnect();
        temp->hostName = tempHost;
    }

    // Control row, once more from the primary server (on a cluster, from
    // each other node in turn) when the first read fails. False when none
    // answers (ending holds the message).
    bool readControlRow() {
        auto read = [&] {
            qry.close();
            qry.sql = QStringList{QStringLiteral("Select db_list,chk_vers from pointsdb.updel_db_list Limit 1")};
            qry.open();
            if (qry.recordCount() < 1) throw DbError("The control row of pointsdb.updel_db_list is missing.");
            g.registeredDbs = qry.fieldText(QStringLiteral("db_list"));
            g.latestVersion = qry.fieldText(QStringLiteral("chk_vers"));
        };
        try {
            read();
            return true;
        } catch (const std::exception&) {
            qry.close();
            temp->disconnect();
        }
        // Then, on a cluster, every other node in its order of preference;
        // else the primary server.
        QStringList next;
        for (const QString& node : cfg.clusterNodes)
            if (node != temp->hostName.trimmed()) next << node;
        if (next.isEmpty()) next << cfg.primaryServer;
        for (qsizetype i = 0; i + 1 < next.size(); ++i) {
            temp->hostName = next[i];
            try {
                read();
                return true;
            } catch (const std::exception&) {
                qry.close();
                temp->disconnect();
            }
        }
        temp->hostName = next.last();
        try {
            read();
            return true;
        } catch (const std::exception& e) {
            g.initFoundNoServer = noServer(e);
            if (cfg.developerList.contains("[" + staffCode + "]")) ui::showMessage(V + "[1421]: " + errorText(e));
            // The message says only that the program ends; the cause goes to the operator.
            gw.operatorNotice(V + "[1422]: " + errorText(e));
            ending = V + "[1422]: " + kEnding;
            return false;
        }
    }

    // The address under which the server sees this machine (host guard only).
    void readClientHost() {
        qry.close();
        qry.sql = QStringList{QStringLiteral("Select User()")};
        qry.open();
        clientHost = qry.recordCount() > 0 ? qry.fieldText(qry.fields().value(0).name) : QString();
        while (clientHost.contains(u'@')) clientHost = clientHost.mid(clientHost.indexOf(u'@') + 1);
        clientHost = clientHost.trimmed();
        qry.close();
    }

    // Connection test of the caller's connection. False when it failed
    // (result holds the text). The tested link is kept for the program's
    // first guarded call to the same target instead of being closed.
    bool testConnection() {
        const bool keep = conn.keepLink;
        conn.keepLink = true;
        const bool passed = testConnectionLink();
        conn.keepLink = keep;
        return passed;
    }

    bool testConnectionLink() {
        bool passed = true;
        if (g.registeredDbs.contains("[" + db + "]")) {
            if (db == QLatin1String("mrp")) {
                conn.user = g.mrpLogin; conn.password = g.mrpPassword;
            } else if (db == QLatin1String("scm_pda")) {
                conn.user = g.scmPdaLogin; conn.password = g.scmPdaPassword;
            } else {
                conn.user = g.baseLogin; conn.password = g.basePassword;
                conn.programAccount = g.exeName;
                conn.role = programRole(g.exeName);
            }
            const bool asProgram = !conn.programAccount.isEmpty();
            const auto forget = [&] {
                conn.user.clear(); conn.password.clear(); conn.role.clear(); conn.programAccount.clear();
            };
            const QString target = conn.hostName;
            try {
                connectOnCluster();
                learnNameCase(target);
                conn.disconnect();  // kept for the node that took it
                conn.hostName = target;
                forget();
            } catch (const std::exception& e) {
                conn.disconnect();
                conn.hostName = target;
                forget();
                // The server holds no account or no role for this program
                // (the gateway's own login was taken by the registry read
                // before): its registry row decides next, and without them
                // no statement of it reaches a table.
                const auto* dbErr = dynamic_cast<const DbError*>(&e);
                const bool programUnknown = dbErr && (dbErr->code == ER_INVALID_ROLE ||
                                                      (asProgram && (dbErr->code == ER_ACCESS_DENIED_ERROR || dbErr->code == ER_DBACCESS_DENIED_ERROR)));
                if (!programUnknown) {
                    g.initFoundNoServer = noServer(e);
                    result = "[" + db + "]는 등록되지 않은 DB입니다(" + V + ": 1589)!" + kUnitSep + errorText(e);
                    passed = false;
                }
            }
        } else {
            passed = testSessionConnection();
        }
        conn.disconnect();
        return passed;
    }

    // Connects the caller's connection. On a cluster a node that does not
    // take the link is left for the next in order of preference (the calls
    // after the start pass it over too); the connection then names the node
    // that took it until it is disconnected, so its link is kept for that node.
    void connectOnCluster() {
        const QStringList nodes = clusterNodesFor(conn.hostName);
        if (nodes.isEmpty()) {
            conn.connect();
            return;
        }
        for (qsizetype i = 0;; ++i) {
            conn.hostName = chooseNode(nodes, gw.cluster, gw.nowMs());
            try {
                conn.connect();
                return;
            } catch (const DbError& e) {
                if (!leavesNode(e.code) || i + 1 >= nodes.size()) throw;
                leaveNode(gw.cluster, conn.hostName, gw.nowMs());
                conn.disconnect();
            }
        }
    }

    // How the server of the caller's host compares table names, for the
    // guard's table check; unknown counts as by letter case.
    void learnNameCase(const QString& target) {
        const QString entry = "[" + target + "]";
        g.caseInsensitiveHosts.remove(entry);
        ZQuery q(&conn);
        q.sql = QStringList{QStringLiteral("SELECT @@lower_case_table_names AS lctn")};
        try {
            q.open();
            if (q.recordCount() == 1 && q.fieldInt(QStringLiteral("lctn")) != 0) g.caseInsensitiveHosts += entry;
        } catch (const DbError& e) {
            if (isConnectionLoss(e.code)) throw;
        }
        q.close();
    }

    bool testSessionConnection() {
        const QString key = conn.name + db;
        g.credentialListsCreated = true;
        if (!g.credentialKeys.contains(key)) {
            g.credentialKeys << key;
            g.credentialLogins << sealCredential(conn.user);
            g.credentialPasswords << sealCredential(conn.password);
        }
        const qsizetype k = g.credentialKeys.indexOf(key);
        auto setFromEntries = [&] {
            conn.user = dayCipherHex(unsealCredential(g.credentialLogins[k]));
            conn.password = dayCipherHex(unsealCredential(g.credentialPasswords[k]));
        };
        setFromEntries();
        try {
            conn.connect();
        } catch (const std::exception&) {
            conn.disconnect();
            // The host shell may have handed the session login over in
            // marked or enciphered form: turn the entries into plain text.
            for (QStringList* list : {&g.credentialLogins, &g.credentialPasswords}) {
                QString v = unsealCredential((*list)[k]);
                if (isMarked(v)) v = unmark(v);
                bool ok = false;
                const QByteArray bytes = fromHex(v, &ok);
                if (!ok) throw DbError("The session credentials of " + key + " are neither plain nor in cipher form.");
                (*list)[k] = sealCredential(decipher(bytes, todayKey(), cfg.cipher));
            }
            setFromEntries();
            try {
                conn.connect();
            } catch (const std::exception& e) {
                conn.user.clear(); conn.password.clear();
                g.initFoundNoServer = noServer(e);
                result = "[" + db + "]는 등록되지 않은 DB입니다(" + V + ": 1558)!" + kUnitSep + errorText(e);
                return false;
            }
        }
        conn.disconnect();
        conn.user.clear(); conn.password.clear();
        return true;
    }

    // The program's registry row and its check letter. False when refused
    // (result holds the text); the row stays in the query.
    bool readRegistryRow() {
        qry.close();
        qry.sql = QStringList{"Select mngm_code,ins_tbl,upd_tbl,del_tbl,sel_tbl,chk_svr,svr_id,updel_ver from update_engine "
                              "Where exe_name=\"" + sqlEscape(g.exeName) + "\""};
        qry.open();
        if (qry.recordCount() != 1) {
            result = "X:[" + title + "(" + g.exeName + ")](은)는" + "\r\n\r\n" + "등록되지 않은 프로그램입니다(" + V + ": 1605)!";
            return false;
        }
        svrId = qry.fieldText(QStringLiteral("svr_id"));
        updelVer = qry.fieldText(QStringLiteral("updel_ver"));
        const QString letter = checkLetter(cfg.checkAlphabet, g.exeName);
        if (letter.isEmpty() || qry.fieldText(QStringLiteral("chk_svr")) != letter) {
            result = "X:[" + title + "](은)는 실행이 불가합니다(" + V + ": 1615)!";
            return false;
        }
        g.managerCode = qry.fieldText(QStringLiteral("mngm_code"));
        return true;
    }

    // Host guard of scheduler programs. False when refused (result) or when
    // the program is to end (ending).
    bool schedulerHostGuard() {
        const HostGuardInput in{title, g.localAddresses, clientHost, conn.hostName, db,
                                g.registeredDbs, svrId, cfg.officePublicAddress, cfg.lanPrefix,
                                cfg.lanListDefault, cfg.lanListAlt,
                                cfg.serverListFor(g.managerCode), cfg.hostPrefixList};
        const QString fail = schedulerGuard(cfg.schedulerGroups, g.exeName, g.managerCode, in, &ending);
        if (!ending.isEmpty()) return false;
        if (fail.isEmpty()) return true;
        result = fail;
        return false;
    }

    // The program's four table lists, deciphered into the permission text.
    void derivePermissions() {
        QByteArray allowed;
        for (const char* col : {"ins_tbl", "upd_tbl", "del_tbl", "sel_tbl"}) {
            try {
                allowed += decodeTableList(qry.fieldBytes(QString::fromLatin1(col)), cfg.tableListKey, cfg.cipher);
            } catch (const std::invalid_argument& e) {
                throw DbError(QString::fromLatin1(col) + ": " + errorText(e));
            }
        }
        g.allowedTables = allowed;
    }

    void recordSuccess() {
        const QString entry = "[" + conn.name + ":" + conn.hostName + "]";
        if (!g.initializedHosts.contains(entry)) g.initializedHosts += entry;
        result = kSuccess;
    }

    // The query gets its own connection back in every case.
    void cleanUp() {
        qry.close();
        if (temp) {
            temp->disconnect();
            qry.setConnection(remembered);
            temp.reset();
        }
        qry.close();
    }

    // Once per run, after a successful initialization. False when it ends the program.
    bool versionNoticeStep() {
        if (g.versionNoticeDone == kVersionNoticeShown) return true;
        g.versionNoticeDone = kVersionNoticeShown;
        if (result != kSuccess) return true;
        const VersionNotice n = versionNotice(staffCode, g.managerCode, g.latestVersion, updelVer,
                                              cfg.coreDevelopers, cfg.developerPairs);
        if (n.ends) {
            ending = n.message;
            return false;
        }
        if (!n.message.isEmpty()) ui::showMessage(n.message);
        return true;
    }

    // Steps from the credentials to the control row; an error here leaves
    // the program without manager and permissions. False when it ends the program.
    bool gatewayServerSteps() {
        try {
            resolveAll(gw, conn.hostName);
            openTemporaryConnection();
            stampVersion();
            return readControlRow();
        } catch (const std::exception& e) {
            g.initFoundNoServer = noServer(e);
            result = "X:" + V + ": 1750:" + errorText(e);
            g.managerCode = QStringLiteral("ERRORRAID");
            g.allowedTables.clear();
            return true;
        }
    }

    // Steps from the client host to the permissions. False when it ends the program.
    bool programSteps() {
        try {
            readClientHost();
            if (!testConnection()) return true;
            if (!readRegistryRow()) return true;
            if (!schedulerHostGuard()) return ending.isEmpty();
            derivePermissions();
            recordSuccess();
        } catch (const std::exception& e) {
            g.initFoundNoServer = noServer(e);
            result = "X:" + V + ": 1734:" + errorText(e);
            // The caller's connection holds no credentials after the initialization.
            conn.disconnect();
            conn.user.clear();
            conn.password.clear();
        }
        return true;
    }

    void run(QString& out) {
        g.exeName = currentExeName();
        g.initFoundNoServer = false;
        if (!launchToken()) {
            endProgram(conn, ending);
            return;
        }
        db = conn.database;
        localAddresses();
        const bool startGoesOn = gatewayServerSteps();  // false: the program ends (a server step failed)
        if (!startGoesOn) {
            cleanUp();
            endProgram(conn, ending);
            return;
        }
        if (result.isEmpty() && !programSteps()) {
            cleanUp();
            endProgram(conn, ending);
            return;
        }
        cleanUp();
        out = result;
        if (!versionNoticeStep()) endProgram(conn, ending);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
void MySQL_Target(Gateway& gateway, const QString& alias, const QString& host) {
    const GatewayConfig& cfg = gatewayConfig();
    GatewayState& g = gateway.state;
    const quint16 key = todayKey();
    const QString sLogin = alias == QLatin1String("mrp")       ? QString::fromLatin1(shape::MrpLogin)
                           : alias == QLatin1String("scm_pda") ? QString::fromLatin1(shape::ScmPdaLogin)
                                                                : QString::fromLatin1(shape::BaseLogin);
    QString login, pass;
    if (alias == QLatin1String("mrp")) {
        const bool server = mrpUsesServerLogin(g.localAddresses, host, cfg.mrpPrivateAddress, cfg.mrpPublicAddress);
        login = server ? assembleCredential(shape::MrpServerLogin, cfg.mrpServerLoginLetters)
                       : assembleCredential(sLogin, cfg.mrpLoginLetters);
        pass = assembleCredential(shape::MrpPassword, cfg.mrpPasswordLetters);
    } else if (alias == QLatin1String("scm_pda")) {
        login = assembleCredential(sLogin, cfg.scmPdaLoginLetters);
        pass = assembleCredential(shape::ScmPdaPassword, cfg.scmPdaPasswordLetters);
    } else {
        login = assembleCredential(sLogin, cfg.baseLoginLetters);
        pass = assembleCredential(shape::BasePassword, cfg.basePasswordLetters);
    }
    FillerState fillers;
    const QString ml = markHex(hexForm(encipher(login, key, cfg.cipher)), fillers);
    const QString mp = markHex(hexForm(encipher(pass, key, cfg.cipher)), fillers);
    login.fill(QChar());
    pass.fill(QChar());
    if (alias == QLatin1String("mrp")) {
        g.mrpLogin = ml;
        g.mrpPassword = mp;
    } else if (alias == QLatin1String("scm_pda")) {
        g.scmPdaLogin = ml;
        g.scmPdaPassword = mp;
    } else {
        g.baseLogin = ml;
        g.basePassword = mp;
    }
    g.resolvedOn = today();
}

// ---------------------------------------------------------------------------
// Launch token, credentials, temporary connection, control row, connection
// test, registry row, permissions, version notice.
void MySQL_Init(ZConnection& conn, ZQuery& qry, QString& result) {
    const GatewayCallScope scope;
    // Links kept from before were made with the credentials of before.
    conn.gatewayOrOwn().dropKeptLinks();
    Initialization(conn, qry).run(result);
}

// ---------------------------------------------------------------------------
GatewayResult MySQL_Assign(ZConnection& conn, ZQuery& qry, const QString& sql, QString& out, VirtualTable& target) {
    const GatewayCallScope scope;
    const QString staffCode = staffOf(conn);
    const Verdict access = accessVerdict(accessInput(conn), Operation::Assign);
    if (!access.passed()) {
        return refusedBy(access, out);
    }
    const GatewayState& g = conn.gatewayOrOwn().state;
    const QString db = conn.database;
    const QString host = conn.hostName;
    PrivateCall call(qry, conn);
    try {
        const GatewayConfig& cfg = gatewayConfig();
        const Verdict session = sessionChecks(conn, qry, Operation::Assign);
        if (!session.passed()) {
            return refusedBy(session, out);
        }
        const QString allowed = QString::fromLatin1(g.allowedTables);
        const QString perm = selectPermissionText(allowed, host, g.exeName, g.managerCode, cfg.publicPrefix, cfg.writeKeepers);
        const bool registered = g.registeredDbs.contains("[" + db + "]");
        const bool diagnostic = diagnosticDue(staffCode, now().date(), cfg.diagnosticCode, cfg.diagnosticDate);
        const Verdict readable = noReadableTableVerdict(perm, allowed, db, registered, diagnostic);
        if (!readable.passed()) {
            return refusedBy(readable, out);
        }
        call.make(conn, host);
        const QString stmt = trimStatement(sql);
        bool leavesState = true;
        const bool caseSensitive = !g.caseInsensitiveHosts.contains("[" + host + "]");
        const Verdict verdict = selectVerdict(
            {stmt, perm, db, registered, staffCode == cfg.exemptionCode, diagnostic, caseSensitive}, &leavesState);
        // Nothing one call leaves in the session reaches the next call.
        if (leavesState) call.priv->returnLink = false;
        if (!verdict.passed()) {
            call.restore();
            return refusedBy(verdict, out);
        }
        const QString tagged = stmt + statementTag(call.priv->protocol, g.exeName, staffCode);
        try {
            const auto read = [&] {
                qry.close();
                qry.sql = QStringList{tagged};
                if (call.priv->clusterNode) {
                    // A node other than the one of the program's last write
                    // first applies what the cluster committed.
                    if (readMustSync(conn.gatewayOrOwn().cluster, call.priv->hostName))
                        qry.sql = QStringList{QString::fromUtf8(syncedStatement(tagged.toUtf8()))};
                } else {
                    awaitOwnWrite(*call.priv);  // a replica first applies the program's last write
                }
                qry.open();
                target.close();
                target.clear();
                target.assign(qry.fields(), qry.rows());
                target.open();
                target.first();
            };
            const QStringList nodes = clusterNodesFor(host);
            if (nodes.isEmpty()) runWithSecondAttempt(call, conn, host, read);
            else runOnCluster(call, conn, nodes, false, read, read);
            out = QString::number(target.recordCount());
        } catch (const std::exception& e) {
            call.restore();
            out = "X:" + V + ": 2175:" + errorText(e);
            GatewayResult r = GatewayResult::of(out, Refusal::Failed);
            classify(r, e, false);
            return r;
        }
        call.restore();
    } catch (const std::exception& e) {
        call.restore();
        out = "X:" + V + ": 2183:" + errorText(e);
        return GatewayResult::of(out, Refusal::Failed);
    }
    return GatewayResult::of(out);
}

// ---------------------------------------------------------------------------
bool readFromLatest(ZConnection& conn, ZQuery& qry) {
    if (!accessVerdict(accessInput(conn), Operation::Assign).passed()) return false;
    PrivateCall call(qry, conn);
    try {
        const QString writeHost = gatewayConfig().writeHostFor(conn.hostName);
        if (writeHost.trimmed() == conn.hostName.trimmed()) return true;  // the reads go to the write host itself
        call.make(conn, writeHost);
        call.priv->connect();
        // The write host's whole position, as for a write learnt from its token.
        noteOwnWrite(*call.priv, nullptr, true);
        call.restore();
        return true;
    } catch (...) {
        call.restore();
        return false;
    }
}

// ---------------------------------------------------------------------------
namespace {
// The result and output text of a write the server did not take or whose
// outcome is unknown.
GatewayResult failedWrite(const std::exception& e, bool unknown, bool procedure, QString& out) {
    GatewayResult r;
    classify(r, e, unknown);
    // A write whose reply was lost (or that was cancelled after it was
    // sent) and whose token could not be read may have been made: it
    // is told as such, never as refused.
    if (r.unknown)
        out = "X:" + V + ": " + QString::number(kUnknownWriteLine) + ":쓰기의 반영 여부를 알 수 없습니다(" +
              errorText(e) + ")";
    else
        out = "X:" + V + (procedure ? ": 2414:" : ": 2645:") + errorText(e);
    const GatewayResult text = GatewayResult::of(out);
    r.ok = text.ok;
    r.number = text.number;
    r.text = text.text;
    return r;
}
}  // namespace

GatewayResult MySQL_UpDel(ZConnection& conn, ZQuery& qry, const QString& sql, QString& out) {
    const GatewayCallScope scope;
    const QString staffCode = staffOf(conn);
    const Verdict access = accessVerdict(accessInput(conn), Operation::UpDel);
    if (!access.passed()) {
        return refusedBy(access, out);
    }
    const GatewayState& g = conn.gatewayOrOwn().state;
    const QString db = conn.database;
    const QString host = conn.hostName;
    PrivateCall call(qry, conn);
    try {
        const GatewayConfig& cfg = gatewayConfig();
        const Verdict session = sessionChecks(conn, qry, Operation::UpDel);
        if (!session.passed()) {
            return refusedBy(session, out);
        }
        const QString perm = writePermissionText(QString::fromLatin1(g.allowedTables), host, g.exeName, g.managerCode,
                                                 cfg.publicPrefix, cfg.writeKeepers);
        // On a cluster the write goes to the node in use, not the redirect's host.
        const QStringList nodes = clusterNodesFor(host);
        const QString writeHost =
            nodes.isEmpty() ? cfg.writeHostFor(host) : chooseNode(nodes, conn.gatewayOrOwn().cluster, conn.gatewayOrOwn().nowMs());
        call.make(conn, writeHost);
        if (!nodes.isEmpty()) onClusterNode(*call.priv, conn, writeHost);
        const QString stmt = trimStatement(sql);
        const WritePlan plan = writeVerdict({stmt, perm, db, g.registeredDbs.contains("[" + db + "]"),
                                             staffCode == cfg.exemptionCode,
                                             !g.caseInsensitiveHosts.contains("[" + writeHost + "]")});
        if (!plan.verdict.passed()) {
            call.restore();
            return refusedBy(plan.verdict, out);
        }
        // Nothing one call leaves in the session reaches the next call.
        if (plan.leavesState) call.priv->returnLink = false;
        const bool procedure = plan.kind == WriteKind::Call;
        const QString finalSql = procedure ? stmt + statementTag(call.priv->protocol, g.exeName, staffCode)
                                           : finalWriteStatement(stmt, plan.kind, call.priv->protocol, g.exeName, staffCode);
        try {
            // Exactly once: the write and its token in one short transaction;
            // after a lost link the token tells whether it was written.
            // An insert, update or delete goes in one round trip where it can.
            const auto once = [&] {
                qry.close();
                qry.sql = QStringList{finalSql};
                qry.maxRowsChanged = plan.maxRows;
                qry.execWriteOnce(!procedure);
            };
            const auto again = [&] {
                qry.close();
                qry.sql = QStringList{finalSql};
                qry.maxRowsChanged = plan.maxRows;
                qry.execWriteAgain(!procedure);
            };
            if (nodes.isEmpty()) runWithSecondAttempt(call, conn, writeHost, once, again);
            else runOnCluster(call, conn, nodes, true, once, again);
            qry.maxRowsChanged = -1;
        } catch (const std::exception& e) {
            qry.maxRowsChanged = -1;
            const bool unknown = qry.writeOutcomeUnknown();
            call.restore();
            const auto* dbErr = dynamic_cast<const DbError*>(&e);
            // More rows than one: the server's count decided and the write was rolled back.
            if (dbErr && dbErr->code == kTooManyRowsChanged) {
                return refusedBy(tooManyRowsVerdict(), out);
            }
            return failedWrite(e, unknown, procedure, out);
        }
        if (procedure) {
            out = QStringLiteral("1");
        } else {
            out = QString::number(qry.rowsAffected());
            if (plan.kind == WriteKind::Insert && cfg.lastInsertTables.contains("[" + plan.table + "]")) {
                try {
                    qry.close();
                    qry.sql = QStringList{QStringLiteral("Select LAST_INSERT_ID()")};
                    qry.open();
                    if (qry.recordCount() > 0) out = qry.fieldText(qry.fields().value(0).name);
                } catch (...) {
                }
            }
        }
        // Later reads on a replica wait for it; a write in one round trip
        // brought its transaction id with it.
        // (On a cluster the reads wait on their node instead.)
        if (nodes.isEmpty()) noteOwnWrite(*call.priv, qry.writeGtidKnown() ? &qry.writeGtid() : nullptr, qry.writeLookedUp());
        call.restore();
    } catch (const std::exception& e) {
        call.restore();
        out = "X:" + V + ": 2654:\r\n(" + errorText(e) + ")";
        return GatewayResult::of(out, Refusal::Failed);
    }
    return GatewayResult::of(out);
}

std::vector<GatewayResult> MySQL_UpDelMany(ZConnection& conn, ZQuery& qry, const QStringList& sql, QStringList& out) {
    out = QStringList();
    for (qsizetype i = 0; i < sql.size(); ++i) out << QString();
    std::vector<GatewayResult> results(size_t(sql.size()));
    // On a cluster each statement goes on its own, with its own token, node
    // choice and settlement.
    bool oneByOne = sql.size() < 2 || !clusterNodesFor(conn.hostName).isEmpty();
    if (!oneByOne) {
        const GatewayCallScope scope;
        const QString staffCode = staffOf(conn);
        const GatewayState& g = conn.gatewayOrOwn().state;
        const QString db = conn.database;
        const QString host = conn.hostName;
        const bool allowed = accessVerdict(accessInput(conn), Operation::UpDel).passed();
        PrivateCall call(qry, conn);
        try {
            const GatewayConfig& cfg = gatewayConfig();
            oneByOne = !allowed || !sessionChecks(conn, qry, Operation::UpDel).passed();
            const QString perm = writePermissionText(QString::fromLatin1(g.allowedTables), host, g.exeName,
                                                     g.managerCode, cfg.publicPrefix, cfg.writeKeepers);
            const QString writeHost = cfg.writeHostFor(host);
            QList<QByteArray> finals;
            if (!oneByOne) {
                call.make(conn, writeHost);
                // Only plain one-row writes that pass go together; anything else
                // (a refusal to tell, a call, a statement that leaves session
                // state or wants its insert id read) sends the list one by one.
                for (const QString& one : sql) {
                    const QString stmt = trimStatement(one);
                    const WritePlan plan = writeVerdict({stmt, perm, db, g.registeredDbs.contains("[" + db + "]"),
                                                         staffCode == cfg.exemptionCode,
                                                         !g.caseInsensitiveHosts.contains("[" + writeHost + "]")});
                    const bool plain = plan.kind == WriteKind::Insert || plan.kind == WriteKind::Update ||
                                       plan.kind == WriteKind::Delete;
                    if (!plan.verdict.passed() || !plain || plan.maxRows != 1 || plan.leavesState ||
                        (plan.kind == WriteKind::Insert && cfg.lastInsertTables.contains("[" + plan.table + "]"))) {
                        oneByOne = true;
                        break;
                    }
                    finals << finalWriteStatement(stmt, plan.kind, call.priv->protocol, g.exeName, staffCode).toUtf8();
                }
            }
            if (!oneByOne) {
                bool taken = false;
                try {
                    runWithSecondAttempt(
                        call, conn, writeHost,
                        [&] {
                            qry.close();
                            qry.maxRowsChanged = 1;
                            taken = qry.execWriteBlock(finals);
                        },
                        [&] {
                            qry.close();
                            qry.maxRowsChanged = 1;
                            taken = qry.execWriteBlockAgain(finals);
                        });
                    qry.maxRowsChanged = -1;
                } catch (const std::exception& e) {
                    qry.maxRowsChanged = -1;
                    const bool unknown = qry.writeOutcomeUnknown();
                    call.restore();
                    // The block is one transaction: every statement shares its outcome.
                    for (qsizetype i = 0; i < sql.size(); ++i) results[size_t(i)] = failedWrite(e, unknown, false, out[i]);
                    return results;
                }
                if (taken) {
                    const std::vector<qint64>& counts = qry.blockRowsAffected();
                    for (qsizetype i = 0; i < sql.size(); ++i) {
                        out[i] = QString::number(size_t(i) < counts.size() ? counts[size_t(i)] : 0);
                        results[size_t(i)] = GatewayResult::of(out[i]);
                    }
                    noteOwnWrite(*call.priv, qry.writeGtidKnown() ? &qry.writeGtid() : nullptr, qry.writeLookedUp());
                } else {
                    oneByOne = true;  // not taken as a block: nothing of it was written
                }
            }
            call.restore();
        } catch (const std::exception& e) {
            call.restore();
            for (qsizetype i = 0; i < sql.size(); ++i) {
                out[i] = "X:" + V + ": 2654:\r\n(" + errorText(e) + ")";
                results[size_t(i)] = GatewayResult::of(out[i], Refusal::Failed);
            }
            return results;
        }
    }
    if (oneByOne) {
        bool noServer = false;
        for (qsizetype i = 0; i < sql.size(); ++i) {
            if (noServer) {
                results[size_t(i)].refusal = Refusal::NotSent;
                continue;
            }
            results[size_t(i)] = MySQL_UpDel(conn, qry, sql[i], out[i]);
            noServer = results[size_t(i)].noServer();
        }
    }
    return results;
}

}  // namespace zuvo

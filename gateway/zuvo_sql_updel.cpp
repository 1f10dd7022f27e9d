// The SQL gateway: initialization against the program registry, the guarded
// select and the guarded write. Refusals and failures are output texts that
// begin with "X:"; nothing is thrown to the caller for them.
#include "gateway/zuvo_sql_updel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <memory>

#include "gateway/cipher.h"
#include "gateway/gateway_config.h"
#include "gateway/statement.h"
#include "platform/app_control.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/netinfo.h"
#include "platform/registry.h"

namespace zuvo {

QString staffCode, staffName, promptFlag;
int svrConn = 0;
bool adminStaff = false;

GatewayState& gatewayState() {
    static GatewayState s;
    return s;
}

namespace {

const QString V = QStringLiteral("20170424b");
const QString kSuccess = QStringLiteral("Success: 20170424b");
const QString kUnitSep = QString(QChar(0x33FE)) + "\r\n";  // between our text and the server's
constexpr int kReconnectSeconds = 30;
constexpr int kReconnectPauseMs = 250;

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
QString today() { return now().toString(QStringLiteral("yyyyMMdd")); }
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

void resolveAll(const QString& host) {
    MySQL_Target(QString(), host);
    MySQL_Target(QStringLiteral("mrp"), host);
    MySQL_Target(QStringLiteral("scm_pda"), host);
}

// Login and password of a private connection, by its database.
void chooseCredentials(ZConnection& priv, const ZConnection& caller) {
    GatewayState& g = gatewayState();
    const QString db = priv.database;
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
}

void setupPrivate(ZConnection& priv, const ZConnection& caller, const QString& host) {
    priv.hostName = host;
    priv.database = caller.database;
    priv.protocol = caller.protocol;
    priv.properties = caller.properties;
    chooseCredentials(priv, caller);
}

// Reconnects the private connection for up to 30 seconds, pausing briefly
// between attempts so a restarting server is not hammered.
void reconnectLoop(ZConnection& priv, const ZConnection& caller, const QString& host) {
    QElapsedTimer t0;
    t0.start();
    for (;;) {
        try {
            priv.disconnect();
            if (today() != gatewayState().resolvedOn) resolveAll(caller.hostName);
            setupPrivate(priv, caller, host);
            priv.connect();
            return;
        } catch (...) {
            if (t0.elapsed() >= kReconnectSeconds * 1000) return;
            const qint64 left = kReconnectSeconds * 1000 - t0.elapsed();
            QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(left, 1, kReconnectPauseMs)));
        }
    }
}

// Private connection of one guarded call, with the restore step.
struct PrivateCall {
    ZQuery& qry;
    ZConnection* remembered = nullptr;
    std::unique_ptr<ZConnection> priv;

    explicit PrivateCall(ZQuery& q) : qry(q), remembered(q.connection()) {}
    void make(const ZConnection& caller) {
        qry.close();
        remembered = qry.connection();
        qry.setConnection(nullptr);
        priv = std::make_unique<ZConnection>(caller.name);
        qry.setConnection(priv.get());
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

QString diagnosticAppendix(const QString& staff, const QString& body) {
    const GatewayConfig& cfg = gatewayConfig();
    if (staff == cfg.diagnosticCode && today() == cfg.diagnosticDate) return "\r\n\r\n" + body;
    return {};
}

// Access checks common to both guarded operations (steps 1-3).
QString accessFailure(const ZConnection& conn, int missingCode, int lookupCode, int hostCode) {
    const GatewayState& g = gatewayState();
    const QString db = conn.database;
    if (!g.registeredDbs.contains("[" + db + "]")) {
        if (!g.credentialListsCreated)
            return "X:[" + db + "]은 접근가능한 DB가 아닙니다(" + V + ": " + QString::number(lookupCode) + ")!";
        if (!g.credentialKeys.contains(conn.name + db))
            return "X:[" + db + "]은 접근가능한 DB가 아닙니다(" + V + ": " + QString::number(missingCode) + ")!";
    }
    if (g.launchCheckWaived != QLatin1String("ok") && !g.launchToken.contains("[" + conn.hostName + "]"))
        return "X:[" + conn.hostName + "]은 접근가능한 호스트가 아닙니다(" + V + ": " + QString::number(hostCode) + ")!";
    return {};
}

// Steps 5-7 common to both guarded operations: a new day initializes again,
// the connection must have passed initialization and the program's manager
// must be registered. Empty when all pass.
QString sessionFailure(ZConnection& conn, ZQuery& qry, int reinitCode, int hostCode, int managerCode,
                       const char* operation) {
    GatewayState& g = gatewayState();
    if (today() != g.resolvedOn) {
        QString status;
        MySQL_Init(conn, qry, status);
        if (status != kSuccess)
            return "X:" + V + ": " + QString::number(reinitCode) + ": 재 초기화에 실패하였습니다!";
    }
    if (!g.initializedHosts.contains("[" + conn.name + ":" + conn.hostName + "]"))
        return "X:" + V + ": " + QString::number(hostCode) + ": 인증된 호스트[" + conn.hostName + "]가 아닙니다!";
    if (!gatewayConfig().developerList.contains("[" + g.managerCode + "]"))
        return "X:" + V + ": " + QString::number(managerCode) + ": [" + QLatin1String(operation) + "]에 권한이 없습니다";
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------
void MySQL_Target(const QString& alias, const QString& host) {
    const GatewayConfig& cfg = gatewayConfig();
    GatewayState& g = gatewayState();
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
void MySQL_Init(ZConnection& conn, ZQuery& qry, QString& result) {
    GatewayState& g = gatewayState();
    const GatewayConfig& cfg = gatewayConfig();  // a bad settings file throws to the caller
    const QString title = appTitle();

    // 1. Program name
    g.exeName = currentExeName();

    // 2. Launch token
    if (cfg.schedulerPrograms.contains("[" + g.exeName + "]")) {
        g.launchCheckWaived = QStringLiteral("ok");
    } else if (g.launchToken.size() < 13 || !g.launchToken.contains(u'[') || !g.launchToken.contains(u']')) {
        Registry reg(Registry::Hive::CurrentUser);
        if (reg.openKey(QStringLiteral("\\zuvo\\Handle"), true)) {
            if (!reg.valueExists(g.exeName)) {
                endProgram(conn, V + "[1303]: 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!");
                return;
            }
            g.launchToken = reg.readString(g.exeName);
            reg.deleteValue(g.exeName);
            if (!g.launchToken.contains("[" + conn.hostName + "]")) {
                endProgram(conn, V + "[1320]: 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!");
                return;
            }
        }
    }

    // 3, 4
    const QString db = conn.database;
    g.localAddresses.clear();
    for (const QString& a : machineIPv4Addresses())
        if (a != QLatin1String("0.0.0.0") && a != QLatin1String("127.0.0.1")) g.localAddresses += "[" + a + "]";

    QString res;
    QString updelVer;
    ZConnection* remembered = qry.connection();
    std::unique_ptr<ZConnection> temp;
    bool ending = false;
    QString endingText;

    // Clean-up (step 17): the query gets its own connection back in every case.
    auto cleanUp = [&] {
        qry.close();
        if (temp) {
            temp->disconnect();
            qry.setConnection(remembered);
            temp.reset();
        }
        qry.close();
    };

    bool early = false;  // steps 6-9 failed
    try {
        // 6. Credentials
        resolveAll(conn.hostName);
        // 7. Temporary connection on the gateway's servers
        qry.close();
        remembered = qry.connection();
        qry.setConnection(nullptr);
        temp = std::make_unique<ZConnection>(conn.name + "_gw");
        const QString hhmmss = now().toString(QStringLiteral("HHmmss"));
        if (hhmmss >= QLatin1String("000000") && hhmmss <= QLatin1String("090000"))
            temp->hostName = cfg.primaryServer;
        else
            temp->hostName = now().time().second() % 2 == 0 ? cfg.secondaryServer1 : cfg.secondaryServer2;
        temp->user = g.baseLogin;
        temp->password = g.basePassword;
        temp->database = QStringLiteral("zuvobase");
        temp->protocol = QStringLiteral("mysql-5");
        temp->properties = conn.properties;
        qry.setConnection(temp.get());

        // 8. Version stamp on the primary server; failures are ignored.
        const QString tempHost = temp->hostName;
        temp->hostName = cfg.primaryServer;
        try {
            qry.close();
            qry.sql = QStringList{"Update update_engine Set updel_ver_real=\"" + V + "\" Where exe_name=\"" + g.exeName + "\""};
            qry.execSQL();
        } catch (...) {
        }
        temp->disconnect();
        temp->hostName = tempHost;

        // 9. Control row
        auto readControl = [&] {
            qry.close();
            qry.sql = QStringList{QStringLiteral("Select db_list,chk_vers from pointsdb.updel_db_list Limit 1")};
            qry.open();
            if (qry.recordCount() < 1) throw DbError("The control row of pointsdb.updel_db_list is missing.");
            g.registeredDbs = qry.fieldText(QStringLiteral("db_list"));
            g.latestVersion = qry.fieldText(QStringLiteral("chk_vers"));
        };
        try {
            readControl();
        } catch (const std::exception&) {
            qry.close();
            temp->disconnect();
            temp->hostName = cfg.primaryServer;
            try {
                readControl();
            } catch (const std::exception& e2) {
                if (cfg.developerList.contains("[" + staffCode + "]"))
                    ui::showMessage(V + "[1421]: " + errorText(e2));
                ending = true;
                endingText = V + "[1422]: 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!";
            }
        }
    } catch (const std::exception& e) {
        res = "X:" + V + ": 1750:" + errorText(e);
        g.managerCode = QStringLiteral("ERRORRAID");
        g.allowedTables.clear();
        early = true;
    }
    if (ending) {
        cleanUp();
        endProgram(conn, endingText);
        return;
    }

    if (!early) {
        try {
            // 10. Client host as the server sees us
            qry.close();
            qry.sql = QStringList{QStringLiteral("Select User()")};
            qry.open();
            QString clientHost = qry.recordCount() > 0 ? qry.fieldText(qry.fields().value(0).name) : QString();
            while (clientHost.contains(u'@')) clientHost = clientHost.mid(clientHost.indexOf(u'@') + 1);
            clientHost = clientHost.trimmed();
            qry.close();

            // 11. Connection test of the caller's connection
            bool testFailed = false;
            if (g.registeredDbs.contains("[" + db + "]")) {
                if (db == QLatin1String("mrp")) {
                    conn.user = g.mrpLogin; conn.password = g.mrpPassword;
                } else if (db == QLatin1String("scm_pda")) {
                    conn.user = g.scmPdaLogin; conn.password = g.scmPdaPassword;
                } else {
                    conn.user = g.baseLogin; conn.password = g.basePassword;
                }
                try {
                    conn.connect();
                    conn.disconnect();
                    conn.user.clear(); conn.password.clear();
                } catch (const std::exception& e) {
                    conn.user.clear(); conn.password.clear();
                    res = "[" + db + "]는 등록되지 않은 DB입니다(" + V + ": 1589)!" + kUnitSep + errorText(e);
                    testFailed = true;
                }
            } else {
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
                        res = "[" + db + "]는 등록되지 않은 DB입니다(" + V + ": 1558)!" + kUnitSep + errorText(e);
                        testFailed = true;
                    }
                }
                if (!testFailed) {
                    conn.disconnect();
                    conn.user.clear(); conn.password.clear();
                }
            }
            conn.disconnect();

            if (!testFailed) {
                // 12. Program registry
                qry.close();
                qry.sql = QStringList{"Select mngm_code,ins_tbl,upd_tbl,del_tbl,sel_tbl,chk_svr,svr_id,updel_ver from update_engine Where exe_name=\"" + g.exeName + "\""};
                qry.open();
                if (qry.recordCount() != 1) {
                    res = "X:[" + title + "(" + g.exeName + ")](은)는" + "\r\n\r\n" + "등록되지 않은 프로그램입니다(" + V + ": 1605)!";
                } else {
                    // 13. Check letter
                    const QString svrId = qry.fieldText(QStringLiteral("svr_id"));
                    updelVer = qry.fieldText(QStringLiteral("updel_ver"));
                    const QString letter = checkLetter(cfg.checkAlphabet, g.exeName);
                    if (letter.isEmpty() || qry.fieldText(QStringLiteral("chk_svr")) != letter) {
                        res = "X:[" + title + "](은)는 실행이 불가합니다(" + V + ": 1615)!";
                    } else {
                        // 14. Manager and host guard of scheduler programs
                        g.managerCode = qry.fieldText(QStringLiteral("mngm_code"));
                        QString guardFail;
                        for (const SchedulerGroup& grp : cfg.schedulerGroups) {
                            if (!grp.programs.contains("[" + g.exeName + "]")) continue;
                            QString testAddr = grp.testAddress;
                            for (const auto& [code, addr] : grp.testOverrides)
                                if (code == g.managerCode) testAddr = addr;
                            HostGuardInput in{title, g.localAddresses, clientHost, conn.hostName, db,
                                              g.registeredDbs, svrId, cfg.officePublicAddress, cfg.lanPrefix,
                                              cfg.lanListDefault, cfg.lanListAlt,
                                              cfg.serverListFor(g.managerCode), cfg.hostPrefixList};
                            QString end;
                            guardFail = hostGuard(in, testAddr, grp.pair1Local, grp.pair1Public, &end);
                            if (end.isEmpty() && !guardFail.isEmpty() && grp.hasPair2())
                                guardFail = hostGuard(in, testAddr, grp.pair2Local, grp.pair2Public, &end);
                            if (!end.isEmpty()) {
                                cleanUp();
                                endProgram(conn, end);
                                return;
                            }
                        }
                        if (!guardFail.isEmpty()) {
                            res = guardFail;
                        } else {
                            // 15. Permissions
                            QByteArray allowed;
                            for (const char* col : {"ins_tbl", "upd_tbl", "del_tbl", "sel_tbl"}) {
                                try {
                                    allowed += decodeTableList(qry.fieldBytes(QString::fromLatin1(col)),
                                                               cfg.tableListKey, cfg.cipher);
                                } catch (const std::invalid_argument& e) {
                                    throw DbError(QString::fromLatin1(col) + ": " + errorText(e));
                                }
                            }
                            g.allowedTables = allowed;
                            // 16. Success
                            const QString entry = "[" + conn.name + ":" + conn.hostName + "]";
                            if (!g.initializedHosts.contains(entry)) g.initializedHosts += entry;
                            res = kSuccess;
                        }
                    }
                }
            }
        } catch (const std::exception& e) {
            res = "X:" + V + ": 1734:" + errorText(e);
            // The caller's connection holds no credentials after the initialization.
            conn.disconnect();
            conn.user.clear();
            conn.password.clear();
        }
    }

    // 17. Clean-up
    cleanUp();
    result = res;

    // 18. Version notice, once per run
    if (g.versionNoticeDone != 24680) {
        g.versionNoticeDone = 24680;
        if (res == kSuccess) {
            const VersionNotice n = versionNotice(staffCode, g.managerCode, g.latestVersion, updelVer,
                                                  cfg.coreDevelopers, cfg.developerPairs);
            if (n.ends) {
                endProgram(conn, n.message);
                return;
            }
            if (!n.message.isEmpty()) ui::showMessage(n.message);
        }
    }
}

// ---------------------------------------------------------------------------
void MySQL_Assign(ZConnection& conn, ZQuery& qry, const QString& sql, QString& out, VirtualTable& target) {
    // 1-3
    const QString fail = accessFailure(conn, 1849, 1851, 1860);
    if (!fail.isEmpty()) { out = fail; return; }

    GatewayState& g = gatewayState();
    const QString db = conn.database;
    const QString host = conn.hostName;
    PrivateCall call(qry);  // 4
    try {
        const GatewayConfig& cfg = gatewayConfig();
        // 5-7. New day, initialized connection, registered manager
        const QString checks = sessionFailure(conn, qry, 1876, 1883, 1888, "MySQL_Assign");
        if (!checks.isEmpty()) { out = checks; return; }
        // 8. Permission text
        const QString allowed = QString::fromLatin1(g.allowedTables);
        const QString perm = selectPermissionText(allowed, host, g.exeName, g.managerCode, cfg.publicPrefix, cfg.writeKeepers);
        const bool registered = g.registeredDbs.contains("[" + db + "]");
        // 9
        if (!perm.contains(QLatin1String("[sel(")) && registered) {
            out = "X:접근가능한 조회테이블이 없습니다(" + V + ": 1911)!" +
                  diagnosticAppendix(staffCode, "imsi_04[db=" + db + "]" + "\r\n" + "[allowed_tbl=" + perm + "]" + "\r\n" + "[" + allowed + "]");
            return;
        }
        // 10. Private connection
        call.make(conn);
        setupPrivate(*call.priv, conn, host);
        qry.setConnection(call.priv.get());
        // 11. Statement kind
        const QString stmt = trimStatement(sql);
        const QString h6 = head6(stmt), h4 = head4(stmt);
        if (!isSelectKind(h6, h4)) {
            call.restore();
            out = "X:[Select] Query만 가능합니다(" + V + ": 1962[" + h6 + "])!";
            return;
        }
        // 12. Table check
        if (registered && !isProcedureCall(h4)) {
            for (const QString& name : extractTableNames(stmt)) {
                if (name == QLatin1String("all")) continue;
                const QString generic = genericTableName(name);
                const bool ok = perm.contains("[sel(" + db + "-" + name + ")]") ||
                                perm.contains("[sel(" + db + "-" + generic + ")]") || staffCode == cfg.exemptionCode;
                if (!ok) {
                    call.restore();
                    out = "X:[" + name + "](은)는 [Select] 불가합니다(" + V + ": 2080)!" +
                          diagnosticAppendix(staffCode, "imsi_04[db=" + db + "]" + "\r\n" + "[tbl=" + name + "]" + "\r\n" +
                                                            "[tbl1=" + generic + "]" + "\r\n" + "[allowed_tbl=" + perm + "]");
                    return;
                }
            }
        }
        // 13. Run
        const QString tagged = stmt + statementTag(call.priv->protocol, g.exeName, staffCode);
        auto fill = [&] {
            target.close();
            target.clear();
            target.assign(qry.fields(), qry.rows());
            target.open();
            target.first();
        };
        try {
            qry.close();
            qry.sql.clear();
            qry.sql << tagged;
            qry.open();
            fill();
            out = QString::number(target.recordCount());
            call.restore();
            return;
        } catch (const std::exception&) {
            // 14. Once more after the reconnect loop
            qry.close();
            qry.setConnection(nullptr);
            reconnectLoop(*call.priv, conn, host);
        }
        try {
            // 15
            qry.setConnection(call.priv.get());
            qry.sql = QStringList{tagged};
            qry.open();
            target.close();
            target.clear();
            target.assign(qry.fields(), qry.rows());
            target.open();
            try {
                target.first();
                out = QString::number(target.recordCount());
            } catch (...) {
                out = QStringLiteral("0");
            }
            call.restore();
            return;
        } catch (const std::exception& e) {
            // 16
            call.restore();
            out = "X:" + V + ": 2175:" + errorText(e);
            return;
        }
    } catch (const std::exception& e) {
        // 17
        call.restore();
        out = "X:" + V + ": 2183:" + errorText(e);
    }
}

// ---------------------------------------------------------------------------
void MySQL_UpDel(ZConnection& conn, ZQuery& qry, const QString& sql, QString& out) {
    // 1-3
    const QString fail = accessFailure(conn, 2218, 2220, 2229);
    if (!fail.isEmpty()) { out = fail; return; }

    GatewayState& g = gatewayState();
    const QString db = conn.database;
    const QString host = conn.hostName;
    PrivateCall call(qry);  // 4
    try {
        const GatewayConfig& cfg = gatewayConfig();
        // 5-7. New day, initialized connection, registered manager
        const QString checks = sessionFailure(conn, qry, 2246, 2253, 2258, "MySQL_UpDel");
        if (!checks.isEmpty()) { out = checks; return; }
        // 8. Permission text
        const QString perm = writePermissionText(QString::fromLatin1(g.allowedTables), host, g.exeName, g.managerCode,
                                                 cfg.publicPrefix, cfg.writeKeepers);
        // 9. Private connection on the write host
        const QString writeHost = cfg.writeHostFor(host);
        call.make(conn);
        setupPrivate(*call.priv, conn, writeHost);
        qry.setConnection(call.priv.get());
        // 10
        const QString stmt = trimStatement(sql);
        const QString h6 = head6(stmt), h4 = head4(stmt);
        // 11. Condition clause, before the statement kind
        if (!stmt.toLower().contains(QLatin1String(" where ")) && h6 != QLatin1String("insert") &&
            !QStringLiteral("[call][exec]").contains("[" + h4 + "]")) {
            call.restore();
            out = "X:조건절이 없습니다(" + V + ": 2339)!";
            return;
        }
        // 12. Statement kind
        const WriteKind kind = QStringLiteral("[update][delete][insert]").contains("[" + h6 + "]")
                                   ? writeKindOf(h6, h4)
                                   : (isProcedureCall(h4) ? WriteKind::Call : WriteKind::None);
        if (kind == WriteKind::None) {
            call.restore();
            out = QStringLiteral("X:[Update, Delete, Insert] Query만 가능합니다(") + V + ": 2423)!";
            return;
        }
        const QString tag = statementTag(call.priv->protocol, g.exeName, staffCode);
        // 13. Procedure call
        if (kind == WriteKind::Call) {
            const QString tagged = stmt + tag;
            try {
                qry.close();
                qry.sql.clear();
                qry.sql << tagged;
                qry.execSQL();
                out = QStringLiteral("1");
                call.restore();
                return;
            } catch (const std::exception&) {
                qry.close();
                qry.setConnection(nullptr);
                reconnectLoop(*call.priv, conn, writeHost);
            }
            try {
                qry.setConnection(call.priv.get());
                qry.execSQL();
                out = QStringLiteral("1");
                call.restore();
            } catch (const std::exception& e) {
                call.restore();
                out = "X:" + V + ": 2414:" + errorText(e);
            }
            return;
        }
        // 14. Target table
        const QString table = writeTargetTable(stmt, kind);
        const QString generic = genericTableName(table);
        // 15. Permission
        const bool refuse = g.registeredDbs.contains("[" + db + "]") && staffCode != cfg.exemptionCode;
        const char* op = kind == WriteKind::Insert ? "ins" : kind == WriteKind::Update ? "upd" : "del";
        const QString opName = QString::fromLatin1(op);
        if (!perm.contains("[" + opName + "(")) {
            if (refuse) {
                call.restore();
                out = kind == WriteKind::Insert   ? "X:입력가능한 테이블이 없습니다(" + V + ": 2469)!"
                      : kind == WriteKind::Update ? "X:수정가능한 테이블이 없습니다(" + V + ": 2499)!"
                                                  : "X:삭제가능한 테이블이 없습니다(" + V + ": 2529)!";
                return;
            }
        } else if (!perm.contains("[" + opName + "(" + db + "-" + table + ")]") &&
                   !perm.contains("[" + opName + "(" + db + "-" + generic + ")]")) {
            if (refuse) {
                call.restore();
                const QString verb = kind == WriteKind::Insert ? "Insert" : kind == WriteKind::Update ? "Update" : "Delete";
                const QString line = kind == WriteKind::Insert ? "2483" : kind == WriteKind::Update ? "2513" : "2543";
                out = "X:[" + table + "](은)는 [" + verb + "] 불가합니다(" + V + ": " + line + ")!";
                return;
            }
        }
        // 16. Row limit and tag
        const QString finalSql = finalWriteStatement(stmt, kind, call.priv->protocol, g.exeName, staffCode);
        auto runFinal = [&] {
            qry.close();
            qry.sql.clear();
            qry.sql << finalSql;
            qry.execSQL();
        };
        auto afterRun = [&] {
            out = QString::number(qry.rowsAffected());
            if (kind == WriteKind::Insert && cfg.lastInsertTables.contains("[" + table + "]")) {
                try {
                    qry.close();
                    qry.sql.clear();
                    qry.sql << QStringLiteral("Select LAST_INSERT_ID()");
                    qry.open();
                    if (qry.recordCount() > 0) out = qry.fieldText(qry.fields().value(0).name);
                } catch (...) {
                }
            }
            call.restore();
        };
        // 17. Run
        try {
            runFinal();
        } catch (const std::exception&) {
            // 18. Once more after the reconnect loop
            qry.close();
            qry.setConnection(nullptr);
            reconnectLoop(*call.priv, conn, writeHost);
            try {
                qry.setConnection(call.priv.get());
                qry.sql = QStringList{finalSql};
                qry.execSQL();
            } catch (const std::exception& e) {
                // 19
                call.restore();
                out = "X:" + V + ": 2645:" + errorText(e);
                return;
            }
        }
        afterRun();
    } catch (const std::exception& e) {
        // 20
        call.restore();
        out = "X:" + V + ": 2654:\r\n(" + errorText(e) + ")";
    }
}

}  // namespace zuvo

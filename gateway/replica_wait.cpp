#include "gateway/replica_wait.h"

#include <mysql.h>

#include <QRegularExpression>
#include <algorithm>

#include "gateway/gateway.h"
#include "gateway/gateway_config.h"
#include "gateway/gateway_wait.h"

namespace zuvo {
namespace {

// One-value query on the raw handle, so the caller's query component and its
// statement list stay as they are. Throws DbError; a lost link drops the handle.
QString scalar(ZConnection& c, const QString& sql) {
    c.boundWait();
    QString value;
    if (waitHookActive() && runBlockingStep([&] { value = scalar(c, sql); }, c.handle())) return value;
    MYSQL* m = c.handle();
    const QByteArray q = sql.toUtf8();
    if (mysql_real_query(m, q.constData(), static_cast<unsigned long>(q.size())) != 0) {
        const DbError err(QString::fromUtf8(mysql_error(m)), mysql_errno(m));
        if (isConnectionLoss(err.code)) c.discard();
        throw err;
    }
    MYSQL_RES* r = mysql_store_result(m);
    if (!r) return {};
    QString v;
    if (MYSQL_ROW row = mysql_fetch_row(r)) {
        if (row[0]) v = QString::fromUtf8(row[0], qsizetype(mysql_fetch_lengths(r)[0]));
        else v = QStringLiteral("NULL");
    }
    mysql_free_result(r);
    return v;
}

}  // namespace

bool readMustWait(const OwnWrite& w, const QString& readHost) {
    return !w.gtid.isEmpty() && readHost.trimmed() != w.writeHost.trimmed() && !w.appliedOn.contains(readHost.trimmed());
}

bool isGtidList(const QString& text) {
    // Anchored on the whole text ("$" alone would let a final line break through).
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d+-\\d+-\\d+(,\\d+-\\d+-\\d+)*")));
    return re.match(text).hasMatch();
}

ReplicaWaitResult replicaWaitResultOf(const QString& answer) {
    const QString a = answer.trimmed();
    if (a == QLatin1String("0")) return ReplicaWaitResult::Applied;
    if (a == QLatin1String("-1")) return ReplicaWaitResult::TimedOut;
    return ReplicaWaitResult::Failed;
}

QString replicaWaitStatement(const QString& gtid, int waitMs) {
    return QStringLiteral("SELECT MASTER_GTID_WAIT('%1', %2.%3)")
        .arg(gtid)
        .arg(waitMs / 1000)
        .arg(waitMs % 1000, 3, 10, QLatin1Char('0'));
}

QString replicaFallbackNotice(const QString& readHost, const QString& writeHost, const QString& gtid, int waitMs) {
    return QStringLiteral("복제서버[%1]가 %2ms 안에 방금 쓴 내용(%3)을 반영하지 못하여 쓰기서버[%4]에서 조회합니다.")
        .arg(readHost)
        .arg(waitMs)
        .arg(gtid, writeHost);
}

QString replicaUnreachableNotice(const QString& readHost, const QString& writeHost) {
    return QStringLiteral("복제서버[%1]에 연결하지 못하여 쓰기서버[%2]에서 조회합니다.").arg(readHost, writeHost);
}

void noteOwnWrite(ZConnection& priv, const QString* knownGtid, bool lookedUp) {
    if (!priv.connected()) return;
    try {
        // A write learnt from its token was committed by a session that is
        // gone: the write host's whole position covers it.
        const QString gtid = knownGtid ? knownGtid->trimmed()
                             : lookedUp ? scalar(priv, QStringLiteral("SELECT @@gtid_binlog_pos")).trimmed()
                                        : scalar(priv, QStringLiteral("SELECT @@last_gtid")).trimmed();
        if (!isGtidList(gtid)) return;  // nothing binlogged: nothing to wait for
        OwnWrite& w = priv.gatewayOrOwn().ownWrite;
        w.gtid = gtid;
        w.writeHost = priv.hostName.trimmed();
        w.appliedOn.clear();
    } catch (...) {
    }
}

void awaitOwnWrite(ZConnection& priv) {
    Gateway& gw = priv.gatewayOrOwn();
    OwnWrite& w = gw.ownWrite;
    const QString readHost = priv.hostName.trimmed();
    if (!readMustWait(w, readHost) || !isGtidList(w.gtid)) return;
    // A replica that cannot be reached (refused, lost or silent) is left at
    // once: the write host holds what the read must see, and the call's time
    // goes to the read there.
    const auto toWriteHost = [&](const QString& notice) {
        priv.disconnect();
        priv.hostName = w.writeHost;
        gw.notice(notice);
    };
    const QString unreachable = replicaUnreachableNotice(readHost, w.writeHost);
    try {
        priv.connect();
    } catch (...) {
        if (!gatewayCallCancelled()) toWriteHost(unreachable);
        return;
    }
    // The wait leaves at least half of what is left of the call to the read
    // that follows it (on the replica or on the write host).
    int waitMs = gatewayConfig().replicaWaitMs;
    if (priv.deadlineMs > 0)
        waitMs = int(std::clamp<qint64>((priv.deadlineMs - gw.nowMs()) / 2, 0, qint64(waitMs)));
    ReplicaWaitResult result = ReplicaWaitResult::Failed;
    try {
        result = replicaWaitResultOf(scalar(priv, replicaWaitStatement(w.gtid, waitMs)));
    } catch (...) {
        if (!priv.connected()) {
            if (!gatewayCallCancelled()) toWriteHost(unreachable);
            return;
        }
    }
    if (result == ReplicaWaitResult::Applied) {
        w.appliedOn << readHost;
        return;
    }
    priv.disconnect();
    priv.hostName = w.writeHost;
    gw.notice(replicaFallbackNotice(readHost, w.writeHost, w.gtid, waitMs));
}

}  // namespace zuvo

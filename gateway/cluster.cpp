/*
 * Decides which cluster node a call goes to, which errors move it to another node, how long a
 * conflicted write pauses, and how reads and connect options are adjusted for the cluster.
 * ClusterChoice is the shared state: leaveNode writes rest deadlines that chooseNode reads, and
 * lastWriteNode is what readMustSync compares a read's node against.
 */
#include "gateway/cluster.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>

#include "gateway/connection.h"
#include "gateway/gateway_config.h"

namespace zuvo {

QStringList clusterNodesFor(const QString& host) {
    const QStringList& nodes = gatewayConfig().clusterNodes;
    // The host is trimmed before the lookup, but the list comes back as configured.
    return nodes.contains(host.trimmed()) ? nodes : QStringList();
}

// An empty node list gives an empty name; when every node rests, e.g. A until 500 and B until 300,
// B is chosen.
QString chooseNode(const QStringList& nodes, const ClusterChoice& c, qint64 nowMs) {
    QString soonest;
    qint64 soonestAt = 0;
    for (const QString& n : nodes) {
        const auto it = c.restUntil.find(n);
        if (it == c.restUntil.end() || it->second <= nowMs) return n;
        if (soonest.isEmpty() || it->second < soonestAt) {
            soonest = n;
            soonestAt = it->second;
        }
    }
    return soonest;
}

void leaveNode(ClusterChoice& c, const QString& node, qint64 nowMs) { c.restUntil[node] = nowMs + kNodeRestMs; }

bool leavesNode(unsigned code) {
    return code == ER_UNKNOWN_COM_ERROR || code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR ||
           isConnectionLoss(code);
}

bool triedAgainOnConflict(unsigned code) { return code == ER_LOCK_DEADLOCK || code == ER_LOCK_WAIT_TIMEOUT; }

// n=3 gives 50, 100, then 200; n=6 doubles to 1600, which is capped to 1000; n≤1 gives 50.
qint64 conflictPauseMs(int n) {
    qint64 p = kConflictPauseMs;
    for (int i = 1; i < n && p < kConflictPauseCapMs; ++i) p *= 2;
    return std::min(p, kConflictPauseCapMs);
}

bool readMustSync(const ClusterChoice& c, const QString& node) {
    // An empty lastWriteNode means no write yet, so no read waits.
    return !c.lastWriteNode.isEmpty() && c.lastWriteNode != node.trimmed();
}

QByteArray syncedStatement(const QByteArray& statement) {
    return "SET STATEMENT wsrep_sync_wait=1 FOR " + statement;
}

QStringList withConnectTimeout(QStringList properties, int seconds) {
    // Any existing connect time-out line is dropped whatever its case or spacing around the key,
    // so exactly one remains.
    properties.erase(std::remove_if(properties.begin(), properties.end(),
                                    [](const QString& p) {
                                        return p.section('=', 0, 0).trimmed().compare(
                                                   QLatin1String("MYSQL_OPT_CONNECT_TIMEOUT"), Qt::CaseInsensitive) == 0;
                                    }),
                     properties.end());
    properties << QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(seconds);
    return properties;
}

}  // namespace zuvo

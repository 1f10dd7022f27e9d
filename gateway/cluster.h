#pragma once
// A site whose servers are a cluster of writable nodes: which node a call
// goes to, which failures leave a node for the next one, how long a write
// waits before it is tried again after a conflict, and which reads first
// wait until their node has applied what the cluster committed.
//
// Writes go to one node at a time. Every attempt of one write carries the
// same token, and the token is the primary key of its record: two attempts
// on two nodes can never both commit, so a write whose reply was lost is
// settled by reading its token on another node that holds quorum.
#include <QString>
#include <QStringList>
#include <map>

namespace zuvo {

// What one gateway knows of the cluster (Gateway::cluster).
struct ClusterChoice {
    // Nodes passed over until then (gateway clock, milliseconds).
    std::map<QString, qint64> restUntil;
    // The node the program's last write was made on or settled on.
    QString lastWriteNode;
};

// A node that failed is passed over for this long; then it is tried again
// in its place of preference.
inline constexpr qint64 kNodeRestMs = 20000;
// Back-off after a conflict: the first pause, and the cap.
inline constexpr qint64 kConflictPauseMs = 50;
inline constexpr qint64 kConflictPauseCapMs = 1000;

// The cluster's nodes in order of preference when `host` is one of them;
// empty when the settings name no cluster or the host is none of its nodes.
QStringList clusterNodesFor(const QString& host);

// The node the next attempt goes to: the first in order of preference that
// is not resting; when all rest, the one whose rest ends first.
QString chooseNode(const QStringList& nodes, const ClusterChoice& c, qint64 nowMs);
// The node failed: the next attempts go elsewhere for a while.
void leaveNode(ClusterChoice& c, const QString& node, qint64 nowMs);

// Failures after which a call leaves its node for the next: the node has no
// quorum (1047), refused the link (2002, 2003), did not greet within the
// connect time-out, or the link was lost.
bool leavesNode(unsigned code);
// Conflicts the cluster turned back before anything was written: another
// node's write of the same row won (1213) or a lock wait ran out (1205).
// The write is tried again, with the same token, after a pause.
bool triedAgainOnConflict(unsigned code);
// The pause before the n-th try after a conflict (n from 1): doubling from
// kConflictPauseMs, never more than kConflictPauseCapMs.
qint64 conflictPauseMs(int n);

// A read on `node` must first wait until the node has applied everything the
// cluster committed: the program's last write was made on another node.
bool readMustSync(const ClusterChoice& c, const QString& node);
// A statement run after the node has applied what the cluster committed
// before it (the statement's own setting, nothing left in the session).
QByteArray syncedStatement(const QByteArray& statement);
// Connection properties with the cluster's connect time-out in place of any other.
QStringList withConnectTimeout(QStringList properties, int seconds);

}  // namespace zuvo

#pragma once
// Reads that see the program's own writes when reads go to a replica.
//
// A guarded write runs on the write host (the primary); the replica a read
// goes to may not have applied it yet. After each guarded write the gateway
// notes the write's GTID and the host that took it; the next guarded read on
// another host first waits until that host has applied the GTID (the
// server's MASTER_GTID_WAIT, bounded by gateway/replica_wait_ms). When the
// wait runs out, that read goes to the write host, and the gateway's notice
// sink (the window's group log) says so. Without binary logging (one server)
// a write has no GTID and reads never wait.
#include <QString>
#include <QStringList>

#include "gateway/connection.h"

namespace zuvo {

// The program's last write that a read must see (one per gateway).
struct OwnWrite {
    QString gtid;            // "domain-server-sequence"; empty: nothing to wait for
    QString writeHost;       // host that took the write
    QStringList appliedOn;   // read hosts known to have applied it
};

enum class ReplicaWaitResult { Applied, TimedOut, Failed };

// Pure rules of the unit.
// A read on readHost must wait for w.
bool readMustWait(const OwnWrite& w, const QString& readHost);
// A GTID list as the server reports it ("0-1-42" or several, comma-separated);
// only such text is placed into the wait statement.
bool isGtidList(const QString& text);
// The server's answer to MASTER_GTID_WAIT: 0 applied, -1 timed out; anything
// else (NULL, an error) counts as failed.
ReplicaWaitResult replicaWaitResultOf(const QString& answer);
// The wait statement for a GTID list and a bound in milliseconds.
QString replicaWaitStatement(const QString& gtid, int waitMs);
// The group-log line of a read sent to the write host.
QString replicaFallbackNotice(const QString& readHost, const QString& writeHost, const QString& gtid, int waitMs);
// The group-log line of a read sent to the write host because the replica could not be reached.
QString replicaUnreachableNotice(const QString& readHost, const QString& writeHost);

// After a guarded write on its private connection (connected, its host the
// write host): remembers the write's GTID in the connection's gateway, asked
// of the server unless the write already gave it (`knownGtid`). A write whose
// outcome was learnt from its token after a lost reply (`lookedUp`) is
// covered by the write host's current position. Never throws.
void noteOwnWrite(ZConnection& priv, const QString* knownGtid = nullptr, bool lookedUp = false);
// Before a guarded read on its private connection (host and credentials set):
// waits for its gateway's last own write when the read goes to another host;
// switches the connection to the write host when the wait runs out or fails,
// or when the replica cannot be reached (its connect and the wait count within
// the call's bound). Never throws.
void awaitOwnWrite(ZConnection& priv);

}  // namespace zuvo

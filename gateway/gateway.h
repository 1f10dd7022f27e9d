#pragma once
// One gateway: what its initialization learnt, the links it keeps between
// calls, what it learnt of each server, the program's last write that its
// reads must see, its clock and where its notices go. The window and each
// tool own one; every connection whose calls go through it points at it
// (ZConnection::gateway), and the private links of a call point at the
// caller's. Nothing of it is shared between two gateways.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "gateway/cluster.h"
#include "gateway/replica_wait.h"

namespace zuvo {

// What the initialization learnt and the guarded calls read.
struct GatewayState {
    QString baseLogin, basePassword;
    QString mrpLogin, mrpPassword;
    QString scmPdaLogin, scmPdaPassword;
    QString resolvedOn;
    QString localAddresses;
    QString exeName;
    QByteArray allowedTables;
    QString registeredDbs;
    QString initializedHosts;
    QString managerCode;
    QStringList credentialKeys, credentialLogins, credentialPasswords;
    bool credentialListsCreated = false;
    QString latestVersion;
    int versionNoticeDone = 0;
    QString launchToken;
    QString launchCheckWaived;
    // The last MySQL_Init failed for want of a server: a link it needed was
    // refused or lost (the tools end with their own status for it).
    bool initFoundNoServer = false;
    // "[host]" of each server initialization found comparing table names
    // without letter case (lower_case_table_names other than 0); any other
    // server is taken to tell names apart by case.
    QString caseInsensitiveHosts;
};

// Time source of every bounded wait of the gateway (monotonic milliseconds)
// and the reconnect loop's pause between attempts. Tests replace both to
// reach the long bounds at once. A call waits at most the reconnect loop's
// 30 seconds plus one statement time-out, counted from its start.
struct ReconnectClock {
    std::function<qint64()> nowMs;
    std::function<void(qint64 ms)> pause;
};

// The idle links kept per target and what was learnt of the servers' token
// tables; only the connection unit sees inside.
struct KeptLinks;

class Gateway {
public:
    Gateway();
    ~Gateway();  // closes the links it keeps
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    GatewayState state;
    // The last own write the next reads on a replica must see.
    OwnWrite ownWrite;
    // The node in use and the nodes passed over, where the servers are a cluster.
    ClusterChoice cluster;
    // The operator's notice lines (the window's group log); none: standard error.
    std::function<void(const QString&)> noticeSink;

    // The clock of every bounded wait; empty members: steady clock, real sleep.
    void setClock(ReconnectClock clock) { clock_ = std::move(clock); }
    qint64 nowMs() const;
    void pause(qint64 ms) const;  // the reconnect loop's pause

    // To the notice sink, or to standard error without one.
    void notice(const QString& line) const;
    // To standard error and the notice sink.
    void operatorNotice(const QString& line) const;

    // Closes every kept link and forgets what was learnt of the servers'
    // token tables (a new initialization); a link in use now is closed, not
    // kept, when its connection lets it go.
    void dropKeptLinks();
    int keptLinkCount() const;
    KeptLinks& links() { return *links_; }

private:
    ReconnectClock clock_;
    std::unique_ptr<KeptLinks> links_;
};

}  // namespace zuvo

#pragma once
// The gateway's installation values, read from the settings file. Nothing of
// it is compiled in; the credential letters never leave this record except to
// assemble a credential that is enciphered at once.
#include <QString>
#include <QStringList>
#include <vector>

#include "gateway/cipher.h"

namespace zuvo {

struct SchedulerGroup {
    QString programs;                                  // bracketed file names
    QString testAddress;                               // default test-machine address
    std::vector<std::pair<QString, QString>> testOverrides;  // manager staff code -> address
    QString pair1Local, pair1Public;
    QString pair2Local, pair2Public;                   // empty when the group has one pair
    bool hasPair2() const { return !pair2Local.isEmpty() || !pair2Public.isEmpty(); }
};

struct RedirectRow {
    QString hosts;   // bracketed addresses
    QString target;  // write host
};

// Fixed shapes of the six credentials (L letter, N number, _ underscore).
namespace shape {
inline constexpr const char* BaseLogin = "LLL_NNNN_LLL";
inline constexpr const char* BasePassword = "NN_LLLLLL_NN";
inline constexpr const char* MrpLogin = "LLLLLLLLLL";
inline constexpr const char* MrpServerLogin = "LLLLLL";
inline constexpr const char* MrpPassword = "LLLLLNNNN";
inline constexpr const char* ScmPdaLogin = "LLL_LLL";
inline constexpr const char* ScmPdaPassword = "LLLLLNNNN";
}  // namespace shape

struct GatewayConfig {
    // servers
    QString primaryServer, secondaryServer1, secondaryServer2;
    int port = 3306;  // the servers' port (gateway/port; ZUVO_DB_PORT overrides it)
    // staff and program lists
    QString schedulerPrograms;
    QString developerList;
    QString coreDevelopers;
    QStringList developerPairs;
    QString checkAlphabet;
    quint16 tableListKey = 0;
    QString serverList, serverListMoreCodes, serverListMore, serverListMostCode, serverListMost;
    QString officePublicAddress;
    QString lanListDefault, lanListAlt, lanPrefix, hostPrefixList;
    std::vector<SchedulerGroup> schedulerGroups;
    // credentials (letters of the pieces)
    QString baseLoginLetters, basePasswordLetters;
    QString mrpLoginLetters, mrpServerLoginLetters, mrpPasswordLetters;
    QString scmPdaLoginLetters, scmPdaPasswordLetters;
    QString mrpPrivateAddress, mrpPublicAddress;
    int dayKeyDigit = 0;
    int replicaWaitMs = 0;  // bound of a read's wait for the program's last write on a replica
    // Writable nodes of a cluster in order of preference (gateway/cluster_nodes,
    // bracketed); empty: no cluster. Calls whose host is one of them go to one
    // node at a time (gateway/cluster.h).
    QStringList clusterNodes;
    int clusterConnectTimeoutS = 2;  // a node that does not greet within this is left
    CipherConstants cipher;
    // select and write rules
    QString writeKeepers;
    QString exemptionCode;
    QString diagnosticCode;
    QString diagnosticDate;  // yyyymmdd
    QString publicPrefix;    // "[" + first two parts + "."
    std::vector<RedirectRow> redirects;
    QString lastInsertTables;

    // Server list for the host guard, by the program's manager.
    QString serverListFor(const QString& managerCode) const;
    // Write host of a caller's host (the caller's host when no row lists it).
    QString writeHostFor(const QString& host) const;
};

// Loaded from zuvo::Settings on first use; throws SettingsError naming a
// missing key, a bad number or a credential that does not fit its shape.
const GatewayConfig& gatewayConfig();
// Drops the loaded settings and values (tests and tools switch files).
void reloadGatewayConfig();

// Plain credentials, assembled from the letters (only for the connect step's
// counterpart: the account seeding tool).
struct PlainCredentials {
    QString baseLogin, basePassword, mrpLogin, mrpServerLogin, mrpPassword, scmPdaLogin, scmPdaPassword;
};
PlainCredentials assemblePlainCredentials(const GatewayConfig& c);

}  // namespace zuvo

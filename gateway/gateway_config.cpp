/*
 * Reads the gateway's installation values from the process's Settings into one GatewayConfig,
 * checking ranges and shapes as it goes and throwing SettingsError, naming the file and key, at
 * the first bad value. gatewayConfig loads that record on first call and keeps it in a
 * function-local static until reloadGatewayConfig drops it together with the loaded settings.
 * Credential letters are only checked against their shapes at load; assemblePlainCredentials
 * builds the plain texts from them on request. serverListFor and writeHostFor answer lookups by
 * finding a bracketed code or host inside the stored lists.
 */
#include "gateway/gateway_config.h"

#include <QRegularExpression>
#include <memory>
#include <stdexcept>

#include "platform/settings.h"

namespace zuvo {
namespace {

// Holds the loaded record; it is empty before the first gatewayConfig call and after
// reloadGatewayConfig.
std::unique_ptr<GatewayConfig>& cached() {
    static std::unique_ptr<GatewayConfig> c;
    return c;
}

// Assembles the credential only to see that the letters fit the shape, and discards the result; a
// mismatch is rethrown as SettingsError so the caller sees one error type.
QString credentialLetters(const Settings& s, const QString& key, const char* shapeText) {
    const QString letters = s.text(key);
    try {
        (void)assembleCredential(QString::fromLatin1(shapeText), letters);
    } catch (const std::invalid_argument& e) {
        // The message names the key and the shape, never the letters.
        throw SettingsError(("Settings file " + s.path() + ": " + key + " " + e.what()).toStdString());
    }
    return letters;
}

std::unique_ptr<GatewayConfig> load() {
    const Settings& s = Settings::instance();
    auto c = std::make_unique<GatewayConfig>();
    c->primaryServer = s.text("gateway/primary_server");
    c->secondaryServer1 = s.text("gateway/secondary_server1");
    c->secondaryServer2 = s.text("gateway/secondary_server2");
    // Without the key the default of 3306 stays; a value that is present must lie in 1 to 65535.
    if (s.has("gateway/port")) {
        c->port = s.integer("gateway/port");
        if (c->port < 1 || c->port > 65535)
            throw SettingsError(("Settings file " + s.path() + ": gateway/port is not a port number.").toStdString());
    }
    c->dayKeyDigit = s.integer("gateway/day_key_digit");
    if (c->dayKeyDigit < 0 || c->dayKeyDigit > 9)
        throw SettingsError(("Settings file " + s.path() + ": gateway/day_key_digit is not one digit.").toStdString());
    c->cipher.multiplier = s.word("gateway/cipher_m");
    c->cipher.addend = s.word("gateway/cipher_a");
    c->tableListKey = s.word("gateway/table_list_key");
    c->checkAlphabet = s.text("gateway/check_alphabet");
    if (c->checkAlphabet.size() != 26)
        throw SettingsError(("Settings file " + s.path() + ": gateway/check_alphabet needs 26 letters.").toStdString());
    c->mrpPrivateAddress = s.text("gateway/mrp_private_address");
    c->mrpPublicAddress = s.text("gateway/mrp_public_address");
    c->replicaWaitMs = s.integer("gateway/replica_wait_ms");
    if (c->replicaWaitMs < 0)
        throw SettingsError(("Settings file " + s.path() + ": gateway/replica_wait_ms is negative.").toStdString());
    // A missing or blank key leaves clusterNodes empty, meaning no cluster, and the cluster
    // connect time-out is then not read at all.
    if (s.has("gateway/cluster_nodes") && !s.text("gateway/cluster_nodes").trimmed().isEmpty()) {
        // "[a][b][c]": each node once, nothing outside the brackets.
        const QString list = s.text("gateway/cluster_nodes").trimmed();
        static const QRegularExpression item(QStringLiteral("\\[([^\\[\\]\\s]+)\\]"));
        // at is where the next bracket must start; each match must begin exactly there, so a
        // space, a stray character or a repeated node ends the loop early.
        qsizetype at = 0;
        for (auto it = item.globalMatch(list); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedStart() != at || c->clusterNodes.contains(m.captured(1))) break;
            c->clusterNodes << m.captured(1);
            at = m.capturedEnd();
        }
        // Tracing "[a][b]": the matches end at 3 and 6, at equals the length 6 and two nodes pass;
        // "[a] [b]" stops at 3 of 7 and "[a][a]" stops at 3 of 6, so both throw, as does a lone
        // "[a]".
        if (at != list.size() || c->clusterNodes.size() < 2)
            throw SettingsError(("Settings file " + s.path() +
                                 ": gateway/cluster_nodes needs two or more different nodes, each in square brackets.")
                                    .toStdString());
        if (s.has("gateway/cluster_connect_timeout")) {
            c->clusterConnectTimeoutS = s.integer("gateway/cluster_connect_timeout");
            if (c->clusterConnectTimeoutS < 1 || c->clusterConnectTimeoutS > 10)
                throw SettingsError(("Settings file " + s.path() + ": gateway/cluster_connect_timeout is not 1 to 10 seconds.")
                                        .toStdString());
        }
    }

    c->baseLoginLetters = credentialLetters(s, "credentials/base_login", shape::BaseLogin);
    c->basePasswordLetters = credentialLetters(s, "credentials/base_password", shape::BasePassword);
    c->mrpLoginLetters = credentialLetters(s, "credentials/mrp_login", shape::MrpLogin);
    c->mrpServerLoginLetters = credentialLetters(s, "credentials/mrp_server_login", shape::MrpServerLogin);
    c->mrpPasswordLetters = credentialLetters(s, "credentials/mrp_password", shape::MrpPassword);
    c->scmPdaLoginLetters = credentialLetters(s, "credentials/scm_pda_login", shape::ScmPdaLogin);
    c->scmPdaPasswordLetters = credentialLetters(s, "credentials/scm_pda_password", shape::ScmPdaPassword);

    c->schedulerPrograms = s.text("scheduler/programs");
    // A groups count of zero or less gives no scheduler groups; the group keys are numbered from
    // 1.
    const int groups = s.integer("scheduler/groups");
    for (int g = 1; g <= groups; ++g) {
        const QString p = QString("scheduler/group%1_").arg(g);
        SchedulerGroup grp;
        grp.programs = s.text(p + "programs");
        grp.testAddress = s.text(p + "test_address");
        // "code=address" entries joined by commas
        for (const QString& e : s.text(p + "test_overrides").split(',', Qt::SkipEmptyParts)) {
            const int eq = e.indexOf('=');
            // eq of -1 (no equals sign) or 0 (empty code) is refused; "A=x" gives code "A" and
            // address "x", each trimmed.
            if (eq <= 0)
                throw SettingsError(("Settings file " + s.path() + ": " + p + "test_overrides needs code=address entries.").toStdString());
            grp.testOverrides.emplace_back(e.left(eq).trimmed(), e.mid(eq + 1).trimmed());
        }
        grp.pair1Local = s.text(p + "pair1_local");
        grp.pair1Public = s.text(p + "pair1_public");
        grp.pair2Local = s.text(p + "pair2_local");
        grp.pair2Public = s.text(p + "pair2_public");
        c->schedulerGroups.push_back(std::move(grp));
    }

    c->developerList = s.text("lists/developers");
    c->coreDevelopers = s.text("lists/core_developers");
    c->developerPairs = s.text("lists/developer_pairs").split(',', Qt::SkipEmptyParts);
    c->serverList = s.text("lists/server_list");
    c->serverListMoreCodes = s.text("lists/server_list_more_codes");
    c->serverListMore = s.text("lists/server_list_more");
    c->serverListMostCode = s.text("lists/server_list_most_code");
    c->serverListMost = s.text("lists/server_list_most");
    c->officePublicAddress = s.text("lists/office_public_address");
    c->lanListDefault = s.text("lists/lan_list_default");
    c->lanListAlt = s.text("lists/lan_list_alt");
    c->lanPrefix = s.text("lists/lan_prefix");
    c->hostPrefixList = s.text("lists/host_prefixes");
    c->writeKeepers = s.text("lists/write_keepers");
    c->exemptionCode = s.text("lists/exemption_code");
    c->diagnosticCode = s.text("lists/diagnostic_code");
    c->diagnosticDate = s.text("lists/diagnostic_date");
    c->publicPrefix = s.text("lists/public_prefix");
    c->lastInsertTables = s.text("lists/last_insert_tables");
    // Rows are kept in key order, which matters to writeHostFor because its first matching row
    // wins.
    const int redirects = s.integer("lists/redirect_rows");
    for (int r = 1; r <= redirects; ++r) {
        const QString p = QString("lists/redirect%1_").arg(r);
        c->redirects.push_back({s.text(p + "hosts"), s.text(p + "target")});
    }
    return c;
}

}  // namespace

// With managerCode "7", finding "[7]" in serverListMoreCodes appends serverListMore;
// serverListMost is added only when serverListMostCode is also exactly "7", never without the
// first extension.
QString GatewayConfig::serverListFor(const QString& managerCode) const {
    QString list = serverList;
    const QString own = "[" + managerCode + "]";
    if (serverListMoreCodes.contains(own)) {
        list += "," + serverListMore;
        if (serverListMostCode == managerCode) list += "," + serverListMost;
    }
    return list;
}

// A host listed in several rows goes to the first row's target; a host no row lists is its own
// write host.
QString GatewayConfig::writeHostFor(const QString& host) const {
    const QString own = "[" + host + "]";
    for (const RedirectRow& r : redirects)
        if (r.hosts.contains(own)) return r.target;
    return host;
}

// A load that throws leaves the cache empty, so the next call reads the settings again.
const GatewayConfig& gatewayConfig() {
    auto& c = cached();
    if (!c) c = load();
    return *c;
}

// The cache is dropped before the settings reload, so the next gatewayConfig call builds its
// record from the new file.
void reloadGatewayConfig() {
    cached().reset();
    Settings::reload();
}

// Each credential is assembled again from the stored letters; load has already checked those same
// letters against the same shapes.
PlainCredentials assemblePlainCredentials(const GatewayConfig& c) {
    PlainCredentials p;
    p.baseLogin = assembleCredential(shape::BaseLogin, c.baseLoginLetters);
    p.basePassword = assembleCredential(shape::BasePassword, c.basePasswordLetters);
    p.mrpLogin = assembleCredential(shape::MrpLogin, c.mrpLoginLetters);
    p.mrpServerLogin = assembleCredential(shape::MrpServerLogin, c.mrpServerLoginLetters);
    p.mrpPassword = assembleCredential(shape::MrpPassword, c.mrpPasswordLetters);
    p.scmPdaLogin = assembleCredential(shape::ScmPdaLogin, c.scmPdaLoginLetters);
    p.scmPdaPassword = assembleCredential(shape::ScmPdaPassword, c.scmPdaPasswordLetters);
    return p;
}

}  // namespace zuvo

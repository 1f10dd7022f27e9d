#pragma once
// The SQL gateway ("UpDel"): every statement of the program goes through it.
#include <QString>
#include <vector>
#include <QStringList>
#include <functional>

#include "gateway/connection.h"
#include "gateway/gateway.h"
#include "gateway/statement.h"
#include "ground/gateway_result.h"
#include "ground/virtual_table.h"

namespace zuvo {

// The output text of a successful MySQL_Init.
inline QString initSuccessText() { return QStringLiteral("Success: ") + QLatin1String(kGatewayVersion); }

// GatewayState::versionNoticeDone once this run's version notice was handled.
inline constexpr int kVersionNoticeShown = 24680;

// The staff code of the session the connection's calls speak for (statement
// tags, the refusal exemption, the developer comparisons); empty without one.
QString staffOf(const ZConnection& conn);

// Session credentials kept in the credential lists are sealed under a key
// that exists only in this process (never plain text between connects).
QString sealCredential(const QString& plain);
QString unsealCredential(const QString& sealed);

// The running program's file name, lower case, with ".exe".
QString currentExeName();

// The output text's number of a write whose outcome is unknown.
inline constexpr int kUnknownWriteLine = 2646;

// Resolves one target's credentials (base: empty alias, "mrp", "scm_pda")
// for `host` into the gateway's state.
void MySQL_Target(Gateway& gateway, const QString& alias, const QString& host);
void MySQL_Init(ZConnection& conn, ZQuery& qry, QString& result);
// Both write the gateway's output text to `out` ("X:…" when refused) and return it read.
GatewayResult MySQL_Assign(ZConnection& conn, ZQuery& qry, const QString& sql, QString& out, VirtualTable& target);
GatewayResult MySQL_UpDel(ZConnection& conn, ZQuery& qry, const QString& sql, QString& out);
// Several writes, each as MySQL_UpDel would make it (its checks, its tag,
// its token, one row at most), in one round trip and one transaction where
// the server can take them so. Where it cannot, or one of them is refused
// (by the checks or the server) or is not a plain one-row insert, update or
// delete, they go one by one through MySQL_UpDel, each with its own outcome
// and text. After a lost reply the block's tokens tell what was written; an
// outcome that cannot be known is told for every statement of the block.
// Sent one by one, the statements after one that found no server are not
// sent (Refusal::NotSent, no output text). `out` gets one output text per statement.
std::vector<GatewayResult> MySQL_UpDelMany(ZConnection& conn, ZQuery& qry, const QStringList& sql, QStringList& out);

// Before reads that decide writes (the bulk apply's plan): the program's next
// guarded reads on a replica first wait until it has applied everything the
// write host holds now, or go to the write host, as after a write of its own.
// Another program's recent writes are then seen too. False when the write
// host could not be asked; the reads then go as they would. Bounded as any call.
bool readFromLatest(ZConnection& conn, ZQuery& qry);

}  // namespace zuvo

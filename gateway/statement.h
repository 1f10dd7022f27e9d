#pragma once
// Pure rules of the gateway: statement analysis, permission tokens, tags and
// row limits, the check letter, the table-list decoding and the host rules.
// No server, no settings file: every value comes in as an argument.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "gateway/cipher.h"
#include "ground/sql_text.h"

namespace zuvo {

// The gateway's version tag: in its failure texts, its success text and the
// version stamp it writes into the program registry.
inline constexpr const char* kGatewayVersion = "20170424b";

// A statement loses blanks and control characters at both ends, as any text.
inline QString trimStatement(const QString& s) { return trimBlanks(s); }
QString head6(const QString& trimmed);  // first 6 characters, lower case
QString head4(const QString& trimmed);  // first 4 characters, lower case

// Select kinds that pass the guarded select: "select", "(selec", "call".
bool isSelectKind(const QString& h6, const QString& h4);
bool isProcedureCall(const QString& h4);

// Table names read by a statement, in the order found, without duplicates
// (case-insensitive), after the twelve join keywords. Line breaks and tabs
// count as blanks, so no table escapes the check by standing after one.
QStringList extractTableNames(const QString& statement);

// Generic form of a table name: a numeric suffix of 8, 6 or 4 characters
// replaced by zeros ("log_20170424" -> "log_00000000").
QString genericTableName(const QString& name);

// Statement tag: "  #exe[staff]" for MySQL protocols, "  /*exe[staff]*/" otherwise;
// control characters are left out of it and "*/" broken up, so the tag stays a comment.
QString statementTag(const QString& protocol, const QString& exeName, const QString& staff);

enum class WriteKind { None, Insert, Update, Delete, Call };
WriteKind writeKindOf(const QString& h6, const QString& h4);
// Target table of an insert, update or delete (lower case, quotes removed).
QString writeTargetTable(const QString& trimmed, WriteKind kind);
// True when the text ends inside a "#" or "-- " comment (outside quotes); as
// on the server, only a line feed ends such a comment.
bool endsInLineComment(const QString& sql);
// Final text of a write: row limit (updates, deletes) and tag.
QString finalWriteStatement(const QString& trimmed, WriteKind kind, const QString& protocol,
                            const QString& exeName, const QString& staff);

// Permission text of the guarded select / write for a program on a host.
QString selectPermissionText(const QString& allowed, const QString& host, const QString& exeName,
                             const QString& managerCode, const QString& publicPrefix,
                             const QString& writeKeepers);
QString writePermissionText(const QString& allowed, const QString& host, const QString& exeName,
                            const QString& managerCode, const QString& publicPrefix,
                            const QString& writeKeepers);

// Check letter of a registry row: the letter at the base name's length
// (1-based); empty when the base name is empty or longer than the alphabet.
QString checkLetter(const QString& alphabet, const QString& exeName);

// Items of a table list ("," + item + "," + item ...), in order.
QStringList tableListItems(const QByteArray& list);
// Decodes a table list: each item read as hex and deciphered with the key.
// Throws std::invalid_argument for an item that is not hex form.
QByteArray decodeTableList(const QByteArray& list, quint16 key, CipherConstants c);
// Enciphers permission tokens into the comma form of a table list.
QByteArray encodeTableList(const QStringList& tokens, quint16 key, CipherConstants c);

// The mrp on-server login rule.
bool mrpUsesServerLogin(const QString& localAddresses, const QString& host,
                        const QString& privateAddress, const QString& publicAddress);

// Host guard of scheduler programs. Returns the failure text (empty: passed);
// sets endProgram to the ending message of the test-machine prefix rule.
struct HostGuardInput {
    QString title, localAddresses, clientHost, hostName, db, registeredDbs, svrId;
    QString officePublicAddress, lanPrefix, lanListDefault, lanListAlt, serverList, hostPrefixList;
};
QString hostGuard(const HostGuardInput& in, const QString& testAddress, const QString& localAddress,
                  const QString& publicAddress, QString* endProgram);

// Version notice after a successful initialization: the message to show
// (empty: none) and whether it ends the program.
struct VersionNotice {
    QString message;
    bool ends = false;
};
VersionNotice versionNotice(const QString& staff, const QString& managerCode, const QString& latestVersion,
                            const QString& updelVer, const QString& coreDevelopers, const QStringList& developerPairs);

// The server role holding a registered program's grants, by its file name
// ("hr_common_code.exe" -> "zuvo_prog_hr_common_code.exe").
inline QString programRole(const QString& exeName) { return QStringLiteral("zuvo_prog_") + exeName; }

// Name of the running program: file name, lower case, ".exe" appended when absent.
QString exeNameOf(const QString& filePath);

}  // namespace zuvo

#pragma once
// Statements of the bulk apply: the lookup of a staged pair, and the insert
// and update pairs (recorded statement without history, sent statement with
// the history entry). Recorded statements carry the values as staged; sent
// statements carry them escaped for the server inside their double quotes.
#include <QString>

#include "gateway/virtual_table.h"

namespace zuvo::exchange {

inline const QString kApplyNothingStaged = QStringLiteral("엑셀 업로드 후 사용하세요");
inline const QString kApplyQuestion = QStringLiteral("일괄반영하시겠습니까?");
inline const QString kApplyCancelled = QStringLiteral("취소되었습니다");
inline const QString kApplyDone = QStringLiteral("일괄저장되었습니다.");
inline const QString kApplyFailedHead = QStringLiteral("일괄반영실패\r");

// The six values of a staged row, each trimmed; an empty sort order is "0".
struct StagedValue {
    QString codeId, codeValue, name, sort, use, memo;
};
StagedValue stagedValueOf(const VirtualTable& staging);  // its current row

QString lookupSql(const StagedValue& v);
// The lookup found the pair and name, sort, use and memo equal the stored
// texts exactly (case-sensitive, stored texts not trimmed).
bool sameAsStored(const StagedValue& v, const VirtualTable& lookup);
bool lookupFoundRow(const VirtualTable& lookup);

QString insertRecordedSql(const StagedValue& v, const QString& staffCode, int svrConn);
QString insertSentSql(const StagedValue& v, const QString& staffCode, int svrConn, const QString& entry);
QString updateRecordedSql(const StagedValue& v, const QString& staffCode, int svrConn);
QString updateSentSql(const StagedValue& v, const QString& staffCode, int svrConn, const QString& entry);

// Line of the failure list: code id + "-" + code value + "\r".
QString failureLine(const StagedValue& v);
// The same with why it failed (the gateway's output text, line breaks
// flattened): code id + "-" + code value + " (" + reason + ")\r".
QString failureLine(const StagedValue& v, const QString& reason);

}  // namespace zuvo::exchange

#pragma once
// Statements of the bulk apply: the staged row and the lookup of its pair.
// Its insert and update are written with the other code-table writes
// (sheet/exchange/code_sql.h).
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "ground/virtual_table.h"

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

// The insert and update of a staged row in both forms: stagedValueInsert and
// stagedValueUpdate of sheet/exchange/code_sql.h.

// Lookups of a bulk apply answered from one read per group instead of one
// read per row. The read of a group (groupLookupSql) returns every stored row
// whose code id the server takes as equal to the group's, so a staged pair
// with no like row there is new. A staged pair is answered from the read
// only when the answer is certain under the column's collation (exact, or
// case-insensitive with one weight per character); otherwise, and for every
// pair the apply has written since the read, the row's own lookup
// (lookupSql) is asked.
QString groupLookupSql(const QString& codeId);

class GroupLookups {
public:
    enum class Answer { Stored, New, AskServer };

    bool hasGroup(const QString& codeId) const { return groups_.contains(codeId); }
    // The result of groupLookupSql(codeId).
    void addGroup(const QString& codeId, const VirtualTable& read);
    // Stored: `stored` holds the texts of name, sort, use and memo, and
    // `lookupRow` the row that lookupSql would have read.
    Answer find(const StagedValue& v, QStringList* stored = nullptr, Row* lookupRow = nullptr) const;
    // The pair was written: later rows of a like pair ask the server.
    void written(const StagedValue& v);

    // Texts the server may take as equal to a given text, found without
    // comparing against every text kept.
    class LikeIndex {
    public:
        void add(const QString& text, int payload);
        QList<int> candidates(const QString& text) const;  // payloads of texts maybe equal to it

    private:
        std::vector<QString> texts_;
        std::vector<int> payloads_;
        QHash<QString, QList<int>> ascii_;      // all-ASCII texts, lower case, by text
        QHash<qsizetype, QList<int>> wild_;     // texts with other characters, by length
        QHash<qsizetype, QList<int>> asciiByLength_;
    };

private:
    struct StoredRow {
        QString codeId, codeValue;
        QStringList values;  // name, sort, use, memo
        Row row;             // the read's row (shared, not copied)
    };
    struct Group {
        bool certain = true;  // the collations allow answers from the read
        bool binary = false;  // values compare by their bytes (trailing blanks aside)
        int fields[4] = {-1, -1, -1, -1};  // name, sort, use, memo in the read
        std::vector<StoredRow> rows;
        LikeIndex byValue;
    };
    QHash<QString, Group> groups_;
    std::vector<QString> writtenIds_;
    LikeIndex written_;  // by code value; payload: index into writtenIds_
};
// Texts of name, sort, use and memo of the lookup's first row.
QStringList storedTexts(const VirtualTable& lookup);
// Makes `lookup` what lookupSql would have read: its four fields (types from
// `groupRead`) and `row`, or no row when `found` is false.
void setLookupResult(VirtualTable& lookup, const VirtualTable& groupRead, bool found, const Row& row);
// The stored texts equal the staged row exactly (as sameAsStored).
bool sameAsStoredTexts(const StagedValue& v, const QStringList& stored);

// Line of the failure list: code id + "-" + code value + "\r".
QString failureLine(const StagedValue& v);
// The same with why it failed (the gateway's output text, line breaks
// flattened): code id + "-" + code value + " (" + reason + ")\r".
QString failureLine(const StagedValue& v, const QString& reason);

// The closing message of an apply stopped because the server could not be
// reached: rows written, rows whose write may have been made (`unknownList`,
// failure lines), rows not reached, then the failure list when not empty.
QString applyStoppedText(int written, const QString& unknownList, int notTried, const QString& failures);

}  // namespace zuvo::exchange

// The bulk apply's plan from one read per code group: each staged row's
// action in staging order, the reasons for refusals, and the statements an
// insert or update row writes.
#include <QtTest>

#include "sheet/exchange/apply_plan.h"
#include "sheet/exchange/code_sql.h"

using namespace zuvo;
using namespace zuvo::exchange;

// Registers StagedValue as a metatype so it can be a QTest data column; each
// addColumn<StagedValue> and QFETCH(StagedValue, …) below carries the row inside a QVariant.
Q_DECLARE_METATYPE(StagedValue)

namespace {

// Stored code values per group id: code value, name, sort (QVariant() for
// NULL), use, memo.
using Stored = QMap<QString, QList<QVariantList>>;

// Log of the reads one plan makes, kept in the order the reader was called, so tests can count
// reads and check their SQL text and order.
struct Reads {
    // Each SQL text handed to the reader, appended before any refusal is decided, so a refused
    // read is counted too.
    QStringList sql;
    // An empty refuseGroup refuses nothing.
    QString refuseGroup;  // the read of this group answers with a refusal
};

// Stands in for the server's answers to the plan's two reads of a group (its
// rule, then its values) under a case-blind collation; the tables' own
// collation is checked against the real server in the window's and the
// command-line apply's tests.
GroupRead readerOf(const Stored& stored, Reads& reads) {
    // Both stored and reads are captured by reference, so they must outlive every call of the
    // returned GroupRead; each test keeps them as locals alive through planApply.
    return [&stored, &reads](const QString& sql, VirtualTable& into) -> GatewayResult {
        reads.sql << sql;
        // The refusal test is case-sensitive on the quoted id: refuseGroup "B" refuses both reads
        // of "B" but not those of "b". It returns before any table is filled, which stops the plan
        // in failedReadStopsThePlan.
        if (!reads.refuseGroup.isEmpty() && sql.contains("\"" + reads.refuseGroup + "\""))
            return GatewayResult::of(QStringLiteral("X:[hr_common_code_value](은)는 [Select] 불가합니다(20170424b: 2080)!"));
        std::vector<Row> rows;
        // The rule read is told apart by this text. The values read says "FROM
        // hr_common_code_value", which does not contain "FROM hr_common_code c ", so the two never
        // mix up.
        const bool rule = sql.contains("FROM hr_common_code c ");
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            // The server's collation: the group id ignores letter case.
            if (!sql.contains("\"" + it.key() + "\"", Qt::CaseInsensitive)) continue;
            if (rule) {
                // A group with a key in stored always gets a rule row with length 0 and kind "C",
                // which groupRefusals_data shows to be no length check and any characters. Both
                // collations are case-blind, so planning goes by utf8mb4_general_ci likeness. A
                // group missing from stored gets no rule row.
                rows.push_back(Row{it.key(), 0, "C", "utf8mb4_general_ci", "utf8mb4_general_ci"});
                continue;
            }
            // Each stored value row is prefixed with the group id as stored. For example, a read
            // of "b" answers with rows whose id is "B".
            for (const QVariantList& v : it.value()) rows.push_back(Row(QVariantList{it.key()} + v));
        }
        if (rule)
            into.assign({{"hr_code_id", FieldType::Text, 50},
                         {"hr_code_value_length", FieldType::Integer, 0},
                         {"hr_code_value_ab", FieldType::Text, 1},
                         {"id_collation", FieldType::Text, 64},
                         {"value_collation", FieldType::Text, 64}},
                        std::move(rows));
        else
            into.assign({{"hr_code_id", FieldType::Text, 50},
                         {"hr_code_value", FieldType::Text, 50},
                         {"hr_code_value_name", FieldType::Text, 50},
                         {"hr_sort_seq", FieldType::Integer, 0},
                         {"hr_use_yn", FieldType::Text, 1},
                         {"hr_memo", FieldType::Text, 200}},
                        std::move(rows));
        // The table is opened before returning, and the output text is its record count. For
        // example, "G" with four stored values answers "4".
        into.open();
        return GatewayResult::of(QString::number(into.recordCount()));
    };
}

// The defaults (sort "1", use "Y", empty memo) make a row the refusal checks accept. The "largest
// sort order" and "use flag N" rows of refusals_data, which change only one field, pass.
StagedValue sv(const QString& id, const QString& code, const QString& name, const QString& sort = "1",
               const QString& use = "Y", const QString& memo = "") {
    return StagedValue{id, code, name, sort, use, memo};
}

// Turns a plan into one word per row in plan order, joined by single spaces. An empty plan gives
// "", which the "nothing staged" row expects.
QString actions(const ApplyPlan& plan) {
    QStringList out;
    for (const RowPlan& r : plan.rows) {
        switch (r.action) {
        case RowAction::Insert: out << "new"; break;
        case RowAction::Update: out << "changed"; break;
        case RowAction::Unchanged: out << "unchanged"; break;
        case RowAction::Refused: out << "refused"; break;
        }
    }
    return out.join(' ');
}

}  // namespace

class TestApplyPlan : public QObject {
    Q_OBJECT
private slots:
    void actionsPerRow_data();
    void actionsPerRow();
    void oneReadPerGroupInStagingOrder();
    void failedReadStopsThePlan();
    void refusals_data();
    void refusals();
    void groupRefusals_data();
    void groupRefusals();
    void likeness_data();
    void likeness();
    void onlyWhatTheSheetNames_data();
    void onlyWhatTheSheetNames();
    void statementsAreTheApplysOwn();
    void stagedValuesFollowTheLink();
    void writeOutcomes_data();
    void writeOutcomes();
    void tallyOfAWalk();
};

// Each data row lists staged rows for group G, the expected words from actions(), and the summary
// line of the plan's counts. actionsPerRow checks them against the four stored values of G.
void TestApplyPlan::actionsPerRow_data() {
    QTest::addColumn<QList<StagedValue>>("staged");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("counts");
    const QList<StagedValue> mixed = {
        sv("G", "01", "하나", "1", "Y", "memo"),   // equal in all four
        sv("G", "02", "둘", "2", "Y", "Memo"),     // memo differs in case only
        sv("G", "03", "셋", "99999999999"),        // the server refuses the sort order
        sv("G", "04", "넷", "4"),                  // not stored
        sv("G", "05", "다섯", "0", "Y", ""),       // staged 0 against a stored empty sort order
    };
    // Trace against the stored rows. 01 matches in all fields, so unchanged. 02 differs in memo
    // case, and memo is compared exactly, so changed. 03's sort is over the range, so refused. 04
    // is not stored, so new. 05 stages 0 against a NULL sort, so changed. That gives new 1,
    // changed 2, unchanged 1, refused 1.
    QTest::newRow("one of each") << mixed << "unchanged changed refused new changed"
                                 << "new 1, changed 2, unchanged 1, refused 1";
    // A pair staged twice meets the values its first occurrence wrote.
    QTest::newRow("staged twice, then equal") << QList<StagedValue>{sv("G", "09", "아홉"), sv("G", "09", "아홉")}
                                              << "new unchanged" << "new 1, changed 0, unchanged 1, refused 0";
    // The first 01 writes "다른" over the stored "하나". The second row equals the originally stored
    // values, but it meets "다른" and so is changed as well: changed 2.
    QTest::newRow("staged twice, then different")
        << QList<StagedValue>{sv("G", "01", "다른"), sv("G", "01", "하나", "1", "Y", "memo")} << "changed changed"
        << "new 0, changed 2, unchanged 0, refused 0";
    // A refused row writes nothing: the next occurrence meets the stored row.
    QTest::newRow("refused, then again") << QList<StagedValue>{sv("G", "07", "칠", "x"), sv("G", "07", "칠")}
                                         << "refused new" << "new 1, changed 0, unchanged 0, refused 1";
    // Keys compare under the tables' collation: letter case does not count.
    QTest::newRow("key in other letter case") << QList<StagedValue>{sv("g", "ab", "에이비", "3")} << "unchanged"
                                              << "new 0, changed 0, unchanged 1, refused 0";
    // No staged rows: an empty action string and all four counts zero.
    QTest::newRow("nothing staged") << QList<StagedValue>{} << "" << "new 0, changed 0, unchanged 0, refused 0";
}

// A value the server takes for a stored one is written only when the two
// differ by letter case at most; the group id is the group's own spelling.
void TestApplyPlan::onlyWhatTheSheetNames_data() {
    QTest::addColumn<QString>("storedValue");
    QTest::addColumn<StagedValue>("staged");
    QTest::addColumn<QString>("action");
    // Checked with contains(); an empty reason matches any text, including an empty one.
    QTest::addColumn<QString>("reason");  // part of the refusal
    QTest::newRow("letter case") << "ab" << sv("G", "AB", "이름") << "changed" << "";
    QTest::newRow("group id in lower case") << "ab" << sv("g", "ab", "이름") << "changed" << "";
    QTest::newRow("accent") << "e" << sv("G", QStringLiteral("\u00E9"), "이름") << "refused"
                            << QStringLiteral("저장된 코드값 \"e\"(U+0065)과(와) 같은 값으로 처리되지만 글자가 다릅니다(시트: \"\u00E9\"(U+00E9))");
    QTest::newRow("full-width") << "A1" << sv("G", QStringLiteral("\uFF21\uFF11"), "이름") << "refused" << "(U+FF21 U+FF11)";
    // A character outside the BMP is named by one code point, U+1F600, not by its two UTF-16
    // halves.
    QTest::newRow("other emoji") << QStringLiteral("\U0001F600") << sv("G", QStringLiteral("\U0001F601"), "이름") << "refused"
                                 << "(U+1F600)";
}

void TestApplyPlan::onlyWhatTheSheetNames() {
    QFETCH(QString, storedValue);
    QFETCH(StagedValue, staged);
    QFETCH(QString, action);
    QFETCH(QString, reason);
    // The stand-in server takes every pair of group G for its one stored value.
    const Stored stored = {{"G", {{storedValue, "하나", 1, "Y", ""}}}};
    Reads reads;
    const ApplyPlan plan = planApply({staged}, readerOf(stored, reads));
    QVERIFY(plan.complete());
    QCOMPARE(actions(plan), action);
    QVERIFY2(plan.rows[0].reason.contains(reason), qPrintable(plan.rows[0].reason));
    // For the "g" row this shows the written group id takes the stored group's spelling "G", not
    // the sheet's.
    QCOMPARE(plan.rows[0].staged.codeId, QStringLiteral("G"));
}

void TestApplyPlan::actionsPerRow() {
    QFETCH(QList<StagedValue>, staged);
    QFETCH(QString, expected);
    QFETCH(QString, counts);
    // 05 stores a NULL sort (QVariant()) for the 0-against-empty row. "AB" exists for the
    // lower-case key row "g"/"ab".
    const Stored stored = {{"G",
                            {{"01", "하나", 1, "Y", "memo"},
                             {"02", "둘", 2, "Y", "memo"},
                             {"05", "다섯", QVariant(), "Y", ""},
                             {"AB", "에이비", 3, "Y", ""}}}};
    Reads reads;
    // The fetched QList is copied into the std::vector that planApply is given.
    const ApplyPlan plan = planApply(std::vector<StagedValue>(staged.begin(), staged.end()), readerOf(stored, reads));
    QVERIFY(plan.complete());
    QCOMPARE(actions(plan), expected);
    QCOMPARE(summaryLine(plan.counts()), counts);
    for (const RowPlan& r : plan.rows) {
        // A reason is present exactly on refused rows. No other action carries one.
        QCOMPARE(r.reason.isEmpty(), r.action != RowAction::Refused);
        // Update rows keep what the plan read. 02 still holds the stored memo "memo", and 05's
        // NULL sort shows up as a null QString.
        if (r.action == RowAction::Update && r.staged.codeValue == "02") QCOMPARE(r.stored.memo, QStringLiteral("memo"));
        if (r.action == RowAction::Update && r.staged.codeValue == "05") QCOMPARE(r.stored.sort, QString());
    }
}

void TestApplyPlan::oneReadPerGroupInStagingOrder() {
    // Group A has one stored value. B exists, so it has a rule row, but it holds no values.
    const Stored stored = {{"A", {{"1", "a1", 1, "Y", ""}}}, {"B", {}}};
    Reads reads;
    const ApplyPlan plan = planApply({sv("B", "1", "b1"), sv("A", "1", "a1"), sv("B", "2", "b2"), sv("A", "2", "a2"),
                                      sv("b", "3", "b3")},
                                     readerOf(stored, reads));
    // Trace: B/1 new; A/1 equals the stored a1, so unchanged; B/2 new; A/2 new; b/3 new, since B
    // holds no values.
    QCOMPARE(actions(plan), QStringLiteral("new unchanged new new new"));
    // The join condition 1 = 0 matches no value row. The join is there so that COLLATION() can
    // name the value table's id and value columns next to the group's rule.
    const QString rule = "SELECT c.hr_code_id, c.hr_code_value_length, c.hr_code_value_ab, COLLATION(v.hr_code_id) AS "
                         "id_collation, COLLATION(v.hr_code_value) AS value_collation FROM hr_common_code c LEFT JOIN "
                         "hr_common_code_value v ON 1 = 0 WHERE c.hr_code_id = ";
    const QString values = "SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo FROM "
                           "hr_common_code_value WHERE hr_code_id = ";
    // "b" is read again: only the server knows whether it is "B".
    QCOMPARE(reads.sql, (QStringList{rule + "\"B\"", values + "\"B\"", rule + "\"A\"", values + "\"A\"", rule + "\"b\"",
                                     values + "\"b\""}));
    // The group id goes into the read escaped.
    QCOMPARE(groupReadSql("A\"B\\"), values + "\"A\\\"B\\\\\"");
}

// A's reads succeed and B's rule read is refused. Planning stops there, so the second A row is
// never planned.
void TestApplyPlan::failedReadStopsThePlan() {
    const Stored stored = {{"A", {}}, {"B", {}}};
    Reads reads;
    reads.refuseGroup = "B";
    const ApplyPlan plan = planApply({sv("A", "1", "a"), sv("B", "1", "b"), sv("A", "2", "a")}, readerOf(stored, reads));
    QVERIFY(!plan.complete());
    QVERIFY(plan.failedRead.startsWith("X:"));
    // Only A/1 gets planned, as new because A holds no values. Rows from the failed group on are
    // absent.
    QCOMPARE(actions(plan), QStringLiteral("new"));
    QCOMPARE(reads.sql.size(), 3);  // A's rule and values, B's rule
}

void TestApplyPlan::refusals_data() {
    QTest::addColumn<StagedValue>("row");
    QTest::addColumn<QString>("reason");  // part of it; "" for none
    // The upper bounds still pass: a 50-character name, the smallest 32-bit sort order, a
    // 200-character memo.
    QTest::newRow("fits") << sv("G", "1", QString(50, QChar(u'가')), "-2147483648", "Y", QString(200, 'm')) << "";
    QTest::newRow("largest sort order") << sv("G", "1", "n", "2147483647") << "";
    // The sort order must fit a signed 32-bit integer, from -2147483648 to 2147483647. One past
    // either end is refused.
    QTest::newRow("sort order above the range") << sv("G", "1", "n", "2147483648") << "정렬순서 2147483648";
    QTest::newRow("sort order below the range") << sv("G", "1", "n", "-2147483649") << "범위";
    QTest::newRow("sort order not whole") << sv("G", "1", "n", "1.5") << "정수가 아닙니다";
    // The length counts characters, so 51 Hangul syllables are refused even though the limit is
    // 50.
    QTest::newRow("name too long") << sv("G", "1", QString(51, QChar(u'가'))) << "코드값명이(가) 51자로 최대 50자";
    QTest::newRow("use flag too long") << sv("G", "1", "n", "1", "YN") << "사용여부";
    QTest::newRow("memo too long") << sv("G", "1", "n", "1", "Y", QString(201, 'm')) << "메모";
    QTest::newRow("code value too long") << sv("G", QString(51, 'v'), "n") << "코드값이(가) 51자";
    // The window shows any flag but Y as not in use: only Y and N are written.
    QTest::newRow("use flag empty") << sv("G", "1", "n", "1", "") << "사용여부가 비어 있습니다 (Y 또는 N)";
    QTest::newRow("use flag X") << sv("G", "1", "n", "1", "X") << "사용여부 \"X\"은(는) Y 또는 N이어야 합니다";
    // A lower-case y is refused rather than folded to Y.
    QTest::newRow("use flag lower case, unfolded") << sv("G", "1", "n", "1", "y") << "Y 또는 N";
    QTest::newRow("use flag N") << sv("G", "1", "n", "1", "N") << "";
}

// Each data row builds a GroupRule (exists, length, kind) and a staged code value for group G,
// plus the reason text expected, or "" for none.
void TestApplyPlan::groupRefusals_data() {
    QTest::addColumn<QString>("codeValue");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("fits A") << "088" << true << 3 << "A" << "";
    QTest::newRow("no group") << "088" << false << 0 << "" << "저장되지 않은 코드ID입니다 [G]";
    QTest::newRow("shorter") << "88" << true << 3 << "A" << "코드값 \"88\"은(는) 2자로 코드값길이 3자와 다릅니다";
    QTest::newRow("longer") << "0088" << true << 3 << "A" << "코드값 \"0088\"은(는) 4자로 코드값길이 3자와 다릅니다";
    // A length of 0 means the group sets no length, so a five-character value passes.
    QTest::newRow("length not set") << "12345" << true << 0 << "A" << "";
    QTest::newRow("letter in A") << "08a" << true << 3 << "A" << "코드값 \"08a\"은(는) 숫자 코드(코드값형식 A)가 아닙니다";
    // A full-width digit is not taken as a digit for kind A, although its length of 2 matches.
    QTest::newRow("full-width digit in A") << QString::fromUtf8("０8") << true << 2 << "A" << "숫자 코드";
    QTest::newRow("letters in B") << "Hq" << true << 2 << "B" << "";
    QTest::newRow("digit in B") << "H1" << true << 2 << "B" << "코드값 \"H1\"은(는) 알파벳 코드(코드값형식 B)가 아닙니다";
    QTest::newRow("anything in C") << "A-1" << true << 3 << "C" << "";
    // An empty kind makes no character check, so a Hangul character passes.
    QTest::newRow("kind not set") << "가1" << true << 2 << "" << "";
}

void TestApplyPlan::groupRefusals() {
    QFETCH(QString, codeValue);
    QFETCH(bool, exists);
    QFETCH(int, length);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    GroupRule rule;
    rule.exists = exists;
    rule.length = length;
    rule.kind = kind;
    // Only the group rule is checked here; the row's own field checks are refusals().
    const QString got = groupRefusalOf(sv("G", codeValue, "n"), rule);
    if (reason.isEmpty())
        QVERIFY2(got.isEmpty(), qPrintable(got));
    else
        QVERIFY2(got.contains(reason), qPrintable(got));
}

// Expected likeness of a and b under a collation name. The general_ci collation ignores case and
// trailing blanks. Its nopad variant, and any collation not listed, fall to "only the server
// knows", unless the texts are identical.
void TestApplyPlan::likeness_data() {
    QTest::addColumn<QString>("collation");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");  // 0 same, 1 different, 2 only the server knows
    QTest::newRow("ci case") << "utf8mb4_general_ci" << "ab" << "AB" << 0;
    QTest::newRow("ci trailing blank") << "utf8mb4_general_ci" << "ab " << "AB" << 0;
    QTest::newRow("ci other letter") << "utf8mb4_general_ci" << "ab" << "ac" << 1;
    QTest::newRow("ci other length") << "utf8mb4_general_ci" << "088" << "88" << 1;
    QTest::newRow("ci accent") << "utf8mb4_general_ci" << "e" << QString::fromUtf8("é") << 2;
    QTest::newRow("bin case") << "utf8mb4_bin" << "ab" << "AB" << 1;
    QTest::newRow("bin accent") << "utf8mb4_bin" << "e" << QString::fromUtf8("é") << 1;
    QTest::newRow("nopad ci") << "utf8mb4_nopad_general_ci" << "ab" << "AB" << 2;
    QTest::newRow("unknown collation, same text") << "utf8mb4_unicode_ci" << "ab" << "ab" << 0;
    QTest::newRow("unknown collation") << "utf8mb4_unicode_ci" << "ab" << "AB" << 2;
    // An empty collation, as when none was read, counts as unknown.
    QTest::newRow("no collation read") << "" << "ab" << "AB" << 2;
}

void TestApplyPlan::likeness() {
    QFETCH(QString, collation);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(int(likenessUnder(collation, a, b)), expected);
}

void TestApplyPlan::refusals() {
    QFETCH(StagedValue, row);
    QFETCH(QString, reason);
    // Checks only the row's own fields (sort range, lengths, use flag). Group rules are left to
    // groupRefusalOf.
    const QString got = refusalOf(row);
    if (reason.isEmpty())
        QVERIFY2(got.isEmpty(), qPrintable(got));
    else
        QVERIFY2(got.contains(reason), qPrintable(got));
}

// The plan's statements must be the ones the apply's own builders make. The quotes in the name
// check that both escape alike, and the history lambda is shared so the recorded texts can match.
void TestApplyPlan::statementsAreTheApplysOwn() {
    RowPlan insert;
    insert.staged = sv("G", "01", "O'Brien \"큰\"", "3", "Y", "m");
    insert.action = RowAction::Insert;
    RowPlan update = insert;
    update.action = RowAction::Update;
    // StoredValue fields: value, name, sort, use, memo. The empty sort and flag N differ from the
    // staged row, so the update has something to carry.
    update.stored = StoredValue{"01", "O'Brien", "", "N", "m"};
    const auto history = [](const QString& recorded) { return "entry of " + recorded; };
    const RowStatements i = statementsFor(insert, "2017000001", 2, history);
    const zuvo::codesql::Statement applyInsert =
        zuvo::codesql::stagedValueInsert(insert.staged, {"2017000001", 2}, history);
    QCOMPARE(i.recorded, applyInsert.recorded);
    QCOMPARE(i.sent, applyInsert.sent);
    const RowStatements u = statementsFor(update, "2017000001", 2, history);
    // The update carries the values the plan read.
    const StagedValue held = sv("G", "01", "O'Brien", "", "N", "m");
    const zuvo::codesql::Statement applyUpdate =
        zuvo::codesql::stagedValueUpdate(update.staged, {"2017000001", 2}, history, &held);
    QCOMPARE(u.recorded, applyUpdate.recorded);
    QCOMPARE(u.sent, applyUpdate.sent);
    RowPlan same = insert;
    same.action = RowAction::Unchanged;
    // An unchanged row sends nothing.
    QVERIFY(statementsFor(same, "2017000001", 2, history).sent.isEmpty());
}

// The staging table is linked to the master by hr_code_id. Only the staged rows of the master's
// current group are collected.
void TestApplyPlan::stagedValuesFollowTheLink() {
    VirtualTable master("vtCd");
    master.assign({{"hr_code_id", FieldType::Text, 50}}, {Row{"A"}, Row{"B"}});
    master.open();
    VirtualTable staging("vtCdValue");
    staging.setFieldDefs({{"hr_code_id", FieldType::Text, 50},
                          {"hr_code_value", FieldType::Text, 50},
                          {"hr_code_value_name", FieldType::Text, 50},
                          {"hr_sort_seq", FieldType::Integer, 0},
                          {"hr_use_yn", FieldType::Text, 1},
                          {"hr_memo", FieldType::Text, 200}});
    staging.setMaster(&master, "hr_code_id", "hr_code_id");
    // The master is on its first row, A, so the B row is left out. The padded " 1 " and " m " come
    // back trimmed, and the NULL sort comes back as "0".
    staging.assign(staging.fieldDefs(), {Row{"A", " 1 ", "a", QVariant(), "Y", " m "}, Row{"B", "2", "b", 5, "N", ""},
                                         Row{"A", "3", "c", 7, "Y", ""}});
    staging.open();
    // Moves the current row so the final check can show that stagedValuesOf puts it back.
    staging.last();
    const std::vector<StagedValue> rows = stagedValuesOf(staging);
    QCOMPARE(int(rows.size()), 2);  // the rows of the master's current group
    QCOMPARE(rows[0].codeValue, QStringLiteral("1"));
    QCOMPARE(rows[0].sort, QStringLiteral("0"));  // empty sort order goes as 0
    QCOMPARE(rows[0].memo, QStringLiteral("m"));
    QCOMPARE(rows[1].sort, QStringLiteral("7"));
    QCOMPARE(staging.recNo(), 1);  // read without moving the current row
}

// What a sent row came to: the row's action after its write was settled,
// weighed with the write's result.
void TestApplyPlan::writeOutcomes_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<bool>("unknown");
    QTest::addColumn<int>("expected");
    const int update = int(RowAction::Update), unchanged = int(RowAction::Unchanged), refused = int(RowAction::Refused);
    const int none = int(Refusal::None), noServer = int(Refusal::NoServer), server = int(Refusal::Server);
    // A plain update with no refusal is Written. If the row settled as Unchanged or Refused, that
    // action wins over the output.
    QTest::newRow("written") << update << "1" << none << false << int(WriteOutcome::Written);
    QTest::newRow("same values stored meanwhile") << unchanged << "1" << none << false << int(WriteOutcome::Unchanged);
    QTest::newRow("changed meanwhile") << refused << "changed" << none << false << int(WriteOutcome::Refused);
    // A server refusal and a lost server both give Failed. Only with the unknown flag set does a
    // lost server become Unknown.
    QTest::newRow("refused by the server") << update << "X:refused" << server << false << int(WriteOutcome::Failed);
    QTest::newRow("no server") << update << "X:lost" << noServer << false << int(WriteOutcome::Failed);
    QTest::newRow("reply lost") << update << "X:2646" << noServer << true << int(WriteOutcome::Unknown);
    QTest::newRow("not sent") << update << "" << int(Refusal::NotSent) << false << int(WriteOutcome::NotSent);
}

void TestApplyPlan::writeOutcomes() {
    QFETCH(int, action);
    QFETCH(QString, output);
    QFETCH(int, refusal);
    QFETCH(bool, unknown);
    QFETCH(int, expected);
    RowPlan row;
    row.action = RowAction(action);
    GatewayResult r = GatewayResult::of(output, Refusal(refusal));
    // The unknown flag is set on the result after GatewayResult::of, since of() only takes the
    // output and refusal.
    r.unknown = unknown;
    QCOMPARE(int(writeOutcomeOf(row, r)), expected);
}

// The window's walk over a plan: each row's log lines, the counts and the
// closing texts.
void TestApplyPlan::tallyOfAWalk() {
    // Makes a RowPlan for group A with the given code and action. The reason is shown in log and
    // closing lines as "A-<code> (reason)".
    auto planned = [](const QString& code, RowAction action, const QString& reason = {}) {
        RowPlan r;
        r.staged = sv("A", code, "n");
        r.action = action;
        r.reason = reason;
        return r;
    };
    // The sent statement reads "SENT " plus the output, so each log line shows which write it came
    // from.
    auto sentWith = [](const QString& output, Refusal refusal = Refusal::Failed, bool unknown = false) {
        RowWrite w;
        w.result = GatewayResult::of(output, refusal);
        w.result.unknown = unknown;
        w.output = output;
        w.statements.sent = "SENT " + output;
        return w;
    };
    ApplyTally t;
    const RowWrite one = sentWith("1"), refused = sentWith("X:refused", Refusal::Server),
                   lost = sentWith("X:2646", Refusal::NoServer, true), notSent = sentWith("", Refusal::NotSent);
    // Trace of take: a sent row logs its statement. An unchanged row adds "<code>  Continue". A
    // row refused while planned with no write logs "거부 A-<code>: reason". A refused row that was
    // sent logs only its statement.
    QCOMPARE(t.take(planned("1", RowAction::Insert), &one), QStringList({"SENT 1"}));
    QCOMPARE(t.take(planned("2", RowAction::Unchanged), &one), QStringList({"SENT 1", "2  Continue"}));
    QCOMPARE(t.take(planned("3", RowAction::Refused, "changed"), &one), QStringList({"SENT 1"}));
    QCOMPARE(t.take(planned("4", RowAction::Update), &refused), QStringList({"SENT X:refused"}));
    QCOMPARE(t.take(planned("5", RowAction::Unchanged), nullptr), QStringList({"5  Continue"}));
    QCOMPARE(t.take(planned("6", RowAction::Refused, "too long"), nullptr), QStringList({"거부 A-6: too long"}));
    // No row so far had Refusal::NoServer, so noServer is still false.
    QVERIFY(!t.noServer);
    // After six rows, rows 3, 4 and 6 are listed with their reason or output. Counts: written 1
    // (row 1), unchanged 2 (rows 2 and 5), not applied 3.
    QCOMPARE(t.closingText(0), QString("일괄반영실패\rA-3 (changed)\rA-4 (X:refused)\rA-6 (too long)\r"
                                       "\r6행 중 반영 1행, 변경 없음 2행, 반영 안 됨 3행"));
    QCOMPARE(t.take(planned("7", RowAction::Update), &lost), QStringList({"SENT X:2646"}));
    // A not-sent row logs nothing and counts in notSent, not in the closing line's row total:
    // eight rows were taken, yet the line counts seven.
    QCOMPARE(t.take(planned("8", RowAction::Update), &notSent), QStringList());
    // The lost reply had Refusal::NoServer, which sets noServer.
    QVERIFY(t.noServer);
    QCOMPARE(t.written, 1);
    QCOMPARE(t.notSent, 1);
    QCOMPARE(t.unknownRows, QString("A-7 (X:2646)\r"));
    QCOMPARE(t.unknown, 1);
    // With an unknown row, the closing text adds the unknown heading and its rows, then
    // applyOtherGroupsText for the count passed in, before the counts line with its unknown part.
    QVERIFY(t.closingText(2).endsWith("\r반영여부 불명\rA-7 (X:2646)\r\r" + applyOtherGroupsText(2) +
                                      "\r\r7행 중 반영 1행, 변경 없음 2행, 반영 안 됨 3행, 반영 여부 불명 1행"));
    ApplyTally clean;
    clean.take(planned("1", RowAction::Insert), &one);
    // With nothing refused or unknown, kApplyDone replaces the failure list.
    QCOMPARE(clean.closingText(0), kApplyDone + "\r\r1행 중 반영 1행, 변경 없음 0행, 반영 안 됨 0행");
    // The cancel text leads with the rows written before cancelling (1 here), then the failure
    // list.
    QVERIFY(t.cancelledText().startsWith("취소되었습니다\r" + applyWrittenBeforeCancelText(1) + "\r일괄반영실패\r"));
}

QTEST_APPLESS_MAIN(TestApplyPlan)
#include "test_apply_plan.moc"

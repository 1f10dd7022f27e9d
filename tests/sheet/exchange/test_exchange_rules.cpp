// Rules of the spreadsheet exchange that need no window and no office:
// staging by position under the master-detail link, the apply's statements
// and comparison, and what the export writes where.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "sheet/exchange/apply_sql.h"
#include "sheet/exchange/code_sql.h"
#include "sheet/exchange/export_table.h"
#include "sheet/exchange/staging.h"

using namespace zuvo;
using namespace zuvo::exchange;

using Sheet = QList<QStringList>;

// Lets a Sheet be used as a column type in the QTest data tables below.
Q_DECLARE_METATYPE(Sheet)

namespace {

// The eight fields in sheet order, columns A to H. The text limits (50 for the name, 1 for the use
// flag) decide the refusals tested below.
QList<FieldDef> valueFields() {
    return {{"hr_code_id", FieldType::Text, 50},         {"hr_code_value", FieldType::Text, 50},
            {"hr_code_value_name", FieldType::Text, 50}, {"hr_sort_seq", FieldType::Integer, 0},
            {"hr_use_yn", FieldType::Text, 1},           {"hr_memo", FieldType::Text, 200},
            {"mpst_code", FieldType::Text, 10},          {"p_day", FieldType::DateTime, 0}};
}

// The first sheet row is taken as headings and never staged. That is why the first data row is row
// 2 in error texts.
const QStringList kHeadings = {"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모", "변경사원", "일시"};

struct Staged {
    StagingOutcome outcome;
    // Questions are recorded in order, so tests can compare the whole sequence.
    QStringList questions;  // "A" or "B" per question asked
};

// With `askOnce`, many blank rows may be asked about at once: recorded as
// "many N: first rows".
Staged stage(VirtualTable& t, const Sheet& sheet, const QList<bool>& answers = {}, bool askOnce = false) {
    Staged s;
    // Both callbacks share one counter, so answers are used in the order the questions arise. Once
    // the answers run out, every further question is answered yes.
    int asked = 0;
    // The width comes from the first row only, so the headings set the used range. An empty sheet
    // has width 0.
    const int m = sheet.isEmpty() ? 0 : int(sheet[0].size());
    // Left empty unless `askOnce` is set. The five-row case below shows that each blank row is
    // then asked about on its own.
    SkipManyQuestion many;
    if (askOnce)
        many = [&](int count, const QList<int>& rows) {
            QStringList r;
            for (int x : rows) r << QString::number(x);
            s.questions << QStringLiteral("many %1: %2").arg(count).arg(r.join(','));
            // A yes skips all the blank rows at once. A no stops the staging.
            return asked < answers.size() ? answers[asked++] : true;
        };
    s.outcome = stageUpload(
        t, int(sheet.size()), m,
        [&](int r, int c) { return c <= sheet[r - 1].size() ? sheet[r - 1][c - 1] : QString(); },
        [&](BlankCell b) {
            // Records "A" for a missing code ID and "B" for a missing code value.
            s.questions << (b == BlankCell::CodeId ? "A" : "B");
            return asked < answers.size() ? answers[asked++] : true;
        },
        many);
    return s;
}

// Reads allRows, so it sees every staged row even when a master link filters the current view.
QStringList column(const VirtualTable& t, int field) {
    QStringList out;
    for (const Row& r : t.allRows()) out << r.value(field).toString();
    return out;
}

}  // namespace

class TestExchangeRules : public QObject {
    Q_OBJECT
private slots:
    void stagesByPositionAndConverts();
    void questions_data();
    void questions();
    void manyBlankRowsAskOnce_data();
    void manyBlankRowsAskOnce();
    void refusals_data();
    void refusals();
    void unicodeBlanksTrimmedAtTheEnds();
    void textsStoredComposed();
    void uploadAgainReplacesAndHeadingsOnlyEmpties();
    void masterDetailLinkAppliesToStagedRows();
    void lookupAndFailureLine();
    void comparison_data();
    void comparison();
    void groupLookups_data();
    void groupLookups();
    void exportTakesShownColumnsAndRows();
    void exportFallsBackToDocuments();
};

void TestExchangeRules::stagesByPositionAndConverts() {
    VirtualTable t("vtCdValue");
    t.setFieldDefs(valueFields());
    const Sheet sheet = {kHeadings,
                         {"G1", "01", "첫째", "3", "Y", "메모 하나", "2017000009", "2024-01-05 13:45:10"},
                         {"G1", "02", "둘째", "", "N", "", "", ""}};
    // Staging with no answers given means every question would be answered yes.
    const Staged s = stage(t, sheet);
    QCOMPARE(s.outcome.status, StagingOutcome::Finished);
    // The heading row is not counted: two data rows give two appended rows.
    QCOMPARE(s.outcome.appended, 2);
    QVERIFY(s.questions.isEmpty());
    QCOMPARE(t.recordCount(), 2);
    const Row& first = t.allRows()[0];
    // The sort text "3" is converted to a 64-bit integer and the date text to a QDateTime,
    // following the field types.
    QCOMPARE(first[3], QVariant(qint64(3)));
    QCOMPARE(first[7].toDateTime(), QDateTime(QDate(2024, 1, 5), QTime(13, 45, 10)));
    QCOMPARE(first[5].toString(), QStringLiteral("메모 하나"));
    const Row& second = t.allRows()[1];
    QVERIFY(second[3].isNull());  // an empty sort order stays empty
    QVERIFY(second[7].isNull());

    // Fewer than six columns: the later fields stay empty.
    const Staged narrow = stage(t, {{"a", "b", "c"}, {"G2", "x", "엑스"}});
    // Staging again replaced the earlier rows, so the new row is at index 0.
    QCOMPARE(narrow.outcome.appended, 1);
    QCOMPARE(t.allRows()[0][2].toString(), QStringLiteral("엑스"));
    QVERIFY(t.allRows()[0][5].toString().isEmpty());
}

void TestExchangeRules::questions_data() {
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("stagedValues");
    // `noA` lacks the code ID and `noB` lacks the code value. The others are complete.
    const QStringList full = {"G1", "01", "n", "1", "Y", "m"};
    const QStringList noA = {"", "02", "n", "1", "Y", "m"};
    const QStringList noB = {"G1", "", "n", "1", "Y", "m"};
    const QStringList later = {"G1", "03", "n", "1", "Y", "m"};
    // Answering yes skips only the blank row. The rows after it are still staged.
    QTest::newRow("blank A skipped") << Sheet{kHeadings.mid(0, 6), full, noA, later} << QList<bool>{true}
                                     << QStringList{"A"} << int(StagingOutcome::Finished) << QStringList{"01", "03"};
    QTest::newRow("blank B asks the second question")
        << Sheet{kHeadings.mid(0, 6), full, noB, later} << QList<bool>{true} << QStringList{"B"}
        << int(StagingOutcome::Finished) << QStringList{"01", "03"};
    // Answering no cancels. Rows staged before the question stay, and later rows are never read.
    QTest::newRow("cancel keeps earlier rows")
        << Sheet{kHeadings.mid(0, 6), full, noA, later} << QList<bool>{false} << QStringList{"A"}
        << int(StagingOutcome::Cancelled) << QStringList{"01"};
    // The first answer skips the blank-ID row and the second cancels, so nothing is staged.
    QTest::newRow("cancel at B") << Sheet{kHeadings.mid(0, 6), noA, noB, later} << QList<bool>{true, false}
                                 << QStringList{"A", "B"} << int(StagingOutcome::Cancelled) << QStringList{};
}

void TestExchangeRules::questions() {
    QFETCH(Sheet, sheet);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, asked);
    QFETCH(int, status);
    QFETCH(QStringList, stagedValues);
    VirtualTable t("vtCdValue");
    t.setFieldDefs(valueFields());
    const Staged s = stage(t, sheet, answers);
    QCOMPARE(s.questions, asked);
    QCOMPARE(int(s.outcome.status), status);
    // Column 1 is the code value, which tells the rows apart.
    QCOMPARE(column(t, 1), stagedValues);
}

void TestExchangeRules::manyBlankRowsAskOnce_data() {
    QTest::addColumn<int>("blankRows");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("staged");
    // With five blank rows, even the combined question is not used: each row is asked about.
    // Even-numbered blank rows lack the ID (A) and odd-numbered ones the value (B).
    QTest::newRow("five: one question each") << 5 << true << QStringList{"A", "B", "A", "B", "A"}
                                             << int(StagingOutcome::Finished) << 2;
    // Six blank rows raise one combined question. It gives the full count but names only the first
    // five row numbers. Numbering starts at 3 because row 1 is the headings and row 2 a full row.
    QTest::newRow("six: one question for all") << 6 << true << QStringList{"many 6: 3,4,5,6,7"}
                                               << int(StagingOutcome::Finished) << 2;
    // Forty rows still name only the first five.
    QTest::newRow("forty: the first five rows named") << 40 << true << QStringList{"many 40: 3,4,5,6,7"}
                                                      << int(StagingOutcome::Finished) << 2;
    // No cancels at the first blank row, so only the full row before it stays.
    QTest::newRow("six, answered No: rows before stay") << 6 << false << QStringList{"many 6: 3,4,5,6,7"}
                                                        << int(StagingOutcome::Cancelled) << 1;
}

void TestExchangeRules::manyBlankRowsAskOnce() {
    QFETCH(int, blankRows);
    QFETCH(bool, answer);
    QFETCH(QStringList, asked);
    QFETCH(int, status);
    QFETCH(int, staged);
    Sheet sheet{kHeadings.mid(0, 6), {"G1", "01", "n", "1", "Y", "m"}};
    for (int i = 0; i < blankRows; ++i)
        sheet << (i % 2 ? QStringList{"G1", "", "n"} : QStringList{"", "0" + QString::number(i), "n"});
    sheet << QStringList{"G1", "99", "n", "1", "Y", "m"};
    VirtualTable t("vtCdValue");
    t.setFieldDefs(valueFields());
    // Only one answer is given. In the five-row case the later questions fall back to yes, the
    // same answer.
    const Staged s = stage(t, sheet, {answer}, true);
    QCOMPARE(s.questions, asked);
    QCOMPARE(int(s.outcome.status), status);
    QCOMPARE(s.outcome.appended, staged);
    // The combined question's text is pinned literally for a count of 40 and the first five rows.
    QCOMPARE(askSkipManyText(40, {3, 4, 5, 6, 7}),
             QStringLiteral("코드ID나 코드값이 없는 행이 40건 있습니다(3, 4, 5, 6, 7행 …). 모두 건너뛰고 계속하시겠습니까?"));
}

void TestExchangeRules::refusals_data() {
    QTest::addColumn<QStringList>("badRow");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("stagedBefore");
    // 51 syllables, one over the name's limit of 50. The good row below uses exactly 50, which is
    // accepted.
    const QString longName = QString(51, QChar(u'가'));
    // The bad row is sheet row 3 (after the headings and one good row). The error names that row
    // and the column letter of the refused cell.
    QTest::newRow("sort order not whole") << QStringList{"G1", "02", "n", "1.5", "Y", "m"} << "3행 D열" << QStringList{"01"};
    QTest::newRow("sort order text") << QStringList{"G1", "02", "n", "첫째", "Y", "m"} << "3행 D열" << QStringList{"01"};
    QTest::newRow("name too long") << QStringList{"G1", "02", longName, "1", "Y", "m"} << "3행 C열" << QStringList{"01"};
    QTest::newRow("use flag too long") << QStringList{"G1", "02", "n", "1", "YES", "m"} << "3행 E열" << QStringList{"01"};
    QTest::newRow("date not a date") << QStringList{"G1", "02", "n", "1", "Y", "m", "", "어제"} << "3행 H열" << QStringList{"01"};
    // A control character is refused with the field name and its code point in four hex digits.
    QTest::newRow("bell in the name") << QStringList{"G1", "02", "n\x07", "1", "Y", "m"} << "3행 C열(hr_code_value_name) - 제어 문자(U+0007)가 있습니다"
                                      << QStringList{"01"};
    QTest::newRow("tab in the memo") << QStringList{"G1", "02", "n", "1", "Y", "a\tb"} << "3행 F열(hr_memo) - 제어 문자(U+0009)가 있습니다"
                                     << QStringList{"01"};
    // C1 controls such as U+0085 are refused just as C0 ones are.
    QTest::newRow("C1 control in the code value") << QStringList{"G1", QStringLiteral("0\u00852"), "n", "1", "Y", "m"}
                                                  << "3행 B열(hr_code_value) - 제어 문자(U+0085)가 있습니다" << QStringList{"01"};
    // Unicode blanks inside a code value would make an invisible twin.
    for (const char16_t blank : {u'\u00A0', u'\u3000', u'\u200B', u'\uFEFF'}) {
        // Formats the code point as four upper-case hex digits, for example 0xA0 gives 00A0.
        const QString hex = QString::number(int(blank), 16).toUpper().rightJustified(4, u'0');
        QTest::newRow(qPrintable("blank U+" + hex + " inside the code value"))
            << QStringList{"G1", "0" + QString(QChar(blank)) + "2", "n", "1", "Y", "m"}
            << "3행 B열(hr_code_value) - 보이지 않는 공백 문자(U+" + hex + ")가 있습니다" << QStringList{"01"};
    }
    // A ninth column makes the used range nine wide: the first taken row fails.
    QTest::newRow("nine columns") << QStringList{"G1", "02", "n", "1", "Y", "m", "", "", "x"} << "2행 I열"
                                  << QStringList{};
}

void TestExchangeRules::refusals() {
    QFETCH(QStringList, badRow);
    QFETCH(QString, where);
    QFETCH(QStringList, stagedBefore);
    VirtualTable t("vtCdValue");
    t.setFieldDefs(valueFields());
    // The name is exactly 50 syllables long, so the good row sits on the limit.
    QStringList good = {"G1", "01", QString(50, QChar(u'가')), "1", "Y", "m"};
    while (good.size() < badRow.size()) good << QString();
    QStringList heads = kHeadings;
    while (heads.size() < badRow.size()) heads << "추가";
    // A good row follows the bad one. Only the row before the refusal may be staged.
    const Staged s = stage(t, {heads.mid(0, badRow.size()), good, badRow, good});
    QCOMPARE(s.outcome.status, StagingOutcome::Failed);
    // Prints the actual error text when the expected place is not found in it.
    QVERIFY2(s.outcome.error.contains(where), qPrintable(s.outcome.error));
    QCOMPARE(column(t, 1), stagedBefore);  // rows before stay; the refused one is not half-staged
}

// Unicode blanks at a cell's ends go as ASCII ones do.
void TestExchangeRules::unicodeBlanksTrimmedAtTheEnds() {
    VirtualTable t("vtCdValue");
    t.setFieldDefs(valueFields());
    // Each cell carries a different Unicode blank at one or both ends. The ordinary space inside
    // the memo must stay.
    const Staged s = stage(t, {kHeadings.mid(0, 6),
                               {QStringLiteral("G1\u3000"), QStringLiteral("\u00A002\u200B"), QStringLiteral("\uFEFF둘 \u00A0"),
                                "1", "Y", QStringLiteral("\u2003메모 그대로\u202F")}});
    QCOMPARE(s.outcome.status, StagingOutcome::Finished);
    QCOMPARE(column(t, 0), QStringList{"G1"});
    QCOMPARE(column(t, 1), QStringList{"02"});
    QCOMPARE(column(t, 2), QStringList{"둘"});
    QCOMPARE(column(t, 5), QStringList{"메모 그대로"});
}

// Hangul typed decomposed is stored composed (one value with its twin), and
// line breaks of a cell of several lines stay.
void TestExchangeRules::textsStoredComposed() {
    VirtualTable t("vtCdValue");
    t.setFieldDefs(valueFields());
    // Decomposed, each Hangul syllable becomes its jamo: 한 and 글 give three each, 코 and 드 give two
    // each, and with the space that makes 11 code units.
    const QString nfd = QStringLiteral("한글 코드").normalized(QString::NormalizationForm_D);
    QCOMPARE(nfd.size(), 11);
    const Staged s = stage(t, {kHeadings.mid(0, 6), {"G1", nfd, nfd, "1", "Y", "첫 줄\n둘째 줄\r\n셋째 줄"}});
    QCOMPARE(s.outcome.status, StagingOutcome::Finished);
    QCOMPARE(t.allRows()[0][1].toString(), QStringLiteral("한글 코드"));
    // Composed again, the text is five characters long: four syllables and the space.
    QCOMPARE(t.allRows()[0][1].toString().size(), 5);
    QCOMPARE(t.allRows()[0][2].toString(), QStringLiteral("한글 코드"));
    // Both a lone LF and a CR LF are kept as typed, not turned into one kind of break.
    QCOMPARE(t.allRows()[0][5].toString(), QStringLiteral("첫 줄\n둘째 줄\r\n셋째 줄"));
}

void TestExchangeRules::uploadAgainReplacesAndHeadingsOnlyEmpties() {
    VirtualTable t("vtCdValue");
    t.setFieldDefs(valueFields());
    // The second upload replaces the first one's rows instead of adding to them.
    stage(t, {kHeadings.mid(0, 2), {"G1", "01"}, {"G1", "02"}});
    stage(t, {kHeadings.mid(0, 2), {"G1", "03"}});
    QCOMPARE(column(t, 1), QStringList{"03"});
    // A sheet of headings only finishes and leaves the table empty.
    const Staged s = stage(t, {kHeadings});
    QCOMPARE(s.outcome.status, StagingOutcome::Finished);
    QVERIFY(t.allRows().empty());
    // An empty sheet (width 0) also leaves the table empty.
    stage(t, {});
    QVERIFY(t.allRows().empty());
}

void TestExchangeRules::masterDetailLinkAppliesToStagedRows() {
    VirtualTable groups("vtCd");
    groups.assign({{"hr_code_id", FieldType::Text, 50}}, {Row{QString("G1")}, Row{QString("G2")}});
    // Opening the master makes G1 its current row.
    groups.open();
    VirtualTable t("vtCdValue");
    t.setFieldDefs(valueFields());
    // Detail rows are filtered by hr_code_id matching the master's current hr_code_id.
    t.setMaster(&groups, "hr_code_id", "hr_code_id");
    // The rows are staged in sheet order, with G2's row between the two G1 rows.
    stage(t, {kHeadings.mid(0, 2), {"G1", "01"}, {"G2", "02"}, {"G1", "03"}});
    QCOMPARE(column(t, 1), (QStringList{"01", "02", "03"}));
    QCOMPARE(column(t, 0), (QStringList{"G1", "G2", "G1"}));
    QCOMPARE(t.recordCount(), 2);  // only the current group's rows are seen
    QCOMPARE(stagedValueOf(t).codeValue, QStringLiteral("03"));  // the last seen row is current
    QStringList seen;
    // Walks the filtered view, which yields only the current group's rows in staging order.
    for (bool ok = t.first(); ok && !t.eof(); ok = t.next()) seen << stagedValueOf(t).codeValue;
    QCOMPARE(seen, (QStringList{"01", "03"}));
    // Moving the master to G2 refilters the detail, which now has only the 02 row, as its current
    // one.
    groups.next();
    QCOMPARE(t.recordCount(), 1);
    QCOMPARE(stagedValueOf(t).codeValue, QStringLiteral("02"));
}

// The pair's lookup with its texts escaped, and the failure list's name of a
// row. (The apply's writes are tested literally with the other writes.)
void TestExchangeRules::lookupAndFailureLine() {
    const StagedValue v{"G1", "01", "첫째", "0", "Y", "메모"};
    QCOMPARE(lookupSql(v), QStringLiteral("SELECT hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo FROM "
                                          "hr_common_code_value WHERE hr_code_id = \"G1\" AND hr_code_value = \"01\""));
    // The failure line joins the ID and the value with "-" and ends with a lone CR.
    QCOMPARE(failureLine(v), QStringLiteral("G1-01\r"));
    const StagedValue quoted{"G\"1", "0'1", "a\\b", "7", "Y", ""};
    // The lookup escapes a double quote as \" and a single quote as \'.
    QVERIFY(lookupSql(quoted).endsWith(QStringLiteral("hr_code_id = \"G\\\"1\" AND hr_code_value = \"0\\'1\"")));
}

void TestExchangeRules::comparison_data() {
    QTest::addColumn<QVariant>("storedSort");
    QTest::addColumn<QString>("storedMemo");
    QTest::addColumn<QString>("stagedSort");
    QTest::addColumn<QString>("stagedMemo");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << QVariant(qint64(3)) << "memo" << "3" << "memo" << true;
    // Memo comparison is case-sensitive.
    QTest::newRow("memo differs in case") << QVariant(qint64(3)) << "memo" << "3" << "Memo" << false;
    // A trailing blank in the stored memo counts as a difference.
    QTest::newRow("stored memo has a blank") << QVariant(qint64(3)) << "memo " << "3" << "memo" << false;
    // An empty stored sort does not equal a staged "0".
    QTest::newRow("empty stored sort vs staged 0") << QVariant() << "memo" << "0" << "memo" << false;
    QTest::newRow("sort differs") << QVariant(qint64(3)) << "memo" << "4" << "memo" << false;
}

void TestExchangeRules::comparison() {
    QFETCH(QVariant, storedSort);
    QFETCH(QString, storedMemo);
    QFETCH(QString, stagedSort);
    QFETCH(QString, stagedMemo);
    QFETCH(bool, same);
    // The lookup table's four fields follow the column order of the lookup's SELECT.
    VirtualTable lookup("vtTemp");
    lookup.assign({{"hr_code_value_name", FieldType::Text, 50},
                   {"hr_sort_seq", FieldType::Integer, 0},
                   {"hr_use_yn", FieldType::Text, 1},
                   {"hr_memo", FieldType::Text, 200}},
                  {Row{QString("이름"), storedSort, QString("Y"), storedMemo}});
    QCOMPARE(sameAsStored({"G", "V", "이름", stagedSort, "Y", stagedMemo}, lookup), same);
    // With no rows, the lookup finds nothing, and the staged pair is never the same as stored.
    lookup.assign(lookup.fieldDefs(), {});
    QVERIFY(!lookupFoundRow(lookup));
    QVERIFY(!sameAsStored({"G", "V", "이름", stagedSort, "Y", stagedMemo}, lookup));
}

// Which staged pairs one read of the group answers, and which ask the server.
void TestExchangeRules::groupLookups_data() {
    QTest::addColumn<QString>("collation");
    QTest::addColumn<QString>("codeId");
    QTest::addColumn<QString>("codeValue");
    QTest::addColumn<QString>("writtenBefore");  // a pair of the group written earlier in the apply
    QTest::addColumn<int>("answer");
    // A case-insensitive collation, under which the read alone cannot settle every value.
    const QString ci = "utf8mb4_general_ci";
    const int stored = int(GroupLookups::Answer::Stored), isNew = int(GroupLookups::Answer::New),
              ask = int(GroupLookups::Answer::AskServer);
    // "01" is stored exactly as it is, so the read answers it.
    QTest::newRow("stored pair") << ci << "G" << "01" << "" << stored;
    QTest::newRow("new pair") << ci << "G" << "03" << "" << isNew;
    // "AB" differs from the stored "ab" only in case, so under this collation the server is asked.
    QTest::newRow("letter case differs") << ci << "G" << "AB" << "" << ask;
    // The stored "cd  " has trailing blanks, so the staged "cd" is asked about.
    QTest::newRow("trailing blank stored") << ci << "G" << "cd" << "" << ask;
    // 가1 is expected to ask the server, while 나2 below is new.
    QTest::newRow("hangul like another value") << ci << "G" << "가1" << "" << ask;
    QTest::newRow("hangul new") << ci << "G" << "나2" << "" << isNew;
    // "0123" is longer than every stored value, so it cannot match any of them.
    QTest::newRow("longer than any") << ci << "G" << "0123" << "" << isNew;
    // Group H was never added, so its pairs are asked about.
    QTest::newRow("group not read") << ci << "H" << "01" << "" << ask;
    // A pair written earlier in the same apply is no longer answered by the read.
    QTest::newRow("written in this apply") << ci << "G" << "03" << "03" << ask;
    // A written pair differing only in case also forces a server read.
    QTest::newRow("like pair written") << ci << "G" << "xY" << "XY" << ask;
    // A write to another pair of the group leaves the read's answer for 01 standing.
    QTest::newRow("other pair written") << ci << "G" << "01" << "02" << stored;
    // Under a binary collation, "AB" and "ab" differ, so AB is new.
    QTest::newRow("binary collation") << "utf8mb4_bin" << "G" << "AB" << "" << isNew;
    // A collation other than the two handled here makes every answer a server read.
    QTest::newRow("unknown collation") << "utf8mb4_unicode_ci" << "G" << "03" << "" << ask;
}

void TestExchangeRules::groupLookups() {
    QFETCH(QString, collation);
    QFETCH(QString, codeId);
    QFETCH(QString, codeValue);
    QFETCH(QString, writtenBefore);
    QFETCH(int, answer);
    VirtualTable read("group read");
    // Every read row has a NULL memo. Both collation columns carry the case's collation.
    auto row = [&](const char* value, QVariant sort) {
        return Row{QString("G"), QString::fromUtf8(value), QString("이름"), sort, QString("Y"), QVariant(), collation, collation};
    };
    read.assign({{"hr_code_id", FieldType::Text, 50}, {"hr_code_value", FieldType::Text, 50},
                 {"hr_code_value_name", FieldType::Text, 50}, {"hr_sort_seq", FieldType::Integer, 0},
                 {"hr_use_yn", FieldType::Text, 1}, {"hr_memo", FieldType::Text, 200},
                 {"id_collation", FieldType::Text, 50}, {"value_collation", FieldType::Text, 50}},
                {row("01", qint64(1)), row("ab", QVariant()), row("cd  ", qint64(3)), row("가9", qint64(4))});
    GroupLookups lookups;
    lookups.addGroup("G", read);
    // Records a pair written earlier in the apply. Only the ID and the value are filled.
    if (!writtenBefore.isEmpty()) lookups.written({"G", writtenBefore, "", "0", "", ""});
    QStringList texts;
    Row lookupRow;
    // When the answer is Stored, find fills the stored texts and the lookup row.
    QCOMPARE(int(lookups.find({codeId, codeValue, "이름", "1", "Y", ""}, &texts, &lookupRow)), answer);
    if (answer == int(GroupLookups::Answer::Stored)) {
        // The stored texts come back as name, sort, use flag and memo, with the NULL memo as an
        // empty text.
        QCOMPARE(texts, (QStringList{"이름", "1", "Y", ""}));
        QVERIFY(sameAsStoredTexts({codeId, codeValue, "이름", "1", "Y", ""}, texts));
        QVERIFY(lookupRow.value(3).isNull());  // the stored memo is NULL, as the row's own lookup reads it
    }
    // An empty group: every pair is new.
    GroupLookups empty;
    // Keeps the field definitions but drops the rows.
    read.assign(read.fieldDefs(), {});
    empty.addGroup("G", read);
    // The texts and the row are not asked for here, so find is given the pair alone.
    QCOMPARE(int(empty.find({"G", codeValue, "", "0", "", ""})), int(GroupLookups::Answer::New));
}

void TestExchangeRules::exportTakesShownColumnsAndRows() {
    VirtualTable groups("vtCd");
    const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5));
    groups.assign({{"hr_code_id", FieldType::Text, 50}, {"hr_code_id_name", FieldType::Text, 50},
                   {"hr_code_value_length", FieldType::Integer, 0}, {"p_day", FieldType::DateTime, 0}},
                  {Row{QString("G1"), QString("직급"), qint64(2), when}, Row{QString("G2"), QString("사유"), QVariant(), QVariant()}});
    groups.open();
    // Each pair is a caption and the field it shows. mpst_name is not among the table's fields.
    const ExportTable e = exportTableOf(groups, {{"코드명", "hr_code_id_name"}, {"코드값길이", "hr_code_value_length"},
                                                 {"최종변경사원", "mpst_name"}, {"최종변경일시", "p_day"}});
    QCOMPARE(e.captions, (QStringList{"코드명", "코드값길이", "최종변경사원", "최종변경일시"}));
    QCOMPARE(e.rows.size(), 2);
    // Values keep their types (qint64, QDateTime). A field the table lacks gives an empty
    // QVariant.
    QCOMPARE(e.rows[0], (QList<QVariant>{QString("직급"), qint64(2), QVariant(), when}));
    QCOMPARE(e.rows[1][0].toString(), QStringLiteral("사유"));
}

void TestExchangeRules::exportFallsBackToDocuments() {
    QTemporaryDir program, documents;
    // A writable program folder takes the export file directly, with no fallback.
    ExportTarget t = exportTarget(program.path(), documents.path());
    QCOMPARE(t.path, QDir(program.path()).filePath(kExportFileName));
    QVERIFY(!t.fallback);
    QVERIFY(QDir(program.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());  // no probe left behind
    // A program folder that cannot take a file (here: not a folder at all).
    QFile blocker(program.filePath("not-a-folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file given as the program folder cannot take the export, so the target falls back to
    // the documents path.
    t = exportTarget(blocker.fileName(), documents.filePath("Documents"));
    QVERIFY(t.fallback);
    QCOMPARE(t.path, QDir(documents.filePath("Documents")).filePath(kExportFileName));
    // The documents folder did not exist before the call, and the fallback creates it.
    QVERIFY(QDir(documents.filePath("Documents")).exists());
}

// Runs the rules without a GUI application.
QTEST_GUILESS_MAIN(TestExchangeRules)
#include "test_exchange_rules.moc"

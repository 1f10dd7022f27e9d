// zuvo-apply started through zuvo-shell on real workbooks: the dry run's
// summary and refused rows, the apply's writes and history entries checked on
// the server, --group, and the exit status. Code groups TZAP_*.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "history/history_entries.h"
#include "fault_proxy.h"
#include "sheet/uno/spreadsheet_application.h"
#include "testdb.h"

#include <sys/stat.h>
#include <unistd.h>

using zuvo::uno::SpreadsheetApplication;

namespace {

const QString kStaff = QStringLiteral("2017000001");  // the demo profile of zuvo-shell
const QVariantList kHeads = {"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모"};

QStringList lines(const QString& s) { return s.split('\n', Qt::SkipEmptyParts); }

// The program's own lines, without the host shell's "name=value" lines after them.
QStringList programLines(const QString& s) {
    static const QRegularExpression shellLine(QStringLiteral("^(menuclick|Handle[0-9]|Program[0-9]\\.length|ProgramCount)="));
    QStringList out;
    for (const QString& l : lines(s))
        if (!shellLine.match(l).hasMatch()) out << l;
    return out;
}

// Cells of a workbook as typed: "n:4" a plain number, "z:88" the number 88
// shown "088" through a number format, anything else a text.
using TypedSheet = QList<QStringList>;

// A flat ODS of the sheet: the office reads it and converts it like any
// workbook typed in the spreadsheet application.
QByteArray flatOds(const TypedSheet& rows) {
    QString body;
    for (const QStringList& r : rows) {
        body += "<table:table-row>";
        for (const QString& c : r) {
            if (c.isEmpty()) body += "<table:table-cell/>";
            else if (c.startsWith("n:"))
                body += QStringLiteral("<table:table-cell office:value-type=\"float\" office:value=\"%1\"/>").arg(c.mid(2));
            else if (c.startsWith("z:"))
                body += QStringLiteral("<table:table-cell table:style-name=\"ce1\" office:value-type=\"float\" "
                                       "office:value=\"%1\"/>")
                            .arg(c.mid(2));
            else
                body += "<table:table-cell office:value-type=\"string\"><text:p>" + c.toHtmlEscaped() +
                        "</text:p></table:table-cell>";
        }
        body += "</table:table-row>";
    }
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
               "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
               "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" "
               "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:styles>"
               "<number:number-style style:name=\"N3\"><number:number number:decimal-places=\"0\" "
               "number:min-decimal-places=\"0\" number:min-integer-digits=\"3\"/></number:number-style>"
               "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:parent-style-name=\"Default\" "
               "style:data-style-name=\"N3\"/></office:styles><office:body><office:spreadsheet>"
               "<table:table table:name=\"S\">%1</table:table></office:spreadsheet></office:body></office:document>\n")
        .arg(body)
        .toUtf8();
}

// The same sheet as a CSV: each cell as the sheet shows it.
QByteArray csvOf(const TypedSheet& rows) {
    QString out;
    for (const QStringList& r : rows) {
        QStringList cells;
        for (const QString& c : r)
            cells << (c.startsWith("n:") ? c.mid(2) : c.startsWith("z:") ? c.mid(2).rightJustified(3, '0') : c);
        out += cells.join(',') + "\n";
    }
    return out.toUtf8();
}

const QStringList kHeadTexts = {"코드ID", "코드값", "코드값명", "정렬순서", "사용여부", "메모"};

// Every kind of row the checks refuse or take, one per line of the sheet
// (sheet rows 2 to 12, as the expected output names them).
const TypedSheet kBadRows = {
    kHeadTexts,
    {"TZAP_K", "n:4", "국민", "n:1", "Y", ""},           // plain number 4: staged "4", refused for the length, not taken as "004"
    {"TZAP_K", "z:88", "신한 새", "n:2", "Y", ""},       // the number 88 shown as "088": staged as shown, changes the stored "088"
    {"GRAED", "01", "없는 그룹", "n:1", "Y", ""},         // mistyped group: refused, no orphan value
    {"TZAP_K", "0041", "길다", "n:1", "Y", ""},           // longer than the group's length 3: refused
    {"TZAP_K", "04", "짧다", "n:1", "Y", ""},             // shorter than the group's length 3: refused
    {"TZAP_K", "0a1", "문자", "n:1", "Y", ""},            // a letter in a digits-only group: refused
    {"TZAP_K", "020", "소문자 y", "n:3", "y", ""},        // use flag "y": written as "Y"
    {"TZAP_K", "081", "소문자 n", "n:4", "n", ""},        // use flag "n": written as "N"
    {"TZAP_K", "030", "빈 값", "n:5", "", ""},            // empty use flag: refused
    {"TZAP_K", "040", "엑스", "n:6", "X", ""},            // use flag "X": refused
    {"TZAP_C", "é", "이 새", "n:1", "Y", ""},             // "é" the collation takes for the stored "e": refused
};
const TypedSheet kSwapped = {{"코드값", "코드ID", "코드값명", "정렬순서", "사용여부", "메모"},
                             {"099", "TZAP_K", "바뀐 열", "n:1", "Y", ""}};
const TypedSheet kNoHeadings = {{"TZAP_K", "099", "제목 없음", "n:1", "Y", ""},
                                {"TZAP_K", "098", "제목 없음", "n:2", "Y", ""}};

}  // namespace

class TestZuvoApply : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void dryRunWritesNothing_data();
    void dryRunWritesNothing();
    void applyWritesWhatTheDryRunCounted();
    void writeRefusedByTheGateway();
    void serverGoneStopsTheApply();
    void unknownWriteThenServerBack();
    void twoAppliesAtOnce();
    void progressLineOnATerminal();
    void usageAndStartFailures_data();
    void usageAndStartFailures();
    void helpOnStandardOutput();
    void dryRunNamesEveryRow();
    void badWorkbooks_data();
    void badWorkbooks();

private:
    testdb::RunResult apply(const QStringList& args, const QStringList& shellArgs = {},
                            const QString& program = QString());
    QString snapshot();
    // A copy of zuvo-apply under its own name, registered with read rights
    // on both code tables and the given write rights; empty when that failed.
    QString registeredCopy(const QString& name, const QStringList& rights);
    std::unique_ptr<testdb::Admin> admin_;
    QTemporaryDir dir_;
    QString book_;     // new, changed and unchanged rows of two groups
    QString badBook_;  // a row the upload refuses
    SpreadsheetApplication writer_;
};

void TestZuvoApply::initTestCase() {
    QVERIFY(dir_.isValid());
    admin_ = std::make_unique<testdb::Admin>();
    cleanupTestCase();
    admin_->exec("INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name, hr_code_value_length, "
                 "hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo) VALUES "
                 "('TZAP_A', '명령 반영 가', 2, 'A', 'N', 'Y', ''), ('TZAP_B', '명령 반영 나', 2, 'A', 'N', 'Y', ''),"
                 "('TZAP_E', '명령 반영 마', 2, 'A', 'N', 'Y', ''), ('TZAP_K', '명령 반영 은행', 3, 'A', 'N', 'Y', ''),"
                 "('TZAP_C', '명령 반영 기타', NULL, 'C', 'N', 'Y', '')");
    writer_.createShared();
    book_ = dir_.filePath("book.xlsx");
    writer_.writeWorkbook(book_, "Calc MS Excel 2007 XML",
                          {kHeads,
                           {"TZAP_A", "01", "하나", 1, "Y", "memo"},               // unchanged
                           {"TZAP_A", "02", "둘 \"새\"", 2, "N", "memo"},          // changed
                           {"TZAP_A", "", "값 없음", 9, "Y", ""},                  // skipped: no code value
                           {"TZAP_A", "04", "넷", QVariant(), "Y", ""},            // new, sort 0
                           {"TZAP_B", "01", "비 하나", 1, "Y", ""}});              // new, other group
    // A sort order beyond the column: the upload's rules refuse the workbook.
    badBook_ = dir_.filePath("bad.xlsx");
    writer_.writeWorkbook(badBook_, "Calc MS Excel 2007 XML",
                          {kHeads, {"TZAP_A", "04", "넷", 4, "Y", ""}, {"TZAP_A", "03", "셋", 99999999999.0, "Y", ""}});
    writer_.quit();
    SpreadsheetApplication::endSharedSession(true);
}

void TestZuvoApply::cleanupTestCase() {
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TZAP\\_%'");
    admin_->exec("DELETE FROM zuvohr.hr_common_code WHERE hr_code_id LIKE 'TZAP\\_%'");
}

void TestZuvoApply::init() {
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE 'TZAP\\_%'");
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                 "hr_sort_seq, hr_use_yn, hr_memo, history) VALUES ('TZAP_A', '01', '하나', 1, 'Y', 'memo', 'h1'),"
                 "('TZAP_A', '02', '둘', 2, 'Y', 'memo', 'h2')");
}

testdb::RunResult TestZuvoApply::apply(const QStringList& args, const QStringList& shellArgs, const QString& program) {
    // A copy of the program elsewhere finds the office's profile seed and
    // the office layer here.
    QProcessEnvironment env;
    env.insert("ZUVO_LO_SEED", testdb::bin("lo-profile-seed.xcu"));
    env.insert("ZUVO_OFFICE_MODULE", testdb::bin("libzuvo_office.so"));
    return testdb::run("zuvo-shell",
                       shellArgs + QStringList{"--", program.isEmpty() ? testdb::bin("zuvo-apply") : program} + args,
                       env, 180000);
}

QString TestZuvoApply::registeredCopy(const QString& name, const QStringList& rights) {
    const QString copy = dir_.filePath(name);
    QFile::remove(copy);
    if (!QFile::copy(testdb::bin("zuvo-apply"), copy)) return {};
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto reg = testdb::run("zuvo-registry", QStringList{"register", name, "--manager", "2017000009", "--svr-id", "0",
                                                              "--version", "20170424b", "--sel",
                                                              "[sel(zuvohr-hr_common_code)][sel(zuvohr-hr_common_code_value)]"} +
                                                      rights);
    if (reg.exitCode != 0) return {};
    admin_->exec(reg.out);
    return copy;
}

QString TestZuvoApply::snapshot() {
    QStringList out;
    for (const QStringList& r : admin_->rows("SELECT * FROM zuvohr.hr_common_code_value WHERE hr_code_id LIKE "
                                             "'TZAP\\_%' ORDER BY hr_code_id, hr_code_value"))
        out << r.join('|');
    return out.join('\n');
}

void TestZuvoApply::dryRunWritesNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("refusedShown");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("whole workbook") << QStringList{"--dry-run"} << "new 2, changed 1, unchanged 1, refused 0" << false << 0;
    QTest::newRow("one group") << QStringList{"--dry-run", "--group", "TZAP_B"}
                               << "new 1, changed 0, unchanged 0, refused 0" << false << 0;
    QTest::newRow("one group, typed in other letter case") << QStringList{"--dry-run", "--group", "tzap_b"}
                                                           << "new 1, changed 0, unchanged 0, refused 0" << false << 0;
    QTest::newRow("a stored group not in the workbook") << QStringList{"--group=TZAP_E", "--dry-run"}
                                                        << "new 0, changed 0, unchanged 0, refused 0" << false << 0;
    // A group that is not stored is a mistake, not an empty run: nothing is planned.
    QTest::newRow("a group that is not stored") << QStringList{"--group=NOSUCH", "--dry-run"} << "" << false << 1;
}

void TestZuvoApply::dryRunWritesNothing() {
    QFETCH(QStringList, args);
    QFETCH(QString, summary);
    QFETCH(bool, refusedShown);
    QFETCH(int, exitCode);
    const QString before = snapshot();
    const auto r = apply(args + QStringList{book_});
    QCOMPARE(programLines(r.out).value(0), summary);
    QCOMPARE(lines(r.out).value(1).startsWith("refused "), refusedShown);
    // Standard output holds the program's lines alone: the shell's lines go to standard error.
    QCOMPARE(programLines(r.out), lines(r.out));
    QVERIFY2(summary.isEmpty() || r.out.startsWith(summary + "\n"), qPrintable(r.out));
    QVERIFY2(!r.err.contains('\r'), qPrintable(r.err));  // no progress line: standard error is no terminal
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(snapshot(), before);
}

void TestZuvoApply::applyWritesWhatTheDryRunCounted() {
    // One group first, as the window's selection would.
    auto r = apply({"--group", "TZAP_B", book_});
    QCOMPARE(lines(r.out).value(0), QStringLiteral("new 1, changed 0, unchanged 0, refused 0"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(admin_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TZAP_A' "
                            "AND history NOT IN ('h1', 'h2')"),
             QStringLiteral("0"));

    // Then the whole workbook: TZAP_B 01 is unchanged now.
    r = apply({book_});
    QStringList out = lines(r.out);
    QCOMPARE(out.value(0), QStringLiteral("new 1, changed 1, unchanged 2, refused 0"));
    QVERIFY2(r.err.contains("코드값이 유효하지 않습니다"), qPrintable(r.err));  // the row without a code value, skipped
    QCOMPARE(r.exitCode, 0);

    const auto rows = admin_->rows("SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, "
                                   "hr_memo, mpst_code, chk_svr, history FROM zuvohr.hr_common_code_value "
                                   "WHERE hr_code_id LIKE 'TZAP\\_%' ORDER BY hr_code_id, hr_code_value");
    QCOMPARE(int(rows.size()), 4);
    QCOMPARE(rows[0].mid(0, 6), (QStringList{"TZAP_A", "01", "하나", "1", "Y", "memo"}));
    QCOMPARE(rows[0][8], QStringLiteral("h1"));  // unchanged: not written
    QCOMPARE(rows[1].mid(0, 8), (QStringList{"TZAP_A", "02", "둘 \"새\"", "2", "N", "memo", kStaff, "1"}));
    QCOMPARE(rows[2].mid(0, 8), (QStringList{"TZAP_A", "04", "넷", "0", "Y", "", kStaff, "1"}));
    QCOMPARE(rows[3].mid(0, 8), (QStringList{"TZAP_B", "01", "비 하나", "1", "Y", "", kStaff, "1"}));

    // The window's statements in the history: the update appended one entry to
    // what was there, the insert starts with its own.
    QVERIFY(rows[1][8].startsWith("h2"));
    const QList<zuvo::HistoryEntry> updated = zuvo::parseHistoryText(rows[1][8].mid(2));
    QCOMPARE(updated.size(), 1);
    QCOMPARE(updated[0].staffCode, kStaff);
    static const QRegularExpression updateStatement(QStringLiteral(
        "^UPDATE hr_common_code_value SET hr_code_value_name = ∬둘 ∬새∬∬, hr_sort_seq = 2, hr_use_yn = ∬N∬, "
        "hr_memo = ∬memo∬, mpst_code = ∬2017000001∬, p_day = ∬[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}∬, "
        "chk_svr = ∬1∬  WHERE hr_code_id = ∬TZAP_A∬ AND hr_code_value = ∬02∬ AND BINARY IFNULL\\(hr_code_value_name, ∬∬\\) = "
        "∬둘∬ AND hr_sort_seq = ∬2∬ AND BINARY IFNULL\\(hr_use_yn, ∬∬\\) = ∬Y∬ AND BINARY IFNULL\\(hr_memo, ∬∬\\) = ∬memo∬$"));
    QVERIFY2(updateStatement.match(updated[0].statement).hasMatch(), qPrintable(updated[0].statement));
    const QList<zuvo::HistoryEntry> inserted = zuvo::parseHistoryText(rows[2][8]);
    QCOMPARE(inserted.size(), 1);
    QVERIFY(inserted[0].parsed);
    QVERIFY(inserted[0].statement.startsWith(
        "INSERT INTO hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, "
        "hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) VALUES (∬TZAP_A∬, ∬04∬, ∬넷∬, ∬0∬, ∬Y∬, ∬∬, ∬" +
        kStaff + "∬, ∬"));

    // Nothing left to do: every row applied or unchanged.
    r = apply({"--group", "TZAP_A", book_});
    QCOMPARE(lines(r.out).value(0), QStringLiteral("new 0, changed 0, unchanged 3, refused 0"));
    QCOMPARE(r.exitCode, 0);
    r = apply({"--group", "TZAP_B", book_});
    QCOMPARE(lines(r.out).value(0), QStringLiteral("new 0, changed 0, unchanged 1, refused 0"));
    QCOMPARE(r.exitCode, 0);
}

void TestZuvoApply::writeRefusedByTheGateway() {
    // A copy of the program registered without the update right: the change is
    // refused at its write and named with the gateway's text; the new row goes in.
    const QString copy = registeredCopy("zapply_noupd", {"--ins", "[ins(zuvohr-hr_common_code_value)]"});
    QVERIFY(!copy.isEmpty());
    // The same group staged in a small workbook of its own.
    const QString book = dir_.filePath("small.ods");
    {
        SpreadsheetApplication w;
        w.createShared();
        w.writeWorkbook(book, "calc8", {kHeads, {"TZAP_A", "02", "바뀜", 2, "Y", "memo"}, {"TZAP_A", "09", "아홉", 9, "Y", ""}});
        w.quit();
        SpreadsheetApplication::endSharedSession(true);
    }
    const auto r = apply({book}, {}, copy);
    const QStringList out = lines(r.out);
    QCOMPARE(out.value(0), QStringLiteral("new 1, changed 0, unchanged 0, refused 1"));
    QVERIFY2(out.value(1).startsWith("refused row 2: TZAP_A-02: X:"), qPrintable(r.out));
    QCOMPARE(out.value(2), QStringLiteral("new row 3: TZAP_A-09 (name \"아홉\", sort 9, use Y, memo \"\")"));
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(admin_->scalar("SELECT hr_code_value_name FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TZAP_A' "
                            "AND hr_code_value = '02'"),
             QStringLiteral("둘"));
    QCOMPARE(admin_->scalar("SELECT hr_code_value_name FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TZAP_A' "
                            "AND hr_code_value = '09'"),
             QStringLiteral("아홉"));
}

// The server goes away for good at the first write, after the plan was read:
// that write's outcome cannot be known, so it is told as unknown, not
// refused; the run stops there instead of waiting the gateway's bound again
// for every further row, says so on both outputs and ends with status 4.
void TestZuvoApply::serverGoneStopsTheApply() {
    testdb::FaultProxy proxy("127.0.0.1", qEnvironmentVariableIntValue("ZUVO_DB_PORT"));
    proxy.arm(testdb::FaultProxy::Action::GoAway, "begin not atomic");
    const QString before = snapshot();
    QProcessEnvironment env;
    env.insert("ZUVO_DB_PORT", QString::number(proxy.port()));
    env.insert("ZUVO_LO_SEED", testdb::bin("lo-profile-seed.xcu"));
    const auto r = testdb::run("zuvo-shell", {"--", testdb::bin("zuvo-apply"), book_}, env, 180000);
    QVERIFY(proxy.fired());
    const QStringList out = lines(r.out);
    QCOMPARE(out.value(0), QStringLiteral("new 0, changed 0, unchanged 1, refused 0"));
    QVERIFY2(out.value(1).startsWith("skipped row 4: "), qPrintable(r.out));
    QVERIFY2(out.value(2).startsWith("unknown row 3: TZAP_A-02: X:20170424b: 2646:"), qPrintable(r.out));
    const QString stop = QStringLiteral("stopped: the server could not be reached; written 0, unknown 1, not tried 2");
    QCOMPARE(out.value(3), stop);
    QVERIFY2(r.err.contains("zuvo-apply: " + stop), qPrintable(r.err));
    QCOMPARE(r.exitCode, 4);
    QCOMPARE(snapshot(), before);  // the reset write never reached the server
}

// A write's reply is lost and the server then refuses every link for longer
// than the write's look-up may take, so its outcome cannot be learnt; after
// that the server answers again. The run goes on with the rows after the
// unknown ones, names those, and ends with status 5, told apart from a run
// stopped for want of a server (4). Every row is either stored once or named
// unknown. The workbook holds more rows than one round trip takes.
void TestZuvoApply::unknownWriteThenServerBack() {
    TypedSheet sheet = {kHeadTexts};
    for (int i = 0; i < 70; ++i)
        sheet << QStringList{"TZAP_E", QString::number(10 + i), QStringLiteral("값 %1").arg(i), "n:" + QString::number(i), "Y", ""};
    QFile book(dir_.filePath("unknown.csv"));
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.write(csvOf(sheet));
    book.close();
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TZAP_E'");

    testdb::FaultProxy proxy("127.0.0.1", qEnvironmentVariableIntValue("ZUVO_DB_PORT"));
    proxy.arm(testdb::FaultProxy::Action::DropReplyAway, "begin not atomic");
    // From the lost reply on, no link for 50 s: past the write's whole bound
    // (45 s), within the next read's own reconnect time.
    std::atomic<bool> done{false};
    std::thread outage([&] {
        while (!proxy.fired() && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        proxy.setRefusing(false);
    });
    QProcessEnvironment env;
    env.insert("ZUVO_DB_PORT", QString::number(proxy.port()));
    env.insert("ZUVO_LO_SEED", testdb::bin("lo-profile-seed.xcu"));
    env.insert("ZUVO_OFFICE_MODULE", testdb::bin("libzuvo_office.so"));
    const auto r = testdb::run("zuvo-shell", {"--", testdb::bin("zuvo-apply"), book.fileName()}, env, 240000);
    done = true;
    outage.join();
    QVERIFY(proxy.fired());

    const QStringList out = programLines(r.out);
    QStringList unknownRows;
    for (const QString& l : out)
        if (l.startsWith("unknown row ")) unknownRows << l.section(':', 1, 1).trimmed().section('-', 1);
    QVERIFY2(!unknownRows.isEmpty(), qPrintable(r.out));
    const int stored = admin_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TZAP_E'").toInt();
    QVERIFY2(stored >= 70 - unknownRows.size() && stored <= 70,
             qPrintable(QStringLiteral("%1 stored, %2 unknown:\n%3").arg(stored).arg(unknownRows.size()).arg(r.out.right(2000))));
    // The rows after the unknown ones were all written.
    QCOMPARE(admin_->scalar("SELECT COUNT(*) FROM zuvohr.hr_common_code_value WHERE hr_code_id = 'TZAP_E' AND "
                            "hr_code_value = '79'"),
             QStringLiteral("1"));
    const QString last = QStringLiteral("finished with unknown rows: the server answered again; written %1, unknown %2")
                             .arg(70 - unknownRows.size())
                             .arg(unknownRows.size());
    QCOMPARE(out.value(out.size() - 1), last);
    QVERIFY2(r.err.contains("zuvo-apply: " + last), qPrintable(r.err));
    QCOMPARE(r.exitCode, 5);
}

// The same workbook applied by two programs at once: whichever writes a row
// first, the other finds it holding the staged values and leaves it. No row
// is refused as a duplicate and every change has one history entry.
void TestZuvoApply::twoAppliesAtOnce() {
    QStringList values;
    for (int i = 10; i < 90; ++i) values << QString::number(i);
    QStringList inserts;
    for (int i = 0; i < 40; ++i)
        inserts << QStringLiteral("('TZAP_E', '%1', '옛 %1', %2, 'Y', '', 'h')").arg(values[i]).arg(i);
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, "
                 "hr_use_yn, hr_memo, history) VALUES " + inserts.join(", "));
    // 40 stored rows changed and 40 new ones.
    QList<QVariantList> sheet{kHeads};
    for (int i = 0; i < 80; ++i) sheet << QVariantList{"TZAP_E", values[i], "새 " + values[i], i, "Y", ""};
    const QString book = dir_.filePath("both.ods");
    {
        SpreadsheetApplication w;
        w.createShared();
        w.writeWorkbook(book, "calc8", sheet);
        w.quit();
        SpreadsheetApplication::endSharedSession(true);
    }
    // The second program under a name of its own: each start takes its own
    // launch token, which the host shell writes per program name.
    const QString second = registeredCopy("zapply_two", {"--ins", "[ins(zuvohr-hr_common_code_value)]", "--upd",
                                                         "[upd(zuvohr-hr_common_code_value)]"});
    QVERIFY(!second.isEmpty());
    auto one = std::async(std::launch::async, [&] { return apply({book}); });
    auto two = std::async(std::launch::async, [&] { return apply({book}, {}, second); });
    const testdb::RunResult a = one.get(), b = two.get();
    for (const testdb::RunResult* r : {&a, &b}) {
        QVERIFY2(r->exitCode == 0, qPrintable(r->out + r->err));
        QVERIFY2(!r->out.contains("\nrefused row"), qPrintable(r->out));
    }
    // Between them every row was written once: new and changed add up to 80.
    static const QRegularExpression summary(QStringLiteral("^new ([0-9]+), changed ([0-9]+), unchanged ([0-9]+), refused 0$"));
    int written = 0;
    for (const testdb::RunResult* r : {&a, &b}) {
        const auto m = summary.match(lines(r->out).value(0));
        QVERIFY2(m.hasMatch(), qPrintable(r->out));
        written += m.captured(1).toInt() + m.captured(2).toInt();
    }
    qInfo("summaries: %s / %s", qPrintable(lines(a.out).value(0)), qPrintable(lines(b.out).value(0)));
    QCOMPARE(written, 80);
    for (const QStringList& r : admin_->rows("SELECT hr_code_value, hr_code_value_name, history FROM "
                                             "zuvohr.hr_common_code_value WHERE hr_code_id = 'TZAP_E'")) {
        QCOMPARE(r[1], "새 " + r[0]);
        // The values 10 to 49 were stored before the applies, each with the history "h".
        const bool wasStored = r[0].toInt() < 50;
        QVERIFY(!wasStored || r[2].startsWith('h'));
        const QString entries = wasStored ? r[2].mid(1) : r[2];
        QCOMPARE(zuvo::parseHistoryText(entries).size(), 1);
    }
}

void TestZuvoApply::progressLineOnATerminal() {
    // script(1) gives the run a terminal: standard error shows the progress
    // line, rewritten in place and cleared before the summary.
    const QString command = QStringLiteral("'%1' -- '%2' --dry-run '%3'")
                                .arg(testdb::bin("zuvo-shell"), testdb::bin("zuvo-apply"), book_);
    QProcessEnvironment env;
    env.insert("ZUVO_LO_SEED", testdb::bin("lo-profile-seed.xcu"));
    const auto r = testdb::run("/usr/bin/script", {"-qec", command, "/dev/null"}, env, 180000);
    QVERIFY2(r.out.contains("\rzuvo-apply: reading "), qPrintable(r.out));
    QVERIFY2(r.out.contains("\r\033[Knew 2, changed 1, unchanged 1, refused 0"), qPrintable(r.out));
    QCOMPARE(r.exitCode, 0);
}

void TestZuvoApply::usageAndStartFailures_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");  // part of standard error
    QTest::newRow("no workbook") << "no-workbook" << 2 << "zuvo-apply: no workbook given\nusage:";
    QTest::newRow("unknown flag") << "flag" << 2 << "zuvo-apply: unknown option --apply-all\nusage:";
    QTest::newRow("two workbooks") << "two" << 2 << "zuvo-apply: one workbook only (";
    QTest::newRow("group without its id") << "group" << 2 << "zuvo-apply: --group needs a code group id\nusage:";
    // The host library itself refuses a program started without the host shell.
    QTest::newRow("not started through the host shell") << "direct" << 3 << "ZUVO_SESSION is not set";
    QTest::newRow("workbook that does not exist") << "missing" << 2 << "nothing-here.xlsx: no such file\n";
    QTest::newRow("a folder as the workbook") << "folder" << 2 << "sub.xlsx: is a folder, not a workbook\n";
    QTest::newRow("a workbook that cannot be read") << "unreadable" << 2 << "locked.xlsx: cannot be read (";
    QTest::newRow("a fifo as the workbook") << "fifo" << 2 << "pipe.xlsx: is not a regular file\n";
    // No server answers on the port: the start cannot reach the gateway's servers.
    QTest::newRow("database cannot be reached") << "no-server" << 4 << "[1422]: 종료합니다.";
    QTest::newRow("workbook the upload refuses") << "refused" << 2 << "허용 범위";
    QTest::newRow("no launch token") << "no-token" << 1 << "20170424b[1303]: 종료합니다.";
}

void TestZuvoApply::usageAndStartFailures() {
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QString before = snapshot();
    testdb::RunResult r;
    if (how == "no-workbook") r = apply({"--dry-run"});
    else if (how == "flag") r = apply({"--apply-all", book_});
    else if (how == "two") r = apply({book_, badBook_});
    else if (how == "group") r = apply({book_, "--group"});
    else if (how == "folder") {
        QVERIFY(QDir(dir_.path()).mkpath("sub.xlsx"));
        r = apply({dir_.filePath("sub.xlsx")});
    } else if (how == "unreadable") {
        if (::geteuid() == 0) QSKIP("the superuser reads every file");
        const QString locked = dir_.filePath("locked.xlsx");
        QFile::remove(locked);
        QVERIFY(QFile::copy(book_, locked));
        QVERIFY(QFile(locked).setPermissions(QFileDevice::WriteOwner));
        r = apply({locked});
    } else if (how == "fifo") {
        const QByteArray fifo = QFile::encodeName(dir_.filePath("pipe.xlsx"));
        ::unlink(fifo.constData());
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        r = apply({dir_.filePath("pipe.xlsx")});
    } else if (how == "no-server") {
        QProcessEnvironment env;
        env.insert("ZUVO_DB_PORT", "1");
        r = testdb::run("zuvo-shell", {"--", testdb::bin("zuvo-apply"), book_}, env, 180000);
    }
    else if (how == "direct") r = testdb::run("zuvo-apply", {book_});
    else if (how == "missing") r = apply({dir_.filePath("nothing-here.xlsx")});
    else if (how == "refused") r = apply({badBook_});
    else r = apply({book_}, {"--no-token"});
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(snapshot(), before);
}

void TestZuvoApply::helpOnStandardOutput() {
    // For a script's author: the sheet's columns with their headings, the
    // options and every exit status, on standard output.
    const auto r = apply({"--help"});
    QCOMPARE(r.exitCode, 0);
    for (const char* part : {"  A  코드ID", "  B  코드값", "  C  코드값명", "  D  정렬순서", "  E  사용여부",
                             "  F  메모", "  --dry-run", "  --group ID", "\n  0  every row applied",
                             "\n  1  a row refused", "\n  2  usage error", "\n  3  started without the host shell",
                             "\n  4  the database or the gateway's servers cannot be reached\n"})
        QVERIFY2(r.out.contains(QString::fromUtf8(part)), part);
    QVERIFY2(r.out.startsWith("usage: zuvo-shell [flags] -- zuvo-apply [--dry-run] [--group ID] [--format text|tsv] WORKBOOK\n"),
             qPrintable(r.out));
}

// The dry run names every row it would touch or leave: skipped at staging,
// new, changed with each field as stored -> staged, refused with why; the
// same as tab-separated fields for scripts.
void TestZuvoApply::dryRunNamesEveryRow() {
    auto r = apply({"--dry-run", book_});
    QCOMPARE(programLines(r.out), (QStringList{"new 2, changed 1, unchanged 1, refused 0",
                                        "skipped row 4: code id or code value blank",
                                        "changed row 3: TZAP_A-02 (코드값명 \"둘\" -> \"둘 \"새\"\", 사용여부 \"Y\" -> \"N\")",
                                        "new row 5: TZAP_A-04 (name \"넷\", sort 0, use Y, memo \"\")",
                                        "new row 6: TZAP_B-01 (name \"비 하나\", sort 1, use Y, memo \"\")"}));
    r = apply({"--dry-run", "--format", "tsv", "--group", "TZAP_A", book_});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(programLines(r.out),
             (QStringList{"action\trow\tcode_id\tcode_value\tname\tsort\tuse\tmemo\tstored_name\tstored_sort\t"
                          "stored_use\tstored_memo\treason",
                          "skipped\t4\t\t\t\t\t\t\t\t\t\t\tcode id or code value blank",
                          "changed\t3\tTZAP_A\t02\t둘 \"새\"\t2\tN\tmemo\t둘\t2\tY\tmemo\t",
                          "new\t5\tTZAP_A\t04\t넷\t0\tY\t\t\t\t\t\t"}));
    QVERIFY2(r.err.contains("new 2, changed 1, unchanged 1, refused 0") == false, qPrintable(r.err));
    QVERIFY2(r.err.contains("new 1, changed 1, unchanged 1, refused 0"), qPrintable(r.err));
    QVERIFY2(r.err.contains("1 staged rows of other code groups than TZAP_A left out"), qPrintable(r.err));
}

void TestZuvoApply::badWorkbooks_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("xlsx") << "xlsx";
    QTest::newRow("ods") << "ods";
    QTest::newRow("csv") << "csv";
}

// Workbooks as an administrator types them, in each format: every refusal
// with its reason, nothing wrong written, checked on the server.
void TestZuvoApply::badWorkbooks() {
    QFETCH(QString, format);
    admin_->exec("DELETE FROM zuvohr.hr_common_code_value WHERE hr_code_id IN ('TZAP_K', 'TZAP_C', 'GRAED')");
    admin_->exec("INSERT INTO zuvohr.hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, "
                 "hr_sort_seq, hr_use_yn, hr_memo, history) VALUES ('TZAP_K', '004', '국민', 1, 'Y', '', ''),"
                 "('TZAP_K', '088', '신한', 2, 'Y', '', ''), ('TZAP_C', 'e', '이', 1, 'Y', '', '')");
    // The workbooks: CSV written as text, the others converted by the office from a flat ODS.
    QDir bad(dir_.filePath("bad-" + format));
    QVERIFY(bad.mkpath("."));
    const QList<std::pair<QString, TypedSheet>> books = {{"rows", kBadRows}, {"swapped", kSwapped}, {"noheadings", kNoHeadings}};
    QStringList sources;
    for (const auto& [name, rows] : books) {
        QFile f(bad.filePath(name + (format == "csv" ? ".csv" : ".fods")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(format == "csv" ? csvOf(rows) : flatOds(rows));
        sources << f.fileName();
    }
    if (format != "csv") {
        const auto c = testdb::run("/usr/bin/soffice",
                                   QStringList{"-env:UserInstallation=file://" + dir_.filePath("convert-profile"), "--headless",
                                               "--norestore", "--convert-to", format, "--outdir", bad.path()} + sources,
                                   {}, 180000);
        QVERIFY2(QFile::exists(bad.filePath("rows." + format)), qPrintable(c.out + c.err));
    }
    auto book = [&](const QString& name) { return bad.filePath(name + "." + format); };

    auto r = apply({"--dry-run", book("rows")});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(programLines(r.out),
             (QStringList{"new 2, changed 1, unchanged 0, refused 8",
                          "refused row 2: TZAP_K-4: 코드값 \"4\"은(는) 1자로 코드값길이 3자와 다릅니다",
                          "changed row 3: TZAP_K-088 (코드값명 \"신한\" -> \"신한 새\")",
                          "refused row 4: GRAED-01: 저장되지 않은 코드ID입니다 [GRAED]",
                          "refused row 5: TZAP_K-0041: 코드값 \"0041\"은(는) 4자로 코드값길이 3자와 다릅니다",
                          "refused row 6: TZAP_K-04: 코드값 \"04\"은(는) 2자로 코드값길이 3자와 다릅니다",
                          "refused row 7: TZAP_K-0a1: 코드값 \"0a1\"은(는) 숫자 코드(코드값형식 A)가 아닙니다",
                          "new row 8: TZAP_K-020 (name \"소문자 y\", sort 3, use Y, memo \"\")",
                          "new row 9: TZAP_K-081 (name \"소문자 n\", sort 4, use N, memo \"\")",
                          "refused row 10: TZAP_K-030: 사용여부가 비어 있습니다 (Y 또는 N)",
                          "refused row 11: TZAP_K-040: 사용여부 \"X\"은(는) Y 또는 N이어야 합니다",
                          "refused row 12: TZAP_C-é: 저장된 코드값 \"e\"(U+0065)과(와) 같은 값으로 처리되지만 글자가 다릅니다(시트: \"é\"(U+00E9))"}));
    // One group chosen: the rows of the others are named as left out.
    r = apply({"--dry-run", "--group", "TZAP_C", book("rows")});
    QCOMPARE(programLines(r.out), (QStringList{"new 0, changed 0, unchanged 0, refused 1",
                                        "refused row 12: TZAP_C-é: 저장된 코드값 \"e\"(U+0065)과(와) 같은 값으로 처리되지만 글자가 다릅니다(시트: \"é\"(U+00E9))"}));
    QVERIFY2(r.err.contains("10 staged rows of other code groups than TZAP_C left out"), qPrintable(r.err));
    QCOMPARE(r.exitCode, 1);

    // Columns in another order, or no headings: refused before anything is staged.
    r = apply({"--dry-run", book("swapped")});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("양식: 코드ID, 코드값, 코드값명, 정렬순서, 사용여부, 메모\r시트: 코드값, 코드ID, 코드값명"),
             qPrintable(r.err));
    r = apply({book("noheadings")});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("시트: TZAP_K, 099, 제목 없음, 1, Y, "), qPrintable(r.err));

    // The apply writes what the dry run said, and nothing else.
    r = apply({book("rows")});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(lines(r.out).value(0), QStringLiteral("new 2, changed 1, unchanged 0, refused 8"));
    QStringList stored;
    for (const QStringList& row : admin_->rows("SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_use_yn, "
                                               "history = '' FROM zuvohr.hr_common_code_value WHERE hr_code_id IN "
                                               "('TZAP_K', 'TZAP_C', 'GRAED') ORDER BY hr_code_id, hr_code_value"))
        stored << row.join('|');
    QCOMPARE(stored, (QStringList{"TZAP_C|e|이|Y|1", "TZAP_K|004|국민|Y|1", "TZAP_K|020|소문자 y|Y|0",
                                  "TZAP_K|081|소문자 n|N|0", "TZAP_K|088|신한 새|Y|0"}));
}

QTEST_MAIN(TestZuvoApply)
#include "test_zuvo_apply.moc"

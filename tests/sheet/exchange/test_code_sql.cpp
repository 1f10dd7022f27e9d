// The writes to the code tables in both forms, written out literally: the
// recorded form with the texts as typed, the sent form with them escaped and
// the history entry made from the recorded form.
#include <QTest>

#include "sheet/exchange/apply_sql.h"
#include "sheet/exchange/code_sql.h"

using namespace zuvo::codesql;

namespace {

// The stamp's text lands in mpst_code and hr_mpst_code and its number in chk_svr, quoted as "3",
// in every expected write below.
const WriteStamp kStamp{QStringLiteral("2017000001"), 3};
// An entry with a quote and a line break, so its escaping shows.
const QString kEntry = QStringLiteral("E\"1\r\n");

// Builds the statement named by `kind` from fixed rows whose texts carry a double quote, a single
// quote and a backslash. Each recorded form passed to the history callback is collected in
// `recordedSeen`. Any kind not matched above falls through to the last case.
Statement build(const QString& kind, QStringList& recordedSeen) {
    // The callback stands in for making the history entry. It collects what it is given and always
    // returns `kEntry`, so the sent forms below can show that entry escaped.
    const HistoryOf historyOf = [&](const QString& recorded) {
        recordedSeen << recorded;
        return kEntry;
    };
    // The last field is appended to the WHERE clause of the group update, as " AND p_day IS NULL"
    // at its end shows. The insert does not use it.
    const GroupRow g{"G1", "이름\"1", "12", "A", "N", "Y", "m\\o", " AND p_day IS NULL"};
    // The value update carries the trailing clause as well. The value retire below passes "" for
    // it, and its WHERE then ends at the code value.
    const ValueRow v{"G1", "V'1", "값\"", "5", "Y", "메모\\", " AND p_day IS NULL"};
    // The staged value has no trailing-clause field, so neither staged update gets the p_day
    // condition.
    zuvo::exchange::StagedValue s{"G1", "V'1", "값\"", "5", "Y", "메모\\"};
    if (kind == "group insert") return groupInsert(g, kStamp, historyOf);
    if (kind == "group update") return groupUpdate(g, kStamp, historyOf);
    if (kind == "group retire") return groupRetire("G1", " AND p_day IS NULL", kStamp, historyOf);
    if (kind == "value insert") return valueInsert(v, kStamp, historyOf);
    if (kind == "value update") return valueUpdate(v, kStamp, historyOf);
    if (kind == "value retire") return valueRetire("G1", "V'1", "", kStamp, historyOf);
    if (kind == "staged insert") return stagedValueInsert(s, kStamp, historyOf);
    if (kind == "staged update") return stagedValueUpdate(s, kStamp, historyOf);
    // With held values, the staged update adds one BINARY IFNULL comparison to the WHERE clause
    // for each held text. The held empty sort becomes "hr_sort_seq IS NULL" instead.
    if (kind == "staged update, held values") {
        const zuvo::exchange::StagedValue held{"G1", "V'1", "옛\"값", "", "Y", "a\\b"};
        return stagedValueUpdate(s, kStamp, historyOf, &held);
    }
    // A sort text that is not a number, for the last case only.
    s.sort = "1, x";
    return stagedValueUpdate(s, kStamp, historyOf);  // "staged update, sort not a number"
}

}  // namespace

class TestCodeSql : public QObject {
    Q_OBJECT
private slots:
    // Each row pins one write in both forms. The recorded form has the texts as typed and no
    // history column. The sent form escapes them and also writes the history entry.
    void forms_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("sent");
        // The sent form escapes a double quote as \" and a backslash as \\, and writes the entry's
        // CR LF as the two-character texts \r and \n. For example, E"1 plus CR LF is sent as
        // E\"1\r\n.
        QTest::newRow("group insert") << "group insert"
            << QString::fromUtf8("INSERT INTO hr_common_code ( hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) Values (\"G1\",\"이름\"1\",\"12\",\"A\",\"N\",\"Y\",\"m\\o\",\"2017000001\", NOW(), \"2017000001\", NOW(), \"3\")")
            << QString::fromUtf8("INSERT INTO hr_common_code ( hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, history, chk_svr) Values (\"G1\",\"이름\\\"1\",\"12\",\"A\",\"N\",\"Y\",\"m\\\\o\",\"2017000001\", NOW(), \"2017000001\", NOW(), \"E\\\"1\\r\\n\",\"3\")");
        // The value length is written bare (12) and is not quoted. In the sent form, the history
        // entry is added with Concat just before chk_svr.
        QTest::newRow("group update") << "group update"
            << QString::fromUtf8("UPDATE hr_common_code SET hr_code_id_name = \"이름\"1\", hr_code_value_length = 12, hr_code_value_ab = \"A\", hr_admin_yn  = \"N\", hr_use_yn = \"Y\", hr_memo = \"m\\o\", mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"3\"  WHERE hr_code_id = \"G1\" AND p_day IS NULL")
            << QString::fromUtf8("UPDATE hr_common_code SET hr_code_id_name = \"이름\\\"1\", hr_code_value_length = 12, hr_code_value_ab = \"A\", hr_admin_yn  = \"N\", hr_use_yn = \"Y\", hr_memo = \"m\\\\o\", mpst_code = \"2017000001\", p_day = NOW(), history = Concat(history, \"E\\\"1\\r\\n\"), chk_svr = \"3\"  WHERE hr_code_id = \"G1\" AND p_day IS NULL");
        // The retire only touches rows still in use (hr_use_yn = "Y"). Here the history concat is
        // placed after chk_svr, not before it.
        QTest::newRow("group retire") << "group retire"
            << QString::fromUtf8("UPDATE hr_common_code SET hr_use_yn = \"N\", mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"3\" WHERE hr_use_yn = \"Y\" AND hr_code_id = \"G1\" AND p_day IS NULL")
            << QString::fromUtf8("UPDATE hr_common_code SET hr_use_yn = \"N\", mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"3\", history = concat(history, \"E\\\"1\\r\\n\") WHERE hr_use_yn = \"Y\" AND hr_code_id = \"G1\" AND p_day IS NULL");
        // The single quote in V'1 is escaped to V\'1 only in the sent form. The memo's trailing
        // backslash becomes \\.
        QTest::newRow("value insert") << "value insert"
            << QString::fromUtf8("INSERT INTO hr_common_code_value ( hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) Values (\"G1\",\"V'1\",\"값\"\",\"5\",\"Y\",\"메모\\\",\"2017000001\", NOW(), \"2017000001\", NOW(), \"3\")")
            << QString::fromUtf8("INSERT INTO hr_common_code_value ( hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, history, chk_svr) Values (\"G1\",\"V\\'1\",\"값\\\"\",\"5\",\"Y\",\"메모\\\\\",\"2017000001\", NOW(), \"2017000001\", NOW(), \"E\\\"1\\r\\n\",\"3\")");
        // This update quotes the sort ("5") and also sets hr_mpst_code and hr_p_day. The staged
        // update below does neither.
        QTest::newRow("value update") << "value update"
            << QString::fromUtf8("UPDATE hr_common_code_value SET hr_code_value_name = \"값\"\", hr_sort_seq = \"5\", hr_use_yn  = \"Y\", hr_memo = \"메모\\\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"3\"  WHERE hr_code_id = \"G1\" AND hr_code_value = \"V'1\" AND p_day IS NULL")
            << QString::fromUtf8("UPDATE hr_common_code_value SET hr_code_value_name = \"값\\\"\", hr_sort_seq = \"5\", hr_use_yn  = \"Y\", hr_memo = \"메모\\\\\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), mpst_code = \"2017000001\", p_day = NOW(), history = Concat(history, \"E\\\"1\\r\\n\"), chk_svr = \"3\"  WHERE hr_code_id = \"G1\" AND hr_code_value = \"V\\'1\" AND p_day IS NULL");
        // An empty trailing clause leaves the WHERE without a p_day condition. The retire sets the
        // hr_-prefixed stamp columns, not mpst_code and p_day.
        QTest::newRow("value retire") << "value retire"
            << QString::fromUtf8("UPDATE hr_common_code_value SET hr_use_yn = \"N\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), chk_svr = \"3\" WHERE hr_use_yn = \"Y\" AND hr_code_id = \"G1\" AND hr_code_value = \"V'1\"")
            << QString::fromUtf8("UPDATE hr_common_code_value SET hr_use_yn = \"N\", hr_mpst_code = \"2017000001\", hr_p_day = NOW(), chk_svr = \"3\", history = concat(history, \"E\\\"1\\r\\n\") WHERE hr_use_yn = \"Y\" AND hr_code_id = \"G1\" AND hr_code_value = \"V\\'1\"");
        // The staged insert writes VALUES in capitals and separates its values with ", ". These
        // differences from the value insert are pinned literally.
        QTest::newRow("staged insert") << "staged insert"
            << QString::fromUtf8("INSERT INTO hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) VALUES (\"G1\", \"V'1\", \"값\"\", \"5\", \"Y\", \"메모\\\", \"2017000001\", NOW(), \"2017000001\", NOW(), \"3\")")
            << QString::fromUtf8("INSERT INTO hr_common_code_value (hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo, hr_mpst_code, hr_p_day, mpst_code, p_day, history, chk_svr) VALUES (\"G1\", \"V\\'1\", \"값\\\"\", \"5\", \"Y\", \"메모\\\\\", \"2017000001\", NOW(), \"2017000001\", NOW(), \"E\\\"1\\r\\n\", \"3\")");
        // The sort is written bare (5). The history concat is followed by " , ", and the WHERE
        // matches on the pair alone.
        QTest::newRow("staged update") << "staged update"
            << QString::fromUtf8("UPDATE hr_common_code_value SET hr_code_value_name = \"값\"\", hr_sort_seq = 5, hr_use_yn = \"Y\", hr_memo = \"메모\\\", mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"3\"  WHERE hr_code_id = \"G1\" AND hr_code_value = \"V'1\"")
            << QString::fromUtf8("UPDATE hr_common_code_value SET hr_code_value_name = \"값\\\"\", hr_sort_seq = 5, hr_use_yn = \"Y\", hr_memo = \"메모\\\\\", mpst_code = \"2017000001\", p_day = NOW(), history = concat(history, \"E\\\"1\\r\\n\") , chk_svr = \"3\"  WHERE hr_code_id = \"G1\" AND hr_code_value = \"V\\'1\"");
        // Each held text is escaped like the new ones: 옛"값 is sent as 옛\"값 and a\b as a\\b.
        QTest::newRow("staged update, held values") << "staged update, held values"
            << QString::fromUtf8("UPDATE hr_common_code_value SET hr_code_value_name = \"값\"\", hr_sort_seq = 5, hr_use_yn = \"Y\", hr_memo = \"메모\\\", mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"3\"  WHERE hr_code_id = \"G1\" AND hr_code_value = \"V'1\" AND BINARY IFNULL(hr_code_value_name, \"\") = \"옛\"값\" AND hr_sort_seq IS NULL AND BINARY IFNULL(hr_use_yn, \"\") = \"Y\" AND BINARY IFNULL(hr_memo, \"\") = \"a\\b\"")
            << QString::fromUtf8("UPDATE hr_common_code_value SET hr_code_value_name = \"값\\\"\", hr_sort_seq = 5, hr_use_yn = \"Y\", hr_memo = \"메모\\\\\", mpst_code = \"2017000001\", p_day = NOW(), history = concat(history, \"E\\\"1\\r\\n\") , chk_svr = \"3\"  WHERE hr_code_id = \"G1\" AND hr_code_value = \"V\\'1\" AND BINARY IFNULL(hr_code_value_name, \"\") = \"옛\\\"값\" AND hr_sort_seq IS NULL AND BINARY IFNULL(hr_use_yn, \"\") = \"Y\" AND BINARY IFNULL(hr_memo, \"\") = \"a\\\\b\"");
        // A sort that is not a number is quoted and escaped in the sent form, as "1, x", instead
        // of being written bare.
        QTest::newRow("staged update, sort not a number") << "staged update, sort not a number"
            << QString::fromUtf8("UPDATE hr_common_code_value SET hr_code_value_name = \"값\"\", hr_sort_seq = 1, x, hr_use_yn = \"Y\", hr_memo = \"메모\\\", mpst_code = \"2017000001\", p_day = NOW(), chk_svr = \"3\"  WHERE hr_code_id = \"G1\" AND hr_code_value = \"V'1\"")
            << QString::fromUtf8("UPDATE hr_common_code_value SET hr_code_value_name = \"값\\\"\", hr_sort_seq = \"1, x\", hr_use_yn = \"Y\", hr_memo = \"메모\\\\\", mpst_code = \"2017000001\", p_day = NOW(), history = concat(history, \"E\\\"1\\r\\n\") , chk_svr = \"3\"  WHERE hr_code_id = \"G1\" AND hr_code_value = \"V\\'1\"");
    }
    void forms() {
        QFETCH(QString, kind);
        QFETCH(QString, recorded);
        QFETCH(QString, sent);
        QStringList recordedSeen;
        // Builds the row's statement and collects every text given to the history callback.
        const Statement st = build(kind, recordedSeen);
        QCOMPARE(st.recorded, recorded);
        QCOMPARE(st.sent, sent);
        // The entry is made once, from the recorded form.
        QCOMPARE(recordedSeen, QStringList{recorded});
    }

    // The window's reads, each text escaped inside its quotes (a quote, a
    // backslash); the search keeps % and _ as wildcards.
    void reads_data() {
        // Each read is built in the data function, so reads() only compares.
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        // The id holds a double quote and a trailing backslash, and the value holds a single
        // quote, so every WHERE shows all three escapes.
        const QString id = QStringLiteral("G\"1\\"), value = QStringLiteral("V'1");
        // An empty search adds no WHERE clause at all.
        QTest::newRow("group inquiry, all") << groupInquiry(QString())
            << QString::fromUtf8("SELECT hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, (SELECT hr_m_name FROM hr_members WHERE hr_m_code = hr_common_code.mpst_code) mpst_name, p_day FROM hr_common_code");
        // The search text is wrapped in % on both sides, and the same pattern is used for the name
        // and the id. For example, 급_"여% becomes "%급_\"여%%".
        QTest::newRow("group inquiry, searched") << groupInquiry(QStringLiteral("급_\"여%"))
            << QString::fromUtf8("SELECT hr_code_id, hr_code_id_name, hr_code_value_length, hr_code_value_ab, hr_admin_yn, hr_use_yn, hr_memo, (SELECT hr_m_name FROM hr_members WHERE hr_m_code = hr_common_code.mpst_code) mpst_name, p_day FROM hr_common_code WHERE (hr_code_id_name LIKE \"%급_\\\"여%%\" OR hr_code_id LIKE \"%급_\\\"여%%\")");
        // The values of the group come back ordered by hr_sort_seq.
        QTest::newRow("value inquiry") << valueInquiry(id)
            << QString::fromUtf8("SELECT hr_code_id, hr_code_value, hr_code_value_name, hr_sort_seq, hr_use_yn, hr_memo, (SELECT hr_m_name FROM hr_members WHERE hr_m_code = hr_common_code_value.mpst_code) mpst_name, p_day FROM hr_common_code_value WHERE hr_code_id = \"G\\\"1\\\\\" ORDER BY hr_sort_seq");
        QTest::newRow("group history") << groupHistoryRead(id)
            << QString::fromUtf8("SELECT history FROM hr_common_code WHERE hr_code_id = \"G\\\"1\\\\\"");
        QTest::newRow("value history") << valueHistoryRead(id, value)
            << QString::fromUtf8("SELECT history FROM hr_common_code_value WHERE hr_code_id = \"G\\\"1\\\\\" AND hr_code_value = \"V\\'1\"");
        // These reads write "=" with no space before the quote, and the literal comparison pins
        // that.
        QTest::newRow("group count") << groupCountRead(id)
            << QString::fromUtf8("SELECT COUNT(*) cnt FROM hr_common_code WHERE hr_code_id =\"G\\\"1\\\\\"");
        QTest::newRow("group id") << groupIdRead(id)
            << QString::fromUtf8("SELECT hr_code_id FROM hr_common_code WHERE hr_code_id =\"G\\\"1\\\\\"");
        QTest::newRow("values in use") << activeValuesRead(id)
            << QString::fromUtf8("SELECT hr_code_id, hr_code_value FROM hr_common_code_value WHERE hr_code_id =\"G\\\"1\\\\\" AND hr_use_yn = \"Y\"");
        // The value is compared first, and the id follows in parentheses.
        QTest::newRow("value count") << valueCountRead(id, value)
            << QString::fromUtf8("SELECT COUNT(*) cnt FROM hr_common_code_value WHERE hr_code_value =\"V\\'1\" AND (hr_code_id =\"G\\\"1\\\\\")");
    }
    void reads() {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }
};

// The test only compares strings, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TestCodeSql)
#include "test_code_sql.moc"

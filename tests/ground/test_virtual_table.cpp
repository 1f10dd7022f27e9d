// In-memory table: navigation, events and the master-detail filter.
#include <QtTest>

#include "ground/virtual_table.h"

using zuvo::FieldDef;
using zuvo::FieldType;
using zuvo::Row;
using zuvo::parseServerDateTime;
using zuvo::VirtualTable;

namespace {
// The master's fields; its first column, hr_code_id, is the key that the detail's setMaster call
// links on.
QList<FieldDef> groupDefs() { return {{"hr_code_id", FieldType::Text, 50}, {"name", FieldType::Text, 50}}; }
// The detail's fields, in the column order the Row literals below follow: key, value, then an
// integer sort sequence.
QList<FieldDef> valueDefs() {
    return {{"hr_code_id", FieldType::Text, 50}, {"hr_code_value", FieldType::Text, 50}, {"hr_sort_seq", FieldType::Integer, 0}};
}
}  // namespace

class TestVirtualTable : public QObject {
    Q_OBJECT
private slots:
    // With rows A/1, B/1 and A/2 and the master on A, the detail view holds rows 0 and 2, so it
    // has 2 rows, starts on value "1" and reaches sort_seq 2 on next. Moving the master to B
    // leaves only row 1. The filter hides rows and never drops them: allRows still has 3.
    void detailFollowsMaster() {
        VirtualTable cd("vtCd"), cdv("vtCdValue");
        cdv.setMaster(&cd, "hr_code_id", "hr_code_id");
        cdv.assign(valueDefs(), {Row{"A", "1", 1}, Row{"B", "1", 1}, Row{"A", "2", 2}});
        cdv.open();
        QCOMPARE(cdv.recordCount(), 3);  // master not open: every row

        cd.assign(groupDefs(), {});
        cd.open();
        QCOMPARE(cdv.recordCount(), 0);  // master open without rows: none

        int scrolls = 0;
        cdv.afterScroll = [&](VirtualTable&) { ++scrolls; };
        // The detail is not reopened here; assigning and opening the master alone refilters it.
        cd.assign(groupDefs(), {Row{"A", "x"}, Row{"B", "y"}});
        cd.open();
        QCOMPARE(cdv.recordCount(), 2);
        QCOMPARE(cdv.text("hr_code_value"), QString("1"));
        QVERIFY(cdv.next());
        QCOMPARE(cdv.integer("hr_sort_seq"), 2);
        // On the view's last row, next returns false and sets eof.
        QVERIFY(!cdv.next());
        QVERIFY(cdv.eof());

        scrolls = 0;
        QVERIFY(cd.next());
        QCOMPARE(cdv.recordCount(), 1);
        QCOMPARE(cdv.text("hr_code_id"), QString("B"));
        QVERIFY(scrolls > 0);  // the detail reports its new current row
        QCOMPARE(int(cdv.allRows().size()), 3);
    }

    // Append fills the link field from the master's current row. A row whose key is changed stays
    // in view while it is the current one, and the filter only applies once it is posted. allRows
    // keeps rows in append order, so the "B" row is index 1.
    void appendUnderMaster() {
        VirtualTable cd, cdv;
        cdv.setMaster(&cd, "hr_code_id", "hr_code_id");
        cd.assign(groupDefs(), {Row{"A", "x"}});
        cd.open();
        // Field definitions alone, with no rows, give an empty table under a master already open
        // on "A".
        cdv.setFieldDefs(valueDefs());
        cdv.open();
        cdv.append();
        QCOMPARE(cdv.text("hr_code_id"), QString("A"));  // starts with the master's value
        cdv.setValue("hr_code_value", "v1");
        cdv.append();
        cdv.setValue("hr_code_id", "B");  // another group: the row stays current until posted
        cdv.setValue("hr_code_value", "v2");
        QCOMPARE(cdv.text("hr_code_id"), QString("B"));
        QCOMPARE(cdv.recordCount(), 2);
        QVERIFY(!cdv.next());  // moving on posts it: it leaves the view, stays in the table
        QCOMPARE(cdv.recordCount(), 1);
        QCOMPARE(int(cdv.allRows().size()), 2);
        // Column 1 is hr_code_value.
        QCOMPARE(cdv.allRows()[1].value(1).toString(), QString("v2"));
        QVERIFY(cdv.first());
        QCOMPARE(cdv.text("hr_code_value"), QString("v1"));
    }

    // Assigning does not fire afterOpen; open fires it once. fieldIndex finds "cnt" from "CNT".
    // After clear, recNo is -1, text reads as an empty string and first returns false.
    void openEventsAndEmpty() {
        VirtualTable t;
        int opens = 0, scrolls = 0;
        t.afterOpen = [&](VirtualTable&) { ++opens; };
        t.afterScroll = [&](VirtualTable&) { ++scrolls; };
        t.assign({{"cnt", FieldType::Integer, 0}}, {Row{qint64(3)}});
        QCOMPARE(opens, 0);
        t.open();
        QCOMPARE(opens, 1);
        QCOMPARE(t.integer("cnt"), 3);
        QCOMPARE(t.fieldIndex("CNT"), 0);
        t.clear();
        QCOMPARE(t.recordCount(), 0);
        QCOMPARE(t.recNo(), -1);
        QCOMPARE(t.text("cnt"), QString());
        QVERIFY(!t.first());
    }

    // A value kept in a row reads back as the same value, and shows as the grid shows it.
    void rowKeepsValues_data() {
        // Each row gives the value stored, the value expected back and the expected display text.
        QTest::addColumn<QVariant>("in");
        QTest::addColumn<QVariant>("out");
        QTest::addColumn<QString>("shown");
        const QDateTime when(QDate(2017, 4, 24), QTime(13, 5, 9));
        QTest::newRow("null") << QVariant() << QVariant() << "";
        QTest::newRow("empty text") << QVariant(QString("")) << QVariant(QString("")) << "";
        QTest::newRow("hangul") << QVariant(QString("코드값")) << QVariant(QString("코드값")) << "코드값";
        QTest::newRow("int") << QVariant(42) << QVariant(qlonglong(42)) << "42";
        QTest::newRow("negative") << QVariant(qlonglong(-7)) << QVariant(qlonglong(-7)) << "-7";
        QTest::newRow("double") << QVariant(1.5) << QVariant(1.5) << "1.5";
        // Date-times display as "yyyy-MM-dd HH:mm:ss".
        QTest::newRow("date-time") << QVariant(when) << QVariant(when) << "2017-04-24 13:05:09";
        // The explicit length of 4 keeps the embedded NUL, and the display text keeps all four
        // characters.
        QTest::newRow("bytes") << QVariant(QByteArray("ab\0c", 4)) << QVariant(QByteArray("ab\0c", 4)) << QString::fromUtf8("ab\0c", 4);
    }
    void rowKeepsValues() {
        QFETCH(QVariant, in);
        QFETCH(QVariant, out);
        QFETCH(QString, shown);
        // Neighbouring cells are checked too, so that storing or changing the middle cell leaves
        // them as they were.
        Row r{QString("first"), in, QString("last")};
        QCOMPARE(r.size(), 3);
        QCOMPARE(r.value(1), out);
        // Null-ness is compared on its own, so that a null input and empty text stay apart.
        QCOMPARE(r.value(1).isNull(), out.isNull());
        QCOMPARE(r.displayText(1), shown);
        QCOMPARE(r.value(0), QVariant(QString("first")));
        QCOMPARE(r.value(2), QVariant(QString("last")));
        r.set(1, QString("changed"));
        QCOMPARE(r.value(1), QVariant(QString("changed")));
        QCOMPARE(r.value(2), QVariant(QString("last")));
        // Reading past the last cell gives a null value and does not fail.
        QVERIFY(r.value(3).isNull());  // past the end
    }

    // Cells fetched from the server keep the server's text and convert when read.
    void fetchedCells_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        const int dt = int(Row::Kind::DateTime);
        QTest::newRow("date-time") << dt << QByteArray("2024-02-29 23:59:58")
                                   << QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58))) << "2024-02-29 23:59:58";
        QTest::newRow("date only") << dt << QByteArray("2024-03-01")
                                   << QVariant(QDateTime(QDate(2024, 3, 1), QTime(0, 0))) << "2024-03-01 00:00:00";
        // The microseconds are cut to 345 ms in the value, and the display drops the fraction.
        QTest::newRow("fraction") << dt << QByteArray("2024-03-01 10:11:12.345678")
                                  << QVariant(QDateTime(QDate(2024, 3, 1), QTime(10, 11, 12, 345))) << "2024-03-01 10:11:12";
        // A date that does not parse stays the server's text, unchanged.
        QTest::newRow("zero date stays text") << dt << QByteArray("0000-00-00 00:00:00")
                                              << QVariant(QString("0000-00-00 00:00:00")) << "0000-00-00 00:00:00";
        // 2023 is not a leap year, so February 29 does not parse and is kept as text.
        QTest::newRow("no such day") << dt << QByteArray("2023-02-29 10:00:00")
                                     << QVariant(QString("2023-02-29 10:00:00")) << "2023-02-29 10:00:00";
        // Leading zeros are read as decimal: "0042" gives 42.
        QTest::newRow("zero-filled int") << int(Row::Kind::Int) << QByteArray("0042") << QVariant(qlonglong(42)) << "42";
        // The largest 64-bit unsigned value, which no signed type holds, is kept as qulonglong.
        QTest::newRow("unsigned") << int(Row::Kind::UInt) << QByteArray("18446744073709551615")
                                  << QVariant(qulonglong(18446744073709551615ull)) << "18446744073709551615";
        QTest::newRow("decimal") << int(Row::Kind::Float) << QByteArray("1.50") << QVariant(1.5) << "1.5";
        QTest::newRow("utf-8 text") << int(Row::Kind::Text) << QByteArray("사용") << QVariant(QString("사용")) << "사용";
    }
    void fetchedCells() {
        QFETCH(int, kind);
        QFETCH(QByteArray, raw);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        // data, lengths and kinds are parallel arrays of three columns; the third, a null pointer
        // with length 0, stands for SQL NULL.
        const char* data[3] = {"k", raw.constData(), nullptr};
        const unsigned long lengths[3] = {1, static_cast<unsigned long>(raw.size()), 0};
        const Row::Kind kinds[3] = {Row::Kind::Text, Row::Kind(kind), Row::Kind::Text};
        const Row r = Row::fromFetched(3, data, lengths, kinds);
        QCOMPARE(r.value(1), value);
        QCOMPARE(r.displayText(1), shown);
        QVERIFY(r.value(2).isNull());  // SQL NULL
        QCOMPARE(r.displayText(2), QString());
        // raw(1) exposes the stored bytes and their size, compared byte for byte with what was
        // fetched.
        QCOMPARE(QByteArray(r.raw(1).data(), r.raw(1).size()), raw);  // kept as sent
    }

    // Fetched cells filtered against a master that holds a QString: the UTF-8 key "나", 3 bytes
    // long, must match the master's text. The master on "나" selects the second row: n is 2 and
    // p_day is January 3.
    void tableTextsAndFilterOnStoredRows() {
        VirtualTable cd, cdv;
        cdv.setMaster(&cd, "hr_code_id", "hr_code_id");
        const char* a[4] = {"가", "1", "2024-01-02 03:04:05", nullptr};
        const char* b[4] = {"나", "2", "2024-01-03 03:04:05", nullptr};
        const unsigned long la[4] = {3, 1, 19, 0}, lb[4] = {3, 1, 19, 0};
        const Row::Kind k[4] = {Row::Kind::Text, Row::Kind::Int, Row::Kind::DateTime, Row::Kind::Text};
        cdv.assign({{"hr_code_id", FieldType::Text, 50}, {"n", FieldType::Integer, 0}, {"p_day", FieldType::DateTime, 0},
                    {"memo", FieldType::Text, 10}},
                   {Row::fromFetched(4, a, la, k), Row::fromFetched(4, b, lb, k)});
        cdv.open();
        cd.assign(groupDefs(), {Row{QString("나"), QString("y")}});
        cd.open();
        QCOMPARE(cdv.recordCount(), 1);
        QCOMPARE(cdv.text("p_day"), QString("2024-01-03 03:04:05"));
        QCOMPARE(cdv.integer("n"), 2);
        // Row 0 of the filtered view is the second stored row.
        QCOMPARE(cdv.displayTextAt(0, 0), QString("나"));
        // A NULL memo reads as an empty string.
        QCOMPARE(cdv.text("memo"), QString());
    }
};

QTEST_GUILESS_MAIN(TestVirtualTable)
#include "test_virtual_table.moc"

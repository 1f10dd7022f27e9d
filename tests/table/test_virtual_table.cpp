// In-memory table: navigation, events and the master-detail filter.
#include <QtTest>

#include "gateway/virtual_table.h"

using zuvo::FieldDef;
using zuvo::FieldType;
using zuvo::Row;
using zuvo::VirtualTable;

namespace {
// Exercises VirtualTable as a detail of another table. Its visible rows follow the master's
// current row through the hr_code_id link, and appending starts rows with the master's key.
// Posting a row of another group hides it from the view, while allRows keeps it. A last check
// covers open and scroll callbacks, case-insensitive field lookup and the state after clear.
QList<FieldDef> groupDefs() { return {{"hr_code_id", FieldType::Text, 50}, {"name", FieldType::Text, 50}}; }
QList<FieldDef> valueDefs() {
    return {{"hr_code_id", FieldType::Text, 50}, {"hr_code_value", FieldType::Text, 50}, {"hr_sort_seq", FieldType::Integer, 0}};
}
}  // namespace

class TestVirtualTable : public QObject {
    Q_OBJECT
private slots:
    void detailFollowsMaster() {
        VirtualTable cd("vtCd"), cdv("vtCdValue");
        cdv.setMaster(&cd, "hr_code_id", "hr_code_id");
        cdv.assign(valueDefs(), {Row{"A", "1", 1}, Row{"B", "1", 1}, Row{"A", "2", 2}});
        cdv.open();
        QCOMPARE(cdv.recordCount(), 3);  // master not open: every row

        // An open master with no rows gives the detail no current key, so no row matches.
        cd.assign(groupDefs(), {});
        cd.open();
        QCOMPARE(cdv.recordCount(), 0);  // master open without rows: none

        int scrolls = 0;
        cdv.afterScroll = [&](VirtualTable&) { ++scrolls; };
        cd.assign(groupDefs(), {Row{"A", "x"}, Row{"B", "y"}});
        cd.open();
        // Master row A is current, so the two A rows show, in their stored order.
        QCOMPARE(cdv.recordCount(), 2);
        QCOMPARE(cdv.text("hr_code_value"), QString("1"));
        QVERIFY(cdv.next());
        QCOMPARE(cdv.integer("hr_sort_seq"), 2);
        QVERIFY(!cdv.next());
        QVERIFY(cdv.eof());

        scrolls = 0;
        // Moving the master to B refilters the detail to its single B row.
        QVERIFY(cd.next());
        QCOMPARE(cdv.recordCount(), 1);
        QCOMPARE(cdv.text("hr_code_id"), QString("B"));
        QVERIFY(scrolls > 0);  // the detail reports its new current row
        QCOMPARE(int(cdv.allRows().size()), 3);
    }

    void appendUnderMaster() {
        VirtualTable cd, cdv;
        cdv.setMaster(&cd, "hr_code_id", "hr_code_id");
        cd.assign(groupDefs(), {Row{"A", "x"}});
        cd.open();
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
        // next fails because the B row, once posted, is filtered out, leaving only the A row in
        // view.
        QVERIFY(!cdv.next());  // moving on posts it: it leaves the view, stays in the table
        QCOMPARE(cdv.recordCount(), 1);
        QCOMPARE(int(cdv.allRows().size()), 2);
        // Field 1 of the second stored row is hr_code_value, the value set before posting.
        QCOMPARE(cdv.allRows()[1].value(1).toString(), QString("v2"));
        QVERIFY(cdv.first());
        QCOMPARE(cdv.text("hr_code_value"), QString("v1"));
    }

    void openEventsAndEmpty() {
        VirtualTable t;
        int opens = 0, scrolls = 0;
        t.afterOpen = [&](VirtualTable&) { ++opens; };
        t.afterScroll = [&](VirtualTable&) { ++scrolls; };
        t.assign({{"cnt", FieldType::Integer, 0}}, {Row{qint64(3)}});
        // assign alone does not fire afterOpen; only open does.
        QCOMPARE(opens, 0);
        t.open();
        QCOMPARE(opens, 1);
        QCOMPARE(t.integer("cnt"), 3);
        // Field names are matched without regard to case.
        QCOMPARE(t.fieldIndex("CNT"), 0);
        t.clear();
        QCOMPARE(t.recordCount(), 0);
        // After clear there is no current row: recNo is -1 and a field reads as an empty string.
        QCOMPARE(t.recNo(), -1);
        QCOMPARE(t.text("cnt"), QString());
        QVERIFY(!t.first());
    }
};

QTEST_GUILESS_MAIN(TestVirtualTable)
#include "test_virtual_table.moc"

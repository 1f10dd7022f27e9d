// Session record layout, short strings, and the host shell's record handling.
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

#include "host/zuvo_dll.h"
#include "testdb.h"

class TestSessionRecord : public QObject {
    Q_OBJECT
private slots:
    // The kinds follow the field sizes: FtpConn (kind 2) at 1024 is followed at 1025, so kind 2 is
    // 1 byte; SvrConn (kind 1) at 4100 is followed at 4104, so kind 1 is 4 bytes; Program1 (kind
    // 0) at 4112 is followed by Handle2 at 4368, so kind 0 is 256 bytes.
    void offsets_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("kind");
        const struct { const char* n; int off; int kind; } rows[] = {
            {"FtpHost", 0, 0}, {"FtpConn", 1024, 2}, {"DBHost_1st", 1025, 0}, {"DBPassword_1st", 1793, 0},
            {"DBPassword_3rd", 3841, 0}, {"SvrConn", 4100, 1}, {"Main_Handle", 4104, 1},
            {"Handle1", 4108, 1}, {"Program1", 4112, 0}, {"Handle2", 4368, 1}, {"Program3", 4632, 0},
            {"ProgramCount", 4888, 1}, {"mpst_code", 5660, 0}, {"mpst_name", 5916, 0},
            {"menuclick", 7708, 1}, {"prompt_ab", 7712, 0}, {"DBProtocol_3rd", 8480, 0},
            {"DBHost_4rd", 10272, 0}, {"DBProtocol_13rd", 22816, 0}};
        for (const auto& r : rows) QTest::newRow(r.n) << QString(r.n) << r.off << r.kind;
    }
    void offsets() {
        QFETCH(QString, field);
        QFETCH(int, offset);
        QFETCH(int, kind);
        // found fails the row if no field has that name.
        bool found = false;
        for (const auto& f : zuvo::sessionFields())
            if (field == f.name) {
                found = true;
                QCOMPARE(int(f.offset), offset);
                QCOMPARE(int(f.kind), kind);
            }
        QVERIFY(found);
    }
    void layoutTotals() {
        QCOMPARE(sizeof(TZuvoDllData), size_t(23072));
        QCOMPARE(int(zuvo::sessionFields().size()), 98);
    }
    // The field list names every byte of the record but the 3 padding bytes
    // before SvrConn: no field is left out, none overlaps the next.
    void fieldsCoverRecord() {
        // Each field must start where the last one ended. DBPassword_3rd at 3841 ends at 4097, and
        // the 3 padding bytes put SvrConn at 4100.
        const auto& fields = zuvo::sessionFields();
        std::size_t end = 0;
        for (const auto& f : fields) {
            if (QByteArray(f.name) == "SvrConn") end += 3;
            QVERIFY2(f.offset == end, f.name);
            end += f.kind == zuvo::SessionField::Short ? 256 : f.kind == zuvo::SessionField::Int ? 4 : 1;
        }
        QCOMPARE(end, sizeof(TZuvoDllData));
    }

    void shortStrings() {
        ShortString s;
        // Filling the whole record with 'x', length byte included, makes leftover bytes visible.
        std::memset(&s, 'x', sizeof s);
        s.len = 0;
        QCOMPARE(zuvo::readShort(s), QString());
        s.len = 3;  // bytes past the length are leftovers
        QCOMPARE(zuvo::readShort(s), QString("xxx"));
        s.len = 255;
        QCOMPARE(zuvo::readShort(s).size(), 255);
        QVERIFY(zuvo::writeShort(s, "abc"));
        QCOMPARE(zuvo::readShort(s), QString("abc"));
        // 300 characters exceed the 255 that fit, so the write is refused, yet the length reads
        // 255 afterwards and not 3 from "abc".
        QVERIFY(!zuvo::writeShort(s, QString(300, 'y')));
        QCOMPARE(int(s.len), 255);
    }

    // The host shell hands the record to a program and reads back what it
    // left, on standard error: standard output is the program's alone.
    void shellReadBack() {
        // The arguments after "--" are the program and its own arguments; the flags before it set
        // menuclick and ProgramCount in the record.
        auto r = testdb::run("zuvo-shell", {"--menuclick", "2", "--program-count", "5", "--", "/bin/echo", "own"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString("own\n"));
        QVERIFY2(r.err.contains("menuclick=2\n"), qPrintable(r.err));
        QVERIFY(r.err.contains("Program2.length=8\n"));  // "echo.exe"
        QVERIFY(r.err.contains("ProgramCount=5\n"));
        const QStringList names = {"menuclick", "Handle1", "Handle2", "Handle3", "Program1.length",
                                   "Program2.length", "Program3.length", "ProgramCount"};
        QStringList got;
        // Collecting the names of every key=value line in order checks both the order and that no
        // other such line appears.
        for (const QString& l : r.err.split('\n', Qt::SkipEmptyParts))
            if (l.contains('=')) got << l.section('=', 0, 0);
        QCOMPARE(got, names);
    }

    void shellRefusesBadFlags() {
        // A value that is not a number and an unknown field name both end with status 2.
        QCOMPARE(testdb::run("zuvo-shell", {"--menuclick", "x", "--", "/bin/true"}).exitCode, 2);
        QCOMPARE(testdb::run("zuvo-shell", {"--set", "NoSuchField=1", "--", "/bin/true"}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestSessionRecord)
#include "test_session_record.moc"

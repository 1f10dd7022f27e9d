// The history entry and the flag text: pure, no server.
#include <QtTest>

#include "history/zuvohr_history.h"
#include "gateway/zuvo_sql_updel.h"
#include "platform/clock.h"

// Runs `makeHistoryText`, `trimBlanks` and `ynOf` with no database. Each test installs its own
// clock, so the time written into an entry can be predicted from the number of clock reads made
// before it.
class HistoryTest : public QObject {
    Q_OBJECT
    QDateTime base_{QDate(2026, 3, 4), QTime(9, 5, 7)};
    // Counts clock reads since `init`. The clock returns `base_` plus this many seconds, so read n
    // (counting from zero) gives `base_` plus n seconds.
    int reads_ = 0;
    zuvo::Session session_;

private slots:
    // Runs before each data row, so every row starts again at `base_` with no reads counted.
    void init() {
        session_.staffName = QStringLiteral("김관리");
        session_.staffCode = QStringLiteral("2017000001");
        reads_ = 0;
        // Every read of the clock moves it one second on, so each occurrence
        // shows which read it got.
        zuvo::setClock([this] { return base_.addSecs(reads_++); });
    }
    // An empty function is installed after each test, so later tests are not bound to this test's
    // advancing clock.
    void cleanup() { zuvo::setClock({}); }

    // Each row gives a recorded statement, the single line it must become inside the entry, and
    // the time the head line must carry.
    void entry_data() {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("line");   // statement line expected
        QTest::addColumn<QString>("head");   // time of the head line

        // The two NOW() calls are read in text order, at `base_` and `base_`+1s. The head line
        // reads the clock after the statement has been rewritten, so its time is `base_`+2s, later
        // than both.
        QTest::newRow("NOW() twice, clock read per occurrence")
            << "INSERT INTO t ( a, p_day, b) Values (\"x\", NOW(), \"y\", NOW(), \"1\")"
            << "INSERT INTO t ( a, p_day, b) Values (∬x∬, ∬2026-03-04 09:05:07∬, ∬y∬, ∬2026-03-04 09:05:08∬, ∬1∬)"
            << "2026-03-04 09:05:09";
        // NOW() is matched whatever its letter case. Every spelling gets its own read of the
        // clock, in order.
        QTest::newRow("lower-case and mixed-case now()")
            << "update T set p_day = now(), q = Now() where K = \"a\""
            << "update T set p_day = ∬2026-03-04 09:05:07∬, q = ∬2026-03-04 09:05:08∬ where K = ∬a∬"
            << "2026-03-04 09:05:09";
        // Every single and double quote becomes ∬, one for one. For example, the doubled quotes
        // around x turn into ∬∬x∬∬, and the closing quote adds a third ∬.
        QTest::newRow("single and double quotes")
            << "UPDATE t SET n = \"it's \"\"x\"\"\" WHERE k = 'a'"
            << "UPDATE t SET n = ∬it∬s ∬∬x∬∬∬ WHERE k = ∬a∬"
            << "2026-03-04 09:05:07";
        // The inner CR, LF and tab inside the quoted text stay as they are. Only the leading and
        // trailing run is removed.
        QTest::newRow("blanks and control characters trimmed at the ends only")
            << "\r\n\t  UPDATE t SET m = \"a\r\nb\tc\"  WHERE k = \"1\" \r\n"
            << "UPDATE t SET m = ∬a\r\nb\tc∬  WHERE k = ∬1∬"
            << "2026-03-04 09:05:07";
        // With no NOW() in the statement, the head line is the first clock read, so it shows
        // `base_` itself.
        QTest::newRow("no quote, no NOW(): statement unchanged")
            << "UPDATE t SET n = 5 WHERE k = 1" << "UPDATE t SET n = 5 WHERE k = 1" << "2026-03-04 09:05:07";
        // A backslash, Hangul and a character outside the BMP pass through unchanged. Only the
        // quotes are mapped.
        QTest::newRow("backslash and Hangul kept")
            << "UPDATE t SET n = \"a\\b 가나 😀\" WHERE k = \"1\""
            << "UPDATE t SET n = ∬a\\b 가나 😀∬ WHERE k = ∬1∬" << "2026-03-04 09:05:07";
    }
    void entry() {
        QFETCH(QString, recorded);
        QFETCH(QString, line);
        QFETCH(QString, head);
        // The expected entry has this shape: staff name, staff code in brackets, a dash, the time
        // in parentheses, CRLF, the statement, CRLF.
        const QString expected = "김관리[2017000001]-(" + head + ")\r\n" + line + "\r\n";
        QCOMPARE(zuvo::makeHistoryText(session_, recorded), expected);
        // The second call reads the clock again, so its times differ from the first call's. Only
        // the absence of any double quote is checked here.
        QVERIFY(!zuvo::makeHistoryText(session_, recorded).contains('"'));
    }

    void trimBlanksEnds() {
        // Blanks, tabs, CR and LF are cut at both ends. The tab between the two syllables stays.
        QCOMPARE(zuvo::trimBlanks(QStringLiteral(" \t\r\n가 \t나\r\n ")), QStringLiteral("가 \t나"));
        // A no-break space (U+00A0) and an ideographic space (U+3000) are not trimmed. The string
        // comes back unchanged.
        QCOMPARE(zuvo::trimBlanks(QStringLiteral("\u00a0x\u3000")), QStringLiteral("\u00a0x\u3000"));
    }

    void ynOfFlags() {
        QCOMPARE(zuvo::ynOf(true), QStringLiteral("Y"));
        QCOMPARE(zuvo::ynOf(false), QStringLiteral("N"));
    }
};

// Nothing here needs widgets, so the test runs with a GUI-less application.
QTEST_GUILESS_MAIN(HistoryTest)
#include "test_history.moc"

// The escape functions for text placed into SQL: literal expectations, and
// what the private server reads back from them.
#include <QTest>

#include "ground/sql_text.h"
#include "testdb.h"

using zuvo::sqlEscape;
using zuvo::sqlLikeEscape;
using zuvo::trimBlanks;

// admin_ is created in initTestCase, and every server round-trip check in the slots below goes
// through it.
class TestSqlText : public QObject {
    Q_OBJECT
    std::unique_ptr<testdb::Admin> admin_;

private slots:
    // initTestCase runs once before any test slot, so each scalar query runs in this session mode;
    // under ANSI_QUOTES a double-quoted text would be read as a name, and under
    // NO_BACKSLASH_ESCAPES the backslashes would stay literal.
    void initTestCase() {
        admin_ = std::make_unique<testdb::Admin>();
        // The gateway's sessions run without these two modes; the checks here run the same way.
        admin_->exec("SET SESSION sql_mode = REPLACE(REPLACE(@@sql_mode, 'ANSI_QUOTES', ''), "
                     "'NO_BACKSLASH_ESCAPES', '')");
    }

    // The expected output puts a backslash before each quote and each backslash, and writes NUL,
    // LF, CR and Ctrl-Z as \0, \n, \r and \Z; tab and every other character pass unchanged.
    void escape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("plain") << "abc 123" << "abc 123";
        QTest::newRow("double quote") << "a\"b" << "a\\\"b";
        QTest::newRow("single quote") << "it's" << "it\\'s";
        QTest::newRow("backslash") << "C:\\temp\\" << "C:\\\\temp\\\\";
        QTest::newRow("backslash before quote") << "\\\"" << "\\\\\\\"";
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << "a\\0b";
        QTest::newRow("line feed") << "a\nb" << "a\\nb";
        QTest::newRow("carriage return, line feed") << "a\r\nb" << "a\\r\\nb";
        QTest::newRow("Ctrl-Z") << QString("a") + QChar(0x1a) << "a\\Z";
        QTest::newRow("tab stays") << "a\tb" << "a\tb";
        // The LIKE wildcards are left alone here; only sqlLikeEscape deals with pattern text.
        QTest::newRow("percent and underscore stay") << "100%_x" << "100%_x";
        // Only the leading quote changes, so the semicolon and the comment marker stay inside the
        // literal.
        QTest::newRow("statement in a text") << "\"; DROP TABLE t; --" << "\\\"; DROP TABLE t; --";
        QTest::newRow("Hangul and emoji stay") << "직급 😀" << "직급 😀";
    }
    // The output is checked against the literal form and then sent to the server inside both kinds
    // of quote, so an escape that breaks under one kind fails here.
    void escape() {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(sqlEscape(text), escaped);
        // Inside either quote the server reads back exactly the text.
        QCOMPARE(admin_->scalar("SELECT \"" + sqlEscape(text) + "\""), text);
        QCOMPARE(admin_->scalar("SELECT '" + sqlEscape(text) + "'"), text);
    }

    // The one trim of typed, staged and searched texts and of statements.
    void trim_data() {
        // The rows set the limits: codes 0 through 31 and space are trimmed at the ends, while
        // DEL, the no-break space and the ideographic space stay, which QString::trimmed would
        // remove.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks only") << "   " << "";
        QTest::newRow("nothing to trim") << "a b" << "a b";
        QTest::newRow("blanks at both ends") << "  a b  " << "a b";
        QTest::newRow("tab, CR, LF at the ends") << "\t\r\na\r\n" << "a";
        QTest::newRow("inner controls stay") << " a\t\r\nb " << "a\t\r\nb";
        QTest::newRow("NUL and code 31 trimmed") << QString(QChar(0)) + "a" + QChar(31) << "a";
        QTest::newRow("code 1 and Ctrl-Z trimmed") << QString(QChar(1)) + "a" + QChar(0x1a) << "a";
        QTest::newRow("DEL (127) stays") << QString(QChar(0x7f)) + "a" << QString(QChar(0x7f)) + "a";
        QTest::newRow("no-break space stays") << QString(QChar(0xa0)) + "a" + QChar(0xa0)
                                              << QString(QChar(0xa0)) + "a" + QChar(0xa0);
        QTest::newRow("ideographic space stays") << QString(QChar(0x3000)) + "가" << QString(QChar(0x3000)) + "가";
        // The emoji is a surrogate pair; because only the ends are cut, both of its halves stay.
        QTest::newRow("Hangul and emoji kept whole") << " 직급 😀 " << "직급 😀";
        QTest::newRow("quotes are not blanks") << " \"a\" " << "\"a\"";
    }
    void trim() {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(trimBlanks(text), trimmed);
    }

    // The escaped column is SQL literal text: one typed backslash becomes four, the server's
    // literal parse turns those into two, and LIKE then reads the two as one literal backslash.
    void likeEscape_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("escaped");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("matches");
        QTest::newRow("plain") << "abc" << "abc" << "abc" << true;
        // Percent and underscore are not escaped, so wildcards the user types keep working as
        // wildcards.
        QTest::newRow("percent is a wildcard") << "a%" << "a%" << "abcdef" << true;
        QTest::newRow("underscore is a wildcard") << "a_c" << "a_c" << "abc" << true;
        QTest::newRow("backslash matches itself") << "a\\b" << "a\\\\\\\\b" << "a\\b" << true;
        // The pattern is a literal backslash followed by a % wildcard, so "a%" fails because it
        // has no backslash, while "a\xyz" in the next row matches.
        QTest::newRow("backslash escapes nothing") << "a\\%" << "a\\\\\\\\%" << "a%" << false;
        QTest::newRow("backslash before percent, then anything") << "a\\%" << "a\\\\\\\\%" << "a\\xyz" << true;
        QTest::newRow("double quote") << "a\"b" << "a\\\"b" << "a\"b" << true;
        QTest::newRow("single quote") << "it's" << "it\\'s" << "it's" << true;
        QTest::newRow("line feed") << "a\nb" << "a\\nb" << "a\nb" << true;
        QTest::newRow("NUL") << QString("a") + QChar(0) << "a\\0" << QString("a") + QChar(0) << true;
    }
    // The candidate goes through sqlEscape and the pattern through sqlLikeEscape, both in double
    // quotes; the server's LIKE result comes back as the text "1" or "0".
    void likeEscape() {
        QFETCH(QString, typed);
        QFETCH(QString, escaped);
        QFETCH(QString, candidate);
        QFETCH(bool, matches);
        QCOMPARE(sqlLikeEscape(typed), escaped);
        QCOMPARE(admin_->scalar("SELECT \"" + sqlEscape(candidate) + "\" LIKE \"" + sqlLikeEscape(typed) + "\""),
                 matches ? QStringLiteral("1") : QStringLiteral("0"));
    }
};

QTEST_MAIN(TestSqlText)
#include "test_sql_text.moc"

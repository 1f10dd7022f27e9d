// The reader of quoted text under each set of rules its callers give it:
// where the quoted part ends and what it holds, or nothing.
#include <QtTest>

#include "ground/quoted_text.h"

using zuvo::QuoteRules;
using zuvo::scanQuoted;

namespace {

// The tokenizer's strings and names, the bridge's string arguments, the
// cells of a block, and quotes with no doubling at all.
const QuoteRules& rulesNamed(const QString& name) {
    // The five rule sets are built once, on the first call, and every row in scan_data names one
    // of these keys; the reference returned points into this static hash, so it stays valid after
    // the call.
    static const QHash<QString, QuoteRules> rules{
        {"sql string", {.openers = u"'\"", .backslashEscapes = true}},
        {"sql name", {.openers = u"`"}},
        {"macro", {.openers = u"\""}},
        {"cell", {.openers = u"\"", .unclosedRunsToEnd = true}},
        {"undoubled", {.openers = u"'", .doubledQuoteIsOne = false}},
    };
    return *rules.find(name);
}

}  // namespace

class TestQuotedText : public QObject {
    Q_OBJECT

private slots:
    // Each row names a rule set, the text, and the index of the opening quote, then gives the
    // expected unquoted content and the end index; an end of -1 means scanQuoted returns nothing.
    void scan_data() {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("open");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("end");  // -1: nothing
        // The end is the index just past the closing quote: the opener sits at 1, the content "ab"
        // fills 2 and 3, the closer sits at 4, so the end is 5 and the trailing y is not read.
        QTest::newRow("sql string closed, text after") << "sql string" << "x'ab'y" << 1 << "ab" << 5;
        QTest::newRow("sql string, the other quote is plain") << "sql string" << "\"a'b\"" << 0 << "a'b" << 5;
        // The two quotes in the middle count as one quote in the content, so scanning goes on to
        // the final quote at index 6 and ends at 7.
        QTest::newRow("sql string doubled quote") << "sql string" << "'it''s'" << 0 << "it's" << 7;
        // A backslash takes the next character as it is: \' gives a quote that does not close, and
        // \n gives a plain n rather than a line feed.
        QTest::newRow("sql string backslash escapes") << "sql string" << "'a\\'\\n'" << 0 << "a'n" << 7;
        QTest::newRow("sql string empty") << "sql string" << "''" << 0 << "" << 2;
        QTest::newRow("sql string unclosed") << "sql string" << "'ab" << 0 << "" << -1;
        // The last quote is taken by the backslash, so no quote is left to close the text.
        QTest::newRow("sql string escaped close") << "sql string" << "'ab\\'" << 0 << "" << -1;
        QTest::newRow("sql string backslash last") << "sql string" << "'ab\\" << 0 << "" << -1;
        QTest::newRow("sql string quote at end") << "sql string" << "x'" << 1 << "" << -1;
        QTest::newRow("sql name closed") << "sql name" << "`a b`.c" << 0 << "a b" << 5;
        QTest::newRow("sql name doubled quote") << "sql name" << "`a``b`" << 0 << "a`b" << 6;
        // Under name rules the backslash is an ordinary character, so the backtick at index 3
        // closes and the end is 4.
        QTest::newRow("sql name backslash is plain") << "sql name" << "`a\\`" << 0 << "a\\" << 4;
        QTest::newRow("sql name empty") << "sql name" << "``" << 0 << "" << 2;
        QTest::newRow("sql name unclosed") << "sql name" << "`ab" << 0 << "" << -1;
        QTest::newRow("sql name quote at end") << "sql name" << "a`" << 1 << "" << -1;
        // The closing pair is read as one doubled quote, which leaves no single quote to close the
        // name.
        QTest::newRow("sql name doubled quote at end") << "sql name" << "`ab``" << 0 << "" << -1;
        QTest::newRow("macro closed") << "macro" << "(\"R1C1\")" << 1 << "R1C1" << 7;
        QTest::newRow("macro doubled quote") << "macro" << "\"a\"\"b\"" << 0 << "a\"b" << 6;
        QTest::newRow("macro backslash is plain") << "macro" << "\"a\\\"" << 0 << "a\\" << 4;
        QTest::newRow("macro empty") << "macro" << "\"\"" << 0 << "" << 2;
        QTest::newRow("macro unclosed") << "macro" << "\"abc)]" << 0 << "" << -1;
        QTest::newRow("macro quote at end") << "macro" << "x\"" << 1 << "" << -1;
        QTest::newRow("cell closed across tab and line break") << "cell" << "\"a\tb\nc\"x" << 0 << "a\tb\nc" << 7;
        QTest::newRow("cell doubled quote") << "cell" << "\"a\"\"b\"" << 0 << "a\"b" << 6;
        QTest::newRow("cell backslash is plain") << "cell" << "\"a\\\"" << 0 << "a\\" << 4;
        QTest::newRow("cell empty") << "cell" << "\"\"" << 0 << "" << 2;
        // Under cell rules a missing closer is not a failure: the content is everything after the
        // opener, and the end is the text length, 5.
        QTest::newRow("cell unclosed runs to the end") << "cell" << "\"ab\tc" << 0 << "ab\tc" << 5;
        // The doubled quote gives one quote in the content, and then the text runs out, so the end
        // is the length, 4.
        QTest::newRow("cell doubled quote at end") << "cell" << "\"a\"\"" << 0 << "a\"" << 4;
        // Even an opener at the last character gives a part: empty content, ending at the length,
        // 2.
        QTest::newRow("cell quote at end") << "cell" << "x\"" << 1 << "" << 2;
        // With doubling off, the quote at index 2 closes at once, and the rest, 'b', is not read.
        QTest::newRow("undoubled: a second quote closes") << "undoubled" << "'a''b'" << 0 << "a" << 3;
        QTest::newRow("no quote there") << "sql string" << "ab" << 0 << "" << -1;
        // Macro rules open only on a double quote, so a single quote at the start position does
        // not count as an opener.
        QTest::newRow("another rule set's quote") << "macro" << "'ab'" << 0 << "" << -1;
        // A start index equal to the length gives nothing, even under cell rules.
        QTest::newRow("past the end") << "cell" << "\"\"" << 2 << "" << -1;
    }
    // Presence is checked first; content and end are compared only when a part comes back, so rows
    // with -1 leave their content column unread.
    void scan() {
        QFETCH(QString, rules);
        QFETCH(QString, text);
        QFETCH(int, open);
        QFETCH(QString, content);
        QFETCH(int, end);
        const auto part = scanQuoted(text, open, rulesNamed(rules));
        QCOMPARE(part.has_value(), end >= 0);
        if (!part) return;
        QCOMPARE(part->content, content);
        QCOMPARE(part->end, qsizetype(end));
    }
};

// The tests need no GUI, so a core application is enough to run them.
QTEST_GUILESS_MAIN(TestQuotedText)
#include "test_quoted_text.moc"

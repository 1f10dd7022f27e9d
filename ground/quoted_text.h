#pragma once
// One reader of quoted text for every hand-written scanner: given a position
// at an opening quote, it finds where the quoted part ends and what it holds
// with its quotes and escapes taken out. Each caller gives its own rules.
#include <QString>
#include <QStringView>
#include <optional>

namespace zuvo {

struct QuoteRules {
    QStringView openers;             // characters that open a quote; each is closed by itself
    bool doubledQuoteIsOne = true;   // the quote written twice inside stands for one
    bool backslashEscapes = false;   // "\x" stands for x; a backslash as the last character stands for itself
    bool unclosedRunsToEnd = false;  // an unclosed quote takes the rest of the text; otherwise it is refused

    bool opens(QChar c) const { return openers.contains(c); }
};

struct QuotedPart {
    QString content;    // the text between the quotes, unquoted
    qsizetype end = 0;  // just past the closing quote; the text's size when it ran to the end
};

// The quoted part opening at text[open]. Nothing when no opening quote stands
// there, or when the quote is not closed and the rules do not let it run to
// the end.
std::optional<QuotedPart> scanQuoted(QStringView text, qsizetype open, const QuoteRules& rules);

}  // namespace zuvo

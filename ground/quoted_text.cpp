/*
 * Reads one quoted part from its opening quote to the matching close, taking escapes and doubled
 * quotes down to their second character.
 */
#include "ground/quoted_text.h"

namespace zuvo {

std::optional<QuotedPart> scanQuoted(QStringView text, qsizetype open, const QuoteRules& rules) {
    const qsizetype n = text.size();
    if (open < 0 || open >= n || !rules.opens(text[open])) return std::nullopt;
    const QChar quote = text[open];
    QuotedPart part;
    qsizetype j = open + 1;
    while (j < n) {
        const QChar c = text[j];
        const bool escaped = rules.backslashEscapes && c == u'\\' && j + 1 < n;
        const bool doubled = c == quote && rules.doubledQuoteIsOne && j + 1 < n && text[j + 1] == quote;
        // A quote closes the part unless the next character repeats it; an escaped quote never
        // gets here, because the backslash step takes it. Example: 'it''s' with doubled quotes
        // gives content it's and end 7.
        if (c == quote && !escaped && !doubled) {
            part.end = j + 1;
            return part;
        }
        // An escape or a doubled quote stands for its second character.
        if (escaped || doubled) ++j;
        part.content += text[j];
        ++j;
    }
    if (!rules.unclosedRunsToEnd) return std::nullopt;
    part.end = n;
    return part;
}

}  // namespace zuvo

/*
 * Small text helpers for SQL built by hand: trimming, and escaping for quoted literals and LIKE
 * patterns.
 */
#include "ground/sql_text.h"

namespace zuvo {

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

QString sqlEscape(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0: out += QLatin1String("\\0"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case 0x1a: out += QLatin1String("\\Z"); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\'': out += QLatin1String("\\'"); break;
        case '"': out += QLatin1String("\\\""); break;
        default: out += c;
        }
    }
    return out;
}

QString sqlLikeEscape(const QString& text) {
    QString pattern = text;
    // Backslashes are doubled before sqlEscape doubles them again, so a typed a\b becomes a\\\\b
    // in the literal. The server's string reading leaves a\\b, which LIKE reads as one literal
    // backslash. Doing this after sqlEscape would also double the escapes that sqlEscape adds.
    pattern.replace('\\', QLatin1String("\\\\"));
    return sqlEscape(pattern);
}

}  // namespace zuvo

#pragma once
#include <QString>

namespace zuvo {

// The text without blanks and control characters (code 32 and below) at
// either end; inner ones stay, and so do other spaces (U+00A0, U+3000).
// Typed and staged texts, search texts and statements are all trimmed so.
QString trimBlanks(const QString& text);

// Escapes text for a quoted SQL string literal ("..." or '...'): backslash,
// both quotes, NUL, line feed, carriage return and Ctrl-Z. Our sessions run
// without NO_BACKSLASH_ESCAPES, so the server reads back exactly the text.
QString sqlEscape(const QString& text);

// For a LIKE pattern inside a quoted literal: a backslash typed by the user
// matches itself; "%" and "_" stay wildcards.
QString sqlLikeEscape(const QString& text);

}  // namespace zuvo

#pragma once
#include <QString>

namespace zuvo {

// Escapes text for a quoted SQL string literal ("..." or '...'): backslash,
// both quotes, NUL, line feed, carriage return and Ctrl-Z. Our sessions run
// without NO_BACKSLASH_ESCAPES, so the server reads back exactly the text.
QString sqlEscape(const QString& text);

// For a LIKE pattern inside a quoted literal: a backslash typed by the user
// matches itself; "%" and "_" stay wildcards.
QString sqlLikeEscape(const QString& text);

}  // namespace zuvo

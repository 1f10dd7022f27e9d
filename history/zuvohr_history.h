#pragma once
// History entry appended to a code row on every write, and the flag text of
// a check box. Part of the helper unit zuvohr_utils.
#include <QString>

#include <functional>

#include "ground/session.h"

namespace zuvo {

// Entry for the recorded statement: a head line with the session's staff
// member and the local time, then the statement with every NOW() replaced by
// the local time and every quote replaced by "∬"; both lines end in CR LF.
QString makeHistoryText(const Session& session, const QString& recorded);
// makeHistoryText for one session, as the statement builders take it; the
// session must outlive the function.
std::function<QString(const QString&)> historyFor(const Session& session);

// "Y" for true, "N" for false: the text every check box writes.
QString ynOf(bool value);

}  // namespace zuvo

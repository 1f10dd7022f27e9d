#pragma once
#include <QDateTime>
#include <functional>

namespace zuvo {

// Local wall clock used by every date- and time-dependent rule (day key,
// server choice, history stamps). Tests replace it to reach a given moment.
QDateTime now();
void setClock(std::function<QDateTime()> clock);  // empty function restores the system clock

}  // namespace zuvo

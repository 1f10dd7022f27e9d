#include "platform/clock.h"

#include <ctime>

namespace zuvo {
namespace {

// The local zone is read once per process: with TZ unset the C library looks
// at the zone file again on every conversion to local time (each date read,
// each stamp). Naming the same file in TZ keeps what it says and reads it once.
const bool kZoneReadOnce = [] {
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    tzset();
    return true;
}();

std::function<QDateTime()>& clockFn() {
    static std::function<QDateTime()> fn;
    return fn;
}
}  // namespace

QDateTime now() {
    auto& fn = clockFn();
    return fn ? fn() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock) { clockFn() = std::move(clock); }

}  // namespace zuvo

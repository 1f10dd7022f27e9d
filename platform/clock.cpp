#include "platform/clock.h"

namespace zuvo {
namespace {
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

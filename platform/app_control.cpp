#include "platform/app_control.h"

#include <QCoreApplication>
#include <QTimer>

namespace zuvo {
namespace {
std::function<void()>& closer() {
    static std::function<void()> c;
    return c;
}
bool requested = false;
}  // namespace

void setMainFormCloser(std::function<void()> c) { closer() = std::move(c); }

void closeMainForm() {
    if (auto c = closer()) c();
}

void requestTermination(int exitCode) {
    requested = true;
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); });
}

bool terminationRequested() { return requested; }

}  // namespace zuvo

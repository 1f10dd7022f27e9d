/*
 * Keeps a list of main-window closers under increasing ids and a process-wide termination flag;
 * closeMainForm runs every closer, and requestTermination sets the flag and queues the event
 * loop's exit.
 */
#include "platform/app_control.h"

#include <QCoreApplication>
#include <QTimer>
#include <utility>
#include <vector>

namespace zuvo {
namespace {
std::vector<std::pair<int, std::function<void()>>>& closers() {
    static std::vector<std::pair<int, std::function<void()>>> c;
    return c;
}
bool requested = false;
}  // namespace

int addMainFormCloser(std::function<void()> c) {
    // Ids start at 1 and are never reused in the process, so removing a stale id cannot remove a
    // later registration.
    static int nextId = 0;
    closers().emplace_back(++nextId, std::move(c));
    return nextId;
}

void removeMainFormCloser(int id) {
    auto& c = closers();
    for (auto it = c.begin(); it != c.end(); ++it) {
        if (it->first == id) {
            c.erase(it);
            return;
        }
    }
}

void closeMainForm() {
    // A closer may remove its own registration: work on a copy.
    const auto copy = closers();
    for (const auto& [id, c] : copy)
        if (c) c();
}

void requestTermination(int exitCode) {
    requested = true;
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); });
}

bool terminationRequested() { return requested; }

}  // namespace zuvo

#include "gateway/gateway_wait.h"

#include <mysql.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "gateway/connection.h"

namespace zuvo {
namespace {

thread_local bool onWorker = false;

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::pair<int, WaitHook>>& hooks() {
    static std::vector<std::pair<int, WaitHook>> h;
    return h;
}

std::atomic<int> callDepth{0};
std::atomic<bool> callCancelled{false};
QElapsedTimer callClock;  // started with the outermost call (under activeMutex)

// One step on the worker, shared by the worker and the waiting caller.
class Step final : public GatewayWait {
public:
    bool done() const override {
        std::lock_guard l(m_);
        return finished_ || (cancelled_ && detachable_);
    }
    void setWake(std::function<void()> wake) override {
        std::lock_guard l(m_);
        wake_ = std::move(wake);
    }
    bool cancelled() const override {
        std::lock_guard l(m_);
        return cancelled_;
    }
    bool finished() const {
        std::lock_guard l(m_);
        return finished_;
    }

    // The wake runs under the lock, so once setWake({}) returned no wake is
    // still running (it only posts to the waiting thread).
    void finish(std::exception_ptr error) {
        {
            std::lock_guard l(m_);
            error_ = std::move(error);
            finished_ = true;
            // From here the link may be closed and its descriptor number reused.
            if (socket_ >= 0) ::close(socket_);
            socket_ = -1;
            if (wake_) wake_();
        }
        cv_.notify_all();
    }
    void cancel() {
        std::lock_guard l(m_);
        if (finished_ || cancelled_) return;
        cancelled_ = true;
        // The descriptor is our own duplicate: the socket it names cannot
        // have been reused, and shutting it down ends the blocked read.
        if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
        if (wake_) wake_();
    }
    void waitFinished() {
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return finished_; });
    }
    std::exception_ptr error() const {
        std::lock_guard l(m_);
        return error_;
    }

    bool detachable_ = false;
    int socket_ = -1;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> wake_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr error_;
};

std::mutex& activeMutex() {
    static std::mutex m;
    return m;
}
// Steps being waited for, innermost last.
std::vector<std::shared_ptr<Step>>& activeSteps() {
    static std::vector<std::shared_ptr<Step>> s;
    return s;
}

WaitHook currentHook() {
    std::lock_guard l(hookMutex());
    return hooks().empty() ? WaitHook{} : hooks().back().second;
}

DbError cancelledError() { return DbError(kWaitCancelledText, kWaitCancelledCode); }

}  // namespace

int addWaitHook(WaitHook hook) {
    static int nextId = 0;
    std::lock_guard l(hookMutex());
    const int id = ++nextId;
    hooks().emplace_back(id, std::move(hook));
    return id;
}

void removeWaitHook(int id) {
    std::lock_guard l(hookMutex());
    auto& h = hooks();
    for (auto it = h.begin(); it != h.end(); ++it) {
        if (it->first == id) {
            h.erase(it);
            return;
        }
    }
}

void cancelGatewayWait() {
    std::vector<std::shared_ptr<Step>> steps;
    {
        std::lock_guard l(activeMutex());
        if (callDepth.load() == 0 && activeSteps().empty()) return;
        callCancelled = true;
        steps = activeSteps();
    }
    for (const auto& s : steps) s->cancel();
}

GatewayCallScope::GatewayCallScope() {
    std::lock_guard l(activeMutex());
    if (callDepth.fetch_add(1) == 0) {
        callCancelled = false;
        callClock.start();
    }
}

GatewayCallScope::~GatewayCallScope() {
    std::lock_guard l(activeMutex());
    if (callDepth.fetch_sub(1) == 1) callCancelled = false;
}

bool gatewayCallCancelled() { return callCancelled.load(); }

qint64 gatewayCallElapsedMs() {
    std::lock_guard l(activeMutex());
    return callDepth.load() > 0 && callClock.isValid() ? callClock.elapsed() : -1;
}

void throwIfCancelled() {
    if (callCancelled.load() && !onWorker) throw cancelledError();
}

bool waitHookActive() { return !onWorker && currentHook(); }

void runDespiteCancel(const std::function<void()>& f) {
    // As on the worker: steps run here, and the cancel does not stop them.
    const bool was = onWorker;
    onWorker = true;
    try {
        f();
    } catch (...) {
        onWorker = was;
        throw;
    }
    onWorker = was;
}

bool runBlockingStep(const std::function<void()>& step, MYSQL* link, bool detachable) {
    if (onWorker) return false;
    throwIfCancelled();
    const WaitHook hook = currentHook();
    if (!hook) return false;

    auto s = std::make_shared<Step>();
    s->detachable_ = detachable;
    if (link) {
        const int fd = int(mysql_get_socket(link));
        if (fd >= 0) s->socket_ = ::dup(fd);
    }
    {
        std::lock_guard l(activeMutex());
        activeSteps().push_back(s);
    }
    // A detachable step may outlive this call: it gets its own copy of the work.
    std::function<void()> work = step;
    std::thread([s, work = std::move(work)] {
        onWorker = true;
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        s->finish(error);
    }).detach();

    hook(*s);
    s->setWake({});
    if (!s->done()) s->waitFinished();  // a hook that returned early
    {
        std::lock_guard l(activeMutex());
        auto& a = activeSteps();
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (*it == s) {
                a.erase(it);
                break;
            }
        }
    }
    if (!s->finished()) throw cancelledError();  // left behind
    if (std::exception_ptr e = s->error()) {
        // The step failed because its link was shut down (or failed anyway):
        // either way the call ends here, and nothing is sent again.
        if (s->cancelled() || callCancelled.load()) throw cancelledError();
        std::rethrow_exception(e);
    }
    return true;
}

void pauseStep(qint64 ms) {
    const auto sleep = [ms] { QThread::msleep(static_cast<unsigned long>(ms)); };
    if (!runBlockingStep(sleep, nullptr, true)) {
        throwIfCancelled();
        sleep();
    }
}

}  // namespace zuvo

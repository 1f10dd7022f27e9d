#pragma once
// Waiting on the server without holding the caller's thread.
//
// Every step of the gateway that can block on the network (connecting, a
// statement with its rows, a link check, the reconnect pause) goes through
// runBlockingStep. With no wait hook registered, the step runs where it is
// called, as it always did. With a hook (a window registers one), the step
// runs on a worker thread and the hook runs on the calling thread until the
// step is done: it keeps the window painting and may show a busy indicator.
//
// cancelGatewayWait, callable from any thread, ends the wait as a failure of
// the gateway call in progress: a statement's link is shut down so the step
// returns at once, a connect attempt or a pause is left behind, and every
// later step of the same call fails at once with kWaitCancelledText (the
// reconnect loop gives up).
#include <QString>
#include <functional>

typedef struct st_mysql MYSQL;

namespace zuvo {

// The failure text of a cancelled wait, and its code (not a lost connection:
// nothing is sent again after a cancel).
inline const QString kWaitCancelledText = QStringLiteral("사용자가 대기를 취소하였습니다.");
inline constexpr unsigned kWaitCancelledCode = 99001;

// The calling thread's view of one step on the worker.
class GatewayWait {
public:
    virtual ~GatewayWait() = default;
    // The hook may return: the step finished, or it was cancelled and left behind.
    virtual bool done() const = 0;
    // `wake` is called (from any thread) when done() may have changed; it
    // replaces any earlier one, and an empty function clears it.
    virtual void setWake(std::function<void()> wake) = 0;
    virtual bool cancelled() const = 0;
};
using WaitHook = std::function<void(GatewayWait& wait)>;

// Registers a hook; the latest registration that is still in place is used.
// Returns its id for removeWaitHook, which removes that registration only.
int addWaitHook(WaitHook hook);
void removeWaitHook(int id);

// Thread-safe. Does nothing when no gateway call is waiting or running.
void cancelGatewayWait();

// Marks the start and end of one gateway call (nested calls share the outer
// call's cancel).
class GatewayCallScope {
public:
    GatewayCallScope();
    ~GatewayCallScope();
    GatewayCallScope(const GatewayCallScope&) = delete;
    GatewayCallScope& operator=(const GatewayCallScope&) = delete;
};
bool gatewayCallCancelled();
// Milliseconds since the outermost gateway call in progress began (its steps
// come and go; a busy indicator counts from here); -1 when none is.
qint64 gatewayCallElapsedMs();
// Throws DbError(kWaitCancelledText, kWaitCancelledCode) when the call was cancelled.
void throwIfCancelled();

// Whether steps go to a worker (a hook is registered and the caller is not
// the worker itself).
bool waitHookActive();

// Runs `step` through the wait hook (see above). `link` is the client handle
// the step reads and writes on (shut down on cancel), or null.
// `detachable` steps own everything they touch and may be left running when
// cancelled. Exceptions of the step reach the caller. Returns false, without
// running anything, when the caller is to run the step itself (no hook, or
// already on the worker).
bool runBlockingStep(const std::function<void()>& step, MYSQL* link, bool detachable = false);

// Sleeps for ms through the hook (a detachable step).
void pauseStep(qint64 ms);

// Runs `f` on the calling thread with the call's cancel and the wait hook set
// aside: for ending on the server what a cancelled (or given-up) call left
// running there, which the gateway bounds to the few seconds it keeps back.
void runDespiteCancel(const std::function<void()>& f);

}  // namespace zuvo

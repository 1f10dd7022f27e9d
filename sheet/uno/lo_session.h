#pragma once
// One LibreOffice process driven through UNO: started with its own seeded
// profile and a private pipe, reached over a URP bridge, and ended again.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>
#include <sys/types.h>

namespace zuvo::uno {

namespace css = com::sun::star;
using ::rtl::OUString;

// A failure to start, reach or drive the office; what() is a readable reason.
struct LoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline OUString toOU(const QString& s) {
    return OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), sal_Int32(s.size()));
}
inline QString toQ(const OUString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getStr()), s.getLength());
}
// file:// URL of a local path (made absolute)
OUString fileUrl(const QString& path);
// The text of the cell at (column, row) of `sheet` that a block read
// (getDataArray) gave as `fromBlock`: a cell of several lines has its tabs
// there as U+0001, so such a cell is read from its own text instead.
OUString blockCellText(const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 column, sal_Int32 row,
                       const OUString& fromBlock);

struct LoOptions {
    // Show the office's windows. Only honoured when a display exists;
    // otherwise the office runs headless and invisible.
    bool visible = false;
    // Start the visible office minimised (for a start the user did not ask
    // to see in front).
    bool minimized = false;
    // Seconds to wait for the office to accept the bridge.
    int connectTimeoutSec = 60;
    // Run the office confined (an office nobody sees, reading an outside
    // file): in a sandbox with no network, its own /tmp, the system folders
    // read-only, its profile, and `readableFolder` (read-only) as the only
    // folder of ours it can see; umask 077, memory bounded
    // (officeMemoryLimitMiB()). start() throws SandboxError when the sandbox
    // cannot be started.
    bool confined = false;
    QString readableFolder;
    // The office's locale for shown texts (dates, numbers), e.g. "ko-KR";
    // empty: the office's own default.
    QString locale;
};

// The sandbox for a confined office cannot be started (missing or refused
// by the system); what() names why.
struct SandboxError : LoError {
    using LoError::LoError;
};

// Whether a confined office can be started here: the sandbox program
// ($ZUVO_BWRAP, else /usr/bin/bwrap) runs a trial once per process. Empty
// when it can, else the reason.
QString sandboxProblem();
// The address-space bound of a confined office in MiB:
// $ZUVO_OFFICE_MEMORY_MB when it holds a positive whole number, else 1024.
int officeMemoryLimitMiB();

// Seconds one call into the office may take before the office is ended
// (callTimeoutSec()): $ZUVO_OFFICE_TIMEOUT when it holds a positive whole
// number, else 120.
int callTimeoutSec();
// What a call the deadline ended tells the user.
QString officeTimeoutText();

// The folder that holds the offices' pipe sockets: one per user in /tmp,
// mode 0700 whatever the umask, so no other local user can reach an office
// of ours. Created when missing; throws LoError when the name is taken by
// something else (a link, a file, another user's folder).
QString pipeFolder();
// The pipe name (for --accept and the connector) of a pipe in that folder.
QString pipeNameIn(const QString& pipe);
// Removes the pipe sockets of ended offices (sockets nobody listens on) in
// the pipe folder and those of our offices left in /tmp by earlier
// versions. Returns how many went.
int sweepStalePipes();

class LoSession {
public:
    explicit LoSession(LoOptions options = {});
    ~LoSession();  // terminate()
    LoSession(const LoSession&) = delete;
    LoSession& operator=(const LoSession&) = delete;

    // Starts the office and connects; throws LoError. Calling it on a running
    // session does nothing.
    void start();
    // Ends the office: desktop terminate(), bridge disposed, then the process
    // by its id if it lingers; removes the private profile. Never throws.
    void terminate();
    // Lets the office run on under the user's control: the bridge is dropped
    // and the process and its profile are left alone. Never throws.
    void detach();

    bool running() const { return context_.is(); }
    bool visible() const { return visible_; }
    pid_t launcherPid() const { return launcherPid_; }
    pid_t officePid() const { return officePid_; }  // soffice.bin, 0 when unknown
    const QString& profileDir() const { return profileDir_; }

    // The office's component context and its desktop (null before start()).
    css::uno::Reference<css::uno::XComponentContext> context() const { return context_; }
    css::uno::Reference<css::frame::XDesktop2> desktop() const { return desktop_; }

    // Ends the office at once, from any thread: an office nobody sees through
    // its guard (its whole process group), one on screen by its process ids.
    // A call waiting on the office then fails. Never throws.
    void endNow();

    // The profile seed: lo-profile-seed.xcu beside the executable, or in
    // $ZUVO_LO_SEED; empty when none is found (the office then starts slower).
    static QString seedFile();

private:
    void spawn(const QString& pipeName, const QString& tmpDir);
    // The command line that starts `office` in the sandbox.
    std::vector<QByteArray> confinedCommand(const std::vector<QByteArray>& office) const;
    void connect(const QString& pipeName);
    void endProcess();
    void startGuard();
    void stopGuard();
    void dropConnection();  // forgets desktop and context and disposes the bridge
    bool launcherAlive();

    LoOptions options_;
    bool visible_ = false;
    QString profileDir_;
    std::atomic<pid_t> launcherPid_{0};
    std::atomic<pid_t> officePid_{0};
    // For an office nobody sees: a small watcher that ends the office (its
    // process group) and removes the profile when this process ends without
    // terminate(); it waits on a pipe whose writing end only this process holds.
    pid_t guardPid_ = 0;
    int guardFd_ = -1;
    std::mutex guardMutex_;  // guardFd_: endNow() may run on a deadline's thread
    css::uno::Reference<css::bridge::XBridge> bridge_;
    css::uno::Reference<css::uno::XComponentContext> context_;
    css::uno::Reference<css::frame::XDesktop2> desktop_;
};

// Bounds one call into the office: when the scope has not been left within
// the given seconds, the office is ended (LoSession::endNow) so the call
// fails instead of waiting on. expired() tells the caller why it failed.
class CallDeadline {
public:
    CallDeadline(LoSession* session, int seconds = callTimeoutSec());
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;
    bool expired() const { return expired_; }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::atomic<bool> expired_{false};
    std::thread watcher_;
};

// The process-wide local UNO context (bootstrapped once, kept for the
// process's life; sets URE_BOOTSTRAP when it is not set).
css::uno::Reference<css::uno::XComponentContext> localContext();

}  // namespace zuvo::uno

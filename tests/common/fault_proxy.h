#pragma once
// A small TCP proxy on loopback between a program and the private server,
// for fault tests: it passes the MySQL protocol through and, on request,
// breaks one link at a chosen statement — drops the reply after the server
// ran it, freezes the link (nothing passes either way, both ends stay open),
// or resets it — or refuses new links for a while, as a restarting server.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testdb {

class FaultProxy {
public:
    enum class Action {
        None,
        DropReply,    // the statement reaches the server; its reply never reaches the client, whose link ends
        Freeze,       // the statement reaches the server; then nothing passes either way until the link ends
        ResetBefore,  // the client's link is reset before the statement reaches the server
        ResetAfter,   // the statement reaches the server, then the client's link is reset
        GoAway,       // as ResetBefore, and new links are refused from then on (a server gone for good)
        DropReplyAway,  // as DropReply, and new links are refused from then on (until setRefusing(false))
    };

    // Listens on 127.0.0.1 (a free port) and forwards to targetHost:targetPort.
    FaultProxy(const QString& targetHost, int targetPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return port_; }

    // Arms one fault: the first client statement (COM_QUERY) whose text starts
    // with `statementHead` (letter case ignored) triggers `action` once.
    void arm(Action action, const QByteArray& statementHead);
    // Arms a further fault that takes effect once the ones armed before it fired.
    void armThen(Action action, const QByteArray& statementHead);
    bool fired() const { return fired_; }
    int timesFired() const { return timesFired_; }

    // Ends every link (both sides), as a server going away would.
    void dropAll();
    // Holds everything it passes for `ms` milliseconds each way (a slow
    // link; a reply that arrives in several pieces waits for each).
    void setDelay(int ms) { delayMs_ = ms; }
    // Refuses new links (accepted and closed at once) while set.
    void setRefusing(bool refusing) { refusing_ = refusing; }
    int linksAccepted() const { return accepted_; }
    // Client statements seen so far whose text starts with `head` (letter case ignored).
    int statementsSeen(const QByteArray& head);

private:
    struct Link;
    void acceptLoop();
    void pump(std::shared_ptr<Link> link);

    int listenFd_ = -1;
    int port_ = 0;
    QByteArray targetHost_;
    int targetPort_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> refusing_{false};
    std::atomic<bool> fired_{false};
    std::atomic<int> timesFired_{0};
    std::atomic<int> accepted_{0};
    std::atomic<int> delayMs_{0};
    std::mutex mutex_;
    Action action_ = Action::None;
    QByteArray head_;
    std::vector<std::pair<Action, QByteArray>> then_;
    std::vector<std::shared_ptr<Link>> links_;
    std::vector<QByteArray> seen_;
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
};

}  // namespace testdb

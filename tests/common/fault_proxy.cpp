/*
 * Relays bytes between each accepted loopback client and its own new connection to the target,
 * with one thread accepting and one pump thread per link. The pump cuts client bytes into MySQL
 * packets, records each COM_QUERY text, and matches it against the armed head. A match takes the
 * armed action and moves the next armThen entry into its place. mutex_ guards the armed fault, its
 * queue, the statement log and the link and thread lists. stop_, refusing_ and delayMs_ are
 * atomics read without the lock, and the destructor winds the threads down before closing any
 * socket.
 */
#include "fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace testdb {

// client is set to -1 once a pump has closed it itself, so end() and the destructor skip it.
// ended.exchange lets only the first caller shut down. Shutdown rather than close wakes the pump's
// poll and recv while the descriptors stay valid; the destructor closes them after the joins.
struct FaultProxy::Link {
    int client = -1;
    int server = -1;
    std::atomic<bool> ended{false};
    void end() {
        if (ended.exchange(true)) return;
        if (client >= 0) ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    }
};

namespace {

// send may take fewer bytes than asked, so it loops until done. MSG_NOSIGNAL makes a write to a
// closed peer fail with a return value instead of raising SIGPIPE; a zero or negative return gives
// false.
bool writeAll(int fd, const char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, size_t(n), MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= w;
    }
    return true;
}

// Linger on with a zero timeout makes the following close send RST instead of FIN, so the program
// sees a reset connection rather than an orderly end.
void resetSocket(int fd) {
    linger l{1, 0};  // close with RST
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace

FaultProxy::FaultProxy(const QString& targetHost, int targetPort)
    : targetHost_(targetHost.toLatin1()), targetPort_(targetPort) {
    // Port 0 lets the kernel pick a free port, and getsockname reads it back into port_. The
    // accept thread starts last, after port_ is known.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("fault proxy: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The accept thread is joined first so no link or thread is added during teardown. The pump
// threads are swapped out under the lock and joined outside it, because a pump takes mutex_
// whenever it sees a query.
FaultProxy::~FaultProxy() {
    stop_ = true;
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    dropAll();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
    for (auto& l : links_) {
        if (l->client >= 0) ::close(l->client);
        ::close(l->server);
    }
}

// Replaces the current fault, discards any queued armThen entries and resets both counters. The
// head is lowercased because the statement text it is compared with is lowercased too.
void FaultProxy::arm(Action action, const QByteArray& statementHead) {
    std::lock_guard<std::mutex> g(mutex_);
    action_ = action;
    head_ = statementHead.toLower();
    then_.clear();
    fired_ = false;
    timesFired_ = 0;
}

void FaultProxy::armThen(Action action, const QByteArray& statementHead) {
    std::lock_guard<std::mutex> g(mutex_);
    then_.emplace_back(action, statementHead.toLower());
}

// Entries in seen_ are cut to 200 bytes, so a head longer than that matches nothing.
int FaultProxy::statementsSeen(const QByteArray& head) {
    std::lock_guard<std::mutex> g(mutex_);
    const QByteArray h = head.toLower();
    int n = 0;
    for (const QByteArray& s : seen_) n += s.startsWith(h) ? 1 : 0;
    return n;
}

void FaultProxy::dropAll() {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& l : links_) l->end();
}

void FaultProxy::acceptLoop() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms poll timeout bounds how long stop_ goes unchecked.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept(listenFd_, nullptr, nullptr);
        if (c < 0) continue;
        // A refused client is accepted and then reset, so it sees a reset rather than a connection
        // that hangs.
        if (refusing_) {
            resetSocket(c);
            ::close(c);
            continue;
        }
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(targetPort_));
        ::inet_pton(AF_INET, targetHost_.constData(), &a.sin_addr);
        // If the target refuses, the client is closed without a link.
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            ::close(c);
            continue;
        }
        ++accepted_;
        auto link = std::make_shared<Link>();
        link->client = c;
        link->server = s;
        std::lock_guard<std::mutex> g(mutex_);
        links_.push_back(link);
        threads_.emplace_back([this, link] { pump(link); });
    }
}

void FaultProxy::pump(std::shared_ptr<Link> link) {
    QByteArray pending;  // client bytes not yet forwarded (an incomplete packet)
    bool frozen = false, dropReply = false;
    char buf[65536];
    while (!stop_ && !link->ended) {
        // While frozen nothing is read either way and both sockets stay open, until the link ends
        // or stop_ is set.
        if (frozen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd p[2] = {{link->client, POLLIN, 0}, {link->server, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        if (p[0].revents) {
            const ssize_t n = ::recv(link->client, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending.append(buf, n);
            // Whole packets: 3 bytes length, 1 byte sequence, payload.
            while (pending.size() >= 4) {
                const auto* h = reinterpret_cast<const unsigned char*>(pending.constData());
                // Length is little-endian in the first three bytes; for example 0x21 0x00 0x00
                // gives a payload of 33 and a total of 37.
                const qsizetype total = 4 + (qsizetype(h[0]) | qsizetype(h[1]) << 8 | qsizetype(h[2]) << 16);
                if (pending.size() < total) break;
                const QByteArray packet = pending.left(total);
                pending.remove(0, total);
                Action act = Action::None;
                // A command starts with sequence 0; COM_QUERY is 3.
                if (h[3] == 0 && total > 5 && h[4] == 0x03) {
                    const QByteArray text = packet.mid(5).trimmed().toLower();
                    std::lock_guard<std::mutex> g(mutex_);
                    seen_.push_back(text.left(200));
                    // An empty head never matches. A match moves the front of then_ into the armed
                    // slot, giving one fault per statement in order.
                    if (action_ != Action::None && !head_.isEmpty() && text.startsWith(head_)) {
                        act = action_;
                        action_ = Action::None;
                        fired_ = true;
                        ++timesFired_;
                        if (!then_.empty()) {
                            action_ = then_.front().first;
                            head_ = then_.front().second;
                            then_.erase(then_.begin());
                        }
                    }
                }
                // Refusal is set before the reset, so the program's reconnect is already refused.
                if (act == Action::GoAway || act == Action::DropReplyAway) refusing_ = true;
                if (act == Action::ResetBefore || act == Action::GoAway) {
                    resetSocket(link->client);
                    ::close(link->client);
                    link->client = -1;
                    link->end();
                    break;
                }
                // The delay applies per packet, so several packets in one read each wait.
                if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
                if (!writeAll(link->server, packet.constData(), packet.size())) {
                    link->end();
                    break;
                }
                if (act == Action::ResetAfter) {
                    // Let the server take the statement before the client's link goes.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    resetSocket(link->client);
                    ::close(link->client);
                    link->client = -1;
                    link->end();
                    break;
                }
                if (act == Action::Freeze) frozen = true;
                if (act == Action::DropReply || act == Action::DropReplyAway) dropReply = true;
            }
            // After a freeze or an end, the server's side is not read in this pass.
            if (frozen || link->ended) continue;
        }
        if (p[1].revents) {
            const ssize_t n = ::recv(link->server, buf, sizeof buf, 0);
            if (n <= 0) break;
            // The first bytes of the reply end the link without being forwarded.
            if (dropReply) {
                // The server answered: the answer is lost with the link.
                link->end();
                break;
            }
            if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            if (!writeAll(link->client, buf, n)) break;
        }
    }
    // Also reached through every break, so the other side is shut down too.
    link->end();
}

}  // namespace testdb

#include "platform/private_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zuvo {

PrivateBus::~PrivateBus() { stop(); }

bool PrivateBus::startIfNone(QString* why) {
    const char* known = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (pid_ > 0 || (known && *known)) return true;
    auto fail = [&](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (pid == 0) {
        // The daemon ends when the program does, even when it is killed outright.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) _exit(127);
        // Descriptor 3 without close-on-exec: the daemon writes its address there.
        if (fds[1] == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(fds[1], 3);
        // Its notes are not the program's: a daemon that cannot start shows as no address.
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
                 static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    pid_ = pid;
    // The address line, waited for at most 5 seconds.
    QByteArray address;
    char buf[512];
    while (!address.contains('\n')) {
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, 5000);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        address.append(buf, n);
    }
    ::close(fds[0]);
    address = address.trimmed();
    if (address.isEmpty()) {
        stop();
        return fail(QStringLiteral("dbus-daemon gave no bus address"));
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    return true;
}

void PrivateBus::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
}

}  // namespace zuvo

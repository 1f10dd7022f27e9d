/*
 * Reads the host name and resolves it for IPv4 stream addresses, returning each distinct address
 * as dotted text.
 */
#include "platform/netinfo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

namespace zuvo {

QString machineHostName() {
    char buf[256] = {};
    // One byte is held back, so the zeroed buffer stays terminated even when the name is cut
    // short.
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    return QString::fromLocal8Bit(buf);
}

QStringList machineIPv4Addresses() {
    QStringList out;
    const QByteArray host = machineHostName().toLocal8Bit();
    if (host.isEmpty()) return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &res) != 0) return out;
    for (addrinfo* p = res; p; p = p->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        auto* sin = reinterpret_cast<sockaddr_in*>(p->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) {
            const QString a = QString::fromLatin1(text);
            // A repeated address keeps only its first position.
            if (!out.contains(a)) out << a;
        }
    }
    freeaddrinfo(res);
    return out;
}

}  // namespace zuvo

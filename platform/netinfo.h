#pragma once
#include <QString>
#include <QStringList>

namespace zuvo {

// The machine's host name as the system reports it.
QString machineHostName();

// IPv4 addresses registered for the machine's host name, in the order the
// resolver lists them, each once.
QStringList machineIPv4Addresses();

}  // namespace zuvo

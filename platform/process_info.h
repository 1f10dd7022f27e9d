#pragma once
#include <QByteArray>
#include <QList>

namespace zuvo {

// Processes as the system lists them under /proc.
struct ProcessEntry {
    qint64 pid = 0;
    QByteArray name;  // command name
    char state = '?'; // 'R', 'S', ..., 'Z' for a zombie
};

QList<ProcessEntry> childProcesses(qint64 parent);
// True when the process no longer runs: no entry, or a zombie waiting to be reaped.
bool processGone(qint64 pid);

}  // namespace zuvo

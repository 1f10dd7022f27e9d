/*
 * Reads process details from /proc. readStat parses one /proc/<pid>/stat file into a ProcessEntry
 * plus the parent pid. childProcesses scans every numeric /proc entry for those whose parent
 * matches. processGone treats a process as ended when it has no readable entry or is a zombie or
 * dead.
 */
#include "platform/process_info.h"

#include <QDir>
#include <QFile>
#include <optional>

namespace zuvo {
namespace {

// Parses /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold blanks.
std::optional<std::pair<ProcessEntry, qint64>> readStat(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray s = f.readAll();
    // The name can itself hold ")" or blanks, so it is taken between the first "(" and the last
    // ")"; "12 (a) b) S 1 ..." gives name "a) b", state S and parent 1.
    const int open = s.indexOf('('), close = s.lastIndexOf(')');
    // close + 2 skips ") " to the state field; text that ends there has no fields to read.
    if (open < 0 || close < open || close + 2 >= s.size()) return std::nullopt;
    const QList<QByteArray> rest = s.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest[0].isEmpty()) return std::nullopt;
    ProcessEntry e;
    e.pid = pid;
    e.name = s.mid(open + 1, close - open - 1);
    e.state = rest[0].at(0);
    return std::make_pair(e, rest[1].toLongLong());
}

}  // namespace

QList<ProcessEntry> childProcesses(qint64 parent) {
    QList<ProcessEntry> out;
    for (const QString& d : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = d.toLongLong(&ok);
        if (!ok) continue;
        // A process that ends between listing and reading has no stat file and is skipped.
        if (const auto st = readStat(pid); st && st->second == parent) out.append(st->first);
    }
    return out;
}

bool processGone(qint64 pid) {
    const auto st = readStat(pid);
    return !st || st->first.state == 'Z' || st->first.state == 'X';
}

}  // namespace zuvo

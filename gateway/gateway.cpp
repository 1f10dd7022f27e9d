/*
 * Supplies the gateway's clock, pause and notice output, each falling back to a steady
 * process-wide timer, pauseStep or standard error when its replaceable hook is empty.
 */
#include "gateway/gateway.h"

#include <QElapsedTimer>
#include <cstdio>

#include "gateway/gateway_wait.h"

namespace zuvo {

qint64 Gateway::nowMs() const {
    if (clock_.nowMs) return clock_.nowMs();
    // One steady time base for every gateway of the process.
    static const QElapsedTimer t = [] { QElapsedTimer e; e.start(); return e; }();
    return t.elapsed();
}

void Gateway::pause(qint64 ms) const {
    if (clock_.pause) clock_.pause(ms);
    else pauseStep(ms);
}

void Gateway::notice(const QString& line) const {
    if (noticeSink) noticeSink(line);
    else std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

// Writes to standard error first, so the line shows there even when a sink is also set.
void Gateway::operatorNotice(const QString& line) const {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    if (noticeSink) noticeSink(line);
}

}  // namespace zuvo

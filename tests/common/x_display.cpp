/*
 * Starts a headless X server and a window manager for window tests, puts that display into this
 * process's environment, and stops both processes when the object is destroyed. The constructor
 * blocks at two points: until Xvfb writes its display number to stdout, and until openbox sets the
 * root window's supporting-WM property. A failure at either point ends the process through qFatal.
 * The environment must be set before the application object reads it.
 */
#include "x_display.h"

#include <QDeadlineTimer>
#include <QThread>
#include <cstdio>

namespace testdb {

XDisplay::XDisplay(int width, int height, double scale) {
    // -displayfd: Xvfb picks a free display number and writes it once it is ready.
    // The scale comes from QT_SCALE_FACTOR alone, at the usual 96 dots per inch.
    xvfb_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("%1x%2x24").arg(width).arg(height), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                 QStringLiteral("-dpi"), QStringLiteral("96")});
    if (!xvfb_.waitForStarted(5000)) qFatal("Xvfb does not start");
    QByteArray number;
    const QDeadlineTimer deadline(10000);
    // The number can arrive in pieces, so stdout is read in 200 ms slices until a newline marks it
    // complete, for at most 10 s.
    while (!number.contains('\n') && !deadline.hasExpired()) {
        xvfb_.waitForReadyRead(200);
        number += xvfb_.readAllStandardOutput();
    }
    if (!number.contains('\n')) qFatal("Xvfb gave no display number");
    // For example, the output "42\n" becomes ":42" after trimming.
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", display_.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    // A scale of 1.0 removes the variable rather than writing "1".
    if (scale != 1.0) qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    else qunsetenv("QT_SCALE_FACTOR");

    // The same environment goes to every xprop probe below, so each probe queries this display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    wm_.setProcessEnvironment(env);
    wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!wm_.waitForStarted(5000)) qFatal("openbox does not start");
    // The window manager is up once the root window names it.
    const QDeadlineTimer wmDeadline(10000);
    // Each try may wait up to 3 s for xprop, so the loop can run a little past its 10 s deadline
    // before it gives up.
    for (;;) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        p.waitForFinished(3000);
        if (p.readAllStandardOutput().contains("window id")) break;
        if (wmDeadline.hasExpired()) qFatal("openbox does not manage the display");
        QThread::msleep(100);
    }
}

XDisplay::~XDisplay() {
    // openbox is stopped before its X server. Each process gets SIGTERM first and is killed only
    // if it has not exited after 3 s.
    for (QProcess* p : {&wm_, &xvfb_}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
}

}  // namespace testdb

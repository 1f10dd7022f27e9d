#pragma once
// A private X display for window tests that need a real window manager
// (placement, frames, focus): Xvfb on a free display number with openbox.
// Made before the application object; the display, the platform and the
// scale factor go into the environment the application reads.
#include <QByteArray>
#include <QProcess>
#include <QString>

namespace testdb {

class XDisplay {
public:
    // Starts Xvfb with one screen of width x height pixels and openbox on it;
    // qFatal when either does not come up within a few seconds.
    XDisplay(int width, int height, double scale);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    QString display() const { return display_; }

private:
    QProcess xvfb_;
    QProcess wm_;
    QString display_;
};

}  // namespace testdb

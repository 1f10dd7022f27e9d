#pragma once
// A session bus of the program's own, for a program started where no session
// bus is known (no DBUS_SESSION_BUS_ADDRESS): the spreadsheet link needs one,
// and a bus the system would start on its own (autolaunch) outlives the
// program together with the bridge on it. This one ends with the program, and
// the bridge ends when its bus goes away.
#include <QString>
#include <sys/types.h>

namespace zuvo {

class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();  // stop()
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts dbus-daemon for this program when the environment names no
    // session bus, and names it there for everything started after. Returns
    // false with the reason when a needed bus could not be started (the
    // program goes on without the spreadsheet link). The daemon is asked to
    // end when this process dies, however it dies.
    bool startIfNone(QString* why = nullptr);
    // Ends the daemon this object started and waits for it.
    void stop();

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace zuvo

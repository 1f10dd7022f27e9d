#pragma once
#include <functional>

namespace zuvo {

// Closing the main form and ending the application, for code (the gateway, the
// start-up checks) that must end the program without knowing the window.
void setMainFormCloser(std::function<void()> closer);
void closeMainForm();              // does nothing when no main form registered
// Asks the event loop to end with the given status; also works before the
// loop has started (the request waits for it).
void requestTermination(int exitCode = 1);
bool terminationRequested();

}  // namespace zuvo

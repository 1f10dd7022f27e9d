#pragma once
#include <functional>

namespace zuvo {

// Closing the main form and ending the application, for code (the gateway, the
// start-up checks, the termination signal) that must end the program without
// knowing the window. Each window registers its own closer and removes only
// that one when it goes, so another window's stays. Returns the id for
// removeMainFormCloser.
int addMainFormCloser(std::function<void()> closer);
void removeMainFormCloser(int id);
void closeMainForm();              // closes every registered window; none: nothing
// Asks the event loop to end with the given status; also works before the
// loop has started (the request waits for it).
void requestTermination(int exitCode = 1);
bool terminationRequested();

}  // namespace zuvo

/*
 * Zeroes the core-file limit and makes the process non-dumpable; true only if both succeed.
 */
#include "platform/process_guard.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace zuvo {

bool protectProcessMemory() {
    const rlimit none{0, 0};
    const bool noCore = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool hidden = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return noCore && hidden;
}

}  // namespace zuvo

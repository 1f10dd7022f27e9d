#pragma once

namespace zuvo {

// Keeps what the process holds in memory (session and gateway credentials)
// out of core files and away from other processes of the same user: the
// process becomes non-dumpable (no core file, no ptrace attach, /proc/PID/mem
// closed to others) and its core-file limit is set to zero. Returns false
// when the system refused either step.
bool protectProcessMemory();

}  // namespace zuvo

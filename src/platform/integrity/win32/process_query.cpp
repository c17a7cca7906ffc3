#include <windows.h>

#include "platform/integrity/process_query.h"

namespace ov::platform {

bool ProcessExists(unsigned int pid) {
    if (pid == 0) return false;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // it exists
    // A process that has ended stays openable while anyone holds a handle to it: only one
    // still running counts. STILL_ACTIVE is also a possible exit code, so that reads as alive.
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

}  // namespace ov::platform

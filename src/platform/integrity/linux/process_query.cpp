#include "platform/integrity/process_query.h"

#include <signal.h>

#include <cerrno>
#include <climits>

namespace ov::platform {

bool ProcessExists(unsigned int pid) {
    // kill() reads 0 and negative ids as process groups, so those are no single process.
    if (pid == 0 || pid > static_cast<unsigned int>(INT_MAX)) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

}  // namespace ov::platform

#include "platform/utils/wow64.h"

#include <sys/utsname.h>

#include <cstring>

namespace ov::platform {

bool SystemIs64Bit() {
    struct utsname u {};
    if (::uname(&u) != 0) return false;
    // Every 64-bit machine name the kernel reports carries "64", except IBM Z's.
    return std::strstr(u.machine, "64") != nullptr || std::strcmp(u.machine, "s390x") == 0;
}

bool ProcessIsWow64() {
    return false;
}

long DisableFsRedirection(void*& previous) {
    previous = nullptr;
    return 0;
}

long RevertFsRedirection(void*) {
    return 0;
}

}  // namespace ov::platform

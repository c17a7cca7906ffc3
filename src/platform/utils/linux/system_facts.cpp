#include "platform/utils/system_facts.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstring>

namespace ov::platform {

bool KernelIs64Bit() {
    struct utsname u {};
    if (::uname(&u) != 0) return false;
    // Every 64-bit machine name the kernel reports carries "64", except IBM Z's.
    return std::strstr(u.machine, "64") != nullptr || std::strcmp(u.machine, "s390x") == 0;
}

bool CommonAppDataFolder(std::wstring& path) {
    struct stat st {};
    if (::stat("/var/lib", &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    path = L"/var/lib";
    return true;
}

bool WindowsFolder(std::wstring& path) {
    path = L"/usr";
    return true;
}

}  // namespace ov::platform

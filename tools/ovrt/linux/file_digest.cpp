/*
 * Accepts a non-empty regular file, links followed; "-", devices and failed lookups give false.
 */
#include <sys/stat.h>

#include "file_digest.h"

namespace ov::tool::platform {

bool CacheCanServe(const std::string& name) {
    struct stat st {};
    return name != "-" && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace ov::tool::platform

#include "platform/ipc/link_key.h"

#include <sys/random.h>

#include <cerrno>

namespace ov::platform {

bool RandomLinkKeyBits(std::uint16_t& value) {
    for (;;) {
        const ssize_t n = ::getrandom(&value, sizeof value, 0);
        if (n == static_cast<ssize_t>(sizeof value)) return true;
        if (n >= 0 || errno != EINTR) return false;
    }
}

}  // namespace ov::platform

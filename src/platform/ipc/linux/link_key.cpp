#include "platform/ipc/link_key.h"

#include <sys/random.h>

#include <cerrno>

namespace ov::platform {

namespace {

bool RandomValue(std::uint16_t& value) {
    for (;;) {
        const ssize_t n = ::getrandom(&value, sizeof value, 0);
        if (n == static_cast<ssize_t>(sizeof value)) return true;
        if (n >= 0 || errno != EINTR) return false;
    }
}

}  // namespace

std::uint16_t NewLinkKey(std::uint16_t other) {
    std::uint16_t key = 0;
    // Each draw is one in 32768 to be refused; a source that fails keeps failing.
    for (int draw = 0; draw < 16; ++draw) {
        if (!RandomValue(key)) return 0;
        if (key != 0 && key != other) return key;
    }
    return 0;
}

}  // namespace ov::platform

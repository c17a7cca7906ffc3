#include "platform/ipc/link_key.h"

namespace ov::platform {

std::uint16_t NewLinkKey(std::uint16_t other) {
    std::uint16_t key = 0;
    // Each draw is one in 32768 to be refused; a source that fails keeps failing.
    for (int draw = 0; draw < 16; ++draw) {
        if (!RandomLinkKeyBits(key)) return 0;
        if (key != 0 && key != other) return key;
    }
    return 0;
}

}  // namespace ov::platform

#include "platform/ipc/link_key.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

namespace ov::platform {

namespace {

bool RandomValue(std::uint16_t& value) {
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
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

/*
 * Fills a 16-bit value from the system's preferred random generator and gives false when the
 * generator reports failure.
 */
#include "platform/ipc/link_key.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

namespace ov::platform {

bool RandomLinkKeyBits(std::uint16_t& value) {
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace ov::platform

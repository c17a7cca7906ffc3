#pragma once
// The keys two peers of this library agree on when a link is identified: a fresh value from
// the system's cryptographic random source for each link, so that no other process can know
// it. Linux: getrandom(); Windows: BCryptGenRandom with the system's preferred generator.
#include <cstdint>

namespace ov::platform {

// A random 16-bit key that is neither 0 (what a peer that knows no key writes) nor `other`;
// 0 only when the system gives no random value, and the link then goes without a key.
std::uint16_t NewLinkKey(std::uint16_t other = 0);

// One draw of 16 random bits from the system's source; false when the source fails. Each
// system's file defines it; NewLinkKey is the same on both.
bool RandomLinkKeyBits(std::uint16_t& value);

}  // namespace ov::platform

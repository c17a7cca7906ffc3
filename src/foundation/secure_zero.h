#pragma once
#include <cstddef>
#include <cstring>

namespace ov::foundation {

// Overwrites n bytes with zeros in a way the optimiser keeps even when the memory is freed or
// never read again (a plain memset before delete may be dropped). One form for both platforms:
// the empty asm tells the compiler the zeros are observed.
inline void SecureZero(void* p, std::size_t n) {
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace ov::foundation

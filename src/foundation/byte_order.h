#pragma once
// Little-endian field access for the wire records, the shared layouts and the firmware tables.
// Written out byte by byte so a layout holds whatever the host's byte order and alignment; the
// compilers turn each into one load or store on the little-endian targets.
#include <cstdint>

namespace ov::foundation {

inline std::uint16_t GetLe16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t GetLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t GetLe64(const unsigned char* p) {
    return static_cast<std::uint64_t>(GetLe32(p)) |
           (static_cast<std::uint64_t>(GetLe32(p + 4)) << 32);
}

inline void PutLe16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void PutLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void PutLe64(unsigned char* p, std::uint64_t v) {
    PutLe32(p, static_cast<std::uint32_t>(v));
    PutLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace ov::foundation

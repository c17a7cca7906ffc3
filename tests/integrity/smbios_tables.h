#pragma once
// SMBIOS tables built for the tests: structures with their string sets, and the raw layout
// (flag, versions, little-endian length) around a structure table.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/byte_order.h"

namespace ovtest {

// A structure: type, formatted area of `formatted` bytes (header included, the rest given by
// `body`, zero-filled), then the string set.
inline std::string Structure(unsigned char type, unsigned char formatted, const std::string& body,
                             const std::vector<std::string>& strings) {
    std::string s;
    s += static_cast<char>(type);
    s += static_cast<char>(formatted);
    s += std::string("\x10\x00", 2);
    std::string rest = body;
    rest.resize(formatted >= 4 ? formatted - 4U : 0U, '\0');
    s += rest;
    for (const std::string& str : strings) s += str + '\0';
    if (strings.empty()) s += '\0';
    s += '\0';
    return s;
}

// System Information naming string `k` as its manufacturer.
inline std::string SystemInfo(unsigned char k, const std::vector<std::string>& strings) {
    return Structure(1, 0x1B, std::string(1, static_cast<char>(k)), strings);
}

inline const std::string kEnd = Structure(127, 4, "", {});

inline std::string Raw(const std::string& table, std::int64_t lengthDelta = 0) {
    const auto n =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(table.size()) + lengthDelta);
    unsigned char header[8] = {0x00, 0x03, 0x04, 0x00};
    ov::foundation::PutLe32(header + 4, n);
    return std::string(reinterpret_cast<const char*>(header), sizeof header) + table;
}

}  // namespace ovtest

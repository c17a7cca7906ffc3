/*
 * Joins prefix and fixed name into one string, percent-escaping each byte outside the allowed set.
 */
#include "platform/vpnstate/shared_region.h"

namespace ov::platform {

namespace {

bool AllowedInName(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

std::string EscapedObjectName(std::string_view prefix, std::string_view fixed) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::string_view part : {prefix, fixed}) {
        for (char ch : part) {
            // A negative char would otherwise index kHex out of bounds.
            const auto c = static_cast<unsigned char>(ch);
            if (AllowedInName(c)) {
                out.push_back(ch);
            } else {
                // '%' is itself escaped, as %25, so it cannot be mistaken for an escape; '/'
                // (0x2F) becomes %2F.
                out.push_back('%');
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            }
        }
    }
    return out;
}

}  // namespace ov::platform

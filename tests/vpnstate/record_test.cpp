// What both builds share: the initial record, and the product users setting as the objects'
// trust rule reads it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "support/env.h"
#include "vpnstate/object_names.h"

TEST(VpnStateRecord, InitialRecordHoldsItsValuesAndZerosEverywhereElse) {
    auto state = std::make_unique<VPNSharedState>();
    // Filling with 0xCC first exposes any byte that OvInitialVPNState leaves unwritten, padding
    // included.
    std::memset(state.get(), 0xCC, sizeof *state);
    OvInitialVPNState(*state);
    const auto* bytes = reinterpret_cast<const unsigned char*>(state.get());
    struct Field {
        std::size_t offset;
        std::uint32_t value;
    } fields[] = {{0, 1}, {4, 0}, {8, 0}, {12, 2}, {16, 4}, {20, 5}, {47576, 0}, {47580, 5}};
    std::vector<bool> seen(sizeof *state, false);
    for (const Field& f : fields) {
        // The expected bytes are spelled out lowest first, so 5 at offset 20 must be stored as 05
        // 00 00 00.
        const unsigned char le[4] = {
            static_cast<unsigned char>(f.value), static_cast<unsigned char>(f.value >> 8),
            static_cast<unsigned char>(f.value >> 16), static_cast<unsigned char>(f.value >> 24)};
        EXPECT_EQ(std::memcmp(bytes + f.offset, le, 4), 0) << "offset " << f.offset;
        for (std::size_t i = 0; i < 4; ++i) seen[f.offset + i] = true;
    }
    // The eight fields cover 32 bytes; the other 158976 must all be zero. The assertion stops at
    // the first wrong byte, which avoids a failure for each one.
    for (std::size_t i = 0; i < sizeof *state; ++i) {
        if (!seen[i]) {
            ASSERT_EQ(bytes[i], 0) << "byte " << i << " (padding included)";
        }
    }
}

TEST(VpnStateRecord, ProductUsersSettingIsACommaSeparatedList) {
    struct Case {
        const char* value;
        std::vector<std::string> users;
    } cases[] = {
        {"", {}},
        {"vpnagent", {"vpnagent"}},
        {" vpnagent , 1001,,\tui ", {"vpnagent", "1001", "ui"}},
        {"S-1-5-21-1-2-3-1001,", {"S-1-5-21-1-2-3-1001"}},
        {" , ", {}},
    };
    ovtest::ScopedEnv users("OVRUNTIME_PRODUCT_USERS", std::nullopt);
    for (const Case& c : cases) {
        // The setting is changed before each call, so ProductTrust has to read it anew every time.
        // Blanks and tabs around an entry are dropped, and so are empty entries: " vpnagent ,
        // 1001,,\tui " gives three users, and " , " gives none.
        users.Set(c.value);
        EXPECT_EQ(ov::vpnstate::ProductTrust().productUsers, c.users) << "'" << c.value << "'";
    }
}

// Which owners a peer policy lets in, from the allowed-peers grammar, over owners as the
// platform reports them (on Windows the same rows a real system's table gives).
#include <gtest/gtest.h>

#include "ipc/peer_policy.h"

namespace {

using ov::ipc::PeerPolicy;
using ov::platform::SocketOwner;

// The accounts as the platform names them: on Windows a SID (the users and the group of one
// domain, and the local system), elsewhere the number.
#if defined(_WIN32)
#define TEST_ACCOUNT(windows, other) windows
#else
#define TEST_ACCOUNT(windows, other) other
#endif
const char* const kAlice = TEST_ACCOUNT("S-1-5-21-100-200-300-1001", "1001");
const char* const kBob = TEST_ACCOUNT("S-1-5-21-100-200-300-1002", "1002");
const char* const kCarol = TEST_ACCOUNT("S-1-5-21-100-200-300-1003", "1003");
const char* const kTeam = TEST_ACCOUNT("S-1-5-21-100-200-300-2001", "2001");
const char* const kSystem = TEST_ACCOUNT("S-1-5-18", "0");
#undef TEST_ACCOUNT

SocketOwner Owner(const std::string& user, std::vector<std::string> groups = {},
                  bool privileged = false) {
    SocketOwner o;
    o.user = user;
    o.name = user;
    o.groups = std::move(groups);
    o.privileged = privileged;
    return o;
}

}  // namespace

TEST(PeerPolicy, GrammarAndWhoItLetsIn) {
    const std::string alice = kAlice, team = kTeam;
    struct Case {
        std::string setting;
        SocketOwner owner;
        bool allowed;
    };
    const Case cases[] = {
        {"*", Owner(kBob), true},
        {" * ", Owner(kBob), true},
        {alice, Owner(kAlice), true},
        {alice, Owner(kBob), false},
        {" , " + alice + " ,, ", Owner(kAlice), true},  // blanks and empty entries
        {kBob + std::string(",") + alice, Owner(kAlice), true},
        {"@" + team, Owner(kCarol, {kTeam}), true},
        {"@" + team, Owner(kCarol, {kAlice}), false},
        {"@" + team, Owner(kTeam), false},        // a user whose id equals the group's is not in it
        {alice, Owner(kSystem, {}, true), true},  // the administrator always
        {"", Owner(kSystem, {}, true), true},
        {"", Owner(kBob), false},            // empty: the administrator and our own user only
        {"*," + alice, Owner(kBob), false},  // "*" only alone
        {alice, Owner(""), false},           // a process whose user cannot be read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.setting + "' for " + c.owner.user);
        std::vector<std::string> unknown;
        const PeerPolicy policy = PeerPolicy::Parse(c.setting, unknown);
        EXPECT_EQ(policy.Allows(c.owner), c.allowed);
    }
}

TEST(PeerPolicy, OwnUserAlwaysAndUnknownNamesAllowNoOne) {
    std::vector<std::string> unknown;
    const PeerPolicy policy =
        PeerPolicy::Parse("no-such-user-here, @no-such-group-here, @", unknown);
    EXPECT_EQ(unknown, (std::vector<std::string>{"no-such-user-here", "@no-such-group-here", "@"}));
    EXPECT_FALSE(policy.anyone);
    EXPECT_FALSE(policy.Allows(Owner(kBob)));
    EXPECT_FALSE(policy.ownUser.empty());
    EXPECT_TRUE(policy.Allows(Owner(policy.ownUser)));
    EXPECT_FALSE(policy.NeedsGroups());
    EXPECT_TRUE(PeerPolicy::Parse("@" + std::string(kTeam), unknown).NeedsGroups());
}

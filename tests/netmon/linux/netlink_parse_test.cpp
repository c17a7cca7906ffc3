// Decoding of rtnetlink messages: what the kernel sends is read; anything else is refused
// without reading past the buffer.
#include <libmnl/libmnl.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/netmon/linux/netlink_messages.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pads the whole buffer to a multiple of four, as netlink aligns its headers and attributes. This
// pads the new part correctly because the buffer was already aligned before the call.
void Put(Bytes& b, const void* p, std::size_t n) {
    const auto* c = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), c, c + n);
    while (b.size() % 4 != 0) b.push_back(0);
}
// The length field counts the four header bytes and the payload but not the padding: "va" with its
// zero has length 7 and occupies 8 bytes.
void Attr(Bytes& b, std::uint16_t type, const void* p, std::uint16_t n) {
    const nlattr a{static_cast<std::uint16_t>(4 + n), type};
    b.insert(b.end(), reinterpret_cast<const std::uint8_t*>(&a),
             reinterpret_cast<const std::uint8_t*>(&a) + 4);
    Put(b, p, n);
}
Bytes Message(std::uint16_t type, const Bytes& body) {
    nlmsghdr h{};
    // Covers the 16 header bytes and the body, so the message is well formed unless a test damages
    // it afterwards.
    h.nlmsg_len = static_cast<std::uint32_t>(sizeof h + body.size());
    h.nlmsg_type = type;
    Bytes b;
    Put(b, &h, sizeof h);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// ifi_flags stays zero, so the link never counts as running and its state comes from operstate
// alone. A null name leaves the name attribute out altogether.
Bytes Link(int index, const char* name, std::uint16_t arphrd, std::uint8_t operstate) {
    ifinfomsg ifi{};
    ifi.ifi_index = index;
    ifi.ifi_type = arphrd;
    Bytes body;
    Put(body, &ifi, sizeof ifi);
    if (name != nullptr)
        Attr(body, IFLA_IFNAME, name, static_cast<std::uint16_t>(std::strlen(name) + 1));
    Attr(body, IFLA_OPERSTATE, &operstate, 1);
    return Message(RTM_NEWLINK, body);
}
// Points into the vector's own storage, so the vector has to outlive the use. A temporary passed
// within one call expression lives long enough.
const nlmsghdr* Header(const Bytes& b) {
    return reinterpret_cast<const nlmsghdr*>(b.data());
}

TEST(NetmonNetlinkParse, LinkTypesAndStatesMap) {
    struct Case {
        std::uint16_t arphrd;
        std::uint8_t operstate;
        std::uint32_t type;
        std::uint32_t status;
    } cases[] = {
        {ARPHRD_ETHER, IF_OPER_UP, ov::platform::kIfTypeEthernet, ov::platform::kOperStatusUp},
        {ARPHRD_LOOPBACK, IF_OPER_UNKNOWN, ov::platform::kIfTypeSoftwareLoopback,
         ov::platform::kOperStatusUnknown},  // unknown and not running
        {ARPHRD_NONE, IF_OPER_DOWN, ov::platform::kIfTypeTunnel, ov::platform::kOperStatusDown},
        {ARPHRD_SIT, IF_OPER_LOWERLAYERDOWN, ov::platform::kIfTypeTunnel,
         ov::platform::kOperStatusLowerLayerDown},
        {ARPHRD_PPP, IF_OPER_DORMANT, ov::platform::kIfTypePpp, ov::platform::kOperStatusDormant},
        {ARPHRD_INFINIBAND, IF_OPER_NOTPRESENT, ov::platform::kIfTypeOther,
         ov::platform::kOperStatusNotPresent},
    };
    for (const Case& c : cases) {
        const Bytes b = Link(4, "eth9", c.arphrd, c.operstate);
        ov::platform::AdapterRecord r;
        unsigned int flags = 0;
        ASSERT_TRUE(ov::platform::ParseLinkMessage(Header(b), r, flags)) << c.arphrd;
        EXPECT_EQ(r.index, 4U);
        EXPECT_EQ(r.description, "eth9");
        EXPECT_EQ(r.ifType, c.type) << c.arphrd;
        EXPECT_EQ(r.operStatus, c.status) << c.arphrd;
    }
}

TEST(NetmonNetlinkParse, MalformedMessagesAreRefused) {
    ov::platform::AdapterRecord r;
    unsigned int flags = 0;
    // No name; a name without its terminating zero; a body shorter than its fixed header.
    EXPECT_FALSE(
        ov::platform::ParseLinkMessage(Header(Link(4, nullptr, ARPHRD_ETHER, 6)), r, flags));
    Bytes unterminated = Link(4, nullptr, ARPHRD_ETHER, 6);
    // Drops the 16-byte netlink header and keeps the body, to which a name of four letters without
    // its zero is added. Message then computes a fitting length, so the missing zero is the one
    // defect.
    Bytes body(unterminated.begin() + 16, unterminated.end());
    Attr(body, IFLA_IFNAME, "abcd", 4);
    EXPECT_FALSE(ov::platform::ParseLinkMessage(Header(Message(RTM_NEWLINK, body)), r, flags));
    // Eight bytes of body, where ifinfomsg alone takes 16.
    const Bytes shortLink = Message(RTM_NEWLINK, Bytes(8, 0));
    EXPECT_FALSE(ov::platform::ParseLinkMessage(Header(shortLink), r, flags));

    // An address whose length does not fit its family, or a prefix beyond it.
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET;
    ifa.ifa_prefixlen = 24;
    ifa.ifa_index = 3;
    const std::uint8_t six[6] = {10, 0, 0, 1, 0, 0};
    Bytes wrong;
    Put(wrong, &ifa, sizeof ifa);
    Attr(wrong, IFA_LOCAL, six, 6);
    std::uint32_t index = 0;
    ov::platform::UnicastAddress a;
    EXPECT_FALSE(ov::platform::ParseAddressMessage(Header(Message(RTM_NEWADDR, wrong)), index, a));
    // One more than the 32 bits of an IPv4 address; the address itself has its proper length this
    // time.
    ifa.ifa_prefixlen = 33;
    Bytes wide;
    Put(wide, &ifa, sizeof ifa);
    Attr(wide, IFA_LOCAL, six, 4);
    EXPECT_FALSE(ov::platform::ParseAddressMessage(Header(Message(RTM_NEWADDR, wide)), index, a));
    // The same message with both values right has to pass, which shows that the two refusals above
    // came from the length and the prefix and not from the way the message is built.
    ifa.ifa_prefixlen = 24;
    Bytes good;
    Put(good, &ifa, sizeof ifa);
    Attr(good, IFA_LOCAL, six, 4);
    ASSERT_TRUE(ov::platform::ParseAddressMessage(Header(Message(RTM_NEWADDR, good)), index, a));
    EXPECT_EQ(index, 3U);
    EXPECT_EQ(a.prefixLength, 24);
    EXPECT_EQ(a.bytes[0], 10);
}

// What a subscription delivers: a new link with the connected state its message carried, a
// deleted link with none, an address with its interface; other kinds are not its to deliver.
TEST(NetmonNetlinkParse, ChangeMessagesGiveTheirRowAndType) {
    using ov::platform::ChangeKind;
    // One row and type serve all the calls below, so each call also has to replace what the one
    // before it left there.
    ov::platform::ChangeRow row;
    ov::platform::ChangeType type{};
    const Bytes up = Link(5, "va", ARPHRD_ETHER, 6);  // IF_OPER_UP
    ASSERT_TRUE(ov::platform::ParseChangeMessage(Header(up), ChangeKind::Interfaces, row, type));
    EXPECT_EQ(row.index, 5U);
    EXPECT_TRUE(row.stateKnown);
    EXPECT_EQ(row.connected, 1);
    EXPECT_EQ(type, ov::platform::kChangeParameter);
    const Bytes down = Link(5, "va", ARPHRD_ETHER, 2);  // IF_OPER_DOWN
    ASSERT_TRUE(ov::platform::ParseChangeMessage(Header(down), ChangeKind::Interfaces, row, type));
    EXPECT_TRUE(row.stateKnown);
    EXPECT_EQ(row.connected, 0);
    Bytes gone = Link(5, "va", ARPHRD_ETHER, 2);
    // Link builds only RTM_NEWLINK messages, so the type is changed in place. The message still
    // carries an operational state, yet a deleted link must report none, although the call before
    // left stateKnown true.
    reinterpret_cast<nlmsghdr*>(gone.data())->nlmsg_type = RTM_DELLINK;
    ASSERT_TRUE(ov::platform::ParseChangeMessage(Header(gone), ChangeKind::Interfaces, row, type));
    EXPECT_FALSE(row.stateKnown);
    EXPECT_EQ(type, ov::platform::kChangeDeleted);
    // A link message without a name still names its interface, with no state.
    ASSERT_TRUE(ov::platform::ParseChangeMessage(Header(Link(6, nullptr, ARPHRD_ETHER, 6)),
                                                 ChangeKind::Interfaces, row, type));
    // ParseLinkMessage refuses a message of this form, but a change needs only the index from the
    // fixed header. The state stays unknown even though the message says up.
    EXPECT_EQ(row.index, 6U);
    EXPECT_FALSE(row.stateKnown);
    EXPECT_FALSE(
        ov::platform::ParseChangeMessage(Header(up), ChangeKind::UnicastAddresses, row, type));

    // No attributes follow: index and family come from the fixed header, which is enough for a
    // change. With an empty body, as in the last check, that header is absent and the message is
    // refused.
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET6;
    ifa.ifa_index = 9;
    Bytes body;
    Put(body, &ifa, sizeof ifa);
    ASSERT_TRUE(ov::platform::ParseChangeMessage(Header(Message(RTM_DELADDR, body)),
                                                 ChangeKind::UnicastAddresses, row, type));
    EXPECT_EQ(row.index, 9U);
    EXPECT_EQ(row.family, AF_INET6);
    EXPECT_EQ(type, ov::platform::kChangeDeleted);
    EXPECT_FALSE(ov::platform::ParseChangeMessage(Header(Message(RTM_NEWADDR, {})),
                                                  ChangeKind::UnicastAddresses, row, type));
}

// Callback in libmnl's form. MNL_CB_OK asks for the next message, so the counter ends at the
// number delivered.
int Count(const nlmsghdr*, void* data) {
    ++*static_cast<int*>(data);
    return MNL_CB_OK;
}

TEST(NetmonNetlinkParse, BufferWhoseMessageLengthRunsPastItIsRefusedWhole) {
    // Both names are one letter long, so the two messages have the same size, 48 bytes each. The
    // tests below rely on this when they use second.size() as the offset of the second message.
    Bytes two = Link(1, "a", ARPHRD_ETHER, 6);
    const Bytes second = Link(2, "b", ARPHRD_ETHER, 6);
    two.insert(two.end(), second.begin(), second.end());
    int n = 0;
    EXPECT_GE(ov::platform::RunMessages(two.data(), two.size(), 0, 0, Count, &n), 0);
    EXPECT_EQ(n, 2);
    // A length of 2^31 or more in the second message: nothing is delivered.
    for (const std::uint32_t bad : {0xFFFFFF34U, 0x80000000U, 4096U, 8U}) {
        Bytes hostile = two;
        // The length is the first field of nlmsghdr, so these four bytes replace it. 8 is less
        // than the header itself, 4096 runs past the 48 bytes that remain, and the two large
        // values turn negative when taken as a signed 32-bit int.
        std::memcpy(hostile.data() + second.size(), &bad, 4);
        n = 0;
        EXPECT_LT(ov::platform::RunMessages(hostile.data(), hostile.size(), 0, 0, Count, &n), 0)
            << bad;
        // Zero, not one: the intact first message must not be delivered either, so the lengths
        // have to be checked before the first callback.
        EXPECT_EQ(n, 0) << bad;
    }
}

}  // namespace

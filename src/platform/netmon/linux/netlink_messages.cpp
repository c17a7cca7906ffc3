/*
 * Turns rtnetlink messages about links and addresses into the records and change rows of the
 * network monitor. RunMessages checks the framing of a received buffer and then has libmnl pass
 * each message to a callback, which can use the Parse functions on it. Those check lengths before
 * reading a payload, and return false for a message of another type or one they cannot use. They
 * write their results only once all checks have passed, so after false the caller's objects are
 * unchanged.
 */
#include "platform/netmon/linux/netlink_messages.h"

#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace ov::platform {

namespace {

std::uint32_t mapLinkType(unsigned short arphrd) {
    switch (arphrd) {
        case ARPHRD_LOOPBACK:
            return kIfTypeSoftwareLoopback;
        case ARPHRD_ETHER:
        case ARPHRD_IEEE802:
            return kIfTypeEthernet;
        case ARPHRD_PPP:
            return kIfTypePpp;
        case ARPHRD_NONE:  // tun devices and other layer-3 tunnels
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
        case ARPHRD_IPGRE:
        case ARPHRD_IP6GRE:
        case ARPHRD_IPDDP:
            return kIfTypeTunnel;
        default:
            return kIfTypeOther;
    }
}

// Combines the link's operational state with its flags, since the state alone does not settle the
// unknown case: with IFF_RUNNING it gives up, without it unknown. IF_OPER_DOWN and values not
// listed end in the default, as down.
std::uint32_t mapOperState(std::uint8_t operstate, unsigned int flags) {
    switch (operstate) {
        case IF_OPER_UP:
            return kOperStatusUp;
        case IF_OPER_UNKNOWN:
            // Drivers that do not track the state report unknown; a running link counts as up.
            return (flags & IFF_RUNNING) != 0U ? kOperStatusUp : kOperStatusUnknown;
        case IF_OPER_NOTPRESENT:
            return kOperStatusNotPresent;
        case IF_OPER_LOWERLAYERDOWN:
            return kOperStatusLowerLayerDown;
        case IF_OPER_TESTING:
            return kOperStatusTesting;
        case IF_OPER_DORMANT:
            return kOperStatusDormant;
        default:
            return kOperStatusDown;
    }
}

// The pointers lead into the message being parsed and are valid only as long as its buffer. Null
// means that the attribute was absent or malformed.
struct LinkAttrs {
    const nlattr* name = nullptr;
    const nlattr* operstate = nullptr;
};

// An attribute of the wrong form is passed over and parsing goes on. ParseLinkMessage then
// decides: it needs the name but can do without the state.
int linkAttrCallback(const nlattr* attr, void* data) {
    auto* attrs = static_cast<LinkAttrs*>(data);
    switch (mnl_attr_get_type(attr)) {
        case IFLA_IFNAME:
            if (mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) >= 0) attrs->name = attr;
            break;
        case IFLA_OPERSTATE:
            if (mnl_attr_validate(attr, MNL_TYPE_U8) >= 0) attrs->operstate = attr;
            break;
        default:
            break;
    }
    return MNL_CB_OK;
}

struct AddrAttrs {
    const nlattr* address = nullptr;
    const nlattr* local = nullptr;
};

// Stores the attributes unchecked, because the right length depends on the address family;
// ParseAddressMessage compares it before copying.
int addrAttrCallback(const nlattr* attr, void* data) {
    auto* attrs = static_cast<AddrAttrs*>(data);
    switch (mnl_attr_get_type(attr)) {
        case IFA_ADDRESS:
            attrs->address = attr;
            break;
        case IFA_LOCAL:
            attrs->local = attr;
            break;
        default:
            break;
    }
    return MNL_CB_OK;
}

}  // namespace

// Walks all headers before the first callback runs, so a buffer with a bad length is refused whole
// with EBADMSG instead of being half processed. After that the result is that of mnl_cb_run,
// including its checks of `seq` and `portid`.
int RunMessages(const void* buf, std::size_t size, unsigned int seq, unsigned int portid,
                MessageCallback callback, void* data) {
    const auto* bytes = static_cast<const unsigned char*>(buf);
    std::size_t offset = 0;
    while (size - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, bytes + offset, sizeof header);
        // A length below the header's own size could keep the walk from advancing, and one beyond
        // the remaining bytes would lead reads past the buffer.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - offset) {
            errno = EBADMSG;
            return MNL_CB_ERROR;
        }
        const std::size_t aligned = MNL_ALIGN(static_cast<std::size_t>(header.nlmsg_len));
        // Messages start on 4-byte boundaries, so a length of 21 advances by 24. The last one may
        // lack its padding: with 21 bytes left the step is cut to 21, as otherwise size - offset
        // would wrap to a huge number.
        offset += aligned < size - offset ? aligned : size - offset;
    }
    return mnl_cb_run(buf, size, seq, portid, callback, data);
}

bool ParseLinkMessage(const nlmsghdr* nlh, AdapterRecord& out, unsigned int& flags) {
    // The total length is tested first because the payload length is an unsigned subtraction of
    // the header size, which would wrap for a shorter message and pass the second test.
    if (nlh->nlmsg_len < sizeof(nlmsghdr) || mnl_nlmsg_get_payload_len(nlh) < sizeof(ifinfomsg))
        return false;
    const auto* ifi = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(nlh));
    LinkAttrs attrs;
    if (mnl_attr_parse(nlh, sizeof(ifinfomsg), linkAttrCallback, &attrs) < 0) return false;
    if (ifi->ifi_index <= 0 || attrs.name == nullptr) return false;
    out.index = static_cast<std::uint32_t>(ifi->ifi_index);
    out.description = mnl_attr_get_str(attrs.name);
    out.ifType = mapLinkType(ifi->ifi_type);
    flags = ifi->ifi_flags;
    // A message without the state attribute is treated as unknown, so IFF_RUNNING decides whether
    // the link is up.
    const std::uint8_t operstate = attrs.operstate != nullptr ? mnl_attr_get_u8(attrs.operstate)
                                                              : std::uint8_t{IF_OPER_UNKNOWN};
    out.operStatus = mapOperState(operstate, flags);
    // Link messages carry no IP addresses; clearing removes those left from an earlier use of the
    // record.
    out.unicast.clear();
    return true;
}

bool ParseAddressMessage(const nlmsghdr* nlh, std::uint32_t& index, UnicastAddress& out) {
    if (nlh->nlmsg_len < sizeof(nlmsghdr) || mnl_nlmsg_get_payload_len(nlh) < sizeof(ifaddrmsg))
        return false;
    const auto* ifa = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(nlh));
    AddrAttrs attrs;
    if (mnl_attr_parse(nlh, sizeof(ifaddrmsg), addrAttrCallback, &attrs) < 0) return false;
    std::size_t length = 0;
    if (ifa->ifa_family == AF_INET) {
        length = 4;
        if (ifa->ifa_prefixlen > 32) return false;
    } else if (ifa->ifa_family == AF_INET6) {
        length = 16;
        if (ifa->ifa_prefixlen > 128) return false;
    } else {
        return false;
    }
    // On a point-to-point link IFA_ADDRESS is the peer; the local address is IFA_LOCAL.
    const nlattr* attr = attrs.local != nullptr ? attrs.local : attrs.address;
    // Requires exactly 4 or 16 bytes, which keeps the copy below within both the attribute and the
    // 16-byte array. For IPv4 the other twelve bytes stay zero.
    if (attr == nullptr || mnl_attr_get_payload_len(attr) != length) return false;
    UnicastAddress address;
    address.family = ifa->ifa_family == AF_INET ? AddressFamily::Ipv4 : AddressFamily::Ipv6;
    std::memcpy(address.bytes.data(), mnl_attr_get_payload(attr), length);
    address.prefixLength = ifa->ifa_prefixlen;
    index = ifa->ifa_index;
    out = address;
    return true;
}

// Describes a notification of the given kind as a row. A link message that lacks a usable name or
// index is still reported, with stateKnown false, because the receiver should learn that something
// changed.
bool ParseChangeMessage(const nlmsghdr* nlh, ChangeKind kind, ChangeRow& row, ChangeType& type) {
    if (nlh->nlmsg_len < sizeof(nlmsghdr)) return false;
    ChangeRow parsed;
    if (kind == ChangeKind::Interfaces) {
        if (nlh->nlmsg_type != RTM_NEWLINK && nlh->nlmsg_type != RTM_DELLINK) return false;
        if (mnl_nlmsg_get_payload_len(nlh) < sizeof(ifinfomsg)) return false;
        const auto* ifi = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(nlh));
        parsed.family = ifi->ifi_family;
        parsed.index = static_cast<std::uint32_t>(ifi->ifi_index);
        AdapterRecord link;
        unsigned int flags = 0;
        if (nlh->nlmsg_type == RTM_NEWLINK && ParseLinkMessage(nlh, link, flags)) {
            parsed.stateKnown = true;
            parsed.connected = link.operStatus == kOperStatusUp ? 1 : 0;
        }
        // The kernel sends RTM_NEWLINK for changes to an existing link as well as for a new one,
        // so it is reported as a parameter change and not as an addition.
        type = nlh->nlmsg_type == RTM_DELLINK ? kChangeDeleted : kChangeParameter;
    } else {
        if (nlh->nlmsg_type != RTM_NEWADDR && nlh->nlmsg_type != RTM_DELADDR) return false;
        if (mnl_nlmsg_get_payload_len(nlh) < sizeof(ifaddrmsg)) return false;
        const auto* ifa = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(nlh));
        parsed.family = ifa->ifa_family;
        parsed.index = ifa->ifa_index;
        type = nlh->nlmsg_type == RTM_DELADDR ? kChangeDeleted : kChangeAdded;
    }
    row = parsed;
    return true;
}

}  // namespace ov::platform

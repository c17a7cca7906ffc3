/*
 * Turns raw rtnetlink bytes into adapter records, addresses and change rows. RunMessages first
 * checks that a buffer splits cleanly into messages, then lets libmnl hand each one to a callback,
 * which can pass it to the parsers here. Those share one path: the fixed header is checked for
 * length, then the wanted attributes are collected into pointers that lie inside the message, so
 * the buffer must outlive the parse. Results are written only after the checks have passed.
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

// IF_OPER_DOWN has no case of its own: it and any unlisted value end as down, so a state this code
// does not know never counts as up.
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

// One attribute a parse keeps: its type, the data type it must validate as (MNL_TYPE_UNSPEC:
// taken as it is, the caller checking its length) and where it goes. A later one of the same
// type replaces an earlier one.
struct WantedAttr {
    std::uint16_t type;
    mnl_attr_data_type validation;
    // The caller's pointer, which must start as null: it is left alone when the attribute is
    // absent or fails validation.
    const nlattr** slot;
};

struct WantedAttrs {
    const WantedAttr* begin;
    const WantedAttr* end;
};

int collectAttr(const nlattr* attr, void* data) {
    const auto* wanted = static_cast<const WantedAttrs*>(data);
    for (const WantedAttr* w = wanted->begin; w != wanted->end; ++w) {
        if (mnl_attr_get_type(attr) != w->type) continue;
        // A value that fails validation is skipped like a missing one and the parse goes on, so
        // each caller decides whether it can do without it.
        if (w->validation == MNL_TYPE_UNSPEC || mnl_attr_validate(attr, w->validation) >= 0)
            *w->slot = attr;
        break;
    }
    return MNL_CB_OK;
}

// The fixed header of type T that opens a message's payload, or null when the message is too
// short to hold one.
template <typename T>
const T* payloadHeader(const nlmsghdr* nlh) {
    // The total length is tested first because the payload length is an unsigned subtraction: a
    // length of 10 less the 16-byte header would wrap to a huge number and pass.
    if (nlh->nlmsg_len < sizeof(nlmsghdr) || mnl_nlmsg_get_payload_len(nlh) < sizeof(T))
        return nullptr;
    return static_cast<const T*>(mnl_nlmsg_get_payload(nlh));
}

// The fixed header of type T, with the slots of `wanted` filled from the attributes after it;
// null when the message is too short or its attributes do not parse.
template <typename T, std::size_t N>
const T* parseMessage(const nlmsghdr* nlh, const WantedAttr (&wanted)[N]) {
    const T* header = payloadHeader<T>(nlh);
    // The callers' braced lists are temporaries that last until this call returns, which is enough
    // because the slots are filled during it.
    WantedAttrs range{wanted, wanted + N};
    if (header == nullptr || mnl_attr_parse(nlh, sizeof(T), collectAttr, &range) < 0)
        return nullptr;
    return header;
}

}  // namespace

int RunMessages(const void* buf, std::size_t size, unsigned int seq, unsigned int portid,
                MessageCallback callback, void* data) {
    const auto* bytes = static_cast<const unsigned char*>(buf);
    std::size_t offset = 0;
    // The offset never passes the size, so this unsigned subtraction cannot wrap. A tail too short
    // for a header ends the walk without an error.
    while (size - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, bytes + offset, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - offset) {
            errno = EBADMSG;
            return MNL_CB_ERROR;
        }
        const std::size_t aligned = MNL_ALIGN(static_cast<std::size_t>(header.nlmsg_len));
        // Messages start on 4-byte boundaries, but the last may lack its padding. In 50 bytes, a
        // message of 30 moves the offset to 32; one of 18 there would pad to 20, is held to the 18
        // left, and the walk ends at exactly 50.
        offset += aligned < size - offset ? aligned : size - offset;
    }
    // A seq or portid of 0 turns off libmnl's check of that field, which suits notifications that
    // answer no request.
    return mnl_cb_run(buf, size, seq, portid, callback, data);
}

bool ParseLinkMessage(const nlmsghdr* nlh, AdapterRecord& out, unsigned int& flags) {
    const nlattr* nameAttr = nullptr;
    const nlattr* operstateAttr = nullptr;
    const auto* ifi = parseMessage<ifinfomsg>(nlh, {{IFLA_IFNAME, MNL_TYPE_NUL_STRING, &nameAttr},
                                                    {IFLA_OPERSTATE, MNL_TYPE_U8, &operstateAttr}});
    // The index is signed in the header, so it must be positive before the cast to unsigned.
    if (ifi == nullptr || ifi->ifi_index <= 0 || nameAttr == nullptr) return false;
    out.index = static_cast<std::uint32_t>(ifi->ifi_index);
    out.description = mnl_attr_get_str(nameAttr);
    out.ifType = mapLinkType(ifi->ifi_type);
    flags = ifi->ifi_flags;
    // Without the attribute the state counts as unknown, which leaves the decision to IFF_RUNNING
    // in mapOperState.
    const std::uint8_t operstate =
        operstateAttr != nullptr ? mnl_attr_get_u8(operstateAttr) : std::uint8_t{IF_OPER_UNKNOWN};
    out.operStatus = mapOperState(operstate, flags);
    // Addresses come in messages of their own, so a reused record must not keep old ones.
    out.unicast.clear();
    return true;
}

bool ParseAddressMessage(const nlmsghdr* nlh, std::uint32_t& index, UnicastAddress& out) {
    const nlattr* addressAttr = nullptr;
    const nlattr* localAttr = nullptr;
    const auto* ifa = parseMessage<ifaddrmsg>(nlh, {{IFA_ADDRESS, MNL_TYPE_UNSPEC, &addressAttr},
                                                    {IFA_LOCAL, MNL_TYPE_UNSPEC, &localAttr}});
    if (ifa == nullptr) return false;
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
    const nlattr* attr = localAttr != nullptr ? localAttr : addressAttr;
    // Neither attribute was validated in the parse, so this exact match is what keeps the copy
    // below inside both the payload and the 16-byte array. An IPv6 message with a 4-byte address
    // is refused.
    if (attr == nullptr || mnl_attr_get_payload_len(attr) != length) return false;
    UnicastAddress address;
    address.family = ifa->ifa_family == AF_INET ? AddressFamily::Ipv4 : AddressFamily::Ipv6;
    std::memcpy(address.bytes.data(), mnl_attr_get_payload(attr), length);
    address.prefixLength = ifa->ifa_prefixlen;
    index = ifa->ifa_index;
    out = address;
    return true;
}

// Only the fixed header is required: a new-link message whose name is missing still yields a row,
// with its state not known.
bool ParseChangeMessage(const nlmsghdr* nlh, ChangeKind kind, ChangeRow& row, ChangeType& type) {
    if (nlh->nlmsg_len < sizeof(nlmsghdr)) return false;
    ChangeRow parsed;
    if (kind == ChangeKind::Interfaces) {
        if (nlh->nlmsg_type != RTM_NEWLINK && nlh->nlmsg_type != RTM_DELLINK) return false;
        const auto* ifi = payloadHeader<ifinfomsg>(nlh);
        if (ifi == nullptr) return false;
        parsed.family = ifi->ifi_family;
        parsed.index = static_cast<std::uint32_t>(ifi->ifi_index);
        AdapterRecord link;
        unsigned int flags = 0;
        if (nlh->nlmsg_type == RTM_NEWLINK && ParseLinkMessage(nlh, link, flags)) {
            parsed.stateKnown = true;
            parsed.connected = link.operStatus == kOperStatusUp ? 1 : 0;
        }
        // A new-link message announces both new interfaces and changes to existing ones, so it is
        // reported as a parameter change and never as kChangeAdded.
        type = nlh->nlmsg_type == RTM_DELLINK ? kChangeDeleted : kChangeParameter;
    } else {
        if (nlh->nlmsg_type != RTM_NEWADDR && nlh->nlmsg_type != RTM_DELADDR) return false;
        const auto* ifa = payloadHeader<ifaddrmsg>(nlh);
        if (ifa == nullptr) return false;
        parsed.family = ifa->ifa_family;
        parsed.index = ifa->ifa_index;
        type = nlh->nlmsg_type == RTM_DELADDR ? kChangeDeleted : kChangeAdded;
    }
    row = parsed;
    return true;
}

}  // namespace ov::platform

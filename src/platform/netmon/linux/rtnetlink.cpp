#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/netmon/adapters.h"

namespace ov::netmon {

namespace {

// Bytes counted per adapter and per address in the fixed-record layout of the buffer protocol.
constexpr std::size_t kAdapterRecordBytes = 448;
constexpr std::size_t kAddressRecordBytes = 64;

// Kernel change messages come one per datagram but a dump packs many; the kernel never sends
// datagrams longer than a page-sized MNL_SOCKET_BUFFER_SIZE unless asked, 32 KiB is ample.
constexpr std::size_t kReceiveBytes = 32768;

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

struct LinkAttrs {
    const nlattr* name = nullptr;
    const nlattr* operstate = nullptr;
};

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

enum class Received { Message, Foreign, Error };

// One datagram; a datagram from any sender but the kernel is dropped and reported as Foreign,
// so that a waiting caller goes back to the wait that cancellation can end. Message gives the
// length in `n`; Error leaves errno set.
Received receiveOne(int fd, char* buf, std::size_t size, int flags, ssize_t& n) {
    for (;;) {
        sockaddr_nl from{};
        iovec iov{buf, size};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        n = ::recvmsg(fd, &msg, flags);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Received::Error;
        }
        if (msg.msg_namelen != sizeof from || from.nl_pid != 0) return Received::Foreign;
        if ((msg.msg_flags & MSG_TRUNC) != 0) {
            errno = ENOSPC;
            return Received::Error;
        }
        return Received::Message;
    }
}

// A dump's answer: blocks until the kernel's next datagram, dropping any from other senders
// (the kernel answers a request it accepted). The length, or -1 with errno set.
ssize_t receiveFromKernel(int fd, char* buf, std::size_t size) {
    ssize_t n = 0;
    for (;;) {
        const Received r = receiveOne(fd, buf, size, 0, n);
        if (r == Received::Message) return n;
        if (r == Received::Error) return -1;
    }
}

class MnlSocket {
public:
    MnlSocket() : m_socket(mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC)) {}
    ~MnlSocket() {
        if (m_socket != nullptr) mnl_socket_close(m_socket);
    }
    MnlSocket(const MnlSocket&) = delete;
    MnlSocket& operator=(const MnlSocket&) = delete;
    mnl_socket* get() const { return m_socket; }
    int fd() const { return mnl_socket_get_fd(m_socket); }

private:
    mnl_socket* m_socket;
};

struct DumpContext {
    std::vector<AdapterRecord>* links;
    std::map<std::uint32_t, std::vector<UnicastAddress>>* addresses;
    bool interrupted = false;
};

int dumpCallback(const nlmsghdr* nlh, void* data) {
    auto* ctx = static_cast<DumpContext*>(data);
    if ((nlh->nlmsg_flags & NLM_F_DUMP_INTR) != 0) ctx->interrupted = true;
    if (nlh->nlmsg_type == RTM_NEWLINK && ctx->links != nullptr) {
        AdapterRecord record;
        unsigned int flags = 0;
        if (ParseLinkMessage(nlh, record, flags)) ctx->links->push_back(std::move(record));
    } else if (nlh->nlmsg_type == RTM_NEWADDR && ctx->addresses != nullptr) {
        std::uint32_t index = 0;
        UnicastAddress address;
        if (ParseAddressMessage(nlh, index, address)) (*ctx->addresses)[index].push_back(address);
    }
    return MNL_CB_OK;
}

// One dump request on its own socket; false when the dump cannot be had.
bool runDump(std::uint16_t type, int family, DumpContext& ctx) {
    MnlSocket sock;
    if (sock.get() == nullptr || mnl_socket_bind(sock.get(), 0, MNL_SOCKET_AUTOPID) < 0)
        return false;
    std::vector<char> buf(kReceiveBytes);
    nlmsghdr* nlh = mnl_nlmsg_put_header(buf.data());
    nlh->nlmsg_type = type;
    nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    const auto seq = static_cast<unsigned int>(std::time(nullptr));
    nlh->nlmsg_seq = seq;
    // The family leads both request headers.
    const std::size_t header = type == RTM_GETLINK ? sizeof(ifinfomsg) : sizeof(ifaddrmsg);
    auto* gen = static_cast<rtgenmsg*>(mnl_nlmsg_put_extra_header(nlh, header));
    gen->rtgen_family = static_cast<unsigned char>(family);
    if (mnl_socket_sendto(sock.get(), nlh, nlh->nlmsg_len) < 0) return false;
    const unsigned int portid = mnl_socket_get_portid(sock.get());
    for (;;) {
        const ssize_t n = receiveFromKernel(sock.fd(), buf.data(), buf.size());
        if (n < 0) return false;
        const int r =
            RunMessages(buf.data(), static_cast<std::size_t>(n), seq, portid, dumpCallback, &ctx);
        if (r == MNL_CB_STOP) return true;
        if (r < 0) return false;
    }
}

class SystemAdapterSource final : public IAdapterSource {
public:
    AdapterQuery QueryAdapters(std::size_t capacity, std::vector<AdapterRecord>& out,
                               std::size_t& needed) override {
        out.clear();
        std::vector<AdapterRecord> links;
        std::map<std::uint32_t, std::vector<UnicastAddress>> addresses;
        // A dump that a concurrent change interrupted is inconsistent; take it again.
        for (int attempt = 0;; ++attempt) {
            links.clear();
            addresses.clear();
            DumpContext linkCtx{&links, nullptr};
            DumpContext addrCtx{nullptr, &addresses};
            if (!runDump(RTM_GETLINK, AF_UNSPEC, linkCtx) ||
                !runDump(RTM_GETADDR, AF_UNSPEC, addrCtx))
                return AdapterQuery::Failed;
            if (!linkCtx.interrupted && !addrCtx.interrupted) break;
            if (attempt == 4) return AdapterQuery::Failed;
        }
        std::sort(links.begin(), links.end(),
                  [](const AdapterRecord& a, const AdapterRecord& b) { return a.index < b.index; });
        for (AdapterRecord& link : links) {
            auto it = addresses.find(link.index);
            if (it != addresses.end()) link.unicast = std::move(it->second);
        }
        needed = AdapterListBytes(links);
        if (needed > capacity) return AdapterQuery::BufferOverflow;
        out = std::move(links);
        return AdapterQuery::Ok;
    }

    bool LookupConnected(std::uint32_t index, std::uint8_t& connected) override {
        MnlSocket sock;
        if (sock.get() == nullptr || mnl_socket_bind(sock.get(), 0, MNL_SOCKET_AUTOPID) < 0)
            return false;
        std::vector<char> buf(kReceiveBytes);
        nlmsghdr* nlh = mnl_nlmsg_put_header(buf.data());
        nlh->nlmsg_type = RTM_GETLINK;
        nlh->nlmsg_flags = NLM_F_REQUEST;
        const auto seq = static_cast<unsigned int>(std::time(nullptr));
        nlh->nlmsg_seq = seq;
        auto* ifi = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifinfomsg)));
        ifi->ifi_family = AF_UNSPEC;
        ifi->ifi_index = static_cast<int>(index);
        if (mnl_socket_sendto(sock.get(), nlh, nlh->nlmsg_len) < 0) return false;
        const ssize_t n = receiveFromKernel(sock.fd(), buf.data(), buf.size());
        if (n < 0) return false;
        std::vector<AdapterRecord> links;
        DumpContext ctx{&links, nullptr};
        // An error answer (no such device) makes mnl_cb_run fail.
        if (RunMessages(buf.data(), static_cast<std::size_t>(n), seq,
                        mnl_socket_get_portid(sock.get()), dumpCallback, &ctx) < 0 ||
            links.size() != 1)
            return false;
        connected = links.front().operStatus == kOperStatusUp ? 1 : 0;
        return true;
    }
};

// State shared by a subscription and its thread, so that a thread left to finish by itself
// never touches a destroyed object.
struct SubscriptionState {
    MnlSocket socket;
    int wakeFd = -1;
    ChangeKind kind = ChangeKind::Interfaces;
    ChangeCallback callback = nullptr;
    void* context = nullptr;
    std::atomic<bool> stop{false};

    ~SubscriptionState() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
};

struct DeliverContext {
    SubscriptionState* state;
};

int deliverCallback(const nlmsghdr* nlh, void* data) {
    SubscriptionState* state = static_cast<DeliverContext*>(data)->state;
    if (state->stop.load()) return MNL_CB_STOP;
    ChangeRow row;
    ChangeType type = kChangeParameter;
    if (state->kind == ChangeKind::Interfaces) {
        if (nlh->nlmsg_type != RTM_NEWLINK && nlh->nlmsg_type != RTM_DELLINK) return MNL_CB_OK;
        if (mnl_nlmsg_get_payload_len(nlh) < sizeof(ifinfomsg)) return MNL_CB_OK;
        const auto* ifi = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(nlh));
        row.family = ifi->ifi_family;
        row.index = static_cast<std::uint32_t>(ifi->ifi_index);
        type = nlh->nlmsg_type == RTM_DELLINK ? kChangeDeleted : kChangeParameter;
    } else {
        if (nlh->nlmsg_type != RTM_NEWADDR && nlh->nlmsg_type != RTM_DELADDR) return MNL_CB_OK;
        if (mnl_nlmsg_get_payload_len(nlh) < sizeof(ifaddrmsg)) return MNL_CB_OK;
        const auto* ifa = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(nlh));
        row.family = ifa->ifa_family;
        row.index = ifa->ifa_index;
        type = nlh->nlmsg_type == RTM_DELADDR ? kChangeDeleted : kChangeAdded;
    }
    state->callback(state->context, &row, type);
    return MNL_CB_OK;
}

void subscriptionThread(const std::shared_ptr<SubscriptionState>& state) {
    std::vector<char> buf(kReceiveBytes);
    pollfd fds[2] = {{state->socket.fd(), POLLIN, 0}, {state->wakeFd, POLLIN, 0}};
    while (!state->stop.load()) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((fds[1].revents & POLLIN) != 0 || state->stop.load()) return;
        if ((fds[0].revents & (POLLIN | POLLERR)) == 0) continue;
        // Never blocks here: a datagram that is not the kernel's is dropped and the thread
        // goes back to the poll, which the wake descriptor ends.
        ssize_t n = 0;
        const Received r = receiveOne(state->socket.fd(), buf.data(), buf.size(), MSG_DONTWAIT, n);
        if (r == Received::Foreign) continue;
        if (r == Received::Error) {
            if (errno == ENOBUFS || errno == ENOSPC) {
                // Messages were lost: one notification makes the receiver look afresh.
                ChangeRow row;
                row.resync = true;
                state->callback(state->context, &row, kChangeParameter);
                continue;
            }
            if (errno == EAGAIN) continue;
            return;
        }
        DeliverContext ctx{state.get()};
        RunMessages(buf.data(), static_cast<std::size_t>(n), 0, 0, deliverCallback, &ctx);
    }
}

class NetlinkSubscription final : public Subscription {
public:
    NetlinkSubscription(std::shared_ptr<SubscriptionState> state, std::thread thread)
        : m_state(std::move(state)), m_thread(std::move(thread)) {}
    ~NetlinkSubscription() override { Cancel(); }

    bool Cancel() override {
        if (!m_thread.joinable()) return true;
        m_state->stop.store(true);
        const std::uint64_t one = 1;
        const bool woken = ::write(m_state->wakeFd, &one, sizeof one) == sizeof one;
        if (m_thread.get_id() == std::this_thread::get_id()) {
            // Cancelled from inside its own callback: the thread ends when the callback returns.
            m_thread.detach();
        } else {
            m_thread.join();
        }
        return woken;
    }

private:
    std::shared_ptr<SubscriptionState> m_state;
    std::thread m_thread;
};

}  // namespace

int RunMessages(const void* buf, std::size_t size, unsigned int seq, unsigned int portid,
                MessageCallback callback, void* data) {
    const auto* bytes = static_cast<const unsigned char*>(buf);
    std::size_t offset = 0;
    while (size - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, bytes + offset, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - offset) {
            errno = EBADMSG;
            return MNL_CB_ERROR;
        }
        const std::size_t aligned = MNL_ALIGN(static_cast<std::size_t>(header.nlmsg_len));
        offset += aligned < size - offset ? aligned : size - offset;
    }
    return mnl_cb_run(buf, size, seq, portid, callback, data);
}

std::size_t AdapterListBytes(const std::vector<AdapterRecord>& adapters) {
    std::size_t total = 0;
    for (const AdapterRecord& a : adapters)
        total +=
            kAdapterRecordBytes + a.description.size() + 1 + a.unicast.size() * kAddressRecordBytes;
    return total;
}

bool ConvertLengthToIpv4Mask(unsigned int prefixLength, std::uint32_t& mask) {
    if (prefixLength > 32) return false;
    const std::uint32_t host = prefixLength == 0 ? 0U : ~std::uint32_t{0} << (32 - prefixLength);
    mask = htonl(host);
    return true;
}

bool ParseLinkMessage(const nlmsghdr* nlh, AdapterRecord& out, unsigned int& flags) {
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
    const std::uint8_t operstate = attrs.operstate != nullptr ? mnl_attr_get_u8(attrs.operstate)
                                                              : std::uint8_t{IF_OPER_UNKNOWN};
    out.operStatus = mapOperState(operstate, flags);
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
    if (attr == nullptr || mnl_attr_get_payload_len(attr) != length) return false;
    UnicastAddress address;
    address.family = ifa->ifa_family == AF_INET ? AddressFamily::Ipv4 : AddressFamily::Ipv6;
    std::memcpy(address.bytes.data(), mnl_attr_get_payload(attr), length);
    address.prefixLength = ifa->ifa_prefixlen;
    index = ifa->ifa_index;
    out = address;
    return true;
}

std::unique_ptr<IAdapterSource> MakeSystemAdapterSource() {
    return std::make_unique<SystemAdapterSource>();
}

std::unique_ptr<Subscription> Subscribe(ChangeKind kind, ChangeCallback callback, void* context,
                                        std::string& error, int receiveBufferBytes) {
    auto state = std::make_shared<SubscriptionState>();
    state->kind = kind;
    state->callback = callback;
    state->context = context;
    if (state->socket.get() == nullptr) {
        error = std::string("netlink socket: ") + std::strerror(errno);
        return nullptr;
    }
    int size = receiveBufferBytes;
    // The forced size needs privilege; the plain one is capped by net.core.rmem_max.
    if (::setsockopt(state->socket.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(state->socket.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    const unsigned int groups =
        kind == ChangeKind::Interfaces
            ? static_cast<unsigned int>(RTMGRP_LINK)
            : static_cast<unsigned int>(RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR);
    if (mnl_socket_bind(state->socket.get(), groups, MNL_SOCKET_AUTOPID) < 0) {
        error = std::string("netlink bind: ") + std::strerror(errno);
        return nullptr;
    }
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return nullptr;
    }
    try {
        std::thread thread([state] { subscriptionThread(state); });
        return std::make_unique<NetlinkSubscription>(state, std::move(thread));
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace ov::netmon

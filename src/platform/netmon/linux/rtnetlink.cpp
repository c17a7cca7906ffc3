#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <poll.h>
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/netmon/adapters.h"
#include "platform/netmon/linux/netlink_messages.h"

namespace ov::platform {

namespace {

// Bytes counted per adapter and per address in the fixed-record layout of the buffer protocol.
constexpr std::size_t kAdapterRecordBytes = 448;
constexpr std::size_t kAddressRecordBytes = 64;

// Kernel change messages come one per datagram but a dump packs many; the kernel never sends
// datagrams longer than a page-sized MNL_SOCKET_BUFFER_SIZE unless asked, 32 KiB is ample.
constexpr std::size_t kReceiveBytes = 32768;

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

// Size of an adapter list in the fixed-record layout that the enumeration's buffer protocol
// counts in, so that a long list needs the larger second query.
std::size_t adapterListBytes(const std::vector<AdapterRecord>& adapters) {
    std::size_t total = 0;
    for (const AdapterRecord& a : adapters)
        total +=
            kAdapterRecordBytes + a.description.size() + 1 + a.unicast.size() * kAddressRecordBytes;
    return total;
}

// The adapter list from a link dump and an address dump over one socket, kept for the source's
// life rather than opened per query. Queries never overlap (the lock); a dump that fails part
// way closes the socket, so that no answer left of it can meet the next request.
class SystemAdapterSource final : public IAdapterSource {
public:
    SystemAdapterSource()
        : m_buf(kReceiveBytes), m_seq(static_cast<unsigned int>(std::time(nullptr))) {}

    std::error_code QueryAdapters(std::size_t capacity, std::vector<AdapterRecord>& out,
                                  std::size_t& needed) override {
        std::lock_guard<std::mutex> lock(m_lock);
        out.clear();
        std::vector<AdapterRecord> links;
        std::map<std::uint32_t, std::vector<UnicastAddress>> addresses;
        // A dump that a concurrent change interrupted is inconsistent; take it again.
        for (int attempt = 0;; ++attempt) {
            links.clear();
            addresses.clear();
            DumpContext linkCtx{&links, nullptr};
            DumpContext addrCtx{nullptr, &addresses};
            std::error_code failed = dump(RTM_GETLINK, linkCtx);
            if (!failed) failed = dump(RTM_GETADDR, addrCtx);
            if (failed) {
                m_socket.reset();
                return failed;
            }
            if (!linkCtx.interrupted && !addrCtx.interrupted) break;
            // Changes kept interrupting the dumps: try again later.
            if (attempt == 4) return SystemError(EAGAIN);
        }
        std::sort(links.begin(), links.end(),
                  [](const AdapterRecord& a, const AdapterRecord& b) { return a.index < b.index; });
        for (AdapterRecord& link : links) {
            auto it = addresses.find(link.index);
            if (it != addresses.end()) link.unicast = std::move(it->second);
        }
        needed = adapterListBytes(links);
        if (needed > capacity) return errc::buffer_too_small;
        out = std::move(links);
        return {};
    }

private:
    // One dump of all address families; the system's error when it cannot be had.
    std::error_code dump(std::uint16_t type, DumpContext& ctx) {
        if (!m_socket) {
            auto sock = std::make_unique<MnlSocket>();
            if (sock->get() == nullptr || mnl_socket_bind(sock->get(), 0, MNL_SOCKET_AUTOPID) < 0)
                return Failure();
            m_portid = mnl_socket_get_portid(sock->get());
            m_socket = std::move(sock);
        }
        nlmsghdr* nlh = mnl_nlmsg_put_header(m_buf.data());
        nlh->nlmsg_type = type;
        nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        const unsigned int seq = ++m_seq;
        nlh->nlmsg_seq = seq;
        // The family leads both request headers.
        const std::size_t header = type == RTM_GETLINK ? sizeof(ifinfomsg) : sizeof(ifaddrmsg);
        auto* gen = static_cast<rtgenmsg*>(mnl_nlmsg_put_extra_header(nlh, header));
        gen->rtgen_family = AF_UNSPEC;
        // The monitor reads neither counters nor statistics; the kernel need not gather them
        // for every link (a kernel that does not know the filter ignores it).
        if (type == RTM_GETLINK) mnl_attr_put_u32(nlh, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS);
        if (mnl_socket_sendto(m_socket->get(), nlh, nlh->nlmsg_len) < 0) return Failure();
        for (;;) {
            const ssize_t n = receiveFromKernel(m_socket->fd(), m_buf.data(), m_buf.size());
            if (n < 0) return Failure();
            const int r = RunMessages(m_buf.data(), static_cast<std::size_t>(n), seq, m_portid,
                                      dumpCallback, &ctx);
            if (r == MNL_CB_STOP) return {};
            if (r < 0) return Failure();
        }
    }

    // The error the failed call left in errno (libmnl sets it too); an I/O error where none is.
    static std::error_code Failure() { return SystemError(errno != 0 ? errno : EIO); }

    std::mutex m_lock;
    std::unique_ptr<MnlSocket> m_socket;
    unsigned int m_portid = 0;
    std::vector<char> m_buf;
    unsigned int m_seq;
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
    if (!ParseChangeMessage(nlh, state->kind, row, type)) return MNL_CB_OK;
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

bool ConvertLengthToIpv4Mask(unsigned int prefixLength, std::uint32_t& mask) {
    if (prefixLength > 32) return false;
    const std::uint32_t host = prefixLength == 0 ? 0U : ~std::uint32_t{0} << (32 - prefixLength);
    mask = htonl(host);
    return true;
}

std::unique_ptr<IAdapterSource> MakeSystemAdapterSource() {
    return std::make_unique<SystemAdapterSource>();
}

std::unique_ptr<Subscription> Subscribe(ChangeKind kind, ChangeCallback callback, void* context,
                                        std::error_code& error, int receiveBufferBytes) {
    auto state = std::make_shared<SubscriptionState>();
    state->kind = kind;
    state->callback = callback;
    state->context = context;
    if (state->socket.get() == nullptr) {
        error = LastSystemError();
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
        error = LastSystemError();
        return nullptr;
    }
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) {
        error = LastSystemError();
        return nullptr;
    }
    try {
        std::thread thread([state] { subscriptionThread(state); });
        return std::make_unique<NetlinkSubscription>(state, std::move(thread));
    } catch (const std::system_error& e) {
        error = e.code();
        return nullptr;
    }
}

}  // namespace ov::platform

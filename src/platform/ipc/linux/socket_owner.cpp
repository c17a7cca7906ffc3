#include "platform/ipc/socket_owner.h"

#include <arpa/inet.h>
#include <grp.h>
#include <libmnl/libmnl.h>
#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/foundation/linux/accounts.h"

namespace ov::platform {

namespace {

// Filled through the void pointer that libmnl hands to OnDiagMessage. `found` is separate because
// uid 0 is a real answer (root), not a sign that nothing came.
struct DiagReply {
    bool found = false;
    std::uint32_t uid = 0;
    std::uint32_t inode = 0;
};

int OnDiagMessage(const nlmsghdr* nlh, void* data) {
    // The length is checked before the cast, since the fields below are read straight from the
    // receive buffer.
    if (mnl_nlmsg_get_payload_len(nlh) < sizeof(inet_diag_msg)) return MNL_CB_ERROR;
    const auto* msg = static_cast<const inet_diag_msg*>(mnl_nlmsg_get_payload(nlh));
    auto* reply = static_cast<DiagReply*>(data);
    reply->found = true;
    reply->uid = msg->idiag_uid;
    reply->inode = msg->idiag_inode;
    return MNL_CB_OK;
}

// The loopback device's index, the same in every network namespace. Datagrams to 127.0.0.1
// arrive on it, so a lookup that names it finds a socket bound to `lo` as delivery does (and an
// unbound socket as well); a lookup without one would miss the bound socket.
constexpr std::uint32_t kLoopbackIndex = 1;

// The one NETLINK_SOCK_DIAG socket of the process, kept open between lookups: opening and
// binding a netlink socket costs more than the query itself. Lookups take turns on it. A
// forked child never uses its parent's (the kernel answers the socket, so two processes on one
// would take each other's answers): it opens its own.
class DiagChannel {
public:
    static DiagChannel& Get();
    std::error_code Query(const UdpAddress& local, const UdpAddress& remote, DiagReply& reply);

private:
    DiagChannel();
    std::error_code openLocked();
    void closeLocked();
    std::error_code exchangeLocked(const UdpAddress& local, const UdpAddress& remote,
                                   DiagReply& reply);

    std::mutex m_mutex;
    mnl_socket* m_socket = nullptr;
    pid_t m_owner = 0;  // the process that opened m_socket
    unsigned int m_seq = 0;
};

DiagChannel& DiagChannel::Get() {
    // Never destroyed: lookups may still run on other threads while the process exits.
    static DiagChannel* const channel = new DiagChannel;
    return *channel;
}

DiagChannel::DiagChannel() {
    // A fork taken while another thread holds the lock would leave the child's copy held for
    // good: the lock is taken around every fork and released on both sides.
    ::pthread_atfork([] { Get().m_mutex.lock(); }, [] { Get().m_mutex.unlock(); },
                     [] { Get().m_mutex.unlock(); });
}

std::error_code DiagChannel::Query(const UdpAddress& local, const UdpAddress& remote,
                                   DiagReply& reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_socket != nullptr && m_owner != ::getpid()) {
        // The parent's socket: left to the parent, whose descriptor stays open.
        mnl_socket_close(m_socket);
        m_socket = nullptr;
    }
    if (m_socket == nullptr) {
        if (std::error_code ec = openLocked()) return ec;
    }
    const std::error_code ec = exchangeLocked(local, remote, reply);
    // Anything but an answer may leave part of one behind: the next lookup starts afresh.
    if (ec && ec != ov::platform::errc::no_socket) closeLocked();
    return ec;
}

std::error_code DiagChannel::openLocked() {
    mnl_socket* nl = mnl_socket_open2(NETLINK_SOCK_DIAG, SOCK_CLOEXEC);
    if (nl == nullptr) {
        // A sandbox without netlink sockets (systemd's RestrictAddressFamilies, a seccomp
        // filter): the process cannot ask, which nothing outside its own set-up can cause.
        if (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT || errno == EPERM || errno == EACCES)
            return make_error_code(errc::cannot_tell);
        return LastSystemError();
    }
    // The kernel answers at once; a wait this long means the answer went elsewhere, and the
    // lookup fails rather than hold its thread.
    const timeval wait{2, 0};
    if (mnl_socket_bind(nl, 0, MNL_SOCKET_AUTOPID) < 0 ||
        ::setsockopt(mnl_socket_get_fd(nl), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        const std::error_code ec = LastSystemError();
        mnl_socket_close(nl);
        return ec;
    }
    m_socket = nl;
    m_owner = ::getpid();
    return {};
}

void DiagChannel::closeLocked() {
    if (m_socket != nullptr) mnl_socket_close(m_socket);
    m_socket = nullptr;
}

// One exact-socket request: the kernel finds the socket as it would for a datagram from
// `remote` to `local`, so a socket bound to 0.0.0.0 on the port is found too.
std::error_code DiagChannel::exchangeLocked(const UdpAddress& local, const UdpAddress& remote,
                                            DiagReply& reply) {
    alignas(nlmsghdr) char buf[8192];
    nlmsghdr* nlh = mnl_nlmsg_put_header(buf);
    nlh->nlmsg_type = SOCK_DIAG_BY_FAMILY;
    nlh->nlmsg_flags = NLM_F_REQUEST;
    nlh->nlmsg_seq = ++m_seq;
    auto* req =
        static_cast<inet_diag_req_v2*>(mnl_nlmsg_put_extra_header(nlh, sizeof(inet_diag_req_v2)));
    req->sdiag_family = AF_INET;
    req->sdiag_protocol = IPPROTO_UDP;
    req->idiag_states = ~0U;
    // The lookup takes the datagram's view: its destination is the socket sought.
    req->id.idiag_dst[0] = htonl(local.address);
    req->id.idiag_dport = htons(local.port);
    req->id.idiag_src[0] = htonl(remote.address);
    req->id.idiag_sport = htons(remote.port);
    req->id.idiag_if = kLoopbackIndex;
    req->id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    req->id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (mnl_socket_sendto(m_socket, nlh, nlh->nlmsg_len) < 0) return LastSystemError();

    const unsigned int portid = mnl_socket_get_portid(m_socket);
    for (;;) {
        const ssize_t n = mnl_socket_recvfrom(m_socket, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LastSystemError();
        const int r = mnl_cb_run(buf, static_cast<size_t>(n), m_seq, portid, OnDiagMessage, &reply);
        if (r == MNL_CB_ERROR) {
            // An error answer: ENOENT for no such socket.
            if (errno == ENOENT) return make_error_code(errc::no_socket);
            return LastSystemError();
        }
        if (r == MNL_CB_STOP || reply.found) return {};
    }
}

std::error_code Diag(const UdpAddress& local, const UdpAddress& remote, DiagReply& reply) {
    return DiagChannel::Get().Query(local, remote, reply);
}

// Whether the kernel answers inet_diag for UDP at all, found once with a socket of our own:
// without the UDP diag module every request fails as if no socket existed.
bool KernelTells() {
    // Decided on the first call and kept until the process ends; the initialisation of a local
    // static runs once even when threads race for it.
    static const bool tells = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Port 0 in the bind lets the kernel choose a free port, and getsockname then reads back
        // which one it was.
        bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        DiagReply reply;
        // The port comes back in network order while Diag takes host order. The socket must stay
        // open until Diag has answered, hence the close after this step.
        ok = ok && !Diag({INADDR_LOOPBACK, ntohs(addr.sin_port)}, {INADDR_LOOPBACK, 0}, reply) &&
             reply.found;
        ::close(fd);
        return ok;
    }();
    return tells;
}

struct Account {
    bool known = false;  // the uid has a passwd entry
    std::string name;
    gid_t gid = 0;
};

// The passwd entries of socket owners, kept a few seconds: a lookup per datagram checked would
// otherwise cost more than the socket query. The groups are not kept (they are read when a
// policy asks, at identification), so a change of membership counts as soon as the user's
// entry is read again.
class Accounts {
public:
    static Accounts& Get() {
        static Accounts* const accounts = new Accounts;  // never destroyed, as DiagChannel
        return *accounts;
    }

    Account Of(std::uint32_t uid) {
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_entries.find(uid);
            if (it != m_entries.end() && now - it->second.read < kKept) return it->second.account;
        }
        Account account = Read(uid);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.size() >= kMostKept) m_entries.clear();
        m_entries[uid] = Entry{account, now};
        return account;
    }

private:
    static constexpr std::chrono::seconds kKept{5};
    static constexpr std::size_t kMostKept = 256;
    struct Entry {
        Account account;
        std::chrono::steady_clock::time_point read;
    };

    Accounts() {
        ::pthread_atfork([] { Get().m_mutex.lock(); }, [] { Get().m_mutex.unlock(); },
                         [] { Get().m_mutex.unlock(); });
    }

    static Account Read(std::uint32_t uid) {
        Account account;
        const std::optional<UserEntry> found = UserById(uid);
        if (!found) return account;
        account.known = true;
        account.name = found->name;
        account.gid = found->gid;
        return account;
    }

    std::mutex m_mutex;
    std::unordered_map<std::uint32_t, Entry> m_entries;
};

}  // namespace

std::error_code UdpSocketOwner(const UdpAddress& local, const UdpAddress& remote, bool withGroups,
                               SocketOwner& owner) {
    DiagReply reply;
    std::error_code ec = Diag(local, remote, reply);
    if (ec == ov::platform::errc::no_socket && !KernelTells())
        return make_error_code(errc::cannot_tell);
    if (ec) return ec;
    if (!reply.found) return make_error_code(errc::no_socket);
    owner = SocketOwner{};
    owner.user = std::to_string(reply.uid);
    owner.name = owner.user;
    owner.socket = reply.inode;
    owner.privileged = reply.uid == 0;

    const Account account = Accounts::Get().Of(reply.uid);
    if (!account.known) return {};
    owner.name = account.name;
    if (withGroups) {
        int count = 64;
        std::vector<gid_t> gids(static_cast<std::size_t>(count));
        while (::getgrouplist(account.name.c_str(), account.gid, gids.data(), &count) < 0 &&
               count > static_cast<int>(gids.size()) && count < 65536)
            gids.resize(static_cast<std::size_t>(count));
        gids.resize(std::min(static_cast<std::size_t>(std::max(count, 0)), gids.size()));
        for (gid_t g : gids) owner.groups.push_back(std::to_string(g));
    }
    return {};
}

std::string CurrentUser() {
    // The effective uid, so a set-uid program reports the user it acts as.
    return std::to_string(::geteuid());
}

namespace {

std::error_code IdText(const std::optional<std::uint32_t>& id, std::string& text) {
    if (!id) return make_error_code(errc::no_account);
    text = std::to_string(*id);
    return {};
}

}  // namespace

std::error_code ResolveUser(const std::string& text, std::string& user) {
    return IdText(UserId(text), user);
}

std::error_code ResolveGroup(const std::string& text, std::string& group) {
    return IdText(GroupId(text), group);
}

}  // namespace ov::platform

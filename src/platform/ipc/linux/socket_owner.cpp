/*
 * Asks the kernel over netlink which uid owns a UDP socket and turns the answer into the strings
 * of a SocketOwner. UdpSocketOwner runs Diag, whose answer OnDiagMessage stores in a DiagReply,
 * and then consults the account database for the name and groups. An answer of "no socket" is
 * passed on only if KernelTells has seen the kernel describe a socket that surely exists.
 * ResolveUser and ResolveGroup produce the same decimal ids, so results can be compared as
 * strings.
 */
#include "platform/ipc/socket_owner.h"

#include <arpa/inet.h>
#include <grp.h>
#include <libmnl/libmnl.h>
#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

namespace ov::platform {

namespace {

struct MnlCloser {
    void operator()(mnl_socket* s) const { mnl_socket_close(s); }
};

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

// One exact-socket request: the kernel finds the socket as it would for a datagram from
// `remote` to `local`, so a socket bound to 0.0.0.0 on the port is found too.
std::error_code Diag(const UdpAddress& local, const UdpAddress& remote, DiagReply& reply) {
    std::unique_ptr<mnl_socket, MnlCloser> nl(mnl_socket_open(NETLINK_SOCK_DIAG));
    if (!nl) {
        // A sandbox without netlink sockets (systemd's RestrictAddressFamilies, a seccomp
        // filter): the process cannot ask, which nothing outside its own set-up can cause.
        if (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT || errno == EPERM || errno == EACCES)
            return make_error_code(errc::cannot_tell);
        return LastSystemError();
    }
    if (mnl_socket_bind(nl.get(), 0, MNL_SOCKET_AUTOPID) < 0) return LastSystemError();

    // One buffer serves the request and then the answers, so `nlh` and `req` must not be used
    // after the first receive. The alignment lets libmnl place a message header at its start.
    alignas(nlmsghdr) char buf[8192];
    nlmsghdr* nlh = mnl_nlmsg_put_header(buf);
    nlh->nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP this is a lookup of one socket, not a listing of all of them.
    nlh->nlmsg_flags = NLM_F_REQUEST;
    nlh->nlmsg_seq = 1;
    auto* req =
        static_cast<inet_diag_req_v2*>(mnl_nlmsg_put_extra_header(nlh, sizeof(inet_diag_req_v2)));
    req->sdiag_family = AF_INET;
    req->sdiag_protocol = IPPROTO_UDP;
    // All state bits are set, so the socket's state rules nothing out.
    req->idiag_states = ~0U;
    // The lookup takes the datagram's view: its destination is the socket sought.
    req->id.idiag_dst[0] = htonl(local.address);
    req->id.idiag_dport = htons(local.port);
    req->id.idiag_src[0] = htonl(remote.address);
    req->id.idiag_sport = htons(remote.port);
    // INET_DIAG_NOCOOKIE in both halves tells the kernel not to compare the socket's cookie, which
    // we do not know.
    req->id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    req->id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (mnl_socket_sendto(nl.get(), nlh, nlh->nlmsg_len) < 0) return LastSystemError();

    const unsigned int portid = mnl_socket_get_portid(nl.get());
    for (;;) {
        const ssize_t n = mnl_socket_recvfrom(nl.get(), buf, sizeof buf);
        if (n < 0) return LastSystemError();
        // The 1 is the sequence number put in the request. libmnl checks it and the port id, so a
        // message meant for another exchange is not taken as our answer.
        const int r = mnl_cb_run(buf, static_cast<size_t>(n), 1, portid, OnDiagMessage, &reply);
        if (r == MNL_CB_ERROR) {
            // An error answer: ENOENT for no such socket.
            if (errno == ENOENT) return make_error_code(errc::no_socket);
            return LastSystemError();
        }
        // OnDiagMessage returns MNL_CB_OK, so it is `found` that ends the loop after the answer.
        // Without that test the next receive would wait for a message that a single lookup does
        // not send.
        if (r == MNL_CB_STOP || reply.found) return {};
    }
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

// sysconf may return -1 when there is no fixed limit; 16384 bytes is then the starting size, and
// the callers double it on ERANGE.
std::vector<char> PwBuffer() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 16384);
}

std::optional<std::uint32_t> Number(const std::string& text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || std::from_chars(text.data(), end, value).ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::error_code UdpSocketOwner(const UdpAddress& local, const UdpAddress& remote, bool withGroups,
                               SocketOwner& owner) {
    DiagReply reply;
    std::error_code ec = Diag(local, remote, reply);
    // "No socket" is ambiguous: it is also what a kernel without UDP diag answers. The probe runs
    // only in this case, so an ordinary successful lookup does not pay for it.
    if (ec == ov::platform::errc::no_socket && !KernelTells())
        return make_error_code(errc::cannot_tell);
    if (ec) return ec;
    if (!reply.found) return make_error_code(errc::no_socket);
    // Reset only after the lookup succeeded: on an error return the caller's `owner` is unchanged.
    owner = SocketOwner{};
    owner.user = std::to_string(reply.uid);
    owner.name = owner.user;
    owner.socket = reply.inode;
    owner.privileged = reply.uid == 0;

    std::vector<char> buf = PwBuffer();
    passwd entry{};
    passwd* found = nullptr;
    // Doubles the buffer while it is too small, up to 1 MiB: from 16384 that is six times. If no
    // entry is found, `found` stays null and the name remains the decimal uid, which is not an
    // error.
    while (::getpwuid_r(reply.uid, &entry, buf.data(), buf.size(), &found) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (found != nullptr) owner.name = found->pw_name;
    if (withGroups) {
        if (found != nullptr) {
            // getgrouplist sets `count` to the number of groups it found. For a user in 100 groups
            // the first call fails with count = 100, the vector grows from 64 to 100 and the
            // second call succeeds. These are the account's groups, the primary one included, not
            // those of the running process.
            int count = 64;
            std::vector<gid_t> gids(static_cast<std::size_t>(count));
            while (::getgrouplist(found->pw_name, found->pw_gid, gids.data(), &count) < 0 &&
                   count > static_cast<int>(gids.size()) && count < 65536)
                gids.resize(static_cast<std::size_t>(count));
            // Keeps just the entries that were written: 3 groups cut the 64 slots to 3, and a
            // count above the vector's size cannot enlarge it.
            gids.resize(std::min(static_cast<std::size_t>(std::max(count, 0)), gids.size()));
            for (gid_t g : gids) owner.groups.push_back(std::to_string(g));
        }
    }
    return {};
}

std::string CurrentUser() {
    // The effective uid, so a set-uid program reports the user it acts as.
    return std::to_string(::geteuid());
}

std::error_code ResolveUser(const std::string& text, std::string& user) {
    if (const auto id = Number(text)) {
        // Printing the parsed number drops leading zeros, "007" becoming "7", so that it equals
        // the text in SocketOwner::user. A numeric id is not looked up, so it need not belong to
        // an account.
        user = std::to_string(*id);
        return {};
    }
    std::vector<char> buf = PwBuffer();
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwnam_r(text.c_str(), &entry, buf.data(), buf.size(), &found) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (found == nullptr) return make_error_code(errc::no_account);
    user = std::to_string(found->pw_uid);
    return {};
}

std::error_code ResolveGroup(const std::string& text, std::string& group) {
    if (const auto id = Number(text)) {
        group = std::to_string(*id);
        return {};
    }
    const long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct group entry {};
    struct group* found = nullptr;
    while (::getgrnam_r(text.c_str(), &entry, buf.data(), buf.size(), &found) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (found == nullptr) return make_error_code(errc::no_account);
    group = std::to_string(found->gr_gid);
    return {};
}

}  // namespace ov::platform

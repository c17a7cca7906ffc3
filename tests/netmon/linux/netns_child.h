#pragma once
// Runs a test body in a forked child inside a network namespace of its own, so that tests that
// make kernel network events run in parallel without meeting each other. The child reports
// failed checks back through a pipe; the parent turns them into test failures.
// Forked, not started again as a role (support/child_process.h): the body is a closure over the
// test's own state, which only a fork carries into the child, and entering the namespace right
// after the fork keeps the test's own process out of it.
#include <fcntl.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace ovtest {

class ChildChecks {
public:
    explicit ChildChecks(int fd) : m_fd(fd) {}
    // Records a failed check; the parent reports it with its line.
    bool Expect(bool ok, const char* what, int line) {
        if (!ok) Send("FAIL line " + std::to_string(line) + ": " + what + "\n");
        return ok;
    }
    void Fail(const std::string& message) { Send("FAIL " + message + "\n"); }
    void Skip(const std::string& message) { Send("SKIP " + message + "\n"); }

private:
    void Send(const std::string& line) {
        const ssize_t n = ::write(m_fd, line.data(), line.size());
        (void)n;
    }
    int m_fd;
};

#define CHILD_EXPECT(checks, cond) (checks).Expect(static_cast<bool>(cond), #cond, __LINE__)

// Runs `cmd` with sh, quietly; its exit status.
inline int Sh(const std::string& cmd) {
    const int r = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Forks, enters a fresh network namespace in the child and runs `body` there. Fails the test
// on a failed check or when the child does not end within `limit`; skips when not root.
inline void RunInOwnNetns(const std::function<void(ChildChecks&)>& body,
                          std::chrono::seconds limit = std::chrono::seconds(40)) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace";
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        ChildChecks checks(fds[1]);
        if (::unshare(CLONE_NEWNET) != 0) {
            checks.Skip("cannot create a network namespace");
        } else {
            body(checks);
        }
        ::close(fds[1]);
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        report.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_FALSE(timedOut) << "the child did not finish in time";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        if (line.rfind("SKIP ", 0) == 0) GTEST_SKIP() << line.substr(5);
        ADD_FAILURE() << line;
        start = end + 1;
    }
}

// The port of this namespace's route socket that listens to `groups` (from /proc/net/netlink);
// 0 when there is none.
inline std::uint32_t NetlinkListenerPort(unsigned int groups) {
    std::FILE* f = std::fopen("/proc/net/netlink", "r");
    if (f == nullptr) return 0;
    char line[256];
    std::uint32_t port = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned long long sk = 0;
        int protocol = -1;
        unsigned int pid = 0;
        unsigned int g = 0;
        if (std::sscanf(line, "%llx %d %u %x", &sk, &protocol, &pid, &g) == 4 &&
            protocol == NETLINK_ROUTE && g == groups)
            port = pid;
    }
    std::fclose(f);
    return port;
}

// Sends a new-address message about interface 1, as the kernel would word it, to the netlink
// port from a user socket of this process; false when the send fails.
inline bool ForgeNewAddress(std::uint32_t port) {
    struct {
        nlmsghdr h;
        ifaddrmsg ifa;
    } forged{};
    forged.h.nlmsg_len = sizeof forged;
    forged.h.nlmsg_type = RTM_NEWADDR;
    forged.ifa.ifa_family = AF_INET;
    forged.ifa.ifa_index = 1;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = port;
    const bool sent = ::sendto(fd, &forged, sizeof forged, 0, reinterpret_cast<sockaddr*>(&to),
                               sizeof to) == static_cast<ssize_t>(sizeof forged);
    ::close(fd);
    return sent;
}

}  // namespace ovtest

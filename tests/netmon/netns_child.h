#pragma once
// Runs a test body in a forked child inside a network namespace of its own, so that tests that
// make kernel network events run in parallel without meeting each other. The child reports
// failed checks back through a pipe; the parent turns them into test failures.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

}  // namespace ovtest

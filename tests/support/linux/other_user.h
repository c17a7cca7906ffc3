#pragma once
// Test support: a child process that runs as another user (the caller must be root), so that a
// test meets real sockets and real processes of that user. The child is forked from the test
// program, so its job uses only system calls (no allocation, no locks). Forked rather than started
// again as a role (support/child_process.h): the job is a closure over the test's state and its
// pipes, and the identity changes in the child itself between the fork and the job.
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

namespace ovtest {

inline bool IsRoot() {
    return ::geteuid() == 0;
}

// The job runs in the child as `uid`/`gid`; it reports through `report` (write) and may wait
// on `hold` (read) until the parent releases it or ends. Its result is the child's exit code.
class ChildAs {
public:
    template <typename Job>
    ChildAs(uid_t uid, gid_t gid, const Job& job) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(uid, uid, uid) != 0)
                ::_exit(99);
            ::_exit(job(fromChild[1], toChild[0]));
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        hold_ = toChild[1];
        report_ = fromChild[0];
    }
    ~ChildAs() {
        Release();
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (report_ >= 0) ::close(report_);
    }
    ChildAs(const ChildAs&) = delete;
    ChildAs& operator=(const ChildAs&) = delete;

    // The next 32-bit value the child reported; nullopt when it ended without one.
    std::optional<std::uint32_t> Read() {
        std::uint32_t v = 0;
        std::size_t got = 0;
        while (got < sizeof v) {
            const ssize_t n = ::read(report_, reinterpret_cast<char*>(&v) + got, sizeof v - got);
            if (n <= 0) return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        return v;
    }
    // Lets a child that waits on `hold` go on.
    void Release() {
        if (hold_ >= 0) ::close(hold_);
        hold_ = -1;
    }
    // The child's exit code (-1 when it did not exit normally).
    int Wait() {
        Release();
        int st = 0;
        if (::waitpid(pid_, &st, 0) != pid_) return -1;
        done_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1, report_ = -1;
    bool done_ = false;
};

// In a child: write one 32-bit value to the parent.
inline void Report(int fd, std::uint32_t v) {
    (void)!::write(fd, &v, sizeof v);
}
// In a child: wait until the parent releases it.
inline void Hold(int fd) {
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
}

}  // namespace ovtest

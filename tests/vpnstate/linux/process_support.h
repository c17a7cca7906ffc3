#pragma once
// Child processes for the VPN state tests on Linux: forked bodies that talk to the test over
// pipes with bounded waits.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "vpnstate/state_test_support.h"
#include "vpnstate/vpnstate_test_support.h"

namespace vpntest {

// One byte at a time over a pipe, each read bounded.
class Channel {
public:
    Channel() {
        if (::pipe(fds_) != 0) std::abort();
    }
    ~Channel() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    void Send(char c = 'x') const {
        if (::write(fds_[1], &c, 1) != 1) std::abort();
    }
    // The next byte, or 0 when none arrives within `wait`.
    char Receive(std::chrono::milliseconds wait = std::chrono::seconds(10)) const {
        pollfd p{fds_[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return 0;
        char c = 0;
        return ::read(fds_[0], &c, 1) == 1 ? c : 0;
    }

private:
    int fds_[2];
};

// A forked process running `body`; its result is the exit status. Fork before the test starts
// threads of its own: the child then runs single-threaded and may use the library freely.
class Child {
public:
    explicit Child(const std::function<int()>& body) {
        pid_ = ::fork();
        if (pid_ == 0) {
            int rc = 100;
            try {
                rc = body();
            } catch (...) {
                rc = 101;
            }
            // Skip the test framework's exit handlers, which belong to the parent.
            std::_Exit(rc);
        }
        if (pid_ < 0) std::abort();
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Exit status, or -1 when it has not ended within `limit` (it is then killed), or 128+N
    // when signal N ended it.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Kill() const { ::kill(pid_, SIGKILL); }

    // Whether the child is blocked in a futex wait now (the system call it is in, as
    // /proc/PID/syscall shows it): where a named event's waiter sleeps.
    bool InFutexWait() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
        long number = -1;
        return static_cast<bool>(in >> number) && number == SYS_futex;
    }

private:
    pid_t pid_ = -1;
};

// A child's body: takes the VPN state lock, says so on `locked` and keeps the lock until
// `release` speaks (or its wait ends). 0 when it took the lock and gave it back.
inline int HoldLockUntilReleased(const Channel& locked, const Channel& release) {
    CInterProcessSync lock(kReader);
    if (!lock.initLock() || !lock.Lock()) return 1;
    locked.Send();
    release.Receive();
    return lock.Unlock() ? 0 : 2;
}

}  // namespace vpntest

#pragma once
// Test support (Linux): a writer that waits in open() on a FIFO, as a shell's `cmd > fifo` does,
// then writes its text and closes. WaitUntilOpening() returns once the writer's thread is in
// that open (read from /proc), so the reader under test meets a writer that is already waiting.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace ovtest {

class FifoWriter {
public:
    FifoWriter(std::string path, std::string text)
        : path_(std::move(path)), text_(std::move(text)), thread_([this] { Run(); }) {}
    ~FifoWriter() {
        // A writer nobody opened the FIFO for is let go, so the test ends either way.
        if (!done_.load()) {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            thread_.join();
            if (fd >= 0) ::close(fd);
        } else {
            thread_.join();
        }
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    // True once the writer's thread sits in its open(), false if it is not there within `wait`.
    bool WaitUntilOpening(std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t tid = tid_.load();
            if (tid != 0) {
                std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
                long number = -1;
                if (f >> number && number == SYS_openat) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // True when the writer's open completed and it finished within `wait` (its text written
    // or refused). A writer nobody took stays waiting, so this is false after `wait`.
    bool FinishesWithin(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!done_.load()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Whether the writer wrote all of its text.
    bool Wrote() {
        thread_.join();
        thread_ = std::thread([] {});
        return wrote_;
    }

private:
    void Run() {
        // A reader that closes early gives EPIPE here, not a signal that ends the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        tid_.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            wrote_ = ::write(fd, text_.data(), text_.size()) == static_cast<ssize_t>(text_.size());
            ::close(fd);
        }
        done_.store(true);
    }

    std::string path_;
    std::string text_;
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> done_{false};
    bool wrote_ = false;
    std::thread thread_;
};

}  // namespace ovtest

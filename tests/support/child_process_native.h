#pragma once
// Test support: the system's half of a child process (tests/support/{linux,win32}/
// child_process.cpp): starting it with its pipes, blocking reads and writes, a bounded wait, an
// immediate end. Not thread-safe but for the reads, which each have a thread of their own.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace ovtest::detail {

class NativeProcess {
public:
    NativeProcess(const std::vector<std::string>& argv, const ProcessOptions& options);
    ~NativeProcess();  // closes what is left; the owner has reaped the process by then
    NativeProcess(const NativeProcess&) = delete;
    NativeProcess& operator=(const NativeProcess&) = delete;

    bool started() const;
    unsigned long pid() const;
    bool hasStdout() const;
    bool hasStderr() const;

    // Blocks until some output (returns its size) or the pipe's end (0).
    std::size_t Read(bool fromStderr, char* into, std::size_t size);
    bool Write(const char* data, std::size_t size);
    void CloseStdin();
    // Linux: ends a Read of stdout that is under way (it returns 0) and every later one; then
    // CloseStdout closes this end, so that the child's next write meets a broken pipe.
    void StopReadingStdout();
    void CloseStdout();

    // The exit status once it has ended within `limit`, else Process::kStillRunning.
    int Wait(std::chrono::milliseconds limit);
    void Kill();
    void Suspend();
    void Resume();
    void Signal(int sig);

private:
    struct State;
    State* m_state;
};

// The program's own command line, split as its main would see it.
std::vector<std::string> OwnArguments();
std::string OwnPath();
[[noreturn]] void ExitNow(int status);

}  // namespace ovtest::detail

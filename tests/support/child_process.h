#pragma once
// Test support: child processes on both platforms. A Process runs a program with arguments,
// environment additions, a working directory and its standard streams on pipes; a ChildProcess
// is this test program started again to play one registered role (OVTEST_CHILD_ROLE), which
// shares nothing with the test but what the system shares: named objects, files, the pipes.
//
// A role runs in place of the tests: a listener added to the test framework at start-up sees
// `--ov-child-role=NAME` on the command line when the tests are about to run, runs the role and
// ends the process with its result. So a role may use the library freely (it is a fresh process,
// started by exec on Linux and CreateProcessW on Windows), and talks to its test over its
// standard input and output: one line each way is the usual handshake ("ready", "release").
//
// Every wait is bounded; a process still running when its owner goes is killed and reaped.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ovtest {

// What a role receives: the arguments that follow its name. Its result is the exit status.
using ChildRoleBody = int (*)(const std::vector<std::string>& args);

// Registers `body` under `name`; returns true, for use in a static initialiser.
bool RegisterChildRole(const char* name, ChildRoleBody body);

// Defines and registers a role: OVTEST_CHILD_ROLE(writer) { ...; return 0; }
#define OVTEST_CHILD_ROLE(name)                                          \
    static int OvChildRole_##name(const std::vector<std::string>& args); \
    [[maybe_unused]] static const bool ovChildRoleRegistered_##name =    \
        ::ovtest::RegisterChildRole(#name, &OvChildRole_##name);         \
    static int OvChildRole_##name([[maybe_unused]] const std::vector<std::string>& args)

// Inside a role: the next line of standard input without its newline, or nothing at its end.
std::optional<std::string> ReadParentLine();
// Inside a role: one line to standard output, flushed at once.
void TellParent(const std::string& line);
// Inside a role: reads lines until `line` arrives; false when the input ends first.
bool AwaitParentLine(const std::string& line);

struct ProcessOptions {
    std::vector<std::string> env;  // NAME=VALUE, added to (or replacing in) this process's own
    bool replaceEnv = false;       // the child's environment is `env` alone
    std::string dir;               // working directory (empty: this one)
    bool pipeStdin = true;         // otherwise the child reads an empty input
    bool captureStderr = false;    // otherwise its standard error is this process's
    bool stdoutClosed = false;     // stdout is a pipe nobody reads from (its first write fails)
    bool defaultSigpipe = false;   // Linux: SIGPIPE at its default, as a shell starts a program
};

namespace detail {
class NativeProcess;
}

class Process {
public:
    // A status that is not an exit code: the process did not end within the wait.
    static constexpr int kStillRunning = -1;
    // The status Kill() leaves, the same on both systems (128 + SIGKILL on Linux).
    static constexpr int kKilled = 137;

    // argv[0] is the program, as the system names it (on Windows, under Wine: "Z:/...").
    explicit Process(std::vector<std::string> argv, ProcessOptions options = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const;
    unsigned long pid() const;

    // Writes to its standard input (false once it is closed or broken); Close ends it.
    bool Write(const std::string& text);
    bool WriteLine(const std::string& line) { return Write(line + "\n"); }
    void CloseStdin();
    // Linux: stops reading its standard output and closes this end: its next write there meets
    // a broken pipe.
    void CloseStdout();

    // The next line of standard output within `limit`, without its newline.
    std::optional<std::string> Line(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Reads lines until one equals `line`; false when none did within `limit`.
    bool WaitForLine(const std::string& line,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

    // The exit status (128 + N when signal N ended it on Linux), or kStillRunning when it has
    // not ended within `limit`; the process is left running then.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Closes its input, waits for its end (killing it after `limit`) and for the rest of its
    // output. The exit status, or kStillRunning when it had to be killed.
    int Finish(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Ends it at once, wherever it is (as a crash would), and reaps it.
    void Kill();
    // Stops and restarts it where it is (Linux: SIGSTOP/SIGCONT; Windows: its main thread).
    void Suspend();
    void Resume();
    // Linux: sends signal `sig`.
    void Signal(int sig);

    // All standard output (and error, when captured) read so far, lines taken by Line() too.
    std::string out() const;
    std::string err() const;

private:
    struct Stream {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::string text;
        std::size_t consumed = 0;
        bool ended = true;
        std::thread reader;
    };
    void StartReader(Stream& s, bool isErr);
    void JoinReaders();

protected:
    // The test framework's main prints a line of its own before a role runs: Line() leaves it.
    bool m_skipFrameworkBanner = false;

private:
    std::unique_ptr<detail::NativeProcess> m_native;
    Stream m_out, m_err;
};

// This test program, started again to play `role` with `args` after it.
class ChildProcess : public Process {
public:
    explicit ChildProcess(const std::string& role, std::vector<std::string> args = {},
                          ProcessOptions options = {});
};

// The path of this test program, as the system names it.
std::string SelfPath();

}  // namespace ovtest

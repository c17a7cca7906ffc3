// `ovrt lzs` with its standard output on a terminal: a pseudo-terminal made by the test, as a
// shell in a terminal window would hand it over.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lzs/lzs_reference.h"

namespace {

using namespace std::chrono_literals;

struct TerminalRun {
    int exitCode = -1;
    std::string terminal;  // what reached the terminal
    std::string err;
};

// Reads fd into `into` until end of input (a pseudo-terminal's master reports EIO once the
// last slave is closed) or the deadline, which only bounds a broken run.
void Drain(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        into.append(buf, static_cast<std::size_t>(n));
    }
}

// `ovrt lzs ARGS...` with stdout on a new pseudo-terminal in raw mode (bytes pass unchanged),
// stdin from `input` in an unnamed file (a tool that refuses before reading leaves a pipe's
// writer with SIGPIPE) and stderr on a pipe.
TerminalRun RunOnTerminal(std::vector<std::string> args, const std::string& input) {
    TerminalRun r;
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return r;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    const int in = ::memfd_create("lzs-input", MFD_CLOEXEC);
    int err[2];
    if (in < 0 || ::pipe2(err, O_CLOEXEC) != 0) return r;
    if (::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        ::lseek(in, 0, SEEK_SET) != 0) {
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string tool = OVRT_TOOL_PATH;
    args.insert(args.begin(), {tool, "lzs"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string env[] = {"OVRUNTIME_JOURNAL_SOCKET=/nonexistent",
                         "OVRUNTIME_SYSLOG_SOCKET=/nonexistent", "LC_ALL=C"};
    char* envp[] = {env[0].data(), env[1].data(), env[2].data(), nullptr};
    pid_t pid = -1;
    const bool started =
        ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in);
    ::close(slave);
    ::close(err[1]);
    if (started) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        Drain(master, r.terminal, deadline);
        Drain(err[0], r.err, deadline);
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            r.exitCode = WEXITSTATUS(status);
        }
    }
    ::close(master);
    ::close(err[0]);
    return r;
}

TEST(LzsTerminal, CompressRefusesATerminalUnlessForced) {
    const std::string plain = "a line for the terminal, a line for the terminal\n";
    const lzstest::Bytes stream =
        lzstest::ReferenceCompress(lzstest::Bytes(plain.begin(), plain.end()));

    const TerminalRun refused = RunOnTerminal({"compress"}, plain);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("terminal"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.terminal, "");

    for (const char* force : {"-f", "--force"}) {
        SCOPED_TRACE(force);
        const TerminalRun forced = RunOnTerminal({"compress", force}, plain);
        EXPECT_EQ(forced.exitCode, 0) << forced.err;
        EXPECT_EQ(forced.terminal, std::string(stream.begin(), stream.end()));
    }

    // Plaintext is what a terminal is for: decompress writes it without being asked.
    const TerminalRun back =
        RunOnTerminal({"decompress"}, std::string(stream.begin(), stream.end()));
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(back.terminal, plain);
}

}  // namespace

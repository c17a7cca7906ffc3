#pragma once
// Test support (Linux): `ovrt` as a child process, started the way a shell starts it (SIGPIPE at
// its default), with its standard streams on pipes, a chosen environment and working directory.
// Either run to its end (RunTool) or kept running while the test reads its lines (ToolProcess).
// The including target defines OVRT_TOOL_PATH.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovtest {

using namespace std::chrono_literals;

struct Spawn {
    std::vector<std::string> args;  // after "ovrt"
    std::vector<std::string> env;   // NAME=VALUE added to the quiet logger settings
    std::string input;              // written to stdin, which is then closed
    std::string dir;                // working directory (empty: this one)
    bool stdoutClosed = false;      // stdout is a pipe nobody reads from
    std::string asUser;             // run as this user and group (setpriv; the caller is root)
    std::string asGroup;
};

class ToolProcess {
public:
    explicit ToolProcess(Spawn s) {
        int inPipe[2], outPipe[2], errPipe[2];
        if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
            ::pipe2(errPipe, O_CLOEXEC) != 0)
            return;
        // A stdout nobody reads is closed before the child starts, so its very first write
        // meets a broken pipe: closed later, that write could land in the pipe's buffer first.
        if (s.stdoutClosed) {
            ::close(outPipe[0]);
            outPipe[0] = -1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        if (!s.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, s.dir.c_str());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

        std::string tool = OVRT_TOOL_PATH;
        std::string program = tool;
        std::vector<std::string> prefix;
        if (!s.asUser.empty()) {
            program = "/usr/bin/setpriv";
            prefix = {program, "--reuid=" + s.asUser, "--regid=" + s.asGroup, "--init-groups"};
        }
        std::vector<char*> argv;
        for (std::string& a : prefix) argv.push_back(a.data());
        argv.push_back(tool.data());
        for (std::string& a : s.args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The children's records go nowhere rather than into the machine's log.
        std::vector<std::string> env = {"OVRUNTIME_JOURNAL_SOCKET=/nonexistent",
                                        "OVRUNTIME_SYSLOG_SOCKET=/nonexistent", "LC_ALL=C"};
        for (std::string& e : s.env) env.push_back(e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(inPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        // Input small enough for the pipe's buffer, so this never blocks.
        if (!s.input.empty() && pid_ > 0) {
            (void)!::write(inPipe[1], s.input.data(), s.input.size());
        }
        ::close(inPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
    }
    ~ToolProcess() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void Signal(int sig) const { ::kill(pid_, sig); }
    // Nobody reads the child's stdout any more: its next write meets a broken pipe.
    void CloseStdout() {
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    // The next line of stdout within `wait`, without its newline.
    std::optional<std::string> Line(std::chrono::milliseconds wait = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const std::size_t nl = out.find('\n', consumed_);
            if (nl != std::string::npos) {
                std::string line = out.substr(consumed_, nl - consumed_);
                consumed_ = nl + 1;
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(out_, out, left)) return std::nullopt;
        }
    }

    // Waits for the exit (SIGKILL after `wait`) and collects the rest of the output. The exit
    // status, or 128 + the signal that ended the child, or -1 when it had to be killed.
    int Finish(std::chrono::milliseconds wait = 20000ms) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (ReadSome(out_, out, 10ms) || ReadSome(err_, err, 10ms) || !Exited()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
                return -1;
            }
        }
        while (ReadSome(out_, out, 0ms) || ReadSome(err_, err, 0ms)) {
        }
        if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    std::string out, err;

private:
    bool Exited() {
        if (status_ >= 0) return true;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
        return status_ >= 0;
    }
    static bool ReadSome(int fd, std::string& into, std::chrono::milliseconds wait) {
        if (fd < 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int status_ = -1;
    int out_ = -1, err_ = -1;
    std::size_t consumed_ = 0;
};

struct Outcome {
    int exit;
    std::string out, err;
};

inline Outcome RunTool(Spawn s) {
    ToolProcess p(std::move(s));
    const int exit = p.Finish();
    return {exit, p.out, p.err};
}

inline Outcome RunTool(std::vector<std::string> args) {
    Spawn s;
    s.args = std::move(args);
    return RunTool(std::move(s));
}

}  // namespace ovtest

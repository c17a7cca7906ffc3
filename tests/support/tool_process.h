#pragma once
// Test support: the one way a test runs `ovrt`, on both platforms: a child process with its
// standard streams on pipes, a chosen environment and working directory, started on Linux the
// way a shell starts it (SIGPIPE at its default, the logger's sockets pointed nowhere, the C
// locale). Either run to its end (RunTool) or kept running while the test reads its lines
// (ToolProcess). The pipes, reads and bounded waits are the shared process helper's
// (support/child_process.h). The including target defines OVRT_TOOL_PATH, as the program sees
// it (on Wine's Z: drive under Windows).
#ifndef _WIN32
#include <sys/types.h>
#endif

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

#ifndef OVRT_TOOL_PATH
#define OVRT_TOOL_PATH ""  // a build without the tool, whose tests skip
#endif

namespace ovtest {

using namespace std::chrono_literals;

struct Spawn {
    std::vector<std::string> args;  // after "ovrt"
    std::vector<std::string> env;   // NAME=VALUE added to the quiet logger settings
    std::string input;              // written to stdin, which is then closed
    std::string dir;                // working directory (empty: this one)
    bool stdoutClosed = false;      // stdout is a pipe nobody reads from
    std::string asUser;             // Linux: run as this user and group (setpriv; as root)
    std::string asGroup;
    std::chrono::milliseconds limit = 20000ms;  // RunTool kills the child after this
};

class ToolProcess {
public:
    explicit ToolProcess(Spawn s) : m_process(Command(s), Options(s)) {
        // Input small enough for the pipe's buffer, so this never blocks.
        if (!s.input.empty()) m_process.Write(s.input);
        m_process.CloseStdin();
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool ok() const { return m_process.started(); }
#ifndef _WIN32
    pid_t pid() const {
        return static_cast<pid_t>(m_process.pid());
    }
#endif
    void Signal(int sig) {
        m_process.Signal(sig);
    }
    // Nobody reads the child's stdout any more: its next write meets a broken pipe.
    void CloseStdout() {
        m_process.CloseStdout();
    }

    // The next line of stdout within `wait`, without its newline.
    std::optional<std::string> Line(std::chrono::milliseconds wait = 5000ms) {
        return m_process.Line(wait);
    }

    // Waits for the exit (SIGKILL after `wait`) and collects the rest of the output. The exit
    // status, or 128 + the signal that ended the child, or -1 when it had to be killed.
    int Finish(std::chrono::milliseconds wait = 20000ms) {
        const int status = m_process.Finish(wait);
        out = m_process.out();
        err = m_process.err();
        return status;
    }

    std::string out, err;  // all of its output, once Finish has returned

private:
    static std::vector<std::string> Command(const Spawn& s) {
        std::vector<std::string> argv;
        if (!s.asUser.empty())
            argv = {"/usr/bin/setpriv", "--reuid=" + s.asUser, "--regid=" + s.asGroup,
                    "--init-groups"};
        argv.emplace_back(OVRT_TOOL_PATH);
        argv.insert(argv.end(), s.args.begin(), s.args.end());
        return argv;
    }
    static ProcessOptions Options(const Spawn& s) {
        ProcessOptions o;
#ifdef _WIN32
        // A Windows program needs the system's own variables: `env` is added to this process's.
        o.env = s.env;
#else
        // The children's records go nowhere rather than into the machine's log.
        o.env = {"OVRUNTIME_JOURNAL_SOCKET=/nonexistent", "OVRUNTIME_SYSLOG_SOCKET=/nonexistent",
                 "LC_ALL=C"};
        o.env.insert(o.env.end(), s.env.begin(), s.env.end());
        o.replaceEnv = true;
#endif
        o.dir = s.dir;
        o.captureStderr = true;
        o.stdoutClosed = s.stdoutClosed;
        o.defaultSigpipe = true;
        return o;
    }

    Process m_process;
};

struct Outcome {
    int exit;
    std::string out, err;
};

inline Outcome RunTool(Spawn s) {
    const std::chrono::milliseconds limit = s.limit;
    ToolProcess p(std::move(s));
    const int exit = p.Finish(limit);
    return {exit, p.out, p.err};
}

inline Outcome RunTool(std::vector<std::string> args) {
    Spawn s;
    s.args = std::move(args);
    return RunTool(std::move(s));
}

// `text` with each "\r\n" read as "\n": the Windows tool ends its text lines so, the Linux one
// does not.
inline std::string Unix(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

}  // namespace ovtest

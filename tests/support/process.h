#pragma once
// Test support: run a program of this build as a child process, with given standard input,
// capturing its standard output and error, on both platforms. On Windows (under Wine) the child
// is a Windows process of the same prefix and wineserver, so it shares named objects and the
// registry with the test; pass paths as the program sees them (OVRT_TOOL_PATH, for instance, is
// "Z:/.../bin/ovrt.exe" there). `dir`, when given, is the child's working directory.
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include "foundation/text_convert.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace ovtest {

struct ProcessResult {
    int exitCode = -1;  // -1: the program could not be started or did not exit normally
    std::string out;
    std::string err;
};

#if defined(_WIN32)

namespace detail {

// One argument quoted as the C runtime splits a command line back into argv.
inline std::wstring QuoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++slashes;
            ++i;
        }
        if (i == arg.size()) {
            q.append(slashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            q.append(slashes * 2 + 1, L'\\');
        } else {
            q.append(slashes, L'\\');
        }
        q.push_back(arg[i]);
    }
    q.push_back(L'"');
    return q;
}

inline void ReadAll(HANDLE h, std::string& into) {
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) into.append(buf, n);
}

}  // namespace detail

// args[0] is the program; `input` is written to its standard input, which is then closed.
inline ProcessResult RunProcess(const std::vector<std::string>& args, const std::string& input = {},
                                const std::string& dir = {}) {
    ProcessResult r;
    if (args.empty()) return r;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE inR, inW, outR, outW, errR, errW;
    if (!::CreatePipe(&inR, &inW, &sa, 0)) return r;
    ::CreatePipe(&outR, &outW, &sa, 0);
    ::CreatePipe(&errR, &errW, &sa, 0);
    // The test's own ends are not inherited.
    ::SetHandleInformation(inW, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errR, HANDLE_FLAG_INHERIT, 0);

    std::wstring cmd;
    for (const std::string& a : args) {
        if (!cmd.empty()) cmd.push_back(L' ');
        cmd += detail::QuoteArgument(ov::Utf8ToWide(a));
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inR;
    si.hStdOutput = outW;
    si.hStdError = errW;
    PROCESS_INFORMATION pi{};
    const std::wstring program = ov::Utf8ToWide(args[0]);
    const std::wstring cwd = ov::Utf8ToWide(dir);
    const BOOL started = ::CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, dir.empty() ? nullptr : cwd.c_str(), &si, &pi);
    ::CloseHandle(inR);
    ::CloseHandle(outW);
    ::CloseHandle(errW);
    if (started) {
        std::thread out([&] { detail::ReadAll(outR, r.out); });
        std::thread err([&] { detail::ReadAll(errR, r.err); });
        DWORD written = 0;
        if (!input.empty()) {
            ::WriteFile(inW, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        }
        ::CloseHandle(inW);
        out.join();
        err.join();
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(pi.hProcess, &code)) r.exitCode = static_cast<int>(code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    } else {
        ::CloseHandle(inW);
    }
    ::CloseHandle(outR);
    ::CloseHandle(errR);
    return r;
}

#else

inline ProcessResult RunProcess(const std::vector<std::string>& args, const std::string& input = {},
                                const std::string& dir = {}) {
    ProcessResult r;
    if (args.empty()) return r;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return r;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (!dir.empty()) ::posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc == 0) {
        // A writer thread, so that a child filling its output pipe never blocks our write.
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < input.size()) {
                const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(in[1]);
        });
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* sinks[2] = {&r.out, &r.err};
        int open = 2;
        while (open > 0 && ::poll(fds, 2, -1) >= 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        writer.join();
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            r.exitCode = WEXITSTATUS(status);
    } else {
        ::close(in[1]);
    }
    ::close(out[0]);
    ::close(err[0]);
    return r;
}

#endif

}  // namespace ovtest

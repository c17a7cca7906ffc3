#pragma once
// ovrt.exe as a child process under Wine: CreateProcessW with its standard streams on pipes.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace tooltest {

struct Outcome {
    int exit = -1;
    std::string out, err;
};

inline std::wstring Wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                                        nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// One argument quoted as CommandLineToArgvW reads it back.
inline std::wstring Quote(const std::wstring& a) {
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
    std::wstring q = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : a) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        q.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        q += c;
    }
    q.append(2 * slashes, L'\\');
    return q + L"\"";
}

inline std::string ReadAll(HANDLE h) {
    std::string s;
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
    return s;
}

// Runs ovrt.exe ARGS with `input` on stdin; its exit status and output.
inline Outcome RunTool(const std::vector<std::string>& args, const std::string& input = "") {
    Outcome r;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (!::CreatePipe(&inRead, &inWrite, &inherit, 0) ||
        !::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !::CreatePipe(&errRead, &errWrite, &inherit, 0))
        return r;
    ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = Quote(Wide(OVRT_TOOL_PATH));
    for (const std::string& a : args) line += L" " + Quote(Wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &si, &pi);
    ::CloseHandle(inRead);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (started) {
        DWORD written = 0;
        if (!input.empty())
            ::WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    }
    ::CloseHandle(inWrite);
    if (!started) {
        ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        return r;
    }
    std::thread errReader([&] { r.err = ReadAll(errRead); });
    r.out = ReadAll(outRead);
    errReader.join();
    if (::WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 99);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    r.exit = static_cast<int>(code);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    return r;
}

// True when ovrt.exe was built with `command` (it has the commands of the subsystems built).
inline bool HasCommand(const std::string& command) {
    return RunTool({"--help"}).out.find("\n  " + command + " ") != std::string::npos;
}

}  // namespace tooltest

/*
 * Starts a program with its standard output on a pipe, gathers the output until the pipe ends,
 * then takes the exit code.
 */
#pragma once
// Test support (Windows): runs a program of the build and takes what it prints.
#include <windows.h>

#include <string>

#include "foundation/text_convert.h"

namespace ovtest {

inline constexpr int kToolMissing = -2;

struct ToolRun {
    // Stays -1 when the pipe or the process cannot be created.
    int status = -1;  // exit code; kToolMissing when the program does not exist
    std::string out;  // standard output
};

inline ToolRun RunTool(const std::string& program, const std::wstring& args) {
    ToolRun r;
    const std::wstring path = ov::Utf8ToWide(program);
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        r.status = kToolMissing;
        return r;
    }
    // Inheritable, so that the child can receive the write end; the read end is then withheld from
    // it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return r;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    // Quotes keep a path with spaces as one argument; CreateProcessW may write into this buffer.
    std::wstring command = L"\"" + path + L"\" " + args;
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &si, &pi);
    ::CloseHandle(writeEnd);
    // With the write end closed here, reading ends once the child's side closes. Reading precedes
    // waiting because a child blocked on a full pipe would not exit.
    if (started) {
        char buf[4096];
        DWORD n = 0;
        while (::ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) r.out.append(buf, n);
        ::WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 1;
        ::GetExitCodeProcess(pi.hProcess, &code);
        r.status = static_cast<int>(code);
        ::CloseHandle(pi.hProcess);
        ::CloseHandle(pi.hThread);
    }
    ::CloseHandle(readEnd);
    return r;
}

}  // namespace ovtest

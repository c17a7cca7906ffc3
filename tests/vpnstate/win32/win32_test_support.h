#pragma once
// Helpers for the VPN state tests on Windows: a private object namespace per test, flags
// between processes, and this test program started again as a child that plays one role.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "vpnstate/vpnstate_test_support.h"

namespace vpnwin {

// A user that is neither the test's nor an administrator.
inline constexpr const char* kForeignOwner = "S-1-5-21-7-7-7-1005";

inline std::wstring Widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

using vpntest::ScopedNamespace;
using vpntest::WaitUntil;

// A flag another process of the test raises: a named manual-reset event under the namespace.
class Flag {
public:
    explicit Flag(const char* what) {
        const char* prefix = std::getenv("OVRUNTIME_NAMESPACE");
        const std::string name = std::string("flag.") + (prefix != nullptr ? prefix : "") + what;
        handle_ = ::CreateEventW(nullptr, TRUE, FALSE, Widen(name).c_str());
    }
    ~Flag() {
        if (handle_ != nullptr) ::CloseHandle(handle_);
    }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;
    void Raise() const { ::SetEvent(handle_); }
    bool WaitRaised(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return ::WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }

private:
    HANDLE handle_ = nullptr;
};

// The role this process plays when a test started it as a child, or empty.
inline std::string ChildRole() {
    const std::wstring line = ::GetCommandLineW();
    const std::wstring key = L"--vpnstate-role=";
    const std::size_t at = line.find(key);
    if (at == std::wstring::npos) return {};
    std::string role;
    for (std::size_t i = at + key.size(); i < line.size() && line[i] != L' '; ++i)
        role.push_back(static_cast<char>(line[i]));
    return role;
}

// This test program, started again to play `role` (see child_roles.cpp).
class Child {
public:
    explicit Child(const std::string& role) {
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) +
                               L"\" --gtest_also_run_disabled_tests "
                               L"--gtest_filter=DISABLED_VpnStateChild.Run --vpnstate-role=" +
                               Widen(role);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info)) {
            thread_ = info.hThread;
            process_ = info.hProcess;
        }
    }
    ~Child() {
        if (process_ != nullptr) {
            if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
                ::TerminateProcess(process_, 99);
            ::WaitForSingleObject(process_, 10000);
            ::CloseHandle(process_);
            ::CloseHandle(thread_);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return process_ != nullptr; }
    // Exit code, or -1 when it has not ended within `limit`.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }
    // Ends it at once, wherever it is (as a crash would).
    void Terminate() const {
        ::TerminateProcess(process_, 77);
        ::WaitForSingleObject(process_, 10000);
    }

    // Stops or restarts its main thread wherever it is.
    void Suspend() const { ::SuspendThread(thread_); }
    void Resume() const { ::ResumeThread(thread_); }

private:
    HANDLE process_ = nullptr;
    HANDLE thread_ = nullptr;
};

}  // namespace vpnwin

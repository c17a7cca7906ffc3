// `ovrt.exe vpnstate` between processes: publish in one seen by show in another and by a
// reader here, watch printing one line per notification.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "vpnstate/state_test_support.h"
#include "win32_test_support.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kReader = static_cast<INTER_PROCESS_ROLE>(1);

#if defined(OVRT_TOOL_PATH)
constexpr const char* kToolPath = OVRT_TOOL_PATH;
#else
constexpr const char* kToolPath = nullptr;
#endif

// The null test comes first, so a build without OVRT_TOOL_PATH never hands a null path to Widen;
// the tests then skip instead of failing.
bool ToolBuilt() {
    return kToolPath != nullptr &&
           ::GetFileAttributesW(vpnwin::Widen(kToolPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The tool as a child process with its standard output on a pipe.
class Tool {
public:
    explicit Tool(const std::string& args) {
        // Both pipe ends start out inheritable because the child needs the write end; the read end
        // is then made private to this process, so the child gets no copy of it.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // This process closes its copy once the child has been started. While a copy stayed open
        // here, the pipe would not break when the tool ends, and Line would poll until its
        // deadline instead of returning early.
        HANDLE write = nullptr;
        if (!::CreatePipe(&read_, &write, &inherit, 0)) return;
        ::SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        // CreateProcessW may write into the command line, so it gets a mutable buffer. The path is
        // quoted in case it holds spaces; `args` goes in as it is, for the child to split.
        std::wstring command =
            L"\"" + vpnwin::Widen(kToolPath) + L"\" vpnstate " + vpnwin::Widen(args);
        PROCESS_INFORMATION info{};
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &info)) {
            ::CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
        ::CloseHandle(write);
    }
    ~Tool() {
        // Still set when Wait was not called or timed out, for instance after a failed ASSERT; the
        // tool is then ended here so that it does not outlive the test.
        if (process_ != nullptr) {
            ::TerminateProcess(process_, 99);
            ::CloseHandle(process_);
        }
        if (read_ != nullptr) ::CloseHandle(read_);
    }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // The next output line (without its line end), or nullopt when none comes within `wait`.
    std::optional<std::string> Line(std::chrono::milliseconds wait = 10s) {
        // ReadFile on an anonymous pipe blocks with no time limit, so this polls with
        // PeekNamedPipe and reads only once bytes are there.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            // The buffer is searched before the deadline is checked, so a line already received is
            // returned even with a wait of zero. With "a\r\nb" buffered, this returns "a" and
            // keeps "b" until its line end arrives.
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            DWORD available = 0;
            if (!::PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr))
                return std::nullopt;  // the tool ended and its output is all read
            if (available == 0) {
                ::Sleep(5);
                continue;
            }
            char chunk[512];
            DWORD got = 0;
            if (!::ReadFile(read_, chunk, sizeof chunk, &got, nullptr) || got == 0)
                return std::nullopt;
            buffer_.append(chunk, got);
        }
    }
    // Returns the exit status, or -1 on a time-out, which leaves the handle for the destructor.
    // Success closes the handle, so call it only once after that; Line still works, as the pipe is
    // separate.
    int Wait(std::chrono::milliseconds limit = 20s) {
        if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        ::CloseHandle(process_);
        process_ = nullptr;
        return static_cast<int>(code);
    }

private:
    HANDLE process_ = nullptr;
    HANDLE read_ = nullptr;
    // Bytes read from the pipe but not yet returned: one read may bring several lines or part of
    // one.
    std::string buffer_;
};

class Counter : public IVpnStateChangeObserver {
public:
    void OnVpnStateChange() override { ++calls; }
    // Atomic because the reader's thread increments it while the test's thread polls it.
    std::atomic<int> calls{0};
};

}  // namespace

TEST(VpnstateToolWin32, PublishInOneProcessIsSeenByShowInAnotherAndByAReader) {
    if (!ToolBuilt()) GTEST_SKIP() << "ovrt.exe is not built in this tree";
    vpnwin::ScopedNamespace ns;
    bool ok = false;
    CInterModuleVPNStateReaderWriter writer(ok, INTER_PROCESS_ROLE_WRITER);
    ASSERT_TRUE(ok);
    CInterModuleVPNStateReader reader(ok, kReader);
    ASSERT_TRUE(ok);
    Counter counter;
    ASSERT_EQ(reader.RegisterForVpnStateChangeNotification(&counter), OV_S_OK);
    ASSERT_EQ(reader.Start(), OV_S_OK);
    // The reader thread is in its wait once a pulse of ours has reached it.
    ASSERT_TRUE(vpntest::PulseUntilNotified(counter));
    // PulseUntilNotified has already raised the count, so the publish is judged by the increase
    // from here.
    const int before = counter.calls.load();

    Tool publish("publish f0=7 f4=4294967295");
    EXPECT_EQ(publish.Line(), "f0=7 f1=0 f2=0 f3=2 f4=4294967295");
    EXPECT_EQ(publish.Wait(), 0);
    EXPECT_TRUE(vpnwin::WaitUntil([&] { return counter.calls.load() >= before + 1; }, 3s));
    auto state = std::make_unique<VPNSharedState>();
    reader.GetVPNState(*state);
    EXPECT_EQ(state->field0, 7u);
    EXPECT_EQ(state->details.field0, 4294967295u);
    // The tool does not print this field, so only reading the record itself shows that publish
    // left it alone.
    EXPECT_EQ(state->details.field1, 5u) << "the rest of the record is kept";

    Tool show("show");
    EXPECT_EQ(show.Line(), "f0=7 f1=0 f2=0 f3=2 f4=4294967295");
    EXPECT_EQ(show.Wait(), 0);
    Tool json("show --json");
    EXPECT_EQ(json.Line(), R"({"f0":7,"f1":0,"f2":0,"f3":2,"f4":4294967295})");
    EXPECT_EQ(json.Wait(), 0);
    EXPECT_EQ(reader.Stop(), OV_S_OK);
}

TEST(VpnstateToolWin32, WatchPrintsOneLinePerNotificationAndEndsAtItsCount) {
    if (!ToolBuilt()) GTEST_SKIP() << "ovrt.exe is not built in this tree";
    vpnwin::ScopedNamespace ns;
    bool ok = false;
    // Held for the whole test, so the region and its record last while the tool starts and ends.
    CSharedMemory region(kReader, ok);
    ASSERT_TRUE(ok);
    Tool watch("watch --count 2 --timeout 30");
    auto state = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*state);
    std::vector<std::string> lines;
    // Each try writes a new value, so a line tells which write it shows. If the pulse for 100 is
    // missed, the one for 101 can give the first line; the loop stops at two lines or after 60
    // tries.
    for (std::uint32_t v = 100; v < 160 && lines.size() < 2; ++v) {
        state->field2 = v;
        unsigned int size = sizeof *state;
        ASSERT_TRUE(region.WriteToSharedMemory(state.get(), size));
        CInterProcessSync event(kReader);
        ASSERT_TRUE(event.initEvent() && event.SignalAll());
        // A pulse before the watcher waits is missed; then the next one counts.
        if (auto line = watch.Line(700ms)) {
            // A line may come after the next write: it shows a value written by then.
            bool written = false;
            // With v at 102, a line showing 100, 101 or 102 passes, and 103 would fail.
            for (std::uint32_t w = 100; w <= v; ++w)
                written = written || *line == "f0=1 f1=0 f2=" + std::to_string(w) + " f3=2 f4=4";
            EXPECT_TRUE(written) << *line;
            lines.push_back(*line);
        }
    }
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(watch.Wait(), 0);
}

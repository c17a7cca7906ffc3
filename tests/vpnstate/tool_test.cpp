// `ovrt vpnstate` in processes of its own against the library in this process: publish seen by a
// reader here and by show in another process, watch printing one line per notification, usage
// errors.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "support/child_process.h"
#include "vpnstate/state_test_support.h"
#include "vpnstate/vpnstate_test_support.h"

using namespace std::chrono_literals;

namespace {

using vpntest::kReader;

#if defined(OVRT_TOOL_PATH)
constexpr const char* kToolPath = OVRT_TOOL_PATH;
#else
constexpr const char* kToolPath = nullptr;
#endif

bool ToolBuilt() {
    std::error_code error;
    return kToolPath != nullptr && std::filesystem::exists(kToolPath, error);
}

// `ovrt vpnstate ARGS` as a child process, in this test's object namespace (inherited), its
// records going nowhere rather than into the machine's log.
class Tool : public ovtest::Process {
public:
    explicit Tool(const std::vector<std::string>& args) : Process(Command(args), Quiet()) {}

    // Exit status, -1 when it does not end within `limit`.
    int Wait(std::chrono::milliseconds limit = 20s) { return Finish(limit); }

private:
    static std::vector<std::string> Command(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kToolPath, "vpnstate"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    static ovtest::ProcessOptions Quiet() {
        ovtest::ProcessOptions options;
        options.env = {"OVRUNTIME_JOURNAL_SOCKET=/nonexistent",
                       "OVRUNTIME_SYSLOG_SOCKET=/nonexistent", "LC_ALL=C"};
        return options;
    }
};

class Counter : public IVpnStateChangeObserver {
public:
    void OnVpnStateChange() override { ++calls; }
    std::atomic<int> calls{0};
};

}  // namespace

TEST(VpnstateTool, PublishChangesOnlyTheNamedFieldsUnderTheLockAndPulses) {
    if (!ToolBuilt()) GTEST_SKIP() << "the tool is not built in this tree";
    vpntest::ScopedNamespace ns;
    bool ok = false;
    CInterModuleVPNStateReaderWriter writer(ok, INTER_PROCESS_ROLE_WRITER);
    ASSERT_TRUE(ok);
    auto reader = std::make_unique<CInterModuleVPNStateReader>(ok, kReader);
    Counter counter;
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&counter), OV_S_OK);
    ASSERT_EQ(reader->Start(), OV_S_OK);
    // The reader thread is in its wait once a pulse of ours has reached it.
    ASSERT_TRUE(vpntest::PulseUntilNotified(counter));
    const int before = counter.calls.load();

    Tool publish({"publish", "f0=7", "f4=4294967295"});
    EXPECT_EQ(publish.Line(), "f0=7 f1=0 f2=0 f3=2 f4=4294967295");
    EXPECT_EQ(publish.Wait(), 0);
    ASSERT_TRUE(vpntest::WaitUntil([&] { return counter.calls.load() >= before + 1; }, 3s));
    std::this_thread::sleep_for(200ms);  // room for any notification too many
    EXPECT_EQ(counter.calls.load(), before + 1);

    auto state = std::make_unique<VPNSharedState>();
    reader->GetVPNState(*state);
    EXPECT_EQ(state->field0, 7u);
    EXPECT_EQ(state->details.field0, 4294967295u);
    EXPECT_EQ(state->details.field1, 5u) << "the rest of the record is kept";
    auto expected = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*expected);
    expected->field0 = 7;
    expected->details.field0 = 4294967295u;
    EXPECT_EQ(std::memcmp(state.get(), expected.get(), sizeof *state), 0)
        << "everything else is kept: the tool never resets the region";

    Tool show({"show"});
    EXPECT_EQ(show.Line(), "f0=7 f1=0 f2=0 f3=2 f4=4294967295");
    EXPECT_EQ(show.Wait(), 0);
    Tool json({"show", "--json"});
    EXPECT_EQ(json.Line(), R"({"f0":7,"f1":0,"f2":0,"f3":2,"f4":4294967295})");
    EXPECT_EQ(json.Wait(), 0);
    EXPECT_EQ(reader->Stop(), OV_S_OK);
}

TEST(VpnstateTool, WatchPrintsOneLinePerNotificationAndEndsAtCountOrTimeout) {
    if (!ToolBuilt()) GTEST_SKIP() << "the tool is not built in this tree";
    vpntest::ScopedNamespace ns;
    bool ok = false;
    CSharedMemory region(kReader, ok);  // keeps the record between the tool's runs
    ASSERT_TRUE(ok);
    Tool watch({"watch", "--count", "2", "--timeout", "30"});
    auto state = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*state);
    std::vector<std::string> lines;
    for (std::uint32_t v = 100; v < 160 && lines.size() < 2; ++v) {
        state->field2 = v;
        unsigned int size = sizeof *state;
        ASSERT_TRUE(region.WriteToSharedMemory(state.get(), size));
        CInterProcessSync event(kReader);
        ASSERT_TRUE(event.initEvent() && event.SignalAll());
        // A pulse before the watcher's thread waits is missed; then the next one counts.
        if (auto line = watch.Line(700ms)) {
            // A line may come after the next write: it shows a value written by then.
            bool written = false;
            for (std::uint32_t w = 100; w <= v; ++w)
                written = written || *line == "f0=1 f1=0 f2=" + std::to_string(w) + " f3=2 f4=4";
            EXPECT_TRUE(written) << *line;
            lines.push_back(*line);
        }
    }
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(watch.Wait(), 0);

    Tool idle({"watch", "--json", "--timeout", "1"});
    EXPECT_EQ(idle.Wait(), 3) << "the time-out ended it";
    EXPECT_EQ(idle.Line(100ms), std::nullopt);
}

TEST(VpnstateTool, BadArgumentsAreUsageErrors) {
    if (!ToolBuilt()) GTEST_SKIP() << "the tool is not built in this tree";
    vpntest::ScopedNamespace ns;
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"publish"},
        {"publish", "f5=1"},
        {"publish", "g0=1"},
        {"publish", "f0="},
        {"publish", "f0=-1"},
        {"publish", "f0=+1"},
        {"publish", "f0=4294967296"},
        {"publish", "f0=1", "f0=2"},
        {"publish", "f00=1"},
        {"watch", "--count", "0"},
        {"watch", "--timeout", "x"},
        {"show", "--nope"},
    };
    for (const auto& args : cases) {
        Tool tool(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(tool.Wait(), 2) << joined;
        EXPECT_EQ(tool.Line(100ms), std::nullopt) << joined;
    }
}

// `ovrt vpnstate` against the library in this process: publish, show, watch, usage errors.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "support/linux/tool_process.h"
#include "vpnstate/state_test_support.h"
#include "vpnstate/vpnstate_test_support.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kReader = static_cast<INTER_PROCESS_ROLE>(1);

// `ovrt vpnstate ARGS` as a child process, in this test's object namespace.
class Tool : public ovtest::ToolProcess {
public:
    // The helper is static because it runs to build the base class's argument, before this object
    // is constructed.
    explicit Tool(const std::vector<std::string>& args) : ToolProcess(Vpnstate(args)) {}

    // Exit status, -1 when it does not end within `limit`.
    int Wait(std::chrono::milliseconds limit = 10s) { return Finish(limit); }

private:
    // Puts the subcommand in front of the arguments: {"show", "--json"} is run as vpnstate show
    // --json.
    static ovtest::Spawn Vpnstate(const std::vector<std::string>& args) {
        ovtest::Spawn s;
        s.args = {"vpnstate"};
        s.args.insert(s.args.end(), args.begin(), args.end());
        // Hands the current namespace on by name, so the child opens the same region and event as
        // the test. If it is not set, nothing is added.
        if (const char* ns = std::getenv("OVRUNTIME_NAMESPACE"))
            s.env.push_back(std::string("OVRUNTIME_NAMESPACE=") + ns);
        return s;
    }
};

// The callback runs on the reader's thread while the test's thread looks at the count, hence the
// atomic.
class Counter : public IVpnStateChangeObserver {
public:
    void OnVpnStateChange() override { ++calls; }
    std::atomic<int> calls{0};
};

}  // namespace

// Writer and reader live in this process and keep the region open, while the tool runs as separate
// processes against it. The tool's change is checked by its printed line, by the number of
// notifications and by the whole record.
TEST(VpnstateTool, PublishChangesOnlyTheNamedFieldsUnderTheLockAndPulses) {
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
    // The pulses used for warming up are counted already, so the tool's pulse is measured from
    // here.
    const int before = counter.calls.load();

    Tool publish({"publish", "f0=7", "f4=4294967295"});
    // 4294967295 is the largest 32-bit value. The fields not named, f1, f2 and f3, keep 0, 0 and 2
    // from the initial record.
    EXPECT_EQ(publish.Line(), "f0=7 f1=0 f2=0 f3=2 f4=4294967295");
    EXPECT_EQ(publish.Wait(), 0);
    ASSERT_TRUE(vpntest::WaitUntil([&] { return counter.calls.load() >= before + 1; }, 3s));
    std::this_thread::sleep_for(200ms);
    // The wait above returns at the first notification; the pause gives a second one time to
    // arrive, so equality here means exactly one pulse.
    EXPECT_EQ(counter.calls.load(), before + 1);

    auto state = std::make_unique<VPNSharedState>();
    reader->GetVPNState(*state);
    auto expected = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*expected);
    // On the command line f0 is field0 and f4 is the first field of details; the comparison covers
    // all the bytes of the record, not just these two.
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
}

TEST(VpnstateTool, WatchPrintsOneLinePerNotificationAndEndsAtCountOrTimeout) {
    vpntest::ScopedNamespace ns;
    bool ok = false;
    CSharedMemory region(kReader, ok);  // keeps the record between the tool's runs
    ASSERT_TRUE(ok);
    Tool watch({"watch", "--count", "2", "--timeout", "20"});
    auto state = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*state);
    std::vector<std::string> lines;
    // The value rises with each write, so a printed line shows which write it came from. Up to 40
    // rounds are allowed, and the loop ends early at two lines.
    for (std::uint32_t v = 100; v < 140 && lines.size() < 2; ++v) {
        state->field2 = v;
        unsigned int size = sizeof *state;
        ASSERT_TRUE(region.WriteToSharedMemory(state.get(), size));
        CInterProcessSync event(kReader);
        // The pulse follows the write, so a watcher that wakes up finds the new value in the
        // region.
        ASSERT_TRUE(event.initEvent() && event.SignalAll());
        // A pulse before the watcher's thread waits is missed; then the next one counts.
        if (auto line = watch.Line(500ms)) {
            // A line may come after the next write: it shows a value written by then.
            bool written = false;
            // In the round with v = 103, a line showing any of 100 to 103 is accepted, and one
            // showing 104 is not.
            for (std::uint32_t w = 100; w <= v; ++w)
                written = written || *line == "f0=1 f1=0 f2=" + std::to_string(w) + " f3=2 f4=4";
            EXPECT_TRUE(written) << *line;
            lines.push_back(*line);
        }
    }
    EXPECT_EQ(lines.size(), 2u);
    // Status 0 means that the count of two was reached; the time-out would give 3, as the next run
    // shows.
    EXPECT_EQ(watch.Wait(), 0);

    Tool idle({"watch", "--json", "--timeout", "1"});
    EXPECT_EQ(idle.Wait(), 3) << "the time-out ended it";
    EXPECT_EQ(idle.Line(100ms), std::nullopt);
}

TEST(VpnstateTool, BadArgumentsAreUsageErrors) {
    vpntest::ScopedNamespace ns;
    // Covers missing and unknown commands, unknown or repeated fields, and numbers with a sign,
    // without digits or out of range: 4294967296 is one more than 32 bits can hold.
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
        // A refused command prints no line here, so a caller reading the output cannot take an
        // error for a record.
        EXPECT_EQ(tool.Line(100ms), std::nullopt) << joined;
    }
}

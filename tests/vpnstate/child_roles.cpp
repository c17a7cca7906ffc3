// The roles the VPN state tests start this program again to play, each in a process of its
// own (support/child_process.h). A role says "ready" on its standard output once it holds what
// the test waits for, and most stay until the test writes "release".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ovruntime/vpnstate.h"
#include "support/child_process.h"
#include "vpnstate/state_test_support.h"

using ovtest::AwaitParentLine;
using ovtest::ReadParentLine;
using ovtest::TellParent;
using vpntest::kData;
using vpntest::kReader;

// A writer: its construction resets the record to the initial one.
OVTEST_CHILD_ROLE(writer) {
    bool ok = false;
    CInterModuleVPNStateReaderWriter writer(ok, INTER_PROCESS_ROLE_WRITER);
    if (!ok) return 10;
    TellParent("ready");
    return AwaitParentLine("release") ? 0 : 11;
}

// On each "p": writes a record with field0 = 42, pulses the change event, says "pulsed".
// Ends with 0 on "q".
OVTEST_CHILD_ROLE(pulser) {
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    auto state = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*state);
    state->field0 = 42;
    for (;;) {
        const auto line = ReadParentLine();
        if (line != "p") return line == "q" ? 0 : 20;
        unsigned int size = sizeof *state;
        CInterProcessSync event(kReader);
        if (!ok || !shm.WriteToSharedMemory(state.get(), size) || !event.initEvent() ||
            !event.SignalAll())
            return 21;
        TellParent("pulsed");
    }
}

// Takes the region lock, says "ready", gives it back on "release".
OVTEST_CHILD_ROLE(holder) {
    CInterProcessSync lock(kReader);
    if (!lock.initLock() || !lock.Lock()) return 30;
    TellParent("ready");
    if (!AwaitParentLine("release")) return 31;
    return lock.Unlock() ? 0 : 32;
}

// Takes the region lock and ends holding it, as a holder that crashes does.
OVTEST_CHILD_ROLE(lock_and_exit) {
    CInterProcessSync lock(kReader);
    if (!lock.initLock() || !lock.Lock()) return 37;
    std::fflush(stdout);
    std::_Exit(0);  // no destructor gives the lock back
}

// Writes whole records back to back until killed: nearly all of its time is inside a write.
// Every record is one byte value throughout: a counter, or the byte given as an argument.
OVTEST_CHILD_ROLE(busywriter) {
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    if (!ok) return 40;
    const bool fixed = !args.empty();
    std::vector<unsigned char> record(kData,
                                      fixed ? static_cast<unsigned char>(std::stoi(args[0])) : 0);
    TellParent("ready");
    for (unsigned value = 1;; ++value) {
        if (!fixed) std::memset(record.data(), static_cast<int>(value & 0xFF), kData);
        unsigned int size = kData;
        shm.WriteToSharedMemory(record.data(), size);
    }
}

// The region's first user: finds it new and zero-filled, writes Pattern(11), says "ready" and
// holds the region until "release".
OVTEST_CHILD_ROLE(region) {
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    if (!ok || !shm.createdRegion()) return 50;
    std::vector<unsigned char> record(kData, 1);
    unsigned int size = kData;
    if (!shm.ReadSharedMemory(size, record.data())) return 51;
    if (record != std::vector<unsigned char>(kData, 0)) return 52;
    const auto pattern = vpntest::Pattern(11);
    size = kData;
    if (!shm.WriteToSharedMemory(pattern.data(), size)) return 53;
    TellParent("ready");
    return AwaitParentLine("release") ? 0 : 54;
}

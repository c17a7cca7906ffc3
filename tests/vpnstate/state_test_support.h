#pragma once
// Helpers over the VPN state's objects for the tests on both builds: the reader role, a counting
// observer, a reader, a pulse, a recognisable pattern for the region, a region under a fresh
// namespace, and the checks that follow a torn record.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "support/log_capture.h"
#include "vpnstate/vpnstate_test_support.h"

namespace vpntest {

constexpr auto kReader = static_cast<INTER_PROCESS_ROLE>(1);
constexpr unsigned int kData = 159008;  // the region's data size

// Counts its notifications; `onCall` sees each call's number.
class Observer : public IVpnStateChangeObserver {
public:
    explicit Observer(std::function<void(int)> onCall = {}) : onCall_(std::move(onCall)) {}
    void OnVpnStateChange() override {
        const int n = ++calls;
        if (onCall_) onCall_(n);
    }
    std::atomic<int> calls{0};

private:
    std::function<void(int)> onCall_;
};

inline std::unique_ptr<CInterModuleVPNStateReader> MakeReader(INTER_PROCESS_ROLE role = kReader) {
    bool ok = false;
    auto reader = std::make_unique<CInterModuleVPNStateReader>(ok, role);
    EXPECT_TRUE(ok);
    return reader;
}

inline void Pulse() {
    CInterProcessSync event(kReader);
    ASSERT_TRUE(event.initEvent());
    ASSERT_TRUE(event.SignalAll());
}

// The reader thread is inside its wait nearly all the time but not always; a pulse that
// arrives between two waits (or before a just-started thread first waits) is not seen.
// Pulses until `observer` (anything counting its calls in `calls`) has been called once.
template <typename Counted>
bool PulseUntilNotified(Counted& observer, const std::function<void()>& pulse = Pulse) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int attempt = 0; attempt < 10; ++attempt) {
        pulse();
        // Long enough that a pulse seen late on a loaded machine is not followed by another.
        if (WaitUntil([&] { return observer.calls.load() > 0; }, std::chrono::seconds(3)))
            return true;
    }
    return false;
}

inline std::uint32_t U32At(const VPNSharedState& s, std::size_t offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&s) + offset, sizeof v);
    return v;
}

// A full region's worth of bytes that differs for every seed.
inline std::vector<unsigned char> Pattern(unsigned char seed) {
    std::vector<unsigned char> v(kData);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(seed + i * 7);
    return v;
}

// The start of most region tests: the log captured, a fresh object namespace and a region user
// of this process in it (`ok` says whether it was made; the region lives as long as the scope).
struct RegionScope {
    ovtest::LogCapture log;
    ScopedNamespace ns;
    bool ok = false;
    CSharedMemory shm{kReader, ok};
};

// The read that found the record torn said so in the log.
inline void ExpectTornRecordLogged(ovtest::LogCapture& log) {
    auto r = log.WaitFor("may hold a torn record");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CSharedMemory::ReadSharedMemory");
    EXPECT_EQ(r->priority(), 3);
}

// After a torn record: one whole write replaces it and reads are good again.
inline void ExpectWholeWriteReplacesTheRecord(CSharedMemory& shm) {
    std::vector<unsigned char> whole(kData, 0x5A), record(kData);
    unsigned int size = kData;
    ASSERT_TRUE(shm.WriteToSharedMemory(whole.data(), size));
    size = kData;
    ASSERT_TRUE(shm.ReadSharedMemory(size, record.data()));
    EXPECT_EQ(record, whole);
}

}  // namespace vpntest

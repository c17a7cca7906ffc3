// Whole-record read and write of the shared VPN state under the region lock, beside a bare
// memcpy of the same 159008 bytes and the lock alone, in the same run.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "ovruntime/vpnstate.h"

namespace {

constexpr auto kRole = static_cast<INTER_PROCESS_ROLE>(1);
constexpr std::size_t kBytes = sizeof(VPNSharedState);

void UseOwnNamespace() {
    // Built on the first call and kept, so each benchmark of the run sets the same value; process
    // 4242 gives "bench4242.". The callers set it before they construct any shared object.
    static const std::string prefix = "bench" + std::to_string(::getpid()) + ".";
    ::setenv("OVRUNTIME_NAMESPACE", prefix.c_str(), 1);
}

// Cache-line aligned buffers, so that the floor is not slowed by a misaligned copy.
struct AlignedFree {
    // The memory comes from aligned_alloc, so it goes back through free, and no destructor of the
    // record runs.
    void operator()(void* p) const { std::free(p); }
};
std::unique_ptr<VPNSharedState, AlignedFree> AlignedRecord() {
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 159008 becomes 159040, which is 2485 lines of 64 bytes.
    void* p = std::aligned_alloc(64, (kBytes + 63) / 64 * 64);
    if (p == nullptr) std::abort();
    // Writing every byte makes the pages resident here, so that first-touch page faults stay out
    // of the timed loops.
    std::memset(p, 1, kBytes);
    return std::unique_ptr<VPNSharedState, AlignedFree>(static_cast<VPNSharedState*>(p));
}

void BM_Memcpy(benchmark::State& state) {
    auto from = AlignedRecord();
    auto to = AlignedRecord();
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), kBytes);
        // Nothing reads the copy, so without these two barriers the compiler could drop the
        // memcpy.
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Memcpy);

void BM_ReadSharedMemory(benchmark::State& state) {
    UseOwnNamespace();
    bool ok = false;
    CSharedMemory shm(kRole, ok);
    auto buffer = AlignedRecord();
    unsigned int written = kBytes;
    shm.WriteToSharedMemory(buffer.get(), written);  // the record a writer has put there
    for (auto _ : state) {
        // Set afresh on each pass, so that a call that changed it could not affect the next.
        unsigned int size = kBytes;
        if (!shm.ReadSharedMemory(size, buffer.get())) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ReadSharedMemory);

void BM_WriteToSharedMemory(benchmark::State& state) {
    UseOwnNamespace();
    bool ok = false;
    CSharedMemory shm(kRole, ok);
    auto buffer = AlignedRecord();
    OvInitialVPNState(*buffer);
    for (auto _ : state) {
        unsigned int size = kBytes;
        if (!shm.WriteToSharedMemory(buffer.get(), size)) state.SkipWithError("write failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_WriteToSharedMemory);

void BM_RegionLockUnlock(benchmark::State& state) {
    UseOwnNamespace();
    CInterProcessSync lock(kRole);
    if (!lock.initLock()) state.SkipWithError("no lock");
    // Nothing here competes for the lock, so this is its uncontended cost, the part of a read or
    // write that is not copying.
    for (auto _ : state) {
        lock.Lock();
        lock.Unlock();
    }
}
BENCHMARK(BM_RegionLockUnlock);

}  // namespace

BENCHMARK_MAIN();

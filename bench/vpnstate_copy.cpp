// Whole-record read and write of the shared VPN state under the region lock, beside a bare
// memcpy of the same 159008 bytes and the lock alone, in the same run.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "ovruntime/vpnstate.h"

namespace {

constexpr auto kRole = static_cast<INTER_PROCESS_ROLE>(1);
constexpr std::size_t kBytes = sizeof(VPNSharedState);

void UseOwnNamespace() {
    static const std::string prefix = "bench" + std::to_string(::getpid()) + ".";
    ::setenv("OVRUNTIME_NAMESPACE", prefix.c_str(), 1);
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<unsigned char> from(kBytes, 1), to(kBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Memcpy);

void BM_ReadSharedMemory(benchmark::State& state) {
    UseOwnNamespace();
    bool ok = false;
    CSharedMemory shm(kRole, ok);
    auto buffer = std::make_unique<VPNSharedState>();
    for (auto _ : state) {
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
    auto buffer = std::make_unique<VPNSharedState>();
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
    for (auto _ : state) {
        lock.Lock();
        lock.Unlock();
    }
}
BENCHMARK(BM_RegionLockUnlock);

}  // namespace

BENCHMARK_MAIN();

// Latency from a pulse of the change event in one process to OnVpnStateChange in another,
// beside the floor: a bare process-shared condition-variable wake between two processes, in
// the same run. Both figures are one-way (the waker's clock before the wake, the woken side's
// clock when it runs; CLOCK_MONOTONIC is common to both processes).
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ovruntime/vpnstate.h"

namespace {

constexpr auto kRole = static_cast<INTER_PROCESS_ROLE>(1);
constexpr int kIterations = 3000;

std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Shared between the benchmark and its child process.
struct Handshake {
    std::atomic<std::int64_t> wokeAt{0};
    std::atomic<std::uint32_t> acks{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> quit{false};
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    std::uint32_t sequence = 0;
};

Handshake* MakeHandshake() {
    void* p =
        mmap(nullptr, sizeof(Handshake), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    auto* h = new (p) Handshake;
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&h->mutex, &ma);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    pthread_cond_init(&h->cond, &ca);
    return h;
}

// Waits for the child's acknowledgement number `n`; false when it does not come (the wake was
// missed) within `limit`.
bool AwaitAck(Handshake* h, std::uint32_t n, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (h->acks.load(std::memory_order_acquire) < n) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Per-iteration latencies as counters beside the mean: on a loaded machine the median and the
// minimum say more than the mean.
class Latencies {
public:
    // One iteration's latency, kept and given to `state` as the iteration's time.
    void Add(benchmark::State& state, std::int64_t ns) {
        ns_.push_back(ns);
        state.SetIterationTime(static_cast<double>(ns) * 1e-9);
    }
    void Report(benchmark::State& state) {
        if (ns_.empty()) return;
        std::sort(ns_.begin(), ns_.end());
        state.counters["min_us"] = static_cast<double>(ns_.front()) / 1000.0;
        state.counters["p50_us"] = static_cast<double>(ns_[ns_.size() / 2]) / 1000.0;
        state.counters["p90_us"] = static_cast<double>(ns_[ns_.size() * 9 / 10]) / 1000.0;
    }

private:
    std::vector<std::int64_t> ns_;
};

// The figure and its floor run alike: a fixed number of iterations, each timed by the latency
// it measured.
void OneWayLatency(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
}

// After the child was told to quit: waits for it, then unmaps what the two shared.
void EndChild(pid_t child, Handshake* h) {
    waitpid(child, nullptr, 0);
    munmap(h, sizeof *h);
}

class StampingObserver : public IVpnStateChangeObserver {
public:
    explicit StampingObserver(Handshake* h) : h_(h) {}
    void OnVpnStateChange() override {
        h_->wokeAt.store(NowNs(), std::memory_order_relaxed);
        h_->acks.fetch_add(1, std::memory_order_release);
    }

private:
    Handshake* h_;
};

void BM_PulseToObserverInOtherProcess(benchmark::State& state) {
    ::setenv("OVRUNTIME_NAMESPACE", ("bench" + std::to_string(::getpid()) + ".").c_str(), 1);
    Handshake* h = MakeHandshake();
    const pid_t child = fork();
    if (child == 0) {
        bool ok = false;
        {
            CInterModuleVPNStateReader reader(ok, kRole);
            StampingObserver observer(h);
            reader.RegisterForVpnStateChangeNotification(&observer);
            if (reader.Start() != OV_S_OK) std::_Exit(1);
            h->ready.store(true);
            while (!h->quit.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            reader.Stop();
        }
        std::_Exit(0);
    }
    CInterProcessSync event(kRole);
    // Hold the region too, so that it lives across the whole run.
    bool ok = false;
    CSharedMemory region(kRole, ok);
    while (!h->ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!ok || !event.initEvent()) state.SkipWithError("no event");
    std::uint32_t expected = 0;
    Latencies latencies;
    for (auto _ : state) {
        // Let the reader finish its re-read and wait again before the next pulse.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        std::int64_t start = 0;
        do {
            start = NowNs();
            event.SignalAll();
        } while (!AwaitAck(h, expected + 1, std::chrono::milliseconds(600)));
        expected = h->acks.load();
        latencies.Add(state, h->wokeAt.load() - start);
    }
    latencies.Report(state);
    h->quit.store(true);
    EndChild(child, h);
}
BENCHMARK(BM_PulseToObserverInOtherProcess)->Apply(OneWayLatency);

void BM_ConditionVariableWakeInOtherProcess(benchmark::State& state) {
    Handshake* h = MakeHandshake();
    const pid_t child = fork();
    if (child == 0) {
        std::uint32_t seen = 0;
        pthread_mutex_lock(&h->mutex);
        h->ready.store(true);
        while (!h->quit.load()) {
            while (h->sequence == seen && !h->quit.load()) pthread_cond_wait(&h->cond, &h->mutex);
            seen = h->sequence;
            h->wokeAt.store(NowNs(), std::memory_order_relaxed);
            h->acks.fetch_add(1, std::memory_order_release);
        }
        pthread_mutex_unlock(&h->mutex);
        std::_Exit(0);
    }
    while (!h->ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::uint32_t expected = 0;
    Latencies latencies;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        pthread_mutex_lock(&h->mutex);
        ++h->sequence;
        const std::int64_t start = NowNs();
        pthread_cond_signal(&h->cond);
        pthread_mutex_unlock(&h->mutex);
        ++expected;
        if (!AwaitAck(h, expected, std::chrono::seconds(2))) state.SkipWithError("no wake");
        latencies.Add(state, h->wokeAt.load() - start);
    }
    latencies.Report(state);
    pthread_mutex_lock(&h->mutex);
    h->quit.store(true);
    pthread_cond_broadcast(&h->cond);
    pthread_mutex_unlock(&h->mutex);
    EndChild(child, h);
}
BENCHMARK(BM_ConditionVariableWakeInOtherProcess)->Apply(OneWayLatency);

}  // namespace

BENCHMARK_MAIN();

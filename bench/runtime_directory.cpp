// Round trips of the runtime client against the real runtime service in this process, each
// beside the floor of the same run: one raw UDP datagram each way between two threads on
// loopback, measured interleaved with the call so that the ratio holds on a noisy machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ovruntime/runtime.h"
#include "ovruntime/runtime_service.h"
#include "support/udp_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
using OVRuntime::CONTEXT_PROVIDER_TYPE;
using OVRuntime::Endpoint;
using OVRuntime::OrvantaRuntime;

// A register request's datagram: the 24-byte header and 8 payload bytes.
constexpr std::size_t kDatagram = 32;

// The service on a free port and the runtime client connected to it.
class Directory {
public:
    Directory() : service_(0, status_, 0) {
        if (status_ != OV_S_OK) return;
        ::setenv("OVRUNTIME_SERVICE_PORT", std::to_string(service_.GetPort()).c_str(), 1);
        OrvantaRuntime& rt = OrvantaRuntime::GetInstance();
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!rt.IsStarted() && Clock::now() < end) std::this_thread::yield();
        ready_ = rt.IsStarted();
    }
    ~Directory() { OrvantaRuntime::GetInstance().Stop(); }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    bool ready() const { return ready_; }

private:
    OV_STATUSCODE status_ = OV_E_FAIL;
    OVRuntime::CRuntimeService service_;
    bool ready_ = false;
};

template <typename Call>
void Measure(benchmark::State& state, Call call) {
    ovbench::RawPingPong raw{kDatagram};
    Directory directory;
    if (!directory.ready()) {
        state.SkipWithError("the runtime client did not connect");
        return;
    }
    for (int i = 0; i < 200; ++i) {  // warm both paths
        raw.Once();
        call();
    }
    double rawNs = 0, callNs = 0;
    long failures = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        raw.Once();
        const auto t1 = Clock::now();
        if (call() != OV_S_OK) ++failures;
        const auto t2 = Clock::now();
        rawNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        callNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["call_us"] = callNs / n / 1000.0;
    state.counters["raw_udp_floor_us"] = rawNs / n / 1000.0;
    state.counters["ratio"] = callNs / rawNs;
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_RegisterContextProvider(benchmark::State& state) {
    unsigned int port = 40000;
    Measure(state, [&port] {
        port = port == 40999 ? 40000 : port + 1;
        return OrvantaRuntime::GetInstance().RegisterContextProvider(
            static_cast<CONTEXT_PROVIDER_TYPE>(5), Endpoint(port));
    });
}
BENCHMARK(BM_RegisterContextProvider)->MinTime(2.0)->UseRealTime();

void BM_FindContextProvider(benchmark::State& state) {
    bool registered = false;
    Measure(state, [&registered] {
        OrvantaRuntime& rt = OrvantaRuntime::GetInstance();
        if (!registered) {
            registered = true;
            rt.RegisterContextProvider(static_cast<CONTEXT_PROVIDER_TYPE>(5), Endpoint(30502));
        }
        Endpoint found;
        const OV_STATUSCODE status =
            rt.FindContextProvider(static_cast<CONTEXT_PROVIDER_TYPE>(5), found);
        return status == OV_S_OK && found.port == 30502 ? OV_S_OK : OV_E_FAIL;
    });
}
BENCHMARK(BM_FindContextProvider)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

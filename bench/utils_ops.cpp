// Speed of the utilities that run on hot paths, each beside its floor from the same run:
// wildcard matching beside a plain substring search of the same text, a registry read from
// the cached hive beside a lookup in a map of the same size, hex encoding beside a copy.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ovruntime/utils.h"
#include "platform/utils/registry_hive.h"

namespace {

std::wstring Text(std::size_t n) {
    std::wstring t;
    for (std::size_t i = 0; i < n; ++i) t.push_back(static_cast<wchar_t>(L'a' + (i * 7) % 26));
    return t + L"needle.dll";
}

void BM_MatchPattern(benchmark::State& state) {
    const std::wstring text = Text(static_cast<std::size_t>(state.range(0)));
    const std::wstring pattern = L"*needle*.dll";
    for (auto _ : state) benchmark::DoNotOptimize(OVRuntime::Utils::MatchPattern(text, pattern));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MatchPattern)->Arg(256)->Arg(4096);

void BM_MatchPatternFloor_Find(benchmark::State& state) {
    const std::wstring text = Text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const std::size_t at = text.find(L"needle");
        benchmark::DoNotOptimize(at != std::wstring::npos &&
                                 text.compare(text.size() - 4, 4, L".dll") == 0);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MatchPatternFloor_Find)->Arg(256)->Arg(4096);

class Hives {
public:
    static constexpr int kKeys = 1000;
    Hives() {
        char dir[] = "/tmp/ovbenchXXXXXX";
        if (::mkdtemp(dir) == nullptr) std::abort();
        dir_ = dir;
        std::ofstream out(dir_ + "/HKLM.reg");
        out << "Windows Registry Editor Version 5.00\n\n";
        for (int i = 0; i < kKeys; ++i) {
            out << "[HKEY_LOCAL_MACHINE\\Software\\Bench\\Key" << i << "]\n"
                << "\"Value\"=\"some text of key " << i << "\"\n\"Number\"=dword:" << std::hex << i
                << std::dec << "\n";
            map_[L"SOFTWARE\\BENCH\\KEY" + std::to_wstring(i)] = i;
        }
        out.close();
        ::setenv("OVRUNTIME_REGISTRY_DIR", dir_.c_str(), 1);
    }
    ~Hives() { std::filesystem::remove_all(dir_); }
    const std::map<std::wstring, int>& map() const { return map_; }

private:
    std::string dir_;
    std::map<std::wstring, int> map_;
};

Hives& TheHives() {
    static Hives h;
    return h;
}

void BM_GetRegistryValue(benchmark::State& state) {
    TheHives();
    unsigned char buf[256];
    int i = 0;
    for (auto _ : state) {
        unsigned int size = sizeof buf, type = 0;
        const std::wstring key = L"Software\\Bench\\Key" + std::to_wstring(i++ % Hives::kKeys);
        benchmark::DoNotOptimize(OVRuntime::Utils::GetRegistryValue(
            HKEY_LOCAL_MACHINE, key, L"Value", buf, size, type, false));
    }
}
BENCHMARK(BM_GetRegistryValue);

// The floor: building the same key text and finding it in a map of as many keys.
void BM_GetRegistryValueFloor_MapFind(benchmark::State& state) {
    const auto& map = TheHives().map();
    int i = 0;
    for (auto _ : state) {
        const std::wstring key = L"SOFTWARE\\BENCH\\KEY" + std::to_wstring(i++ % Hives::kKeys);
        benchmark::DoNotOptimize(map.find(key));
    }
}
BENCHMARK(BM_GetRegistryValueFloor_MapFind);

void BM_EncodeToHex(benchmark::State& state) {
    const std::string data(static_cast<std::size_t>(state.range(0)), '\x5a');
    for (auto _ : state) benchmark::DoNotOptimize(OVRuntime::Utils::EncodeToHex(data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeToHex)->Arg(32)->Arg(4096);

void BM_EncodeToHexFloor_Copy(benchmark::State& state) {
    const std::string data(static_cast<std::size_t>(state.range(0)), '\x5a');
    for (auto _ : state) {
        std::string out(data.size() * 2, '\0');
        std::memcpy(out.data(), data.data(), data.size());
        std::memcpy(out.data() + data.size(), data.data(), data.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeToHexFloor_Copy)->Arg(32)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();

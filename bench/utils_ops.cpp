// Speed of the utilities that run on hot paths, each beside its floor from the same run:
// wildcard matching beside a plain substring search of the same text, a registry read from
// the cached hive beside a lookup in a map of the same size, hex encoding beside a copy; and
// the peak heap of loading a hive file beside the file's own bytes (reading it whole).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ovruntime/utils.h"
#include "platform/utils/linux/registry_files.h"

// The replacement operators below pair malloc with free themselves; GCC sees only the inlined
// halves and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Live and peak bytes of every C++ allocation in the process, so that loading a hive can be
// shown beside the size of its file.
namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void* Counted(void* p) {
    if (p != nullptr) {
        const long long now = g_live.fetch_add(static_cast<long long>(::malloc_usable_size(p))) +
                              static_cast<long long>(::malloc_usable_size(p));
        long long peak = g_peak.load();
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}
void Release(void* p) {
    if (p == nullptr) return;
    g_live.fetch_sub(static_cast<long long>(::malloc_usable_size(p)));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Counted(std::malloc(size == 0 ? 1 : size))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}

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
    }
    ~Hives() { std::filesystem::remove_all(dir_); }
    const std::map<std::wstring, int>& map() const { return map_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::map<std::wstring, int> map_;
};

Hives& TheHives() {
    static Hives h;
    return h;
}

void BM_GetRegistryValue(benchmark::State& state) {
    ::setenv("OVRUNTIME_REGISTRY_DIR", TheHives().dir().c_str(), 1);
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

// A hive of at most `bytes` bytes. Shape 0 is as the product's files look (keys of a few
// values each: text, numbers, byte lists); shape 1 is the costliest per byte of file, keys
// without values on lines of their own.
std::string HiveText(std::size_t bytes, int shape) {
    std::string out = "Windows Registry Editor Version 5.00\n\n";
    for (int i = 0;; ++i) {
        std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Bench\\Key" + std::to_string(i) + "]\n";
        if (shape == 0) {
            key += "\"Value\"=\"some text of key " + std::to_string(i) + "\"\n";
            key += "\"Number\"=dword:" + std::to_string(i % 100000) + "\n";
            key += "\"Blob\"=hex:de,ad,be,ef,00,01,02,03\n";
        } else {
            key = "[HKLM\\K" + std::to_string(i) + "]\n";
        }
        if (out.size() + key.size() > bytes) return out;
        out += key;
    }
}

class HiveFile {
public:
    HiveFile(std::size_t bytes, int shape) {
        char dir[] = "/tmp/ovbenchXXXXXX";
        if (::mkdtemp(dir) == nullptr) std::abort();
        dir_ = dir;
        const std::string text = HiveText(bytes, shape);
        size_ = text.size();
        std::ofstream(dir_ + "/HKLM.reg", std::ios::binary) << text;
    }
    ~HiveFile() { std::filesystem::remove_all(dir_); }
    const std::string& dir() const { return dir_; }
    const std::string path() const { return dir_ + "/HKLM.reg"; }
    std::size_t size() const { return size_; }

private:
    std::string dir_;
    std::size_t size_ = 0;
};

// Peak heap above what was live before, over `run`.
template <typename Run>
long long PeakOver(Run&& run) {
    const long long before = g_live.load();
    g_peak.store(before);
    run();
    return g_peak.load() - before;
}

// Loading a hive directory of one file of range(0) MiB, shape range(1), through the registry's
// own reader.
void BM_HiveLoadPeakHeap(benchmark::State& state) {
    const HiveFile file(static_cast<std::size_t>(state.range(0)) << 20,
                        static_cast<int>(state.range(1)));
    long long peak = 0;
    std::size_t keys = 0;
    for (auto _ : state) {
        peak = std::max(peak, PeakOver([&] {
                            ::setenv("OVRUNTIME_REGISTRY_DIR", file.dir().c_str(), 1);
                            keys = ov::platform::LoadRegistry()->KeyCount();
                        }));
        // Only the cache holds the hive now; an empty directory replaces it for the next round.
        ::setenv("OVRUNTIME_REGISTRY_DIR", "/nonexistent", 1);
        ov::platform::LoadRegistry();
    }
    if (keys == 0) state.SkipWithError("the hive was not loaded");
    state.counters["file_bytes"] = static_cast<double>(file.size());
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_file_byte"] =
        static_cast<double>(peak) / static_cast<double>(file.size());
}
BENCHMARK(BM_HiveLoadPeakHeap)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The floor: reading the same file whole into memory.
void BM_HiveLoadPeakHeapFloor_ReadFile(benchmark::State& state) {
    const HiveFile file(static_cast<std::size_t>(state.range(0)) << 20, 0);
    long long peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, PeakOver([&] {
                            std::ifstream in(file.path(), std::ios::binary);
                            std::string bytes(file.size(), '\0');
                            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                            benchmark::DoNotOptimize(bytes.data());
                        }));
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_file_byte"] =
        static_cast<double>(peak) / static_cast<double>(file.size());
}
BENCHMARK(BM_HiveLoadPeakHeapFloor_ReadFile)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

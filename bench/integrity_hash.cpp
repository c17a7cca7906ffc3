// The hash manager's costs, each beside its floor from the same run:
//  - file hashing of a 64 MiB file (cache emptied each time) beside OpenSSL's EVP loop over
//    the same file in the same 16384-byte reads;
//  - a cache hit with 1 and 8 threads beside the one status call every request makes (the
//    file's time and size), apart and interleaved (the ratio that holds under load), and the
//    bare lookup under the reader lock;
//  - the memory of a full cache of 512 entries, per entry beyond the key text, beside the
//    entry's own payload.
// With `--hits N` the program makes N cache hits and nothing else, in HitLoop, so that callgrind
// counts one hit's instructions (scripts/bench does): a figure the machine's load does not move.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/integrity/test_access.h"
#include "foundation/text_convert.h"
#include "integrity/hash_cache.h"
#include "ovruntime/hash_manager.h"

namespace {

// Heap bytes in use (chunks with their headers, every arena), so the cache's real footprint
// shows.
long long LiveHeapBytes() {
    const struct mallinfo2 mi = ::mallinfo2();
    return static_cast<long long>(mi.uordblks + mi.hblkhd);
}

}  // namespace

namespace {

using Access = CSha256HashManagerTestAccess;
constexpr std::size_t kBigFile = 64U << 20;

// A private directory with the files of the run, removed at exit.
struct Files {
    std::string dir;
    std::string big;
    std::string small;
    std::vector<std::string> many;

    Files() {
        char tmpl[] = "/tmp/ovbenchXXXXXX";
        dir = ::mkdtemp(tmpl);
        big = dir + "/big.bin";
        std::vector<char> chunk(1 << 20);
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
        std::ofstream f(big, std::ios::binary);
        for (std::size_t i = 0; i < kBigFile / chunk.size(); ++i)
            f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        small = dir + "/small.txt";
        std::ofstream(small) << "small";
        for (int i = 0; i < 512; ++i) {
            many.push_back(dir + "/entry-" + std::to_string(i) + ".dat");
            std::ofstream(many.back()) << i;
        }
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Files& TheFiles() {
    static Files files;
    return files;
}

void BM_FileHash_Manager(benchmark::State& state) {
    auto mgr = Access::Fresh();
    const std::wstring path = ov::foundation::Utf8ToWide(TheFiles().big);
    unsigned char out[32];
    for (auto _ : state) {
        mgr->ResetHashCache();
        if (mgr->GetHashSHA256(path.c_str(), out, 32, 0) != OV_S_OK) state.SkipWithError("hash");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigFile));
}
BENCHMARK(BM_FileHash_Manager)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FileHash_Floor_EvpLoop(benchmark::State& state) {
    const std::string& path = TheFiles().big;
    unsigned char out[EVP_MAX_MD_SIZE];
    std::vector<unsigned char> chunk(16384);
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        EVP_DigestInit_ex(ctx, md, nullptr);
        std::size_t n = 0;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0)
            EVP_DigestUpdate(ctx, chunk.data(), n);
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, out, &len);
        std::fclose(f);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigFile));
}
BENCHMARK(BM_FileHash_Floor_EvpLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

Access::Manager& Warm() {
    static Access::Ptr mgr = [] {
        auto m = Access::Fresh();
        unsigned char out[32];
        m->GetHashSHA256(ov::foundation::Utf8ToWide(TheFiles().small).c_str(), out, 32, 0);
        return m;
    }();
    return *mgr;
}

void BM_CacheHit(benchmark::State& state) {
    Access::Manager& mgr = Warm();
    const std::wstring path = ov::foundation::Utf8ToWide(TheFiles().small);
    unsigned char out[32];
    for (auto _ : state) {
        if (mgr.GetHashSHA256(path.c_str(), out, 32, 0) != OV_S_OK) state.SkipWithError("hit");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHit)->Threads(1)->Threads(8)->UseRealTime();

// What every request costs before the cache is consulted: one status call of the file.
void BM_CacheHit_Floor_Stat(benchmark::State& state) {
    const std::string& path = TheFiles().small;
    struct stat st {};
    for (auto _ : state) {
        if (::stat(path.c_str(), &st) != 0) state.SkipWithError("stat");
        benchmark::DoNotOptimize(st);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHit_Floor_Stat)->Threads(1)->Threads(8)->UseRealTime();

// The hit and its floor measured in alternating blocks of one thread, so that a change of the
// machine's load between two benchmarks does not show as a change of their ratio: the median
// of the blocks' ratios, with the two medians in nanoseconds. With 8 threads every thread does
// the same at once, and the counters are the threads' averages.
void BM_CacheHit_Ratio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBlock = 256;
    Access::Manager& mgr = Warm();
    const std::wstring path = ov::foundation::Utf8ToWide(TheFiles().small);
    const std::string& narrow = TheFiles().small;
    std::vector<double> hit;
    std::vector<double> floor;
    std::vector<double> ratio;
    unsigned char out[32];
    struct stat st {};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            if (mgr.GetHashSHA256(path.c_str(), out, 32, 0) != OV_S_OK) state.SkipWithError("hit");
            benchmark::DoNotOptimize(out);
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            if (::stat(narrow.c_str(), &st) != 0) state.SkipWithError("stat");
            benchmark::DoNotOptimize(st);
        }
        const auto t2 = Clock::now();
        hit.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kBlock);
        floor.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / kBlock);
        ratio.push_back(hit.back() / floor.back());
    }
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const auto perThread = benchmark::Counter::kAvgThreads;
    state.counters["hit_ns"] = benchmark::Counter(median(hit), perThread);
    state.counters["floor_stat_ns"] = benchmark::Counter(median(floor), perThread);
    state.counters["ratio_median"] = benchmark::Counter(median(ratio), perThread);
}
BENCHMARK(BM_CacheHit_Ratio)->Threads(1)->Threads(8)->UseRealTime()->Iterations(2000);

void BM_CacheLookupOnly(benchmark::State& state) {
    Access::Manager& mgr = Warm();
    const std::wstring path = ov::foundation::Utf8ToWide(TheFiles().small);
    for (auto _ : state) benchmark::DoNotOptimize(Access::Lookup(mgr, path.c_str()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheLookupOnly)->Threads(1)->Threads(8)->UseRealTime();

void BM_FullCacheMemory(benchmark::State& state) {
    const Files& files = TheFiles();
    std::vector<std::wstring> paths;
    for (const std::string& p : files.many) paths.push_back(ov::foundation::Utf8ToWide(p));
    double perEntry = 0;
    double keyText = 0;
    for (auto _ : state) {
        auto mgr = Access::Fresh();
        const long long before = LiveHeapBytes();
        unsigned char out[32];
        for (const std::wstring& p : paths) mgr->GetHashSHA256(p.c_str(), out, 32, 0);
        const long long grown = LiveHeapBytes() - before;
        const auto& cache = Access::Cache(*mgr);
        if (cache.size() != 512) state.SkipWithError("cache not full");
        long long text = 0;
        for (const auto& kv : cache)
            text += static_cast<long long>((kv.first.size() + 1) * sizeof(wchar_t));
        perEntry = static_cast<double>(grown - text) / static_cast<double>(cache.size());
        keyText = static_cast<double>(text) / static_cast<double>(cache.size());
    }
    state.counters["bytes_per_entry_beyond_key_text"] = perEntry;
    state.counters["floor_entry_payload"] = static_cast<double>(sizeof(SHA256_HASH_ENTRY));
    state.counters["key_text_per_entry"] = keyText;
}
BENCHMARK(BM_FullCacheMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// The hits alone, apart from the warming miss, for callgrind to count.
[[gnu::noinline]] int HitLoop(Access::Manager& mgr, const std::wstring& path, unsigned long n) {
    unsigned char out[32];
    int failed = 0;
    for (unsigned long i = 0; i < n; ++i) {
        failed |= mgr.GetHashSHA256(path.c_str(), out, 32, 0) != OV_S_OK;
        benchmark::DoNotOptimize(out);
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hits") == 0) {
        const unsigned long n = std::strtoul(argv[2], nullptr, 10);
        Access::Manager& mgr = Warm();
        const std::wstring path = ov::foundation::Utf8ToWide(TheFiles().small);
        if (n == 0 || HitLoop(mgr, path, n) != 0) {
            std::fprintf(stderr, "--hits: no hits made\n");
            return 1;
        }
        std::printf("hits=%lu\n", n);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

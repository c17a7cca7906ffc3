// CLZS on 4096-byte buffers of text, machine code and random bytes. Each codec figure is
// printed beside memcpy of the same bytes timed in the same run (x_memcpy is the ratio), with
// the compressed size ratio and the object's fixed memory.
#include <benchmark/benchmark.h>
#include <elf.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lzs/clzs_core.h"
#include "lzs/lzs_engine.h"
#include "ovruntime/lzs.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t kBlock = 4096;

Bytes ReadFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// English prose: a licence text that every Debian system carries, or made-up prose.
Bytes TextCorpus() {
    Bytes t = ReadFile("/usr/share/common-licenses/GPL-3");
    if (t.size() >= 8 * kBlock) return t;
    std::mt19937 rng(1);
    static const char* const kWords[] = {"the ",      "program ", "license ", "of ",  "any ",
                                         "software ", "you ",     "may ",     "and ", "to ",
                                         "version ",  "terms ",   "work ",    "\n"};
    t.clear();
    while (t.size() < 16 * kBlock) {
        for (const char* w = kWords[rng() % std::size(kWords)]; *w != 0; ++w) t.push_back(*w);
    }
    return t;
}

// The .text section of /bin/ls (x86-64 or whatever this machine runs).
Bytes CodeCorpus() {
    const Bytes f = ReadFile("/bin/ls");
    if (f.size() < sizeof(Elf64_Ehdr)) return {};
    Elf64_Ehdr eh;
    std::memcpy(&eh, f.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shoff + std::size_t{eh.e_shnum} * sizeof(Elf64_Shdr) > f.size() ||
        eh.e_shstrndx >= eh.e_shnum) {
        return {};
    }
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    std::memcpy(sh.data(), f.data() + eh.e_shoff, sh.size() * sizeof(Elf64_Shdr));
    const Elf64_Shdr& names = sh[eh.e_shstrndx];
    for (const Elf64_Shdr& s : sh) {
        if (names.sh_offset + s.sh_name + 6 > f.size() || s.sh_offset + s.sh_size > f.size()) {
            continue;
        }
        if (std::memcmp(f.data() + names.sh_offset + s.sh_name, ".text", 6) == 0) {
            return Bytes(f.begin() + static_cast<long>(s.sh_offset),
                         f.begin() + static_cast<long>(s.sh_offset + s.sh_size));
        }
    }
    return {};
}

Bytes RandomCorpus() {
    std::mt19937 rng(2);
    Bytes r(16 * kBlock);
    for (auto& b : r) b = static_cast<unsigned char>(rng());
    return r;
}

Bytes Corpus(int kind) {
    switch (kind) {
        case 0:
            return TextCorpus();
        case 1:
            return CodeCorpus();
        default:
            return RandomCorpus();
    }
}

const char* KindName(int kind) {
    static const char* const names[] = {"text", "code", "random"};
    return names[kind];
}

struct Blocks {
    std::vector<Bytes> plain;
    std::vector<Bytes> stream;
};

// Up to 16 consecutive blocks of `size` bytes, each with its stream (made without the
// 4096-byte limit, so random plaintext decodes from its longer stream too).
Blocks MakeBlocks(int kind, std::size_t size) {
    const Bytes corpus = Corpus(kind);
    Blocks b;
    ov::lzs::CompressWork work{};
    for (std::size_t at = 0; at + size <= corpus.size() && b.plain.size() < 16; at += size) {
        Bytes p(corpus.begin() + static_cast<long>(at),
                corpus.begin() + static_cast<long>(at + size));
        Bytes s(2 * size + 16);
        const auto r = ov::lzs::CompressBlock(work, p.data(), p.size(), s.data(), s.size());
        s.resize(r.produced);
        b.plain.push_back(std::move(p));
        b.stream.push_back(std::move(s));
    }
    return b;
}

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// memcpy of every block, repeated: the floor, timed right after each codec pass so that
// both see the same machine load.
constexpr int kFloorRepeats = 4;
double CopyAll(const std::vector<Bytes>& blocks, unsigned char* dst) {
    const auto t0 = Clock::now();
    for (int r = 0; r < kFloorRepeats; ++r) {
        for (const Bytes& b : blocks) {
            std::memcpy(dst, b.data(), b.size());
            benchmark::DoNotOptimize(dst);
            benchmark::ClobberMemory();
        }
    }
    return Seconds(t0, Clock::now());
}

std::size_t TotalSize(const std::vector<Bytes>& blocks) {
    std::size_t n = 0;
    for (const Bytes& b : blocks) n += b.size();
    return n;
}

// One iteration is a pass over all blocks; its time (set manually) is the codec's alone.
void Run(benchmark::State& state, const Blocks& b, bool compress) {
    CLZS lzs;
    unsigned char out[kBlock];
    unsigned char copy[kBlock];
    const std::vector<Bytes>& in = compress ? b.plain : b.stream;
    const std::size_t plainBytes = TotalSize(b.plain);
    double codecSeconds = 0;
    double floorSeconds = 0;
    bool failed = false;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const Bytes& x : in) {
            unsigned int len = sizeof out;
            const auto n = static_cast<unsigned int>(x.size());
            failed |= (compress ? lzs.Compress(x.data(), n, out, len)
                                : lzs.Decompress(x.data(), n, out, len)) != OV_S_OK;
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
        }
        const double s = Seconds(t0, Clock::now());
        state.SetIterationTime(s);
        codecSeconds += s;
        floorSeconds += CopyAll(b.plain, copy);
    }
    if (failed) state.SkipWithError("a block did not go through");
    const double bytes = static_cast<double>(plainBytes) * static_cast<double>(state.iterations());
    const double rate = bytes / codecSeconds / 1e6;
    const double floor = bytes * kFloorRepeats / floorSeconds / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["MB/s"] = rate;
    state.counters["memcpy_MB/s"] = floor;
    state.counters["x_memcpy"] = rate / floor;
    state.counters["size_ratio"] =
        static_cast<double>(TotalSize(b.stream)) / static_cast<double>(plainBytes);
}

void BM_Compress(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    // Random bytes grow by 9/8, so the largest random block whose stream fits is 3639 bytes.
    const Blocks b = MakeBlocks(kind, kind == 2 ? 3639 : kBlock);
    if (b.plain.empty()) {
        state.SkipWithError("no input");
        return;
    }
    state.SetLabel(std::string(KindName(kind)) + ", " + std::to_string(b.plain.size()) + " x " +
                   std::to_string(b.plain[0].size()) + "-byte blocks");
    Run(state, b, true);
}

void BM_Decompress(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Blocks b = MakeBlocks(kind, kBlock);
    if (b.plain.empty()) {
        state.SkipWithError("no input");
        return;
    }
    state.SetLabel(std::string(KindName(kind)) + ", " + std::to_string(b.plain.size()) +
                   " x 4096-byte blocks");
    Run(state, b, false);
}

// The careful paths alone, to show what the fast loops gain.
void BM_CompressCarefulOnly(benchmark::State& state) {
    const Blocks b = MakeBlocks(0, kBlock);
    ov::lzs::CompressWork work{};
    unsigned char out[kBlock];
    std::size_t bytes = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const Bytes& p = b.plain[i];
        benchmark::DoNotOptimize(
            ov::lzs::CompressBlock(work, p.data(), p.size(), out, kBlock, ov::lzs::Path::kCareful));
        bytes += p.size();
        i = (i + 1) % b.plain.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel("text, engine only");
}

void BM_DecompressCarefulOnly(benchmark::State& state) {
    const Blocks b = MakeBlocks(0, kBlock);
    ov::lzs::DecompressWork work{};
    unsigned char out[kBlock];
    std::size_t bytes = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const Bytes& s = b.stream[i];
        const auto r = ov::lzs::DecompressBlock(work, s.data(), s.size(), out, kBlock,
                                                ov::lzs::Path::kCareful);
        benchmark::DoNotOptimize(out);
        bytes += r.produced;
        i = (i + 1) % b.stream.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel("text, engine only");
}

void BM_FixedMemory(benchmark::State& state) {
    for (auto _ : state) {
        CLZS c;
        benchmark::DoNotOptimize(&c);
    }
    state.counters["sizeof_CLZS"] = sizeof(CLZS);
    state.counters["compress_area"] = sizeof(ov::lzs::CompressWork);
    state.counters["decompress_area"] = sizeof(ov::lzs::DecompressWork);
    state.counters["buffer"] = kBlock;
    // The object is a pointer to its core, which holds the two areas and the buffer.
    state.counters["sizeof_core"] = sizeof(CLZS::Core);
    state.counters["total"] = static_cast<double>(sizeof(CLZS) + sizeof(CLZS::Core));
}

BENCHMARK(BM_Compress)->DenseRange(0, 2)->ArgName("kind")->UseManualTime();
BENCHMARK(BM_Decompress)->DenseRange(0, 2)->ArgName("kind")->UseManualTime();
BENCHMARK(BM_CompressCarefulOnly);
BENCHMARK(BM_DecompressCarefulOnly);
BENCHMARK(BM_FixedMemory);

}  // namespace

BENCHMARK_MAIN();

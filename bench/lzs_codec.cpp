// CLZS on 4096-byte buffers of text, machine code and random bytes. Each codec figure is
// printed beside two peers timed on the same blocks in the same iterations: LZ4 in its fast
// mode (x_lz4 is the ratio; the goals are at least 0.45 for compression and 0.35 for
// decompression on text and code) and memcpy (x_memcpy), with both formats' size ratios and
// the object's fixed memory.
#include <benchmark/benchmark.h>
#include <elf.h>
#include <lz4.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    std::vector<Bytes> lz4;  // each plain block in LZ4's block format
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
        Bytes l(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size))));
        const int ln = LZ4_compress_default(reinterpret_cast<const char*>(p.data()),
                                            reinterpret_cast<char*>(l.data()),
                                            static_cast<int>(p.size()), static_cast<int>(l.size()));
        l.resize(ln > 0 ? static_cast<std::size_t>(ln) : 0);
        b.plain.push_back(std::move(p));
        b.stream.push_back(std::move(s));
        b.lz4.push_back(std::move(l));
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

// LZ4 in its fast mode (acceleration 1) over the same blocks, in the same direction, with
// its state allocated once as CLZS has its areas; false when a block did not go through.
bool Lz4All(const Blocks& b, bool compress, void* state, unsigned char* out, int capacity) {
    bool ok = true;
    for (std::size_t k = 0; k < b.plain.size(); ++k) {
        const Bytes& x = compress ? b.plain[k] : b.lz4[k];
        const auto* src = reinterpret_cast<const char*>(x.data());
        auto* dst = reinterpret_cast<char*>(out);
        const int n = static_cast<int>(x.size());
        const int r = compress ? LZ4_compress_fast_extState(state, src, dst, n, capacity, 1)
                               : LZ4_decompress_safe(src, dst, n, capacity);
        ok &= r > 0;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    return ok;
}

// One iteration is a pass over all blocks; its time (set manually) is the codec's alone. LZ4
// and memcpy passes follow each one, so that all three see the same machine load.
void Run(benchmark::State& state, const Blocks& b, bool compress) {
    CLZS lzs;
    unsigned char out[kBlock];
    unsigned char copy[kBlock];
    std::vector<unsigned char> lz4Out(static_cast<std::size_t>(LZ4_compressBound(2 * kBlock)));
    std::vector<unsigned char> lz4State(static_cast<std::size_t>(LZ4_sizeofState()));
    const std::vector<Bytes>& in = compress ? b.plain : b.stream;
    const std::size_t plainBytes = TotalSize(b.plain);
    double codecSeconds = 0;
    double lz4Seconds = 0;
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
        const auto t1 = Clock::now();
        failed |=
            !Lz4All(b, compress, lz4State.data(), lz4Out.data(), static_cast<int>(lz4Out.size()));
        lz4Seconds += Seconds(t1, Clock::now());
        floorSeconds += CopyAll(b.plain, copy);
    }
    if (failed) state.SkipWithError("a block did not go through");
    const double bytes = static_cast<double>(plainBytes) * static_cast<double>(state.iterations());
    const double rate = bytes / codecSeconds / 1e6;
    const double lz4 = bytes / lz4Seconds / 1e6;
    const double floor = bytes * kFloorRepeats / floorSeconds / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["MB/s"] = rate;
    state.counters["lz4_MB/s"] = lz4;
    state.counters["x_lz4"] = rate / lz4;
    state.counters["memcpy_MB/s"] = floor;
    state.counters["x_memcpy"] = rate / floor;
    state.counters["size_ratio"] =
        static_cast<double>(TotalSize(b.stream)) / static_cast<double>(plainBytes);
    state.counters["lz4_size_ratio"] =
        static_cast<double>(TotalSize(b.lz4)) / static_cast<double>(plainBytes);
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

// The careful paths alone, to show what the fast loops gain: one text block per iteration,
// in either direction.
void RunCarefulOnly(benchmark::State& state, bool compress) {
    const Blocks b = MakeBlocks(0, kBlock);
    const std::vector<Bytes>& in = compress ? b.plain : b.stream;
    ov::lzs::CompressWork compressWork{};
    ov::lzs::DecompressWork decompressWork{};
    unsigned char out[kBlock];
    std::size_t bytes = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const Bytes& x = in[i];
        const ov::lzs::Outcome r =
            compress ? ov::lzs::CompressBlock(compressWork, x.data(), x.size(), out, kBlock,
                                              ov::lzs::Path::kCareful)
                     : ov::lzs::DecompressBlock(decompressWork, x.data(), x.size(), out, kBlock,
                                                ov::lzs::Path::kCareful);
        benchmark::DoNotOptimize(out);
        bytes += compress ? x.size() : r.produced;
        i = (i + 1) % in.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel("text, engine only");
}

void BM_CompressCarefulOnly(benchmark::State& state) {
    RunCarefulOnly(state, true);
}

void BM_DecompressCarefulOnly(benchmark::State& state) {
    RunCarefulOnly(state, false);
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

// Tokens of a stream, counted by a plain reading of its bits: literals and matches.
std::size_t CountTokens(const Bytes& stream) {
    std::size_t pos = 0;
    const auto bit = [&]() -> unsigned {
        const std::size_t at = pos++;
        return at / 8 < stream.size() ? (stream[at / 8] >> (7 - at % 8)) & 1U : 0U;
    };
    const auto bits = [&](unsigned n) {
        unsigned v = 0;
        while (n-- > 0) v = (v << 1) | bit();
        return v;
    };
    std::size_t tokens = 0;
    while (pos < stream.size() * 8) {
        if (bit() == 0) {
            bits(8);
        } else {
            const bool shortForm = bit() != 0;
            if (bits(shortForm ? 7 : 11) == 0) break;  // the end marker
            const unsigned top = bits(2);
            if (top == 3 && bits(2) == 3) {
                while (bits(4) == 15) {
                }
            }
        }
        ++tokens;
    }
    return tokens;
}

// `--decode-passes N`: decodes every code block N times through the engine's fast path and
// prints the blocks' tokens, for an instruction count under callgrind (scripts/bench) that
// does not move with the machine's load.
int DecodePasses(int passes) {
    const Blocks b = MakeBlocks(1, kBlock);
    std::size_t tokens = 0;
    for (const Bytes& s : b.stream) tokens += CountTokens(s);
    ov::lzs::DecompressWork work{};
    static unsigned char out[kBlock];
    for (int p = 0; p < passes; ++p) {
        for (const Bytes& s : b.stream) {
            const auto r = ov::lzs::DecompressBlock(work, s.data(), s.size(), out, kBlock);
            if (!r.complete) return 1;
            benchmark::DoNotOptimize(out);
        }
    }
    std::printf("blocks=%zu tokens_per_pass=%zu passes=%d\n", b.stream.size(), tokens, passes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--decode-passes") == 0)
        return DecodePasses(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

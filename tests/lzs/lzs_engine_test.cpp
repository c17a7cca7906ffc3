// The stream engines against the plain reference rendering of the format, and the fast paths
// against the careful ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "lzs/lzs_engine.h"
#include "lzs_inputs.h"
#include "lzs_reference.h"

using namespace lzstest;
using ov::lzs::CompressBlock;
using ov::lzs::CompressWork;
using ov::lzs::DecompressBlock;
using ov::lzs::DecompressWork;
using ov::lzs::Outcome;
using ov::lzs::Path;

namespace {

struct Pass {
    bool complete;
    Bytes bytes;
};

Pass Compress(const Bytes& in, Path path, std::size_t capacity = 4096) {
    static CompressWork work;  // reused on purpose: nothing may carry over between runs
    Bytes out(capacity);
    const Outcome r = CompressBlock(work, in.data(), in.size(), out.data(), capacity, path);
    out.resize(r.produced);
    return {r.complete, out};
}

Pass Decompress(const Bytes& in, Path path, std::size_t capacity = 4096) {
    DecompressWork work{};
    Bytes out(capacity);
    const Outcome r = DecompressBlock(work, in.data(), in.size(), out.data(), capacity, path);
    out.resize(r.produced);
    return {r.complete, out};
}

const char* KindName(Kind k) {
    static const char* const names[] = {"random", "alphabet", "words", "runs", "periodic", "mixed"};
    return names[static_cast<int>(k)];
}

TEST(LzsEngine, StreamsMatchReferenceAndFastEqualsCareful) {
    // Sizes around the fast loop's margins and around where the 4096-byte limit is reached.
    const std::size_t sizes[] = {0,    1,    2,    3,    25,   26,   27,   40,   300,
                                 2047, 2048, 2049, 3600, 3700, 4096, 5000, 12000};
    int limited = 0;
    for (const Kind kind : kAllKinds) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            for (const std::size_t n : sizes) {
                SCOPED_TRACE(testing::Message()
                             << KindName(kind) << " seed " << seed << " n " << n);
                const Bytes in = MakeInput(kind, n, seed * 7919 + static_cast<unsigned>(n));
                const Bytes ref = ReferenceCompress(in);
                const Pass fast = Compress(in, Path::kFast);
                const Pass careful = Compress(in, Path::kCareful);
                ASSERT_EQ(fast.complete, ref.size() <= 4096);
                ASSERT_EQ(careful.complete, fast.complete);
                if (!fast.complete) {
                    ++limited;
                    continue;
                }
                ASSERT_EQ(fast.bytes, ref);
                ASSERT_EQ(careful.bytes, ref);
                const std::size_t room = std::max<std::size_t>(in.size(), 1);
                const Pass back = Decompress(ref, Path::kFast, room);
                ASSERT_TRUE(back.complete);
                ASSERT_EQ(back.bytes, in);
                ASSERT_EQ(Decompress(ref, Path::kCareful, room).bytes, in);
            }
        }
    }
    EXPECT_GT(limited, 0);  // the limit itself was exercised
}

TEST(LzsEngine, LongAndFarMatchesMatchReference) {
    // Match lengths across the 4-bit group boundaries, at both offset forms and overlapping.
    for (const std::size_t len :
         {2, 3, 4, 5, 7, 8, 22, 23, 37, 38, 39, 52, 53, 202, 203, 217, 218, 1000, 3000}) {
        for (const std::size_t back : {1, 2, 7, 8, 9, 127, 128, 2046, 2047, 2048}) {
            SCOPED_TRACE(testing::Message() << "length " << len << " offset " << back);
            Bytes in = MakeInput(Kind::kRandom, back, static_cast<unsigned>(len + back));
            for (std::size_t k = 0; k < len; ++k) in.push_back(in[in.size() - back]);
            in.push_back('#');
            const Bytes ref = ReferenceCompress(in);
            ASSERT_EQ(Compress(in, Path::kFast, 8192).bytes, ref);
            ASSERT_EQ(Compress(in, Path::kCareful, 8192).bytes, ref);
            ASSERT_EQ(Decompress(ref, Path::kFast, 8192).bytes, in);
        }
    }
}

TEST(LzsEngine, VeryLongRunsStopAtTheLimit) {
    // A run of zeros is one literal and one match whose length field grows 4 bits per 15
    // bytes: about 122 KB still fit in 4096 bytes, and a far longer input must fail without
    // comparing all of it.
    int fitted = 0;
    for (const std::size_t n : {100000, 122000, 123000, 2000000}) {
        SCOPED_TRACE(n);
        const Bytes in(n, 0);
        const Bytes ref = ReferenceCompress(in);
        const Pass fast = Compress(in, Path::kFast);
        ASSERT_EQ(fast.complete, ref.size() <= 4096);
        if (fast.complete) {
            ++fitted;
            EXPECT_EQ(fast.bytes, ref);
            EXPECT_EQ(Decompress(ref, Path::kFast, n).bytes, in);
        }
    }
    EXPECT_EQ(fitted, 2);
    const Bytes huge(std::size_t{64} << 20, 0);
    EXPECT_FALSE(Compress(huge, Path::kFast).complete);
    EXPECT_FALSE(Compress(huge, Path::kCareful).complete);
    // Zeros read as literals of 0: decoding stops once 4096 of them are out.
    EXPECT_FALSE(Decompress(huge, Path::kFast).complete);
}

TEST(LzsEngine, OutputLimitHoldsForEveryCapacity) {
    // The stream is complete exactly when it fits; nothing is ever written past the limit,
    // also when a long match (whose token exceeds the fast loop's margin) meets the limit.
    Bytes longRuns = MakeInput(Kind::kRandom, 300, 5);
    longRuns.insert(longRuns.end(), 1000, 0);
    const Bytes tail = MakeInput(Kind::kRandom, 60, 6);
    longRuns.insert(longRuns.end(), tail.begin(), tail.end());
    longRuns.insert(longRuns.end(), 400, 'z');
    for (const Bytes& in : {MakeInput(Kind::kMixed, 600, 42), longRuns}) {
        const Bytes ref = ReferenceCompress(in);
        for (std::size_t cap = 0; cap <= ref.size() + 2; ++cap) {
            for (const Path path : {Path::kFast, Path::kCareful}) {
                CompressWork work{};
                Bytes out(cap + 64, 0xA5);
                const Outcome r = CompressBlock(work, in.data(), in.size(), out.data(), cap, path);
                ASSERT_EQ(r.complete, cap >= ref.size()) << cap;
                ASSERT_LE(r.produced, cap);
                for (std::size_t k = cap; k < out.size(); ++k) ASSERT_EQ(out[k], 0xA5) << cap;
                if (r.complete) {
                    ASSERT_TRUE(std::equal(ref.begin(), ref.end(), out.begin()));
                }
            }
        }
    }
}

TEST(LzsEngine, DecoderKeepsWithinEveryCapacity) {
    // Every capacity from none to past the plaintext: complete exactly when it fits, nothing
    // written past the capacity (the fast loop stores whole words ahead of its position), and
    // what was produced is the plaintext's beginning. Long matches, close offsets and literals
    // meet the limit in every order.
    Bytes mixed = MakeInput(Kind::kMixed, 700, 3);
    const Bytes words = MakeInput(Kind::kWords, 300, 4);
    mixed.insert(mixed.end(), 30, 'q');
    mixed.insert(mixed.end(), words.begin(), words.end());
    const Bytes periodic = MakeInput(Kind::kPeriodic, 900, 9);
    mixed.insert(mixed.end(), periodic.begin(), periodic.end());
    // Matches of 22 bytes, each followed by a literal and a match of 3: the longest match
    // the fast loop takes, then short tokens right behind it.
    const Bytes pool = MakeInput(Kind::kRandom, 200, 10);
    Bytes longThenShort = pool;
    for (std::size_t k = 0; k < 60; ++k) {
        const auto from = pool.begin() + static_cast<long>(k * 37 % 170);
        longThenShort.insert(longThenShort.end(), from, from + 22);
        longThenShort.push_back(static_cast<unsigned char>(k));
        longThenShort.insert(longThenShort.end(), from + 25, from + 28);
        longThenShort.push_back(static_cast<unsigned char>(k + 100));
    }
    for (const Bytes& in : {MakeInput(Kind::kWords, 500, 8), mixed, longThenShort}) {
        const Bytes stream = ReferenceCompress(in);
        for (std::size_t cap = 0; cap <= in.size() + 2; ++cap) {
            for (const Path path : {Path::kFast, Path::kCareful}) {
                DecompressWork work{};
                Bytes out(cap + 64, 0xA5);
                const Outcome r =
                    DecompressBlock(work, stream.data(), stream.size(), out.data(), cap, path);
                ASSERT_EQ(r.complete, cap >= in.size()) << cap;
                ASSERT_LE(r.produced, cap);
                for (std::size_t k = cap; k < out.size(); ++k) ASSERT_EQ(out[k], 0xA5) << cap;
                ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(r.produced),
                                       in.begin()))
                    << cap;
            }
        }
    }
}

TEST(LzsEngine, DecoderPathsAgreeWithReferenceOnDamagedStreams) {
    // Bit flips, truncations and appended bytes: the fast and careful decoders and the
    // reference accept and reject the same streams and produce the same plaintext.
    std::mt19937 rng(7);
    int accepted = 0;
    int rejected = 0;
    for (int round = 0; round < 3000; ++round) {
        const Kind kind = kAllKinds[round % 6];
        Bytes s = ReferenceCompress(MakeInput(kind, 1 + rng() % 700, static_cast<unsigned>(round)));
        switch (rng() % 4) {
            case 0:
                s[rng() % s.size()] ^= static_cast<unsigned char>(1U << (rng() % 8));
                break;
            case 1:
                s.resize(rng() % s.size());
                break;
            case 2:
                s.push_back(static_cast<unsigned char>(rng()));
                break;
            default:
                for (int k = 0; k < 4; ++k) s[rng() % s.size()] = static_cast<unsigned char>(rng());
        }
        const auto ref = ReferenceDecompress(s);
        const Pass fast = Decompress(s, Path::kFast);
        const Pass careful = Decompress(s, Path::kCareful);
        ASSERT_EQ(fast.complete, ref.has_value()) << round;
        ASSERT_EQ(careful.complete, ref.has_value()) << round;
        if (ref) {
            ++accepted;
            ASSERT_EQ(fast.bytes, *ref) << round;
            ASSERT_EQ(careful.bytes, *ref) << round;
        } else {
            ++rejected;
        }
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(rejected, 100);
}

}  // namespace

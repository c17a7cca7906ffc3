// CLZS: the stream vectors, the 4096-byte limits, the capacity protocol and the wipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include "lzs/clzs_core.h"
#include "lzs_inputs.h"
#include "lzs_reference.h"
#include "ovruntime/lzs.h"
#include "support/log_capture.h"

namespace {

using namespace lzstest;

// The object behind CLZS, which owns the intermediate buffer. The tests of the limits, the
// capacity protocol and the wipe run on it, so that they can look at the buffer afterwards;
// CLZS forwards each call to it.
using Core = CLZS::Core;

bool BufferIsClear(const Core& c) {
    return std::all_of(c.IntermediateBuffer(), c.IntermediateBuffer() + Core::kIntermediateBufLen,
                       [](unsigned char b) { return b == 0; });
}

// An empty vector's data() may be null; an empty input is passed as a real pointer.
const unsigned char* Data(const Bytes& b) {
    static const unsigned char kNone = 0;
    return b.empty() ? &kNone : b.data();
}

struct Result {
    OV_STATUSCODE status;
    Bytes bytes;
};

// On a Core, also checks that the call wiped the intermediate buffer.
template <class Codec>
Result Compress(Codec& c, const Bytes& in, unsigned int capacity = 4096) {
    Bytes out(capacity);
    unsigned int len = capacity;
    const OV_STATUSCODE st =
        c.Compress(Data(in), static_cast<unsigned int>(in.size()), out.data(), len);
    if constexpr (std::is_same_v<Codec, Core>) {
        EXPECT_TRUE(BufferIsClear(c));
    }
    out.resize(st == OV_S_OK ? len : 0);
    return {st, out};
}

template <class Codec>
Result Decompress(Codec& c, const Bytes& in, unsigned int capacity = 4096) {
    Bytes out(capacity);
    unsigned int len = capacity;
    const OV_STATUSCODE st =
        c.Decompress(in.data(), static_cast<unsigned int>(in.size()), out.data(), len);
    if constexpr (std::is_same_v<Codec, Core>) {
        EXPECT_TRUE(BufferIsClear(c));
    }
    out.resize(st == OV_S_OK ? len : 0);
    return {st, out};
}

TEST(Lzs, StreamVectors) {
    const struct {
        std::string text;
        Bytes stream;
    } cases[] = {
        {"", {0xC0, 0x00}},
        {"A", {0x20, 0xE0, 0x00}},
        {"aaaaaaaaaa", {0x30, 0xE0, 0x7C, 0x70, 0x00}},
        {"abcabcabc", {0x30, 0x98, 0x8C, 0x78, 0x3D, 0xC0, 0x00}},
        {"abcdabcdXbcd", {0x30, 0x98, 0x8C, 0x66, 0x4C, 0x24, 0x58, 0xC4, 0x38, 0x00}},
        {std::string(40, 'a'), {0x30, 0xE0, 0x7F, 0xFC, 0x70, 0x00}},
    };
    Core c;
    for (const auto& v : cases) {
        SCOPED_TRACE(v.text);
        const Result z = Compress(c, Text(v.text));
        ASSERT_EQ(z.status, OV_S_OK);
        EXPECT_EQ(z.bytes, v.stream);
        const Result back = Decompress(c, v.stream);
        ASSERT_EQ(back.status, OV_S_OK);
        EXPECT_EQ(back.bytes, Text(v.text));
    }
}

TEST(Lzs, DecoderAcceptsOnlyOneCompleteStream) {
    const struct {
        const char* what;
        Bytes stream;
        bool ok;
        Bytes plain;
    } cases[] = {
        {"end marker only", {0xC0, 0x00}, true, {}},
        {"fill bits are not examined", {0xC0, 0x7F}, true, {}},
        {"one literal", {0x20, 0xE0, 0x00}, true, {'A'}},
        {"byte after the end marker's byte", {0x20, 0xE0, 0x00, 0x00}, false, {}},
        {"end marker cut off", {0x20, 0xE0}, false, {}},
        {"no end marker", BitString().literal('x').bytes(), false, {}},
        {"offset equal to the bytes produced",
         BitString().literal('a').literal('b').match(2, 5).end().bytes(),
         true,
         {'a', 'b', 'a', 'b', 'a', 'b', 'a'}},
        {"match before the first byte", BitString().match(1, 2).end().bytes(), false, {}},
        {"offset beyond the bytes produced",
         BitString().literal('a').literal('b').match(3, 2).end().bytes(),
         false,
         {}},
        {"far offset beyond the bytes produced",
         BitString().literal('a').match(200, 2).end().bytes(),
         false,
         {}},
        {"11-bit offset of 0",
         BitString().literal('a').add(1, 1).add(0, 1).add(0, 11).add(0, 2).end().bytes(),
         false,
         {}},
        {"length groups cut off",
         BitString().literal('a').add(0x181, 9).add(0xFFFF, 16).bytes(),
         false,
         {}},
    };
    Core c;
    for (const auto& v : cases) {
        SCOPED_TRACE(v.what);
        const Result r = Decompress(c, v.stream);
        EXPECT_EQ(r.status, v.ok ? OV_S_OK : OV_E_FAIL);
        if (v.ok) {
            EXPECT_EQ(r.bytes, v.plain);
        }
    }
    unsigned int len = 77;
    unsigned char out[8];
    EXPECT_EQ(c.Decompress(nullptr, 4, out, len), OV_E_FAIL);
    const unsigned char marker[] = {0xC0, 0x00};
    EXPECT_EQ(c.Decompress(marker, 0, out, len), OV_E_FAIL);
    EXPECT_EQ(len, 77U);  // untouched on failure
}

TEST(Lzs, CompressLimitIsTheCompleteStream) {
    // Literal-heavy input whose stream (end marker and fill included) is exactly 4096 bytes,
    // from at most 4096 bytes of input (longer input is refused for its length alone).
    for (unsigned seed = 1;; ++seed) {
        ASSERT_LT(seed, 50U) << "no input found";
        const Bytes data = MakeInput(Kind::kRandom, 4096, seed);
        // The stream never shrinks as input is added: find the shortest prefix reaching 4096.
        auto streamSize = [&](std::size_t n) {
            return ReferenceCompress(Bytes(data.begin(), data.begin() + n)).size();
        };
        std::size_t lo = 0;
        std::size_t hi = data.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (streamSize(mid) < 4096) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        const std::size_t n = lo;
        if (n + 1 > data.size()) continue;
        const Bytes in(data.begin(), data.begin() + n);
        const Bytes more(data.begin(), data.begin() + n + 1);
        if (ReferenceCompress(in).size() != 4096 || ReferenceCompress(more).size() != 4097)
            continue;
        Core c;
        const Result ok = Compress(c, in);
        ASSERT_EQ(ok.status, OV_S_OK);
        EXPECT_EQ(ok.bytes, ReferenceCompress(in));
        unsigned int len = 4096;
        Bytes out(4096, 0x5A);
        EXPECT_EQ(c.Compress(more.data(), static_cast<unsigned int>(more.size()), out.data(), len),
                  OV_E_FAIL);
        EXPECT_EQ(len, 4096U);
        EXPECT_TRUE(BufferIsClear(c));
        EXPECT_EQ(out, Bytes(4096, 0x5A));
        // Still usable after the failure.
        EXPECT_EQ(Compress(c, in).bytes, ok.bytes);
        return;
    }
}

TEST(Lzs, DecompressLimitIsTheFirst4096Bytes) {
    Core c;
    for (const Kind kind : {Kind::kRandom, Kind::kRuns}) {
        // A random plaintext's stream is longer than 4096 bytes; the input has no limit.
        const Bytes full = MakeInput(kind, 4097, 3);
        const Bytes fits(full.begin(), full.begin() + 4096);
        const Result r = Decompress(c, ReferenceCompress(fits));
        ASSERT_EQ(r.status, OV_S_OK);
        EXPECT_EQ(r.bytes, fits);
        EXPECT_EQ(Decompress(c, ReferenceCompress(full)).status, OV_E_FAIL);
    }
    // One match that alone runs past the limit.
    EXPECT_EQ(Decompress(c, BitString().literal('a').match(1, 4095).end().bytes()).bytes,
              Bytes(4096, 'a'));
    EXPECT_EQ(Decompress(c, BitString().literal('a').match(1, 4096).end().bytes()).status,
              OV_E_FAIL);
    EXPECT_EQ(Decompress(c, BitString().literal('a').match(1, 100000).end().bytes()).status,
              OV_E_FAIL);
}

TEST(Lzs, CapacityProtocol) {
    Core c;
    const Bytes plain = Text("capacity capacity capacity, one byte short of the result");
    const Bytes stream = ReferenceCompress(plain);
    struct Direction {
        const char* name;
        OV_STATUSCODE(Core::*call)
        (const unsigned char*, unsigned int, unsigned char*, unsigned int&);
        const Bytes& in;
        const Bytes& result;
    };
    for (const Direction d : {Direction{"compress", &Core::Compress, plain, stream},
                              Direction{"decompress", &Core::Decompress, stream, plain}}) {
        SCOPED_TRACE(d.name);
        const auto need = static_cast<unsigned int>(d.result.size());
        Bytes out(need + 8, 0xEE);
        unsigned int len = need - 1;
        EXPECT_EQ((c.*d.call)(d.in.data(), static_cast<unsigned int>(d.in.size()), out.data(), len),
                  OV_E_BUFFER_TOO_SMALL);
        EXPECT_EQ(len, need);
        EXPECT_EQ(out, Bytes(need + 8, 0xEE));
        EXPECT_TRUE(BufferIsClear(c));
        // A null output area has no room, whatever capacity is claimed: the caller learns the
        // size instead of a write through null.
        len = 4096;
        EXPECT_EQ((c.*d.call)(d.in.data(), static_cast<unsigned int>(d.in.size()), nullptr, len),
                  OV_E_BUFFER_TOO_SMALL);
        EXPECT_EQ(len, need);
        len = need;
        EXPECT_EQ((c.*d.call)(d.in.data(), static_cast<unsigned int>(d.in.size()), out.data(), len),
                  OV_S_OK);
        EXPECT_EQ(len, need);
        EXPECT_TRUE(std::equal(d.result.begin(), d.result.end(), out.begin()));
        EXPECT_EQ(out[need], 0xEE);
    }
    // An empty plaintext needs no room at all.
    const unsigned char marker[] = {0xC0, 0x00};
    unsigned int len = 0;
    EXPECT_EQ(c.Decompress(marker, 2, nullptr, len), OV_S_OK);
    EXPECT_EQ(len, 0U);
    // Compress of null input fails; outLen stays.
    len = 10;
    unsigned char out[10];
    EXPECT_EQ(c.Compress(nullptr, 0, out, len), OV_E_FAIL);
    EXPECT_EQ(len, 10U);
}

// A capacity that holds any result is decoded into directly: a broken stream then leaves zeros
// there, never a partial plaintext, and the bytes past the first 4096 as they were; a smaller
// capacity is never written on failure.
TEST(Lzs, FailedDecompressLeavesNoPartialPlaintext) {
    Core c;
    const Bytes plain = Text("a partial plaintext, a partial plaintext, then a broken match");
    BitString bits;
    for (const unsigned char b : plain) bits.literal(b);
    const Bytes broken = bits.match(1000, 2).end().bytes();  // reaches before the first byte
    for (const unsigned int capacity : {4096U, 5000U, 100U}) {
        SCOPED_TRACE(capacity);
        Bytes out(capacity, 0xEE);
        unsigned int len = capacity;
        EXPECT_EQ(
            c.Decompress(broken.data(), static_cast<unsigned int>(broken.size()), out.data(), len),
            OV_E_FAIL);
        EXPECT_EQ(len, capacity);
        const std::size_t zeroed = capacity >= 4096 ? 4096 : 0;
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<long>(zeroed),
                                [](unsigned char b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(zeroed), out.end(),
                                [](unsigned char b) { return b == 0xEE; }));
        EXPECT_TRUE(BufferIsClear(c));
        const Result r = Decompress(c, ReferenceCompress(plain), capacity);
        EXPECT_EQ(r.status, OV_S_OK);
        EXPECT_EQ(r.bytes, plain);
    }
}

TEST(Lzs, NoHistorySurvivesACallOrACopy) {
    const Bytes a = MakeInput(Kind::kWords, 3000, 1);
    const Bytes b = MakeInput(Kind::kWords, 3000, 2);
    CLZS c;
    const Result first = Compress(c, a);
    ASSERT_EQ(first.status, OV_S_OK);
    EXPECT_EQ(Compress(c, a).bytes, first.bytes);
    ASSERT_EQ(Compress(c, b).status, OV_S_OK);
    EXPECT_EQ(Decompress(c, first.bytes).bytes, a);
    EXPECT_EQ(Compress(c, a).bytes, first.bytes);

    CLZS copy(c);
    CLZS assigned;
    EXPECT_EQ(&(assigned = c), &assigned);
    EXPECT_EQ(Compress(copy, a).bytes, first.bytes);
    EXPECT_EQ(Compress(assigned, a).bytes, first.bytes);
    EXPECT_EQ(Decompress(c, Compress(copy, b).bytes).bytes, b);
}

TEST(Lzs, EveryAcceptedStreamIsRestored) {
    // No stream can give back more than 4096 bytes, so Compress refuses longer input however
    // well it compresses: whatever it accepts, Decompress restores.
    const struct {
        const char* what;
        Bytes unit;  // repeated to the length; empty: seeded words
    } inputs[] = {
        {"zeros", {0}},          {"one byte repeated", {0xA7}},    {"period 2", {'a', 'b'}},
        {"period 3", {1, 2, 3}}, {"period 9", Text("12345678\n")}, {"words", {}},
    };
    const std::size_t lengths[] = {4000, 4095, 4096, 4097, 4098, 4200, 8192, 10000, 122000};
    CLZS c;
    for (const auto& input : inputs) {
        for (const std::size_t n : lengths) {
            SCOPED_TRACE(testing::Message() << input.what << ", " << n << " bytes");
            Bytes plain = input.unit.empty() ? MakeInput(Kind::kWords, n, 5) : Bytes{};
            while (plain.size() < n) plain.push_back(input.unit[plain.size() % input.unit.size()]);
            const Result z = Compress(c, plain);
            if (n > 4096) {
                EXPECT_EQ(z.status, OV_E_FAIL);
                continue;
            }
            ASSERT_EQ(z.status, OV_S_OK);
            EXPECT_EQ(z.bytes, ReferenceCompress(plain));
            const Result back = Decompress(c, z.bytes);
            ASSERT_EQ(back.status, OV_S_OK);
            EXPECT_EQ(back.bytes, plain);
        }
    }
    // A refusal leaves the caller's length and area as they were.
    const Bytes zeros(4097, 0);
    Bytes out(16, 0x5A);
    unsigned int len = 16;
    EXPECT_EQ(c.Compress(zeros.data(), 4097, out.data(), len), OV_E_FAIL);
    EXPECT_EQ(len, 16U);
    EXPECT_EQ(out, Bytes(16, 0x5A));
}

TEST(Lzs, FailuresAreLogged) {
    ovtest::LogCapture log;
    CLZS c;
    const Result ok = Compress(c, Text("quiet"));
    ASSERT_EQ(ok.status, OV_S_OK);
    EXPECT_EQ(Decompress(c, ok.bytes).status, OV_S_OK);
    unsigned int len = 4096;
    EXPECT_EQ(c.Compress(nullptr, 1, nullptr, len), OV_E_FAIL);
    const Bytes tooLong(4097, 'z');  // compresses well, yet could not come back
    EXPECT_EQ(Compress(c, tooLong).status, OV_E_FAIL);
    EXPECT_EQ(Decompress(c, {0x20, 0xE0}).status, OV_E_FAIL);
    const auto records = log.Drain();
    ASSERT_EQ(records.size(), 3U);  // the successful calls logged nothing
    for (const std::size_t k : {0, 1}) {
        EXPECT_EQ(records[k].function(), "CLZS::Compress");
        EXPECT_EQ(records[k].text(), "Failed to compress input data");
    }
    EXPECT_EQ(records[2].function(), "CLZS::Decompress");
    EXPECT_EQ(records[2].text(), "Failed to decompress input data");
    EXPECT_EQ(records[2].priority(), 3);  // error
}

}  // namespace

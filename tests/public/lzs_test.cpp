// The codec through the public header: the same results from the exported class and from the
// inline class over the C interface.
#include <gtest/gtest.h>

#include <vector>

#include "ovruntime/lzs.h"

namespace {

std::vector<unsigned char> Sample(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>("abcabcabd"[i % 9] + i / 97);
    return v;
}

TEST(PublicLzs, RoundTripsAndReportsTheLengthNeeded) {
    CLZS codec;
    const auto plain = Sample(3000);
    std::vector<unsigned char> packed(4096);
    unsigned int packedLen = static_cast<unsigned int>(packed.size());
    ASSERT_EQ(codec.Compress(plain.data(), 3000, packed.data(), packedLen), OV_S_OK);
    ASSERT_LT(packedLen, 3000U);

    // Too small: the length needed, nothing copied; a null buffer is no capacity at all.
    unsigned int small = packedLen - 1;
    std::vector<unsigned char> shortBuf(small, 0xEE);
    EXPECT_EQ(codec.Compress(plain.data(), 3000, shortBuf.data(), small), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, packedLen);
    EXPECT_EQ(shortBuf[0], 0xEE);
    unsigned int none = 4096;
    EXPECT_EQ(codec.Compress(plain.data(), 3000, nullptr, none), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(none, packedLen);

    std::vector<unsigned char> back(4096);
    unsigned int backLen = static_cast<unsigned int>(back.size());
    ASSERT_EQ(codec.Decompress(packed.data(), packedLen, back.data(), backLen), OV_S_OK);
    back.resize(backLen);
    EXPECT_EQ(back, plain);

    CLZS copy(codec);  // a copy works on its own
    backLen = 4096;
    EXPECT_EQ(copy.Decompress(packed.data(), packedLen, back.data(), backLen), OV_S_OK);
}

TEST(PublicLzs, RefusesWhatItCannotGiveBack) {
    CLZS codec;
    std::vector<unsigned char> out(8192);
    const auto big = Sample(4097);
    struct Case {
        const char* what;
        const unsigned char* in;
        unsigned int len;
        bool compress;
    };
    const unsigned char garbage[] = {0xFF, 0xFF, 0xFF};
    for (const Case& c :
         {Case{"over 4096 bytes", big.data(), 4097, true}, Case{"null input", nullptr, 0, true},
          Case{"null stream", nullptr, 3, false}, Case{"empty stream", garbage, 0, false}}) {
        unsigned int outLen = static_cast<unsigned int>(out.size());
        const OV_STATUSCODE s = c.compress ? codec.Compress(c.in, c.len, out.data(), outLen)
                                           : codec.Decompress(c.in, c.len, out.data(), outLen);
        EXPECT_EQ(s, OV_E_FAIL) << c.what;
    }
    // Bytes after the end marker are not one complete stream.
    std::vector<unsigned char> packed(64);
    unsigned int packedLen = 64;
    const unsigned char text[] = "hello hello";
    ASSERT_EQ(codec.Compress(text, 11, packed.data(), packedLen), OV_S_OK);
    packed.resize(packedLen);
    packed.push_back(0x00);
    unsigned int outLen = 4096;
    EXPECT_NE(codec.Decompress(packed.data(), packedLen + 1, out.data(), outLen), OV_S_OK);
}

}  // namespace

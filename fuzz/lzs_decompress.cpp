// Any bytes into CLZS::Decompress: never a crash or a read outside the input. A stream that
// decodes must decode the same on the careful path, and its plaintext must survive a round
// trip of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lzs/lzs_engine.h"
#include "ovruntime/lzs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CLZS lzs;
    static unsigned char plain[4096];
    static unsigned char careful[4096];
    static unsigned char stream[4096];
    static unsigned char back[4096];
    unsigned int len = sizeof plain;
    // An exact-size copy, so that the sanitizer sees any read past the input's end.
    auto* in = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (size != 0) std::memcpy(in, data, size);
    const OV_STATUSCODE st = lzs.Decompress(in, static_cast<unsigned int>(size), plain, len);

    ov::lzs::DecompressWork work{};
    const ov::lzs::Outcome c =
        ov::lzs::DecompressBlock(work, in, size, careful, sizeof careful, ov::lzs::Path::kCareful);
    std::free(in);
    if ((st == OV_S_OK) != (c.complete && size != 0)) std::abort();
    if (st != OV_S_OK) return 0;
    if (len > 4096 || c.produced != len || std::memcmp(plain, careful, len) != 0) std::abort();

    unsigned int slen = sizeof stream;
    if (lzs.Compress(plain, len, stream, slen) == OV_S_OK) {
        unsigned int blen = sizeof back;
        if (lzs.Decompress(stream, slen, back, blen) != OV_S_OK || blen != len ||
            std::memcmp(back, plain, len) != 0) {
            std::abort();
        }
    }
    return 0;
}

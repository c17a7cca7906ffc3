// Compress then decompress any bytes: the plaintext comes back unchanged, the fast and careful
// compressor paths write the same stream, and CLZS accepts exactly what it can give back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lzs/lzs_engine.h"
#include "ovruntime/lzs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CLZS lzs;
    static unsigned char stream[4096];
    static unsigned char fast[4096];
    static unsigned char careful[4096];
    static unsigned char back[4096];
    static const unsigned char kNone = 0;
    const unsigned char* in = size == 0 ? &kNone : data;

    // The engine's two paths write the same stream, whatever the input's length.
    static ov::lzs::CompressWork work;
    const ov::lzs::Outcome f =
        ov::lzs::CompressBlock(work, in, size, fast, sizeof fast, ov::lzs::Path::kFast);
    const ov::lzs::Outcome c =
        ov::lzs::CompressBlock(work, in, size, careful, sizeof careful, ov::lzs::Path::kCareful);
    if (f.complete != c.complete) std::abort();
    if (c.complete && (f.produced != c.produced || std::memcmp(fast, careful, c.produced) != 0))
        std::abort();

    // CLZS takes only what Decompress can give back: at most 4096 bytes.
    unsigned int slen = sizeof stream;
    const OV_STATUSCODE st = lzs.Compress(in, static_cast<unsigned int>(size), stream, slen);
    if ((st == OV_S_OK) != (c.complete && size <= 4096)) std::abort();
    if (st == OV_S_OK && (c.produced != slen || std::memcmp(stream, careful, slen) != 0))
        std::abort();
    if (!c.complete) return 0;

    // The engine's plaintext may exceed 4096 bytes; decode it without that limit to compare.
    std::vector<unsigned char> plain(size + 1);
    ov::lzs::DecompressWork dw{};
    const ov::lzs::Outcome d =
        ov::lzs::DecompressBlock(dw, careful, c.produced, plain.data(), plain.size());
    if (!d.complete || d.produced != size ||
        (size != 0 && std::memcmp(plain.data(), data, size) != 0)) {
        std::abort();
    }
    if (st == OV_S_OK) {
        unsigned int blen = sizeof back;
        if (lzs.Decompress(stream, slen, back, blen) != OV_S_OK || blen != size ||
            (size != 0 && std::memcmp(back, data, size) != 0)) {
            std::abort();
        }
    }
    return 0;
}

#pragma once
// The LZS bit-stream engines behind CLZS. Each run starts from an empty history, writes into
// out[0, capacity) and never past it, and reports whether it finished the whole job.
#include <cstddef>
#include <cstdint>

namespace ov::lzs {

constexpr std::uint32_t kTableSize = 2048;
constexpr std::uint32_t kMaxOffset = 2047;
// The position counter's value before the first byte is read. A pair's position is the
// counter after both of its bytes were read, so the first pair sits at 2054 and an empty
// table entry (0) is always too far back to match.
constexpr std::uint32_t kFirstPosition = 2052;
constexpr unsigned kEndMarkerBits = 9;

// The compressor's position table and its registers. The registers live in locals while a
// run goes on (output written through unsigned char would otherwise force them to memory)
// and are stored here when it ends.
struct CompressWork {
    // Each entry: the stream position in the low 32 bits; above it, the fast loop keeps the
    // first four input bytes at that position.
    std::uint64_t table[kTableSize];
    std::uint32_t accumulator;
    std::uint32_t pendingBits;  // bits gathered in the accumulator, not yet written
    unsigned char pair[2];      // the last pair read
    std::uint32_t position;
};

// The decoder's registers at the end of its last run. The history is the output itself: a
// run decodes straight into the caller's area, so no separate window is kept.
struct DecompressWork {
    std::uint64_t bitPosition;
    std::uint32_t pendingLength;  // length of the match that was being decoded, if any
    std::uint32_t pendingOffset;
};

// kFast uses the word-at-a-time loops where input and output room allow; kCareful checks
// every token and reads the input byte by byte. Both give the same result.
enum class Path { kFast, kCareful };

struct Outcome {
    bool complete;         // the whole input was encoded (or one complete stream decoded)
    std::size_t produced;  // bytes written to out
};

// Encodes in[0, inLen) as one stream. Incomplete when the stream, end marker and final
// partial byte included, does not fit in `capacity` bytes.
Outcome CompressBlock(CompressWork& work, const unsigned char* in, std::size_t inLen,
                      unsigned char* out, std::size_t capacity, Path path = Path::kFast);

// Decodes exactly one stream that fills in[0, inLen). Incomplete for a stream that ends
// early, has bytes after its end marker's byte, needs more than `capacity` bytes of
// plaintext, or holds a match that reaches before the first byte or an 11-bit offset of 0.
Outcome DecompressBlock(DecompressWork& work, const unsigned char* in, std::size_t inLen,
                        unsigned char* out, std::size_t capacity, Path path = Path::kFast);

}  // namespace ov::lzs

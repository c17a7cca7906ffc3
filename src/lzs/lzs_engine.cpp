#include "lzs/lzs_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

// The bit packing is hand-written: the format is a fixed bit layout with no library behind
// it, and the speed of these loops is the codec's whole cost.

namespace ov::lzs {
namespace {

// ---------------------------------------------------------------------------------------
// Compressor

#define OV_LZS_INLINE inline __attribute__((always_inline))

// Output bits gather in a 32-bit accumulator. Between tokens fewer than 8 bits are pending,
// so one put may append up to 24 bits. The careful form writes whole bytes one at a time; the
// fast form, used only while at least 4 bytes of room remain, stores the accumulator as one
// big-endian word and advances by the whole bytes in it (the partial byte after them is
// rewritten by the next put), which saves a loop with an unpredictable count.
struct BitWriter {
    unsigned char* out;
    std::size_t capacity;
    std::size_t pos = 0;
    std::uint32_t acc = 0;
    unsigned pending = 0;

    template <bool kFast>
    OV_LZS_INLINE void put(std::uint32_t value, unsigned bits) {
        acc = (acc << bits) | value;
        pending += bits;
        if constexpr (kFast) {
            std::uint32_t word = acc << (32 - pending);  // pending is 1 to 31 here
            if constexpr (std::endian::native == std::endian::little) {
                word = __builtin_bswap32(word);
            }
            std::memcpy(out + pos, &word, sizeof word);
            pos += pending >> 3;
            pending &= 7;
        } else {
            while (pending >= 8) {
                pending -= 8;
                out[pos++] = static_cast<unsigned char>(acc >> pending);
            }
        }
    }
    // Bits still free before the capacity is reached.
    std::size_t roomBits() const { return (capacity - pos) * 8 - pending; }
    void padToByte() {
        if (pending != 0) put<false>(0, 8 - pending);
    }
};

// Bits of the length field for a match of `length` bytes (2 or more).
OV_LZS_INLINE std::size_t lengthBits(std::size_t length) {
    if (length < 5) return 2;
    if (length < 8) return 4;
    return 8 + 4 * ((length - 8) / 15);
}

OV_LZS_INLINE std::size_t matchBits(std::uint32_t offset, std::size_t length) {
    return (offset < 128 ? 9 : 13) + lengthBits(length);
}

// Length fields of the lengths 2 to 22, which fit in one put: code and bit count.
struct LengthCode {
    unsigned char code;
    unsigned char bits;
};
constexpr LengthCode kLengthCodes[23] = {
    {0, 0},    {0, 0},    {0, 2},    {1, 2},    {2, 2},    {0xC, 4},  {0xD, 4},  {0xE, 4},
    {0xF0, 8}, {0xF1, 8}, {0xF2, 8}, {0xF3, 8}, {0xF4, 8}, {0xF5, 8}, {0xF6, 8}, {0xF7, 8},
    {0xF8, 8}, {0xF9, 8}, {0xFA, 8}, {0xFB, 8}, {0xFC, 8}, {0xFD, 8}, {0xFE, 8}};

template <bool kFast>
OV_LZS_INLINE void putMatch(BitWriter& w, std::uint32_t offset, std::size_t length) {
    // Flag 1, then "1" + 7 bits or "0" + 11 bits of offset, chosen without a branch: which
    // form comes next is as unpredictable as the data.
    const std::uint32_t shortForm = offset < 128 ? 1U : 0U;
    const unsigned headBits = 13 - 4 * shortForm;
    const std::uint32_t head = ((2U | shortForm) << (headBits - 2)) | offset;
    if (length < 23) {
        const LengthCode c = kLengthCodes[length];
        w.put<kFast>((head << c.bits) | c.code, headBits + c.bits);
    } else {
        // Long matches are rare; their groups go out byte-carefully.
        w.put<false>((head << 4) | 0xFU, headBits + 4);
        std::size_t rest = length - 8;
        for (; rest >= 30; rest -= 30) w.put<false>(0xFF, 8);
        if (rest >= 15) {
            w.put<false>(0xF0U | static_cast<std::uint32_t>(rest - 15), 8);
        } else {
            w.put<false>(static_cast<std::uint32_t>(rest), 4);
        }
    }
}

OV_LZS_INLINE std::uint32_t load16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

OV_LZS_INLINE std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Eight bytes with in[0] in the low byte, whatever the machine's byte order.
OV_LZS_INLINE std::uint64_t load64le(const unsigned char* p) {
    std::uint64_t v = load64(p);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Length of the match at in[i] against in[i - offset], already known to be at least `known`,
// extended while the bytes agree, up to the input's end and never beyond `limit`.
OV_LZS_INLINE std::size_t extendMatch(const unsigned char* in, std::size_t n, std::size_t i,
                                      std::uint32_t offset, std::size_t known, std::size_t limit) {
    const std::size_t end = std::min(n - i, limit);
    const unsigned char* a = in + i;
    const unsigned char* b = a - offset;
    std::size_t len = known;
    while (len + 8 <= end) {
        const std::uint64_t diff = load64(a + len) ^ load64(b + len);
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return len + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
            } else {
                return len + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
            }
        }
        len += 8;
    }
    while (len < end && a[len] == b[len]) ++len;
    return len;
}

// The fast loop runs while this much input remains and this much output room is left.
constexpr std::size_t kFastInputMargin = 26;
constexpr std::size_t kFastOutputMargin = 11;
// With kFastOutputMargin bytes of room (at most 7 bits pending) any token of up to 72 bits
// still leaves room for the end marker; a match of up to 202 bytes needs at most that.
constexpr std::size_t kFastMaxUncheckedLength = 202;

class Compressor {
public:
    Compressor(CompressWork& work, const unsigned char* in, std::size_t n, unsigned char* out,
               std::size_t capacity)
        : m_table(work.table),
          m_in(in),
          m_n(n),
          // A length whose field alone needs more bits than the whole output can never be
          // written, so no comparison runs further than that.
          m_maxLength(8 + 15 * (capacity * 2 + 1)),
          m_w{out, capacity} {}

    // One token at in[i]; false when it (and the end marker after it) would not fit.
    template <bool kChecked>
    OV_LZS_INLINE bool step() {
        const std::size_t i = m_i;
        const unsigned b0 = m_in[i];
        const std::uint32_t raw = load16(m_in + i);  // the pair as it lies in memory
        const unsigned x = (b0 << 8) | m_in[i + 1];
        const unsigned h = (x & 0x7FFU) ^ (x >> 5);
        const auto p = static_cast<std::uint32_t>(kFirstPosition + 2 + i);
        const auto c = static_cast<std::uint32_t>(m_table[h]);
        m_table[h] = p;  // no bytes: the fast loop never runs after this one in a call
        // Tested without a branch per condition: on poorly compressible input the offset is
        // often in range while the bytes differ, which no predictor can follow. An entry out
        // of range (or empty) compares the pair with itself and is masked off.
        const bool inRange = c + kMaxOffset >= p;
        const std::size_t j = inRange ? c - (kFirstPosition + 2) : i;
        const std::uint32_t y = load16(m_in + j) | (inRange ? 0U : 0x10000U);
        if (y == raw) {
            const std::uint32_t d = p - c;
            const std::size_t len = extendMatch(m_in, m_n, i, d, 2, m_maxLength);
            if ((kChecked || len > kFastMaxUncheckedLength) &&
                matchBits(d, len) + kEndMarkerBits > m_w.roomBits()) {
                return false;
            }
            putMatch<!kChecked>(m_w, d, len);
            m_i = i + len;
        } else {
            if (kChecked && 9 + kEndMarkerBits > m_w.roomBits()) return false;
            m_w.put<!kChecked>(b0, 9);
            m_i = i + 1;
        }
        return true;
    }

    bool run(Path path) {
        if (path == Path::kFast && m_n >= kFastInputMargin && m_w.capacity >= kFastOutputMargin) {
            if (!runFast()) return false;
        }
        while (m_i + 1 < m_n) {
            if (!step<true>()) return false;
        }
        if (m_i + 1 == m_n) {
            if (9 + kEndMarkerBits > m_w.roomBits()) return false;
            m_w.put<false>(m_in[m_i], 9);
            m_i = m_n;
        }
        return true;
    }

    // The fast loop. Its state lives in locals (stores through unsigned char would otherwise
    // reload members after every byte written), and each probe reads the input once, as one
    // 64-bit word that supplies the pair, the literal and the first eight bytes compared.
    bool runFast() {
        const unsigned char* const in = m_in;
        std::uint64_t* const table = m_table;
        // Pointers rather than indices, and the writer's registers in locals: the loop then
        // keeps everything it touches in registers.
        const unsigned char* ip = in + m_i;
        const unsigned char* const ipLast = in + (m_n - kFastInputMargin);
        unsigned char* op = m_w.out + m_w.pos;
        unsigned char* const opLast = m_w.out + (m_w.capacity - kFastOutputMargin);
        std::uint32_t acc = m_w.acc;
        unsigned pending = m_w.pending;
        // A position is the pair's index plus kFirstPosition + 2, taken from the pointer.
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(in) - (kFirstPosition + 2);
        bool fits = true;
        // v holds (at least) the four input bytes at ip in its low half: all a probe needs
        // until its first four bytes agree. After a short match it is cut from the words
        // loaded at the match's position, which arrived while the match was found, so the
        // next probe does not wait for a load at a position only the match's length gives.
        // After a literal the next position is known early and a plain load is as quick.
        std::uint64_t v = ip <= ipLast ? load64le(ip) : 0;
        while (ip <= ipLast && op <= opLast) {
            const std::uint64_t ahead0 = load64le(ip);      // the eight bytes at ip
            const std::uint64_t ahead4 = load64le(ip + 4);  // and the eight at ip + 4
            const unsigned x = __builtin_bswap16(static_cast<std::uint16_t>(v));
            const unsigned h = (x & 0x7FFU) ^ (x >> 5);
            const auto p = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ip) - base);
            // An entry holds the first four bytes at its position too, so that a probe learns
            // a match of up to 3 bytes from the table alone, without a second input load.
            const std::uint64_t e = table[h];
            table[h] = p | (v << 32);
            const auto c = static_cast<std::uint32_t>(e);
            // An entry out of range (or empty) is marked unequal without a branch: in poorly
            // compressible input whether it is in range is as unpredictable as the data.
            const std::uint32_t d = p - c;
            const bool inRange = c + kMaxOffset >= p;
            std::uint64_t diff =
                (static_cast<std::uint32_t>(v) ^ static_cast<std::uint32_t>(e >> 32)) |
                static_cast<std::uint32_t>(!inRange);
            if (diff == 0) {
                diff = ahead0 ^ load64le(ip - d);
                if (__builtin_expect(diff == 0, 0)) {
                    // All eight bytes agree: extend, and mind the room for a long field.
                    if (!putLongMatch(in, ip, op, acc, pending, d)) {
                        fits = false;
                        break;
                    }
                    if (ip <= ipLast) v = load64le(ip);
                    continue;
                }
            }
            // A literal or a match of 2 to 7 bytes (the first word lies inside the input, by
            // the margin). The choice is left a branch: picking by masks avoids its misses
            // but makes the next position wait for the loads, which measured slower.
            std::uint32_t value;
            unsigned bits;
            if ((diff & 0xFFFFU) == 0) {
                const auto len = static_cast<unsigned>(std::countr_zero(diff)) / 8;  // 2 to 7
                shortMatchCode(d, len, value, bits);
                ip += len;
                v = len <= 4 ? ahead0 >> (8 * len) : ahead4 >> (8 * (len - 4));
            } else {
                value = static_cast<std::uint32_t>(v) & 0xFFU;
                bits = 9;
                ip += 1;
                v = load64le(ip);
            }
            putFast(op, acc, pending, value, bits);
        }
        m_w.pos = static_cast<std::size_t>(op - m_w.out);
        m_w.acc = acc;
        m_w.pending = pending;
        m_i = static_cast<std::size_t>(ip - in);
        return fits;
    }

    // The fast loop's match of eight bytes or more at ip, at distance d: extended and written
    // through a writer over the loop's locals, which then move past it. False, with nothing
    // written, when a long length field would not leave room for the end marker.
    OV_LZS_INLINE bool putLongMatch(const unsigned char* in, const unsigned char*& ip,
                                    unsigned char*& op, std::uint32_t& acc, unsigned& pending,
                                    std::uint32_t d) {
        const auto i = static_cast<std::size_t>(ip - in);
        const std::size_t len = extendMatch(in, m_n, i, d, 8, m_maxLength);
        BitWriter w{m_w.out, m_w.capacity, static_cast<std::size_t>(op - m_w.out), acc, pending};
        if (len > kFastMaxUncheckedLength && matchBits(d, len) + kEndMarkerBits > w.roomBits()) {
            return false;
        }
        putMatch<true>(w, d, len);
        op = w.out + w.pos;
        acc = w.acc;
        pending = w.pending;
        ip += len;
        return true;
    }

    // The code of a match of 2 to 7 bytes at distance d (below kMaxOffset): the short offset
    // form below 128, the long one above, then the length.
    static OV_LZS_INLINE void shortMatchCode(std::uint32_t d, unsigned len, std::uint32_t& value,
                                             unsigned& bits) {
        const std::uint32_t shortForm = d < 128 ? 1U : 0U;
        const unsigned headBits = 13 - 4 * shortForm;
        const std::uint32_t head = ((2U | shortForm) << (headBits - 2)) | (d & 0x7FFU);
        const LengthCode lc = kLengthCodes[len];
        value = (head << lc.bits) | lc.code;
        bits = headBits + lc.bits;
    }

    // The writer's fast put, on the fast loop's locals: the accumulator as one big-endian word,
    // advanced by its whole bytes (pending is 1 to 31 here).
    static OV_LZS_INLINE void putFast(unsigned char*& op, std::uint32_t& acc, unsigned& pending,
                                      std::uint32_t value, unsigned bits) {
        acc = (acc << bits) | value;
        pending += bits;
        std::uint32_t word = acc << (32 - pending);
        if constexpr (std::endian::native == std::endian::little) {
            word = __builtin_bswap32(word);
        }
        std::memcpy(op, &word, sizeof word);
        op += pending >> 3;
        pending &= 7;
    }

    // Writes the end marker and the zero fill; the room for them was kept free.
    void finish() {
        m_w.put<false>(0x180, kEndMarkerBits);
        m_w.padToByte();
    }
    // Without room for even the end marker nothing valid can be written.
    bool roomForEndMarker() const { return m_w.roomBits() >= kEndMarkerBits; }

    void save(CompressWork& work) const {
        work.accumulator = m_w.acc;
        work.pendingBits = m_w.pending;
        if (m_i >= 2 && m_i <= m_n) {
            work.pair[0] = m_in[m_i - 2];
            work.pair[1] = m_in[m_i - 1];
        }
        work.position = static_cast<std::uint32_t>(kFirstPosition + m_i);
    }
    std::size_t produced() const { return m_w.pos; }

private:
    std::uint64_t* m_table;
    const unsigned char* m_in;
    std::size_t m_n;
    std::size_t m_maxLength;
    std::size_t m_i = 0;
    BitWriter m_w;
};

// ---------------------------------------------------------------------------------------
// Decoder

// The 32 input bits that start at bit `pos`, most significant first; bits past the input's
// end read as 0. The fast path loads a big-endian word while 4 bytes remain.
template <bool kFast>
inline std::uint32_t peek32(const unsigned char* in, std::size_t inLen, std::size_t pos) {
    const std::size_t b = pos >> 3;
    std::uint32_t v = 0;
    if (kFast && b + 4 <= inLen) {
        std::memcpy(&v, in + b, sizeof v);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    } else {
        for (std::size_t k = 0; k < 4; ++k) {
            v <<= 8;
            if (b + k < inLen) v |= in[b + k];
        }
    }
    return v << (pos & 7);
}

// Length fields of 2 to 22 by their first 8 bits: the length and the bits it takes. A 0
// marks the start of a longer field (1111 1111).
struct LengthField {
    unsigned char length;
    unsigned char bits;
};
constexpr auto kLengthFields = [] {
    std::array<LengthField, 256> t{};
    for (unsigned k = 0; k < 256; ++k) {
        const unsigned top = k >> 4;
        if (top < 12) {
            t[k] = {static_cast<unsigned char>(2 + top / 4), 2};
        } else if (top < 15) {
            t[k] = {static_cast<unsigned char>(5 + top - 12), 4};
        } else if ((k & 0xFU) != 0xFU) {
            t[k] = {static_cast<unsigned char>(8 + (k & 0xFU)), 8};
        }
    }
    return t;
}();

// The fast decoder's input: a 64-bit register refilled without a branch. The valid bits sit at
// the top of `bits` (`count` of them, 56 to 64 after a refill or the start) and end where the
// byte `next` begins. A refill ORs the eight bytes at `next` in below the valid bits (bits
// loaded twice are equal, so the OR leaves them alone) and moves `next` past the whole bytes
// it added.
struct BitReader {
    const unsigned char* next;
    std::uint64_t bits;
    unsigned count;

    static std::uint64_t load64be(const unsigned char* p) {
        std::uint64_t v = load64(p);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        return v;
    }
    // Starts at bit `pos`, with the eight bytes from its byte (inside the input, by the
    // caller): 57 to 64 bits.
    BitReader(const unsigned char* in, std::size_t pos)
        : next(in + (pos >> 3) + 8),
          bits(load64be(in + (pos >> 3)) << (pos & 7)),
          count(64 - static_cast<unsigned>(pos & 7)) {}
    // The eight bytes at `next` (which the caller keeps inside the input), read ahead of the
    // refill that uses them.
    OV_LZS_INLINE std::uint64_t ahead() const { return load64be(next); }
    // Needs count < 64, that is a token consumed since the last refill.
    OV_LZS_INLINE void refill(std::uint64_t aheadBits) {
        bits |= aheadBits >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    OV_LZS_INLINE void consume(unsigned n) {
        bits <<= n;
        count -= n;
    }
    std::size_t position(const unsigned char* in) const {
        return static_cast<std::size_t>(next - in) * 8 - count;
    }
};

// Token sizes by the token's first 15 bits (the register's top shifted down by 49): a
// literal, a 7-bit-offset match with its whole length field, or an 11-bit-offset match whose
// field starts 00, 01 or 10. 0 marks an 11-bit-offset match whose field starts 11, whose size
// needs two more bits.
constexpr auto kTokenBits = [] {
    std::array<unsigned char, 1U << 15> t{};
    for (unsigned k = 0; k < t.size(); ++k) {
        if ((k >> 14) == 0) {
            t[k] = 9;
        } else if ((k >> 13) == 3) {
            const unsigned field = (k >> 2) & 0xFU;
            t[k] = static_cast<unsigned char>(9 + (field < 12 ? 2 : field < 15 ? 4 : 8));
        } else if ((k & 3U) != 3U) {
            t[k] = 15;
        }
    }
    return t;
}();

// The room a match decodeOtherMatch takes needs: its 24 bytes stored and then the common
// tokens that may follow it in the same group (kGroupRoom, below).
constexpr std::size_t kGroupRoom = 16;  // three common tokens of 4, then one stored as 4
constexpr std::size_t kOtherMatchRoom = 24 + kGroupRoom;

// The matches decodeFastToken leaves aside, at the top of r.bits and written at out[o]: a
// length field other than 2 bits or an offset below 4. It refuses (false, with nothing consumed
// or written) an offset beyond the bytes produced or of 0, a field longer than 8 bits, less
// than kOtherMatchRoom bytes of room, and a token that would not leave bitsAfter bits in the
// register for the tokens its group decodes without a test. t4 and offset as decodeFastToken
// reads them.
OV_LZS_INLINE bool decodeOtherMatch(BitReader& r, unsigned char* out, std::size_t capacity,
                                    std::size_t& o, unsigned t4, std::size_t offset,
                                    unsigned bitsAfter) {
    const std::uint64_t w = r.bits;
    const LengthField f = kLengthFields[(w >> (43 + t4)) & 0xFFU];
    if (__builtin_expect((offset - 1 >= o) | (f.length == 0) | (capacity - o < kOtherMatchRoom),
                         0)) {
        return false;
    }
    // For an 11-bit offset whose field starts 11 the two bits after those the table sees are
    // read beside the load and picked without a branch.
    unsigned tokenBits;
    if (f.length <= 4) {
        tokenBits = 15U - t4;  // 11 or 15
    } else {
        const unsigned byTable = kTokenBits[w >> 49];
        const unsigned longEleven = 17U + 4U * (static_cast<unsigned>((w >> 47) & (w >> 48)) & 1U);
        tokenBits = byTable != 0 ? byTable : longEleven;
    }
    if (__builtin_expect(r.count < tokenBits + bitsAfter, 0)) return false;
    // Each chunk's source lies wholly before its destination (offset >= 8). The last chunk
    // may store past the match; later output overwrites those bytes.
    unsigned char* dst = out + o;
    const unsigned char* src = dst - offset;
    if (offset < 8) {
        // A close overlap repeats bytes the match itself produces: byte by byte, in order.
        for (unsigned k = 0; k < f.length; ++k) dst[k] = src[k];
    } else {
        std::memcpy(dst, src, 8);
        if (f.length > 8) {
            std::memcpy(dst + 8, src + 8, 8);
            std::memcpy(dst + 16, src + 16, 8);
        }
    }
    o += f.length;
    r.consume(tokenBits);
    return true;
}

// The lengths of the common matches by the 14 bits after their flag (the register's top
// shifted down by 49, less 1 << 14): 2 to 4 for a 2-bit length field after an offset of 4 or
// more, in either form; 0 for any other match. Both the field and the whole offset lie in
// these bits, so one load tests both without the form-dependent shift a field needs.
constexpr auto kCommonMatchLengths = [] {
    std::array<unsigned char, 1U << 14> t{};
    for (unsigned k = 0; k < t.size(); ++k) {
        const bool shortForm = (k >> 13) != 0;
        const unsigned offset = shortForm ? (k >> 6) & 0x7FU : (k >> 2) & 0x7FFU;
        const unsigned field = shortForm ? (k >> 4) & 3U : k & 3U;
        if (offset >= 4 && field != 3) t[k] = static_cast<unsigned char>(2 + field);
    }
    return t;
}();

// One common token at the top of r.bits, written at op (at least 4 bytes into out): a literal,
// or a match of 2 to 22 bytes from within out, leaving at least kBitsAfter bits (a literal and
// a common match take at most 15 of a register that held 15 + kBitsAfter). False, with nothing
// consumed or written, in front of any other token (the end marker, an offset of 0 or beyond
// the bytes produced, a long length field, a match that would leave too few bits), which the
// general loop takes. The literal test stays a branch:
// picking without one computes both outcomes for every token, which measured slower; its
// hint only lays the match out in line, which measured faster than the literal in line.
template <unsigned kBitsAfter>
OV_LZS_INLINE bool decodeFastToken(BitReader& r, const unsigned char* lengths, unsigned char* out,
                                   std::size_t capacity, unsigned char*& op) {
    const std::uint64_t w = r.bits;
    if (__builtin_expect((w >> 63) == 0, 0)) {
        *op++ = static_cast<unsigned char>(w >> 55);
        r.consume(9);
        return true;
    }
    // Both offset forms from one shift: the 11 bits after the form's bit are the 11-bit
    // offset, or the 7-bit one followed by the first 4 bits of its length field. t4 is 4
    // for the 7-bit form: shifting by it rather than choosing avoids a branch the compiler
    // would make of a choice.
    const auto t4 = static_cast<unsigned>(w >> 60) & 4U;
    const auto offset = static_cast<std::size_t>((w >> 51) & 0x7FFU) >> t4;
    const unsigned length = lengths[(w >> 49) - (1U << 14)];
    // Most matches are 2 to 4 bytes long (a 2-bit field) from 4 to op - out bytes back, a
    // branch that is right nearly every time. Their size is the offset form's alone, which keeps
    // the field's lookup off the path from one token's position to the next, and one word of
    // four copies them: its source lies wholly before its destination, and its load lies
    // inside an earlier store more often than a word of eight does and so is forwarded from
    // it instead of waiting.
    // The source's address, tested as a number and then copied from: one subtraction for
    // both. It cannot wrap, as no object lies in the lowest 2047 bytes of the address space.
    const bool inside =
        reinterpret_cast<std::uintptr_t>(op) - offset >= reinterpret_cast<std::uintptr_t>(out);
    if (__builtin_expect((length != 0) & inside, 1)) {
        std::memcpy(op, op - offset, 4);
        op += length;
        r.consume(15U ^ t4);  // 11 or 15
        return true;
    }
    auto o = static_cast<std::size_t>(op - out);
    const bool taken = decodeOtherMatch(r, out, capacity, o, t4, offset, kBitsAfter);
    op = out + o;
    return taken;
}

// Decodes the common tokens while 8 input bytes remain to refill from and room for four
// common tokens' output remains (a longer match checks its own room): each refill leaves at
// least 56 bits in the register, three tokens (the first two leave 15 bits for each token
// after them, a longer match checking that itself), and a fourth while 15 bits are still left.
// The next refill's bytes are loaded before the tokens are decoded, so that the load is not
// on the path from one token's position to the next. It stops in front of any token
// decodeFastToken does not take and leaves it to the general loop, which checks everything.
// False when it stopped at the end of the input or the output room, which later calls would
// meet at once.
OV_LZS_INLINE bool decodeFast(const unsigned char* in, std::size_t inLen, unsigned char* out,
                              std::size_t capacity, std::size_t& posInOut,
                              std::size_t& producedInOut) {
    if (inLen < 8 || capacity < kGroupRoom || (posInOut >> 3) > inLen - 8) return false;
    // Until 4 bytes are out the general loop goes on: decodeFastToken needs them.
    if (producedInOut < 4) return true;
    const unsigned char* const lastRefill = in + inLen - 8;
    const unsigned char* const lastOut = out + (capacity - kGroupRoom);
    BitReader r(in, posInOut);
    unsigned char* op = out + producedInOut;
    // The table's address stays in a register: the compiler would otherwise rebuild it
    // before every use.
    const unsigned char* lengths = kCommonMatchLengths.data();
    asm("" : "+r"(lengths));
    bool stoppedAtToken = false;
    for (;;) {
        if (__builtin_expect(r.next > lastRefill, 0)) break;
        if (__builtin_expect(op > lastOut, 0)) break;
        const std::uint64_t ahead = r.ahead();
        stoppedAtToken = true;
        if (!decodeFastToken<30>(r, lengths, out, capacity, op) ||
            !decodeFastToken<15>(r, lengths, out, capacity, op) ||
            !decodeFastToken<0>(r, lengths, out, capacity, op))
            break;
        if (r.count >= 15 && !decodeFastToken<0>(r, lengths, out, capacity, op)) break;
        r.refill(ahead);
        stoppedAtToken = false;
    }
    posInOut = r.position(in);
    producedInOut = static_cast<std::size_t>(op - out);
    return stoppedAtToken;
}

template <bool kFast>
Outcome decode(DecompressWork& work, const unsigned char* in, std::size_t inLen, unsigned char* out,
               std::size_t capacity) {
    const std::size_t totalBits = inLen * 8;
    std::size_t pos = 0;  // bits consumed
    std::size_t o = 0;    // bytes produced
    std::size_t length = 0;
    std::uint32_t offset = 0;
    bool complete = false;
    bool fast = kFast;

    for (;;) {
        if (fast) fast = decodeFast(in, inLen, out, capacity, pos, o);
        // Every field read below lies within the 25 bits a window always holds (at least
        // 32 - 7): a flag and offset of up to 13 bits, then the first 8 length bits.
        std::uint32_t w = peek32<kFast>(in, inLen, pos);
        if ((w & 0x80000000U) == 0) {
            pos += 9;
            if (pos > totalBits || o == capacity) break;
            out[o++] = static_cast<unsigned char>(w >> 23);
            continue;
        }
        // The two offset forms are picked without a branch: which one comes next is as
        // unpredictable as the data.
        const std::uint32_t shortForm = (w >> 30) & 1U;
        const unsigned used = 13 - 4 * shortForm;
        offset = (w >> (32 - used)) & (shortForm != 0 ? 0x7FU : 0x7FFU);
        pos += used;
        w <<= used;
        if (offset == 0) {
            // The 7-bit form's 0 is the end marker: the rest of its byte is fill, and that
            // byte must be the last. The 11-bit form's 0 is never written by a compressor.
            complete = shortForm != 0 && pos <= totalBits && (pos + 7) / 8 == inLen;
            break;
        }
        if (offset > o) break;  // reaches before the first byte produced

        // Lengths 2 to 7 by table from the next 4 bits (one branch instead of two); 1111
        // starts groups of 4 bits, the first of which the window still holds.
        static constexpr unsigned char kShortLength[15] = {2, 2, 2, 2, 3, 3, 3, 3,
                                                           4, 4, 4, 4, 5, 6, 7};
        const std::uint32_t top = w >> 28;
        if (top != 15) {
            length = kShortLength[top];
            pos += top < 12 ? 2 : 4;
        } else {
            std::uint32_t group = (w >> 24) & 0xFU;
            pos += 8;
            length = 8 + group;
            while (group == 15) {
                if (pos > totalBits || length > capacity - o) break;
                group = peek32<kFast>(in, inLen, pos) >> 28;
                pos += 4;
                length += group;
            }
        }
        if (pos > totalBits || length > capacity - o) break;

        unsigned char* dst = out + o;
        const unsigned char* src = dst - offset;
        if (kFast && offset >= 8 && o + length + 8 <= capacity) {
            // Eight bytes at a time: each chunk's source lies wholly before its destination.
            // The last chunk may write up to 7 bytes past the match, still inside the area;
            // later output overwrites them.
            for (std::size_t k = 0; k < length; k += 8) std::memcpy(dst + k, src + k, 8);
        } else if (offset == 1) {
            std::memset(dst, *src, length);
        } else {
            for (std::size_t k = 0; k < length; ++k) dst[k] = src[k];
        }
        o += length;
        length = 0;
    }

    work.bitPosition = pos;
    work.pendingLength = complete ? 0 : static_cast<std::uint32_t>(length);
    work.pendingOffset = complete ? 0 : offset;
    return {complete, o};
}

}  // namespace

Outcome CompressBlock(CompressWork& work, const unsigned char* in, std::size_t inLen,
                      unsigned char* out, std::size_t capacity, Path path) {
    std::fill(std::begin(work.table), std::end(work.table), std::uint64_t{0});
    work.position = kFirstPosition;
    Compressor c(work, in, inLen, out, capacity);
    if (!c.roomForEndMarker()) return {false, 0};
    const bool complete = c.run(path);
    c.finish();
    c.save(work);
    return {complete, c.produced()};
}

Outcome DecompressBlock(DecompressWork& work, const unsigned char* in, std::size_t inLen,
                        unsigned char* out, std::size_t capacity, Path path) {
    work = DecompressWork{};
    if (path == Path::kFast) return decode<true>(work, in, inLen, out, capacity);
    return decode<false>(work, in, inLen, out, capacity);
}

}  // namespace ov::lzs

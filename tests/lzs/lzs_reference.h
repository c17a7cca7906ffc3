/*
 * Gives the tests an independent answer for both directions of the codec. ReferenceCompress turns
 * the input into literals and matches, BitString collects them as single bits and packs them into
 * bytes after the end marker. ReferenceDecompress walks such a stream back under an output limit
 * and gives no partial result when it refuses one.
 */
#pragma once
// A plain, unoptimised rendering of the LZS stream for the tests: one bit at a time, no
// output limit. The codec's streams are compared with it byte for byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lzstest {

using Bytes = std::vector<unsigned char>;

class BitString {
public:
    // The highest bit goes first, so add(5, 4) appends 0101.
    BitString& add(std::uint64_t value, unsigned bits) {
        for (unsigned k = bits; k-- > 0;) bits_.push_back(((value >> k) & 1U) != 0);
        return *this;
    }
    BitString& literal(unsigned char b) { return add(0, 1).add(b, 8); }
    // Needs an offset from 1 to 2047 and a length of at least 2: offset 0 in the short form is the
    // end marker, and a smaller length would wrap in the subtraction below.
    BitString& match(unsigned offset, std::size_t length) {
        add(1, 1);
        if (offset < 128) {
            add(1, 1).add(offset, 7);
        } else {
            add(0, 1).add(offset, 11);
        }
        // Lengths 2 to 4 become 00 to 10, and 5 to 7 become 1100 to 1110. From 8 on, 1111 is
        // followed by groups of four bits, and a group below 15 ends the length: 30 leaves 22,
        // written as 15 and 7, while 23 leaves 15, written as 15 and 0.
        if (length < 5) return add(length - 2, 2);
        if (length < 8) return add(length - 5 + 12, 4);
        add(15, 4);
        std::size_t rest = length - 8;
        for (; rest >= 15; rest -= 15) add(15, 4);
        return add(rest, 4);
    }
    BitString& end() { return add(3, 2).add(0, 7); }
    std::size_t size() const { return bits_.size(); }
    Bytes bytes() const {
        Bytes out((bits_.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i) {
            if (bits_[i]) out[i / 8] |= static_cast<unsigned char>(0x80U >> (i % 8));
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

// The greedy single-probe compressor, written as directly as the format reads.
inline Bytes ReferenceCompress(const Bytes& in) {
    std::vector<std::uint32_t> table(2048, 0);
    BitString s;
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i + 1 < n) {
        const unsigned x = in[i] * 256U + in[i + 1];
        const unsigned h = (x & 0x7FFU) ^ (x >> 5);
        // The bias of 2054 makes an unused slot, which holds 0, give a distance above 2047, so it
        // fails the range check without a flag of its own.
        const auto p = static_cast<std::uint32_t>(2054 + i);
        const std::uint32_t c = table[h];
        table[h] = p;
        const std::uint32_t d = p - c;
        // Different pairs can share a slot, so the bytes themselves are compared. The match may
        // run past i into its own output: ten equal bytes become one literal and a match of offset
        // 1, length 9.
        if (d >= 1 && d <= 2047 && in[i - d] == in[i] && in[i - d + 1] == in[i + 1]) {
            std::size_t len = 2;
            while (i + len < n && in[i - d + len] == in[i + len]) ++len;
            s.match(d, len);
            // Positions inside the match never enter the table, which affects the later matches
            // and so the exact bytes.
            i += len;
        } else {
            s.literal(in[i]);
            ++i;
        }
    }
    if (i + 1 == n) s.literal(in[i]);
    return s.end().bytes();
}

// Decodes one stream bit by bit; nullopt for anything that is not one complete stream.
inline std::optional<Bytes> ReferenceDecompress(const Bytes& in, std::size_t limit = 4096) {
    std::size_t pos = 0;
    const std::size_t total = in.size() * 8;
    auto bit = [&]() -> std::optional<unsigned> {
        if (pos >= total) return std::nullopt;
        const unsigned b = (in[pos / 8] >> (7 - pos % 8)) & 1U;
        ++pos;
        return b;
    };
    auto field = [&](unsigned bits) -> std::optional<unsigned> {
        unsigned v = 0;
        for (unsigned k = 0; k < bits; ++k) {
            auto b = bit();
            if (!b) return std::nullopt;
            v = (v << 1) | *b;
        }
        return v;
    };
    Bytes out;
    for (;;) {
        auto flag = bit();
        if (!flag) return std::nullopt;
        if (*flag == 0) {
            auto b = field(8);
            if (!b || out.size() == limit) return std::nullopt;
            out.push_back(static_cast<unsigned char>(*b));
            continue;
        }
        auto form = bit();
        if (!form) return std::nullopt;
        auto offset = field(*form == 1 ? 7 : 11);
        if (!offset) return std::nullopt;
        if (*offset == 0) {
            if (*form == 1) break;
            return std::nullopt;
        }
        std::size_t len = 0;
        auto two = field(2);
        if (!two) return std::nullopt;
        if (*two < 3) {
            len = 2 + *two;
        } else {
            auto more = field(2);
            if (!more) return std::nullopt;
            if (*more < 3) {
                len = 5 + *more;
            } else {
                len = 8;
                for (;;) {
                    auto g = field(4);
                    if (!g) return std::nullopt;
                    len += *g;
                    // Checked per group, so a long row of 15s is refused before its end.
                    if (len > limit) return std::nullopt;
                    if (*g != 15) break;
                }
            }
        }
        if (*offset > out.size() || out.size() + len > limit) return std::nullopt;
        // Byte by byte, because a length above the offset reads bytes that this same loop has just
        // appended.
        for (std::size_t k = 0; k < len; ++k) out.push_back(out[out.size() - *offset]);
    }
    // The marker has to end in the last byte. The padding bits after it are not examined.
    if ((pos + 7) / 8 != in.size()) return std::nullopt;
    return out;
}

}  // namespace lzstest

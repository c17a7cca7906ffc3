/*
 * Builds repeatable byte sequences of a chosen kind and exact length, so that a failing codec case
 * can be rebuilt from its kind, size and seed. One seeded generator first supplies the alphabet
 * size and the period, then feeds a loop that appends until the length is reached; a word or run
 * that overshoots is cut off at the end.
 */
#pragma once
// Seeded inputs of varied entropy for the codec tests.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace lzstest {

enum class Kind { kRandom, kSmallAlphabet, kWords, kRuns, kPeriodic, kMixed };
// kMixed has to stay last: a mixed input draws from the first five entries, and drawing kMixed
// itself would append nothing.
constexpr Kind kAllKinds[] = {Kind::kRandom, Kind::kSmallAlphabet, Kind::kWords,
                              Kind::kRuns,   Kind::kPeriodic,      Kind::kMixed};

inline std::vector<unsigned char> MakeInput(Kind kind, std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> out;
    out.reserve(n);
    auto below = [&](unsigned k) { return static_cast<unsigned>(rng() % k); };
    static const char* const kWordList[] = {"the ",  "tunnel ", "client ", "state ", "of ",
                                            "a ",    "packet ", "route ",  "\n",     "and ",
                                            "peer ", "1024 ",   "config=", "error: "};
    const unsigned alphabet = 2 + below(14);
    // From 1 to 2100: below 128 a match fits the 7-bit offset, up to 2047 the 11-bit one, and
    // beyond that it is out of reach.
    const std::size_t period = 1 + below(2100);  // reaches both offset forms
    while (out.size() < n) {
        Kind k = kind;
        if (kind == Kind::kMixed) k = kAllKinds[below(5)];
        switch (k) {
            case Kind::kRandom:
                out.push_back(static_cast<unsigned char>(rng()));
                break;
            case Kind::kSmallAlphabet:
                out.push_back(static_cast<unsigned char>('a' + below(alphabet)));
                break;
            case Kind::kWords:
                for (const char* w = kWordList[below(std::size(kWordList))]; *w != 0; ++w) {
                    out.push_back(static_cast<unsigned char>(*w));
                }
                break;
            case Kind::kRuns:
                out.insert(out.end(), 1 + below(kind == Kind::kMixed ? 40 : 600),
                           static_cast<unsigned char>(rng()));
                break;
            case Kind::kPeriodic:
                // Random until a full period exists to copy from; afterwards about one byte in 50
                // is fresh, which breaks up long matches.
                if (out.size() >= period && below(50) != 0) {
                    out.push_back(out[out.size() - period]);
                } else {
                    out.push_back(static_cast<unsigned char>(rng()));
                }
                break;
            case Kind::kMixed:
                break;
        }
    }
    out.resize(n);
    return out;
}

inline std::vector<unsigned char> Text(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

}  // namespace lzstest

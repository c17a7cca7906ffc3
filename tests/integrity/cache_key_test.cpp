#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrity/cache_key.h"

namespace {

using ov::integrity::CacheKeyLess;
using ov::integrity::CacheKeyView;
using ov::integrity::CompareUtf16;

// Reduces a comparison result to -1, 0 or 1, since just its sign is compared with the table.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Each pair in UTF-16 order, and a key against its two parts split at every position (ordered
// and tested for equality).
TEST(CacheKeyOrder, KeysOrderAsTheirUtf16Forms) {
    struct Case {
        std::wstring a;
        std::wstring b;
        int order;
    };
    const Case cases[] = {
        {L"0|/a", L"0|/b", -1},
        {L"0|/a", L"0|/a", 0},
        {L"0|/a", L"0|/ab", -1},
        {L"0|", L"0|/", -1},
        {L"10|/a", L"9|/a", -1},  // text order, not numeric
        {L"0|/\uD7FF", L"0|/\U0001F600", -1},
        // Beyond the BMP a character is a surrogate pair, below U+E000..U+FFFF.
        {L"0|/\U0001F600", L"0|/\uE000", -1},
        {L"0|/\U0001F600", L"0|/\uFFFD", -1},
        {L"0|/\U0001F600", L"0|/\U0001F601", -1},
        {L"0|/\U00010000", L"0|/\U0010FFFF", -1},
        {L"0|/\U0001F600x", L"0|/\U0001F600", 1},
    };
    const CacheKeyLess less;
    // Each case also behind a long shared beginning, of odd and of even length, so that the
    // difference lies past the short-text loop and at either half of a 64-bit word.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const std::wstring lead : {L"/a/folder/with/a/long/name", L"/a/folder/with/a/long/name/"})
        for (const Case& c : cases) all.push_back({lead + c.a, lead + c.b, c.order});
    for (const Case& c : all) {
        EXPECT_EQ(Sign(CompareUtf16(c.a, c.b)), c.order) << c.a.size() << "/" << c.b.size();
        EXPECT_EQ(Sign(CompareUtf16(c.b, c.a)), -c.order);
        EXPECT_EQ(less(c.a, c.b), c.order < 0);
        for (std::size_t split = 0; split <= c.b.size(); ++split) {
            const std::wstring_view b(c.b);
            const CacheKeyView view{b.substr(0, split), b.substr(split)};
            EXPECT_EQ(less(c.a, view), c.order < 0) << "split " << split;
            EXPECT_EQ(less(view, c.a), c.order > 0) << "split " << split;
            // The lookup's equality agrees with the order.
            EXPECT_EQ(ov::integrity::KeyEquals(c.a, view), c.order == 0) << "split " << split;
        }
    }
}

TEST(CacheKeyOrder, PidPrefixIsPlainDecimal) {
    // The last id is the largest 32-bit value and gives the longest prefix, ten digits and the
    // bar.
    for (const auto& [pid, text] : std::vector<std::pair<unsigned int, std::wstring>>{
             {0U, L"0|"}, {7U, L"7|"}, {1234U, L"1234|"}, {4294967295U, L"4294967295|"}}) {
        EXPECT_EQ(std::wstring(ov::integrity::PidPrefix(pid).view()), text);
        EXPECT_EQ(ov::integrity::MakeCacheKey({ov::integrity::PidPrefix(pid).view(), L"/p"}),
                  text + L"/p");
    }
}

}  // namespace

/*
 * Converts text between wide, UTF-8 and hex forms and matches text against wildcard patterns. The
 * encoders build their result in one pass, and the UTF-8 functions leave the conversion to the
 * foundation library. MatchPattern first turns the pattern into tokens, so that its matching loop
 * never has to deal with escapes.
 */
#include <memory>
#include <utility>
#include <vector>

#include "foundation/text_convert.h"
#include "ovruntime/utils.h"

namespace OVRuntime::Utils {

namespace {

// Any character that is not a hex digit counts as 0, so callers cannot tell bad input from a real
// zero.
unsigned HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return static_cast<unsigned>(c - L'0');
    if (c >= L'a' && c <= L'f') return static_cast<unsigned>(c - L'a' + 10);
    if (c >= L'A' && c <= L'F') return static_cast<unsigned>(c - L'A' + 10);
    return 0;
}

struct PatternToken {
    enum Kind : unsigned char { Literal, Any, One } kind;
    wchar_t ch;
};

std::vector<PatternToken> Tokenize(const std::wstring& pattern) {
    std::vector<PatternToken> tokens;
    tokens.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t c = pattern[i];
        if (c == L'\\') {
            if (i + 1 == pattern.size()) break;  // a trailing backslash escapes nothing
            tokens.push_back({PatternToken::Literal, pattern[++i]});
        } else if (c == L'*') {
            tokens.push_back({PatternToken::Any, c});
        } else if (c == L'?') {
            tokens.push_back({PatternToken::One, c});
        } else {
            tokens.push_back({PatternToken::Literal, c});
        }
    }
    return tokens;
}

}  // namespace

std::string EncodeToHex(const std::string& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(data.size() * 2, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Where char is signed, a byte such as 0xE9 would be negative and index outside the digit
        // table; the cast prevents that.
        const auto b = static_cast<unsigned char>(data[i]);
        out[2 * i] = kDigits[b >> 4];
        out[2 * i + 1] = kDigits[b & 0x0F];
    }
    return out;
}

// Each pair of digits becomes one wide character. An odd last digit is taken as the high half:
// "4a6" gives 4 * 16 + 10 = 74, then 6 * 16 + 0 = 96.
std::wstring EncodeHexToByte(const std::wstring& hex) {
    std::wstring out;
    out.reserve(hex.size() / 2 + 1);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const unsigned high = HexValue(hex[i]);
        const unsigned low = i + 1 < hex.size() ? HexValue(hex[i + 1]) : 0;
        out.push_back(static_cast<wchar_t>(high * 16 + low));
    }
    return out;
}

// The conversion cannot fail here: characters that have no UTF-8 form (surrogates, values
// above U+10FFFF) become U+FFFD, as the system converter does without its strict flag.
OV_STATUSCODE WideCharToMBCS(const std::wstring& text, std::string& utf8) {
    // Text ends at the first null character; without one, find returns npos and substr keeps
    // everything.
    const std::size_t end = text.find(L'\0');
    utf8 = ov::foundation::WideToUtf8(std::wstring_view(text).substr(0, end));
    return OV_S_OK;
}

OV_STATUSCODE WideCharToMBLength(const std::wstring& text, unsigned int& length) {
    length = 0;
    if (text.empty()) return OV_S_OK;
    length = static_cast<unsigned int>(ov::foundation::WideToUtf8(text).size());
    return OV_S_OK;
}

// The table of the dynamic programme is walked one text position at a time, so only the
// previous row is needed: memory linear in the pattern, time in text times pattern.
bool MatchPattern(const std::wstring& text, const std::wstring& pattern) {
    const std::vector<PatternToken> tokens = Tokenize(pattern);
    const std::size_t n = tokens.size();
    // With no tokens, only empty text matches.
    if (n == 0) return text.empty();
    const std::unique_ptr<unsigned char[]> rows(new unsigned char[2 * (n + 1)]());
    // prev[j] is 1 when the first j tokens match all the text read so far. Before any text, only a
    // leading run of stars can match.
    unsigned char* prev = rows.get();
    unsigned char* cur = prev + n + 1;
    prev[0] = 1;
    for (std::size_t j = 1; j <= n; ++j)
        prev[j] = tokens[j - 1].kind == PatternToken::Any ? prev[j - 1] : 0;
    for (const wchar_t c : text) {
        cur[0] = 0;
        for (std::size_t j = 1; j <= n; ++j) {
            const PatternToken& t = tokens[j - 1];
            switch (t.kind) {
                case PatternToken::Any:
                    // The star either matches nothing (cur[j - 1]) or also takes this character
                    // (prev[j]). For "ab" against "a*" the rows are 1 0 0, then 0 1 1, then 0 0 1,
                    // so it matches.
                    cur[j] = cur[j - 1] | prev[j];
                    break;
                case PatternToken::One:
                    cur[j] = prev[j - 1];
                    break;
                case PatternToken::Literal:
                    cur[j] = t.ch == c ? prev[j - 1] : 0;
                    break;
            }
        }
        // After the swap prev is the row just filled, which is also why the result is read from
        // prev.
        std::swap(prev, cur);
    }
    return prev[n] != 0;
}

}  // namespace OVRuntime::Utils

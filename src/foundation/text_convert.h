#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ov::foundation {

// UTF-8 <-> wchar_t for the whole library: UTF-16 on Windows (a code point above U+FFFF is a
// surrogate pair), UTF-32 on Linux. Invalid input never throws and is never read past its end:
// each maximal ill-formed UTF-8 subsequence becomes one U+FFFD, and a wide character that is a
// lone surrogate (any surrogate in UTF-32) or above U+10FFFF is written as U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// Number of bytes that Utf8ToWide would decode as one character starting at text[0]
// (1 for an ill-formed byte), and the code point it yields (U+FFFD when ill-formed).
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint);

// Utf8ToWide for text that must stay the bytes it is when it is not UTF-8 (a file name): nullopt
// when `utf8` holds an ill-formed sequence or a NUL, instead of a U+FFFD in its place.
std::optional<std::wstring> Utf8ToWideStrict(std::string_view utf8);

}  // namespace ov::foundation

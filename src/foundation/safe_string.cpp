/*
 * Bounded string operations for char and wchar_t, with the length, copy, append and search pairs
 * sharing one template each. Sizes count characters, not bytes, and include the terminator. For
 * copy, append and formatting, a return value of at least the size given means that the text did
 * not fit or the call could not be done.
 */
#include "ovruntime/safe_string.h"

#include <cstdio>

#include "platform/foundation/wide_format.h"

namespace {

// Reads at most max characters, so s needs no terminator; a result equal to max means none was
// found in that range. Null counts as length 0.
template <typename Ch>
unsigned int BoundedLength(const Ch* s, unsigned int max) {
    if (s == nullptr) return 0;
    unsigned int n = 0;
    while (n < max && s[n] != Ch{}) ++n;
    return n;
}

// With size 4 and "hello" the length scan stops at 4, three characters are copied, dst holds "hel"
// and 4 is returned. A null src returns 0 and leaves dst as it was, without storing a terminator.
template <typename Ch>
unsigned int Copy(Ch* dst, const Ch* src, unsigned int size) {
    if (src == nullptr) return 0;
    const unsigned int len = BoundedLength(src, size);
    // Also keeps size - 1 below from wrapping round when size is 0.
    if (dst == nullptr || size == 0) return len;
    const unsigned int n = len < size - 1 ? len : size - 1;
    for (unsigned int i = 0; i < n; ++i) dst[i] = src[i];
    dst[n] = Ch{};
    return len;
}

// With size 6, dst "abc" and src "defg", d is 3, s is 4 and room is 2, so dst becomes "abcde" and
// 7 is returned.
template <typename Ch>
unsigned int Append(Ch* dst, const Ch* src, unsigned int size) {
    if (dst == nullptr) return size;
    const unsigned int d = BoundedLength(dst, size);
    if (src == nullptr) return size;
    const unsigned int s = BoundedLength(src, size);
    // No terminator within size means dst has no room or is not a string, so it is left alone.
    // Past this point d is below size and the subtraction cannot wrap.
    if (d == size) return size;
    const unsigned int room = size - d - 1;
    const unsigned int n = s < room ? s : room;
    for (unsigned int i = 0; i < n; ++i) dst[d + i] = src[i];
    dst[d + n] = Ch{};
    return d + s;
}

// Returns a pointer to the first character of s that occurs in reject, or null when there is none,
// where the standard strcspn returns a count. Only s is bounded by max; reject must be terminated.
template <typename Ch>
Ch* FindAny(Ch* s, const Ch* reject, unsigned int max) {
    if (s == nullptr || reject == nullptr) return nullptr;
    for (unsigned int i = 0; i < max && s[i] != Ch{}; ++i) {
        for (const Ch* r = reject; *r != Ch{}; ++r) {
            if (s[i] == *r) return s + i;
        }
    }
    return nullptr;
}

}  // namespace

unsigned int safe_strnlenA(const char* s, unsigned int max) {
    return BoundedLength(s, max);
}
unsigned int safe_strnlenW(const wchar_t* s, unsigned int max) {
    return BoundedLength(s, max);
}

unsigned int safe_strlcpyA(char* dst, const char* src, unsigned int size) {
    return Copy(dst, src, size);
}
unsigned int safe_strlcpyW(wchar_t* dst, const wchar_t* src, unsigned int size) {
    return Copy(dst, src, size);
}

unsigned int safe_strlcatA(char* dst, const char* src, unsigned int size) {
    return Append(dst, src, size);
}
unsigned int safe_strlcatW(wchar_t* dst, const wchar_t* src, unsigned int size) {
    return Append(dst, src, size);
}

char* safe_strlcspnA(char* s, const char* reject, unsigned int max) {
    return FindAny(s, reject, max);
}
wchar_t* safe_strlcspnW(wchar_t* s, const wchar_t* reject, unsigned int max) {
    return FindAny(s, reject, max);
}

// Output that does not fit counts as a failure and returns `size`, with the text cut to
// size - 1 characters; output of exactly `size` characters loses its last one to the
// terminator, which is always stored at size - 1.
unsigned int safe_vsnprintfA(char* buf, unsigned int size, const char* format, va_list args) {
    if (size == 0 || buf == nullptr || format == nullptr) return size;
    const int r = std::vsnprintf(buf, size, format, args);
    buf[size - 1] = '\0';
    // With size 4 and an output of "hello", vsnprintf reports 5, the buffer holds "hel" and 4 is
    // returned.
    if (r < 0 || static_cast<unsigned int>(r) >= size) return size;
    return static_cast<unsigned int>(r);
}

unsigned int safe_vsnprintfW(wchar_t* buf, unsigned int size, const wchar_t* format, va_list args) {
    if (size == 0 || buf == nullptr || format == nullptr) return size;
    // The formatter reports -1 both for output that does not fit and for a conversion error;
    // either way the result is a failure.
    const int r = ov::platform::FormatWide(buf, size, format, args);
    buf[size - 1] = L'\0';
    if (r < 0 || static_cast<unsigned int>(r) >= size) return size;
    return static_cast<unsigned int>(r);
}

unsigned int safe_snprintfA(char* buf, unsigned int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The result is held in r so that va_end runs before the function returns.
    const unsigned int r = safe_vsnprintfA(buf, size, format, args);
    va_end(args);
    return r;
}

unsigned int safe_snprintfW(wchar_t* buf, unsigned int size, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const unsigned int r = safe_vsnprintfW(buf, size, format, args);
    va_end(args);
    return r;
}

/*
 * Upper-cases wide text one character at a time under the C.UTF-8 locale, whatever locale the
 * process has set, so the result is as long as the input.
 */
#include "platform/utils/case_fold.h"

#include <locale.h>
#include <wctype.h>

namespace ov::platform {

namespace {

locale_t FoldLocale() {
    static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc;
}

}  // namespace

std::wstring UpperCase(std::wstring_view text) {
    std::wstring out(text);
    const locale_t loc = FoldLocale();
    for (wchar_t& c : out) {
        // Without that locale only a to z change: "aé" becomes "Aé".
        if (loc != nullptr)
            c = static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(c), loc));
        else if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return out;
}

}  // namespace ov::platform

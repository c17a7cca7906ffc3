// Hive text from outside: the parser must never crash, loop or read past the input, and what
// it keeps must be consistent (text values a whole number of wide characters).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/text_convert.h"
#include "platform/utils/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ov::platform::Hive hive;
    // With and without the header, so that the lines are parsed for most inputs.
    const std::string withHeader = "Windows Registry Editor Version 5.00\n" + std::string(bytes);
    hive.Parse(bytes, "fuzz.reg");
    hive.Parse(withHeader, "fuzz.reg");
    for (const wchar_t* key : {L"", L"Software", L"Software\\K", L"A"}) {
        for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            const ov::platform::Key* k = hive.Find(root, key);
            if (k == nullptr) continue;
            for (const auto& [name, value] : k->values) {
                if (ov::platform::IsTextType(value.type) &&
                    value.data.size() % sizeof(wchar_t) != 0)
                    std::abort();
                // Names are kept folded, so folding them again changes nothing.
                if (name != ov::platform::FoldedName(ov::foundation::Utf8ToWide(name)))
                    std::abort();
            }
        }
    }
    return 0;
}

// The SMBIOS walk over firmware bytes: the input once as a whole raw table (header and all),
// once as a structure table behind a header whose length is right, so that the walk itself
// gets every input. Buffers are exactly the input's size, so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "integrity/smbios.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring name;
    if (ov::integrity::FindManufacturer(data, size, name) == OV_S_OK && name.empty()) std::abort();

    std::vector<unsigned char> raw(size + 8);
    ov::foundation::PutLe32(raw.data() + 4, static_cast<std::uint32_t>(size));
    if (size != 0) std::memcpy(raw.data() + 8, data, size);
    name.clear();
    if (ov::integrity::FindManufacturer(raw.data(), raw.size(), name) == OV_S_OK && name.empty())
        std::abort();

    int type = 0;
    std::vector<std::string> strings;
    unsigned int consumed = 0;
    if (size <= 0xFFFFFFFFU &&
        ov::integrity::ParseSmbiosStructure(data, static_cast<unsigned int>(size), type, strings,
                                            consumed) == OV_S_OK &&
        (consumed == 0 || consumed > size))
        std::abort();
    return 0;
}

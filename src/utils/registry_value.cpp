#include <algorithm>
#include <cstring>

#include "ovruntime/logger.h"
#include "ovruntime/utils.h"
#include "platform/utils/registry_key.h"

namespace OVRuntime::Utils {

// The view flag picks the 64-bit registry view where the system has two.
OV_STATUSCODE GetRegistryValue(HKEY root, const std::wstring& subKey, const std::wstring& valueName,
                               unsigned char* data, unsigned int& size, unsigned int& type,
                               bool view64) {
    if (data == nullptr || size == 0) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::Utils::GetRegistryValue", "Invalid  arguments passed");
        return OV_E_INVALID_PARAMETER;
    }
    const std::optional<ov::registry::RegistryKey> key =
        ov::registry::RegistryKey::Open(root, subKey, view64);
    if (!key) return OV_E_FAIL;
    unsigned int count = size;
    unsigned int valueType = 0;
    const long error = key->Query(valueName, data, count, valueType);
    if (error != ov::registry::kErrorSuccess) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::Utils::GetRegistryValue",
               "\nregQueryValueEx failed with error %ld\n", error);
        return OV_E_FAIL;
    }
    type = valueType;
    if (count > size) {
        size = count;
        return OV_E_BUFFER_TOO_SMALL;
    }
    // Text stored without its terminator still reads as a terminated wide string when there is
    // room: a whole wide zero character, as far as the buffer allows.
    if (count != 0 && count < size &&
        (valueType == REG_SZ || valueType == REG_EXPAND_SZ || valueType == REG_MULTI_SZ)) {
        std::memset(data + count, 0, std::min<std::size_t>(sizeof(wchar_t), size - count));
    }
    size = count;
    return OV_S_OK;
}

}  // namespace OVRuntime::Utils

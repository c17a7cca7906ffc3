#pragma once
#include "ovruntime/status.h"

namespace ov::utils {

// The OS name, one space and the edition into buffer (capacity *size wide characters, at
// least 128). Used by GetOsVersion; exposed for tests.
OV_STATUSCODE getWindowsEdition(wchar_t* buffer, unsigned int* size);

}  // namespace ov::utils

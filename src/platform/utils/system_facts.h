#pragma once
// Facts about this machine that the general utilities map Windows folders and tests onto.
#include <string>

namespace ov::platform {

// Whether the kernel's machine is a 64-bit one (the counterpart of a 64-bit Windows).
bool KernelIs64Bit();

// The common application-data folder; false when it does not exist as a directory.
bool CommonAppDataFolder(std::wstring& path);

// The folder that stands for the Windows directory.
bool WindowsFolder(std::wstring& path);

}  // namespace ov::platform

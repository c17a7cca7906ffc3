#pragma once
#include <cstdint>

// Registry roots and value types as callers name them. The registry here is a set of read-only
// hive files (see src/platform/utils/registry_hive.h); the numbers are the customary ones so
// that values and logs read the same on every platform.
enum HKEY : std::uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000U,
    HKEY_CURRENT_USER = 0x80000001U,
    HKEY_LOCAL_MACHINE = 0x80000002U,
    HKEY_USERS = 0x80000003U,
    HKEY_CURRENT_CONFIG = 0x80000005U,
};

inline constexpr unsigned int REG_NONE = 0;
inline constexpr unsigned int REG_SZ = 1;
inline constexpr unsigned int REG_EXPAND_SZ = 2;
inline constexpr unsigned int REG_BINARY = 3;
inline constexpr unsigned int REG_DWORD = 4;
inline constexpr unsigned int REG_MULTI_SZ = 7;
inline constexpr unsigned int REG_QWORD = 11;

#pragma once
/// @file
/// Registry roots and value types, and the read-only registry reads.
#include <cstdint>

// Registry roots and value types as callers name them, with the customary numbers so that
// values and logs read the same on every platform. On Windows they are the system's own: the
// handle type is declared as <windows.h> declares it and each constant only where that header
// has not defined it, so either may be included first. Elsewhere the registry is a set of
// read-only hive files and a root is a plain number.
#ifdef _WIN32
struct HKEY__;
typedef struct HKEY__* HKEY;

/// A predefined root as the system's headers write it: the value taken as a signed 32-bit
/// number, widened.
// The cast stands in each initializer itself, so that every compiler initializes the constants
// statically; behind a function call they were initialized at start-up, and clang for MinGW
// then folded a constant table of them in another variable's initializer as null.
// NOLINTBEGIN(performance-no-int-to-ptr): the predefined keys are numbers, not objects
#define OV_REGISTRY_ROOT(value) \
    reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(value)))
#ifndef HKEY_CLASSES_ROOT
inline const HKEY HKEY_CLASSES_ROOT = OV_REGISTRY_ROOT(0x80000000U);
#endif
#ifndef HKEY_CURRENT_USER
inline const HKEY HKEY_CURRENT_USER = OV_REGISTRY_ROOT(0x80000001U);
#endif
#ifndef HKEY_LOCAL_MACHINE
inline const HKEY HKEY_LOCAL_MACHINE = OV_REGISTRY_ROOT(0x80000002U);
#endif
#ifndef HKEY_USERS
inline const HKEY HKEY_USERS = OV_REGISTRY_ROOT(0x80000003U);
#endif
#ifndef HKEY_CURRENT_CONFIG
inline const HKEY HKEY_CURRENT_CONFIG = OV_REGISTRY_ROOT(0x80000005U);
#endif
#undef OV_REGISTRY_ROOT
// NOLINTEND(performance-no-int-to-ptr)
#else
/// The predefined registry roots.
enum HKEY : std::uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000U,
    HKEY_CURRENT_USER = 0x80000001U,
    HKEY_LOCAL_MACHINE = 0x80000002U,
    HKEY_USERS = 0x80000003U,
    HKEY_CURRENT_CONFIG = 0x80000005U,
};
#endif

#ifndef REG_NONE
inline constexpr unsigned int REG_NONE = 0;  ///< no type
#endif
#ifndef REG_SZ
inline constexpr unsigned int REG_SZ = 1;  ///< text
#endif
#ifndef REG_EXPAND_SZ
inline constexpr unsigned int REG_EXPAND_SZ = 2;  ///< text with variable references
#endif
#ifndef REG_BINARY
inline constexpr unsigned int REG_BINARY = 3;  ///< bytes
#endif
#ifndef REG_DWORD
inline constexpr unsigned int REG_DWORD = 4;  ///< a 32-bit number
#endif
#ifndef REG_MULTI_SZ
inline constexpr unsigned int REG_MULTI_SZ = 7;  ///< a list of texts
#endif
#ifndef REG_QWORD
inline constexpr unsigned int REG_QWORD = 11;  ///< a 64-bit number
#endif

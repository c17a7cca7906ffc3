#pragma once
// Test support: set and clear the process environment the library's settings read, the same
// way on both platforms (on Windows the process's own block, which child processes inherit and
// which can hold an empty value).
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include "foundation/text_convert.h"
#else
#include <cstdlib>
#endif

namespace ovtest {

inline void SetEnv(const std::string& name, const std::string& value) {
#if defined(_WIN32)
    ::SetEnvironmentVariableW(ov::Utf8ToWide(name).c_str(), ov::Utf8ToWide(value).c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void UnsetEnv(const std::string& name) {
#if defined(_WIN32)
    ::SetEnvironmentVariableW(ov::Utf8ToWide(name).c_str(), nullptr);
#else
    ::unsetenv(name.c_str());
#endif
}

}  // namespace ovtest

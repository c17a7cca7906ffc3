#pragma once
// Test support: the process environment the library's settings read, set the same way on both
// platforms. On Windows a change goes to the process's own block (which the library reads,
// which child processes inherit and which can hold an empty value) and to the C runtime's copy
// (which the tests' own std::getenv reads; it cannot hold an empty value).
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/environment.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>

#include "foundation/text_convert.h"
#else
#include <cstdlib>
#endif

namespace ovtest {

// The variable's value, or nullopt when the process has none: as the library reads it.
inline std::optional<std::string> GetEnv(const std::string& name) {
    return ov::platform::EnvironmentValue(name.c_str());
}

// Sets the variable to `value`, or removes it for nullopt.
inline void PutEnv(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), value ? value->c_str() : "");
    ::SetEnvironmentVariableW(ov::foundation::Utf8ToWide(name).c_str(),
                              value ? ov::foundation::Utf8ToWide(*value).c_str() : nullptr);
#else
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}

// Sets one variable, or removes it (nullopt), for as long as the object lives; the destructor
// puts back what the process had before, a value or no variable at all. Set changes it again
// within the same scope. A child process that sets a variable for its whole life keeps one of
// these in its main function.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), saved_(GetEnv(name_)) {
        PutEnv(name_, value);
    }
    ~ScopedEnv() { PutEnv(name_, saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const std::optional<std::string>& value) { PutEnv(name_, value); }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace ovtest

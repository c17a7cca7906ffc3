/*
 * Validates two environment settings before a command uses them. Both functions fetch the value
 * through the platform layer, return silently when the variable is unset, and otherwise parse the
 * whole text. A value that does not fit ends in Malformed, which reports through Fail and does not
 * come back.
 */
#include "settings_check.h"

#include <charconv>
#include <string>

#include "output.h"
#include "platform.h"

namespace ov::tool {

namespace {

// Ends the command with the usage exit status; callers can therefore treat the code after it as
// reached with a good value.
[[noreturn]] void Malformed(const char* name, const std::string& value, const char* expected) {
    Fail("the setting " + std::string(name) + " is '" + value + "', which is not " + expected,
         OV_E_INVALID_PARAMETER, kExitUsage);
}

}  // namespace

void CheckServicePortSetting() {
    const char* name = "OVRUNTIME_SERVICE_PORT";
    const auto env = platform::GetEnvironment(name);
    if (!env || env->empty()) return;
    const std::string& value = *env;
    unsigned int port = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The end test rejects trailing text, so "80x" fails although 80 was parsed. from_chars
    // accepts no leading blank or plus sign.
    if (ec != std::errc{} || end != value.data() + value.size() || port == 0 || port > 65534)
        Malformed(name, value, "a port from 1 to 65534 (or empty for 30501)");
}

void CheckSidKeySetting() {
    const char* name = "OVRUNTIME_SID_KEY";
    const auto env = platform::GetEnvironment(name);
    if (!env) return;  // the built-in default
    const std::string& value = *env;
    // Blanks around the digits are allowed, as the library allows them.
    const std::size_t b = value.find_first_not_of(" \t\r\n");
    // For " ab " b is 1 and e is 2, so two characters are kept. The npos test matters because
    // substr would throw on a value of blanks alone.
    const std::size_t e = value.find_last_not_of(" \t\r\n");
    const std::string digits = b == std::string::npos ? "" : value.substr(b, e - b + 1);
    bool hex = digits.size() == 32;
    for (const char c : digits)
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (!hex) Malformed(name, value, "32 hexadecimal digits");
}

}  // namespace ov::tool

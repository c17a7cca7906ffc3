/*
 * Keeps the process-wide command name and JSON switch, which the reporting functions read at the
 * moment they print, so both must be set before a failure is reported.
 */
#include "output.h"

#include <iostream>

namespace ov::tool {

namespace {
// A function-local static is built on first use, even during another file's static initialisation.
std::string& Name() {
    static std::string name;
    return name;
}
bool g_json = false;
}  // namespace

void SetCommandName(std::string name) {
    Name() = std::move(name);
}
const std::string& CommandName() {
    return Name();
}
void SetJsonOutput(bool json) {
    g_json = json;
}
bool JsonOutput() {
    return g_json;
}

void Fail(std::string message, std::int32_t status, int exit) {
    throw Failure{std::move(message), status, exit};
}

void ReportFailure(const Failure& failure) {
    if (g_json) {
        const char* name = OvStatusName(failure.status);
        // A status without a name gives JSON null; its number still goes out as the code.
        PrintJsonLine({{"error",
                        {{"status", name != nullptr ? nlohmann::json(name) : nlohmann::json()},
                         {"code", failure.status},
                         {"message", failure.message}}}});
        return;
    }
    std::cerr << "ovrt " << CommandName() << ": " << failure.message << ": "
              << OvStatusText(failure.status) << std::endl;
}

void ReportSystemFailure(const std::string& message) {
    if (g_json) {
        ReportFailure({message, OV_E_FAIL, kExitFailed});
        return;
    }
    std::cerr << "ovrt " << CommandName() << ": " << message << std::endl;
}

// Invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
void PrintJsonLine(const nlohmann::json& object) {
    std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

}  // namespace ov::tool

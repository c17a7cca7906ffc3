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

nlohmann::json ErrorObject(const Failure& failure) {
    const char* name = OvStatusName(failure.status);
    return {{"status", name != nullptr ? nlohmann::json(name) : nlohmann::json()},
            {"code", failure.status},
            {"message", failure.message}};
}

void ReportFailure(const Failure& failure) {
    if (g_json) {
        PrintJsonLine({{"error", ErrorObject(failure)}});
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

void ReportFileFailure(const std::string& file, const Failure& failure, bool systemReason) {
    if (g_json) {
        PrintJsonLine({{"file", file}, {"error", ErrorObject(failure)}});
    } else if (systemReason) {
        ReportSystemFailure(failure.message);
    } else {
        ReportFailure(failure);
    }
}

// Invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
void PrintJsonLine(const nlohmann::json& object) {
    std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

}  // namespace ov::tool

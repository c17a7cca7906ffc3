#pragma once
// How commands report: results on stdout (text or one JSON object per line), failures as one
// line on stderr with the status and a reason, or under --json as an error object on stdout.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "ovruntime/status.h"

namespace ov::tool {

// Exit statuses of every command.
enum Exit : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitNothingFound = 3 };

// A command line the command cannot take; main prints it with a pointer to --help (exit 2).
class UsageFailure : public std::runtime_error {
public:
    explicit UsageFailure(const std::string& message) : std::runtime_error(message) {}
};

// An operation that failed: what went wrong in words a person can act on, the status, and
// the exit status. Thrown by a command, printed by main through ReportFailure.
struct Failure {
    std::string message;
    std::int32_t status = OV_E_FAIL;
    int exit = kExitFailed;
};

// Ends the command with a failure.
[[noreturn]] void Fail(std::string message, std::int32_t status = OV_E_FAIL,
                       int exit = kExitFailed);

// Prints a failure in the command's form without ending the command (a list goes on past
// one bad item): "ovrt CMD: MESSAGE: OV_E_X (-N)" on stderr, or under --json
// {"error": {"status": "OV_E_X", "code": N, "message": "MESSAGE"}} on stdout.
void ReportFailure(const Failure& failure);

// A failure that is not a status of the library (a file the system would not open): the
// system's reason, without a status, on stderr; under --json with OV_E_FAIL.
void ReportSystemFailure(const std::string& message);

// A failure that concerns one file (one of a list): on stderr as ReportFailure prints it, or
// without its status (`systemReason`) as ReportSystemFailure does; under --json
// {"file": FILE, "error": {...}} on stdout.
void ReportFileFailure(const std::string& file, const Failure& failure, bool systemReason = false);
// The error object of --json output: {"status": "OV_E_X", "code": N, "message": "MESSAGE"}.
nlohmann::json ErrorObject(const Failure& failure);

// The command being run, as users type it ("vpnstate watch"); set by the dispatcher.
void SetCommandName(std::string name);
const std::string& CommandName();

// Set when --json was given.
void SetJsonOutput(bool json);
bool JsonOutput();

// One JSON object on one line of stdout, flushed (watchers read it as it comes).
void PrintJsonLine(const nlohmann::json& object);

}  // namespace ov::tool

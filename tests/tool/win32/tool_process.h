#pragma once
// ovrt.exe as a child process under Wine, through the shared way of running the tool.
#include <chrono>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/tool_process.h"

namespace tooltest {

using ovtest::Outcome;

// Runs ovrt.exe ARGS with `input` on stdin; its exit status and output.
inline Outcome RunTool(const std::vector<std::string>& args, const std::string& input = "") {
    ovtest::Spawn s;
    s.args = args;
    s.input = input;
    s.limit = std::chrono::minutes(2);
    return ovtest::RunTool(std::move(s));
}

// True when ovrt.exe was built with `command` (it has the commands of the subsystems built).
inline bool HasCommand(const std::string& command) {
    return RunTool({"--help"}).out.find("\n  " + command + " ") != std::string::npos;
}

}  // namespace tooltest

#pragma once
// ovrt.exe as a child process under Wine, through the shared test support's runner.
#include <string>
#include <vector>

#include "support/process.h"

namespace tooltest {

struct Outcome {
    int exit = -1;
    std::string out, err;
};

// Runs ovrt.exe ARGS with `input` on stdin; its exit status and output.
inline Outcome RunTool(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> line = {OVRT_TOOL_PATH};
    line.insert(line.end(), args.begin(), args.end());
    const ovtest::ProcessResult r = ovtest::RunProcess(line, input);
    return {r.exitCode, r.out, r.err};
}

// True when ovrt.exe was built with `command` (it has the commands of the subsystems built).
inline bool HasCommand(const std::string& command) {
    return RunTool({"--help"}).out.find("\n  " + command + " ") != std::string::npos;
}

}  // namespace tooltest

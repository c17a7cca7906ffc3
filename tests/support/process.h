#pragma once
// Test support: run a program of this build as a child process, with given standard input,
// capturing its standard output and error, on both platforms (over support/child_process.h). On
// Windows (under Wine) the child is a Windows process of the same prefix and wineserver, so it
// shares named objects and the registry with the test; pass paths as the program sees them
// (OVRT_TOOL_PATH, for instance, is "Z:/.../bin/ovrt.exe" there). `dir`, when given, is the
// child's working directory.
#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace ovtest {

struct ProcessResult {
    int exitCode = -1;  // -1: the program could not be started or did not end within the wait
    std::string out;
    std::string err;
};

// args[0] is the program; `input` is written to its standard input, which is then closed.
// A program still running after `limit` is killed.
inline ProcessResult RunProcess(const std::vector<std::string>& args, const std::string& input = {},
                                const std::string& dir = {},
                                std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    ProcessResult r;
    if (args.empty()) return r;
    ProcessOptions options;
    options.dir = dir;
    options.captureStderr = true;
    Process p(args, options);
    if (!p.started()) return r;
    // The reader threads take its output meanwhile, so a child filling a pipe never blocks this.
    if (!input.empty()) p.Write(input);
    r.exitCode = p.Finish(limit);
    r.out = p.out();
    r.err = p.err();
    return r;
}

}  // namespace ovtest

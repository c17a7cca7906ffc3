#pragma once
#include <functional>
#include <string>
#include <vector>

#include "output.h"

namespace ov::tool {

// A command family's entry: `ovrt NAME ARGS...` calls run(ARGS...) (argv[0] is NAME). A run
// returns its exit status, or throws Failure / UsageFailure.
struct Command {
    std::string name;
    std::string synopsis;  // one line for `ovrt --help`
    std::function<int(int argc, char** argv)> run;
};

// Each command file registers itself at start-up with a static Registrar; only the files of
// the subsystems built are compiled in, so the list follows the library's parts.
void RegisterCommand(Command command);
const std::vector<Command>& Commands();

struct Registrar {
    explicit Registrar(Command command) { RegisterCommand(std::move(command)); }
};

}  // namespace ov::tool

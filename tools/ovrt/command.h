#pragma once
#include <functional>
#include <string>
#include <vector>

namespace ovrt {

// Exit statuses of every command.
enum Exit : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitNothingFound = 3 };

// A command family's entry: `ovrt NAME ARGS...` calls run(ARGS...) (argv[0] is NAME).
struct Command {
    std::string name;
    std::string synopsis;  // one line for `ovrt --help`
    std::function<int(int argc, char** argv)> run;
};

// Each command file registers itself at start-up with a static Registrar.
void RegisterCommand(Command command);
const std::vector<Command>& Commands();

struct Registrar {
    explicit Registrar(Command command) { RegisterCommand(std::move(command)); }
};

}  // namespace ovrt

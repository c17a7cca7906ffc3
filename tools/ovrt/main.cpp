#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "command.h"
#include "platform.h"

namespace ovrt {

namespace {
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}
}  // namespace

void RegisterCommand(Command command) { Table().push_back(std::move(command)); }

const std::vector<Command>& Commands() {
    std::sort(Table().begin(), Table().end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    return Table();
}

}  // namespace ovrt

namespace {

void PrintHelp(std::ostream& out) {
    out << "usage: ovrt COMMAND [ARGS...]\n\ncommands:\n";
    for (const ovrt::Command& c : ovrt::Commands()) out << "  " << c.synopsis << "\n";
    out << "\n'ovrt COMMAND --help' describes each command.\n"
           "exit status: 0 success, 1 operation failed, 2 usage, 3 nothing found\n";
}

// A command that finished but whose output could not all be written (a closed pipe, a full
// disk) has not done its job: exit 1 with the reason.
int Finish(const char* name, int exit) {
    errno = 0;
    std::cout.flush();
    if (std::cout.fail()) {
        const int error = errno;
        std::cerr << "ovrt " << name << ": cannot write to standard output"
                  << (error != 0 ? std::string(": ") + std::strerror(error) : std::string())
                  << std::endl;
        return exit == ovrt::kExitOk ? ovrt::kExitFailed : exit;
    }
    return exit;
}

}  // namespace

int main(int argc, char** argv) {
    ovrt::platform::IgnoreBrokenPipe();
    if (argc < 2) {
        PrintHelp(std::cerr);
        return ovrt::kExitUsage;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        PrintHelp(std::cout);
        return Finish("--help", ovrt::kExitOk);
    }
    for (const ovrt::Command& c : ovrt::Commands()) {
        if (c.name == argv[1]) {
            try {
                return Finish(argv[1], c.run(argc - 1, argv + 1));
            } catch (const std::exception& e) {
                std::cerr << "ovrt " << c.name << ": " << e.what() << std::endl;
                return ovrt::kExitFailed;
            }
        }
    }
    std::cerr << "ovrt: unknown command '" << argv[1] << "' (see 'ovrt --help')" << std::endl;
    return ovrt::kExitUsage;
}

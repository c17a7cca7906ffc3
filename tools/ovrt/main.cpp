#include <algorithm>
#include <cstring>
#include <iostream>

#include "command.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintHelp(std::cerr);
        return ovrt::kExitUsage;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        PrintHelp(std::cout);
        return ovrt::kExitOk;
    }
    for (const ovrt::Command& c : ovrt::Commands()) {
        if (c.name == argv[1]) {
            try {
                return c.run(argc - 1, argv + 1);
            } catch (const std::exception& e) {
                std::cerr << "ovrt " << c.name << ": " << e.what() << std::endl;
                return ovrt::kExitFailed;
            }
        }
    }
    std::cerr << "ovrt: unknown command '" << argv[1] << "' (see 'ovrt --help')" << std::endl;
    return ovrt::kExitUsage;
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "platform.h"

namespace ovrt {

namespace {
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}
}  // namespace

void RegisterCommand(Command command) {
    Table().push_back(std::move(command));
}

const std::vector<Command>& Commands() {
    std::sort(Table().begin(), Table().end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    return Table();
}

}  // namespace ovrt

namespace {

void PrintHelp(std::ostream& out) {
    out << "usage: ovrt COMMAND [ARGS...]\n"
           "       ovrt --version\n\ncommands:\n";
    for (const ovrt::Command& c : ovrt::Commands()) out << "  " << c.synopsis << "\n";
    out << "\n'ovrt COMMAND --help' describes each command.\n"
           "exit status: 0 success, 1 operation failed, 2 usage, 3 nothing found\n";
}

// A command that finished but whose output could not all be written (a closed pipe, a full
// disk) has not done its job: exit 1 with the reason.
int Finish(int exit) {
    errno = 0;
    std::cout.flush();
    if (std::cout.fail()) {
        const int error = errno;
        std::cerr << "ovrt " << ovrt::CommandName() << ": cannot write to standard output"
                  << (error != 0 ? std::string(": ") + std::generic_category().message(error)
                                 : std::string())
                  << std::endl;
        return exit == ovrt::kExitOk ? ovrt::kExitFailed : exit;
    }
    return exit;
}

int Run(const ovrt::Command& c, int argc, char** argv) {
    try {
        return c.run(argc, argv);
    } catch (const ovrt::UsageFailure& e) {
        std::cerr << "ovrt " << ovrt::CommandName() << ": " << e.what() << " (see 'ovrt "
                  << ovrt::CommandName() << " --help')" << std::endl;
        if (ovrt::JsonOutput())
            ovrt::ReportFailure({e.what(), OV_E_INVALID_PARAMETER, ovrt::kExitUsage});
        return ovrt::kExitUsage;
    } catch (const ovrt::Failure& f) {
        ovrt::ReportFailure(f);
        return f.exit;
    } catch (const std::exception& e) {
        ovrt::ReportFailure({e.what(), OV_E_FAIL, ovrt::kExitFailed});
        return ovrt::kExitFailed;
    }
}

}  // namespace

int main(int argc, char** rawArgv) {
    ovrt::platform::IgnoreBrokenPipe();
    // The same bytes on both platforms: UTF-8 lines ending in "\n", binary data unchanged.
    ovrt::platform::UseBinaryStandardStreams();
    std::vector<std::string> args = ovrt::platform::Arguments(argc, rawArgv);
    std::vector<char*> argvStore;
    argvStore.reserve(args.size() + 1);
    for (std::string& a : args) argvStore.push_back(a.data());
    argvStore.push_back(nullptr);
    char** argv = argvStore.data();
    argc = static_cast<int>(args.size());
    if (argc < 2) {
        PrintHelp(std::cerr);
        return ovrt::kExitUsage;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        ovrt::SetCommandName("--help");
        PrintHelp(std::cout);
        return Finish(ovrt::kExitOk);
    }
    // `ovrt --version` is `ovrt version`, options and all.
    const std::string name = first == "--version" ? "version" : first;
    for (const ovrt::Command& c : ovrt::Commands()) {
        if (c.name == name) {
            ovrt::SetCommandName(name);
            return Finish(Run(c, argc - 1, argv + 1));
        }
    }
    std::cerr << "ovrt: unknown command '" << first << "' (see 'ovrt --help')" << std::endl;
    return ovrt::kExitUsage;
}

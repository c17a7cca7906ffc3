/*
 * Holds the command table and dispatches the command line to one of its entries. Registration
 * fills the table before main looks a name up; main then passes the shifted arguments to Run,
 * which turns exceptions into messages and exit statuses. Finish flushes standard output last, so
 * that lost output can still change a successful status.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "platform.h"

namespace ov::tool {

namespace {
// The table is built on first use, so a registration made during static initialisation finds it
// ready, whatever order the source files are initialised in.
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}
}  // namespace

void RegisterCommand(Command command) {
    Table().push_back(std::move(command));
}

const std::vector<Command>& Commands() {
    // Sorts the shared table in place on each call, which gives help a stable order whatever the
    // order of registration. The reference stays tied to that table, so no command should be
    // registered while a caller walks it.
    std::sort(Table().begin(), Table().end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    return Table();
}

}  // namespace ov::tool

namespace {

void PrintHelp(std::ostream& out) {
    out << "usage: ovrt COMMAND [ARGS...]\n"
           "       ovrt --version\n\ncommands:\n";
    for (const ov::tool::Command& c : ov::tool::Commands()) out << "  " << c.synopsis << "\n";
    out << "\n'ovrt COMMAND --help' describes each command.\n"
           "exit status: 0 success, 1 operation failed, 2 usage, 3 nothing found\n";
}

// A command that finished but whose output could not all be written (a closed pipe, a full
// disk) has not done its job: exit 1 with the reason.
int Finish(int exit) {
    // Cleared so that an old error is not blamed on the output. If the stream had failed earlier,
    // the flush may leave this at 0 and the message then has no reason.
    errno = 0;
    std::cout.flush();
    if (std::cout.fail()) {
        // Taken before anything is written to std::cerr, which could change errno.
        const int error = errno;
        std::cerr << "ovrt " << ov::tool::CommandName() << ": cannot write to standard output"
                  << (error != 0 ? std::string(": ") + std::generic_category().message(error)
                                 : std::string())
                  << std::endl;
        // A command that already failed keeps its own status; only success turns into failure.
        return exit == ov::tool::kExitOk ? ov::tool::kExitFailed : exit;
    }
    return exit;
}

// Handlers are tried in order, so the general std::exception comes last and cannot take a more
// specific failure derived from it.
int Run(const ov::tool::Command& c, int argc, char** argv) {
    try {
        return c.run(argc, argv);
    } catch (const ov::tool::UsageFailure& e) {
        std::cerr << "ovrt " << ov::tool::CommandName() << ": " << e.what() << " (see 'ovrt "
                  << ov::tool::CommandName() << " --help')" << std::endl;
        if (ov::tool::JsonOutput())
            ov::tool::ReportFailure({e.what(), OV_E_INVALID_PARAMETER, ov::tool::kExitUsage});
        return ov::tool::kExitUsage;
    } catch (const ov::tool::Failure& f) {
        ov::tool::ReportFailure(f);
        return f.exit;
    } catch (const std::exception& e) {
        ov::tool::ReportFailure({e.what(), OV_E_FAIL, ov::tool::kExitFailed});
        return ov::tool::kExitFailed;
    }
}

}  // namespace

int main(int argc, char** rawArgv) {
    ov::tool::platform::IgnoreBrokenPipe();
    // The same bytes on both platforms: UTF-8 lines ending in "\n", binary data unchanged.
    ov::tool::platform::UseBinaryStandardStreams();
    std::vector<std::string> args = ov::tool::platform::Arguments(argc, rawArgv);
    std::vector<char*> argvStore;
    argvStore.reserve(args.size() + 1);
    // These pointers lead into the strings of args, so args must stay alive and unchanged while a
    // command runs.
    for (std::string& a : args) argvStore.push_back(a.data());
    argvStore.push_back(nullptr);
    char** argv = argvStore.data();
    argc = static_cast<int>(args.size());
    // With no command the help is an error message: it goes to std::cerr and the status is usage.
    if (argc < 2) {
        PrintHelp(std::cerr);
        return ov::tool::kExitUsage;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        ov::tool::SetCommandName("--help");
        PrintHelp(std::cout);
        return Finish(ov::tool::kExitOk);
    }
    // `ovrt --version` is `ovrt version`, options and all.
    const std::string name = first == "--version" ? "version" : first;
    for (const ov::tool::Command& c : ov::tool::Commands()) {
        if (c.name == name) {
            ov::tool::SetCommandName(name);
            // The command sees its own name as argv[0]: "ovrt log hi" has argc 3 and reaches it as
            // 2 arguments, "log" and "hi".
            return Finish(Run(c, argc - 1, argv + 1));
        }
    }
    std::cerr << "ovrt: unknown command '" << first << "' (see 'ovrt --help')" << std::endl;
    return ov::tool::kExitUsage;
}

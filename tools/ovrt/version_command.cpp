/*
 * Prints the version and build strings that the library itself reports, so the tool holds no copy
 * that could differ. RunVersion writes them as one text line or one JSON object, and the registrar
 * makes it available as a command.
 */
#include <iostream>

#include "command.h"
#include "options.h"
#include "ovruntime/version.h"

namespace {

int RunVersion(int argc, char** argv) {
    ov::tool::Options opts("version", "version [--json]   (or: ovrt --version)",
                           "Print the library's version and build.");
    opts.Json();
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    if (opts.JsonWanted()) {
        ov::tool::PrintJsonLine({{"version", OvLibraryVersion()}, {"build", OvLibraryBuild()}});
    } else {
        std::cout << "ovruntime " << OvLibraryVersion() << " (" << OvLibraryBuild() << ")\n";
    }
    return ov::tool::kExitOk;
}

const ov::tool::Registrar kVersion{
    {"version", "version [--json]      the library's version and build", RunVersion}};

}  // namespace

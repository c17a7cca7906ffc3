#include <iostream>

#include "command.h"
#include "options.h"
#include "ovruntime/version.h"

namespace {

int RunVersion(int argc, char** argv) {
    ovrt::Options opts("version", "version [--json]   (or: ovrt --version)",
                       "Print the library's version and build.");
    opts.Json();
    if (!opts.Parse(argc, argv)) return ovrt::kExitOk;
    if (opts.JsonWanted()) {
        ovrt::PrintJsonLine({{"version", OvLibraryVersion()}, {"build", OvLibraryBuild()}});
    } else {
        std::cout << "ovruntime " << OvLibraryVersion() << " (" << OvLibraryBuild() << ")\n";
    }
    return ovrt::kExitOk;
}

const ovrt::Registrar kVersion{
    {"version", "version [--json]      the library's version and build", RunVersion}};

}  // namespace

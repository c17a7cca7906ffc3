#include <iostream>

#include <boost/program_options.hpp>

#include "cli.h"
#include "command.h"
#include "ovruntime/version.h"

namespace po = boost::program_options;

namespace {

int RunVersion(int argc, char** argv) {
    po::options_description opts("usage: ovrt version [--json]\n\n"
                                 "Print the library's version and build.\n\noptions");
    opts.add_options()("help,h", "show this help")("json", "print one JSON object");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv).options(opts).run(), vm);
    } catch (const po::error& e) {
        return ovrt::UsageError("version", e.what());
    }
    if (vm.count("help") != 0U) {
        std::cout << opts << "\n";
        return ovrt::kExitOk;
    }
    if (vm.count("json") != 0U) {
        ovrt::PrintJsonLine({{"version", OvLibraryVersion()}, {"build", OvLibraryBuild()}});
    } else {
        std::cout << "ovruntime " << OvLibraryVersion() << " (" << OvLibraryBuild() << ")\n";
    }
    return ovrt::kExitOk;
}

const ovrt::Registrar kVersion{{"version", "version [--json]      the library's version and build",
                                RunVersion}};

}  // namespace

#include <iostream>
#include <string>

#include <boost/program_options.hpp>

#include "cli.h"
#include "command.h"
#include "ovruntime/os_version.h"
#include "ovruntime/utils.h"

namespace po = boost::program_options;

namespace {

std::string Narrow(const wchar_t* text) {
    std::string out;
    OVRuntime::Utils::WideCharToMBCS(text, out);
    return out;
}

int RunOs(int argc, char** argv) {
    po::options_description opts(
        "usage: ovrt os [--json]\n\n"
        "Print the Windows version record: platform, version, edition, and whether the\n"
        "system is 64-bit. Where no Windows runs underneath the texts read \"Unknown\".\n\n"
        "options");
    opts.add_options()("help,h", "show this help")("json", "print one JSON object");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv).options(opts).run(), vm);
    } catch (const po::error& e) {
        return ovrt::UsageError("os", e.what());
    }
    if (vm.count("help") != 0U) {
        std::cout << opts << "\n";
        return ovrt::kExitOk;
    }
    const MYOSVERSION v = GetOsVersion();
    const bool is64 = OVRuntime::Utils::IsOs_Wow64();
    if (vm.count("json") != 0U) {
        ovrt::PrintJsonLine({{"platform", v.platform},
                             {"platformName", Narrow(v.platformName)},
                             {"majorVersion", v.majorVersion},
                             {"minorVersion", v.minorVersion},
                             {"buildNumber", v.buildNumber},
                             {"versionText", Narrow(v.versionText)},
                             {"editionText", Narrow(v.editionText)},
                             {"is64Bit", is64}});
    } else {
        std::cout << "platform: " << Narrow(v.platformName) << " (" << v.platform << ")\n"
                  << "version:  " << Narrow(v.versionText) << " (major " << v.majorVersion
                  << ", minor " << v.minorVersion << ", build " << v.buildNumber << ")\n"
                  << "edition:  " << Narrow(v.editionText) << "\n"
                  << "64-bit:   " << (is64 ? "yes" : "no") << "\n";
    }
    return ovrt::kExitOk;
}

const ovrt::Registrar kOs{
    {"os", "os [--json]           the Windows version record (\"Unknown\" here)", RunOs}};

}  // namespace

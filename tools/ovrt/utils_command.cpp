/*
 * Prints the Windows version record as text or as one JSON object. RunOs parses its options, takes
 * the record and the separate 64-bit answer from the library, and passes the wide texts through
 * Narrow, because both output forms are built from narrow strings. The command is made known by
 * the registrar object at the end.
 */
#include <iostream>
#include <string>

#include "command.h"
#include "options.h"
#include "ovruntime/os_version.h"
#include "ovruntime/utils.h"

namespace {

// Returns the converted text by value, so the result does not depend on the record's lifetime.
std::string Narrow(const wchar_t* text) {
    std::string out;
    OVRuntime::Utils::WideCharToMBCS(text, out);
    return out;
}

int RunOs(int argc, char** argv) {
    ov::tool::Options opts(
        "os", "os [--json]",
        "Print the Windows version record: platform, version, edition, and whether the\n"
        "system is 64-bit. Where no Windows runs underneath the texts read \"Unknown\".");
    opts.Json();
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    // Both values are fetched once, before the output form is chosen, so text and JSON report the
    // same facts.
    const MYOSVERSION v = GetOsVersion();
    const bool is64 = OVRuntime::Utils::IsOs_Wow64();
    if (opts.JsonWanted()) {
        ov::tool::PrintJsonLine({{"platform", v.platform},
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
    return ov::tool::kExitOk;
}

// Ties the command's name and help line to RunOs during static initialisation.
const ov::tool::Registrar kOs{
    {"os", "os [--json]           the Windows version record (\"Unknown\" off Windows)", RunOs}};

}  // namespace

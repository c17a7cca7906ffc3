#include <iostream>

#include <boost/program_options.hpp>

#include "cli.h"
#include "command.h"
#include "ovruntime/logger.h"

namespace po = boost::program_options;

namespace {

int RunLog(int argc, char** argv) {
    std::string level = "info";
    std::string source = "ovrt";
    unsigned category = 0;
    unsigned long eventId = 0;
    std::vector<std::string> words;
    po::options_description opts(
        "usage: ovrt log [--level info|warning|error] [--source NAME] [--category N]\n"
        "                [--event-id N] TEXT...\n\n"
        "Write one record to the system log through the library's logger.\n\noptions");
    opts.add_options()("help,h", "show this help")(
        "level", po::value(&level), "info, warning or error (default info)")(
        "source", po::value(&source), "event source name (default ovrt)")(
        "category", po::value(&category), "event category (default 0)")(
        "event-id", po::value(&eventId), "event identifier (default 0)");
    po::options_description hidden;
    hidden.add_options()("text", po::value(&words));
    po::options_description all;
    all.add(opts).add(hidden);
    po::positional_options_description pos;
    pos.add("text", -1);
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv).options(all).positional(pos).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        return ovrt::UsageError("log", e.what());
    }
    if (vm.count("help") != 0U) {
        std::cout << opts << "\n";
        return ovrt::kExitOk;
    }
    LOGLEVEL lv;
    if (level == "info") {
        lv = LOG_LEVEL_INFO;
    } else if (level == "warning") {
        lv = LOG_LEVEL_WARNING;
    } else if (level == "error") {
        lv = LOG_LEVEL_ERROR;
    } else {
        return ovrt::UsageError("log", "unknown level '" + level + "'");
    }
    if (words.empty() || category > 0xFFFF) return ovrt::UsageError("log", "nothing to write");
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;

    ILogger::Initialize(source.c_str(), static_cast<unsigned short>(category), eventId);
    OV_LOG(lv, "ovrt log", "%s", text.c_str());
    return ovrt::kExitOk;
}

const ovrt::Registrar kLog{
    {"log", "log [--level L] TEXT  write one record to the system log", RunLog}};

}  // namespace

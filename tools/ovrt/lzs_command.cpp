#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "cli.h"
#include "command.h"
#include "ovruntime/lzs.h"

namespace po = boost::program_options;

namespace {

// No input beyond this can make or be one stream (a stream holds at most 4096 bytes and
// plaintext of at most about 123 KiB), so reading stops there rather than take all of stdin.
constexpr std::size_t kMaxInput = 1U << 20;

bool ReadAll(std::istream& in, std::vector<unsigned char>& data) {
    data.resize(kMaxInput + 1);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return !in.bad();
}

int RunLzs(int argc, char** argv) {
    std::string mode;
    std::string input = "-";
    std::string output = "-";
    po::options_description opts(
        "usage: ovrt lzs compress|decompress [-o OUT] [IN]\n\n"
        "Turn IN into one LZS stream, or one LZS stream back into its bytes. A stream holds\n"
        "at most 4096 bytes and so does a result. IN and OUT default to stdin and stdout;\n"
        "OUT is written only when the call succeeds.\n\noptions");
    opts.add_options()("help,h", "show this help")("output,o", po::value<std::string>(),
                                                   "write the result to this file");
    po::options_description hidden;
    hidden.add_options()("mode", po::value<std::string>())("input", po::value<std::string>());
    po::options_description all;
    all.add(opts).add(hidden);
    po::positional_options_description pos;
    pos.add("mode", 1).add("input", 1);
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv).options(all).positional(pos).run(), vm);
    } catch (const po::error& e) {
        return ovrt::UsageError("lzs", e.what());
    }
    if (vm.count("help") != 0U) {
        std::cout << opts << "\n";
        return ovrt::kExitOk;
    }
    // Read from the map, with no notify: binding variables trips a false null-dereference
    // warning inside program_options.
    if (vm.count("mode") != 0U) mode = vm["mode"].as<std::string>();
    if (vm.count("input") != 0U) input = vm["input"].as<std::string>();
    if (vm.count("output") != 0U) output = vm["output"].as<std::string>();
    if (mode != "compress" && mode != "decompress") {
        return ovrt::UsageError(
            "lzs", mode.empty() ? "compress or decompress?" : "unknown mode '" + mode + "'");
    }
    const std::string what = "lzs " + mode;

    std::vector<unsigned char> data;
    bool readOk;
    if (input == "-") {
        readOk = ReadAll(std::cin, data);
    } else {
        std::ifstream f(input, std::ios::binary);
        if (!f) {
            ovrt::PrintError(what + ": cannot open " + input + ": " + std::strerror(errno));
            return ovrt::kExitFailed;
        }
        readOk = ReadAll(f, data);
    }
    if (!readOk) {
        ovrt::PrintError(what + ": cannot read " + (input == "-" ? "stdin" : input));
        return ovrt::kExitFailed;
    }
    if (data.size() > kMaxInput) {
        ovrt::PrintError(what + ": input longer than " + std::to_string(kMaxInput) +
                         " bytes cannot be one stream");
        return ovrt::kExitFailed;
    }

    CLZS lzs;
    unsigned char result[4096];
    unsigned int len = sizeof result;
    // A valid pointer even for empty input: an empty plaintext compresses to the end marker.
    static const unsigned char kNothing = 0;
    const unsigned char* in = data.empty() ? &kNothing : data.data();
    const auto inLen = static_cast<unsigned int>(data.size());
    const OV_STATUSCODE st = mode == "compress" ? lzs.Compress(in, inLen, result, len)
                                                : lzs.Decompress(in, inLen, result, len);
    if (st != OV_S_OK) {
        ovrt::PrintStatusError(what, st);
        return ovrt::kExitFailed;
    }

    if (output == "-") {
        std::cout.write(reinterpret_cast<const char*>(result), len);
        std::cout.flush();
        if (!std::cout) {
            ovrt::PrintError(what + ": cannot write stdout");
            return ovrt::kExitFailed;
        }
        return ovrt::kExitOk;
    }
    std::ofstream f(output, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(result), len);
    f.close();
    if (!f) {
        ovrt::PrintError(what + ": cannot write " + output);
        return ovrt::kExitFailed;
    }
    return ovrt::kExitOk;
}

const ovrt::Registrar kLzs{
    {"lzs", "lzs compress|decompress [-o OUT] [IN]  one LZS stream per call", RunLzs}};

}  // namespace

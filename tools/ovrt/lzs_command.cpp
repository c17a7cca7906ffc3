#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "file_output.h"
#include "options.h"
#include "ovruntime/lzs.h"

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
    bool force = false;
    ovrt::Options opts(
        "lzs", "lzs compress|decompress [-o OUT [-f]] [IN]",
        "Turn IN into one LZS stream, or one LZS stream back into its bytes. A stream holds\n"
        "at most 4096 bytes and so does a result. IN and OUT default to stdin and stdout (-).\n"
        "OUT is written only when the call succeeds, as a new file that takes its name when\n"
        "complete; an existing OUT is kept unless -f is given, and a symbolic link there is\n"
        "replaced, never written through.");
    opts.Positional("MODE", mode, "compress or decompress", true)
        .Positional("IN", input, "the input file (default -: stdin)", false)
        .Value("-o,--output", output, "OUT", "write the result to this file")
        .Flag("-f,--force", force, "replace OUT when it exists");
    if (!opts.Parse(argc, argv)) return ovrt::kExitOk;
    if (mode != "compress" && mode != "decompress")
        throw ovrt::UsageFailure("MODE is compress or decompress, not '" + mode + "'");
    ovrt::SetCommandName("lzs " + mode);

    std::vector<unsigned char> data;
    bool readOk;
    if (input == "-") {
        readOk = ReadAll(std::cin, data);
    } else {
        std::ifstream f(input, std::ios::binary);
        if (!f) {
            ovrt::ReportSystemFailure("cannot open " + input + ": " + std::strerror(errno));
            return ovrt::kExitFailed;
        }
        readOk = ReadAll(f, data);
    }
    if (!readOk) {
        ovrt::ReportSystemFailure("cannot read " + (input == "-" ? std::string("stdin") : input));
        return ovrt::kExitFailed;
    }
    if (data.size() > kMaxInput) {
        ovrt::Fail("input longer than " + std::to_string(kMaxInput) +
                   " bytes cannot be one stream");
    }

    CLZS lzs;
    unsigned char result[4096];
    unsigned int len = sizeof result;
    // A valid pointer even for empty input: an empty plaintext compresses to the end marker.
    static const unsigned char kNothing = 0;
    const unsigned char* in = data.empty() ? &kNothing : data.data();
    const auto inLen = static_cast<unsigned int>(data.size());
    const bool compress = mode == "compress";
    const OV_STATUSCODE st = compress ? lzs.Compress(in, inLen, result, len)
                                      : lzs.Decompress(in, inLen, result, len);
    if (st != OV_S_OK) {
        ovrt::Fail(compress ? "the stream would be longer than 4096 bytes"
                            : "the input is not one complete LZS stream (cut off, damaged or "
                              "followed by more bytes), or its result would be longer than "
                              "4096 bytes",
                   st);
    }

    if (output == "-") {
        std::cout.write(reinterpret_cast<const char*>(result), len);
        return ovrt::kExitOk;  // the dispatcher checks that it was written
    }
    const std::string problem = ovrt::platform::WriteFileWhole(output, result, len, force);
    if (!problem.empty()) {
        ovrt::ReportSystemFailure(problem);
        return ovrt::kExitFailed;
    }
    return ovrt::kExitOk;
}

const ovrt::Registrar kLzs{
    {"lzs", "lzs compress|decompress [-o OUT [-f]] [IN]  one LZS stream per call", RunLzs}};

}  // namespace

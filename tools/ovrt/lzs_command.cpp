#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "file_output.h"
#include "options.h"
#include "ovruntime/lzs.h"
#include "platform.h"

namespace {

// Compress takes at most 4096 bytes (no stream gives more back). A stream to decompress has
// no length limit of its own, yet none beyond this is worth reading: reading stops there rather
// than take all of stdin.
constexpr std::size_t kMaxPlaintext = 4096;
constexpr std::size_t kMaxInput = 1U << 20;

// Reads up to limit + 1 bytes, so that a longer input is seen to be longer.
bool ReadAll(std::istream& in, std::size_t limit, std::vector<unsigned char>& data) {
    data.resize(limit + 1);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return !in.bad();
}

int RunLzs(int argc, char** argv) {
    std::string mode;
    std::string input = "-";
    std::string output = "-";
    bool force = false;
    ov::tool::Options opts(
        "lzs", "lzs compress|decompress [-f] [-o OUT] [IN]",
        "Turn IN into one LZS stream, or one LZS stream back into its bytes. A stream holds\n"
        "at most 4096 bytes and so does a result, so compress takes at most 4096 bytes. IN and\n"
        "OUT default to stdin and stdout (-). OUT is written only when the call succeeds, as a\n"
        "new file that takes its name when complete; an existing OUT is kept unless -f is\n"
        "given, and a symbolic link there is replaced, never written through. compress does\n"
        "not write its binary stream to a terminal unless -f is given.");
    opts.Positional("MODE", mode, "compress or decompress", true)
        .Positional("IN", input, "the input file (default -: stdin)", false)
        .Value("-o,--output", output, "OUT", "write the result to this file")
        .Flag("-f,--force", force, "replace OUT when it exists; compress: write to a terminal too");
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    if (mode != "compress" && mode != "decompress")
        throw ov::tool::UsageFailure("MODE is compress or decompress, not '" + mode + "'");
    ov::tool::SetCommandName("lzs " + mode);
    const bool compress = mode == "compress";
    // Checked before any input is read: a stream on a terminal is of no use to the person
    // watching and may leave it in a state that needs a reset.
    if (compress && output == "-" && !force && ov::tool::platform::StdoutIsTerminal()) {
        ov::tool::ReportSystemFailure(
            "will not write a compressed stream to a terminal (use -o OUT, a pipe or -f)");
        return ov::tool::kExitFailed;
    }
    const std::size_t limit = compress ? kMaxPlaintext : kMaxInput;

    std::vector<unsigned char> data;
    bool readOk;
    if (input == "-") {
        readOk = ReadAll(std::cin, limit, data);
    } else {
        std::ifstream f(input, std::ios::binary);
        if (!f) {
            ov::tool::ReportSystemFailure("cannot open " + input + ": " +
                                          std::generic_category().message(errno));
            return ov::tool::kExitFailed;
        }
        readOk = ReadAll(f, limit, data);
    }
    if (!readOk) {
        ov::tool::ReportSystemFailure("cannot read " +
                                      (input == "-" ? std::string("stdin") : input));
        return ov::tool::kExitFailed;
    }
    if (compress && data.size() > kMaxPlaintext) {
        ov::tool::Fail(
            "input longer than 4096 bytes: no LZS stream gives more than 4096 bytes back");
    }
    if (data.size() > kMaxInput) {
        ov::tool::Fail("input longer than " + std::to_string(kMaxInput) +
                       " bytes cannot be one stream");
    }

    CLZS lzs;
    unsigned char result[4096];
    unsigned int len = sizeof result;
    // A valid pointer even for empty input: an empty plaintext compresses to the end marker.
    static const unsigned char kNothing = 0;
    const unsigned char* in = data.empty() ? &kNothing : data.data();
    const auto inLen = static_cast<unsigned int>(data.size());
    const OV_STATUSCODE st =
        compress ? lzs.Compress(in, inLen, result, len) : lzs.Decompress(in, inLen, result, len);
    if (st != OV_S_OK) {
        ov::tool::Fail(compress ? "the stream would be longer than 4096 bytes"
                                : "the input is not one complete LZS stream (cut off, damaged or "
                                  "followed by more bytes), or its result would be longer than "
                                  "4096 bytes",
                       st);
    }

    if (output == "-") {
        std::cout.write(reinterpret_cast<const char*>(result), len);
        return ov::tool::kExitOk;  // the dispatcher checks that it was written
    }
    const std::string problem = ov::tool::platform::WriteFileWhole(output, result, len, force);
    if (!problem.empty()) {
        ov::tool::ReportSystemFailure(problem);
        return ov::tool::kExitFailed;
    }
    return ov::tool::kExitOk;
}

const ov::tool::Registrar kLzs{
    {"lzs", "lzs compress|decompress [-f] [-o OUT] [IN]  one LZS stream per call", RunLzs}};

}  // namespace

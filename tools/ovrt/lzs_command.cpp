#include <string>
#include <vector>

#include "command.h"
#include "file_input.h"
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

constexpr const char* kUsage =
    "lzs compress|decompress [-f] [-o OUT] [IN]\n"
    "       ovrt lzs -z|-d [-c] [-k] [-f] [-o OUT] [IN]";

// One call as the command line asks for it.
struct LzsCall {
    bool compress = true;
    std::string input = "-";
    std::string output = "-";
    bool force = false;
};

// The command line in either form: `lzs compress|decompress ...`, or the flags of the common
// compressors (-z, -d), with which the first word is IN unless it names the same mode.
struct LzsLine {
    std::string mode, in;
    bool force = false, decompressFlag = false, compressFlag = false, toStdout = false,
         keep = false;
    std::string output = "-";

    LzsCall Interpret(bool outputGiven) const {
        if (decompressFlag && compressFlag)
            throw ov::tool::UsageFailure("-d and -z exclude each other");
        if (toStdout && outputGiven) throw ov::tool::UsageFailure("-c and -o exclude each other");
        const bool named = mode == "compress" || mode == "decompress";
        LzsCall call;
        call.output = output;
        call.force = force;
        if (!decompressFlag && !compressFlag) {
            if (mode.empty()) throw ov::tool::UsageFailure("MODE is required");
            if (!named)
                throw ov::tool::UsageFailure("MODE is compress or decompress, not '" + mode + "'");
            call.compress = mode == "compress";
            if (!in.empty()) call.input = in;
            return call;
        }
        call.compress = compressFlag;
        if (named && (mode == "compress") != compressFlag)
            throw ov::tool::UsageFailure(mode + " and " + (compressFlag ? "-z" : "-d") +
                                         " exclude each other");
        const std::string& file = named ? in : mode;
        if (named || in.empty()) {
            if (!file.empty()) call.input = file;
            return call;
        }
        throw ov::tool::UsageFailure("The following argument was not expected: " + in);
    }
};

// The call, or nullopt when help was printed.
std::optional<LzsCall> ParseLzs(int argc, char** argv) {
    LzsLine line;
    ov::tool::Options opts(
        "lzs", kUsage,
        "Turn IN into one LZS stream, or one LZS stream back into its bytes. A stream holds\n"
        "at most 4096 bytes and so does a result, so compress takes at most 4096 bytes. IN and\n"
        "OUT default to stdin and stdout (-); IN is never removed. OUT is written only when the\n"
        "call succeeds: a file as a new one that takes its name when complete (a symbolic link\n"
        "there is replaced, never written through), a device, FIFO or terminal by writing into\n"
        "it. An existing OUT is kept unless -f is given. compress does not write its stream to\n"
        "a terminal, nor decompress read one from a terminal, unless -f is given.");
    opts.Positional("MODE", line.mode, "compress or decompress (or give -z or -d)", false)
        .Positional("IN", line.in, "the input file (default -: stdin)", false)
        .Flag("-z,--compress", line.compressFlag, "compress (MODE compress)")
        .Flag("-d,--decompress", line.decompressFlag, "decompress (MODE decompress)")
        .Value("-o,--output", line.output, "OUT", "write the result to this file")
        .Flag("-c,--stdout", line.toStdout, "write the result to stdout (the default)")
        .Flag("-k,--keep", line.keep, "keep IN (it is always kept)")
        .Flag("-f,--force", line.force,
              "replace OUT when it exists; write to or read from a terminal too");
    if (!opts.Parse(argc, argv)) return std::nullopt;
    return line.Interpret(opts.Given("--output"));
}

// Checked before any input is read: a stream on a terminal is of no use to the person
// watching and may leave it in a state that needs a reset, and a person cannot type one.
bool RefuseTerminal(const LzsCall& call) {
    if (call.force) return false;
    if (call.compress && call.output == "-" && ov::tool::platform::StdoutIsTerminal()) {
        ov::tool::ReportSystemFailure(
            "will not write a compressed stream to a terminal (use -o OUT, a pipe or -f)");
        return true;
    }
    if (!call.compress && call.input == "-" && ov::tool::platform::StdinIsTerminal()) {
        ov::tool::ReportSystemFailure(
            "will not read a compressed stream from a terminal (give IN, a pipe or -f)");
        return true;
    }
    return false;
}

// Reads up to limit + 1 bytes of `name`, so that a longer input is seen to be longer; false
// once the failure, with the system's reason, has been reported.
bool ReadInput(const std::string& name, std::size_t limit, std::vector<unsigned char>& data) {
    const std::string shown = name == "-" ? std::string("stdin") : name;
    ov::tool::platform::InputFile file;
    std::string reason;
    int error = 0;
    if (!file.Open(name, reason, error)) {
        ov::tool::ReportSystemFailure(
            std::string("cannot open ").append(shown).append(": ").append(reason));
        return false;
    }
    data.resize(limit + 1);
    std::size_t filled = 0;
    while (filled < data.size()) {
        const long long n =
            file.Read(reinterpret_cast<char*>(data.data()) + filled, data.size() - filled, reason);
        if (n < 0) {
            ov::tool::ReportSystemFailure(
                std::string("cannot read ").append(shown).append(": ").append(reason));
            return false;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    data.resize(filled);
    return true;
}

// The stream or the bytes it holds; a failure ends the command.
std::vector<unsigned char> Transform(bool compress, const std::vector<unsigned char>& data) {
    if (compress && data.size() > kMaxPlaintext) {
        ov::tool::Fail(
            "input longer than 4096 bytes: no LZS stream gives more than 4096 bytes back");
    }
    if (data.size() > kMaxInput) {
        ov::tool::Fail("input longer than " + std::to_string(kMaxInput) +
                       " bytes cannot be one stream");
    }
    CLZS lzs;
    std::vector<unsigned char> result(kMaxPlaintext);
    auto len = static_cast<unsigned int>(result.size());
    // A valid pointer even for empty input: an empty plaintext compresses to the end marker.
    static const unsigned char kNothing = 0;
    const unsigned char* in = data.empty() ? &kNothing : data.data();
    const auto inLen = static_cast<unsigned int>(data.size());
    const OV_STATUSCODE st = compress ? lzs.Compress(in, inLen, result.data(), len)
                                      : lzs.Decompress(in, inLen, result.data(), len);
    if (st != OV_S_OK) {
        ov::tool::Fail(compress ? "the stream would be longer than 4096 bytes"
                                : "the input is not one complete LZS stream (cut off, damaged or "
                                  "followed by more bytes), or its result would be longer than "
                                  "4096 bytes",
                       st);
    }
    result.resize(len);
    return result;
}

int RunLzs(int argc, char** argv) {
    const std::optional<LzsCall> call = ParseLzs(argc, argv);
    if (!call) return ov::tool::kExitOk;
    ov::tool::SetCommandName(call->compress ? "lzs compress" : "lzs decompress");
    if (RefuseTerminal(*call)) return ov::tool::kExitFailed;
    std::vector<unsigned char> data;
    if (!ReadInput(call->input, call->compress ? kMaxPlaintext : kMaxInput, data))
        return ov::tool::kExitFailed;
    const std::vector<unsigned char> result = Transform(call->compress, data);
    const std::string problem =
        ov::tool::WriteOutput(call->output, result.data(), result.size(), call->force);
    if (!problem.empty()) {
        ov::tool::ReportSystemFailure(problem);
        return ov::tool::kExitFailed;
    }
    return ov::tool::kExitOk;
}

const ov::tool::Registrar kLzs{
    {"lzs", "lzs compress|decompress [-f] [-o OUT] [IN]  one LZS stream per call (or -z, -d)",
     RunLzs}};

}  // namespace

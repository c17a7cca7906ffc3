// ovrt sha256: sha256sum's command line, lines and exit statuses, with the library's digest cache
// serving the regular files it can.
#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "checksum_lines.h"
#include "command.h"
#include "file_digest.h"
#include "options.h"
#include "ovruntime/hash_manager.h"
#include "platform.h"

namespace {

// Writes the high half of a byte first, in lower case: 0x0A becomes "0a", and a 32-byte digest
// becomes 64 characters. CheckList compares this text as it stands.
std::string Hex(const unsigned char* data, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 0x0F];
    }
    return s;
}

struct Settings {
    unsigned int pid = 0;
    bool tag = false, zero = false, binary = false;
    bool status = false, quiet = false, warn = false, strict = false, ignoreMissing = false;
};

// The digest of one named file: from the library's cache where it can serve the file (a
// regular file with data, named in UTF-8), else read here to its end (standard input, a file
// of the kernel that reports size 0, a pipe, a device, a name that is not UTF-8). A failure
// carries the system's reason; `missing` tells a file that is not there.
struct Digest {
    // Decides which members count: hex when true, missing and failure when false.
    bool ok = false;
    bool missing = false;
    std::string hex;
    ov::tool::Failure failure;
};

// Tries the cache first and falls back to reading the file directly. A cache failure is not
// reported by itself, since the direct read may still succeed; its status is kept for the case
// where that read fails too.
Digest DigestOf(CSha256HashManagerImpl& hashes, const std::string& path, unsigned int pid) {
    Digest d;
    // Remains OV_E_FAIL when the cache is never asked, so a later failure still has a status to
    // carry.
    OV_STATUSCODE cacheStatus = OV_E_FAIL;
    if (ov::tool::platform::CacheCanServe(path)) {
        if (const std::optional<std::wstring> wide = ov::tool::platform::Utf8ToWide(path)) {
            unsigned char digest[32];
            cacheStatus = hashes.GetHashSHA256(wide->c_str(), digest, sizeof digest, pid);
            if (cacheStatus == OV_S_OK) {
                d.ok = true;
                d.hex = Hex(digest, sizeof digest);
                return d;
            }
        }
    }
    // Reached when the cache declined the name, the name did not convert, or the request failed.
    // For "-" this is the usual path on Windows, where CacheCanServe refuses that name.
    const ov::tool::platform::FileDigest own = ov::tool::platform::Sha256OfFile(path);
    if (own.ok) {
        d.ok = true;
        d.hex = Hex(own.sha256, sizeof own.sha256);
        return d;
    }
    // Relies on the platform layer giving ENOENT for an absent file whatever the system's own code
    // is. CheckList needs this for --ignore-missing.
    d.missing = own.error == ENOENT;
    // A line break in the name is shown escaped here too, so it cannot start a line of its own.
    bool special = false;
    const bool breaks = path.find_first_of("\n\r") != std::string::npos;
    // A missing file gets its own code; other failures pass on what the cache answered. The
    // special flag is only there to satisfy EscapeName, as no leading backslash is printed in this
    // message.
    d.failure = {(breaks ? ov::tool::EscapeName(path, special) : path) + ": " + own.reason,
                 d.missing ? OV_E_FILE_NOT_FOUND : cacheStatus, ov::tool::kExitFailed};
    return d;
}

// "N line is improperly formatted" and the like, on stderr as sha256sum words them.
void Warn(std::size_t n, const char* one, const char* many) {
    // The singular wording is for exactly 1.
    std::cerr << "ovrt sha256: WARNING: " << n << ' ' << (n == 1 ? one : many) << std::endl;
}

// Checks one list; true when it passes: some properly formatted line, every listed file read
// and matching (missing ones skipped under --ignore-missing), and no improperly formatted line
// under --strict.
bool CheckList(CSha256HashManagerImpl& hashes, const std::string& list, const Settings& s) {
    const bool json = ov::tool::JsonOutput();
    // Named as sha256sum names it (quoted, for the blank).
    const std::string listName = list == "-" ? "'standard input'" : list;
    ov::tool::platform::InputFile file;
    std::string reason;
    int error = 0;
    if (!file.Open(list, reason, error)) {
        ov::tool::ReportFileFailure(list, {list + ": " + reason}, true);
        return false;
    }
    ov::tool::LineReader lines(
        [&](char* buffer, std::size_t n) { return file.Read(buffer, n, reason); });
    std::size_t lineNumber = 0, formatted = 0, malformed = 0, mismatched = 0, unreadable = 0;
    bool matched = false;
    std::string line;
    for (;;) {
        const ov::tool::LineReader::Result got = lines.Next(line);
        if (got == ov::tool::LineReader::Result::End) break;
        if (got == ov::tool::LineReader::Result::Error) {
            ov::tool::ReportFileFailure(list, {std::string(listName).append(": ").append(reason)},
                                        true);
            return false;
        }
        ++lineNumber;
        std::string hex, name;
        if (got == ov::tool::LineReader::Result::Line) {
            if (!line.empty() && line.front() == '#') continue;  // a comment
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
        }
        if (got == ov::tool::LineReader::Result::TooLong ||
            !ov::tool::ParseChecksumLine(line, hex, name)) {
            ++malformed;
            if (s.warn && !json)
                std::cerr << "ovrt sha256: " << listName << ": " << lineNumber
                          << ": improperly formatted SHA256 checksum line" << std::endl;
            continue;
        }
        ++formatted;
        const Digest d = DigestOf(hashes, name, s.pid);
        if (!d.ok && d.missing && s.ignoreMissing) continue;
        const char* result = !d.ok ? "FAILED open or read" : d.hex == hex ? "OK" : "FAILED";
        if (!d.ok) {
            ++unreadable;
            if (!json) ov::tool::ReportSystemFailure(d.failure.message);
        } else if (d.hex != hex) {
            ++mismatched;
        } else {
            matched = true;
        }
        if (s.status || (s.quiet && d.ok && d.hex == hex)) continue;
        if (json) {
            nlohmann::json record = {{"file", name}, {"result", result}};
            if (!d.ok) record["error"] = ov::tool::ErrorObject(d.failure);
            ov::tool::PrintJsonLine(record);
        } else {
            // Escaped, as sha256sum does, only where a line break could forge a result line.
            bool special = false;
            const bool breaks = name.find_first_of("\n\r") != std::string::npos;
            const std::string shown = breaks ? ov::tool::EscapeName(name, special) : name;
            std::cout << (special ? "\\" : "") << shown << ": " << result << "\n";
        }
    }
    if (formatted == 0) {
        ov::tool::ReportFileFailure(
            list, {listName + ": no properly formatted checksum lines found"}, true);
        return false;
    }
    if (!s.status && !json) {
        if (malformed > 0)
            Warn(malformed, "line is improperly formatted", "lines are improperly formatted");
        if (unreadable > 0)
            Warn(unreadable, "listed file could not be read", "listed files could not be read");
        if (mismatched > 0)
            Warn(mismatched, "computed checksum did NOT match", "computed checksums did NOT match");
    }
    if (s.ignoreMissing && !matched && !s.status)
        ov::tool::ReportFileFailure(list, {listName + ": no file was verified"}, true);
    return matched && mismatched == 0 && unreadable == 0 && (!s.strict || malformed == 0);
}

// The options sha256sum takes, checked as it checks them; false when help was printed.
bool ParseSha256(int argc, char** argv, Settings& s, bool& check, std::vector<std::string>& files) {
    std::string pidText;
    bool binary = false, text = false;
    ov::tool::Options opts(
        "sha256", "sha256 [OPTION]... [FILE]...",
        "Print or check SHA-256 digests as sha256sum does. With no FILE, or when FILE is -,\n"
        "standard input is read. Regular files are served through the library's digest\n"
        "cache (PID ties the requests to that process); other files are read here to their\n"
        "end. With -c each FILE is a list of digest lines (plain or tagged) and every file\n"
        "listed is checked: OK or FAILED, exit status 1 when any fails. A file that cannot be\n"
        "read gets the system's reason on stderr and exit status 1; the others are still done.");
    opts.Value("--pid", pidText, "PID", "process id the requests are tied to")
        .Flag("-b,--binary", binary, "mark the files as read in binary mode ('*' before the name)")
        .Flag("-c,--check", check, "read the FILEs as lists of digests and check them")
        .Flag("--tag", s.tag, "print tagged lines: SHA256 (FILE) = DIGEST")
        .Flag("-t,--text", text, "mark the files as read in text mode (the default)")
        .Flag("-z,--zero", s.zero, "end each line with NUL, not newline; names are not escaped")
        .Flag("--ignore-missing", s.ignoreMissing, "with -c: skip listed files that do not exist")
        .Flag("--quiet", s.quiet, "with -c: do not print OK for each file that matches")
        .Flag("--status", s.status, "with -c: print nothing; the exit status tells")
        .Flag("--strict", s.strict, "with -c: improperly formatted lines make the check fail")
        .Flag("-w,--warn", s.warn, "with -c: warn about each improperly formatted line")
        .Json("print one JSON object per file")
        .Rest("FILE", files, "the files (- for standard input)", false);
    if (!opts.Parse(argc, argv)) return false;
    s.pid = static_cast<unsigned int>(
        opts.Given("--pid") ? ov::tool::Decimal("PID", pidText, 0, 0xFFFFFFFFLL) : 0);
    // As sha256sum reads them: the last of -b and -t holds, and --tag after -t overrides it
    // (tagged lines show neither).
    s.binary = opts.LastGiven({"--binary", "--text"}) == "--binary";
    if (check && (binary || text))
        throw ov::tool::UsageFailure(
            "the --binary and --text options are meaningless when verifying checksums");
    if (s.tag && opts.LastGiven({"--binary", "--text", "--tag"}) == "--text")
        throw ov::tool::UsageFailure("--tag does not support --text mode");
    if (check && s.tag)
        throw ov::tool::UsageFailure("the --tag option is meaningless when verifying checksums");
    if (check && s.zero)
        throw ov::tool::UsageFailure("the --zero option is not supported when verifying checksums");
    if (!check) {
        const std::pair<bool, const char*> checkOnly[] = {{s.ignoreMissing, "--ignore-missing"},
                                                          {s.quiet, "--quiet"},
                                                          {s.status, "--status"},
                                                          {s.strict, "--strict"},
                                                          {s.warn, "--warn"}};
        for (const auto& [given, name] : checkOnly) {
            if (given)
                throw ov::tool::UsageFailure(std::string("the ") + name +
                                             " option is meaningful only when verifying checksums");
        }
    }
    if (files.empty()) files.emplace_back("-");
    return true;
}

int RunSha256(int argc, char** argv) {
    std::vector<std::string> files;
    bool check = false;
    Settings s;
    if (!ParseSha256(argc, argv, s, check, files)) return ov::tool::kExitOk;

    CSha256HashManagerImpl& hashes = CSha256HashManagerImpl::AcquireInstance();
    int exit = ov::tool::kExitOk;
    if (check) {
        for (const std::string& list : files) {
            if (!CheckList(hashes, list, s)) exit = ov::tool::kExitFailed;
        }
        return exit;
    }
    for (const std::string& path : files) {
        const Digest d = DigestOf(hashes, path, s.pid);
        if (!d.ok) {
            ov::tool::ReportFileFailure(path, d.failure);
            exit = ov::tool::kExitFailed;
            continue;
        }
        if (ov::tool::JsonOutput()) {
            ov::tool::PrintJsonLine({{"file", path}, {"sha256", d.hex}});
        } else {
            std::cout << ov::tool::DigestLine(d.hex, path, s.tag, s.zero, s.binary)
                      << (s.zero ? '\0' : '\n');
        }
    }
    return exit;
}

// A namespace-scope object: its constructor receives the name, the help line and the handler
// during static initialisation, with no call from elsewhere in this code.
const ov::tool::Registrar kSha256{
    {"sha256",
     "sha256 [OPTION]... [FILE]...  SHA-256 of files, as sha256sum prints and checks them",
     RunSha256}};

}  // namespace

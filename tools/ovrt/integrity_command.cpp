#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "file_digest.h"
#include "options.h"
#include "platform.h"
#include "settings_check.h"
#include "ovruntime/device_info.h"
#include "ovruntime/hash_manager.h"
#include "ovruntime/utils.h"


namespace {

std::string Narrow(const std::wstring& wide) {
    std::string out;
    OVRuntime::Utils::WideCharToMBCS(wide, out);
    return out;
}

std::string Hex(const unsigned char* data, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 0x0F];
    }
    return s;
}

// A name as sha256sum prints it: with a backslash, line feed or carriage return the line
// starts with '\' and those characters are escaped.
std::string ChecksumLine(const std::string& hex, const std::string& path) {
    std::string escaped;
    bool special = false;
    for (const char c : path) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                special = true;
                break;
            case '\n':
                escaped += "\\n";
                special = true;
                break;
            case '\r':
                escaped += "\\r";
                special = true;
                break;
            default:
                escaped += c;
        }
    }
    return (special ? "\\" : "") + hex + "  " + escaped;
}

// The digest of one named file: from the library's cache where it can serve the file (a
// regular file of some size, named in UTF-8), else read here (standard input, an empty file,
// a pipe, a name that is not UTF-8). A failure carries the system's reason.
struct Digest {
    bool ok = false;
    std::string hex;
    ovrt::Failure failure;
};

Digest DigestOf(CSha256HashManagerImpl& hashes, const std::string& path, unsigned int pid) {
    Digest d;
    OV_STATUSCODE cacheStatus = OV_E_FAIL;
    if (path != "-") {
        if (const std::optional<std::wstring> wide = ovrt::platform::Utf8ToWide(path)) {
            unsigned char digest[32];
            cacheStatus = hashes.GetHashSHA256(wide->c_str(), digest, sizeof digest, pid);
            if (cacheStatus == OV_S_OK) {
                d.ok = true;
                d.hex = Hex(digest, sizeof digest);
                return d;
            }
        }
    }
    const ovrt::platform::FileDigest own = ovrt::platform::Sha256OfFile(path);
    if (own.ok) {
        d.ok = true;
        d.hex = Hex(own.sha256, sizeof own.sha256);
        return d;
    }
    d.failure = {path + ": " + own.reason,
                 own.error == ENOENT ? OV_E_FILE_NOT_FOUND : cacheStatus, ovrt::kExitFailed};
    return d;
}

// One line of a checksum list ("<64 hex>  <name>", "<64 hex> *<name>", or either with a
// leading '\' and the name escaped); false when the line is not one.
bool ParseChecksumLine(std::string line, std::string& hex, std::string& name) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool escaped = false;
    if (!line.empty() && line.front() == '\\') {
        escaped = true;
        line.erase(0, 1);
    }
    if (line.size() < 67 || (line[64] != ' ') || (line[65] != ' ' && line[65] != '*'))
        return false;
    hex = line.substr(0, 64);
    for (char& c : hex) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const std::string raw = line.substr(66);
    if (!escaped) {
        name = raw;
        return true;
    }
    name.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            name += raw[i];
            continue;
        }
        if (++i == raw.size()) return false;
        switch (raw[i]) {
            case '\\': name += '\\'; break;
            case 'n': name += '\n'; break;
            case 'r': name += '\r'; break;
            default: return false;
        }
    }
    return true;
}

// Reads a whole list (a file, or stdin for "-"); false with the system's reason.
bool ReadList(const std::string& path, std::string& text, std::string& reason) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file) {
            reason = std::strerror(errno);
            return false;
        }
        in = &file;
    }
    std::ostringstream all;
    all << in->rdbuf();
    if (in->bad()) {
        reason = "read error";
        return false;
    }
    text = all.str();
    return true;
}

// sha256 -c: checks each listed file; exit 1 when any differs, cannot be read, or no line of
// a list is a checksum line.
int CheckLists(CSha256HashManagerImpl& hashes, const std::vector<std::string>& lists,
               unsigned int pid) {
    const bool json = ovrt::JsonOutput();
    int exit = ovrt::kExitOk;
    for (const std::string& list : lists) {
        std::string text, reason;
        if (!ReadList(list, text, reason)) {
            ovrt::ReportSystemFailure(list + ": " + reason);
            exit = ovrt::kExitFailed;
            continue;
        }
        std::size_t checked = 0, malformed = 0, mismatched = 0, unreadable = 0;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::string hex, name;
            if (!ParseChecksumLine(line, hex, name)) {
                ++malformed;
                continue;
            }
            ++checked;
            const Digest d = DigestOf(hashes, name, pid);
            const char* result = !d.ok ? "FAILED open or read" : d.hex == hex ? "OK" : "FAILED";
            if (!d.ok) {
                ++unreadable;
                if (!json) ovrt::ReportSystemFailure(d.failure.message);
            } else if (d.hex != hex) {
                ++mismatched;
            }
            if (json) {
                ovrt::PrintJsonLine({{"file", name}, {"result", result}});
            } else {
                std::cout << name << ": " << result << "\n";
            }
        }
        auto warn = [&](std::size_t n, const char* one, const char* many) {
            if (n == 0) return;
            exit = ovrt::kExitFailed;
            if (!json)
                std::cerr << "ovrt sha256: WARNING: " << n << ' ' << (n == 1 ? one : many)
                          << std::endl;
        };
        if (checked == 0) {
            if (json) {
                ovrt::ReportFailure(
                    {list + ": no properly formatted checksum lines found", OV_E_FAIL, 1});
            } else {
                ovrt::ReportSystemFailure(list + ": no properly formatted checksum lines found");
            }
            exit = ovrt::kExitFailed;
            continue;
        }
        if (malformed > 0 && !json)
            std::cerr << "ovrt sha256: WARNING: " << malformed << " line"
                      << (malformed == 1 ? " is" : "s are") << " improperly formatted"
                      << std::endl;
        warn(unreadable, "listed file could not be read", "listed files could not be read");
        warn(mismatched, "computed checksum did NOT match", "computed checksums did NOT match");
    }
    return exit;
}

int RunSha256(int argc, char** argv) {
    std::string pidText;
    std::vector<std::string> files;
    bool check = false;
    ovrt::Options opts(
        "sha256", "sha256 [--pid PID] [-c] [--json] FILE...",
        "Print the SHA-256 of each file as sha256sum does (- is standard input), through the\n"
        "library's digest cache where it serves the file (PID ties the requests to that\n"
        "process); other files are read here. With -c each FILE is a list of such lines,\n"
        "and every file listed is checked: OK or FAILED, exit status 1 when any fails. A file\n"
        "that cannot be read gets the system's reason on stderr and exit status 1, and the\n"
        "other files are still printed.");
    opts.Value("--pid", pidText, "PID", "process id the requests are tied to")
        .Flag("-c,--check", check, "read the FILEs as lists of checksums and check them")
        .Json("print one JSON object per file")
        .Rest("FILE", files, "the files (- for standard input)", true);
    if (!opts.Parse(argc, argv)) return ovrt::kExitOk;
    const auto pid = static_cast<unsigned int>(
        opts.Given("--pid") ? ovrt::Decimal("PID", pidText, 0, 0xFFFFFFFFLL) : 0);

    CSha256HashManagerImpl& hashes = CSha256HashManagerImpl::AcquireInstance();
    if (check) return CheckLists(hashes, files, pid);
    int exit = ovrt::kExitOk;
    for (const std::string& path : files) {
        const Digest d = DigestOf(hashes, path, pid);
        if (!d.ok) {
            ovrt::ReportFailure(d.failure);
            exit = ovrt::kExitFailed;
            continue;
        }
        if (ovrt::JsonOutput()) {
            ovrt::PrintJsonLine({{"file", path}, {"sha256", d.hex}});
        } else {
            std::cout << ChecksumLine(d.hex, path) << "\n";
        }
    }
    return exit;
}

// One wide-string fact through the size convention: a size query, then the fetch.
template <typename Query>
OV_STATUSCODE Fact(Query query, std::wstring& value) {
    unsigned int len = 0;
    OV_STATUSCODE rc = query(nullptr, len);
    if (rc != OV_E_BUFFER_TOO_SMALL) return rc == OV_S_OK ? OV_E_FAIL : rc;
    std::vector<wchar_t> buf(len + 1, L'\0');
    rc = query(buf.data(), len);
    if (rc == OV_S_OK) value = buf.data();
    return rc;
}

int RunDevice(int argc, char** argv) {
    ovrt::Options opts(
        "device", "device [--json]",
        "Print the device identifier, the system manufacturer, the host name and the system\n"
        "type. A fact that cannot be had shows as unknown (null in JSON); the exit status is 0\n"
        "when the identifier was obtained.");
    opts.Json();
    if (!opts.Parse(argc, argv)) return ovrt::kExitOk;
    ovrt::CheckSidKeySetting();

    CDeviceInfo info;
    struct Item {
        const char* key;
        const char* label;
        OV_STATUSCODE rc;
        std::wstring value;
    };
    Item items[] = {{"udid", "device identifier", OV_S_OK, {}},
                    {"manufacturer", "manufacturer", OV_S_OK, {}},
                    {"hostName", "host name", OV_S_OK, {}},
                    {"systemType", "system type", OV_S_OK, {}}};
    {
        wchar_t udid[41] = {};
        wchar_t* p = udid;
        unsigned int len = 41;
        items[0].rc = info.GetUDID(p, len);
        if (items[0].rc == OV_S_OK) items[0].value = udid;
    }
    items[1].rc = Fact([&](wchar_t* b, unsigned int& n) { return info.GetManufacturerName(b, n); },
                       items[1].value);
    items[2].rc =
        Fact([&](wchar_t* b, unsigned int& n) { return info.GetHostName(b, n); }, items[2].value);
    items[3].rc =
        Fact([&](wchar_t* b, unsigned int& n) { return info.GetSystemType(b, n); }, items[3].value);

    const bool noIdentifier = items[0].rc != OV_S_OK;
    if (noIdentifier && opts.JsonWanted())
        ovrt::Fail("cannot derive the device identifier", items[0].rc);
    if (opts.JsonWanted()) {
        nlohmann::json out = nlohmann::json::object();
        for (const Item& i : items)
            out[i.key] = i.rc == OV_S_OK ? nlohmann::json(Narrow(i.value)) : nlohmann::json();
        ovrt::PrintJsonLine(out);
    } else {
        for (const Item& i : items) {
            std::cout << i.label << ": "
                      << (i.rc == OV_S_OK ? Narrow(i.value)
                                          : "unknown (" + OvStatusText(i.rc) + ")")
                      << "\n";
        }
    }
    if (noIdentifier) ovrt::Fail("cannot derive the device identifier", items[0].rc);
    return ovrt::kExitOk;
}

const ovrt::Registrar kSha256{
    {"sha256", "sha256 [--pid PID] [-c] FILE...  SHA-256 of files, as sha256sum prints them",
     RunSha256}};
const ovrt::Registrar kDevice{
    {"device", "device [--json]       device identifier, manufacturer, host name, system type",
     RunDevice}};

}  // namespace

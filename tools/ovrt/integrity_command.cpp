#include <clocale>
#include <cwchar>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "cli.h"
#include "command.h"
#include "ovruntime/device_info.h"
#include "ovruntime/hash_manager.h"
#include "ovruntime/utils.h"

namespace po = boost::program_options;

namespace {

// UTF-8 argument text as wide characters, decoded by the C library under its UTF-8 locale;
// nullopt when the text is not UTF-8 (the library's paths are wide text).
std::optional<std::wstring> WideArg(const std::string& text) {
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) return std::nullopt;
    const locale_t previous = ::uselocale(utf8);
    std::wstring wide;
    std::mbstate_t state{};
    const char* p = text.data();
    std::size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, p, left, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
            ok = false;
            break;
        }
        wide.push_back(c);
        p += n;
        left -= n;
    }
    ::uselocale(previous);
    ::freelocale(utf8);
    if (!ok) return std::nullopt;
    return wide;
}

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

int RunSha256(int argc, char** argv) {
    po::options_description opts(
        "usage: ovrt sha256 [--pid PID] FILE...\n\n"
        "Print the SHA-256 of each file as sha256sum does, through the library's digest cache\n"
        "(PID ties the requests to that process). An empty or unreadable file has no digest:\n"
        "it gets an error line on stderr and the exit status 1.\n\noptions");
    // Held as a list: a plain string option trips a false null-dereference warning inside
    // program_options; more than one --pid is refused below.
    std::vector<std::string> pidText;
    std::vector<std::string> files;
    opts.add_options()("help,h", "show this help")("pid", po::value(&pidText),
                                                   "process id the requests are tied to");
    po::options_description hidden;
    hidden.add_options()("file", po::value(&files));
    po::options_description all;
    all.add(opts).add(hidden);
    po::positional_options_description pos;
    pos.add("file", -1);
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv).options(all).positional(pos).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        return ovrt::UsageError("sha256", e.what());
    }
    if (vm.count("help") != 0U) {
        std::cout << opts << "\n";
        return ovrt::kExitOk;
    }
    unsigned int pid = 0;
    if (pidText.size() > 1) return ovrt::UsageError("sha256", "--pid given more than once");
    if (!pidText.empty()) {
        const auto v =
            ovrt::ParseDecimal(pidText.front(), 0, std::numeric_limits<unsigned int>::max());
        if (!v) return ovrt::UsageError("sha256", "PID must be a decimal process id");
        pid = static_cast<unsigned int>(*v);
    }
    if (files.empty()) return ovrt::UsageError("sha256", "no FILE given");

    CSha256HashManagerImpl& hashes = CSha256HashManagerImpl::AcquireInstance();
    int exit = ovrt::kExitOk;
    for (const std::string& path : files) {
        const std::optional<std::wstring> wide = WideArg(path);
        if (!wide) {
            ovrt::PrintError(path + ": the name is not UTF-8 text");
            exit = ovrt::kExitFailed;
            continue;
        }
        unsigned char digest[32];
        const OV_STATUSCODE rc = hashes.GetHashSHA256(wide->c_str(), digest, sizeof digest, pid);
        if (rc != OV_S_OK) {
            ovrt::PrintStatusError(path, rc);
            exit = ovrt::kExitFailed;
            continue;
        }
        std::cout << ChecksumLine(Hex(digest, sizeof digest), path) << "\n";
    }
    std::cout.flush();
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
    po::options_description opts(
        "usage: ovrt device [--json]\n\n"
        "Print the device identifier, the system manufacturer, the host name and the system\n"
        "type. A fact that cannot be had shows as unknown (null in JSON); the exit status is 0\n"
        "when the identifier was obtained.\n\noptions");
    opts.add_options()("help,h", "show this help")("json", "print one JSON object");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv).options(opts).run(), vm);
    } catch (const po::error& e) {
        return ovrt::UsageError("device", e.what());
    }
    if (vm.count("help") != 0U) {
        std::cout << opts << "\n";
        return ovrt::kExitOk;
    }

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

    if (vm.count("json") != 0U) {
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
        std::cout.flush();
    }
    if (items[0].rc != OV_S_OK) {
        ovrt::PrintStatusError("device identifier", items[0].rc);
        return ovrt::kExitFailed;
    }
    return ovrt::kExitOk;
}

const ovrt::Registrar kSha256{
    {"sha256", "sha256 [--pid PID] FILE...  SHA-256 of files, as sha256sum prints them",
     RunSha256}};
const ovrt::Registrar kDevice{
    {"device", "device [--json]       device identifier, manufacturer, host name, system type",
     RunDevice}};

}  // namespace

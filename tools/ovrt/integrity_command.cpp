/*
 * Gathers four facts about the machine and prints them as text or as one JSON object. Each fact
 * carries its own status, so one that fails does not hide the others. Only the identifier decides
 * the outcome of the command. The static registrar at the end adds the command to the list before
 * main runs.
 */
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "options.h"
#include "ovruntime/device_info.h"
#include "ovruntime/utils.h"
#include "settings_check.h"

namespace {

std::string Narrow(const std::wstring& wide) {
    std::string out;
    OVRuntime::Utils::WideCharToMBCS(wide, out);
    return out;
}

// One wide-string fact through the size convention: a size query, then the fetch.
template <typename Query>
OV_STATUSCODE Fact(Query query, std::wstring& value) {
    unsigned int len = 0;
    OV_STATUSCODE rc = query(nullptr, len);
    // A query without a buffer is expected to fail as too small and leave the needed length in
    // `len`. Success here gives no text to fetch, so it is turned into a failure.
    if (rc != OV_E_BUFFER_TOO_SMALL) return rc == OV_S_OK ? OV_E_FAIL : rc;
    // The extra zeroed element keeps the text terminated even if the query fills all `len`
    // characters.
    std::vector<wchar_t> buf(len + 1, L'\0');
    rc = query(buf.data(), len);
    if (rc == OV_S_OK) value = buf.data();
    return rc;
}

int RunDevice(int argc, char** argv) {
    ov::tool::Options opts(
        "device", "device [--json]",
        "Print the device identifier, the system manufacturer, the host name and the system\n"
        "type. A fact that cannot be had shows as unknown (null in JSON); the exit status is 0\n"
        "when the identifier was obtained.");
    opts.Json();
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    ov::tool::CheckSidKeySetting();

    CDeviceInfo info;
    struct Item {
        const char* key;
        const char* label;
        OV_STATUSCODE rc;
        std::wstring value;
    };
    // The order matters: the calls below fill the entries by index, and entry 0 must stay the
    // identifier because it sets the exit status.
    Item items[] = {{"udid", "device identifier", OV_S_OK, {}},
                    {"manufacturer", "manufacturer", OV_S_OK, {}},
                    {"hostName", "host name", OV_S_OK, {}},
                    {"systemType", "system type", OV_S_OK, {}}};
    {
        // The identifier skips Fact and is fetched in one call into a fixed, zeroed buffer with
        // room for 40 characters and a terminator.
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
    // In JSON mode the failure comes before any output, so a script gets no half-useful object.
    // Text mode prints the facts it has first and fails at the end.
    if (noIdentifier && opts.JsonWanted())
        ov::tool::Fail("cannot derive the device identifier", items[0].rc);
    if (opts.JsonWanted()) {
        nlohmann::json out = nlohmann::json::object();
        for (const Item& i : items)
            out[i.key] = i.rc == OV_S_OK ? nlohmann::json(Narrow(i.value)) : nlohmann::json();
        // Building the whole object first keeps the output to a single line, with null for each
        // fact whose status is not OV_S_OK.
        ov::tool::PrintJsonLine(out);
    } else {
        for (const Item& i : items) {
            std::cout << i.label << ": "
                      << (i.rc == OV_S_OK ? Narrow(i.value)
                                          : "unknown (" + OvStatusText(i.rc) + ")")
                      << "\n";
        }
    }
    if (noIdentifier) ov::tool::Fail("cannot derive the device identifier", items[0].rc);
    return ov::tool::kExitOk;
}

const ov::tool::Registrar kDevice{
    {"device", "device [--json]       device identifier, manufacturer, host name, system type",
     RunDevice}};

}  // namespace

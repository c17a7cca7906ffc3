/*
 * Keeps the library's settings in one table, each row pairing an id with an environment variable,
 * a default and a description. A lookup goes from the id to its row, asks the environment for that
 * row's variable and falls back to the default. It keeps no value itself, so the environment is
 * asked again on each call.
 */
#include "foundation/settings.h"

#include "platform/foundation/environment.h"

namespace ov::foundation {

// The table is built on the first call, and the language makes that initialisation thread-safe, so
// it can be used from other static initialisers whatever their order. Callers get a reference to
// the one table, not a copy.
const std::vector<SettingInfo>& AllSettings() {
    static const std::vector<SettingInfo> table = {
        {SettingId::Namespace, "OVRUNTIME_NAMESPACE", "",
         "prefix of the named shared-memory, lock and event objects"},
        {SettingId::JournalSocket, "OVRUNTIME_JOURNAL_SOCKET", "/run/systemd/journal/socket",
         "journal native-protocol socket the logger writes to"},
        {SettingId::SyslogSocket, "OVRUNTIME_SYSLOG_SOCKET", "/dev/log",
         "syslog socket used when the journal socket takes no records"},
        {SettingId::RegistryDir, "OVRUNTIME_REGISTRY_DIR", "/etc/ovruntime/registry",
         "directory of the read-only registry hive files (.reg text)"},
        {SettingId::SysfsDir, "OVRUNTIME_SYSFS_DIR", "/sys",
         "root under which the firmware tables and DMI facts are read"},
        {SettingId::MachineIdFile, "OVRUNTIME_MACHINE_ID_FILE", "/etc/machine-id",
         "machine identifier from which the machine account SID is derived"},
        {SettingId::ProbeHost, "OVRUNTIME_PROBE_HOST", "",
         "host name the reachability check resolves (empty: the built-in public name)"},
        {SettingId::SidKey, "OVRUNTIME_SID_KEY", "b0a8ee45b1de0ccba30a42bb4794773b",
         "product key (32 hex digits) of the keyed hash that turns the machine id into the "
         "machine account SID"},
        {SettingId::ServicePort, "OVRUNTIME_SERVICE_PORT", "",
         "UDP port of the runtime service on 127.0.0.1 (empty: identity 2's port, 30501)"},
        {SettingId::ProductUsers, "OVRUNTIME_PRODUCT_USERS", "",
         "the product's users (names, numeric ids on Linux or SIDs on Windows, separated by "
         "commas) besides the administrator and the process's own user, whose existing shared "
         "VPN state objects are trusted"},
        {SettingId::LogLevel, "OVRUNTIME_LOG_LEVEL", "info",
         "lowest level the logger writes: info, warning or error (empty: info)"},
        {SettingId::AllowedPeers, "OVRUNTIME_ALLOWED_PEERS", "*",
         "local users whose processes the runtime service serves: * (anyone), or users and "
         "@groups (names, numeric ids on Linux or SIDs on Windows) separated by commas; the "
         "administrator and the service's own user always"},
        {SettingId::PeersPerUser, "OVRUNTIME_PEERS_PER_USER", "1024",
         "the most clients of one local user that the runtime service holds at once (1 to "
         "65535)"},
        {SettingId::ServiceUser, "OVRUNTIME_SERVICE_USER", "ovruntime",
         "the user (name, numeric id on Linux or SID on Windows) whose socket clients also "
         "trust to answer as a service, besides the administrator, a service (Windows) and "
         "their own user; empty: no other user"},
    };
    return table;
}

// Returns plain text and checks nothing: the ranges, lists and formats named in the descriptions
// are for the caller to parse and enforce. PeersPerUser, for example, comes back as the text
// "1024" when its variable is not set, not as a number.
std::string Setting(SettingId id) {
    // A linear search in which the first row with the id wins, so the order of rows does not
    // matter as long as each id appears once.
    for (const SettingInfo& s : AllSettings()) {
        if (s.id == id) {
            const std::optional<std::string> value = platform::EnvironmentValue(s.name);
            // The default stands in only when there is no value at all; a value that is present
            // but empty is returned as it is.
            return value ? *value : s.defaultValue;
        }
    }
    // Reached only by an id without a row, so a new SettingId needs its row in the table or it
    // reads as empty text with no error.
    return {};
}

}  // namespace ov::foundation

#pragma once
#include <string>
#include <vector>

namespace ov::foundation {

// Every setting of the library is an environment variable with the OVRUNTIME_ prefix. This is
// the one table of them (the README repeats it); read a setting only through Setting().
enum class SettingId {
    Namespace,
    JournalSocket,
    SyslogSocket,
    RegistryDir,
    SysfsDir,
    MachineIdFile,
    ProbeHost,
    SidKey,
    ServicePort,
    ProductUsers,
    LogLevel,
    AllowedPeers,
    PeersPerUser,
    ServiceUser,
};

struct SettingInfo {
    SettingId id;
    const char* name;          // environment variable
    const char* defaultValue;  // used when the variable is unset
    const char* meaning;
};

const std::vector<SettingInfo>& AllSettings();

// The setting's value: the environment variable when set (even to an empty text), else the
// default. Read at each call, so a test may change it before it creates the object that uses it.
std::string Setting(SettingId id);

}  // namespace ov::foundation

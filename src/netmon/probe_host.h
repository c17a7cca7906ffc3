#pragma once
#include <string>

namespace OVRuntime::NetworkMonitor {

// A public name that resolves wherever the public network can be reached.
inline constexpr const char* kDefaultProbeHost = "www.example.com";

// The name the reachability check resolves: the probe host setting, or the built-in name.
std::string ProbeHostName();

}  // namespace OVRuntime::NetworkMonitor

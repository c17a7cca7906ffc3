#pragma once
#include <map>
#include <set>
#include <string>

namespace ov::tool::platform {

// One network interface as the tool sees it, to name the interfaces behind a change the
// library's monitor reports (its observer says only "added" or "removed").
struct InterfaceFacts {
    std::string name;
    bool usable = false;              // up and running, not the loopback
    std::set<std::string> addresses;  // its unicast addresses as text, link-local ones left out
};

// The interfaces of this network namespace by index; empty when they cannot be listed.
std::map<unsigned int, InterfaceFacts> ListInterfaces();

}  // namespace ov::tool::platform

/*
 * Keeps a mutex-guarded map from identity to UDP port, preset for five identities; lookups and
 * stores lock it per call, so they may come from different threads.
 */
#include "ipc/identity_ports.h"

#include <mutex>
#include <unordered_map>

namespace {

struct PortTable {
    std::mutex lock;
    std::unordered_map<int, unsigned short> ports{
        {1, 30500}, {2, 30501}, {6, 30502}, {7, 30503}, {8, 30504}};
};

// Built on first use so that objects created during static initialisation find it filled.
PortTable& Table() {
    static PortTable table;
    return table;
}

}  // namespace

unsigned short ov::ipc::LookupIdentityPort(IPC_IDENTITY identity) {
    PortTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.ports.find(identity);
    return it == t.ports.end() ? 0 : it->second;
}

void ov::ipc::StoreIdentityPort(IPC_IDENTITY identity, unsigned short port) {
    PortTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Inserts or overwrites, so a stored port also replaces a preset one, such as 30500 for
    // identity 1.
    t.ports[identity] = port;
}

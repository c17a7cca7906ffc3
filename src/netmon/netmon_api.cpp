// The exported monitor: a thin owner of its implementation object, so that the public header
// carries neither Asio nor Signals2 nor any of the monitor's state.
#include "netmon/monitor_core.h"
#include "ovruntime/netmon.h"

namespace OVRuntime::NetworkMonitor {

INetworkChangeObserver::~INetworkChangeObserver() = default;

CNetworkMonitor::CNetworkMonitor() : core(std::make_unique<Core>()) {}

CNetworkMonitor::~CNetworkMonitor() = default;

CNetworkMonitor& CNetworkMonitor::GetInstance() {
    // Constructed once, thread-safely, on first use; destroyed when the library is unloaded.
    static CNetworkMonitor instance;
    return instance;
}

OV_STATUSCODE CNetworkMonitor::Start() {
    return core->Start();
}

OV_STATUSCODE CNetworkMonitor::Stop() {
    return core->Stop();
}

OV_STATUSCODE CNetworkMonitor::RegisterForNetworkChange(INetworkChangeObserver* observer) {
    return core->RegisterForNetworkChange(observer);
}

OV_STATUSCODE CNetworkMonitor::DeRegisterForNetworkChange(INetworkChangeObserver* observer) {
    return core->DeRegisterForNetworkChange(observer);
}

}  // namespace OVRuntime::NetworkMonitor

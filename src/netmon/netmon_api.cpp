// The exported monitor: a thin owner of its implementation object, so that the public header
// carries neither Asio nor Signals2 nor any of the monitor's state.
#include "netmon/monitor_core.h"
#include "ovruntime/netmon.h"
#include "platform/foundation/process_ending.h"

namespace OVRuntime::NetworkMonitor {

INetworkChangeObserver::~INetworkChangeObserver() = default;

CNetworkMonitor::CNetworkMonitor() : m_core(std::make_unique<Core>()) {}

CNetworkMonitor::~CNetworkMonitor() {
    // The core's teardown cancels the system's notifications and joins the check thread, which
    // wait for threads a terminating process no longer runs: the system reclaims it instead.
    if (ov::platform::ProcessIsEnding()) static_cast<void>(m_core.release());
}

CNetworkMonitor& CNetworkMonitor::GetInstance() {
    // Constructed once, thread-safely, on first use; destroyed when the library is unloaded.
    static CNetworkMonitor instance;
    return instance;
}

OV_STATUSCODE CNetworkMonitor::Start() {
    return m_core->Start();
}

OV_STATUSCODE CNetworkMonitor::Stop() {
    return m_core->Stop();
}

OV_STATUSCODE CNetworkMonitor::RegisterForNetworkChange(INetworkChangeObserver* observer) {
    return m_core->RegisterForNetworkChange(observer);
}

OV_STATUSCODE CNetworkMonitor::DeRegisterForNetworkChange(INetworkChangeObserver* observer) {
    return m_core->DeRegisterForNetworkChange(observer);
}

}  // namespace OVRuntime::NetworkMonitor

#pragma once
#include "netmon/monitor_core.h"

namespace OVRuntime::NetworkMonitor {

// The two subscriptions of a started monitor: OV_E_ALREADY_REGISTERED when in place already,
// OV_E_FAIL (logged) when the system refuses it.
OV_STATUSCODE registerNotifyInterfaceChange(CNetworkMonitor::Core* monitor);
OV_STATUSCODE registerNotifyUnicastIPAddressChange(CNetworkMonitor::Core* monitor);

// Forgets the interface last passed on by the interface-notification filter.
void ResetInterfaceFilter();

}  // namespace OVRuntime::NetworkMonitor

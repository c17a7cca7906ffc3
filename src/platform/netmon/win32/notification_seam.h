#pragma once
// What the change subscriptions hand to the system, reachable from tests: the system that runs
// them may never call the callbacks (Wine's notifications never fire) nor answer the lookup of
// an interface notification (Wine has no GetIpInterfaceEntry), so a test calls the callbacks
// with the rows the system would pass and answers the lookup as the system would.
#include <vector>

#include "platform/netmon/adapters.h"
#include "platform/netmon/win32/ip_helper.h"

namespace ov::platform::win32 {

// One subscription in place: the callback and context given to NotifyIpInterfaceChange or
// NotifyUnicastIpAddressChange, and the handle it gave back.
struct Registration {
    ChangeKind kind = ChangeKind::Interfaces;
    PIPINTERFACE_CHANGE_CALLBACK interfaceCallback = nullptr;      // for Interfaces
    PUNICAST_IPADDRESS_CHANGE_CALLBACK addressCallback = nullptr;  // for UnicastAddresses
    void* context = nullptr;
    HANDLE handle = nullptr;
};

// The subscriptions now in place, oldest first.
std::vector<Registration> LiveRegistrations();

// The lookup an interface notification makes for the interface's connected state:
// GetIpInterfaceEntry unless replaced; null puts it back.
using InterfaceLookup = NETIO_STATUS(NETIOAPI_API_*)(PMIB_IPINTERFACE_ROW row);
void SetInterfaceLookup(InterfaceLookup lookup);

}  // namespace ov::platform::win32

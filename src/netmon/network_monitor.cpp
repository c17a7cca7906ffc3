#include <cstring>
#include <exception>

#include "foundation/guarded_status.h"
#include "foundation/text_convert.h"
#include "netmon/observer_calls.h"
#include "netmon/status.h"
#include "netmon/subscriptions.h"
#include "ovruntime/logger.h"
#include "ovruntime/utils.h"
#include "platform/foundation/error.h"
#include "platform/netmon/adapters.h"

namespace OVRuntime::NetworkMonitor {

namespace {

// The first adapter query's buffer; only a longer list costs a second query.
constexpr std::size_t kFirstQueryBytes = 15360;

// Subscription handles and the interface-notification filter: one per process, like the
// monitor itself.
std::unique_ptr<ov::platform::Subscription> gs_interfaceHandle;
std::unique_ptr<ov::platform::Subscription> gs_addressHandle;
std::mutex gs_handleLock;  // the handles are set by Start and cleared by Stop on host threads
// The index and state form one pair, read and written together under gs_filterLock; 0 and 0 is the
// reset value.
std::uint32_t gs_lastInterfaceIndex = 0;
std::uint8_t gs_lastConnectedState = 0;
std::mutex gs_filterLock;

// A slot: one observer operation bound to one observer. Equal when both the operation (the
// type) and the pointer are, which is what deregistration disconnects by.
// Each call goes through the monitor's record of calls under way, which deregistration waits on.
template <typename Arg, void (INetworkChangeObserver::*Operation)(Arg)>
struct ObserverSlot {
    INetworkChangeObserver* observer;
    ObserverCalls* calls;
    void operator()(Arg value) const {
        calls->Run(observer, [&] { (observer->*Operation)(value); });
    }
    bool operator==(const ObserverSlot& other) const { return observer == other.observer; }
};
using InterfaceSlot = ObserverSlot<NETIF_NOTIFY_TYPE, &INetworkChangeObserver::OnInterfaceChange>;
using NetworkStateSlot = ObserverSlot<NETWORK_STATE, &INetworkChangeObserver::OnNetworkStateChange>;

// Tests for fe80::/10, so just the top two bits of the second byte count: FE 80 and FE BF match
// (0xBF & 0xC0 is 0x80), while FE C0 does not.
bool isLinkLocalIpv6(const std::array<std::uint8_t, 16>& bytes) {
    return bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
}

}  // namespace

void ResetInterfaceFilter() {
    std::lock_guard<std::mutex> lock(gs_filterLock);
    gs_lastInterfaceIndex = 0;
    gs_lastConnectedState = 0;
}

// The cheap fields are compared first. Equal set sizes are also what keeps the loop below in
// range, because it tests just one of its two iterators for the end.
bool CNetworkMonitor::CInterfaceInfo::operator==(const CInterfaceInfo& other) const {
    if (ipv4Address != other.ipv4Address || ipv4Mask != other.ipv4Mask ||
        ipv6Addresses.size() != other.ipv6Addresses.size())
        return false;
    // Both sets are sorted by the same ordering, so walking them in step compares like with like,
    // whatever order the system listed the addresses in.
    auto a = ipv6Addresses.begin();
    for (auto b = other.ipv6Addresses.begin(); b != other.ipv6Addresses.end(); ++a, ++b) {
        if (a->first != b->first || a->first.scope_id() != b->first.scope_id() ||
            a->second != b->second || a->second.scope_id() != b->second.scope_id())
            return false;
    }
    return description == other.description;
}

CNetworkMonitor::Core::Core() : m_adapterSource(ov::platform::MakeSystemAdapterSource()) {}

CNetworkMonitor::Core::~Core() {
    // After an earlier Stop the subscriptions are already gone, so this part is skipped. Otherwise
    // they must be cancelled here, since they hold a raw pointer to this object as their callback
    // context.
    if (!m_stopped.load()) {
        m_stopped.store(true);
        cancelNetworkStateCheck();
        stopMonitoring();
    }
    // A check thread that outlived its cancellation would use this object after it is gone;
    // it ends at its next step, since the cancel flag is set.
    std::lock_guard<std::mutex> lock(m_probeThreadLock);
    if (m_probeThread.joinable()) m_probeThread.join();
}

OV_STATUSCODE CNetworkMonitor::Core::Start() {
    if (!m_stopped.load()) return OV_E_ALREADY_STARTED;
    m_stopped.store(false);
    m_cancelFlag.store(false);
    OV_STATUSCODE r1 = OV_S_OK;
    OV_STATUSCODE r2 = OV_S_OK;
    {
        // Subscribing before the first enumeration means no change between the two is missed;
        // notifications that arrive meanwhile wait for the snapshot and compare against it.
        std::lock_guard<std::mutex> lock(m_changeLock);
        // The second subscription is attempted even when the first fails. A failure does not undo
        // the start: m_stopped stays false, so Stop is still needed before another Start.
        r1 = registerNotifyInterfaceChange(this);
        r2 = registerNotifyUnicastIPAddressChange(this);
        // The snapshot describes this run's interfaces, not those of an earlier run.
        m_snapshot.clear();
        // enumerateInterfaces appends, hence the clear above. Its status is not part of Start's
        // result; if it fails the snapshot stays empty, and the next successful enumeration
        // reports any relevant interface as added.
        enumerateInterfaces(m_snapshot, 0);
    }
    startNetworkStateCheck();
    return OvCombineStatus(r1, r2);
}

OV_STATUSCODE CNetworkMonitor::Core::startMonitoring() {
    const OV_STATUSCODE r1 = registerNotifyInterfaceChange(this);
    const OV_STATUSCODE r2 = registerNotifyUnicastIPAddressChange(this);
    return OvCombineStatus(r1, r2);
}

namespace {

// Subscribes `monitor` to one kind of change, unless a subscription of that kind is held.
OV_STATUSCODE subscribe(std::unique_ptr<ov::platform::Subscription>& handle,
                        ov::platform::ChangeKind kind, ov::platform::ChangeCallback callback,
                        CNetworkMonitor::Core* monitor, const char* function) {
    std::lock_guard<std::mutex> lock(gs_handleLock);
    if (handle) return OV_E_ALREADY_REGISTERED;
    std::error_code error;
    handle = ov::platform::Subscribe(kind, callback, monitor, error);
    if (!handle) {
        OV_LOG(LOG_LEVEL_ERROR, function, "GetNativeEventHandle failed to return a valid handle");
        return ov::netmon::FailureStatus(error);
    }
    return OV_S_OK;
}

}  // namespace

OV_STATUSCODE registerNotifyInterfaceChange(CNetworkMonitor::Core* monitor) {
    return subscribe(gs_interfaceHandle, ov::platform::ChangeKind::Interfaces,
                     &CNetworkMonitor::Core::interfaceChangeCallback, monitor,
                     "registerNotifyInterfaceChange");
}

OV_STATUSCODE registerNotifyUnicastIPAddressChange(CNetworkMonitor::Core* monitor) {
    return subscribe(gs_addressHandle, ov::platform::ChangeKind::UnicastAddresses,
                     &CNetworkMonitor::Core::unicastIPAddressChangeCallback, monitor,
                     "registerNotifyUnicastIPAddressChange");
}

namespace {

// Moving the handle out under the lock empties the shared one at once, so a second caller gets
// OV_E_INVALID_STATE and the same subscription is not cancelled twice. A failed Cancel is just
// logged: the handle is already given up and the result is still OV_S_OK.
OV_STATUSCODE deregister(std::unique_ptr<ov::platform::Subscription>& handle,
                         const char* function) {
    std::unique_ptr<ov::platform::Subscription> taken;
    {
        std::lock_guard<std::mutex> lock(gs_handleLock);
        if (!handle) return OV_E_INVALID_STATE;
        taken = std::move(handle);
    }
    // Cancelled outside the lock: the subscription's thread may be inside a callback that
    // reaches the handles itself.
    if (!taken->Cancel()) OV_LOG(LOG_LEVEL_ERROR, function, "CancelMibChangeNotify2 error");
    return OV_S_OK;
}

}  // namespace

// Both handles are released independently, so one that was not registered does not keep the other
// from being cancelled.
OV_STATUSCODE CNetworkMonitor::Core::stopMonitoring() {
    const OV_STATUSCODE r1 = deregister(gs_interfaceHandle, "deregisterNotifyInterfaceChange");
    const OV_STATUSCODE r2 = deregister(gs_addressHandle, "deregisterNotifyUnicastIPAddressChange");
    return OvCombineStatus(r1, r2);
}

OV_STATUSCODE CNetworkMonitor::Core::Stop() {
    if (m_stopped.load()) return OV_E_INVALID_STATE;
    // Stopped first, so that a notification handled meanwhile cannot start a new check after
    // the running one is cancelled.
    m_stopped.store(true);
    cancelNetworkStateCheck();
    return stopMonitoring();
}

OV_STATUSCODE CNetworkMonitor::Core::RegisterForNetworkChange(INetworkChangeObserver* observer) {
    if (observer == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::foundation::GuardedStatus(
        LOG_LEVEL_ERROR, "OVRuntime::NetworkMonitor::CNetworkMonitor::RegisterForNetworkChange",
        "Failed to connect the signal to the passed slot as", [&] {
            m_calls.Add(observer);
            m_interfaceSignal.connect(InterfaceSlot{observer, &m_calls}, boost::signals2::at_back);
            m_networkStateSignal.connect(NetworkStateSlot{observer, &m_calls},
                                         boost::signals2::at_back);
        });
}

OV_STATUSCODE CNetworkMonitor::Core::DeRegisterForNetworkChange(INetworkChangeObserver* observer) {
    if (observer == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::foundation::GuardedStatus(
        LOG_LEVEL_ERROR, "OVRuntime::NetworkMonitor::CNetworkMonitor::DeRegisterForNetworkChange",
        "Failed to disconnect the signal to the passed slot as", [&] {
            m_interfaceSignal.disconnect(InterfaceSlot{observer, &m_calls});
            m_networkStateSignal.disconnect(NetworkStateSlot{observer, &m_calls});
            m_calls.Remove(observer);
        });
}

// Appends the adapters that pass `flags` to `out`, which is left untouched when the query fails.
// With flags 0, as used in this file, adapters that are down, loopback or tunnel are left out.
// When a flag lets something in that would otherwise be dropped, the flag is recorded in
// inclusionFlags.
OV_STATUSCODE CNetworkMonitor::Core::enumerateInterfaces(std::vector<CInterfaceInfo>& out,
                                                         unsigned int flags) {
    std::lock_guard<std::mutex> lock(m_interfaceLock);
    std::vector<ov::platform::AdapterRecord> adapters;
    std::size_t needed = 0;
    std::error_code result = m_adapterSource->QueryAdapters(kFirstQueryBytes, adapters, needed);
    // The first call reports the size it needs through `needed`. There is one retry; whatever
    // error that one gives ends the enumeration.
    if (ov::platform::Means(result, ov::platform::errc::buffer_too_small))
        result = m_adapterSource->QueryAdapters(needed, adapters, needed);
    if (result) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::NetworkMonitor::CNetworkMonitor::enumerateInterfaces",
               "Failed to enumerate interfaces");
        return ov::netmon::FailureStatus(result);
    }
    for (const ov::platform::AdapterRecord& adapter : adapters) {
        CInterfaceInfo info;
        if (adapter.operStatus != ov::platform::kOperStatusUp) {
            if ((flags & NETIF_INCLUDE_DOWN) == 0U) continue;
            info.inclusionFlags |= NETIF_INCLUDE_DOWN;
        }
        if (adapter.ifType == ov::platform::kIfTypeSoftwareLoopback) {
            if ((flags & NETIF_INCLUDE_LOOPBACK) == 0U) continue;
            info.inclusionFlags |= NETIF_INCLUDE_LOOPBACK;
        }
        if (adapter.ifType == ov::platform::kIfTypeTunnel) {
            if ((flags & NETIF_INCLUDE_TUNNEL) == 0U) continue;
            info.inclusionFlags |= NETIF_INCLUDE_TUNNEL;
        }
        info.description = ov::foundation::Utf8ToWide(adapter.description);
        for (const ov::platform::UnicastAddress& address : adapter.unicast) {
            if (address.family == ov::platform::AddressFamily::Ipv4) {
                std::uint32_t raw = 0;  // network byte order
                std::memcpy(&raw, address.bytes.data(), sizeof raw);
                const boost::asio::ip::address_v4 v4(boost::asio::ip::address_v4::bytes_type{
                    address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
                if (Utils::IsLinkLocalIPv4(v4)) {
                    // Skips this address, not the adapter. An adapter with nothing but link-local
                    // addresses is therefore still added, without any address, and
                    // isRelevantInterface sorts it out later.
                    if ((flags & NETIF_INCLUDE_LINK_LOCAL) == 0U) continue;
                    info.inclusionFlags |= NETIF_INCLUDE_LINK_LOCAL;
                }
                std::uint32_t mask = 0;
                // Converted before either field is written, so address and mask are set as a pair.
                // There is room for one pair, so with several IPv4 addresses the last accepted one
                // stays.
                if (!ov::platform::ConvertLengthToIpv4Mask(address.prefixLength, mask)) continue;
                info.ipv4Address = raw;
                info.ipv4Mask = mask;
            } else if (address.family == ov::platform::AddressFamily::Ipv6) {
                if (isLinkLocalIpv6(address.bytes)) {
                    if ((flags & NETIF_INCLUDE_LINK_LOCAL) == 0U) continue;
                    info.inclusionFlags |= NETIF_INCLUDE_LINK_LOCAL;
                }
                boost::asio::ip::address_v6 mask;
                Utils::ConvertPrefixLengthToIPv6Mask(address.prefixLength, mask);
                info.ipv6Addresses.emplace(boost::asio::ip::address_v6(address.bytes), mask);
            }
        }
        out.push_back(std::move(info));
    }
    return OV_S_OK;
}

// An interface counts once it has an IPv4 address or a specified IPv6 address. One that is up but
// has no address yet is passed over, and is reported as added when an address arrives.
bool CNetworkMonitor::Core::isRelevantInterface(const CInterfaceInfo& info) {
    if (info.ipv4Address != 0) return true;
    for (const CInterfaceInfo::Ipv6Pair& pair : info.ipv6Addresses) {
        if (!pair.first.is_unspecified()) return true;
    }
    return false;
}

// Drops a notification that repeats the last one's interface and connected state, which saves a
// full enumeration. Just one pair is remembered: interface 7 connected twice in a row passes once,
// but 7, 9, 7 passes three times.
void CNetworkMonitor::Core::interfaceChangeCallback(void* context,
                                                    const ov::platform::ChangeRow* row,
                                                    ov::platform::ChangeType /*type*/) {
    if (row == nullptr) return;
    auto* monitor = static_cast<CNetworkMonitor::Core*>(context);
    // The row carries the connected state the system gave with the notification. Without one
    // (the interface has most likely gone away) and after lost notifications (a resync) the
    // monitor always enumerates afresh, and the next notification of any interface is passed
    // on again.
    const bool known = !row->resync && row->stateKnown;
    const std::uint8_t connected = row->connected;
    {
        std::lock_guard<std::mutex> lock(gs_filterLock);
        if (known) {
            if (row->index == gs_lastInterfaceIndex && connected == gs_lastConnectedState) return;
            gs_lastInterfaceIndex = row->index;
            gs_lastConnectedState = connected;
        } else {
            gs_lastInterfaceIndex = 0;
            gs_lastConnectedState = 0;
        }
    }
    // Called after gs_filterLock is released, so the enumeration and the observers do not run
    // under it.
    monitor->onRoutingTableChange();
}

void CNetworkMonitor::Core::unicastIPAddressChangeCallback(void* context,
                                                           const ov::platform::ChangeRow* /*row*/,
                                                           ov::platform::ChangeType /*type*/) {
    // Address changes bypass the filter, because they can leave the connected state as it was. The
    // row is not read, so a null one does no harm here.
    static_cast<CNetworkMonitor::Core*>(context)->onRoutingTableChange();
}

OV_STATUSCODE CNetworkMonitor::Core::onRoutingTableChange() {
    // Zero stands for "nothing to report" and is tested after the lock is released.
    NETIF_NOTIFY_TYPE type = NETIF_NOTIFY_TYPE{};
    {
        // Two subscriptions deliver on two threads: compare and replace one at a time.
        std::lock_guard<std::mutex> lock(m_changeLock);
        std::vector<CInterfaceInfo> current;
        const OV_STATUSCODE result = enumerateInterfaces(current, 0);
        // Returning before the snapshot is replaced keeps the old baseline, so the next successful
        // enumeration still finds the changes missed here.
        if (result != OV_S_OK) return result;
        bool started = false;
        for (const CInterfaceInfo& info : current) {
            if (!isRelevantInterface(info)) continue;
            bool known = false;
            for (const CInterfaceInfo& old : m_snapshot) {
                if (old == info) {
                    known = true;
                    break;
                }
            }
            if (known) continue;
            type = NETIF_NOTIFY_ADDED;
            started = true;
            // OV_E_ALREADY_STARTED is accepted below, since a check is then already under way. One
            // new interface settles the outcome, so the search stops after it.
            const OV_STATUSCODE check = startNetworkStateCheck();
            if (check != OV_S_OK && check != OV_E_ALREADY_STARTED)
                OV_LOG(LOG_LEVEL_ERROR,
                       "OVRuntime::NetworkMonitor::CNetworkMonitor::onRoutingTableChange",
                       "Failed to start network state check.");
            break;
        }
        // Reached when nothing relevant is new. Going from A, B to A reports a removal, whereas
        // going from A, B to B, C has already been reported as an addition. The sizes include
        // interfaces without an address.
        if (!started && current.size() < m_snapshot.size()) {
            type = NETIF_NOTIFY_REMOVED;
            cancelNetworkStateCheck();
        }
        // Replaced even when there is nothing to report, so that the next comparison starts from
        // the latest list.
        m_snapshot = std::move(current);
    }
    // Observers are called outside the lock, so that one may stop the monitor from here.
    if (type != 0) notifyInterfaceChange(type);
    return OV_S_OK;
}

void CNetworkMonitor::Core::notifyInterfaceChange(NETIF_NOTIFY_TYPE type) {
    OV_LOG(LOG_LEVEL_INFO, "OVRuntime::NetworkMonitor::CNetworkMonitor::notifyInterfaceChange",
           "Received interface change notification");
    // Runs the connected slots on the calling thread, so a slow observer holds up the notification
    // that led here.
    m_interfaceSignal(type);
}

void CNetworkMonitor::Core::notifyNetworkStateChange(NETWORK_STATE state) {
    OV_LOG(LOG_LEVEL_INFO, "OVRuntime::NetworkMonitor::CNetworkMonitor::notifyNetworkStateChange",
           "Network change detected. (%d)", static_cast<int>(state));
    m_networkStateSignal(state);
}

}  // namespace OVRuntime::NetworkMonitor

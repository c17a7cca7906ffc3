// Change subscriptions through the IP Helper notification calls. The system calls the
// callbacks on threads of its own; a cancellation returns once no callback runs any more.
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/thread_local.h"
#include "platform/netmon/adapters.h"
#include "platform/netmon/win32/ip_helper.h"
#include "platform/netmon/win32/notification_seam.h"

namespace ov::platform {

namespace {

// Shared by a subscription and a cancellation handed to a thread of its own, so that the
// context the system holds outlives every callback.
struct State {
    ChangeKind kind = ChangeKind::Interfaces;
    ChangeCallback callback = nullptr;
    void* context = nullptr;
    HANDLE handle = nullptr;
    std::atomic<bool> stop{false};
};

std::mutex gs_liveLock;
std::vector<std::shared_ptr<State>> gs_live;  // guarded by gs_liveLock
std::atomic<win32::InterfaceLookup> gs_lookup{nullptr};

// The subscription whose callback this thread is running, if any.
OV_THREAD_LOCAL_NODEBUG thread_local State* tl_delivering = nullptr;

// `context` is the subscription's state; a null row is the system's "something changed".
void deliver(PVOID context, const ChangeRow* row, MIB_NOTIFICATION_TYPE type) {
    auto* state = static_cast<State*>(context);
    if (state->stop.load()) return;
    State* const outer = tl_delivering;
    tl_delivering = state;
    state->callback(state->context, row, static_cast<ChangeType>(type));
    tl_delivering = outer;
}

void NETIOAPI_API_ onInterfaceChange(PVOID context, PMIB_IPINTERFACE_ROW row,
                                     MIB_NOTIFICATION_TYPE type) {
    if (row == nullptr) return deliver(context, nullptr, type);
    ChangeRow change{.family = row->Family, .index = row->InterfaceIndex};
    // The system's row is not complete: look the interface up from its family, LUID and index
    // alone.
    MIB_IPINTERFACE_ROW query{};
    query.Family = row->Family;
    query.InterfaceLuid = row->InterfaceLuid;
    query.InterfaceIndex = row->InterfaceIndex;
    const win32::InterfaceLookup lookup = gs_lookup.load();
    const NETIO_STATUS found = lookup != nullptr ? lookup(&query) : ::GetIpInterfaceEntry(&query);
    if (found == NO_ERROR) {
        change.stateKnown = true;
        change.connected = query.Connected ? 1 : 0;
    }
    deliver(context, &change, type);
}

void NETIOAPI_API_ onAddressChange(PVOID context, PMIB_UNICASTIPADDRESS_ROW row,
                                   MIB_NOTIFICATION_TYPE type) {
    if (row == nullptr) return deliver(context, nullptr, type);
    const ChangeRow change{.family = row->Address.si_family, .index = row->InterfaceIndex};
    deliver(context, &change, type);
}

class IpHelperSubscription final : public Subscription {
public:
    explicit IpHelperSubscription(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    ~IpHelperSubscription() override { Cancel(); }

    bool Cancel() override {
        if (!m_state) return true;
        std::shared_ptr<State> state = std::move(m_state);
        state->stop.store(true);
        {
            std::lock_guard<std::mutex> lock(gs_liveLock);
            gs_live.erase(std::remove(gs_live.begin(), gs_live.end(), state), gs_live.end());
        }
        if (tl_delivering == state.get()) {
            // From inside its own callback: the cancellation would wait for this very callback
            // to end. A thread of its own makes it, holding the state the system still uses.
            try {
                std::thread([state] { ::CancelMibChangeNotify2(state->handle); }).detach();
            } catch (const std::exception&) {
                return false;
            }
            return true;
        }
        return ::CancelMibChangeNotify2(state->handle) == NO_ERROR;
    }

private:
    std::shared_ptr<State> m_state;
};

}  // namespace

std::unique_ptr<Subscription> Subscribe(ChangeKind kind, ChangeCallback callback, void* context,
                                        std::error_code& error, int /*receiveBufferBytes*/) {
    auto state = std::make_shared<State>();
    state->kind = kind;
    state->callback = callback;
    state->context = context;
    HANDLE handle = nullptr;
    // All address families, no initial notification.
    const NETIO_STATUS r =
        kind == ChangeKind::Interfaces
            ? ::NotifyIpInterfaceChange(AF_UNSPEC, &onInterfaceChange, state.get(), FALSE, &handle)
            : ::NotifyUnicastIpAddressChange(AF_UNSPEC, &onAddressChange, state.get(), FALSE,
                                             &handle);
    if (r != NO_ERROR) {
        error = SystemError(static_cast<int>(r));
        return nullptr;
    }
    state->handle = handle;
    {
        std::lock_guard<std::mutex> lock(gs_liveLock);
        gs_live.push_back(state);
    }
    return std::make_unique<IpHelperSubscription>(std::move(state));
}

namespace win32 {

std::vector<Registration> LiveRegistrations() {
    std::lock_guard<std::mutex> lock(gs_liveLock);
    std::vector<Registration> out;
    for (const std::shared_ptr<State>& state : gs_live) {
        Registration r;
        r.kind = state->kind;
        if (state->kind == ChangeKind::Interfaces)
            r.interfaceCallback = &onInterfaceChange;
        else
            r.addressCallback = &onAddressChange;
        r.context = state.get();
        r.handle = state->handle;
        out.push_back(r);
    }
    return out;
}

void SetInterfaceLookup(InterfaceLookup lookup) {
    gs_lookup.store(lookup);
}

}  // namespace win32

}  // namespace ov::platform

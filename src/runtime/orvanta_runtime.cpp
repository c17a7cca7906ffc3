#include <mutex>
#include <new>

#include "ovruntime/logger.h"
#include "ovruntime/runtime.h"
#include "platform/foundation/process_ending.h"
#include "runtime/runtime_core.h"

namespace OVRuntime {

namespace {

// The service answers one exchange of each kind at a time per client (a request's message id
// is its kind's), so the process-wide client's exchanges take turns: the callers of a library
// singleton cannot be asked to coordinate among themselves.
std::mutex gs_exchangeLock;

}  // namespace

// Constant initialization makes the object usable from other static initializers, whatever their
// order.
constinit OrvantaRuntime OrvantaRuntime::sm_ptrRuntime;

OrvantaRuntime::~OrvantaRuntime() {
    // The core's teardown joins the client's threads, which a terminating process no longer
    // runs: the system reclaims it instead.
    if (ov::platform::ProcessIsEnding()) return;
    // Clearing the pointer first lets a callback that arrives during teardown find no core.
    delete m_core.exchange(nullptr);
}

OrvantaRuntime::Core* OrvantaRuntime::acquireCore() const {
    Core* current = m_core.load();
    if (current != nullptr) return current;
    auto* fresh = new (std::nothrow) Core(const_cast<OrvantaRuntime&>(*this));
    if (fresh == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::OrvantaRuntime::GetInstance",
               "Memory Allocation failed");
        return nullptr;
    }
    // Threads may race to this point without a lock: one exchange succeeds, and a loser finds the
    // winner's core in `current`. The discarded core has no link or thread, so deleting it waits
    // for nothing.
    if (m_core.compare_exchange_strong(current, fresh)) return fresh;
    delete fresh;  // another thread made it first
    return current;
}

OrvantaRuntime& OrvantaRuntime::GetInstance() {
    if (sm_ptrRuntime.IsStopped()) {
        const OV_STATUSCODE status = sm_ptrRuntime.Start();
        // Another caller may have started it since the check: that start is this one's too.
        if (status != OV_S_OK && status != OV_E_PENDING && status != OV_E_ALREADY_STARTED) {
            OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::OrvantaRuntime::GetInstance",
                   "Starting runtime failed with error: %d", status);
        }
    }
    return sm_ptrRuntime;
}

OV_STATUSCODE OrvantaRuntime::Start() {
    Core* c = acquireCore();
    return c != nullptr ? c->Start() : OV_E_FAIL;
}

OV_STATUSCODE OrvantaRuntime::Stop() {
    // If there is no core, one is made in state Stopped, and its Stop returns OV_E_INVALID_STATE
    // as well.
    Core* c = acquireCore();
    return c != nullptr ? c->Stop() : OV_E_INVALID_STATE;
}

bool OrvantaRuntime::IsStarted() const {
    const Core* c = m_core.load();
    return c != nullptr && c->State() == Started;
}

bool OrvantaRuntime::IsStopped() const {
    const Core* c = m_core.load();
    return c == nullptr || c->State() == Stopped;
}

OV_STATUSCODE OrvantaRuntime::RegisterContextProvider(CONTEXT_PROVIDER_TYPE type,
                                                      const Endpoint& endpoint) {
    Core* c = m_core.load();
    if (c == nullptr) return OV_E_INVALID_STATE;
    const std::lock_guard<std::mutex> turn(gs_exchangeLock);
    return c->RegisterContextProvider(type, endpoint);
}

OV_STATUSCODE OrvantaRuntime::FindContextProvider(CONTEXT_PROVIDER_TYPE type, Endpoint& endpoint) {
    Core* c = m_core.load();
    if (c == nullptr) return OV_E_INVALID_STATE;
    const std::lock_guard<std::mutex> turn(gs_exchangeLock);
    return c->FindContextProvider(type, endpoint);
}

void OrvantaRuntime::OnPeerStateChanged(IPC_IDENTITY peer, unsigned short /*peerId*/,
                                        IPC_CONN_STATE state) {
    Core* c = m_core.load();
    if (c != nullptr) c->onLinkStateChanged(nullptr, peer, state);
}

void OrvantaRuntime::OnMsgRecv(const IPC_MESSAGE& /*message*/, IPC_IDENTITY /*peer*/,
                               unsigned short /*peerId*/) {}

void OrvantaRuntime::OnAckMsgRecv(unsigned int /*messageId*/) {}

ContextProvider::ContextProvider(const Endpoint& endpoint, OV_STATUSCODE& status)
    : m_endpoint(endpoint) {
    status = OV_S_OK;
}

ContextProvider::~ContextProvider() = default;

OV_STATUSCODE ContextProvider::StartContext(IContextProviderCallback* callback) {
    if (callback == nullptr) return OV_E_INVALID_PARAMETER;
    m_callback = callback;
    return OV_E_NOT_IMPLEMENTED;
}

OV_STATUSCODE ContextProvider::StopContext() {
    m_callback = nullptr;
    return OV_E_NOT_IMPLEMENTED;
}

}  // namespace OVRuntime

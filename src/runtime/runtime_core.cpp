#include <new>
#include <utility>

#include "foundation/settings.h"
#include "ovruntime/logger.h"
#include "runtime/runtime_core.h"
#include "runtime/runtime_link.h"
#include "runtime/service_port.h"

namespace OVRuntime {

using ov::runtime::RuntimeLink;

namespace {

constexpr unsigned int kRequestTimeoutSeconds = 5;
constexpr unsigned int kKeepaliveSeconds = 500;
constexpr int kAllNotifications = -1;

// Whether the service's answer to a `request` request could be read (`status`, the reader's);
// an unusable one is logged for `function`.
bool UsableReply(OV_STATUSCODE status, const char* function, const char* request) {
    if (status == OV_S_OK) return true;
    OV_LOG(LOG_LEVEL_ERROR, function,
           "Invalid response from Runtime service for %s request. Status: %d", request, status);
    return false;
}

}  // namespace

OrvantaRuntime::Core::~Core() {
    std::shared_ptr<RuntimeLink> link;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        // Moved out here and dropped after the lock: the join in the link's destructor would never
        // end if a callback on the receiver thread were waiting for m_linkMutex. A late report
        // finds that m_link is no longer its link and does nothing.
        link = std::move(m_link);
    }
    link.reset();
    joinReaper();
    m_state.store(Stopped);
}

OV_STATUSCODE OrvantaRuntime::Core::Start() {
    // One start at a time: between the check below and the new link's taking its place, a
    // second caller would make a link of its own and put it over the first one, which may have
    // made the state Started already; its callers would then ask through a link not yet up.
    const std::lock_guard<std::mutex> starting(m_startMutex);
    OV_LOG(LOG_LEVEL_INFO, "OVRuntime::OrvantaRuntime::Start", "Starting OV Runtime Client...");
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        if (m_link != nullptr) {
            OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::OrvantaRuntime::Start",
                   "RuntimeClient already started.");
            return OV_E_ALREADY_STARTED;
        }
    }
    // Links stopped on their own receiver thread are gone before a new one is made.
    joinReaper();
    m_state.store(Starting);

    std::shared_ptr<RuntimeLink> link;
    OV_STATUSCODE status = OV_E_FAIL;
    try {
        link.reset(new (std::nothrow) RuntimeLink(*this, m_runtime));
    } catch (const std::bad_alloc&) {
        link.reset();
    }
    if (link != nullptr) status = link->CreateClient();
    if (link == nullptr || status != OV_S_OK) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::OrvantaRuntime::Start",
               "Couldn't initialize IPC. Status: %d", status);
        m_state.store(Stopped);
        return OV_E_FAIL;
    }

    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        m_link = link;
    }
    const OV_STATUSCODE connect = link->Client()->ConnectAsync(
        IPC_IDENTITY_RUNTIME_SERVICE, kAllNotifications, kKeepaliveSeconds, RuntimeServicePort());
    if (connect != OV_S_OK) {
        // No connection callback follows a request that was never sent: waiting for one
        // would leave the client in Starting for good.
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::OrvantaRuntime::Start",
               "Couldn't connect to the Runtime service. Status: %d", connect);
        {
            std::lock_guard<std::mutex> lock(m_linkMutex);
            if (m_link == link) m_link.reset();
        }
        link->Detach();
        link.reset();
        m_state.store(Stopped);
        return connect;
    }
    OV_LOG(LOG_LEVEL_INFO, "OVRuntime::OrvantaRuntime::Start",
           "Started OV Runtime Client. Waiting for successful connection to the Runtime service.");
    return OV_E_PENDING;
}

OV_STATUSCODE OrvantaRuntime::Core::Stop() {
    return stopLink(nullptr);
}

OV_STATUSCODE OrvantaRuntime::Core::stopLink(const RuntimeLink* origin) {
    std::shared_ptr<RuntimeLink> link;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        // A link that was already replaced has nothing left to stop.
        if (origin != nullptr && m_link.get() != origin) return OV_E_INVALID_STATE;
        const std::int32_t state = m_state.load();
        // A second stop ends here while the first is under way or done, so one caller alone takes
        // the link out and shuts it down.
        if (state == Stopped || state == Stopping) {
            OV_LOG(LOG_LEVEL_INFO, "OVRuntime::OrvantaRuntime::Stop",
                   "Already stopped or stop in progress.");
            return OV_E_INVALID_STATE;
        }
        OV_LOG(LOG_LEVEL_INFO, "OVRuntime::OrvantaRuntime::Stop", "Stopping OV Runtime Client...");
        m_state.store(Stopping);
        link = std::move(m_link);
    }
    if (link != nullptr) {
        // Detached before the client stops, so a disconnect that the stop causes does not come
        // back as a new event.
        link->Detach();
        const OV_STATUSCODE status = link->Client()->Stop();
        if (status != OV_S_OK) {
            OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::OrvantaRuntime::Stop",
                   "Couldn't stop IPC. Status: %d", status);
        }
        // Destroying the client joins its receiver thread, so on that thread it is left to
        // another one.
        if (link->OnOwnReceiverThread()) {
            // This is the path of a lost connection: the receiver thread runs the link's callback,
            // then onLinkStateChanged, then this method, and a thread cannot join itself.
            buryLink(std::move(link));
        } else {
            // Drops only this reference; if a request still waits in `ask`, the client lives until
            // that call lets go of the link.
            link.reset();
        }
    }
    m_state.store(Stopped);
    OV_LOG(LOG_LEVEL_INFO, "OVRuntime::OrvantaRuntime::Stop", "Stopped OV Runtime Client.");
    return OV_S_OK;
}

void OrvantaRuntime::Core::onLinkStateChanged(const RuntimeLink* origin, IPC_IDENTITY peer,
                                              IPC_CONN_STATE state) {
    if (peer != IPC_IDENTITY_RUNTIME_SERVICE) return;
    if (state == IPC_CONNECTED) {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        if (m_link == nullptr || (origin != nullptr && m_link.get() != origin)) return;
        OV_LOG(LOG_LEVEL_INFO, "OVRuntime::OrvantaRuntime::OnPeerStateChanged",
               "Successfully connected to Orvanta Runtime sevice.");
        // Only a pending start becomes Started; a stop under way keeps its course.
        std::int32_t expected = Starting;
        m_state.compare_exchange_strong(expected, Started);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        // Returning here keeps the report of a replaced link out of the log. stopLink checks the
        // origin again, since m_link may change once this lock is released.
        if (origin != nullptr && m_link.get() != origin) return;
    }
    stopLink(origin);
    OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::OrvantaRuntime::OnPeerStateChanged",
           "Failed to connect to Orvanta Runtime service.");
}

std::shared_ptr<RuntimeLink> OrvantaRuntime::Core::currentLink() const {
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_link;
}

OV_STATUSCODE OrvantaRuntime::Core::ask(const RuntimeMessageBase& request, IPC_MESSAGE& response,
                                        const char* function, const char* failedText) {
    if (!IsStarted()) return OV_E_INVALID_STATE;
    // Held for the call, so a stop meanwhile cannot destroy the client under the wait.
    const std::shared_ptr<RuntimeLink> link = currentLink();
    if (link == nullptr) return OV_E_INVALID_STATE;
    OV_STATUSCODE status = OV_E_FAIL;
    try {
        const std::shared_ptr<IPC_MESSAGE> message = request.GetIPCMessage();
        status = link->Client()->SendRequestAndWait(*message, response, kRequestTimeoutSeconds);
    } catch (const std::bad_alloc&) {
        OV_LOG(LOG_LEVEL_ERROR, function, "Memory Allocation failed");
        return OV_E_FAIL;
    }
    if (status != OV_S_OK) {
        OV_LOG(LOG_LEVEL_ERROR, function, "%s Status: %d", failedText, status);
        return status;
    }
    // Never an answer of another socket than the service's, which the service's death would
    // let any local user bind: proven by the link's keys, or by its owner looked up again.
    if (!link->AnswersFromIdentifiedServer()) {
        OV_LOG(LOG_LEVEL_ERROR, function,
               "The answer did not come from the Runtime service's socket; the link is ended. "
               "Status: %d",
               OV_E_FAIL);
        stopLink(link.get());
        return OV_E_FAIL;
    }
    return OV_S_OK;
}

OV_STATUSCODE OrvantaRuntime::Core::RegisterContextProvider(CONTEXT_PROVIDER_TYPE type,
                                                            const Endpoint& endpoint) {
    static const char* const kFunction = "OVRuntime::OrvantaRuntime::RegisterContextProvider";
    IPC_MESSAGE response;
    OV_STATUSCODE status = ask(RuntimeRegisterContextProviderReqMsg(type, endpoint), response,
                               kFunction, "Failed to send registration msg to Runtime service.");
    if (status != OV_S_OK) return status;
    const RuntimeRegisterContextProviderRspMsg reply(response, status);
    if (!UsableReply(status, kFunction, "registration")) return status;
    if (reply.getStatus() != OV_S_OK) {
        OV_LOG(LOG_LEVEL_ERROR, kFunction,
               "Registation of ContextProvider with Runtime service failed. Status: %d",
               reply.getStatus());
        return reply.getStatus();
    }
    return OV_S_OK;
}

OV_STATUSCODE OrvantaRuntime::Core::FindContextProvider(CONTEXT_PROVIDER_TYPE type,
                                                        Endpoint& endpoint) {
    static const char* const kFunction = "OVRuntime::OrvantaRuntime::FindContextProvider";
    IPC_MESSAGE response;
    OV_STATUSCODE status = ask(FindContextProviderReqMsg(type), response, kFunction,
                               "Failed to send FindContextProvider req to Runtime service.");
    if (status != OV_S_OK) return status;
    const FindContextProviderRspMsg reply(response, status);
    if (!UsableReply(status, kFunction, "FindContexProvider")) return status;
    endpoint = reply.getEndpoint();
    return OV_S_OK;
}

// Hands a link over to a new reaper thread without waiting for it, as the caller is the link's own
// receiver thread. Burying A and then B before a drain leaves the chain B, A. The lock is held
// until m_reaper is set, and the reaper needs it to drain, so it cannot empty the chain halfway
// through this method.
void OrvantaRuntime::Core::buryLink(std::shared_ptr<RuntimeLink> link) {
    std::lock_guard<std::mutex> lock(m_reaperMutex);
    // The graveyard is a chain through the links themselves: burying never allocates.
    link->SetNextDead(std::move(m_graveyard));
    m_graveyard = std::move(link);
    std::thread* previous = m_reaper;
    try {
        // Each reaper joins the one before it, so at most one thread handle is outstanding.
        m_reaper = new std::thread([this, previous] {
            if (previous != nullptr) {
                previous->join();
                delete previous;
            }
            drainGraveyard();
        });
    } catch (const std::exception&) {
        // The link stays in the graveyard until the next Start or unload.
        m_reaper = previous;
    }
}

void OrvantaRuntime::Core::drainGraveyard() {
    std::shared_ptr<RuntimeLink> dead;
    {
        std::lock_guard<std::mutex> lock(m_reaperMutex);
        // The whole chain is taken at once, so the links are destroyed below without the lock, and
        // burying another one need not wait for their joins.
        dead = std::move(m_graveyard);
    }
    while (dead != nullptr) {
        // The next link is taken out before this one goes, so the chain is released one by one in
        // a loop, not nested in each other's destructors.
        std::shared_ptr<RuntimeLink> next = dead->TakeNextDead();
        dead = std::move(next);
    }
}

void OrvantaRuntime::Core::joinReaper() {
    std::thread* reaper = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_reaperMutex);
        // Joining under m_reaperMutex would deadlock, as the reaper takes it in drainGraveyard.
        // Clearing m_reaper leaves the thread to one caller to join and delete.
        reaper = m_reaper;
        m_reaper = nullptr;
    }
    if (reaper != nullptr) {
        reaper->join();
        delete reaper;
    }
    drainGraveyard();
}

}  // namespace OVRuntime

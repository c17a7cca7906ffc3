#pragma once
// What the runtime client holds behind its public header: the state, the link to the service,
// and the links that wait to be destroyed on another thread than their own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "ovruntime/ipc.h"
#include "ovruntime/runtime.h"
#include "ovruntime/runtime_messages.h"

namespace ov::runtime {
class RuntimeLink;
}  // namespace ov::runtime

namespace OVRuntime {

class OrvantaRuntime::Core {
public:
    using RuntimeLink = ov::runtime::RuntimeLink;

    // `runtime` is the object whose callbacks the IPC client's reports reach.
    explicit Core(OrvantaRuntime& runtime) : m_runtime(runtime) {}
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    OV_STATUSCODE Start();
    OV_STATUSCODE Stop();
    std::int32_t State() const { return m_state.load(); }
    OV_STATUSCODE RegisterContextProvider(CONTEXT_PROVIDER_TYPE type, const Endpoint& endpoint);
    OV_STATUSCODE FindContextProvider(CONTEXT_PROVIDER_TYPE type, Endpoint& endpoint);

    // `origin` is the link that reports, null for the current one; a link that is no longer
    // current changes nothing.
    void onLinkStateChanged(const RuntimeLink* origin, IPC_IDENTITY peer, IPC_CONN_STATE state);

private:
    bool IsStarted() const { return m_state.load() == Started; }
    // Sends `request` over the current link and waits for its response (5 s); a failure is
    // logged under `function` as `failedText` followed by the status.
    OV_STATUSCODE ask(const RuntimeMessageBase& request, IPC_MESSAGE& response,
                      const char* function, const char* failedText);
    OV_STATUSCODE stopLink(const RuntimeLink* origin);
    std::shared_ptr<RuntimeLink> currentLink() const;
    void buryLink(std::shared_ptr<RuntimeLink> link);
    void drainGraveyard();
    void joinReaper();

    OrvantaRuntime& m_runtime;
    std::mutex m_startMutex;  // held for the whole of Start
    // The link to the service (IPC client and its callback relay); null when stopped.
    mutable std::mutex m_linkMutex;
    std::shared_ptr<RuntimeLink> m_link;
    std::atomic<std::int32_t> m_state{Stopped};
    // Links stopped on their own receiver thread wait here until the reaper thread (or the
    // next Start, or unload) destroys them on another thread.
    std::mutex m_reaperMutex;
    std::thread* m_reaper = nullptr;
    std::shared_ptr<RuntimeLink> m_graveyard;
};

}  // namespace OVRuntime

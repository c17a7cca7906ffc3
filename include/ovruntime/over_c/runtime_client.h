#pragma once
// OrvantaRuntime of ovruntime/runtime.h over the C interface (see ovruntime/over_c/mode.h):
// the object stands for the library's process-wide runtime client, which the C and the C++
// interface share; it holds nothing of its own.
#include "ovruntime/over_c/capi.h"

namespace OVRuntime {

class OrvantaRuntime final : public IIPCCallback {
public:
    enum State : std::int32_t { Starting = 0, Started = 1, Stopping = 2, Stopped = 3 };

    static OrvantaRuntime& GetInstance() {
        static OrvantaRuntime instance;
        ov_runtime_client_get();
        return instance;
    }

    OV_STATUSCODE Start() { return ov::over_c::Status(ov_runtime_client_start()); }
    OV_STATUSCODE Stop() { return ov::over_c::Status(ov_runtime_client_stop()); }
    bool IsStarted() const { return state() == OV_RUNTIME_STARTED; }
    bool IsStopped() const { return state() == OV_RUNTIME_STOPPED; }

    OV_STATUSCODE RegisterContextProvider(CONTEXT_PROVIDER_TYPE type, const Endpoint& endpoint) {
        return ov::over_c::Status(ov_runtime_client_register(type, endpoint.port));
    }
    OV_STATUSCODE FindContextProvider(CONTEXT_PROVIDER_TYPE type, Endpoint& endpoint) {
        std::uint32_t port = 0;
        const std::int32_t status = ov_runtime_client_find(type, &port);
        if (status == OV_S_OK) endpoint.port = port;
        return ov::over_c::Status(status);
    }

    ~OrvantaRuntime() override = default;
    OrvantaRuntime(const OrvantaRuntime&) = delete;
    OrvantaRuntime& operator=(const OrvantaRuntime&) = delete;

private:
    OrvantaRuntime() = default;

    // The library's client takes its link's events itself; these are never called.
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE) override {}
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int) override {}

    static std::int32_t state() {
        std::int32_t s = OV_RUNTIME_STOPPED;
        ov_runtime_client_state(&s);
        return s;
    }
};

}  // namespace OVRuntime

#include <atomic>
#include <chrono>
#include <thread>

#include "capi/capi_support.h"
#include "ovruntime/runtime.h"

namespace {

using OVRuntime::OrvantaRuntime;

// The C++ calls' own bound on their exchange, also given to the connection.
constexpr std::chrono::seconds kConnectBound{5};

// The singleton once ov_runtime_register or ov_runtime_find has reached it: GetInstance would
// start a stopped client, which ov_runtime_stop must not.
std::atomic<OrvantaRuntime*> g_runtime{nullptr};

// The runtime client, started when it is not and connected: OV_S_OK, OV_E_FAIL when the
// service refused or dropped the link, OV_E_TIMEOUT when it did not answer in time.
std::int32_t Connected(OrvantaRuntime*& runtime) {
    OrvantaRuntime& rt = OrvantaRuntime::GetInstance();
    g_runtime.store(&rt);
    const auto deadline = std::chrono::steady_clock::now() + kConnectBound;
    // The C++ client reports its link through no waitable object, so the wait polls.
    while (!rt.IsStarted()) {
        if (rt.IsStopped()) return OV_E_FAIL;
        if (std::chrono::steady_clock::now() >= deadline) {
            rt.Stop();
            return OV_E_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runtime = &rt;
    return OV_S_OK;
}

}  // namespace

extern "C" {

std::int32_t OV_CALL ov_runtime_register(std::uint32_t type, std::uint16_t port) {
    return ov::capi::Guarded([&] {
        OrvantaRuntime* rt = nullptr;
        if (const std::int32_t status = Connected(rt); status != OV_S_OK) return status;
        return static_cast<std::int32_t>(rt->RegisterContextProvider(
            static_cast<OVRuntime::CONTEXT_PROVIDER_TYPE>(type), OVRuntime::Endpoint(port)));
    });
}

std::int32_t OV_CALL ov_runtime_find(std::uint32_t type, std::uint16_t* port) {
    if (port == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        OrvantaRuntime* rt = nullptr;
        if (const std::int32_t status = Connected(rt); status != OV_S_OK) return status;
        OVRuntime::Endpoint endpoint;
        const OV_STATUSCODE status =
            rt->FindContextProvider(static_cast<OVRuntime::CONTEXT_PROVIDER_TYPE>(type), endpoint);
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        // The service answers the invalid port for a kind it does not know; anything else
        // above a UDP port is no provider either.
        if (!endpoint.isValid()) return static_cast<std::int32_t>(OV_E_NOT_FOUND);
        if (endpoint.port > 0xFFFFu) return static_cast<std::int32_t>(OV_E_FAIL);
        *port = static_cast<std::uint16_t>(endpoint.port);
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_runtime_stop(void) {
    OrvantaRuntime* rt = g_runtime.load();
    if (rt == nullptr) return OV_E_INVALID_STATE;
    return ov::capi::Guarded([&] { return static_cast<std::int32_t>(rt->Stop()); });
}

}  // extern "C"

namespace {

// The client once ov_runtime_client_get (or register or find above) reached it.
template <class Body>
std::int32_t WithClient(Body&& body) {
    OrvantaRuntime* rt = g_runtime.load();
    if (rt == nullptr) return OV_E_INVALID_STATE;
    return ov::capi::Guarded([&] { return static_cast<std::int32_t>(body(*rt)); });
}

}  // namespace

extern "C" {

std::int32_t OV_CALL ov_runtime_client_get(void) {
    return ov::capi::Guarded([] {
        g_runtime.store(&OrvantaRuntime::GetInstance());
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_runtime_client_start(void) {
    return WithClient([](OrvantaRuntime& rt) { return rt.Start(); });
}

std::int32_t OV_CALL ov_runtime_client_stop(void) {
    return WithClient([](OrvantaRuntime& rt) { return rt.Stop(); });
}

std::int32_t OV_CALL ov_runtime_client_state(std::int32_t* state) {
    if (state == nullptr) return OV_E_INVALID_PARAMETER;
    const OrvantaRuntime* rt = g_runtime.load();
    *state = rt == nullptr || rt->IsStopped() ? OV_RUNTIME_STOPPED
             : rt->IsStarted()                ? OV_RUNTIME_STARTED
                                              : OV_RUNTIME_STARTING;
    return OV_S_OK;
}

std::int32_t OV_CALL ov_runtime_client_register(std::uint32_t type, std::uint32_t port) {
    return WithClient([&](OrvantaRuntime& rt) {
        return rt.RegisterContextProvider(static_cast<OVRuntime::CONTEXT_PROVIDER_TYPE>(type),
                                          OVRuntime::Endpoint(port));
    });
}

std::int32_t OV_CALL ov_runtime_client_find(std::uint32_t type, std::uint32_t* port) {
    if (port == nullptr) return OV_E_INVALID_PARAMETER;
    return WithClient([&](OrvantaRuntime& rt) {
        OVRuntime::Endpoint endpoint;
        const OV_STATUSCODE status =
            rt.FindContextProvider(static_cast<OVRuntime::CONTEXT_PROVIDER_TYPE>(type), endpoint);
        if (status == OV_S_OK) *port = endpoint.port;
        return status;
    });
}

}  // extern "C"

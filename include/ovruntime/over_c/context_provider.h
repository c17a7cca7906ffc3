#pragma once
// ContextProvider of ovruntime/runtime.h defined inline (see ovruntime/over_c/mode.h): a base
// that keeps its endpoint and callback, calling nothing of the library.
namespace OVRuntime {

inline ContextProvider::ContextProvider(const Endpoint& endpoint, OV_STATUSCODE& status)
    : m_endpoint(endpoint) {
    status = OV_S_OK;
}

inline ContextProvider::~ContextProvider() = default;

inline OV_STATUSCODE ContextProvider::StartContext(IContextProviderCallback* callback) {
    if (callback == nullptr) return OV_E_INVALID_PARAMETER;
    m_callback = callback;
    return OV_E_NOT_IMPLEMENTED;
}

inline OV_STATUSCODE ContextProvider::StopContext() {
    m_callback = nullptr;
    return OV_E_NOT_IMPLEMENTED;
}

}  // namespace OVRuntime

#include <memory>
#include <string>

#include "capi/capi_support.h"
#include "ovruntime/runtime_service.h"

struct ov_runtime_service {
    std::unique_ptr<OVRuntime::CRuntimeService> service;
};

extern "C" {

std::int32_t OV_CALL ov_runtime_service_create(std::uint16_t port, std::uint32_t keepalive_seconds,
                                               ov_runtime_service_event on_event, void* context,
                                               ov_runtime_service** service) {
    if (service == nullptr) return OV_E_INVALID_PARAMETER;
    *service = nullptr;
    return ov::capi::Guarded([&] {
        OVRuntime::CRuntimeService::EventSink sink;
        if (on_event != nullptr)
            sink = [on_event, context](const std::string& line) {
                on_event(context, line.c_str());
            };
        auto handle = std::make_unique<ov_runtime_service>();
        OV_STATUSCODE status = OV_E_FAIL;
        handle->service =
            std::make_unique<OVRuntime::CRuntimeService>(port, status, keepalive_seconds, sink);
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        *service = handle.release();
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_runtime_service_stop(ov_runtime_service* service) {
    if (service == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return service->service->Stop(); });
}

std::int32_t OV_CALL ov_runtime_service_port(const ov_runtime_service* service,
                                             std::uint16_t* port) {
    if (service == nullptr || port == nullptr) return OV_E_INVALID_PARAMETER;
    *port = service->service->GetPort();
    return OV_S_OK;
}

std::int32_t OV_CALL ov_runtime_service_clients(const ov_runtime_service* service,
                                                std::size_t* count) {
    if (service == nullptr || count == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        *count = service->service->ConnectedClients();
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_runtime_service_directory(const ov_runtime_service* service,
                                                  ov_runtime_directory_entry* entries,
                                                  std::size_t cap, std::size_t* count) {
    if (service == nullptr || count == nullptr || (entries == nullptr && cap != 0))
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        const auto directory = service->service->Directory();
        *count = directory.size();
        if (cap < directory.size()) return static_cast<std::int32_t>(OV_E_BUFFER_TOO_SMALL);
        std::size_t i = 0;
        for (const auto& [type, port] : directory) entries[i++] = {type, port};
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

void OV_CALL ov_runtime_service_destroy(ov_runtime_service* service) {
    delete service;
}

}  // extern "C"

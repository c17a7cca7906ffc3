/*
 * Runs the runtime service through one C handle: construction creates it and reports the outcome
 * in status, destruction releases it, and the queries in between ask the C side anew instead of
 * caching. Event lines travel from the C callback through the object pointer to the sink.
 */
#pragma once
// CRuntimeService of ovruntime/runtime_service.h over the C interface (see
// ovruntime/over_c/mode.h). The event sink is the program's: the C callback hands it each line,
// and an exception it throws stays on the program's side.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ovruntime/ipc.h"
#include "ovruntime/over_c/capi.h"

namespace OVRuntime {

class CRuntimeService {
public:
    using EventSink = std::function<void(const std::string&)>;

    static constexpr unsigned int kDefaultKeepaliveSeconds = 60;
    static constexpr std::size_t kMaxProviderTypes = 1024;

    CRuntimeService(unsigned short port, OV_STATUSCODE& status,
                    unsigned int keepaliveSeconds = kDefaultKeepaliveSeconds,
                    EventSink sink = nullptr)
        : m_sink(std::move(sink)) {
        // The C side gets this as its context, so the object must stay where it is while the
        // handle lives. With an empty sink it gets a null callback, which spares event() a check
        // before it calls m_sink.
        status = ov::over_c::Status(ov_runtime_service_create(
            port, keepaliveSeconds, m_sink ? &CRuntimeService::event : nullptr, this, &m_handle));
    }
    // Members are destroyed after this body, so m_sink is still there for events that arrive while
    // the handle goes.
    virtual ~CRuntimeService() { ov_runtime_service_destroy(m_handle); }
    CRuntimeService(const CRuntimeService&) = delete;
    CRuntimeService& operator=(const CRuntimeService&) = delete;

    OV_STATUSCODE Stop() {
        if (m_handle == nullptr) return OV_E_INVALID_STATE;
        return ov::over_c::Status(ov_runtime_service_stop(m_handle));
    }
    unsigned short GetPort() const {
        // Port 0 stands for a missing handle as well as for a failed query.
        std::uint16_t port = 0;
        return m_handle != nullptr && ov_runtime_service_port(m_handle, &port) == OV_S_OK ? port
                                                                                          : 0;
    }
    std::size_t ConnectedClients() const {
        std::size_t count = 0;
        return m_handle != nullptr && ov_runtime_service_clients(m_handle, &count) == OV_S_OK
                   ? count
                   : 0;
    }
    std::map<std::uint32_t, std::uint32_t> Directory() const {
        std::map<std::uint32_t, std::uint32_t> out;
        if (m_handle == nullptr) return out;
        std::vector<ov_runtime_directory_entry> entries;
        ov::over_c::ListAll(
            entries, [this](ov_runtime_directory_entry* got, std::size_t cap, std::size_t* count) {
                return ov_runtime_service_directory(m_handle, got, cap, count);
            });
        // Should a type occur twice, the later entry's port wins, as the map holds one port per
        // type.
        for (const ov_runtime_directory_entry& entry : entries) out[entry.type] = entry.port;
        return out;
    }

private:
    static void OV_CALL event(void* context, const char* line) {
        try {
            static_cast<CRuntimeService*>(context)->m_sink(line);
        } catch (...) {
        }
    }

    EventSink m_sink;
    ov_runtime_service* m_handle = nullptr;
};

}  // namespace OVRuntime

#include "capi/capi_support.h"
#include "ovruntime/ipc.h"

extern "C" std::int32_t OV_CALL ov_ipc_identity_port(std::int32_t identity, std::uint16_t* port) {
    if (port == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        *port = IpcIdentityPort(static_cast<IPC_IDENTITY>(identity));
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

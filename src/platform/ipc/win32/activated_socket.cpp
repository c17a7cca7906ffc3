#include "platform/ipc/activated_socket.h"

#include "platform/foundation/error.h"

namespace ov::platform {

// No service manager of Windows passes sockets: a service binds its port itself.
std::error_code TakeActivatedUdpSocket(std::uint16_t /*port*/, std::intptr_t& /*socket*/,
                                       std::uint16_t& /*boundPort*/, unsigned int& passed) {
    passed = 0;
    return make_error_code(errc::not_found);
}

}  // namespace ov::platform

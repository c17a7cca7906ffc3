#pragma once
// Test support: an IPC message that owns a copy of its payload (the message frees it), for the
// IPC and runtime tests alike.
#include <cstring>
#include <vector>

#include "ovruntime/ipc.h"

namespace ipctest {

inline IPC_MESSAGE MakeMessage(IPC_MESSAGE_TYPE type, unsigned int id,
                               const std::vector<unsigned char>& payload, unsigned int mask = 0) {
    IPC_MESSAGE m;
    m.type = type;
    m.messageId = id;
    m.notifyMask = mask;
    m.payloadLen = static_cast<unsigned int>(payload.size());
    if (!payload.empty()) {
        m.payload = new unsigned char[payload.size()];
        std::memcpy(m.payload, payload.data(), payload.size());
    }
    return m;
}

}  // namespace ipctest

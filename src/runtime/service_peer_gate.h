#pragma once
// The runtime service's peer gate, from the settings OVRUNTIME_ALLOWED_PEERS and
// OVRUNTIME_PEERS_PER_USER.
#include <memory>

#include "ipc/peer_gate.h"

namespace ov::runtime {

std::shared_ptr<ov::ipc::PeerGate> ServicePeerGate();

}  // namespace ov::runtime

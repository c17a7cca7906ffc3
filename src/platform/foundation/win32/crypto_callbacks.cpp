#include "platform/foundation/crypto_callbacks.h"

namespace ov::platform {

// No OpenSSL in the Windows build: one lock, as OpenSSL 3 reports, and nothing to register with.
int CryptoNumLocks() {
    return 1;
}

void SetCryptoThreadIdCallback(CryptoThreadIdFn /*fn*/) {}

void SetCryptoLockingCallback(CryptoLockFn /*fn*/) {}

}  // namespace ov::platform

#include "platform/foundation/crypto_callbacks.h"

#include <openssl/crypto.h>

namespace ov::platform {

static_assert(kCryptoLockRequest == CRYPTO_LOCK);

int CryptoNumLocks() {
    return CRYPTO_num_locks();
}

// OpenSSL 3 turns both registrations into no-ops; the calls stay for the older interface.
void SetCryptoThreadIdCallback(CryptoThreadIdFn fn) {
    (void)fn;
    CRYPTO_set_id_callback(fn);
}

void SetCryptoLockingCallback(CryptoLockFn fn) {
    (void)fn;
    CRYPTO_set_locking_callback(fn);
}

}  // namespace ov::platform

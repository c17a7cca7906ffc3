#include <new>

#include "foundation/openssl_utility_core.h"
#include "ovruntime/logger.h"
#include "platform/foundation/crypto_callbacks.h"
#include "platform/foundation/process_info.h"

int COpensslUtility::Core::gs_crypto_num_locks = 0;
std::mutex* COpensslUtility::Core::gs_mutex_buf = nullptr;

OV_STATUSCODE COpensslUtility::InitOpenSSL() {
    // The registrations reach nothing on either platform (see crypto_callbacks.h); the lock
    // array and its callback keep the old contract for hosts written against it.
    // Set up already: the array stays. Replacing it would lose the first one and hand an
    // unlock to a lock other than the one it took.
    if (Core::gs_mutex_buf != nullptr) return OV_S_OK;
    Core::gs_crypto_num_locks = ov::platform::CryptoNumLocks();
    Core::gs_mutex_buf =
        new (std::nothrow) std::mutex[static_cast<std::size_t>(Core::gs_crypto_num_locks)];
    if (Core::gs_mutex_buf == nullptr) return OV_E_FAIL;
    ov::platform::SetCryptoThreadIdCallback(Core::threadId);
    ov::platform::SetCryptoLockingCallback(Core::lockCallback);
    return OV_S_OK;
}

OV_STATUSCODE COpensslUtility::CleanUpOpenSSL() {
    if (Core::gs_mutex_buf == nullptr) return OV_E_FAIL;
    ov::platform::SetCryptoThreadIdCallback(nullptr);
    ov::platform::SetCryptoLockingCallback(nullptr);
    delete[] Core::gs_mutex_buf;
    Core::gs_mutex_buf = nullptr;
    return OV_S_OK;
}

void COpensslUtility::Core::lockCallback(int mode, int lockIndex, const char* /*file*/,
                                         int /*line*/) {
    if (lockIndex >= 0 && lockIndex < gs_crypto_num_locks && gs_mutex_buf != nullptr) {
        if ((mode & ov::platform::kCryptoLockRequest) != 0) {
            gs_mutex_buf[lockIndex].lock();
        } else {
            gs_mutex_buf[lockIndex].unlock();
        }
        return;
    }
    OV_LOG(LOG_LEVEL_WARNING, "COpensslUtility::lockCallback",
           "Crypto num locks index out of range (%d). Value should be between 0-%d", lockIndex,
           gs_crypto_num_locks);
}

unsigned long COpensslUtility::Core::threadId() {
    return ov::platform::CurrentThreadId();
}

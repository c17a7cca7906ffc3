#include "ovruntime/openssl_utility.h"

#include <new>

#include "ovruntime/logger.h"
#include "platform/foundation/crypto_callbacks.h"
#include "platform/foundation/process_info.h"

int COpensslUtility::gs_crypto_num_locks = 0;
std::mutex* COpensslUtility::gs_mutex_buf = nullptr;

OV_STATUSCODE COpensslUtility::InitOpenSSL() {
    // The registrations reach nothing on either platform (see crypto_callbacks.h); the lock
    // array and its callback keep the old contract for hosts written against it.
    gs_crypto_num_locks = ov::platform::CryptoNumLocks();
    gs_mutex_buf = new (std::nothrow) std::mutex[static_cast<std::size_t>(gs_crypto_num_locks)];
    if (gs_mutex_buf == nullptr) return OV_E_FAIL;
    ov::platform::SetCryptoThreadIdCallback(threadId);
    ov::platform::SetCryptoLockingCallback(lockCallback);
    return OV_S_OK;
}

OV_STATUSCODE COpensslUtility::CleanUpOpenSSL() {
    if (gs_mutex_buf == nullptr) return OV_E_FAIL;
    ov::platform::SetCryptoThreadIdCallback(nullptr);
    ov::platform::SetCryptoLockingCallback(nullptr);
    delete[] gs_mutex_buf;
    gs_mutex_buf = nullptr;
    return OV_S_OK;
}

void COpensslUtility::lockCallback(int mode, int lockIndex, const char* /*file*/, int /*line*/) {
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

unsigned long COpensslUtility::threadId() { return ov::platform::CurrentThreadId(); }

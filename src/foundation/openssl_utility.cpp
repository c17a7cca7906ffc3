#include "ovruntime/openssl_utility.h"

#include <openssl/crypto.h>

#include <new>

#include "ovruntime/logger.h"
#include "platform/foundation/process_info.h"

int COpensslUtility::gs_crypto_num_locks = 0;
std::mutex* COpensslUtility::gs_mutex_buf = nullptr;

OV_STATUSCODE COpensslUtility::InitOpenSSL() {
    // OpenSSL 3 asks for one lock and takes no callbacks: these calls keep the old contract
    // and have no effect inside libcrypto.
    gs_crypto_num_locks = CRYPTO_num_locks();
    gs_mutex_buf = new (std::nothrow) std::mutex[static_cast<std::size_t>(gs_crypto_num_locks)];
    if (gs_mutex_buf == nullptr) return OV_E_FAIL;
    CRYPTO_set_id_callback(threadId);
    CRYPTO_set_locking_callback(lockCallback);
    return OV_S_OK;
}

OV_STATUSCODE COpensslUtility::CleanUpOpenSSL() {
    if (gs_mutex_buf == nullptr) return OV_E_FAIL;
    CRYPTO_set_id_callback(nullptr);
    CRYPTO_set_locking_callback(nullptr);
    delete[] gs_mutex_buf;
    gs_mutex_buf = nullptr;
    return OV_S_OK;
}

void COpensslUtility::lockCallback(int mode, int lockIndex, const char* /*file*/, int /*line*/) {
    if (lockIndex >= 0 && lockIndex < gs_crypto_num_locks && gs_mutex_buf != nullptr) {
        if ((mode & CRYPTO_LOCK) != 0) {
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

#pragma once
#include <mutex>

#include "ovruntime/export.h"
#include "ovruntime/status.h"

// Installs libcrypto's locking and thread-identity callbacks. OpenSSL 3 locks internally
// and ignores the registrations; the lock array and its callback keep their behaviour so
// hosts written for the older interface run unchanged.
class OVRT_API COpensslUtility {
public:
    COpensslUtility& operator=(const COpensslUtility&) = default;
    COpensslUtility& operator=(COpensslUtility&&) = default;

    static OV_STATUSCODE InitOpenSSL();
    static OV_STATUSCODE CleanUpOpenSSL();

private:
    friend class COpensslUtilityTestAccess;
    static void lockCallback(int mode, int lockIndex, const char* file, int line);
    static unsigned long threadId();

    static int gs_crypto_num_locks;
    static std::mutex* gs_mutex_buf;
};

#pragma once
// The state behind COpensslUtility: one lock array for the whole process, and the two
// callbacks that libcrypto is given.
#include <mutex>

#include "ovruntime/openssl_utility.h"

class COpensslUtility::Core {
public:
    static void lockCallback(int mode, int lockIndex, const char* file, int line);
    static unsigned long threadId();

    // The count is kept across CleanUpOpenSSL; the array exists between Init and CleanUp.
    static int gs_crypto_num_locks;
    static std::mutex* gs_mutex_buf;
};

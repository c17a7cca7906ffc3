/*
 * Tests the set-up and clean-up of the lock array that OpenSSL's locking callback works on. The
 * array and its count are static, so the tests share them: each one that sets the array up also
 * cleans it up, which leaves the next a fresh start. Access calls the callback directly, in
 * OpenSSL's place, and exposes the array so that a lock's state can be probed with try_lock.
 */
#include <gtest/gtest.h>

#include "foundation/openssl_utility_core.h"
#include "ovruntime/openssl_utility.h"
#include "support/log_capture.h"

namespace {

// The lock array and the callback, reached through the utility's core.
struct Access {
    static void Lock(int mode, int index) {
        COpensslUtility::Core::lockCallback(mode, index, "f", 1);
    }
    static int Locks() { return COpensslUtility::Core::gs_crypto_num_locks; }
    static std::mutex* Buffer() { return COpensslUtility::Core::gs_mutex_buf; }
};

TEST(OpensslUtility, CleanUpNeedsInit) {
    // Expects that no array is set up yet in this process, so a test that skipped its clean-up
    // would break this one.
    EXPECT_EQ(COpensslUtility::CleanUpOpenSSL(), OV_E_FAIL);
    ASSERT_EQ(COpensslUtility::InitOpenSSL(), OV_S_OK);
    EXPECT_GE(Access::Locks(), 1);
    EXPECT_NE(Access::Buffer(), nullptr);
    EXPECT_EQ(COpensslUtility::CleanUpOpenSSL(), OV_S_OK);
    EXPECT_EQ(Access::Buffer(), nullptr);
    EXPECT_GE(Access::Locks(), 1);  // the count is kept
    EXPECT_EQ(COpensslUtility::CleanUpOpenSSL(), OV_E_FAIL);
}

TEST(OpensslUtility, SecondInitKeepsTheArrayAndItsHeldLocks) {
    ASSERT_EQ(COpensslUtility::InitOpenSSL(), OV_S_OK);
    std::mutex* const first = Access::Buffer();
    Access::Lock(1, 0);  // held across the second set-up
    EXPECT_EQ(COpensslUtility::InitOpenSSL(), OV_S_OK);
    EXPECT_EQ(Access::Buffer(), first) << "replaced: the first array is lost";
    Access::Lock(2, 0);
    ASSERT_TRUE(Access::Buffer()[0].try_lock()) << "the unlock reached the lock it took";
    Access::Buffer()[0].unlock();
    EXPECT_EQ(COpensslUtility::CleanUpOpenSSL(), OV_S_OK);
    // Set-ups are not counted: after two of them the first clean-up succeeds and the second finds
    // nothing to undo.
    EXPECT_EQ(COpensslUtility::CleanUpOpenSSL(), OV_E_FAIL) << "one clean-up undoes both";
}

TEST(OpensslUtility, LockCallbackTakesAndReleasesTheLock) {
    ASSERT_EQ(COpensslUtility::InitOpenSSL(), OV_S_OK);
    Access::Lock(1, 0);  // CRYPTO_LOCK
    EXPECT_FALSE(Access::Buffer()[0].try_lock());
    Access::Lock(2, 0);  // CRYPTO_UNLOCK
    ASSERT_TRUE(Access::Buffer()[0].try_lock());
    // A successful try_lock owns the mutex, so it is given back before the clean-up; destroying a
    // held std::mutex is undefined.
    Access::Buffer()[0].unlock();
    EXPECT_EQ(COpensslUtility::CleanUpOpenSSL(), OV_S_OK);
}

TEST(OpensslUtility, OutOfRangeIndexOnlyWarns) {
    ovtest::LogCapture log;
    ASSERT_EQ(COpensslUtility::InitOpenSSL(), OV_S_OK);
    const int n = Access::Locks();
    // The nearest index on either side of the array: with n locks the elements are 0 to n - 1.
    for (int index : {-1, n}) {
        Access::Lock(1, index);
        auto r = log.Next();
        ASSERT_TRUE(r) << index;
        EXPECT_EQ(r->priority(), 4);
        EXPECT_EQ(r->function(), "COpensslUtility::lockCallback");
        EXPECT_EQ(r->text(), "Crypto num locks index out of range (" + std::to_string(index) +
                                 "). Value should be between 0-" + std::to_string(n));
    }
    ASSERT_TRUE(Access::Buffer()[0].try_lock());  // untouched
    Access::Buffer()[0].unlock();
    EXPECT_EQ(COpensslUtility::CleanUpOpenSSL(), OV_S_OK);
}

}  // namespace

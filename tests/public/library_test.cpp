// Version, status names and the OpenSSL set-up through the public headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ovruntime/openssl_utility.h"
#include "ovruntime/status.h"
#include "ovruntime/version.h"

namespace {

TEST(PublicLibrary, VersionIsTheOneCompiledAgainst) {
    EXPECT_STREQ(OvLibraryVersion(), OVRT_VERSION_STRING);
    const std::string build = OvLibraryBuild();
    EXPECT_NE(build.find(", "), std::string::npos) << build;
}

TEST(PublicLibrary, StatusNamesAndCombination) {
    EXPECT_STREQ(OvStatusName(OV_E_TIMEOUT), "OV_E_TIMEOUT");
    EXPECT_EQ(OvStatusName(12345), nullptr);
    EXPECT_EQ(OvStatusText(OV_E_PORT_IN_USE), "OV_E_PORT_IN_USE (-9980)");
    EXPECT_EQ(OvStatusText(7), "unknown status (7)");
    EXPECT_EQ(OvCombineStatus(OV_E_FAIL, OV_S_OK), OV_E_PARTIAL_FAILURE);
    EXPECT_EQ(OvCombineStatus(OV_E_TIMEOUT, OV_E_FAIL), OV_E_TIMEOUT);
}

TEST(PublicLibrary, OpensslSetUpAndCleanUp) {
    EXPECT_EQ(COpensslUtility::CleanUpOpenSSL(), OV_E_FAIL) << "nothing set up yet";
    EXPECT_EQ(COpensslUtility::InitOpenSSL(), OV_S_OK);
    EXPECT_EQ(COpensslUtility::InitOpenSSL(), OV_S_OK) << "a second set-up keeps the first";
    EXPECT_EQ(COpensslUtility::CleanUpOpenSSL(), OV_S_OK);
    EXPECT_EQ(COpensslUtility::CleanUpOpenSSL(), OV_E_FAIL);
}

}  // namespace

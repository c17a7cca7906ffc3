/*
 * Pins the numeric value and printed name of each listed status code, then two rules built on
 * them: how the results of two steps merge into one, and which codes count as success. The checks
 * are plain function calls without shared state, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "ovruntime/status.h"

namespace {

TEST(StatusCodes, KeepTheirNumbersAndNames) {
    struct Case {
        OV_STATUSCODE code;
        int value;
        const char* name;
    };
    const Case cases[] = {
        {OV_S_OK, 0, "OV_S_OK"},
        {OV_E_FAIL, -9999, "OV_E_FAIL"},
        {OV_E_NOT_IMPLEMENTED, -9998, "OV_E_NOT_IMPLEMENTED"},
        {OV_E_ALREADY_REGISTERED, -9996, "OV_E_ALREADY_REGISTERED"},
        {OV_E_FILE_NOT_FOUND, -9995, "OV_E_FILE_NOT_FOUND"},
        {OV_E_INVALID_PARAMETER, -9994, "OV_E_INVALID_PARAMETER"},
        {OV_E_ALREADY_STARTED, -9993, "OV_E_ALREADY_STARTED"},
        {OV_E_BUFFER_TOO_SMALL, -9992, "OV_E_BUFFER_TOO_SMALL"},
        {OV_E_OUT_OF_MEMORY, -9990, "OV_E_OUT_OF_MEMORY"},
        {OV_E_NOT_FOUND, -9989, "OV_E_NOT_FOUND"},
        {OV_E_SHARING_VIOLATION, -9988, "OV_E_SHARING_VIOLATION"},
        {OV_E_INVALID_STATE, -9987, "OV_E_INVALID_STATE"},
        {OV_E_PARTIAL_FAILURE, -9986, "OV_E_PARTIAL_FAILURE"},
        {OV_E_TIMEOUT, -9982, "OV_E_TIMEOUT"},
        {OV_E_PENDING, -9981, "OV_E_PENDING"},
        {OV_E_PORT_IN_USE, -9980, "OV_E_PORT_IN_USE"},
    };
    // The build itself fails if the enum stops being 32 bits wide.
    static_assert(sizeof(OV_STATUSCODE) == 4);
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(c.code), c.value);
        EXPECT_STREQ(OvStatusName(c.value), c.name);
        // The text joins name and number, as in "OV_E_FAIL (-9999)".
        EXPECT_EQ(OvStatusText(c.value),
                  std::string(c.name) + " (" + std::to_string(c.value) + ")");
    }
    // The numbering has gaps: those numbers are not codes.
    for (int gap : {-9997, -9991, -9985, -9984, -9983, -9979, 1}) {
        // A number without a name gives a null pointer, so a caller must check before building a
        // string from it.
        EXPECT_EQ(OvStatusName(gap), nullptr) << gap;
        EXPECT_EQ(OvStatusText(gap), "unknown status (" + std::to_string(gap) + ")");
    }
}

TEST(StatusCodes, CombineTwoSteps) {
    EXPECT_EQ(OvCombineStatus(OV_S_OK, OV_S_OK), OV_S_OK);
    // When both steps fail, the first code wins, so argument order matters here.
    EXPECT_EQ(OvCombineStatus(OV_E_FAIL, OV_E_INVALID_STATE), OV_E_FAIL);
    EXPECT_EQ(OvCombineStatus(OV_E_INVALID_STATE, OV_E_FAIL), OV_E_INVALID_STATE);
    // One success and one failure give a partial failure in either order; the failing step's own
    // code is lost.
    EXPECT_EQ(OvCombineStatus(OV_S_OK, OV_E_INVALID_STATE), OV_E_PARTIAL_FAILURE);
    EXPECT_EQ(OvCombineStatus(OV_E_FAIL, OV_S_OK), OV_E_PARTIAL_FAILURE);
}

TEST(StatusCodes, OnlyPendingCountsAsSuccessBesidesOk) {
    EXPECT_TRUE(OvSucceeded(OV_S_OK));
    // Pending is -9981, so a test for non-negative values would wrongly call it a failure.
    EXPECT_TRUE(OvSucceeded(OV_E_PENDING));
    EXPECT_FALSE(OvSucceeded(OV_E_PORT_IN_USE));
    EXPECT_FALSE(OvSucceeded(OV_E_TIMEOUT));
}

}  // namespace

/*
 * Pins the text given for status codes: StatusName turns a code into its constant's name, and
 * CallFailure joins the call, the code and that name into one message.
 */
#include "client/status.h"

#include <gtest/gtest.h>

#include "glintfx.h"

namespace glint::client {
namespace {

TEST(Status, EveryCodeOfTheInterfacesHasItsName) {
    struct Case {
        int32_t code;
        const char* name;
    };
    const Case cases[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {static_cast<int32_t>(0x80004002u), "E_NOINTERFACE"},
        {static_cast<int32_t>(0x80004003u), "E_POINTER"},
        {static_cast<int32_t>(0x80004005u), "E_FAIL"},
        {static_cast<int32_t>(0x8007000Eu), "E_OUTOFMEMORY"},
        {static_cast<int32_t>(0x80070057u), "E_INVALIDARG"},
        {static_cast<int32_t>(0x80040110u), "CLASS_E_NOAGGREGATION"},
        {static_cast<int32_t>(0x80040111u), "CLASS_E_CLASSNOTAVAILABLE"},
        {static_cast<int32_t>(0x80040201u), "SELFREG_E_CLASS"},
        {static_cast<int32_t>(0x8000FFFFu), "unknown status"},
        {2, "unknown status"},
    };
    // EXPECT_STREQ compares characters, not pointers. Codes outside the known set, negative or
    // positive, share one fallback name.
    for (const Case& c : cases) EXPECT_STREQ(StatusName(c.code), c.name) << std::hex << c.code;
}

TEST(Status, FailureMessageGivesTheCallTheCodeInHexAndItsName) {
    EXPECT_EQ(CallFailure("SetOutputFormat", E_INVALIDARG),
              "SetOutputFormat failed: 0x80070057 (E_INVALIDARG)");
    EXPECT_EQ(CallFailure("Render", E_FAIL), "Render failed: 0x80004005 (E_FAIL)");
    // CallFailure does not test whether the code is a failure: 1 is padded to eight digits and
    // named S_FALSE. Negative codes print as their unsigned 32-bit pattern.
    EXPECT_EQ(CallFailure("X", 1), "X failed: 0x00000001 (S_FALSE)");
    EXPECT_EQ(CallFailure("Y", static_cast<int32_t>(0xDEADBEEFu)),
              "Y failed: 0xDEADBEEF (unknown status)");
}

}  // namespace
}  // namespace glint::client

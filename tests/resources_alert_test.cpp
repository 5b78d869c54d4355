// The alert through the portable seam, which keeps the text it would show.
// The Windows message box is tested under Wine (tests/win/).
#ifndef _WIN32

#include <gtest/gtest.h>

#include <string>

#include "resources/HostAlert.h"

namespace {

// Stands in for the host's callback; the tests hand over its address, and a null pointer plays the
// host that lacks it.
OSErr DW_CALLBACK AdvanceState() { return 0; }

// Replaces the first "^1" only, so an empty version deletes the marker. The text must contain one,
// or replace throws std::out_of_range on npos.
std::string Expected(const std::string& version) {
    std::string text = DW_HOST_ALERT_TEXT;
    text.replace(text.find("^1"), 2, version);
    return text;
}

TEST(HostAlert, AHostWithAdvanceStateSeesNothing) {
    // The kept text outlives a test, so without this the nullptr check below could see an earlier
    // alert.
    ClearLastAlert();
    EXPECT_TRUE(CheckAdvanceState(AdvanceState, nullptr));
    EXPECT_EQ(LastAlertText(), nullptr);
}

TEST(HostAlert, AHostWithoutAdvanceStateIsToldTheVersionItNeeds) {
    ClearLastAlert();
    EXPECT_FALSE(CheckAdvanceState(nullptr, nullptr));
    // Stops the test on null, because the next line builds a string comparison from the pointer
    // and compares contents.
    ASSERT_NE(LastAlertText(), nullptr);
    EXPECT_EQ(LastAlertText(), Expected("3.0"));
}

TEST(HostAlert, NothingIsShownWithoutAnAlertIdAndAMissingStringIsEmpty) {
    ClearLastAlert();
    EXPECT_EQ(ShowHostAlert(nullptr, nullptr, 0, kHostAlertStringId, nullptr, nullptr), 0);
    EXPECT_EQ(LastAlertText(), nullptr);

    EXPECT_NE(ShowHostAlert(nullptr, nullptr, kHostAlertId, 123, nullptr, nullptr), 0);
    ASSERT_NE(LastAlertText(), nullptr);
    EXPECT_EQ(std::string(LastAlertText()), "");
}

TEST(HostAlert, AbsentTextsAreRemoved) {
    ClearLastAlert();
    ShowHostAlert(nullptr, nullptr, kHostAlertId, kHostAlertStringId, nullptr, nullptr);
    ASSERT_NE(LastAlertText(), nullptr);
    EXPECT_EQ(LastAlertText(), Expected(""));
}

}  // namespace

#endif

/*
 * Checks how message boxes are answered when no user is there to click. A live MessageBoxScript
 * supplies queued answers and records the boxes shown; without a queued answer, a fixed choice for
 * each button set applies. Answers have to be queued before the calls that use them, and each box
 * shown takes one from the front.
 */
#include "platform/sys/msgbox.h"
#include "platform/sys/msgbox_testing.h"

#include <gtest/gtest.h>

namespace {

using plat::MsgBoxButtons;
using plat::MsgBoxIcon;
using plat::MsgBoxResult;

struct PolicyCase {
    MsgBoxButtons buttons;
    MsgBoxResult expected;
};

TEST(PlatformMessageBox, HeadlessPolicyTakesTheCautiousAnswer)
{
    // Cancel is chosen where it is offered, otherwise No. A box with only Ok has no other answer.
    const PolicyCase cases[] = {
        {MsgBoxButtons::Ok, MsgBoxResult::Ok},
        {MsgBoxButtons::OkCancel, MsgBoxResult::Cancel},
        {MsgBoxButtons::YesNo, MsgBoxResult::No},
        {MsgBoxButtons::YesNoCancel, MsgBoxResult::Cancel},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(int(c.buttons));
        EXPECT_EQ(plat::messageBox("text", "caption", c.buttons), c.expected);
    }
}

struct ScriptCase {
    MsgBoxButtons buttons;
    MsgBoxResult scripted;
    MsgBoxResult expected; // the scripted answer only when the box offers it
};

TEST(PlatformMessageBox, ScriptedAnswersAreUsedInOrderWhenTheBoxOffersThem)
{
    // An answer the box does not offer is used up and replaced by the policy's: Cancel for an Ok
    // box gives Ok, and the next box gets the next answer.
    const ScriptCase cases[] = {
        {MsgBoxButtons::OkCancel, MsgBoxResult::Ok, MsgBoxResult::Ok},
        {MsgBoxButtons::YesNo, MsgBoxResult::Yes, MsgBoxResult::Yes},
        {MsgBoxButtons::YesNoCancel, MsgBoxResult::No, MsgBoxResult::No},
        {MsgBoxButtons::YesNoCancel, MsgBoxResult::Yes, MsgBoxResult::Yes},
        {MsgBoxButtons::Ok, MsgBoxResult::Cancel, MsgBoxResult::Ok},      // not offered
        {MsgBoxButtons::YesNo, MsgBoxResult::Ok, MsgBoxResult::No},       // not offered
        {MsgBoxButtons::OkCancel, MsgBoxResult::Yes, MsgBoxResult::Cancel}, // not offered
    };
    plat::testing::MessageBoxScript script;
    // All answers are queued before the first box opens, so one taken out of turn would shift the
    // rows after it.
    for (const ScriptCase& c : cases)
        script.answer(c.scripted);
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(int(c.scripted));
        EXPECT_EQ(plat::messageBox("t", "c", c.buttons), c.expected);
    }
    EXPECT_EQ(script.pendingAnswers(), 0u);
    // Once the script runs out the policy answers again.
    EXPECT_EQ(plat::messageBox("t", "c", MsgBoxButtons::YesNo), MsgBoxResult::No);
}

TEST(PlatformMessageBox, ShownBoxesAreRecordedAndWrittenToStderr)
{
    plat::testing::MessageBoxScript script;
    script.answer(MsgBoxResult::Ok);
    ::testing::internal::CaptureStderr();
    plat::messageBox("SteamAPI_Init failed!", "Alert - Press OK", MsgBoxButtons::OkCancel, MsgBoxIcon::Warning);
    // The single queued answer went to the first box, so the policy answers this one. Its null
    // caption is recorded as an empty string.
    plat::messageBox(nullptr, nullptr, MsgBoxButtons::Ok);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Alert - Press OK"), std::string::npos);
    EXPECT_NE(err.find("SteamAPI_Init failed!"), std::string::npos);

    const auto shown = script.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Alert - Press OK");
    EXPECT_EQ(shown[0].text, "SteamAPI_Init failed!");
    EXPECT_EQ(shown[0].buttons, MsgBoxButtons::OkCancel);
    EXPECT_EQ(shown[0].icon, MsgBoxIcon::Warning);
    EXPECT_EQ(shown[0].answer, MsgBoxResult::Ok);
    EXPECT_EQ(shown[1].caption, "");
    EXPECT_EQ(shown[1].answer, MsgBoxResult::Ok);
}

TEST(PlatformMessageBox, UnknownButtonSetShowsNothing)
{
    plat::testing::MessageBoxScript script;
    script.answer(MsgBoxResult::Ok);
    // 255 matches no button set, so the call fails before it records a box or takes an answer.
    EXPECT_EQ(plat::messageBox("t", "c", static_cast<MsgBoxButtons>(255)), MsgBoxResult::Failed);
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(script.pendingAnswers(), 1u); // the next real box still gets it
}

} // namespace

// The application's message boxes: the alert and the "Error"/"Info" box,
// answered by the headless policy or a scripted answer.
#include "game/app/program/detail/CApplication.h"
#include "game/app/program/detail/paAlerts.h"
#include "platform/sys/msgbox_testing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using plat::MsgBoxButtons;
using plat::MsgBoxResult;

// One row of the table. Rows with `shown` false still carry a caption and a button set, but the
// test compares neither, so those two values are mere fillers there.
struct BoxCase {
    const char* why;
    int32_t kind;
    int32_t buttons;
    MsgBoxResult scripted; // Failed: no scripted answer, the policy answers
    bool shown;
    const char* caption;
    MsgBoxButtons shownButtons;
    // The number follows the button and not its place in the set: OK and Yes give 0, No gives 1,
    // Cancel gives 2 even in OK/Cancel where it is the second of two, and 3 means no box was
    // shown.
    int32_t expected;
};

// The row with kind -1 scripts Yes on purpose: an answer taken from the script would give 0, so
// the expected 3 proves that the kind is refused before anything is asked.
const BoxCase kBoxCases[] = {
    {"an error box with OK answers OK", kMessageBoxError, kButtonsOk, MsgBoxResult::Failed, true, "Error",
     MsgBoxButtons::Ok, 0},
    {"kind 1 is the Info box", kMessageBoxInfo, kButtonsOk, MsgBoxResult::Failed, true, "Info", MsgBoxButtons::Ok,
     0},
    {"headless Yes/No answers No", kMessageBoxError, kButtonsYesNo, MsgBoxResult::Failed, true, "Error",
     MsgBoxButtons::YesNo, 1},
    {"Yes is 0", kMessageBoxError, kButtonsYesNo, MsgBoxResult::Yes, true, "Error", MsgBoxButtons::YesNo, 0},
    {"headless Yes/No/Cancel answers Cancel", kMessageBoxInfo, kButtonsYesNoCancel, MsgBoxResult::Failed, true,
     "Info", MsgBoxButtons::YesNoCancel, 2},
    {"No of three is 1", kMessageBoxInfo, kButtonsYesNoCancel, MsgBoxResult::No, true, "Info",
     MsgBoxButtons::YesNoCancel, 1},
    {"headless OK/Cancel answers Cancel", kMessageBoxError, kButtonsOkCancel, MsgBoxResult::Failed, true, "Error",
     MsgBoxButtons::OkCancel, 2},
    {"OK of OK/Cancel is 0", kMessageBoxError, kButtonsOkCancel, MsgBoxResult::Ok, true, "Error",
     MsgBoxButtons::OkCancel, 0},
    {"kind 2 shows no box and answers 3", 2, kButtonsOk, MsgBoxResult::Failed, false, "", MsgBoxButtons::Ok, 3},
    {"a negative kind shows no box", -1, kButtonsYesNo, MsgBoxResult::Yes, false, "", MsgBoxButtons::Ok, 3},
    {"an unknown button set shows nothing and answers 3", kMessageBoxError, 4, MsgBoxResult::Failed, false, "",
     MsgBoxButtons::Ok, 3},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// `BoxCase`. Without it a failing case would be printed as raw bytes instead of its reason.
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.why; }

class MessageBoxKinds : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxKinds, CaptionButtonsAndAnswer)
{
    const BoxCase& c = GetParam();
    plat::testing::MessageBoxScript script;
    // `Failed` serves as the mark for "nothing scripted", so a row cannot use it to script a
    // failing box.
    if (c.scripted != MsgBoxResult::Failed)
        script.answer(c.scripted);
    EXPECT_EQ(showMessageBox(c.kind, c.buttons, "the text"), c.expected);
    const auto shown = script.shown();
    // An assertion and not an expectation, because the checks below index `shown[0]`, which must
    // not happen on an empty list.
    ASSERT_EQ(shown.size(), c.shown ? 1u : 0u);
    if (c.shown) {
        EXPECT_EQ(shown[0].caption, c.caption);
        EXPECT_EQ(shown[0].text, "the text");
        EXPECT_EQ(shown[0].buttons, c.shownButtons);
    }
}

INSTANTIATE_TEST_SUITE_P(MessageBox, MessageBoxKinds, ::testing::ValuesIn(kBoxCases),
                         [](const ::testing::TestParamInfo<BoxCase>& info) {
                             // Test names may hold just letters, digits and underscores, so the
                             // index is used; the `why` texts contain spaces and slashes.
                             return "Case" + std::to_string(info.index);
                         });

TEST(MessageBoxAlert, CaptionIconAndHeadlessCancel)
{
    plat::testing::MessageBoxScript script;
    // With no scripted answer the OK/Cancel box is cancelled, and Cancel comes back as false.
    EXPECT_FALSE(showAlert("blob %s missing (%d)", "strings/strings_en", 7));
    const auto shown = script.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Alert - Press OK to ignore, Cancel to break");
    EXPECT_EQ(shown[0].text, "blob strings/strings_en missing (7)");
    EXPECT_EQ(shown[0].buttons, MsgBoxButtons::OkCancel);
    EXPECT_EQ(shown[0].icon, plat::MsgBoxIcon::Warning);
}

TEST(MessageBoxAlert, OkIsTrue)
{
    plat::testing::MessageBoxScript script;
    script.answer(MsgBoxResult::Ok);
    EXPECT_TRUE(showAlert("%s", "go on"));
}

TEST(MessageBoxAlert, TextIsCutAt4095Characters)
{
    plat::testing::MessageBoxScript script;
    const std::string longText(5000, 'x');
    // The format yields 5001 characters. The first 4095 are kept, so the closing "!" is lost along
    // with 905 of the x's.
    showAlert("%s!", longText.c_str());
    const auto shown = script.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, std::string(4095, 'x'));

    // 4094 letters and the "!" make exactly 4095, the longest text that survives uncut. One script
    // records both alerts, hence index 1 for this second one.
    const std::string exact(4094, 'y');
    showAlert("%s!", exact.c_str());
    EXPECT_EQ(script.shown()[1].text, exact + "!") << "4095 characters fit whole";
}

TEST(MessageBoxAskYesNo, AnErrorBoxWithYesNo)
{
    CApplication app;
    plat::testing::MessageBoxScript script;
    // Asked before any answer is scripted, so the headless policy replies first; the Yes below
    // applies to the second question.
    EXPECT_FALSE(app.askYesNo("Lua error. Reload scripts?")) << "headless answers No";
    script.answer(MsgBoxResult::Yes);
    EXPECT_TRUE(app.askYesNo("again?"));
    const auto shown = script.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].buttons, MsgBoxButtons::YesNo);
    EXPECT_EQ(shown[0].text, "Lua error. Reload scripts?");
}

} // namespace

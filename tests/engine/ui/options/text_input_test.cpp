// The text input: the character filter, the caret, the length limit, the
// accept and cancel keys reported one pass late, the password display, the
// drawing order (a flush before the box) and the Lua forms, over a scripted
// source of key events. The real key path (window -> key events -> script
// keyboard) is tests/game/app/input/text_input_key_script_test.cpp.
#include "engine/ui/options/CTextInputWidget.h"
#include "engine/ui/options/paTextEventSource.h"
#include "tests/engine/ui/widget_fixture.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Hands the widget the test's key names in order, one for each consumeEvent call, and an empty
// string once the queue has run out, so a test decides exactly what arrives in which pass.
class ScriptedKeys final : public paTextEventSource {
public:
    paString consumeEvent() override
    {
        // Checked first because front() on an empty deque is undefined.
        if (events.empty())
            return paString();
        // Copied rather than referenced: pop_front destroys the element, and the characters must
        // still exist for the conversion on the last line.
        const std::string next = events.front();
        events.pop_front();
        return paString::fromCString(next.c_str());
    }
    std::deque<std::string> events;
};

// Builds a text input over the fixture's aide, with its key events coming from ScriptedKeys and
// its fonts from the test fonts. Tests set up the field, feed keys through pass() and read the
// result back from the widget.
class TextInput : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        services()->setService("fontRenderer", fonts.renderer());
        // The explicit template argument passes the object as the paTextEventSource interface
        // instead of as its concrete test type.
        services()->setService<paTextEventSource>(&keys);
        input = std::make_unique<CTextInputWidget>(&aide());
    }
    void TearDown() override
    {
        // The input goes before the base TearDown, since it was built with the address of the
        // fixture's aide.
        input->dispose();
        input.reset();
        WidgetTest::TearDown();
    }
    // Runs one update over the given keys and returns what it reported. An empty list is a pass
    // without any key, which the accept and cancel test needs. The drained queue is checked here,
    // so a key left behind fails the pass that left it and cannot spill unseen into the next.
    CTextInputWidget::InputPass pass(std::vector<std::string> events)
    {
        keys.events.assign(events.begin(), events.end());
        const CTextInputWidget::InputPass result = input->updateTextInput(services());
        EXPECT_TRUE(keys.events.empty()) << "a pass takes every pending event";
        return result;
    }
    tvtest::ui::TestFonts fonts;
    ScriptedKeys keys;
    std::unique_ptr<CTextInputWidget> input;
};

TEST_F(TextInput, FilterLengthAndCaret)
{
    struct Case {
        const char* what;
        int32_t maxLength;
        bool inputSet1, digitsOnly, forceUpper;
        std::vector<std::string> events;
        const char* text;
        bool changed;
    };
    // The changed column follows the last key that counts as input, not the pass as a whole. With
    // a limit of 3, "a", "b" and "c" go in but the refused "d" leaves changed false; in the next
    // row the refused "#" comes earlier and the accepted "c" leaves it true. Ignored keys such as
    // shift and home do not touch the flag, so the "a" before them still counts.
    const Case cases[] = {
        {"a fourth letter is refused", 3, false, false, false, {"a", "b", "c", "d"}, "abc", false},
        {"a refused hash uses no length", 3, false, false, false, {"a", "#", "b", "c"}, "abc", true},
        {"digits only", 8, false, true, false, {"x", "7"}, "7", true},
        {"digits only refuses a space", 8, false, true, false, {"1", "space"}, "1", false},
        {"forced upper case", 8, false, false, true, {"a", "B", "3"}, "AB3", true},
        {"input set 1 refuses the at sign", 8, true, false, false, {"a", "@"}, "a", false},
        {"the at sign otherwise", 8, false, false, false, {"a", "@"}, "a@", true},
        {"punctuation allowed", 8, false, false, false, {"\"", "'", "-", ".", "_", "space"}, "\"'-._ ", true},
        {"punctuation refused", 8, false, false, false, {"a", "!", "/"}, "a", false},
        {"ignored keys change nothing", 8, false, false, false, {"a", "shift", "home"}, "a", true},
        {"the caret edits in place", 8, false, false, false, {"a", "c", "left", "b", "right", "d"}, "abcd", true},
        {"left stops at 0", 8, false, false, false, {"b", "left", "left", "a"}, "ab", true},
    };
    for (const Case& c : cases) {
        // Starting from empty text puts the caret back at 0, so no case depends on the one before.
        // The last two flags are digits only and forced upper case.
        input->setActiveTextInput("", c.maxLength, false, c.inputSet1, false, c.digitsOnly, c.forceUpper);
        const CTextInputWidget::InputPass result = pass(c.events);
        EXPECT_STREQ(input->getText(), c.text) << c.what;
        EXPECT_EQ(result.changed, c.changed) << c.what;
        EXPECT_TRUE(result.inputSeen) << c.what;
        // Whatever the keys did, the caret has to stay between 0 and the text length, both ends
        // included.
        EXPECT_GE(input->getCaret(), 0) << c.what;
        EXPECT_LE(input->getCaret(), input->getTextLength()) << c.what;
    }
}

// A key that finds nothing to remove still sets inputSeen but leaves changed false, whereas caret
// moves and accept keys set neither.
TEST_F(TextInput, BackspaceAtTheStartAndDeleteAtTheEndCountAsInputOnly)
{
    // The caret starts behind the given text, at 2, which is why the first delete finds nothing to
    // its right.
    input->setActiveTextInput("ab", 8, false, false, false, false, false);
    CTextInputWidget::InputPass result = pass({"delete"});
    EXPECT_TRUE(result.inputSeen);
    EXPECT_FALSE(result.changed);
    result = pass({"left", "left", "backspace"});
    EXPECT_TRUE(result.inputSeen);
    EXPECT_FALSE(result.changed);
    EXPECT_STREQ(input->getText(), "ab");
    // The caret is still at 0 from the pass before, so delete takes the "a" and leaves "b".
    result = pass({"delete"});
    EXPECT_TRUE(result.changed);
    EXPECT_STREQ(input->getText(), "b");
    // Right moves the caret from 0 to 1, behind the "b", and backspace then empties the text.
    result = pass({"right", "backspace"});
    EXPECT_TRUE(result.changed);
    EXPECT_STREQ(input->getText(), "");
    result = pass({"left", "right", "enter"});
    EXPECT_FALSE(result.inputSeen) << "caret moves and accept keys are no input";
}

// A key is reported in the first pass that no longer contains it. Enter comes in passes 0 and 1,
// is reported in pass 2 and is gone again in pass 3. Another key may arrive in the reporting pass:
// pass 5 brings tab while it reports the escape of pass 4, and pass 6 brings up while it reports
// tab.
TEST_F(TextInput, AcceptAndCancelAreReportedOnePassAfterTheyStop)
{
    input->setActiveTextInput("x", 8, false, false, false, false, false);
    const struct {
        std::vector<std::string> events;
        const char* accept;
        const char* cancel;
    } passes[] = {
        {{"enter"}, "", ""},          {{"enter"}, "", ""}, // held: not yet
        {{}, "enter", ""},            {{}, "", ""},        // once, then no longer
        {{"escape", "a"}, "", ""},    {{"tab"}, "", "escape"},
        {{"up"}, "tab", ""},          {{}, "up", ""},
    };
    int step = 0;
    for (const auto& p : passes) {
        // The getters are read after the update, as it is the update that notices a key has
        // stopped and that drops the previous report.
        pass(p.events);
        EXPECT_STREQ(input->gotAcceptInput().c_str(), p.accept) << "pass " << step;
        EXPECT_STREQ(input->gotCancelInput().c_str(), p.cancel) << "pass " << step;
        ++step;
    }
}

TEST_F(TextInput, TheLengthLimitIsTheBufferAndTheCaretOnlyFollowsInserts)
{
    input->setActiveTextInput("", 100000, false, false, false, false, false);
    EXPECT_EQ(input->getMaxLength(), CTextInputWidget::kMaxText);
    // More letters than the buffer takes, so the surplus must be refused without moving the caret.
    std::vector<std::string> many(300, "z");
    pass(many);
    EXPECT_EQ(input->getTextLength(), CTextInputWidget::kMaxText);
    EXPECT_EQ(input->getCaret(), CTextInputWidget::kMaxText);
    // The text is full, so "z" is refused; left steps back one place and backspace removes one
    // character, which puts the caret two below the maximum. Backspace comes last, so changed is
    // true.
    const CTextInputWidget::InputPass more = pass({"z", "left", "backspace"});
    EXPECT_TRUE(more.changed);
    EXPECT_EQ(input->getCaret(), CTextInputWidget::kMaxText - 2);
    // A negative limit becomes 0, just as one that is too large was cut to kMaxText above.
    input->setMaxLength(-4);
    EXPECT_EQ(input->getMaxLength(), 0);

    // A text set from outside is cut to the buffer and the caret kept within it.
    input->setText(std::string(400, 'q').c_str());
    // The limit is 0 at this point, yet the full buffer length is kept: setText is bounded by the
    // buffer and not by the limit for typing.
    EXPECT_EQ(input->getTextLength(), CTextInputWidget::kMaxText);
    input->setText("ab");
    // The shorter text pulls the caret back to its end.
    EXPECT_EQ(input->getCaret(), 2);
}

TEST_F(TextInput, DrawsBoxTextAndCaretAfterAFlush)
{
    CTexture2* white = engine->loadedTexture("white", 4, 4);
    input->setBackgroundTexture(white);
    input->setFont(fonts.test10);
    input->setX(100);
    input->setY(50);
    input->w = 300;
    input->h = 30;
    // Fading out in no time and then in over one second starts the fader at 0, so the update of
    // 0.5 s below draws at half opacity.
    input->fadeOut(0);
    input->fadeIn(1);
    // The fifth argument turns on the password display, hence four asterisks for "abcd".
    input->setActiveTextInput("abcd", 10, false, false, true, false, false);
    // Moves the caret from 4 to 3, so its drawn place must come from the text before it and not
    // from the whole text.
    pass({"left"});

    int32_t quads = 0;
    uint64_t texts = 0;
    tvtest::ui::RecordingTextSink sink(&texts);
    input->update(services(), 0.5f);
    // Asserted rather than expected, because the entries are indexed right after.
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_TRUE(sink.entries[0].flush) << "what was drawn before lies under the box";
    EXPECT_EQ(sink.entries[1].text, "****");
    EXPECT_EQ(sink.entries[1].x, 120.0f);
    EXPECT_EQ(sink.entries[1].y, 68.0f);
    EXPECT_FLOAT_EQ(sink.entries[1].colour.w, 0.5f) << "the text fades with the widget";
    ASSERT_EQ(aide().draws().size(), 2u);
    const CUIQuad& box = aide().draws()[0].quad;
    // The box reaches one pixel beyond the widget above and below: 50 - 1 = 49, and 30 + 2 = 32.
    EXPECT_EQ(box.y, 49.0f);
    EXPECT_EQ(box.h, 32.0f);
    EXPECT_EQ(box.alpha, 1.0f) << "the box is not dimmed";
    EXPECT_EQ(box.white[3], 1.0f);
    const CUIQuad& caret = aide().draws()[1].quad;
    // The left edge 100, the text inset 20 and three asterisks of 10 each, less 1 so that the
    // caret, 2 wide, is centred on the gap.
    EXPECT_EQ(caret.x, 100.0f + 20.0f + 30.0f - 1.0f) << "after the third asterisk";
    EXPECT_EQ(caret.y, 60.0f);
    EXPECT_EQ(caret.w, 2.0f);
    EXPECT_EQ(caret.h, 14.0f);
    EXPECT_FLOAT_EQ(caret.white[1], 0.71484375f);
    (void)quads;
}

// The blink value moves by 0.5 in 0.1 s and turns round at 1 and at 0, so a full rise and fall
// takes 0.4 s.
TEST_F(TextInput, TheCaretBlinksAndADisabledInputDrawsNothing)
{
    CTexture2* white = engine->loadedTexture("white", 4, 4);
    input->setBackgroundTexture(white);
    std::vector<float> blink;
    for (int i = 0; i < 6; ++i) {
        input->update(services(), 0.1f);
        blink.push_back(input->caretBlink().value);
    }
    EXPECT_FLOAT_EQ(blink[0], 0.5f);
    EXPECT_FLOAT_EQ(blink[1], 1.0f);
    EXPECT_FLOAT_EQ(blink[2], 0.5f) << "at its top it fades out";
    EXPECT_FLOAT_EQ(blink[3], 0.0f);
    EXPECT_FLOAT_EQ(blink[4], 0.5f);

    input->setEnabled(false);
    // Drops the draws of the enabled updates, so that the empty list below speaks for the disabled
    // one alone.
    aide().clear();
    tvtest::ui::RecordingTextSink sink;
    const float before = input->caretBlink().value;
    input->update(services(), 0.1f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_TRUE(sink.entries.empty());
    // The blink stands still while the input is disabled.
    EXPECT_EQ(input->caretBlink().value, before);
}

TEST_F(TextInput, LuaForms)
{
    openLua();
    // Queued directly instead of through pass(), because the script itself calls updateTextInput.
    // Its first call takes all three keys; the second finds none and so reports the enter.
    keys.events = {"h", "i", "enter"};
    // The script checks itself with assert, and run() gives back an empty string when nothing
    // failed. The strip function returns the cleaned text and the number of characters removed, a
    // limit of 1e12 is cut to 259, and writing to gotAcceptInput must raise an error.
    EXPECT_EQ(run(R"(
        local T = native.CTextInputWidget
        local s, n = T.stripInvalidCharactersFromString(false, "a#b@c")
        assert(s == "abc" and n == 2, s .. n)
        s, n = T.stripInvalidCharactersFromString(true, "a#b@c")
        assert(s == "ab@c" and n == 1)
        assert(T.textX == 20 and T.caretH == 14)
        assert(T.caretColour().y == 0.71484375)
        local t = T(aide)
        t:setActiveTextInput("", 5, true, false, false, false, false)
        local seen, changed, text, accept, cancel = t:updateTextInput(engine)
        assert(seen == true and changed == true and text == "hi" and accept == nil and cancel == nil)
        seen, changed, text, accept = t:updateTextInput(engine)
        assert(seen == false and accept == "enter" and t.gotAcceptInput == "enter")
        t.maxLength = 1e12
        assert(t.maxLength == 259)
        t.text = "hello"
        assert(t.text == "hello")
        t.isPassword = true
        assert(t.isPassword == true)
        assert(not pcall(function() t.gotAcceptInput = "x" end))
        t:setActiveItemBeingEdited(true)
        t:dispose()
    )"),
              "");
}

} // namespace

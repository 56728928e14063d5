// The text widget over the real font renderer and the test fonts, its texts
// read at the recording sink: where each alignment puts the text, vertical
// centring, the shadow and the fade, the scheduled wrap and trim (the trim
// taken from the untrimmed text, once per change), the measuring methods;
// the flush widget's flush in the update order; and both through Lua.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/paVector.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/text/CFlushTextWidget.h"
#include "engine/ui/text/CTextWidget.h"
#include "tests/engine/ui/text_widget_test_peer.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::ui::RecordedText;
using tvtest::ui::RecordingTextSink;
using tvtest::ui::TestFonts;

// Takes the base type so that it serves CTextWidget and CFlushTextWidget alike; deleting through
// CWidget relies on its destructor being virtual.
struct TextWidgetDeleter {
    void operator()(CWidget* widget) const { delete widget; }
};
using TextWidgetPtr = std::unique_ptr<CTextWidget, TextWidgetDeleter>;

// A test changes a widget's settings, runs one frame with drawn() or drawnText() and compares what
// the sink recorded. A widget with no font set measures with the default font, which here gives
// the same sizes as test10: 10 pixels for a letter such as 'a', 20 for a line.
class TextWidget : public ::testing::Test {
protected:
    void SetUp() override { engine.setService("fontRenderer", fonts.renderer()); }

    // A shown widget at (100, 50) with the text, updated once.
    TextWidgetPtr shown(const char* text)
    {
        // No update runs in here, so a test's first drawn() is the widget's first frame. The fade
        // in of length 0 brings the alpha to full in that frame, even with a dt of 0.
        TextWidgetPtr w(new CTextWidget());
        w->setX(100.0f);
        w->setY(50.0f);
        w->fadeIn(0.0f);
        w->setText(paString::fromCString(text));
        return w;
    }
    // The texts one update draws.
    std::vector<RecordedText> drawn(CTextWidget& w, float dt = 0.0f)
    {
        sink.entries.clear();
        w.update(&engine, dt);
        return sink.texts();
    }
    std::string drawnText(CTextWidget& w)
    {
        const std::vector<RecordedText> texts = drawn(w);
        // EXPECT does not leave the function, so the next line has to keep back() from being
        // called on an empty vector.
        EXPECT_EQ(texts.size(), 1u);
        return texts.empty() ? std::string() : texts.back().text;
    }

    TestFonts fonts;
    CEngineServices engine;
    RecordingTextSink sink;
};

TEST_F(TextWidget, EachAlignmentPutsTheTextWhereItsBoxSays)
{
    // Widget at (100, 50). "abcd" is 40 x 20 in test10 and 80 x 30 in test20.
    const struct {
        // Right puts x at 100 + 200 - 40 = 260, centre at 100 + (200 - 40) / 2 = 180, around x at
        // 100 - 40 / 2 = 80. Vertical centring gives y + box / 2 - h / 2 + h1 / 2, with h the
        // height of the whole text and h1 that of one line. For a single line the last two terms
        // cancel, which leaves 50 + 50 = 100 in either font.
        const char* what;
        const char* text;
        const char* font;
        float centre, right;
        bool aroundX;
        float vertical;
        float x, y;
    } cases[] = {
        {"plain", "abcd", "test10", 0, 0, false, 0, 100, 50},
        {"right", "abcd", "test10", 0, 200, false, 0, 260, 50},
        {"right, the widget's font", "abcd", "test20", 0, 200, false, 0, 220, 50},
        {"centre", "abcd", "test10", 200, 0, false, 0, 180, 50},
        {"around x", "abcd", "test10", 0, 0, true, 0, 80, 50},
        {"centre wins over right", "abcd", "test10", 200, 300, false, 0, 180, 50},
        {"centre wins over around x", "abcd", "test10", 200, 0, true, 0, 180, 50},
        {"right wins over around x", "abcd", "test10", 0, 300, true, 0, 360, 50},
        {"one line: half the box down", "abcd", "test10", 0, 0, false, 100, 100, 100},
        {"vertical with right", "abcd", "test10", 0, 200, false, 100, 260, 100},
        {"vertical with around x", "abcd", "test20", 0, 0, true, 100, 60, 100},
        // h = 40, h1 = 20: 50 + 50 - 20 + 10; the widest line sets x.
        {"two lines", "ab\ncdef", "test10", 0, 200, false, 100, 260, 90},
        {"three lines, test20", "a\nb\nc", "test20", 0, 0, false, 100, 100, 70}, // 50 + 50 - 45 + 15
        {"a box of 0 is off", "abcd", "test10", 0, 0, false, 0, 100, 50},
    };
    for (const auto& c : cases) {
        TextWidgetPtr w = shown(c.text);
        w->setFont(&engine, paString::fromCString(c.font));
        w->alignCentre(c.centre);
        w->alignRight(c.right);
        w->setCentreAroundXCoOrd(c.aroundX);
        w->verticallyCentre(c.vertical);
        const std::vector<RecordedText> texts = drawn(*w);
        ASSERT_EQ(texts.size(), 1u) << c.what;
        EXPECT_EQ(texts[0].text, c.text) << c.what;
        EXPECT_EQ(texts[0].x, c.x) << c.what;
        EXPECT_NEAR(texts[0].y, c.y, 1e-3) << c.what;
        // The fifth character, '1' or '2', tells the two font names apart.
        EXPECT_EQ(texts[0].font, c.font[4] == '1' ? fonts.test10 : fonts.test20) << c.what;
    }
}

TEST_F(TextWidget, TheShadowGoesFirstBlackAtTheFadersAlphaAlone)
{
    TextWidgetPtr w(new CTextWidget());
    w->setX(10.0f);
    w->setY(20.0f);
    w->setText(paString::fromCString("ab"));
    w->setColour(vec4{1.0f, 0.5f, 0.25f, 0.5f});
    w->setDropShadow(true);
    w->setScale(2.0f);
    w->setRot(90.0f);
    w->fadeIn(1.0f);
    // The fade is half done, so the fader stands at 0.5. The colour's alpha is 0.5 too, which
    // makes 0.5 for the shadow and 0.5 * 0.5 = 0.25 for the text.
    const std::vector<RecordedText> texts = drawn(*w, 0.5f);
    ASSERT_EQ(texts.size(), 2u);
    const RecordedText& shadow = texts[0];
    const RecordedText& text = texts[1];
    // The shadow lies 2 pixels right and 2 down, and this offset is neither scaled nor turned with
    // the text: at scale 2 and 90 degrees it is still 2.
    EXPECT_EQ(shadow.x, 12.0f);
    EXPECT_EQ(shadow.y, 22.0f);
    EXPECT_EQ(shadow.colour.x + shadow.colour.y + shadow.colour.z, 0.0f);
    EXPECT_FLOAT_EQ(shadow.colour.w, 0.5f) << "the fader's value, not the colour's alpha times it";
    EXPECT_EQ(text.x, 10.0f);
    EXPECT_EQ(text.y, 20.0f);
    EXPECT_EQ(text.colour.x, 1.0f);
    EXPECT_EQ(text.colour.y, 0.5f);
    EXPECT_EQ(text.colour.z, 0.25f);
    EXPECT_FLOAT_EQ(text.colour.w, 0.25f) << "the colour's alpha times the fader's";
    for (const RecordedText& entry : texts) {
        EXPECT_FALSE(entry.shadow) << "the widget draws its own shadow";
        EXPECT_EQ(entry.scale, 2.0f);
        EXPECT_FLOAT_EQ(entry.rotation, 1.5707963f) << "degrees to radians";
        EXPECT_EQ(entry.font, nullptr) << "no font set: the default";
        EXPECT_EQ(entry.fonts, fonts.renderer());
    }
}

TEST_F(TextWidget, ADisabledWidgetDrawsOnlyWhileItsAutomaticFadeRuns)
{
    TextWidgetPtr w = shown("abc");
    // Turned off before setEnabled, which would otherwise start the fade out.
    w->setAutoFadeOnEnabledToggle(-1.0f);
    w->setEnabled(false);
    EXPECT_TRUE(drawn(*w, 0.1f).empty()) << "no automatic fade: nothing";

    TextWidgetPtr fading = shown("abc");
    // One frame brings the fader to full, so that the fade out starts from 1 and stands at 0.5
    // after half its time.
    fading->update(&engine, 0.0f);
    fading->setEnabled(false); // fades out over 0.2 s
    std::vector<RecordedText> texts = drawn(*fading, 0.1f);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NEAR(texts[0].colour.w, 0.5f, 1e-5);
    texts = drawn(*fading, 0.1f);
    ASSERT_EQ(texts.size(), 1u) << "still drawn once faded out";
    EXPECT_EQ(texts[0].colour.w, 0.0f);
}

TEST_F(TextWidget, AnAssignedTextIsWrappedAndTrimmedAtTheNextUpdate)
{
    // The trim looks for the first character whose right end reaches the width, drops it and the
    // one before it, and adds the dots. "abcdefgh" at 45 measures 10, 20, 30, 40, 50: the fifth
    // reaches 45, so three letters stay. The dots are not counted, so "abc..." is wider than the
    // 45 asked for. A line feed ends the text for the trim, even far inside the width, as the last
    // row shows.
    const struct {
        const char* what;
        const char* text;
        float wrap, trim;
        const char* drawnText;
    } cases[] = {
        {"neither: unchanged, line feeds included", "ab\ncd", 0, 0, "ab\ncd"},
        {"wrapped after the space", "aaa bbb", 55, 0, "aaa \nbbb"},
        {"fits: not wrapped", "aaa bbb", 70, 0, "aaa bbb"},
        {"trimmed", "abcdefgh", 0, 45, "abc..."},
        {"the fifth of six reaches the width", "abcdef", 0, 50, "abc..."},
        {"fits: not trimmed", "abc", 0, 45, "abc"},
        {"a first character reaching the width", "Wab", 0, 15, "..."},
        {"wrapped, then cut at the first line", "aaa bbb", 55, 200, "aaa ..."},
    };
    for (const auto& c : cases) {
        TextWidgetPtr w(new CTextWidget());
        w->fadeIn(0.0f);
        // The widths are in place before setText, which schedules the wrap and the trim for the
        // next update and leaves the text as it was given.
        w->setWrapWidth(c.wrap);
        w->setTrimWidth(c.trim);
        w->setText(paString::fromCString(c.text));
        EXPECT_STREQ(w->getText().c_str(), c.text) << c.what << ": nothing is measured at the assignment";
        EXPECT_EQ(CTextWidgetTestPeer::wrapPending(*w), c.wrap > 0) << c.what;
        EXPECT_EQ(CTextWidgetTestPeer::trimPending(*w), w->getTrimWidth() > 0) << c.what;
        EXPECT_EQ(drawnText(*w), c.drawnText) << c.what << ": the first frame already shows it";
        // The update stores its result, so from then on getText answers the wrapped or trimmed
        // text and not the assigned one.
        EXPECT_STREQ(w->getText().c_str(), c.drawnText) << c.what;
        EXPECT_FALSE(CTextWidgetTestPeer::wrapPending(*w)) << c.what;
        // The wrap's flag is cleared once it is done, while the trim's stays up. A raised trim
        // flag alone does not mean that the next frame cuts the text again.
        EXPECT_EQ(CTextWidgetTestPeer::trimPending(*w), w->getTrimWidth() > 0) << c.what << ": the trim stays";
    }
}

TEST_F(TextWidget, TheTrimStartsFromTheUntrimmedTextAndOnlyWhenSomethingChanged)
{
    // "ii..." is 40 wide: trimmed again to 20, it would lose an 'i' a frame
    // ("i..."), which is what trimming the drawn text every update shows.
    TextWidgetPtr w = shown("iiiiiiiiii");
    // An 'i' is 5 wide, so the fourth reaches 20; it and the one before it go, and two stay.
    w->setTrimWidth(20.0f);
    w->setText(paString::fromCString("iiiiiiiiii"));
    EXPECT_EQ(drawnText(*w), "ii...") << "the first frame's trim";
    const paString first = w->getText();
    for (int frame = 0; frame < 30; ++frame)
        ASSERT_EQ(drawnText(*w), "ii...") << frame;
    // The records are compared and not the characters, because an equal text built anew in each
    // frame would pass a comparison of characters.
    EXPECT_EQ(w->getText().record(), first.record()) << "the same text";

    struct Change {
        const char* what;
        // A plain function pointer will do, since the lambdas below capture nothing.
        void (*apply)(CTextWidget&, CEngineServices&);
        const char* drawnText;
    };
    // The changes add up on one widget, so their order counts. The trim width of 30 is still set
    // when the scale goes to 2: an 'i' is then 10 wide, the third reaches 30 and one stays. In
    // test20 at scale 2 the second already reaches it and none stays; back at scale 1 it is the
    // third again.
    const Change changes[] = {
        // From "ii..." the wider limit would keep "ii...".
        {"a wider trim width", [](CTextWidget& t, CEngineServices&) { t.setTrimWidth(30.0f); }, "iiii..."},
        {"a larger scale", [](CTextWidget& t, CEngineServices&) { t.setScale(2.0f); }, "i..."},
        {"another font", [](CTextWidget& t, CEngineServices& e) { t.setFont(&e, paString::fromCString("test20")); },
         "..."},
        {"the same font by name", [](CTextWidget& t, CEngineServices& e) {
             t.setFont(&e, paString::fromCString("test20"));
         }, "..."},
        {"back to scale 1", [](CTextWidget& t, CEngineServices&) { t.setScale(1.0f); }, "i..."},
        {"a new text that fits", [](CTextWidget& t, CEngineServices&) { t.setText(paString::fromCString("ii")); },
         "ii"},
        {"no trim width: the text as assigned", [](CTextWidget& t, CEngineServices&) {
             t.setTrimWidth(0.0f);
             t.setText(paString::fromCString("iiiiiiiiii"));
         }, "iiiiiiiiii"},
    };
    for (const Change& change : changes) {
        change.apply(*w, engine);
        EXPECT_EQ(drawnText(*w), change.drawnText) << change.what;
        // A second frame with nothing changed must not shorten the text further.
        EXPECT_EQ(drawnText(*w), change.drawnText) << change.what << ", next frame";
    }
}

TEST_F(TextWidget, WrapAndTrimWaitForAFontWithGlyphs)
{
    // blobs and textures are declared before the renderer that is given their addresses, so they
    // are destroyed after it.
    tvtest::FakeBlobSource blobs; // "absent" never arrives: its font has no glyphs
    paTextureManager textures{nullptr};
    CFontRenderer empty{nullptr, &blobs, nullptr, &textures, 64};
    CFont* absent = empty.loadFontAs("absent", "Absent", 1.0f);
    empty.updatePendingLoads();
    CEngineServices emptyEngine;
    emptyEngine.setService("fontRenderer", &empty);

    TextWidgetPtr w(new CTextWidget());
    w->fadeIn(0.0f);
    w->setWrapWidth(55.0f);
    w->setTrimWidth(200.0f);
    w->setText(paString::fromCString("aaa bbb"));
    // With no glyphs to measure, this frame leaves the wrap scheduled and the text as assigned;
    // clearing the flag here would lose the wrap for good.
    w->update(&emptyEngine, 0.0f);
    EXPECT_TRUE(CTextWidgetTestPeer::wrapPending(*w)) << "nothing could be measured";
    EXPECT_STREQ(w->getText().c_str(), "aaa bbb");
    // Run with the fixture's engine, whose fonts have glyphs. Wrap and trim both happen in this
    // one frame, the wrap first, which is why the trim meets a line feed.
    EXPECT_EQ(drawnText(*w), "aaa ...") << "measured once a font can";
    empty.unloadFont(absent);
}

TEST_F(TextWidget, MeasuringAndTrimmingOtherTextsLeaveTheWidgetsText)
{
    TextWidgetPtr w = shown("ab\ncdef");
    // The widest line, "cdef", gives the width of 40; both lines count for the height, 2 * 20.
    EXPECT_EQ(w->getDisplayedWidth(&engine), 40.0f);
    EXPECT_NEAR(w->getDisplayedHeight(&engine), 40.0f, 1e-3);
    const auto [width, height] = w->getDisplayedWidthHeight(&engine);
    EXPECT_EQ(width, 40.0f);
    EXPECT_NEAR(height, 40.0f, 1e-3);
    w->setScale(2.0f);
    EXPECT_EQ(w->getWidthOfText(&engine, "Wi"), 40.0f);
    // At scale 2 a letter is 20 wide, so the fifth reaches the limit of 90 and three stay. The
    // limit is the argument; the widget has no trim width of its own yet.
    EXPECT_STREQ(w->trimText(&engine, paString::fromCString("abcdefgh"), 90.0f).c_str(), "abc...");
    w->setFont(&engine, paString::fromCString("test20"));
    EXPECT_EQ(w->getWidthOfText(&engine, "Wi"), 70.0f) << "the widget's font";
    EXPECT_STREQ(w->getText().c_str(), "ab\ncdef");

    // A name that matches no font leaves the widget measuring with the default one: the three
    // lines below come to 60, where test20 would give 90.
    w->setFont(&engine, paString::fromCString("no such font"));
    w->setScale(1.0f);
    w->setWrapWidth(55.0f);
    w->setTrimWidth(45.0f);
    // This assignment raises both flags, so that the checks below can show setAndWrapText clearing
    // neither. That method wraps at once, stores the text and answers its height.
    w->setText(paString::fromCString("x"));
    EXPECT_NEAR(w->setAndWrapText(&engine, paString::fromCString("aaa bbb ccc")), 60.0f, 1e-3)
        << "the default font's three lines";
    EXPECT_STREQ(w->getText().c_str(), "aaa \nbbb \nccc");
    EXPECT_TRUE(CTextWidgetTestPeer::wrapPending(*w)) << "the scheduled wrap and trim stay";
    EXPECT_TRUE(CTextWidgetTestPeer::trimPending(*w));
    // The frame works on the text that setAndWrapText stored and not on the "x" assigned before
    // it.
    EXPECT_EQ(drawnText(*w), "aaa ...") << "and the trim takes the new text";
}

TEST_F(TextWidget, WithoutAFontRendererNothingIsMeasured)
{
    CEngineServices bare;
    TextWidgetPtr w = shown("abc");
    // With no renderer to look the name up in, the call has to pass without harm. The measuring
    // methods then answer 0, for a null engine too.
    w->setFont(&bare, paString::fromCString("test10"));
    EXPECT_EQ(w->getDisplayedWidth(&bare), 0.0f);
    EXPECT_EQ(w->getWidthOfText(nullptr, "abc"), 0.0f);
    w->alignRight(100.0f);
    w->update(&bare, 0.0f);
    ASSERT_EQ(sink.texts().size(), 1u);
    // 100 + 100 - 0: the text starts at the right edge of its box, and it is drawn all the same.
    EXPECT_EQ(sink.texts()[0].x, 200.0f) << "a width of 0";
}

// ---- the flush widget -------------------------------------------------------------

TEST(FlushTextWidget, FlushesWhereItStandsInTheUpdateOrder)
{
    TestFonts fonts;
    CEngineServices engine;
    engine.setService("fontRenderer", fonts.renderer());
    RecordingTextSink sink;
    TextWidgetPtr below(new CTextWidget());
    TextWidgetPtr above(new CTextWidget());
    below->setText(paString::fromCString("below"));
    above->setText(paString::fromCString("above"));
    std::unique_ptr<CFlushTextWidget, TextWidgetDeleter> flush(new CFlushTextWidget());
    // The flush widget stands in the list twice, and each of its updates makes an entry of its own
    // between or after the texts. The element type is written out because the pointers are of two
    // different classes.
    for (CWidget* widget : std::initializer_list<CWidget*>{below.get(), flush.get(), above.get(), flush.get()})
        widget->update(&engine, 0.1f);
    ASSERT_EQ(sink.entries.size(), 4u);
    EXPECT_EQ(sink.entries[0].text, "below");
    EXPECT_TRUE(sink.entries[1].flush);
    EXPECT_EQ(sink.entries[1].fonts, fonts.renderer());
    EXPECT_EQ(sink.entries[2].text, "above");
    EXPECT_TRUE(sink.entries[3].flush);
    // Half of a 1 second fade would read 0.5 if the base update ran; the flush widget's fader
    // stays where it was.
    flush->fadeIn(1.0f);
    flush->update(&engine, 0.5f);
    EXPECT_EQ(flush->getFaderProgress(), 0.0f) << "no base update";
}

TEST(FlushTextWidget, DrawsWhatTheFontRendererBuffered)
{
    // No RecordingTextSink is made in this test, so the glyphs go into the renderer's own buffer
    // and can be counted there.
    TestFonts fonts;
    CEngineServices engine;
    engine.setService("fontRenderer", fonts.renderer());
    TextWidgetPtr text(new CTextWidget());
    text->fadeIn(0.0f);
    text->setText(paString::fromCString("abc"));
    text->setDropShadow(true);
    text->update(&engine, 0.0f);
    // Three letters and their three shadows. A text widget's update only adds to the buffer; it is
    // the flush widget's update that empties it.
    EXPECT_EQ(fonts.renderer()->getBuffer().getCount(), 6) << "shadow and text glyphs wait";
    std::unique_ptr<CFlushTextWidget, TextWidgetDeleter> flush(new CFlushTextWidget());
    flush->update(&engine, 0.0f);
    EXPECT_EQ(fonts.renderer()->getBuffer().getCount(), 0);
    EXPECT_EQ(fonts.renderer()->getFlushCount(), 1);
}

// ---- through Lua ------------------------------------------------------------------

class TextWidgetLua : public tvtest::LuaStateTest {
protected:
    // The font renderer is not registered, because these scripts hand setFont a name and never
    // hold a font object.
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec4(scope);
        luaRegisterCTextWidget(scope);
        luaRegisterCFlushTextWidget(scope);
    }
    void SetUp() override
    {
        // The base goes first, since the calls below need the Lua state L.
        LuaStateTest::SetUp();
        engine.setService("fontRenderer", fonts.renderer());
        luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &engine);
        lua_setglobal(L, "engine");
    }
    std::string run(const char* code) { return tvtest::runLua(L, code); }

    TestFonts fonts;
    CEngineServices engine;
    RecordingTextSink sink;
};

TEST_F(TextWidgetLua, AScriptSetsDrawsAndMeasuresAText)
{
    // In test20 a letter is 20 wide, so the third of "abcdefgh" reaches 45 and one stays; "a..."
    // is then 80 wide with its dots. For trimText at 65 the fourth reaches the limit and two stay,
    // and the widget's text is untouched. "aa bb" wraps at 70 into two lines of 30, hence 60.
    ASSERT_EQ(run(R"lua(
        t = native.CTextWidget()
        t.x = 100; t.y = 50
        t:setFont(engine, "test20")
        t.colour = native.vec4(1, 0, 0, 0.5)
        t.dropShadow = true
        t.rot = 0; t.scale = 1
        t.wrapWidth = 0; t.trimWidth = 45
        t.text = "abcdefgh"
        assert(t.text == "abcdefgh")
        t:alignRight(200)
        t:alignCentre(0)
        t:verticallyCentre(0)
        t.centreAroundXCoOrd = false
        t:fadeIn(0)
        t:update(engine, 0)
        assert(t.text == "a...", t.text)
        local w, h = t:getDisplayedWidthHeight(engine)
        assert(w == 80 and math.abs(h - 30) < 1e-3, w .. " " .. h)
        assert(t:getDisplayedWidth(engine) == 80)
        assert(t:getWidthOfText(engine, "ab") == 40)
        assert(t:trimText(engine, "abcdefgh", 65) == "ab...")
        assert(t.text == "a...")
        t.wrapWidth = 70
        assert(math.abs(t:setAndWrapText(engine, "aa bb") - 60) < 1e-3)
        assert(t.text == "aa \nbb")
        assert(t.colour.w == 0.5 and t.dropShadow and t.trimWidth == 45 and t.wrapWidth == 70)
        f = native.CFlushTextWidget()
        f:update(engine, 0)
        assert(f:isLoaded())
        f:dispose()
    )lua"),
              "");
    // Shadow, text and flush, in this order. The script updates t once, before setAndWrapText, so
    // the wrapped text is never drawn.
    ASSERT_EQ(sink.entries.size(), 3u);
    EXPECT_EQ(sink.entries[1].text, "a...");
    EXPECT_EQ(sink.entries[1].x, 220.0f) << "100 + 200 - 80";
    EXPECT_EQ(sink.entries[1].font, fonts.test20);
    EXPECT_EQ(sink.entries[1].colour.w, 0.5f);
    EXPECT_TRUE(sink.entries[2].flush);
}

TEST_F(TextWidgetLua, AFontUnloadedUnderTheWidgetIsALuaError)
{
    CFont* extra = fonts.renderer()->loadFontAs("test20", "extra", 1.0f);
    fonts.renderer()->updatePendingLoads();
    ASSERT_TRUE(extra->isLoaded());
    // t is a Lua global, so the runs after the unload act on this same widget.
    ASSERT_EQ(run(R"lua(
        t = native.CTextWidget()
        t:setFont(engine, "extra")
        t.text = "abc"
        t:update(engine, 0)
    )lua"),
              "");
    // Repeated until it answers true, so the font is gone before the scripts below run; extra is
    // not to be used from here on.
    while (!fonts.renderer()->unloadFont(extra)) {
    }
    // Measuring and trimming fail just as drawing does. A font lost after it was set is an error,
    // whereas a name that was never found falls back to the default font.
    for (const char* code : {"t:update(engine, 0)", "t:getDisplayedWidth(engine)", "t:trimText(engine, 'abc', 5)"}) {
        const std::string error = run(code);
        EXPECT_NE(error.find("its font was disposed or went with its owner"), std::string::npos)
            << code << ": " << error;
    }
    EXPECT_EQ(run("t:setFont(engine, 'test10'); t:update(engine, 0)"), "") << "another font mends it";
}

TEST_F(TextWidgetLua, WrongArgumentsAreLuaErrors)
{
    ASSERT_EQ(run("t = native.CTextWidget()"), "");
    // A null engine, an object of the wrong class, values of the wrong type and a missing
    // argument. Each has to give some error text; which one is not checked.
    for (const char* code : {"t:setFont(nil, 'test10')", "t:getDisplayedWidth(t)", "t.colour = 1", "t.text = {}",
                             "t:trimText(engine, 'abc')", "t.font = 1", "native.CFlushTextWidget(1):update(nil, 0)"}) {
        EXPECT_NE(run(code), "") << code;
    }
}

} // namespace

// The end-of-frame text queue: Lua's addText with its copies and defaults,
// growth, cutting long texts, and drawing the queue with the font renderer.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/text/CTextManager.h"
#include "tests/engine/render/font_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives each test an empty queue and a Lua state whose global "text" is that same queue, so what a
// script adds can be read back through the C++ getters. The tests of addText go through Lua; those
// of growth, cutting and drawing call queueText directly. A run returns the script's error
// message, which is empty when the script succeeded. Items keep the order they were queued in, and
// drawing follows that order, so the tests tell copies from text by index.
class TextManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = tvtest::openLuaState([](paLuaTableScope& scope) { luaRegisterCTextManager(scope); });
        // Lua gets a bare pointer to the fixture's member. TearDown closes the state while that
        // member is still alive, so no script object outlives the queue.
        luaPushObjectPointer(L, &g_CTextManagerClassInfo, &text);
        lua_setglobal(L, "text");
    }
    void TearDown() override { tvtest::closeLuaState(L); }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    // Size, rotation and the virtual flag are compared with addText's defaults, so this suits only
    // items whose script left those fields out.
    static void expectItem(const paTextItem& item, float x, float y, const float colour[4], const char* what)
    {
        EXPECT_FLOAT_EQ(item.x, x) << what;
        EXPECT_FLOAT_EQ(item.y, y) << what;
        EXPECT_FLOAT_EQ(item.sizeX, 0.7f) << what;
        EXPECT_FLOAT_EQ(item.sizeY, 0.7f) << what;
        EXPECT_EQ(item.rotation, 0.0f) << what;
        EXPECT_EQ(item.isVirtual, 1) << what;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(item.colour[i], colour[i]) << what << " colour " << i;
    }

    CTextManager text;
    lua_State* L = nullptr;
};

TEST_F(TextManager, AddTextQueuesCopiesBeneathTheText)
{
    const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    // Scripts give positions in pixels of a 1280 x 720 screen and items hold fractions of it: 640
    // / 1280 and 360 / 720 are both 0.5. dx and dy are one pixel in those units.
    const float dx = 1.0f / 1280.0f, dy = 1.0f / 720.0f;
    ASSERT_EQ(run("text:addText{text = 'A', x = 640, y = 360}"), "");
    ASSERT_EQ(text.getCount(), 5) << "outline by default";
    expectItem(text.getItem(0), 0.5f + dx, 0.5f + dy, black, "first copy");
    expectItem(text.getItem(1), 0.5f - dx, 0.5f + dy, black, "second copy");
    expectItem(text.getItem(2), 0.5f + dx, 0.5f - dy, black, "third copy");
    expectItem(text.getItem(3), 0.5f - dx, 0.5f - dy, black, "fourth copy");
    expectItem(text.getItem(4), 0.5f, 0.5f, white, "the text last");
    EXPECT_STREQ(text.getItem(4).text, "A");

    // The outline is on unless switched off, so a shadow alone needs outline = false. It adds one
    // copy (2 items); with both asked for, the count is 5 and not 6.
    const struct {
        const char* table;
        int32_t count;
    } rows[] = {
        {"{text = 'A', x = 0, y = 0, outline = false, shadow = true}", 2},
        {"{text = 'A', x = 0, y = 0, outline = false}", 1},
        {"{text = 'A', x = 0, y = 0, outline = true, shadow = true}", 5}, // the outline alone
    };
    for (const auto& row : rows) {
        text.clear();
        ASSERT_EQ(run(std::string("text:addText") + row.table), "") << row.table;
        EXPECT_EQ(text.getCount(), row.count) << row.table;
    }
    text.clear();
    // 128 / 1280 and 72 / 720 are both 0.1, and the shadow lies two pixels further on each axis.
    // The alpha of 0.5 reaches the copy, the red of 0.25 only the text.
    ASSERT_EQ(run("text:addText{text = 'B', x = 128, y = 72, outline = false, shadow = true, size = 2, a = 0.5, r = 0.25}"), "");
    ASSERT_EQ(text.getCount(), 2);
    EXPECT_FLOAT_EQ(text.getItem(0).x, 0.1f + 2.0f / 1280.0f);
    EXPECT_FLOAT_EQ(text.getItem(0).y, 0.1f + 2.0f / 720.0f);
    EXPECT_FLOAT_EQ(text.getItem(0).colour[3], 0.5f) << "the copy keeps the text's alpha";
    EXPECT_FLOAT_EQ(text.getItem(0).colour[0], 0.0f);
    EXPECT_FLOAT_EQ(text.getItem(1).colour[0], 0.25f);
    EXPECT_FLOAT_EQ(text.getItem(1).sizeX, 2.0f);
}

TEST_F(TextManager, AddTextNamesAMissingOrWrongField)
{
    // The keys are searched with their quotes: a bare x would also be found inside the word text.
    const struct {
        const char* call;
        const char* key;
    } rows[] = {
        {"text:addText{x = 1, y = 1}", "\"text\""},
        {"text:addText{text = 'A', y = 1}", "\"x\""},
        {"text:addText{text = 'A', x = 1}", "\"y\""},
        {"text:addText{text = 'A', x = 1, y = 1, r = 'red'}", "\"r\""},
        {"text:addText{text = {}, x = 1, y = 1}", "\"text\""},
        {"text:addText('A')", "table"},
    };
    for (const auto& row : rows) {
        const std::string error = run(row.call);
        EXPECT_NE(error.find(row.key), std::string::npos) << row.call << ": " << error;
    }
    // None of the refused calls may leave an item behind, not even a copy queued before the bad
    // field was met.
    EXPECT_EQ(text.getCount(), 0);
}

TEST_F(TextManager, GrowsBy128AndKeepsItsCapacity)
{
    const float white[4] = {1, 1, 1, 1};
    EXPECT_EQ(text.getCapacity(), 128);
    // The first 128 items fill the starting capacity; the one at index 128 forces the growth, and
    // its text shows that it landed in the new space.
    for (int i = 0; i < 129; ++i)
        ASSERT_NE(text.queueText(std::to_string(i).c_str(), 0, 0, 1, 1, 0, white), nullptr);
    EXPECT_EQ(text.getCapacity(), 256);
    EXPECT_STREQ(text.getItem(128).text, "128");
    text.clear();
    EXPECT_EQ(text.getCount(), 0);
    EXPECT_EQ(text.getCapacity(), 256);
}

TEST_F(TextManager, LongTextsAreCutBetweenCharacters)
{
    const float white[4] = {1, 1, 1, 1};
    std::string longText;
    // 255 is odd, so a plain cut would keep half of the 128th character. The queue steps back to
    // 254 bytes, which is 127 whole characters; plain ASCII keeps all 255.
    while (longText.size() < 300)
        longText += "\xc3\xa9"; // two bytes each: 255 would split one
    text.queueText(longText.c_str(), 0, 0, 1, 1, 0, white);
    const std::string kept = text.getItem(0).text;
    EXPECT_EQ(kept.size(), 254u);
    EXPECT_EQ(kept, longText.substr(0, 254));
    longText = std::string(300, 'x');
    text.queueText(longText.c_str(), 0, 0, 1, 1, 0, white);
    EXPECT_EQ(strlen(text.getItem(1).text), 255u);
}

TEST_F(TextManager, DrawAllLaysEveryItemOutInOrder)
{
    tvtest::FakeBlobSource blobs;
    fonttest::addFont(blobs, "fixture", fonttest::fixtureFnt());
    CFontRenderer fonts(nullptr, &blobs, nullptr, nullptr, 1024);
    CFont* font = fonts.loadFontAs("fixture", "Body", 1.0f);
    // The font's pending load has to be finished before drawAll, which lays the texts out with it.
    fonts.updatePendingLoads();
    const float white[4] = {1, 1, 1, 1};
    // Each item stands 1/200 of the screen lower than the one before, so a glyph's y tells which
    // item it came from. 129 items also take the queue past its first growth.
    for (int i = 0; i < 129; ++i)
        text.queueText("AB", 0.0f, float(i) / 200.0f, 1, 1, 0, white);
    text.drawAll(&fonts, nullptr);
    // "AB" gives two glyphs, so entries 0 and 1 belong to the first item and entry 2 begins the
    // second.
    ASSERT_EQ(fonts.getBuffer().getCount(), 2 * 129) << "the default font draws every item";
    EXPECT_LT(fonts.getBuffer()[0].y0, fonts.getBuffer()[2].y0) << "queue order";
    fonts.unloadFont(font);
}

} // namespace

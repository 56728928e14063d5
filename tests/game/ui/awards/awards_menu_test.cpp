// The awards list: the times-earned text for 0, 1 and more (a hostile
// table text drawn as its key and the number, never as a printf format),
// the locked overlay and the pulsing padlock, the tint of rows not
// highlighted, plates on every visible row, getItem's userdata into the
// list (a change shows next frame; a stale one is a Lua error), and the
// icons' references.
#include "engine/asset/content/paStringTable.h"
#include "engine/ui/paDataFormat.h"
#include "engine/core/text/paFixedString.h"
#include "tests/game/ui/ui_widget_fixture.h"
#include "tests/support/ui/recording_text_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A string-table image of the pairs.
std::vector<uint8_t> stringTableImage(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // Layout: the number of pairs, then for each pair the key's length, the key, the text's length
    // and the text, with no terminators or padding. "EarnedOnce" with "Earned once" takes 4 + 10 +
    // 4 + 11 = 29 bytes.
    std::vector<uint8_t> out;
    // Writes the low byte first whatever the host's byte order: 260 becomes 4, 1, 0, 0.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    u32(uint32_t(pairs.size()));
    for (const auto& [key, text] : pairs) {
        u32(uint32_t(key.size()));
        out.insert(out.end(), key.begin(), key.end());
        u32(uint32_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}

// A six-row awards list at (100, 40) over recorded draws, with a string table that a test can swap
// for another. The sizes are chosen so that the expected positions can be worked out by hand from
// the values in SetUp.
class AwardsMenu : public gameuitest::UiWidgetTest {
protected:
    void SetUp() override
    {
        UiWidgetTest::SetUp();
        useTable("Earned %d times");
        menu = std::make_unique<CAwardsMenuWidget>(&aide(), 6);
        menu->setX(100);
        menu->setY(40);
        menu->rowHeight = 80;
        menu->w = 500;
        // Measured from the row's corner: row 0 has its icon's middle at (100 + 50, 40 + 40).
        menu->iconMidX = 50;
        menu->iconMidY = 40;
        menu->iconScale = 0.5f;
        menu->iconColourInactive = vec4(0.5f, 0.5f, 0.5f, 1);
        menu->lockX = 6;
        menu->lockY = 8;
        menu->lockPulseRate = 0.5f;
        // The times-earned text of row 0 starts at (100 + 100, 40 + 10), and the description one
        // descriptionTimesEarnedRowHeight lower, at y 70.
        menu->descriptionX = 100;
        menu->descriptionY = 10;
        menu->descriptionTimesEarnedRowHeight = 20;
        menu->descriptionColourNormal = vec4(1, 1, 1, 0.5f);
        menu->descriptionColourHighlighted = vec4(1, 1, 0, 1);
        menu->setTimesEarnedFont(fonts->test10);
        menu->setDescriptionFont(fonts->test20);
        // The plates are 100 tall for rows of 80, and 16 wide for a list of 500, so a test can see
        // that the height is kept while the width is stretched.
        menu->setRowTextures(texture("row", 16, 100), texture("rowHi", 16, 100));
        menu->setFrameTextures(texture("frame", 64, 64), texture("frameHi", 64, 64), texture("locked", 70, 70),
                               texture("lock", 20, 24));
        // Full fade at once, so the padlock's alpha below is the pulse's doing alone.
        menu->fadeIn(0);
    }
    void TearDown() override
    {
        // The menu gives up its textures while the engine that holds them still stands, and the
        // string table goes before the base fixture does.
        menu->dispose();
        menu.reset();
        releaseStringTable();
        UiWidgetTest::TearDown();
    }
    void useTable(const std::string& manyTimes)
    {
        // The old table goes first, so a key is answered by the new one. TimesEarned swaps tables
        // this way for every case.
        releaseStringTable();
        const auto image = stringTableImage(
            {{"HaveNotEarned", "Not earned yet"}, {"EarnedOnce", "Earned once"}, {"EarnedManyTimes", manyTimes}});
        ASSERT_TRUE(addStringTableImage(image.data(), image.size()));
    }
    // A null icon name makes an item without an icon. Otherwise the item takes over the new
    // reference texture() returns, so the caller has nothing to unload.
    CAwardsMenuItem item(int32_t timesEarned, const char* icon = "icon")
    {
        CAwardsMenuItem made;
        made.timesEarned = timesEarned;
        made.description = paString::fromCString("Take five wickets");
        if (icon)
            made.setIcon(texture(icon, 40, 30));
        return made;
    }
    std::vector<tvtest::ui::RecordedDraw> drawsOf(const char* name) const
    {
        // Compares the whole name, so "row" does not pick up "rowHi", nor "lock" "locked". The
        // result is a copy in drawing order and survives the next clear().
        std::vector<tvtest::ui::RecordedDraw> out;
        for (const auto& d : engine->aide().draws())
            if (d.texture == name)
                out.push_back(d);
        return out;
    }
    std::unique_ptr<CAwardsMenuWidget> menu;
};

TEST_F(AwardsMenu, TimesEarned)
{
    struct Case {
        int32_t times;
        const char* manyTimes; // the table's "EarnedManyTimes"
        const char* shown;
        bool locked;
    };
    // Counts of 0 and 1 have texts of their own, and any other count, negative ones too, goes
    // through the table's format. A format that is not plain text around a single bare %d or %i
    // gives the key and the number instead; even a width, as in %5d, is refused.
    const Case cases[] = {
        {0, "Earned %d times", "Not earned yet", true},
        {1, "Earned %d times", "Earned once", false},
        {5, "Earned %d times", "Earned 5 times", false},
        {-2, "Earned %d times", "Earned -2 times", false},
        {5, "%i%% done", "5% done", false},
        {5, "%s%n", "EarnedManyTimes 5", false},
        {5, "%d and %d", "EarnedManyTimes 5", false},
        {5, "no number", "EarnedManyTimes 5", false},
        {5, "trailing %", "EarnedManyTimes 5", false},
        {5, "%5d", "EarnedManyTimes 5", false},
    };
    for (const Case& c : cases) {
        useTable(c.manyTimes);
        // Leaves the new item as the only one, in row 0.
        menu->clearItems();
        menu->addItem(item(c.times));
        menu->setActiveItem(0, 1); // the award's row is not highlighted
        // Made before the update and anew for each case, so it holds the texts of this one frame.
        tvtest::ui::RecordingTextSink texts;
        aide().clear();
        menu->update(services(), 0);
        ASSERT_EQ(texts.texts().size(), 2u) << c.manyTimes;
        EXPECT_EQ(texts.texts()[0].text, c.shown) << c.manyTimes;
        EXPECT_EQ(texts.texts()[0].font, fonts->test10);
        EXPECT_EQ(texts.texts()[0].x, 200.0f);
        EXPECT_EQ(texts.texts()[0].y, 50.0f);
        EXPECT_EQ(texts.texts()[1].text, "Take five wickets");
        EXPECT_EQ(texts.texts()[1].y, 70.0f);
        EXPECT_EQ(texts.texts()[1].font, fonts->test20);
        // Only a count of exactly 0 locks an award: -2 shows neither overlay nor padlock.
        EXPECT_EQ(drawsOf("locked").size(), c.locked ? 1u : 0u) << c.times;
        EXPECT_EQ(drawsOf("lock").size(), c.locked ? 1u : 0u) << c.times;
    }
}

// The frame 64 square centred on (150, 80); the overlay at its corner with
// its own size; the padlock 6, 8 from there.
TEST_F(AwardsMenu, TheLockedAwardsPadlockPulsesOnTheHighlightedRow)
{
    menu->addItem(item(0));
    menu->setActiveItem(0, 0);
    // Both start outside the possible range of 0.2 to 1, so the first frame replaces them.
    float low = 2.0f, high = -1.0f;
    // 60 calls of 1/30 s make 2 s. At 0.5 s one way that is two full swings, enough to meet both
    // ends.
    for (int call = 0; call < 60; ++call) {
        aide().clear();
        menu->update(services(), 1.0f / 30.0f);
        const auto locked = drawsOf("locked");
        const auto lock = drawsOf("lock");
        ASSERT_EQ(lock.size(), 1u);
        EXPECT_EQ(locked[0].quad.x, 150.0f - 32.0f);
        EXPECT_EQ(locked[0].quad.y, 80.0f - 32.0f);
        EXPECT_EQ(locked[0].quad.w, 70.0f);
        EXPECT_EQ(lock[0].quad.x, 150.0f - 32.0f + 6.0f);
        EXPECT_EQ(lock[0].quad.y, 80.0f - 32.0f + 8.0f);
        EXPECT_EQ(lock[0].quad.w, 20.0f);
        EXPECT_EQ(lock[0].quad.h, 24.0f);
        const float a = lock[0].quad.alpha;
        // The pulse is mapped from 0..1 to 0.2..1, so the padlock never vanishes: a value of 0.5
        // gives 0.6.
        EXPECT_NEAR(a, menu->lockPulse().value * 0.8f + 0.2f, 1e-6f);
        low = std::min(low, a);
        high = std::max(high, a);
    }
    EXPECT_NEAR(low, 0.2f, 1e-5f) << "between 0.2 and 1 times the fade";
    EXPECT_NEAR(high, 1.0f, 1e-5f);
    // One way in lockPulseRate seconds (15 calls at 1/30).
    menu->update(services(), 0.5f);
    // A step as long as one whole way must stop right on an end, whichever way the pulse was
    // going. The comparison is exact, so an overshoot fails.
    const float v = menu->lockPulse().value;
    EXPECT_TRUE(v == 0.0f || v == 1.0f) << v;

    // Not highlighted: the padlock at the fade alone.
    menu->setActiveItem(0, 1);
    aide().clear();
    menu->update(services(), 0.25f);
    // 0.25 s is half a way, where a pulse still applied would most likely show as an alpha below
    // 1.
    EXPECT_EQ(drawsOf("lock")[0].quad.alpha, 1.0f);
}

TEST_F(AwardsMenu, PlatesOnEveryRowIconsTintedUnlessHighlighted)
{
    for (int i = 0; i < 3; ++i)
        menu->addItem(item(2));
    menu->setActiveItem(0, 1);
    aide().clear();
    menu->update(services(), 0);
    // Plates are drawn for the rows on display, with or without an item, while frames and icons
    // come only with items.
    const auto rows = drawsOf("row"), hi = drawsOf("rowHi");
    EXPECT_EQ(rows.size() + hi.size(), 6u) << "3 items and 6 rows: 6 plates";
    ASSERT_EQ(hi.size(), 1u);
    EXPECT_EQ(hi[0].quad.y, 40.0f + 80.0f - 10.0f) << "a plate 20 taller than the row sits 10 above it";
    EXPECT_EQ(hi[0].quad.w, 500.0f);
    EXPECT_EQ(aide().draws().back().texture, "icon") << "the highlighted row last";
    const auto icons = drawsOf("icon");
    ASSERT_EQ(icons.size(), 3u);
    // The highlighted row is drawn last, so the icons come as row 0, row 2, then row 1.
    EXPECT_EQ(icons[0].quad.white[0], 0.5f) << "inactive tint";
    EXPECT_EQ(icons[2].quad.white[0], 1.0f) << "highlighted: untinted";
    EXPECT_EQ(icons[0].quad.w, 20.0f) << "the icon's size times iconScale";
    // The icon is centred: 40 * 0.5 = 20 wide, so it starts 10 left of the middle at 150.
    EXPECT_EQ(icons[0].quad.x, 150.0f - 10.0f);
    EXPECT_EQ(drawsOf("frameHi").size(), 1u);
    EXPECT_EQ(drawsOf("frame").size(), 2u);
}

TEST_F(AwardsMenu, EveryCopyHoldsItsOwnIconReference)
{
    CTexture2* icon = texture("icon", 40, 30);
    // The base counts the reference texture() has just handed out. It is given back on the next
    // line, so the count stands at base - 1 until the item takes a new one.
    const int32_t base = icon->getRefCount();
    icon->unload();
    {
        // The block ends the script's item before the menu, so the two releases are checked apart.
        CAwardsMenuItem a = item(1);
        EXPECT_EQ(icon->getRefCount(), base);
        menu->addItem(a);
        menu->addItem(a);
        EXPECT_EQ(icon->getRefCount(), base + 2) << "the list's two copies and the script's item";
    }
    EXPECT_EQ(icon->getRefCount(), base + 1);
    menu->dispose();
    EXPECT_EQ(icon->getRefCount(), base - 1);
    // Disposing releases the icons but leaves the items in the list, now with a null icon. Indexes
    // start at 0 here and at 1 in Lua.
    EXPECT_EQ(menu->getItem(0)->getIcon(), nullptr);
}

TEST_F(AwardsMenu, LuaItemsAndStaleViews)
{
    openLua();
    // Makes the texture known to the engine, so the script can load it by name.
    texture("icon", 40, 30);
    // The variables are globals on purpose: the later run() calls go on using m, a and got.
    EXPECT_EQ(run(R"(
        m = CAwardsMenuWidget(aide, 6)
        m:loadRowBgTextures(engine, "row", "rowHi")
        m:loadIconFrameTextures(engine, "frame", "frameHi", "locked", "lock")
        m.descriptionTimesEarnedFont = test10
        assert(m.descriptionTimesEarnedFont == test10)
        a = CAwardsMenuItem()
        a:loadIcon(engine, "icon")
        a:setDescription(engine, "one two three four", 210, test20)
        a.timesEarned = 0
        a.name = "Hat-trick"
        m:addItem(a)
        assert(m.itemCount == 1)
        assert(m:getItem(0) == nil and m:getItem(2) == nil)
        got = m:getItem(1)
        assert(got.name == "Hat-trick" and got.icon ~= nil)
        got.timesEarned = 3
        assert(a.timesEarned == 0, "the list holds a copy")
        m:setActiveItem(1, 1)
        m:fadeIn(0)
    )"),
              "");
    // Made after the script and just before the one update whose texts are checked.
    tvtest::ui::RecordingTextSink texts;
    run("m:update(engine, 0)");
    ASSERT_EQ(texts.texts().size(), 2u);
    EXPECT_EQ(texts.texts()[0].text, "Earned 3 times") << "the change through getItem shows at the next frame";
    // "one two three" would be 13 * 20 = 260 wide, over 210, so the line breaks before "three";
    // "three four" is 200 and fits.
    EXPECT_EQ(texts.texts()[1].text, "one two \nthree four") << "wrapped at 210 in test20 (20 a character)";
    // The item was added with a count of 0, so the padlock goes only because the view's change
    // reached the list.
    EXPECT_TRUE(drawsOf("lock").empty());

    // Adding an item ends the views taken before it. Reading through one must raise an error that
    // names the class, which run() returns as text.
    const std::string stale = run("m:addItem(a) return got.timesEarned");
    EXPECT_NE(stale.find("CAwardsMenuItem"), std::string::npos) << "a view from before the list grew: " << stale;
    const std::string cleared = run("got = m:getItem(2) m:clearItems() return got.xp");
    EXPECT_NE(cleared.find("CAwardsMenuItem"), std::string::npos) << "a view from before a clear: " << cleared;
    // After the clear getItem(1) is nil, so a is added again: the list still works once its old
    // views have ended.
    EXPECT_EQ(run("m:addItem(m:getItem(1) or a) assert(m.itemCount == 1) m:dispose()"), "");
}

TEST(DataFormat, OnlyOneIntegerIsFilledIn)
{
    struct Case {
        const char* format;
        bool ok;
        const char* out;
    };
    // One bare %d or %i is required and %% stands for a percent sign, so "%%" alone is refused for
    // having no integer. A refusal also leaves the output empty.
    const Case cases[] = {{"X%d", true, "X7"},   {"%i!", true, "7!"},     {"100%% %d", true, "100% 7"},
                          {"%d%d", false, ""},   {"%s", false, ""},       {"%n", false, ""},
                          {"none", false, ""},   {"%", false, ""},        {"%ld", false, ""},
                          {"%-3d", false, ""},   {"%%", false, ""}};
    for (const Case& c : cases) {
        paFixedString260 out;
        EXPECT_EQ(formatDataWithInt(out, c.format, 7), c.ok) << c.format;
        EXPECT_STREQ(out.c_str(), c.out) << c.format;
    }
}

} // namespace

namespace {

// An attached scroll bar follows every add; paging moves the window by
// whole items within the list.
TEST_F(AwardsMenu, TheScrollBarFollowsTheListAndPagingStaysInIt)
{
    CScrollBarWidget bar(&aide());
    menu->setScrollBar(&bar);
    // Without icons, as only the list's indexes matter here.
    for (int i = 0; i < 9; ++i)
        menu->addItem(item(1, nullptr));
    EXPECT_EQ(bar.getTotal(), 9);
    menu->setActiveItem(0, 0);
    // Asks for 6 but can move only 9 - 6 = 3. It still returns true, because the window moved.
    EXPECT_TRUE(menu->scrollPage(6));
    EXPECT_EQ(menu->getStartIndex(), 3) << "at most item count - display count";
    EXPECT_FALSE(menu->scrollPage(6)) << "already at the end";
    EXPECT_TRUE(menu->scrollBy(-1));
    menu->clearItems();
    // Brings the highlight into line with the list after the clear, and an empty list has no valid
    // index.
    menu->scrollEnsureValid();
    EXPECT_EQ(menu->getHighlightIndex(), -1) << "nothing left to highlight";
}

} // namespace

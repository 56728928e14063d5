// The profile badge: the level and progress worked out from the experience
// (checked against a step-by-step accumulation of the level rule), its
// texts with thousands separators, the rank image named by a checked
// format, the draw (the progress line does not fade) and the unset badge.
#include "game/metagame/players/CPartyMemberStats.h"
#include "game/ui/players/CPartyMemberWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Drives one badge through its setters and reads back its computed texts, its recorded draws and
// its fader. SetUp gives it fonts, colours, positions and two loaded textures; a test then sets a
// name with an experience score and, where drawing matters, starts a fade and calls update with a
// time step. The rank image takes a longer path: a format and a score come first, then the
// resulting name is loaded and adopted. Badges made by script in Levels use the same engine
// double, so their texture references can be counted.
class PartyMember : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        engine->loadedTexture("rankbase", 64, 40);
        engine->loadedTexture("chip", 20, 10);
        // Level 4 is the one rank with an image here, so tests that load it use scores from 3720
        // to 5099, such as 5000.
        engine->loadedTexture("ranks/rank_4", 32, 32);
        badge = std::make_unique<CPartyMemberWidget>(&aide());
        badge->adoptTextures(engine->textures().load("rankbase"), engine->textures().load("chip"));
        badge->xpTextBaseStr = paString::fromCString("XP");
        badge->xpProgressBaseStr = paString::fromCString("Next");
        badge->xpFont.reset(fonts->test10);
        badge->xpProgressFont.reset(fonts->test10);
        badge->gamertagFont.reset(fonts->test20);
        // The three colours have full alpha, so the alpha of a recorded text shows the fade alone.
        badge->xpColour = vec4(1, 1, 1, 1);
        badge->xpProgressColour = vec4(0, 1, 0, 1);
        badge->gamertagColour = vec4(1, 0, 0, 1);
        // The other positions are offsets from this origin: rankX 16 is drawn at 216, xpProgressY
        // 40 at 140.
        badge->setX(200);
        badge->setY(100);
        badge->gamertagX = 300;
        badge->gamertagAlignRight = true;
        badge->xpTextX = 70;
        badge->xpTextY = 20;
        badge->xpProgressX = 70;
        badge->xpProgressY = 40;
        badge->rankX = 16;
        badge->chipX = 4;
    }
    void TearDown() override
    {
        // The badge was built on the base fixture's aide, so it is disposed of and destroyed
        // before the base tears down.
        badge->dispose();
        badge.reset();
        FrontEndTest::TearDown();
    }
    std::unique_ptr<CPartyMemberWidget> badge;
};

TEST_F(PartyMember, Levels)
{
    // The rule step by step: level 2 at 1200 points, each step 30 (n - 1)
    // larger than the one before.
    uint32_t start = 0, step = 1200;
    for (int32_t level = 1; level <= 60; ++level) {
        // First, middle and last score of the level, to catch an error of one at either threshold:
        // level 2 is tried at 1200, 1815 and 2429.
        for (uint32_t xp : {start, start + step / 2, start + step - 1}) {
            EXPECT_EQ(CPartyMemberStats::levelFromExperience(xp), level) << xp;
            uint32_t gained = 0, size = 0;
            ASSERT_TRUE(CPartyMemberStats::experienceProgressInLevel(xp, &gained, &size)) << xp;
            EXPECT_EQ(gained, xp - start) << xp;
            EXPECT_EQ(size, step) << xp;
        }
        // The start must move before the step grows. In the other order level 2 would begin at
        // 1230 instead of 1200.
        start += step;
        step += 30u * uint32_t(level);
    }
    EXPECT_EQ(start, 1151700u) << "the threshold of level 61";
    uint32_t gained = 7, size = 7;
    // Level 60 is the cap: from its end upwards the level stays 60 and the progress call returns
    // false, up to the largest uint32_t.
    for (uint32_t xp : {1151700u, 1151701u, 5000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CPartyMemberStats::levelFromExperience(xp), 60) << xp;
        EXPECT_FALSE(CPartyMemberStats::experienceProgressInLevel(xp, &gained, &size)) << xp;
    }

    // 5000 lies in level 4, which starts at 1200 + 1230 + 1290 = 3720 and is 1380 long, hence
    // 1,280 gained. In level 60 the last point still shows numbers; one more turns the progress
    // into a dash.
    const struct {
        uint32_t xp;
        int32_t level;
        const char* xpText;
        const char* progress;
    } cases[] = {
        {0, 1, "XP: 0", "Next: 0 / 1,200"},
        {1200, 2, "XP: 1,200", "Next: 0 / 1,230"},
        {2429, 2, "XP: 2,429", "Next: 1,229 / 1,230"},
        {5000, 4, "XP: 5,000", "Next: 1,280 / 1,380"},
        {1097400, 60, "XP: 1,097,400", "Next: 0 / 54,300"},
        {1151699, 60, "XP: 1,151,699", "Next: 54,299 / 54,300"},
        {1151700, 60, "XP: 1,151,700", "Next: -"},
        {2000000, 60, "XP: 2,000,000", "Next: -"},
    };
    for (const auto& c : cases) {
        badge->setPartyMemberInfo(paString::fromCString("Ann"), c.xp);
        EXPECT_EQ(badge->getLevel(), c.level) << c.xp;
        EXPECT_STREQ(badge->xpText(), c.xpText);
        EXPECT_STREQ(badge->xpProgressText(), c.progress);
    }

    // The rank image's name comes from a script's format: exactly one integer
    // conversion, never handed to printf.
    EXPECT_TRUE(badge->setRankTextureFormat(paString::fromCString("ranks/rank_%d")));
    // 8250 is the exact start of level 7: 1200 + 1230 + 1290 + 1380 + 1500 + 1650.
    badge->setPartyMemberInfo(paString::fromCString("Ann"), 8250);
    EXPECT_EQ(badge->getLevel(), 7);
    EXPECT_STREQ(badge->rankTextureName(), "ranks/rank_7");
    // In turn: a string conversion, two integers, a conversion that writes to memory in printf, a
    // field width, and no conversion at all.
    for (const char* refused : {"ranks/%s", "ranks/%d_%d", "ranks/%n", "ranks/%5d", "ranks/plain"})
        EXPECT_FALSE(badge->setRankTextureFormat(paString::fromCString(refused))) << refused;
    EXPECT_STREQ(badge->getRankTextureFormat().c_str(), "ranks/rank_%d") << "a refused format changes nothing";

    openHub();
    // run returns the script's error message, or an empty string on success, so a refused format
    // must surface as a Lua error.
    EXPECT_NE(run(R"(
        local w = native.CPartyMemberWidget(aide)
        w.rankTextureFormat = "ranks/%s"
    )")
                  .find("is not a name format with exactly one integer conversion"),
              std::string::npos);
    // 3720 is the first score of level 4, so the script's badge needs the image the fixture has
    // loaded. It must call dispose for the reference count below to fall back to 1.
    ASSERT_EQ(run(R"(
        local w = native.CPartyMemberWidget(aide)
        w.rankTextureFormat = "ranks/rank_%d"
        w:setPartyMemberInfo(engine, "Bo", 3720)
        result = w.rankTextureFormat
        w:dispose()
    )"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "result"), "ranks/rank_%d");
    EXPECT_EQ(refsOf("ranks/rank_4"), 1) << "only the fixture's own: the script's badge gave its rank image back";
    // Experience is unsigned in C++; wrapped to uint32_t, -1 would become the largest score and
    // show level 60.
    EXPECT_NE(run(R"(native.CPartyMemberWidget(aide):setPartyMemberInfo(engine, "Bo", -1))").find("experience points"),
              std::string::npos);
}

TEST_F(PartyMember, DrawsTheBadgeAndKeepsTheProgressLineUnfaded)
{
    ASSERT_TRUE(badge->setRankTextureFormat(paString::fromCString("ranks/rank_%d")));
    badge->setPartyMemberInfo(paString::fromCString("Ann"), 5000);
    badge->adoptRankTexture(engine->textures().load(badge->rankTextureName()));
    badge->fadeIn(1.0f);
    // Half a second into a one-second fade gives the alpha of 0.5 expected below.
    badge->update(services(), 0.5f);
    const auto& draws = aide().draws();
    ASSERT_EQ(draws.size(), 2u) << "rank base and rank image; the chip is off";
    EXPECT_EQ(draws[0].texture, "rankbase");
    EXPECT_EQ(draws[0].quad.x, 200.0f);
    EXPECT_EQ(draws[0].quad.w, 64.0f);
    EXPECT_EQ(draws[0].quad.h, 40.0f);
    EXPECT_FLOAT_EQ(draws[0].quad.alpha, 0.5f);
    EXPECT_EQ(draws[1].texture, "ranks/rank_4");
    EXPECT_EQ(draws[1].quad.x, 216.0f);
    const auto t = texts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text, "Ann");
    EXPECT_FLOAT_EQ(t[0].x, 500.0f - 3 * 20.0f) << "right-aligned: ends at x + gamertagX in its own font";
    EXPECT_FLOAT_EQ(t[0].colour.w, 0.5f);
    EXPECT_EQ(t[1].text, "XP: 5,000");
    EXPECT_FLOAT_EQ(t[1].colour.w, 0.5f);
    EXPECT_EQ(t[2].text, "Next: 1,280 / 1,380");
    EXPECT_FLOAT_EQ(t[2].x, 270.0f);
    EXPECT_FLOAT_EQ(t[2].y, 140.0f);
    EXPECT_FLOAT_EQ(t[2].colour.w, 1.0f) << "the progress line does not fade";

    badge->chipEnabled = true;
    aide().clear();
    // A zero time step draws again without moving the fader; the cleared recorder then holds this
    // one update.
    badge->update(services(), 0.0f);
    ASSERT_EQ(aide().draws().size(), 3u);
    // The chip goes between the rank base and the rank image, so the rank image moves to index 2.
    EXPECT_EQ(aide().draws()[1].texture, "chip");
    EXPECT_EQ(aide().draws()[1].quad.x, 204.0f);
}

TEST_F(PartyMember, UnsetBadgeDrawsNothingAndStandsStill)
{
    badge->setPartyMemberInfo(paString::fromCString("Ann"), 10);
    badge->fadeIn(1.0f);
    badge->update(services(), 0.25f);
    badge->unsetPartyMember();
    aide().clear();
    clearTexts();
    badge->update(services(), 0.25f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_TRUE(texts().empty());
    EXPECT_FLOAT_EQ(badge->getFaderProgress(), 0.25f) << "the fader stands still while the name is empty";
    badge->setPartyMemberInfo(paString::fromCString("Ann"), 10);
    // The fade resumes from 0.25 where it stopped; the quarter second spent unset is not made up.
    badge->update(services(), 0.25f);
    EXPECT_FLOAT_EQ(badge->getFaderProgress(), 0.5f);
    // Not loaded: nothing either.
    engine->heldTexture("chip_pending");
    // One pending texture holds back the whole badge: the rank base is loaded, yet it is not drawn
    // either.
    badge->adoptTextures(engine->textures().load("rankbase"), engine->textures().load("chip_pending"));
    aide().clear();
    badge->update(services(), 0.25f);
    EXPECT_TRUE(aide().draws().empty());
}

} // namespace

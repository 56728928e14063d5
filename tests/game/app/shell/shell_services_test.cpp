// What scripts reach of the shell's small services: the home folder, the
// mouse cursor, the game information record, the front-end return
// parameters, the easter egg and the frame-rate display.
#include "tests/game/app/app_lua_support.h"

#include "engine/asset/blob/CBlobManager.h"
#include "tests/support/ui/recording_text_sink.h"
#include "game/app/shell/detail/CFrontendReturnParams.h"
#include "game/app/party/CPartyMember.h"
#include "game/app/shell/detail/paEasterEgg.h"
#include "game/app/shell/paFrameRateDisplay.h"
#include "platform/sys/shell_testing.h"
#include "platform/win/cursor.h"
#include "tests/support/env.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/fifo.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

class ShellScripts : public AppLuaFixture {
protected:
    void SetUp() override { start({"app"}, TV_APP_TEST_SCRIPTS); }

    tvtest::TempDir home{"tv_shell"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configEnv{"XDG_CONFIG_HOME", home / "config"};
};

class HomeFolderScripts : public ShellScripts {};

TEST_F(HomeFolderScripts, GetReturnsTheHomeFolderAndCreatesIt)
{
    EXPECT_EQ(tvtest::evalLua(L, "native.CHomeFolder.get()"), home / "Documents/My Games/Tervalon");
    EXPECT_TRUE(std::filesystem::is_directory(home / "Documents/My Games/Tervalon"));
    EXPECT_FALSE(std::filesystem::exists(home / "Documents/My Games/Tervalon/textures"));
}

class MouseCursor : public ShellScripts {};

TEST_F(MouseCursor, SetCursorTakesTheTwoStylesAndIgnoresAnythingElse)
{
    const struct {
        const char* argument;
        plat::CursorShape before;
        plat::CursorShape after;
    } cases[] = {
        {"native.MouseStyle.MouseHand", plat::CursorShape::Arrow, plat::CursorShape::Hand},
        {"native.MouseStyle.MouseArrow", plat::CursorShape::Hand, plat::CursorShape::Arrow},
        {"native.MouseStyle.Count", plat::CursorShape::Hand, plat::CursorShape::Hand},
        {"2", plat::CursorShape::Arrow, plat::CursorShape::Arrow},
        {"-1", plat::CursorShape::Hand, plat::CursorShape::Hand},
        {"1", plat::CursorShape::Arrow, plat::CursorShape::Hand},
    };
    for (const auto& c : cases) {
        plat::setCursorShape(c.before);
        EXPECT_EQ(tvtest::runLua(L, std::string("native.CMouse.setCursor(") + c.argument + ")"), "") << c.argument;
        EXPECT_EQ(plat::cursorShape(), c.after) << c.argument;
    }
    EXPECT_NE(tvtest::runLua(L, "native.CMouse.setCursor('MouseHand')"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CMouse.setCursor()"), "");
    plat::setCursorShape(plat::CursorShape::Arrow);
}

class GameInfo : public ShellScripts {};

TEST_F(GameInfo, ANewRecordIsNotInAMatchAndTheFlagRoundTrips)
{
    EXPECT_EQ(tvtest::evalLua(L, "native.CGameInfo().matchInProgress"), "false");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local info = native.CGameInfo()
        info.matchInProgress = true
        assert(info.matchInProgress == true)
        info.matchInProgress = false
        assert(info.matchInProgress == false)
    )lua"), "");
}

// ---- Front-end return parameters ------------------------------------------------------

class FrontendReturnParams : public ShellScripts {};

TEST_F(FrontendReturnParams, DefaultsAsScriptsSeeThem)
{
    const std::pair<const char*, const char*> defaults[] = {
        {"partyMember", "nil"},       {"saveFilename", "nil"},   {"saveGiveOverwriteWarning", "false"},
        {"forcedMatchLoss", "false"}, {"competitionIndex", "0"}, {"roundIndex", "0"},
        {"matchIndex", "0"},          {"activeItemIndex", "0"},  {"daysFromStartOfTour", "255"},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(tvtest::evalLua(L, std::string("native.CFrontendReturnParams().") + name), value) << name;
    // Natively the indices are -1 (none).
    const CFrontendReturnParams params;
    EXPECT_EQ(params.competitionIndex, -1);
    EXPECT_EQ(params.daysFromStartOfTour, 255);
}

TEST_F(FrontendReturnParams, PropertiesRoundTrip)
{
    CPartyMember member;
    luaPushObjectPointer(L, &g_CPartyMemberClassInfo, &member);
    lua_setglobal(L, "member");
    const struct {
        const char* name;
        const char* written;
        const char* read;
    } cases[] = {
        {"competitionIndex", "3", "3"},
        {"roundIndex", "1", "1"},
        {"matchIndex", "0", "0"}, // 0 in Lua is none again
        {"activeItemIndex", "12", "12"},
        {"daysFromStartOfTour", "300", "44"}, // truncated to 8 bits
        {"daysFromStartOfTour", "7", "7"},
        {"saveFilename", "'career_1'", "career_1"},
        {"saveFilename", "nil", "nil"},
        {"saveGiveOverwriteWarning", "true", "true"},
        {"forcedMatchLoss", "true", "true"},
        {"partyMember", "member", "true"},
        {"partyMember", "nil", "false"},
    };
    for (const auto& c : cases) {
        const std::string code = std::string("local p = native.CFrontendReturnParams(); p.") + c.name + " = " +
                                 c.written + "; result = p." + c.name +
                                 (std::string(c.name) == "partyMember" ? " == member" : "");
        ASSERT_EQ(tvtest::runLua(L, code), "") << c.name;
        EXPECT_EQ(tvtest::evalLua(L, "result"), c.read) << c.name << " = " << c.written;
    }
    EXPECT_NE(tvtest::runLua(L, "native.CFrontendReturnParams().partyMember = {}"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CFrontendReturnParams().competitionIndex = 'x'"), "");
}

TEST_F(FrontendReturnParams, ASavedNameOutlivesTheScriptsString)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        params = native.CFrontendReturnParams()
        params.saveFilename = "slot" .. tostring(40 + 2)
    )lua"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(tvtest::evalLua(L, "params.saveFilename"), "slot42");
}

// ---- The easter egg ------------------------------------------------------------------------

class EasterEgg : public ShellScripts {};

TEST_F(EasterEgg, CopiesBothPicturesAndOpensThem)
{
    tvtest::FakeBlobSource blobs;
    blobs.add("screenshots/bingo.jpg", {{'J', 'P', 'G', '1'}, {'!'}, 2, kBlobDone});
    blobs.add("screenshots/bingo-close.jpg", {{'J', 'P', 'G', '2'}, {}, 0, kBlobDone});
    plat::testing::ShellRecord shell;
    EXPECT_EQ(copyScreenshotToMyPicturesAndOpenExplorer(&blobs), 2);
    const std::string folder = home / "Pictures/Tervalon";
    EXPECT_EQ(tvtest::readText(folder + "/bingo.jpg"), "JPG1!");
    EXPECT_EQ(tvtest::readText(folder + "/bingo-close.jpg"), "JPG2");
    EXPECT_EQ(shell.opened(), (std::vector<std::string>{folder + "/bingo.jpg", folder + "/bingo-close.jpg"}));
}

TEST_F(EasterEgg, APictureThatCannotBeReadIsSkipped)
{
    tvtest::FakeBlobSource blobs;
    // bingo.jpg is missing; bingo-close.jpg fails to read.
    blobs.add("screenshots/bingo-close.jpg", {{'J'}, {}, 1, kBlobCancelled});
    plat::testing::ShellRecord shell;
    EXPECT_EQ(copyScreenshotToMyPicturesAndOpenExplorer(&blobs), 0);
    EXPECT_TRUE(shell.opened().empty());
    EXPECT_FALSE(std::filesystem::exists(home / "Pictures/Tervalon/bingo-close.jpg"));
}

// A FIFO where a picture goes would hold its open until a reader came.
TEST_F(EasterEgg, AFifoInAPicturesPlaceIsSkippedWithoutWaiting)
{
    tvtest::FakeBlobSource blobs;
    blobs.add("screenshots/bingo.jpg", {{'J', 'P', 'G', '1'}, {}, 0, kBlobDone});
    blobs.add("screenshots/bingo-close.jpg", {{'J', 'P', 'G', '2'}, {}, 0, kBlobDone});
    const std::string folder = home / "Pictures/Tervalon";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(tvtest::makeFifo(folder + "/bingo.jpg"));
    plat::testing::ShellRecord shell;
    int32_t copied = -1;
    EXPECT_TRUE(tvtest::returnsWithin([&] { copied = copyScreenshotToMyPicturesAndOpenExplorer(&blobs); },
                                      {folder + "/bingo.jpg"}));
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(shell.opened(), std::vector<std::string>{folder + "/bingo-close.jpg"});
}

TEST_F(EasterEgg, ScriptsPassTheBlobManager)
{
    tvtest::FakeBlobSource blobs;
    blobs.add("screenshots/bingo.jpg", {{'1'}, {}, 0, kBlobDone});
    luaPushObjectPointer(L, &g_CBlobManagerClassInfo, static_cast<CBlobManager*>(&blobs));
    lua_setglobal(L, "blobs");
    plat::testing::ShellRecord shell;
    EXPECT_EQ(tvtest::runLua(L, "native.EasterEgg.copyScreenshotToMyPicturesAndOpenExplorer(blobs)"), "");
    EXPECT_EQ(shell.opened().size(), 1u);
    EXPECT_NE(tvtest::runLua(L, "native.EasterEgg.copyScreenshotToMyPicturesAndOpenExplorer({})"), "");
}

// ---- The frame-rate display ----------------------------------------------------------------

TEST(FrameRateDisplay, ShowsTheRateOnceASecondInGreenOrRed)
{
    const struct {
        int fps;
        const char* text;
        float colour[4];
    } cases[] = {
        {30, "30.0", {0.0f, 0.7f, 0.0f, 1.0f}},
        {26, "26.0", {0.0f, 0.7f, 0.0f, 1.0f}},
        {24, "24.0", {0.7f, 0.0f, 0.0f, 1.0f}},
        {20, "20.0", {0.7f, 0.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        paFrameRateDisplay display;
        tvtest::ui::RecordingTextSink drawn;
        display.update(1.0f / float(c.fps), nullptr);
        ASSERT_EQ(drawn.texts().size(), 1u);
        EXPECT_EQ(drawn.texts()[0].text, "-") << "before the first second";
        EXPECT_EQ(drawn.texts()[0].colour.x + drawn.texts()[0].colour.y + drawn.texts()[0].colour.z, 3.0f);
        // Two seconds of steady frames: the text changes once a second.
        for (int i = 1; i < 2 * c.fps + 2; ++i)
            display.update(1.0f / float(c.fps), nullptr);
        const tvtest::ui::RecordedText last = drawn.texts().back();
        EXPECT_EQ(last.text, c.text) << c.fps;
        const float got[4] = {last.colour.x, last.colour.y, last.colour.z, last.colour.w};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], c.colour[k]) << c.fps << " channel " << k;
        EXPECT_EQ(drawn.texts().size(), size_t(2 * c.fps + 2)) << "drawn every frame";
        EXPECT_EQ(last.x, 1040.0f);
        EXPECT_EQ(last.y, 200.0f);
        EXPECT_EQ(last.scale, 2.0f);
        EXPECT_TRUE(last.shadow);
    }
}

TEST(FrameRateDisplay, TheApplicationsDisplayExistsFromCreationToShutdown)
{
    tvtest::ui::RecordingTextSink drawn;
    updateFrameRateDisplay(0.5f, nullptr); // none yet: nothing drawn
    EXPECT_EQ(drawn.texts().size(), 0u);
    createFrameRateDisplay();
    ASSERT_NE(getFrameRateDisplay(), nullptr);
    updateFrameRateDisplay(0.5f, nullptr);
    updateFrameRateDisplay(0.5f, nullptr);
    ASSERT_EQ(drawn.texts().size(), 2u);
    EXPECT_EQ(drawn.texts()[1].text, "2.0");
    destroyFrameRateDisplay();
    EXPECT_EQ(getFrameRateDisplay(), nullptr);
}

} // namespace

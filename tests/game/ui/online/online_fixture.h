/*
 * Opens scripting for the list tests and picks out of a recorded frame the texts and draws a test
 * wants to check. A test that runs scripts calls openOnlineLua() first, because that is what sets
 * L; the other helpers do not need it. Draws are read from the engine's aide and texts from a sink
 * the test passes in, both in recorded order, so tests can index the results.
 */
#pragma once
// The online lists' fixture: the front-end widget fixture with, on request,
// a Lua state holding the leaderboard and custom-match classes (as globals
// too) and the globals "engine", "aide" and "test10".
#include "engine/ui/paVirtualScreenText.h"
#include "game/online/CLeaderboardRow.h"
#include "game/online/CSessionSearchResults.h"
#include "game/ui/online/CCustomMatchResultsMenuWidget.h"
#include "game/ui/online/CLeaderboardMenuWidget.h"
#include "game/ui/online/CSharingPlayerMenuWidget.h"
#include "game/ui/online/CSharingTeamMenuWidget.h"
#include "tests/game/ui/ui_widget_fixture.h"
#include "tests/support/ui/recording_text_sink.h"

#include <string>
#include <vector>

namespace onlinetest {

class OnlineListTest : public gameuitest::UiWidgetTest {
protected:
    void openOnlineLua()
    {
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterVec4(scope);
            luaRunClassRegistration(scope, g_CTexture2Registration);
            luaRunClassRegistration(scope, g_CFontRegistration);
            luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
            luaRunClassRegistration(scope, g_CLeaderboardMenuWidgetRegistration);
            luaRunClassRegistration(scope, g_CCustomMatchResultsMenuWidgetRegistration);
            luaRegisterCSharingTeamMenuItem(scope);
            luaRegisterCSharingTeamMenuWidget(scope);
            luaRegisterCSharingPlayerMenuItem(scope);
            luaRegisterCSharingPlayerMenuWidget(scope);
        });
        engine->push(L);
        lua_setglobal(L, "engine");
        // The cast yields the address of the CTextureDrawAide part, matching the class info pushed
        // with it; the recording aide's own address could differ.
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&engine->aide()));
        lua_setglobal(L, "aide");
        luaPushObjectPointer(L, &g_CFontClassInfo, fonts->test10);
        lua_setglobal(L, "test10");
        // Copies the registered classes out of "native", so scripts can write CLeaderboardRow()
        // without a prefix. It runs last, once L and its classes exist.
        EXPECT_EQ(run("for name, value in pairs(native) do _G[name] = value end"), "");
    }
    // The recorded texts that read exactly `text`.
    static std::vector<tvtest::ui::RecordedText> textsReading(const tvtest::ui::RecordingTextSink& sink,
                                                              const std::string& text)
    {
        std::vector<tvtest::ui::RecordedText> out;
        for (const auto& t : sink.texts())
            if (t.text == text)
                out.push_back(t);
        return out;
    }
    std::vector<tvtest::ui::RecordedDraw> drawsOf(const char* name) const
    {
        std::vector<tvtest::ui::RecordedDraw> out;
        for (const auto& d : engine->aide().draws())
            if (d.texture == name)
                out.push_back(d);
        return out;
    }
    float widthOf(const std::string& text) const
    {
        // Measures in test10 at scale 1, so the result fits only text drawn in that font, not a
        // highlighted row in test20.
        return measureTextWidthVirtual(fonts->renderer(), text.c_str(), fonts->test10, 1.0f);
    }
};

} // namespace onlinetest

#pragma once
// The competition views' fixture: the front-end widgets' fixture, with a
// Lua state holding the competition views' classes (as globals too) and a
// count of a texture's references.
#include "game/ui/competitions/CEventCalendarWidget.h"
#include "game/ui/competitions/CKnockoutWidget.h"
#include "game/ui/competitions/CLadderMenuWidget.h"
#include "game/ui/competitions/CTournamentWidget.h"
#include "tests/game/ui/ui_widget_fixture.h"

namespace competitiontest {

class CompetitionTest : public gameuitest::UiWidgetTest {
protected:
    void openCompetitionLua()
    {
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterVec2(scope);
            luaRegisterVec4(scope);
            luaRunClassRegistration(scope, g_CTexture2Registration);
            luaRunClassRegistration(scope, g_CFontRegistration);
            luaRunClassRegistration(scope, g_CEventCalendarWidgetRegistration);
            luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
            luaRegisterCLadderMenuWidget(scope);
            luaRegisterCKnockoutWidget(scope);
            luaRunClassRegistration(scope, g_CTournamentWidgetRegistration);
        });
        engine->push(L);
        lua_setglobal(L, "engine");
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&engine->aide()));
        lua_setglobal(L, "aide");
        luaPushObjectPointer(L, &g_CFontClassInfo, fonts->test10);
        lua_setglobal(L, "test10");
        EXPECT_EQ(run("for name, value in pairs(native) do _G[name] = value end"), "");
    }
    // The references others hold to a texture made here: less the one
    // this look-up takes and the one the engine double keeps.
    int32_t refsOf(const char* name)
    {
        CTexture2* t = engine->textures().getByCString(name, 1);
        const int32_t refs = t->getRefCount() - 2;
        t->unload();
        return refs;
    }
    // A loaded texture the manager keeps, with no reference for the caller.
    void made(const char* name, int32_t width, int32_t height) { texture(name, width, height)->unload(); }
};

} // namespace competitiontest

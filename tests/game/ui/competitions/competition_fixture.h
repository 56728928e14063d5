#pragma once
// The competition views' fixture: the front-end widgets' fixture, with its
// Lua state holding the competition views' classes too, and a count of a
// texture's references.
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
        openLua([](paLuaTableScope& scope) {
            luaRunClassRegistration(scope, g_CEventCalendarWidgetRegistration);
            luaRegisterCLadderMenuWidget(scope);
            luaRegisterCKnockoutWidget(scope);
            luaRunClassRegistration(scope, g_CTournamentWidgetRegistration);
        });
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

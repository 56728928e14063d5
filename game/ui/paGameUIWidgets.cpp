#include "game/ui/paGameUIWidgets.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/UserId.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "game/ui/CGameUIRenderAide.h"
#include "game/ui/cards/CInningsSummaryWidget.h"
#include "game/ui/chrome/CPageTitleWidget.h"
#include "game/ui/chrome/CScreenTitleWidget.h"
#include "game/ui/clubs/CClubMenuWidget.h"
#include "game/ui/clubs/CClubVSMenuWidget.h"
#include "game/ui/clubs/CPlayerMenuWidget.h"
#include "game/ui/clubs/paClubMenuPopulation.h"
#include "game/ui/clubs/paPlayerManagerLists.h"
#include "game/ui/colours/CColourSwatchWidget.h"
#include "game/ui/competitions/CKnockoutWidget.h"
#include "game/ui/competitions/CLadderMenuWidget.h"
#include "game/ui/competitions/paCompetitionTables.h"
#include "game/ui/gauges/CSnickoWidget.h"
#include "game/ui/lists/CAlertOptionMenuWidget.h"
#include "game/ui/lists/CButtonMenuWidget.h"
#include "game/ui/lists/CGameMenuWidget.h"
#include "game/ui/notices/CNotificationWidget.h"
#include "game/ui/online/CSharingPlayerMenuItem.h"
#include "game/ui/online/CSharingPlayerMenuWidget.h"
#include "game/ui/online/CSharingTeamMenuItem.h"
#include "game/ui/online/CSharingTeamMenuWidget.h"
#include "game/ui/players/CPartyMemberWidget.h"
#include "game/ui/players/CPlayerCompareWidget.h"
#include "game/ui/tables/CMultiColumnMenuWidget.h"

namespace {

void runButtonMenuRegistrations(paLuaTableScope& scope)
{
    luaRegisterCButtonMenuItem(scope);
    luaRegisterCButtonMenuWidget(scope);
}

// Then the club manager's fill of the menu, which needs the menu's class.
void runClubMenuRegistrations(paLuaTableScope& scope)
{
    luaRegisterCClubMenuItem(scope);
    luaRegisterCClubMenuWidget(scope);
    luaRegisterClubMenuPopulation(scope);
}

void runClubVsMenuRegistrations(paLuaTableScope& scope)
{
    luaRegisterCClubVSMenuItem(scope);
    luaRegisterCClubVSMenuWidget(scope);
}

// Then the player manager's members that fill the menu and the statistics
// tables, which need the menu's class.
void runPlayerMenuRegistrations(paLuaTableScope& scope)
{
    luaRegisterCPlayerMenuItem(scope);
    luaRegisterCPlayerMenuWidget(scope);
    luaRegisterPlayerManagerLists(scope);
    luaRegisterCompetitionTables(scope);
}

void runInningsSummaryRegistration(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CInningsSummaryWidgetRegistration);
}

// The row classes first: the menu's methods take and hand back rows.
void runMultiColumnRegistration(paLuaTableScope& scope)
{
    luaRegisterCColumnData(scope);
    luaRegisterCMultiColumnMenuItem(scope);
    luaRegisterCMultiColumnMenuWidget(scope);
}

// The sharing lists hold user ids: that class is asked for first (it has
// run by now, so the request changes nothing).
void runSharingPlayerRegistrations(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRegisterCSharingPlayerMenuItem(scope);
    luaRegisterCSharingPlayerMenuWidget(scope);
}

void runSharingTeamRegistrations(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRegisterCSharingTeamMenuItem(scope);
    luaRegisterCSharingTeamMenuWidget(scope);
}

// On the start-up list: the application adds the party member's members to
// the class there.
void runPartyMemberRegistration(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPartyMemberWidgetRegistration);
}

void runSnickoRegistration(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRegisterCSnickoWidget(scope);
}

struct paGameWidgetRow {
    const char* name;
    // Null until the row's classes are built.
    void (*registration)(paLuaTableScope& scope);
};

// In this order; each row registers its item or style classes, then its widget.
constexpr paGameWidgetRow kGameWidgetRows[] = {
    {"alert option menu", luaRegisterCAlertOptionMenuWidget},
    {"button menu", runButtonMenuRegistrations},
    {"club menu", runClubMenuRegistrations},
    {"club-versus menu", runClubVsMenuRegistrations},
    {"colour swatch", luaRegisterCColourSwatchWidget},
    {"game menu", luaRegisterCGameMenuWidget},
    {"HUD render aide", luaRegisterCGameUIRenderAide},
    {"innings summary", runInningsSummaryRegistration},
    {"knockout", luaRegisterCKnockoutWidget},
    {"ladder menu", luaRegisterCLadderMenuWidget},
    {"multi-column menu", runMultiColumnRegistration},
    {"notification", luaRegisterCNotificationWidget},
    {"page title", luaRegisterCPageTitleWidget},
    {"party member", runPartyMemberRegistration},
    {"player compare", luaRegisterCPlayerCompareWidget},
    {"player menu", runPlayerMenuRegistrations},
    {"screen title", luaRegisterCScreenTitleWidget},
    {"sharing player menu", runSharingPlayerRegistrations},
    {"sharing team menu", runSharingTeamRegistrations},
    {"snicko", runSnickoRegistration},
};
static_assert(sizeof kGameWidgetRows / sizeof kGameWidgetRows[0] == 20, "the hub has twenty rows, in a fixed order");

// The reference the call takes is the scripts' to give back.
CTexture2* createFrontendUtilTextureForScripts(CEngineServices* engine)
{
    CTexture2* texture = CreateFrontendUtilTexture(engine);
    return texture ? texture->manager()->handToScripts(texture) : nullptr;
}

} // namespace

void registerGameWidgetClasses(paLuaTableScope& scope)
{
    luaAddFunction(scope, "CreateFrontendUtilTexture", &createFrontendUtilTextureForScripts);
    for (const paGameWidgetRow& row : kGameWidgetRows)
        if (row.registration)
            row.registration(scope);
}

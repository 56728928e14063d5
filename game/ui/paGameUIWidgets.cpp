#include "game/ui/paGameUIWidgets.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/UserId.h"
#include "engine/sceneasset/frame/CHotSpotFilter.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "game/ui/CGameUIRenderAide.h"
#include "game/ui/cards/CInningsSummaryWidget.h"
#include "game/ui/chrome/CPageTitleWidget.h"
#include "game/ui/colours/CColourSwatchWidget.h"
#include "game/ui/chrome/CScreenTitleWidget.h"
#include "game/ui/lists/CAlertOptionMenuWidget.h"
#include "game/ui/lists/CButtonMenuWidget.h"
#include "game/ui/lists/CGameMenuWidget.h"
#include "game/ui/notices/CNotificationWidget.h"
#include "game/ui/players/CPartyMemberWidget.h"
#include "game/ui/players/CPlayerCompareWidget.h"
#include "game/ui/tables/CMultiColumnMenuWidget.h"

namespace {

void runButtonMenuRegistrations(paLuaTableScope& scope)
{
    luaRegisterCButtonMenuItem(scope);
    luaRegisterCButtonMenuWidget(scope);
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
void runSharingRegistrations(paLuaTableScope& scope) { luaRunClassRegistration(scope, g_UserIdRegistration); }

// On the start-up list: the application adds the party member's members to
// the class there.
void runPartyMemberRegistration(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPartyMemberWidgetRegistration);
}

void runSnickoRegistration(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CSnickoWidgetRegistration);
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
    {"club menu", nullptr},
    {"club-versus menu", nullptr},
    {"colour swatch", luaRegisterCColourSwatchWidget},
    {"game menu", luaRegisterCGameMenuWidget},
    {"HUD render aide", luaRegisterCGameUIRenderAide},
    {"innings summary", runInningsSummaryRegistration},
    {"knockout", nullptr},
    {"ladder menu", nullptr},
    {"multi-column menu", runMultiColumnRegistration},
    {"notification", luaRegisterCNotificationWidget},
    {"page title", luaRegisterCPageTitleWidget},
    {"party member", runPartyMemberRegistration},
    {"player compare", luaRegisterCPlayerCompareWidget},
    {"player menu", nullptr},
    {"screen title", luaRegisterCScreenTitleWidget},
    {"sharing player menu", runSharingRegistrations},
    {"sharing team menu", runSharingRegistrations},
    {"snicko", runSnickoRegistration},
};
static_assert(sizeof kGameWidgetRows / sizeof kGameWidgetRows[0] == 20, "the hub has twenty rows, in a fixed order");

} // namespace

void registerGameWidgetClasses(paLuaTableScope& scope)
{
    luaAddFunction(scope, "CreateFrontendUtilTexture", &CreateFrontendUtilTexture);
    for (const paGameWidgetRow& row : kGameWidgetRows)
        if (row.registration)
            row.registration(scope);
}

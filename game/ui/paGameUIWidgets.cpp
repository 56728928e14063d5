#include "game/ui/paGameUIWidgets.h"

#include "engine/luabind/paLuaClassInfo.h"
#include "game/ui/CBattingScorecardWidget.h"
#include "game/ui/CBowlingScorecardWidget.h"
#include "game/ui/CInningsSummaryWidget.h"

void luaRegisterGameUIWidgets(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBattingScorecardWidgetRegistration);
    luaRunClassRegistration(scope, g_CBowlingScorecardWidgetRegistration);
    luaRunClassRegistration(scope, g_CInningsSummaryWidgetRegistration);
}

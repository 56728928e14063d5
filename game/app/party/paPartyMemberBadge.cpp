// What the profile badge (CPartyMemberWidget, in the game UI below this
// library) knows of a party member: its current name and its experience
// points. The badge's members that take a member are added to its class here,
// where the member's class is.
#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "game/app/party/CPartyMember.h"
#include "game/ui/players/CPartyMemberWidget.h"

#include <cstdint>

namespace {

paString partyMemberBadgeName(const CPartyMember& member) { return member.getName(); }

void partyMemberBadgeSet(CPartyMemberWidget& widget, lua_State* L, CEngineServices* engine, CPartyMember* member)
{
    widget.setPartyMember(member, &partyMemberBadgeName);
    widget.setPartyMemberInfo(partyMemberBadgeName(*member), member->getStats().getExperience());
    luaLoadPartyMemberRank(L, widget, engine, "CPartyMemberWidget.setPartyMember");
}

CPartyMember* partyMemberBadgeMember(const CPartyMemberWidget& widget) { return widget.getPartyMember(); }
void partyMemberBadgeSetMember(CPartyMemberWidget& widget, CPartyMember* member)
{
    widget.setPartyMember(member, &partyMemberBadgeName);
}

void luaRegisterPartyMemberBadge(paLuaTableScope& scope);
PA_LUA_REGISTRATION(luaRegisterPartyMemberBadge, g_paPartyMemberBadgeRegistration);

void luaRegisterPartyMemberBadge(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPartyMemberRegistration);
    luaRunClassRegistration(scope, g_CPartyMemberWidgetRegistration);
    luaContinueClass<CPartyMemberWidget>(scope)
        .method("setPartyMember", &partyMemberBadgeSet)
        .property("partyMember", &partyMemberBadgeMember, &partyMemberBadgeSetMember);
}

} // namespace

/*
 * Gives scripts the club menu's options as a class they can construct, with plain flags as fields
 * and the two club lists as properties. Each list is kept beside a presence flag, and the
 * templates below serve both lists by taking the pair as member pointers. Setting a list copies it
 * in and nil clears it; reading gives nil whenever the flag is off.
 */
#include "game/ui/clubs/CClubListOptions.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CClubListOptionsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClubListOptions, g_CClubListOptionsRegistration);

namespace {

// A list read back is the options' own copy.
template <CClubList CClubListOptions::*List, bool CClubListOptions::*Has>
paLuaOptional<paLuaView<CClubList>> clubListOptionsList(CClubListOptions& options)
{
    return {{&(options.*List)}, options.*Has};
}
// Nil also swaps the stored list for an empty one, so a dropped list's clubs are not kept behind a
// false flag.
template <CClubList CClubListOptions::*List, bool CClubListOptions::*Has>
void clubListOptionsSetList(CClubListOptions& options, paLuaOptional<const CClubList*> list)
{
    options.*Has = list.present;
    options.*List = list.present ? *list.value : CClubList();
}

} // namespace

void luaRegisterCClubListOptions(paLuaTableScope& scope)
{
    using O = CClubListOptions;
    // CClubList comes first because both list properties pass that type to and from scripts.
    luaRunClassRegistration(scope, g_CClubListRegistration);
    luaBeginClass<CClubListOptions>(scope, "CClubListOptions")
        .ownedConstructor<>()
        .field("sortByName", &O::sortByName)
        .field("wantCreateNewIfPossible", &O::wantCreateNewIfPossible)
        .field("wantAdd", &O::wantAdd)
        .field("mustHaveAtLeast1Lineup", &O::mustHaveAtLeast1Lineup)
        .field("mustNotContainPlayerId", &O::mustNotContainPlayerId)
        .field("mustNotHaveFullRoster", &O::mustNotHaveFullRoster)
        .property("fromList", &clubListOptionsList<&O::fromList, &O::hasFromList>,
                  &clubListOptionsSetList<&O::fromList, &O::hasFromList>)
        .property("fromOutsideList", &clubListOptionsList<&O::fromOutsideList, &O::hasFromOutsideList>,
                  &clubListOptionsSetList<&O::fromOutsideList, &O::hasFromOutsideList>);
}

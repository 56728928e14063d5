/*
 * Turns the throw flags sampled on each update into one press with a start, an end and a target.
 * Two times carry the state: a down time of kNoTime means never pressed, and an up time of kNoTime
 * means still held. The queries read only these times and the stored flags, so they depend on
 * update having been called both for the press and for the release.
 */
#include "game/fielding/input/CReturnThrowInputHelper.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_CReturnThrowTargetClassInfo;
paLuaClassInfo g_CReturnThrowInputHelperClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReturnThrowInputHelper, g_CReturnThrowInputHelperRegistration);

void CReturnThrowInputHelper::update(Time now, bool strikerEndStumps, bool nonStrikerEndStumps,
                                     bool strikerEndStumpGuard, bool nonStrikerEndStumpGuard)
{
    // Flags are refreshed on every pressed update but the down time only on the first. Press at
    // 2.0 s, switch target at 2.1 s and let go at 2.6 s: the later target counts, with 0.6 s held.
    if (strikerEndStumps || nonStrikerEndStumps || strikerEndStumpGuard || nonStrikerEndStumpGuard) {
        throwStrikerEndStumps = strikerEndStumps;
        throwNonStrikerEndStumps = nonStrikerEndStumps;
        throwStrikerEndStumpGuard = strikerEndStumpGuard;
        throwNonStrikerEndStumpGuard = nonStrikerEndStumpGuard;
        if (released()) {
            throwDownTime = now;
            throwUpTime = Time{kNoTime};
        }
    } else if (pressed() && !released()) {
        throwUpTime = now;
    }
}

CReturnThrowTarget CReturnThrowInputHelper::target() const
{
    // Scripts can set the flags directly, so a flag without a press must not yield a target.
    if (!pressed())
        return kReturnThrowTarget_None;
    if (throwStrikerEndStumps)
        return kReturnThrowTarget_StrikerWicket;
    if (throwNonStrikerEndStumps)
        return kReturnThrowTarget_NonStrikerWicket;
    if (throwStrikerEndStumpGuard)
        return kReturnThrowTarget_StrikerStumpGuard;
    if (throwNonStrikerEndStumpGuard)
        return kReturnThrowTarget_NonStrikerStumpGuard;
    return kReturnThrowTarget_None;
}

// Needs an earlier press, which isn't checked here; after a release the result is fixed and now
// has no effect.
double CReturnThrowInputHelper::heldSeconds(Time now) const
{
    return Time::toSeconds(Time::subtract(released() ? throwUpTime : now, throwDownTime));
}

bool CReturnThrowInputHelper::releasedWithin(Time now, double limitSeconds) const
{
    // The pressed() test matters because a fresh helper already counts as released, long ago; with
    // a very large limit it could otherwise report a throw nobody made.
    return pressed() && released() && Time::toSeconds(Time::subtract(now, throwUpTime)) <= limitSeconds;
}

namespace {

using Helper = CReturnThrowInputHelper;

// Exactly one of the two member pointers is set in each row; the loops below test time and
// otherwise use flag.
struct HelperField {
    const char* name;
    Time Helper::* time;
    bool Helper::* flag;
};
const HelperField kHelperFields[] = {
    {"throwDownTime", &Helper::throwDownTime, nullptr},
    {"throwUpTime", &Helper::throwUpTime, nullptr},
    {"throwStrikerEndStumps", nullptr, &Helper::throwStrikerEndStumps},
    {"throwNonStrikerEndStumps", nullptr, &Helper::throwNonStrikerEndStumps},
    {"throwStrikerEndStumpGuard", nullptr, &Helper::throwStrikerEndStumpGuard},
    {"throwNonStrikerEndStumpGuard", nullptr, &Helper::throwNonStrikerEndStumpGuard},
};

// Hand-written: writes into and reads from a table the script hands in.
void helperToTable(const Helper& h, lua_State* L, paLuaAny table)
{
    luaL_checktype(L, table.index, LUA_TTABLE);
    for (const HelperField& f : kHelperFields) {
        if (f.time)
            luaPushValue(L, h.*f.time);
        else
            lua_pushboolean(L, h.*f.flag ? 1 : 0);
        lua_setfield(L, table.index, f.name);
    }
}

// Hand-written: a field the table lacks keeps the record's value.
void helperFromTable(Helper& h, lua_State* L, paLuaAny table)
{
    luaL_checktype(L, table.index, LUA_TTABLE);
    for (const HelperField& f : kHelperFields) {
        lua_getfield(L, table.index, f.name);
        // Only nil counts as lacking, so an explicit false clears a flag. By Lua's rules the
        // number 0 is true and would set it.
        if (!lua_isnil(L, -1)) {
            if (f.time)
                h.*f.time = luaCheckArgument<Time>(L, lua_gettop(L));
            else
                h.*f.flag = lua_toboolean(L, -1) != 0;
        }
        // Also pops the nil of a missing field, keeping the stack level on each turn.
        lua_pop(L, 1);
    }
}

} // namespace

void luaRegisterCReturnThrowInputHelper(paLuaTableScope& scope)
{
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_CReturnThrowTargetClassInfo, "CReturnThrowTarget");
    e.addValue(kReturnThrowTarget_None, "None").addValue(kReturnThrowTarget_StrikerWicket, "StrikerWicket");
    e.addValue(kReturnThrowTarget_StrikerStumpGuard, "StrikerStumpGuard");
    e.addValue(kReturnThrowTarget_NonStrikerWicket, "NonStrikerWicket");
    e.addValue(kReturnThrowTarget_NonStrikerStumpGuard, "NonStrikerStumpGuard").setCount(kReturnThrowTargetCount);
    e.close();

    luaBeginValueClass<Helper>(scope, "CReturnThrowInputHelper", 0, luaConstructValue<Helper>)
        .defaultConstructed()
        .field("throwDownTime", &Helper::throwDownTime)
        .field("throwUpTime", &Helper::throwUpTime)
        TV_BOOL_FIELD(Helper, throwStrikerEndStumps)
        TV_BOOL_FIELD(Helper, throwNonStrikerEndStumps)
        TV_BOOL_FIELD(Helper, throwStrikerEndStumpGuard)
        TV_BOOL_FIELD(Helper, throwNonStrikerEndStumpGuard)
        .method("update", &Helper::update)
        .method("toTable", &helperToTable)
        .method("fromTable", &helperFromTable);
}

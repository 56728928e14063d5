/*
 * Resets attempts for the knowledge job and exposes a fielder's record to Lua. getInterceptions
 * and getGather make handles that carry an attempt index and keep the record, argument 1, in the
 * handle's environment. Every property function then passes through interceptAttemptOf, which
 * turns the two back into a live attempt or raises a Lua error. A later change to the record
 * therefore shows through an older handle.
 */
#include "game/fielding/interception/CPlayerInterceptionKnowledge.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/fielding/behaviour/CPermanentName.h"

#include <lua.hpp>

// 168 bytes, three attempts of 56; both interception jobs check their records against this size.
const int32_t CPlayerInterceptionKnowledge::kFetchSize = int32_t(sizeof(CPlayerInterceptionKnowledge));

void CInterceptAttempt::empty()
{
    // The three kept values are saved before the assignment of a fresh attempt wipes all fields.
    // After it interceptTime is -1, animName 0, priority 10, and inUse, blocked, valid and success
    // are 0.
    const uint32_t unit = bestUnit;
    const uint8_t player = playerId;
    const float toBall = distanceToBall;
    *this = CInterceptAttempt();
    bestUnit = unit;
    playerId = player;
    distanceToBall = toBall;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CInterceptionTypeClassInfo;
paLuaClassInfo g_CInterceptAttemptClassInfo;
paLuaClassInfo g_CPlayerInterceptionKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerInterceptionKnowledge, g_CPlayerInterceptionKnowledgeRegistration);

namespace {

using InterceptionAttempt = CInterceptAttempt;
using InterceptionRef = CInterceptAttemptRef;
using InterceptionKnowledge = CPlayerInterceptionKnowledge;

// The attempt a handle (self, argument 1) names, found again at every use: a
// Lua error when the handle keeps no live record (a byte copy of a handle,
// or a record that was disposed or went with its buffer).
InterceptionAttempt& interceptAttemptOf(const InterceptionRef& ref, lua_State* L)
{
    // Slot 1 of the handle's environment is where pushInterceptAttempt keeps the record. Without a
    // table there a nil is pushed instead, so two values lie on the stack on either path and the
    // pop below stays balanced.
    lua_getfenv(L, 1);
    if (lua_istable(L, -1))
        lua_rawgeti(L, -1, 1);
    else
        lua_pushnil(L);
    void* record =
        lua_isuserdata(L, -1) ? luaToClassInstance(L, &g_CPlayerInterceptionKnowledgeClassInfo, -1) : nullptr;
    lua_pop(L, 2);
    // Only indices 0 to 2 may reach the array. luaL_error does not return, so the line after this
    // check has both a record and a valid index.
    if (!record || ref.attempt < 0 || ref.attempt >= InterceptionKnowledge::kAttemptCount)
        luaL_error(L, "this CInterceptAttempt holds no live CPlayerInterceptionKnowledge (a copy of a handle, or "
                      "its record is gone)");
    return static_cast<InterceptionKnowledge*>(record)->attempts[ref.attempt];
}

// A handle of attempt `which` whose userdata keeps the record (argument 1).
void pushInterceptAttempt(lua_State* L, int32_t which)
{
    // The handle's bytes hold just the index. The record's userdata must be at stack index 1, so
    // callers have to be methods called on the record.
    const InterceptionRef ref{which};
    g_CInterceptAttemptClassInfo.push(L, &g_CInterceptAttemptClassInfo, &ref);
    luaKeepWith(L, -1, 1, 1);
}

template <class T, T InterceptionAttempt::*M>
T interceptAttemptValue(InterceptionRef& ref, lua_State* L)
{
    return interceptAttemptOf(ref, L).*M;
}
template <uint32_t InterceptionAttempt::*M>
paLuaOptional<const char*> interceptAttemptName(InterceptionRef& ref, lua_State* L)
{
    return luaPermanentNameText(interceptAttemptOf(ref, L).*M);
}
template <uint8_t InterceptionAttempt::*M>
bool interceptAttemptFlag(InterceptionRef& ref, lua_State* L)
{
    return (interceptAttemptOf(ref, L).*M) != 0;
}
// Writes 0 or 1 straight into the record, not into the handle, so a script's inUse is there for a
// job that reads the record later.
template <uint8_t InterceptionAttempt::*M>
void setInterceptAttemptFlag(InterceptionRef& ref, lua_State* L, bool value)
{
    interceptAttemptOf(ref, L).*M = value ? 1 : 0;
}
CInterceptionType interceptAttemptType(InterceptionRef& ref, lua_State* L)
{
    return CInterceptionType(interceptAttemptOf(ref, L).interceptType);
}

// A table from each named attempt's animName to its handle, in the order
// gather, reflex, set catch (a later name replaces an earlier one). An
// attempt without a name has no key to stand under and is left out.
paLuaPushed interceptionsOf(InterceptionKnowledge& k, lua_State* L)
{
    uint32_t names[InterceptionKnowledge::kAttemptCount];
    for (int32_t i = 0; i < InterceptionKnowledge::kAttemptCount; ++i)
        names[i] = k.attempts[i].animName; // read first: pushing may collect
    lua_createtable(L, 0, InterceptionKnowledge::kAttemptCount);
    for (int32_t i = 0; i < InterceptionKnowledge::kAttemptCount; ++i) {
        // The test is on the name, not on valid: an attempt marked invalid but still named is
        // listed, so scripts have to check valid themselves.
        if (names[i] == 0)
            continue;
        lua_pushstring(L, paPermanentNames::textOf(names[i]));
        pushInterceptAttempt(L, i);
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}
paLuaPushed gatherAttemptOf(InterceptionKnowledge&, lua_State* L)
{
    pushInterceptAttempt(L, InterceptionKnowledge::kGather);
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCPlayerInterceptionKnowledge(paLuaTableScope& scope)
{
    // The order follows the enum's values, so SetCatch at position 3 is
    // CInterceptionType_SetCatch.
    static const char* const kNames[] = {"None", "Gather", "Reflex", "SetCatch"};
    luaAddEnum(scope.state(), &g_CInterceptionTypeClassInfo, "CInterceptionType", kNames, 4);
    // Just valid and inUse have setters. success, timeUntilStart, playerId, distanceToBall and
    // isDivePlane have no property, so scripts cannot see them through a handle.
    luaBeginValueClass<InterceptionRef>(scope, "CInterceptAttempt", 0, nullptr, false)
        .property("interceptPosition", &interceptAttemptValue<vec2, &InterceptionAttempt::interceptPosition>)
        .property("distanceToIntercept", &interceptAttemptValue<float, &InterceptionAttempt::distanceToIntercept>)
        .property("animName", &interceptAttemptName<&InterceptionAttempt::animName>)
        .property("bestUnit", &interceptAttemptName<&InterceptionAttempt::bestUnit>)
        .property("priority", &interceptAttemptValue<int32_t, &InterceptionAttempt::priority>)
        .property("interceptOnFull", &interceptAttemptFlag<&InterceptionAttempt::interceptOnFull>)
        .property("interceptType", &interceptAttemptType)
        .property("interceptTime", &interceptAttemptValue<Time, &InterceptionAttempt::interceptTime>)
        .property("blocked", &interceptAttemptFlag<&InterceptionAttempt::blocked>)
        .property("latePlaneHit", &interceptAttemptFlag<&InterceptionAttempt::latePlaneHit>)
        .property("valid", &interceptAttemptFlag<&InterceptionAttempt::valid>, &setInterceptAttemptFlag<&InterceptionAttempt::valid>)
        .property("inUse", &interceptAttemptFlag<&InterceptionAttempt::inUse>, &setInterceptAttemptFlag<&InterceptionAttempt::inUse>);
    luaBeginValueClass<InterceptionKnowledge>(scope, "CPlayerInterceptionKnowledge")
        .defaultConstructed()
        .method("getInterceptions", &interceptionsOf)
        .method("getGather", &gatherAttemptOf)
        .assignment("copy")
        .fetchSize();
}

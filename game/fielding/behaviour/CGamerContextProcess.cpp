/*
 * Fills in the gamer context record of each listed player from the gamer assigned to it, after a
 * grace rule, and from a script's answer on semi-assistance. The gamers and the record pool are
 * Lua values held in slots. Because the script may change what the slots or the player list hold,
 * the slots are fetched again around the call and the list is copied before the loop.
 */
#include "game/fielding/behaviour/CGamerContextProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/behaviour/CGamerContext.h"
#include "game/players/gamers/CGamers.h"
#include "game/sim/objects/CGamer.h"
#include "game/sim/state/paProcessSlotBinding.h"

namespace {

// ORDER: CGamerContextProcess::Slot.
const paProcessSlot kGamerContextSlots[] = {
    {"gamers", nullptr, &g_CGamersClassInfo},
    {"gamerContextPool", &g_CGamerContextClassInfo, nullptr},
};

// Asks the party's script method; false when it answers anything but true.
bool isSemiAutomated(lua_State* L, int partyIndex, const CGamer& gamer)
{
    // The height is restored at the end, so asking for many players in one update does not grow
    // the Lua stack.
    const int top = lua_gettop(L);
    lua_getfield(L, partyIndex, "isSemiAutomatedFielding");
    // The party is pushed again as the method's self, which is why the call passes three
    // arguments.
    lua_pushvalue(L, partyIndex);
    lua_pushstring(L, gamer.getInputType().isNull() ? "" : gamer.getInputType().c_str());
    lua_pushinteger(L, gamer.getControlIndex() + 1);
    // The call is unprotected: a Lua error leaves luaUpdate at once, with earlier players in the
    // list already updated and later ones untouched.
    lua_call(L, 3, 1);
    // Lua truth applies, so nil and false give false and any other value, even 0, gives true.
    const bool semi = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    return semi;
}

} // namespace

CGamerContextProcess::CGamerContextProcess(CIdManager*) : m_values("CGamerContextProcess", kGamerContextSlots) {}

CGamer* CGamerContextProcess::gamerAfterGrace(CGamer* gamer, Time now, Time timeOfLastWipe, float gracePeriodSeconds,
                                              bool* graceActive)
{
    // Truncated toward zero; the checked conversion keeps a huge or non-finite
    // period from overflowing (it then saturates).
    Time grace{};
    // Not-a-number fails the comparison with 0 and takes the negative limit, which holds no gamer
    // back.
    if (!Time::fromSecondsChecked(double(gracePeriodSeconds), &grace))
        grace.microseconds = gracePeriodSeconds > 0 ? Time::kMaxCheckedMicroseconds : -Time::kMaxCheckedMicroseconds;
    *graceActive = false;
    if (!gamer)
        return nullptr;
    const int64_t sinceWipe = Time::subtract(now, timeOfLastWipe).microseconds;
    const int64_t inControl = Time::subtract(now, gamer->getInControlSince()).microseconds;
    // With a period of 0.5 s and a wipe 10 s ago, a gamer who took over 0.2 s ago is held back;
    // had the wipe been 0.3 s ago, he would control at once. At exactly 0.5 s in control he is no
    // longer held back.
    if (sinceWipe > grace.microseconds && inControl < grace.microseconds) {
        *graceActive = true;
        return nullptr;
    }
    return gamer;
}

void CGamerContextProcess::luaUpdate(lua_State* L, const CIdList& players, Time now, int partyIndex)
{
    for (int32_t i = 0; i < players.count && i < 128; ++i) {
        const uint8_t id = players.ids[i];
        if (id >= 128)
            continue;
        // Fetched again for every player: the party's method is a script.
        const CGamers* gamers = static_cast<const CGamers*>(m_values.fetch(L, kGamers));
        CIdPool* pool = static_cast<CIdPool*>(m_values.fetch(L, kGamerContextPool));
        bool grace = false;
        CGamer* gamer = gamerAfterGrace(gamers->gamerFor(id), now, timeOfLastWipe, switchingGracePeriod, &grace);
        // The order of the tests matters: the script is asked only about a gamer who passed the
        // grace rule and is local.
        const bool semi = gamer && !gamer->isRemote() && isSemiAutomated(L, partyIndex, *gamer);
        // The script may have replaced the slot's value, so the pool pointer from before the call
        // must not be used.
        pool = static_cast<CIdPool*>(m_values.fetch(L, kGamerContextPool));
        // A player without a record is skipped.
        CGamerContext* context = static_cast<CGamerContext*>(pool->find(id));
        if (!context)
            continue;
        // All four fields are written together, so nothing from the last step survives. A
        // held-back player reads as no gamer, not controlled, grace active.
        context->gamer = gamer;
        context->isControlledByGamer = gamer != nullptr;
        context->gracePeriodActive = grace;
        context->gamerSemiAssisted = semi;
    }
}

// ---------------------------------------------------------------- Lua class "CGamerContextProcess"

paLuaClassInfo g_CGamerContextProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGamerContextProcess, g_CGamerContextProcessRegistration);

namespace {

void gamerContextUpdate(CGamerContextProcess& process, lua_State* L, CIdList* players, Time now, paLuaAny party)
{
    // A copy: the party's method is a script, which may change the list.
    const CIdList list = *players;
    process.luaUpdate(L, list, now, party.index);
}

} // namespace

void luaRegisterCGamerContextProcess(paLuaTableScope& scope)
{
    using P = CGamerContextProcess; // the class TV_PROCESS_SLOT binds
    // The classes of the two slots are registered before the properties that refer to them.
    luaRunClassRegistration(scope, g_CGamerContextRegistration);
    luaRunClassRegistration(scope, g_CGamersRegistration);
    luaBeginClass<P>(scope, "CGamerContextProcess")
        .ownedConstructor<CIdManager*>()
        .field("timeOfLastWipe", &P::timeOfLastWipe)
        .field("switchingGracePeriod", &P::switchingGracePeriod)
        TV_PROCESS_SLOT("gamers", P::kGamers)
        TV_PROCESS_SLOT("gamerContextPool", P::kGamerContextPool)
        .method("update", &gamerContextUpdate);
}

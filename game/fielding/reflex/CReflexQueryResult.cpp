/*
 * Fills, searches and exposes one fielder's query record, which is two fixed-size hash maps keyed
 * by plane id plus the position, facing and disposal id. The knowledge job resets the record and
 * stores hits through setHit. Readers get pointers straight into the map slots, or null for a
 * plane without an entry. Kernels taking such a record as raw job bytes call reflexQueryResultArg
 * before walking it, and the Lua side makes the same isSound test before it iterates.
 */
#include "game/fielding/reflex/CReflexQueryResult.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paRecordProperties.h"

#include <lua.hpp>

#include <new>

const int32_t CReflexQueryResult::kFetchSize = int32_t(sizeof(CReflexQueryResult));

void CReflexQueryResult::reset()
{
    // Construction in place does not depend on the old contents, so a job output holding arbitrary
    // bytes can be reset without checking its maps first.
    new (this) CReflexQueryResult(); // value-initialised: padding and free slots zero too
}

const CReflexPlaneHits* CReflexQueryResult::findHit(uint32_t plane) const
{
    const CReflexHitSlot* slot = hits.find(plane);
    return slot ? &slot->hit : nullptr;
}

const CReflexAnimationWeight* CReflexQueryResult::findResult(uint32_t plane) const
{
    const CReflexWeightSlot* slot = results.find(plane);
    return slot ? &slot->weight : nullptr;
}

void CReflexQueryResult::setHit(uint32_t plane, const CReflexPlaneHits& hit)
{
    // insert reports through found whether the plane was already there, but the answer is not
    // used: a second hit for the same plane replaces the first one entirely.
    bool found = false;
    CReflexHitSlot slot;
    slot.name = plane;
    slot.hit = hit;
    hits.slotAt(hits.insert(plane, &found)) = slot;
}

void CReflexQueryResult::setResult(uint32_t plane, const CReflexAnimationWeight& weight)
{
    bool found = false;
    CReflexWeightSlot slot;
    slot.name = plane;
    slot.weight = weight;
    results.slotAt(results.insert(plane, &found)) = slot;
}

bool reflexQueryResultArg(const paKernelArgs& args, const CJobBuffer& b, const char* what)
{
    const auto& q = *static_cast<const CReflexQueryResult*>(b.data);
    // An unsound map in either half refuses the whole record, and the message names the job and
    // the argument.
    if (!q.hits.isSound() || !q.results.isSound())
        return args.fault()->set("%s: %s does not hold a query result's maps", args.jobName(), what);
    return true;
}

// ---------------------------------------------------------------- Lua classes "CReflexPlaneHits", "CReflexQueryResult"

paLuaClassInfo g_CReflexPlaneHitsClassInfo;
paLuaClassInfo g_CReflexQueryResultClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReflexQueryResult, g_CReflexQueryResultRegistration);

namespace {

using Q = CReflexQueryResult;
using H = CReflexPlaneHits;

// A new table of plane name -> a copy of each entry's value. A record whose
// maps lost their shape (bytes a job wrote as something else) gives none.
template <class Map, class Slot, class V, V Slot::*Value>
paLuaPushed pushNamedCopies(lua_State* L, const Map& map)
{
    // The size is only a preallocation hint, and an unsound map's count is not used for it.
    lua_createtable(L, 0, map.isSound() ? map.getCount() : 0);
    if (!map.isSound())
        return paLuaPushed{1};
    for (const Slot& slot : map) {
        // Key, then value, so the table sits at -3 when lua_rawset pops them both and leaves it on
        // top for the next entry.
        lua_pushstring(L, paPermanentNames::textOf(slot.name));
        paLuaClassOf<V>::info()->push(L, paLuaClassOf<V>::info(), &(slot.*Value));
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}

paLuaPushed queryHits(const Q& q, lua_State* L)
{
    return pushNamedCopies<CReflexHitsMap, CReflexHitSlot, H, &CReflexHitSlot::hit>(L, q.hits);
}
paLuaPushed queryResults(const Q& q, lua_State* L)
{
    return pushNamedCopies<CReflexWeightsMap, CReflexWeightSlot, CReflexAnimationWeight, &CReflexWeightSlot::weight>(
        L, q.results);
}

} // namespace

void luaRegisterCReflexQueryResult(paLuaTableScope& scope)
{
    // The classes of the weight, the id and the vectors are registered ahead of the two classes
    // whose fields and methods hand them out.
    luaRunClassRegistration(scope, g_CReflexAnimationWeightRegistration);
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaRunClassRegistration(scope, g_vec3Registration);
    // Scripts get four of the fields; priority, latePlaneHit and isDivePlane stay on the C++ side.
    luaBeginValueClass<H>(scope, "CReflexPlaneHits", 0, luaConstructValue<H>)
        .field("worldHit", &H::worldHit)
        .field("planeHit", &H::planeHit)
        .field("localHit", &H::localHit)
        .field("hitTime", &H::hitTime);
    luaBeginValueClass<Q>(scope, "CReflexQueryResult", 0, luaConstructValue<Q>)
        .defaultConstructed()
        .method("getHits", &queryHits)
        .method("getResults", &queryResults)
        .readOnlyField("position", &Q::position)
        .readOnlyField("facing", &Q::facing)
        .property("disposalId", &getGuidField<Q, &Q::disposalId>)
        .fetchSize();
}

/*
 * Turns players' impact results into wear of the pitch. For each listed id, update joins a record
 * from the results pool with one from the position pool, weighs the impacts by the config into two
 * amounts, and passes these to the tile. The amounts are independent: either, both or neither may
 * reach the tile for a player. The pools are bound by scripts and fetched anew at each update.
 */
#include "game/charrender/wear/CFieldDegradationTransfer.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/random/paRand15.h"
#include "engine/luabind/paLuaBind.h"
#include "game/charrender/wear/CImpactDetection.h"
#include "game/replay/wear/CDegradationTile.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <algorithm>

namespace {

// ORDER: CFieldDegradationTransferProcess::Slot.
const paProcessSlot kFieldWearSlots[] = {
    {"impactResultsPool", &g_CImpactDetectionResultsClassInfo, nullptr},
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
};

} // namespace

// With all factors 1, footL 0.5, handL 0.2, spineLeft 0.4 and the rest 0, uniform is 0.4 and body
// is 0.5 + 0.2 + 0.5 * 0.4 = 0.9. A spineFront of 0.6 alone gives uniform 0.6 but body 1.2, since
// it counts on both sides.
CFieldWearAmounts fieldWearAmounts(const CFieldDegradationConfig& config, const CImpactDetectionResults& r)
{
    const vec4& U = config.uniformFactor;
    const vec4& B = config.bodyFactor;
    CFieldWearAmounts out;
    out.uniform = U.x * r.spineLeft + U.y * r.spineRight + U.z * r.spineFront;
    // Index 0 is left and 1 is right in all three arrays, so the loop pairs limbs with the spine
    // of their own side.
    const float foot[2] = {r.footL, r.footR}, hand[2] = {r.handL, r.handR}, spine[2] = {r.spineLeft, r.spineRight};
    for (int32_t side = 0; side < 2; ++side)
        out.body += B.x * std::max(foot[side], r.spineFront) + B.y * hand[side] +
                    B.z * std::max(foot[side], hand[side]) * spine[side];
    return out;
}

// n is made a float before the division; as integers, every draw below kMax would give 0. With the
// default radii, 0 gives 0.3, 16384 about 0.35 and 32767 gives 0.4.
float fieldWearStampSize(const CFieldDegradationConfig& config, int32_t n)
{
    return config.bodyImpactMinRadius +
           float(n) / float(paRand15::kMax) * (config.bodyImpactMaxRadius - config.bodyImpactMinRadius);
}

// The id manager is taken because scripts construct the process with one; only the slot table is
// needed here.
CFieldDegradationTransferProcess::CFieldDegradationTransferProcess(const CIdManager&)
    : m_values("CFieldDegradationTransferProcess", kFieldWearSlots)
{
}

void CFieldDegradationTransferProcess::update(lua_State* L, const CIdList& given, CDegradationTile* tile)
{
    const CIdList ids = given;
    CIdPool* results = m_values.fetchPool(L, kResultsPool, int32_t(sizeof(CImpactDetectionResults)));
    CIdPool* positions = m_values.fetchPool(L, kPositionPool, int32_t(sizeof(CPositionInfo)));
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const CImpactDetectionResults* r = findPoolRecord<CImpactDetectionResults>(results, ids.ids[i]);
        const CPositionInfo* p = findPoolRecord<CPositionInfo>(positions, ids.ids[i]);
        if (!r || !p)
            continue;
        const CFieldWearAmounts amounts = fieldWearAmounts(config, *r);
        // The random number is drawn only when a stamp is made. Drawing it for every player would
        // shift the sequence that later users of the generator see.
        if (amounts.uniform > 0.0f)
            tile->impact(p->position, p->facing, fieldWearStampSize(config, processRand15().next()), amounts.uniform);
        if (amounts.body > 0.0f)
            tile->decayArea(p->position, amounts.body);
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CFieldDegradationConfigClassInfo;
paLuaClassInfo g_CFieldDegradationTransferProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldDegradationTransferProcess, g_CFieldDegradationTransferProcessRegistration);

namespace {

// deltaTime is taken, as scripts pass it, and not used.
void fieldWearUpdate(CFieldDegradationTransferProcess& process, lua_State* L, CIdList* ids, CDegradationTile* tile,
                     float)
{
    // Scripts pass the list as a pointer and update takes a reference, so ids must not be null.
    process.update(L, *ids, tile);
}

} // namespace

void luaRegisterCFieldDegradationTransferProcess(paLuaTableScope& scope)
{
    using C = CFieldDegradationConfig;
    luaBeginClass<C>(scope, "CFieldDegradationConfig")
        .ownedConstructor<>()
        .field("uniformFactor", &C::uniformFactor)
        .field("bodyFactor", &C::bodyFactor)
        .field("bodyImpactMinRadius", &C::bodyImpactMinRadius)
        .field("bodyImpactMaxRadius", &C::bodyImpactMaxRadius)
        .field("degradationRatio", &C::degradationRatio);
    using P = CFieldDegradationTransferProcess; // the class TV_PROCESS_SLOT binds
    // A further pool needs an entry in the Slot enum, in kFieldWearSlots at the same position, and
    // here.
    luaBeginClass<P>(scope, "CFieldDegradationTransferProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("impactResultsPool", P::kResultsPool)
        TV_PROCESS_SLOT("positionInfoPool", P::kPositionPool)
        .view<&P::config>("config")
        .method("update", &fieldWearUpdate);
}

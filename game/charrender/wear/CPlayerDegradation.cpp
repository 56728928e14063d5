/*
 * Turns impact results into degradation values per player and hands them to the shaders. The
 * transfer process moves each target by time and impact and lets the current value follow it at a
 * limited rate; the upload process writes only the current values into the shader parameters. Both
 * find a player's records by id in their pools at every update and share the degradation state, so
 * the transfer has to run before the upload for a step to show in it. The bindings at the end open
 * the records, both processes and the replay classes to scripts.
 */
#include "game/charrender/wear/CPlayerDegradation.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "game/charrender/wear/CImpactDetection.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/replay/paReplayBind.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <algorithm>

namespace {

// ORDER: CPlayerDegradationTransferProcess::Slot.
const paProcessSlot kDegradationTransferSlots[] = {
    {"impactResultsPool", &g_CImpactDetectionResultsClassInfo, nullptr},
    {"degradationState", &g_CPlayerDegradationStateClassInfo, nullptr},
    {"derivedAttributesPool", &g_CDerivedAttributesClassInfo, nullptr},
};

// ORDER: CPlayerDegradationUploadProcess::Slot.
const paProcessSlot kDegradationUploadSlots[] = {
    {"degradationState", &g_CPlayerDegradationStateClassInfo, nullptr},
    {"boundShaders", &g_CPlayerDegradationShadersClassInfo, nullptr},
};

float channelOf(const vec4& v, int32_t c) { return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w; }

vec4 channels(const float (&c)[4]) { return vec4(c[0], c[1], c[2], c[3]); }

// The target moved by time and impact, between 0 and the ceiling.
vec4 movedTarget(const vec4& target, const vec4& increment, const vec4& impactIncrement, const vec4& impact,
                 const vec4& ceiling, float dt)
{
    // The increment is scaled by dt, while the impact is added whole. Target 0.5, increment 0.01,
    // dt 0.5, impact increment 2 and impact 0.1 give 0.5 + 0.005 + 0.2 = 0.705, which a ceiling of
    // 0.6 cuts to 0.6. The bound of 0 is applied last, so it wins over a negative ceiling.
    float out[4];
    for (int32_t c = 0; c < 4; ++c)
        out[c] = std::max(std::min(channelOf(target, c) + channelOf(increment, c) * dt +
                                       channelOf(impactIncrement, c) * channelOf(impact, c),
                                   channelOf(ceiling, c)),
                          0.0f);
    return channels(out);
}

// The current value towards its target by at most the rate, never below
// the floor.
vec4 movedCurrent(const vec4& current, const vec4& target, const vec4& rate, const vec4& floor, float dt)
{
    float out[4];
    for (int32_t c = 0; c < 4; ++c) {
        // The rate limits the step in both directions. With current 0.2, rate 0.2 and dt 0.5 the
        // most is 0.1: target 0.5 gives 0.3, target 0 gives 0.1, and target 0.25 is reached
        // without overshoot.
        const float most = channelOf(rate, c) * dt;
        const float step = std::max(std::min(channelOf(target, c) - channelOf(current, c), most), -most);
        // The floor is applied after the step and is not held to the rate: a value below it jumps
        // up to it at once, and one whose target lies lower comes to rest on the floor.
        out[c] = std::max(channelOf(current, c) + step, channelOf(floor, c));
    }
    return channels(out);
}

} // namespace

void playerDegradationStep(const CPlayerDegradationConfig& config, const CImpactDetectionResults* results, float dt,
                           CPlayerDegradationState* state)
{
    // Null results count as no contact, so the targets then move by time alone.
    const CImpactDetectionResults r = results ? *results : CImpactDetectionResults();
    // The w channel gets no impact here or in the two body vectors below, so its target changes
    // only by the time increment.
    const vec4 uniform(r.spineLeft, r.spineRight, r.spineFront, 0.0f);
    // A front contact of the spine feeds x on both body sides. z is a product, so it needs a side
    // contact of the spine together with a foot or hand of that side: footL 0.02, handL 0.05 and
    // spineLeft 0.1 give 0.05 * 0.1 = 0.005.
    const vec4 left(std::max(r.footL, r.spineFront), r.handL, std::max(r.footL, r.handL) * r.spineLeft, 0.0f);
    const vec4 right(std::max(r.footR, r.spineFront), r.handR, std::max(r.footR, r.handR) * r.spineRight, 0.0f);
    CPlayerDegradationState& s = *state;
    // The three targets move before the current values do, so an impact already shows in the step
    // that reports it, as far as the rate allows.
    s.uniformDegradationTarget = movedTarget(s.uniformDegradationTarget, config.uniformTimeIncrement,
                                             config.uniformImpactIncrement, uniform, config.maxValue, dt);
    s.bodyDegradationLTarget = movedTarget(s.bodyDegradationLTarget, config.bodyTimeIncrement,
                                           config.bodyImpactIncrement, left, config.maxValue, dt);
    s.bodyDegradationRTarget = movedTarget(s.bodyDegradationRTarget, config.bodyTimeIncrement,
                                           config.bodyImpactIncrement, right, config.maxValue, dt);
    s.uniformDegradation = movedCurrent(s.uniformDegradation, s.uniformDegradationTarget,
                                        config.maxApplicationPerSecond, config.startingValue, dt);
    s.bodyDegradationL = movedCurrent(s.bodyDegradationL, s.bodyDegradationLTarget, config.maxApplicationPerSecond,
                                      config.startingValue, dt);
    s.bodyDegradationR = movedCurrent(s.bodyDegradationR, s.bodyDegradationRTarget, config.maxApplicationPerSecond,
                                      config.startingValue, dt);
}

// ---------------------------------------------------------------- the transfer

CPlayerDegradationTransferProcess::CPlayerDegradationTransferProcess(const CIdManager&)
    : m_values("CPlayerDegradationTransferProcess", kDegradationTransferSlots)
{
}

void CPlayerDegradationTransferProcess::update(lua_State* L, const CIdList& given, float dt)
{
    const CIdList ids = given;
    CIdPool* states = m_values.fetchPool(L, kStatePool, int32_t(sizeof(CPlayerDegradationState)));
    // A reset takes one update: the listed players' records go back to a new state's values, the
    // flag clears itself and no step is run. Players missing from this list are not reset later.
    // It comes before the debug values, so with both flags set those start at the next update.
    if (config.resetAll) {
        for (int32_t i = 0; i < ids.usedCount(); ++i)
            if (CPlayerDegradationState* state = findPoolRecord<CPlayerDegradationState>(states, ids.ids[i]))
                *state = CPlayerDegradationState();
        config.resetAll = false;
        return;
    }
    // This mode lasts until the flag is turned off. Value and target are set alike, so the first
    // normal step afterwards starts from the debug values with no gap to close.
    if (config.debugValues) {
        for (int32_t i = 0; i < ids.usedCount(); ++i)
            if (CPlayerDegradationState* state = findPoolRecord<CPlayerDegradationState>(states, ids.ids[i])) {
                state->uniformDegradation = state->uniformDegradationTarget = config.uniformDebug;
                state->bodyDegradationL = state->bodyDegradationLTarget = config.bodyLDebug;
                state->bodyDegradationR = state->bodyDegradationRTarget = config.bodyRDebug;
            }
        return;
    }
    CIdPool* results = m_values.fetchPool(L, kResultsPool, int32_t(sizeof(CImpactDetectionResults)));
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        CPlayerDegradationState* state = findPoolRecord<CPlayerDegradationState>(states, ids.ids[i]);
        const CImpactDetectionResults* r = findPoolRecord<CImpactDetectionResults>(results, ids.ids[i]);
        // A player without an impact record is skipped altogether, so its targets do not grow by
        // time either.
        if (state && r)
            playerDegradationStep(config, r, dt, state);
    }
}

// ---------------------------------------------------------------- the upload

CPlayerDegradationUploadProcess::CPlayerDegradationUploadProcess(const CIdManager&)
    : m_values("CPlayerDegradationUploadProcess", kDegradationUploadSlots)
{
}

void CPlayerDegradationUploadProcess::update(lua_State* L, const CIdList& given, int64_t index)
{
    const CIdList ids = given;
    // Compared in 64 bits before the index is narrowed below, so a huge number raises the error
    // and cannot wrap into range. An empty list refuses index 0 but takes a negative one, which
    // uploads nothing.
    if (index >= ids.usedCount())
        luaL_error(L, "CPlayerDegradationUploadProcess: index %d is past the list's %d ids", int(index),
                   int(ids.usedCount()));
    CIdPool* states = m_values.fetchPool(L, kStatePool, int32_t(sizeof(CPlayerDegradationState)));
    CIdPool* shaders = m_values.fetchPool(L, kShadersPool, int32_t(sizeof(CPlayerDegradationShaders)));
    // With 3 ids, index 2 runs from 2 to 3 and index -1 from 0 to 3; index 3 has already raised
    // the error.
    const int32_t first = index < 0 ? 0 : int32_t(index);
    const int32_t end = index < 0 ? ids.usedCount() : first + 1;
    for (int32_t i = first; i < end; ++i) {
        const CPlayerDegradationState* state = findPoolRecord<CPlayerDegradationState>(states, ids.ids[i]);
        const CPlayerDegradationShaders* shader = findPoolRecord<CPlayerDegradationShaders>(shaders, ids.ids[i]);
        if (!state || !shader)
            continue;
        // The masks are resolved one by one at every upload, because a collection may have ended
        // since it was set. A null one is passed over and the others are still written.
        if (CShaderParameterCollection* p = shader->bodyMaskL.resolve())
            p->setVec4(state->bodyDegradationL);
        if (CShaderParameterCollection* p = shader->bodyMaskR.resolve())
            p->setVec4(state->bodyDegradationR);
        if (CShaderParameterCollection* p = shader->uniformMask.resolve())
            p->setVec4(state->uniformDegradation);
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CPlayerDegradationConfigClassInfo;
paLuaClassInfo g_CPlayerDegradationStateClassInfo;
paLuaClassInfo g_CPlayerDegradationShadersClassInfo;
paLuaClassInfo g_CPlayerDegradationTransferProcessClassInfo;
paLuaClassInfo g_CPlayerDegradationUploadProcessClassInfo;
paLuaClassInfo g_CPlayerDegradationReplaySystemClassInfo;
paLuaClassInfo g_CPlayerDegradationReplaySystemPlaybackInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerDegradation, g_CPlayerDegradationRegistration);

namespace {

// The value and its target together, as the scripts set a player's dirt.
template <vec4 CPlayerDegradationState::*Current, vec4 CPlayerDegradationState::*Target>
void setDegradation(CPlayerDegradationState& state, float x, float y, float z, float w)
{
    // Both have to change for the value to last: with the current value at 0.8 and the target left
    // at 0.2, the next step would start moving it back towards 0.2.
    state.*Current = state.*Target = vec4(x, y, z, w);
}
// A shader record's parameter as its collection (null once it ended).
template <paShaderParameterRef CPlayerDegradationShaders::*M>
CShaderParameterCollection* degradationParameterOf(CPlayerDegradationShaders& shaders)
{
    return (shaders.*M).resolve();
}
template <paShaderParameterRef CPlayerDegradationShaders::*M>
void setDegradationParameter(CPlayerDegradationShaders& shaders, CShaderParameterCollection* parameter)
{
    // Keeps a reference made from the collection, not the pointer itself. The getter and the
    // upload resolve it each time, which is how they get null after the collection has ended.
    shaders.*M = paShaderParameterRef::of(parameter);
}
// The list is taken by value before the pools are read.
void degradationTransferUpdate(CPlayerDegradationTransferProcess& process, lua_State* L, CIdList* ids, float dt)
{
    process.update(L, *ids, dt);
}
// Kept for the scripts that call it: the derived attributes change nothing.
void degradationFromDerivedAttributes(CPlayerDegradationTransferProcess&, CIdList*, float) {}
// The index is a 0-based place in the list, negative for all.
void degradationUpload(CPlayerDegradationUploadProcess& process, lua_State* L, CIdList* ids, paLuaInteger index)
{
    process.update(L, *ids, int64_t(index.value));
}
// Every listed player that has a shader record.
void degradationUploadReplay(CPlayerDegradationUploadProcess& process, lua_State* L, CIdList* ids)
{
    process.updateReplay(L, *ids);
}

} // namespace

void luaRegisterCPlayerDegradation(paLuaTableScope& scope)
{
    // Run first because the classes below build on them: the shader record's properties hand out
    // parameter collections, the replay system derives from CReplaySystem, and both replay classes
    // have an id pool as a property.
    luaRunClassRegistration(scope, g_CShaderParameterCollectionRegistration);
    luaRunClassRegistration(scope, g_CReplaySystemRegistration);
    luaRunClassRegistration(scope, g_CIdPoolRegistration);
    using C = CPlayerDegradationConfig;
    luaBeginClass<C>(scope, "CPlayerDegradationConfig")
        .ownedConstructor<>()
        .field("bodyTimeIncrement", &C::bodyTimeIncrement)
        .field("uniformTimeIncrement", &C::uniformTimeIncrement)
        .field("startingValue", &C::startingValue)
        .field("maxValue", &C::maxValue)
        .field("maxApplicationPerSecond", &C::maxApplicationPerSecond)
        .field("bodyImpactIncrement", &C::bodyImpactIncrement)
        .field("uniformImpactIncrement", &C::uniformImpactIncrement)
        .field("sweatChannel", &C::sweatChannel)
        .field("bodyLDebug", &C::bodyLDebug)
        .field("bodyRDebug", &C::bodyRDebug)
        .field("uniformDebug", &C::uniformDebug)
        .field("enabled", &C::enabled)
        .field("resetAll", &C::resetAll)
        .field("debugValues", &C::debugValues);
    using St = CPlayerDegradationState;
    // Scripts can write the targets but only read the current values. Writing a target gives a
    // gradual change at the configured rate, while the three set methods change value and target
    // at once.
    luaBeginValueClass<St>(scope, "CPlayerDegradationState", 0, luaConstructValue<St>)
        .fetchSize()
        .readOnlyField("uniformDegradation", &St::uniformDegradation)
        .readOnlyField("bodyDegradationL", &St::bodyDegradationL)
        .readOnlyField("bodyDegradationR", &St::bodyDegradationR)
        .field("uniformDegradationTarget", &St::uniformDegradationTarget)
        .field("bodyDegradationLTarget", &St::bodyDegradationLTarget)
        .field("bodyDegradationRTarget", &St::bodyDegradationRTarget)
        .method("setUniformDegradation", &setDegradation<&St::uniformDegradation, &St::uniformDegradationTarget>)
        .method("setBodyLeftDegradation", &setDegradation<&St::bodyDegradationL, &St::bodyDegradationLTarget>)
        .method("setBodyRightDegradation", &setDegradation<&St::bodyDegradationR, &St::bodyDegradationRTarget>);
    using Sh = CPlayerDegradationShaders;
    luaBeginValueClass<Sh>(scope, "CPlayerDegradationShaders", 0, luaConstructValue<Sh>)
        .fetchSize()
        .property("uniformMask", &degradationParameterOf<&Sh::uniformMask>,
                  &setDegradationParameter<&Sh::uniformMask>)
        .property("bodyMaskL", &degradationParameterOf<&Sh::bodyMaskL>, &setDegradationParameter<&Sh::bodyMaskL>)
        .property("bodyMaskR", &degradationParameterOf<&Sh::bodyMaskR>, &setDegradationParameter<&Sh::bodyMaskR>);
    {
        using P = CPlayerDegradationTransferProcess; // the class TV_PROCESS_SLOT binds
        // The config is bound as a view of the process's own member, so a script sets resetAll on
        // the same record in which update clears it.
        luaBeginClass<P>(scope, "CPlayerDegradationTransferProcess")
            .ownedConstructor<const CIdManager&>()
            TV_PROCESS_SLOT("impactResultsPool", P::kResultsPool)
            TV_PROCESS_SLOT("degradationState", P::kStatePool)
            TV_PROCESS_SLOT("derivedAttributesPool", P::kDerivedAttributesPool)
            .view<&P::config>("config")
            .method("update", &degradationTransferUpdate)
            .method("updateFromDerivedAttributes", &degradationFromDerivedAttributes);
    }
    {
        using P = CPlayerDegradationUploadProcess; // the class TV_PROCESS_SLOT binds
        luaBeginClass<P>(scope, "CPlayerDegradationUploadProcess")
            .ownedConstructor<const CIdManager&>()
            TV_PROCESS_SLOT("degradationState", P::kStatePool)
            TV_PROCESS_SLOT("boundShaders", P::kShadersPool)
            .method("update", &degradationUpload)
            .method("updateReplay", &degradationUploadReplay);
    }
    using S = CPlayerDegradationReplaySystem;
    using Pb = CPlayerDegradationReplaySystemPlaybackInstance;
    {
        auto system = luaBeginClass<S, CReplaySystem>(scope, "CPlayerDegradationReplaySystem");
        system.ownedConstructor(luaConstructReplay<S>, 2);
        // The replay system and its playback instance bind a pool of the same record type under
        // the same name, so scripts reach the states alike in both.
        luaAddHeldPoolProperty<S, CPlayerDegradationState, &S::playerDegradationStatePool>(
            system, "playerDegradationStatePool");
    }
    auto playback = luaBeginClass<Pb, CReplaySystemPlaybackInstance>(
        scope, "CPlayerDegradationReplaySystemPlaybackInstance");
    playback.ownedConstructor(luaConstructReplay<Pb>, 2);
    luaAddHeldPoolProperty<Pb, CPlayerDegradationState, &Pb::playerDegradationStatePool>(
        playback, "playerDegradationStatePool");
}

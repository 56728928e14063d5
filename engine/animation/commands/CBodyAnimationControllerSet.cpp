/*
 * Maps names to body animation controllers and provides the plain one used when a name is unknown.
 * The set holds a reference to each controller it stores and to its default, and drops them when
 * it is destroyed. The default controller plays the single clip named in the parameters, at a
 * fixed rate or one that ramps towards a target. It keeps its two rates in the command's channel
 * record: initCommand must fill them before updateAnimations reads them, and getValue lets scripts
 * change the first in between.
 */
#include "engine/animation/commands/CBodyAnimationControllerSet.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/commands/paControllerLayers.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

namespace {

// The offset counts bytes into the controller data, while channelValue counts floats, hence the
// division: byte offset 8 is the third float. Offsets must be multiples of 4.
float* controllerFloat(CBodyCommandChannels& channels, int32_t offset)
{
    return paControllerLayers::channelValue(channels, paControllerLayers::kControllerDataFirstValue + offset / 4);
}

} // namespace

void CDefaultBodyAnimationController::initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels,
                                                  lua_State*, int)
{
    *controllerFloat(channels, kPlayRateOffset) = params.playrate;
    *controllerFloat(channels, kTargetPlayRateOffset) = params.targetPlayRate;
}

void CDefaultBodyAnimationController::updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                                       CBodyCommandParams&, CBodyCommandChannels& channels,
                                                       CBodyCommandPlayState& play)
{
    const int32_t handle = provider.getAnimationHandle(params.anim.c_str());
    // One clip at full weight, so slot 0 is the only context entry written and the count tells
    // readers to stop there.
    play.contextHandles[0] = handle;
    play.contextWeights[0] = 1.0f;
    play.contextCount = 1;
    const CAnimation* clip = provider.getAnimationByHandle(handle);
    // An unknown handle gives no clip, and the command then runs with duration 0 rather than
    // failing.
    play.duration = clip ? clip->getDuration() : 0.0f;
    play.motionScale = params.animdriveRate;
    // Both rates come from the channel record, not from params, so a value written through
    // getValue takes effect at the next update.
    const float rate = *controllerFloat(channels, kPlayRateOffset);
    const float target = *controllerFloat(channels, kTargetPlayRateOffset);
    // A negative target means no ramp. Zero is a real target and slows the clip to a stop.
    if (target < 0.0f) {
        play.playRate = rate;
        return;
    }
    // The stamps are subtracted before narrowing to float, because large times held as float
    // seconds lose their fine steps.
    const float elapsed = float(Time::toSeconds(Time{play.lastUpdate.microseconds - play.startTime.microseconds}));
    float span = float(Time::toSeconds(Time{params.targetTime.microseconds - play.startTime.microseconds}));
    // A target time at or before the start leaves no span to divide by, so the ramp then takes one
    // second.
    if (!(span > 0.0f))
        span = 1.0f;
    float t = elapsed / span;
    // Clamping holds the rate at the target once the target time has passed. From 1 to 2 over 4 s,
    // the rate is 1.25 after 1 s and stays 2 from 4 s on.
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    play.playRate = rate + (target - rate) * t;
}



float* CDefaultBodyAnimationController::getValue(CBodyCommandChannels& channels, const paString& name)
{
    static const paString kPlayRate = paString::makePermanent("playrate");
    // Only the starting rate has a name; the target rate is reachable through the parameters at
    // initCommand alone.
    return name == kPlayRate ? controllerFloat(channels, kPlayRateOffset) : nullptr;
}

CBodyAnimationControllerSet::CBodyAnimationControllerSet()
    : paLuaRefCountedHandle(this), m_default(new CDefaultBodyAnimationController())
{
    // The set's own reference, matched by the drop in the destructor.
    m_default->hold();
}

CBodyAnimationControllerSet::~CBodyAnimationControllerSet()
{
    for (int32_t i = 0; i < m_entries.getCount(); ++i) {
        // The controller is dropped while its entry still exists, as the pointer is read from it.
        // The entry was built by placement new and is therefore destroyed by hand.
        m_entries[i].controller->drop();
        m_entries[i].~Entry();
    }
    m_default->drop();
}

void CBodyAnimationControllerSet::addBodyAnimationController(const paString& name,
                                                             CBodyAnimationController* controller)
{
    if (!controller)
        return;
    // Taken before the old one goes: replacing an entry by itself keeps it.
    controller->hold();
    for (int32_t i = 0; i < m_entries.getCount(); ++i) {
        if (m_entries[i].name == name) {
            // The entry points to the new controller before the old one is dropped, so the set
            // does not refer to a controller that the drop may have ended. Replacing in place also
            // keeps names unique, which the lookup relies on when it returns the first match.
            CBodyAnimationController* replaced = m_entries[i].controller;
            m_entries[i].controller = controller;
            replaced->drop();
            return;
        }
    }
    // The array hands out raw slots: the entry is constructed in place.
    ::new (m_entries.pushBack()) Entry{name, controller};
}

// Falls back to the default instead of null, so a caller cannot tell an unknown name from the
// result alone. No reference is taken for the caller; the set's own keeps the controller alive.
CBodyAnimationController* CBodyAnimationControllerSet::getBodyAnimationController(const paString& name) const
{
    for (int32_t i = 0; i < m_entries.getCount(); ++i)
        if (m_entries[i].name == name)
            return m_entries[i].controller;
    return m_default;
}


// ---------------------------------------------------------------- Lua classes "CBodyAnimationControllerSet", "CDefaultBodyAnimationController"

paLuaClassInfo g_CBodyAnimationControllerSetClassInfo;
paLuaClassInfo g_CDefaultBodyAnimationControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBodyAnimationControllerSet, g_CBodyAnimationControllerSetRegistration);

namespace controllerSetLua {

void add(CBodyAnimationControllerSet& set, const paString& name, CBodyAnimationController& controller)
{
    // Lua passes the controller by reference, so the null case of the native method does not arise
    // here.
    set.addBodyAnimationController(name, &controller);
}
CBodyAnimationController* get(const CBodyAnimationControllerSet& set, const paString& name)
{
    return set.getBodyAnimationController(name);
}

} // namespace controllerSetLua

void luaRegisterCBodyAnimationControllerSet(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBodyAnimationControllerRegistration);
    // Registered after its base and without a constructor: scripts meet this kind as the result of
    // looking up an unknown name.
    luaBeginClass<CDefaultBodyAnimationController, CBodyAnimationController>(scope, "CDefaultBodyAnimationController");
    luaBeginClass<CBodyAnimationControllerSet>(scope, "CBodyAnimationControllerSet")
        .handleConstructor<>()
        .method("addBodyAnimationController", &controllerSetLua::add)
        .method("getBodyAnimationController", &controllerSetLua::get);
}

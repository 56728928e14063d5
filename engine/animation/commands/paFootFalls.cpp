/*
 * Finds the fraction at which to enter a clip or motion so that its feet continue the stride of
 * the one playing before it. extractFootFalls turns a clip's named events into timed lists per
 * foot, queryFoot reads a foot's state and the events on either side of a time, and
 * matchFootFallTime compares both feet of source and destination. matchClipFootFall and
 * matchMotionFootFall gather its inputs; when no match is found, the default start stands. The
 * lists must be in ascending time order, as nothing here sorts them.
 */
#include "engine/animation/commands/paFootFalls.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Half a frame at 30 frames per second: enough to step past an event without reaching one on the
// next frame.
constexpr float kHalfFrame = 1.0f / 60.0f;

// The phase of t between a and b; 0 over an interval of length 0.
float phase(float t, float a, float b) { return b != a ? (t - a) / (b - a) : 0.0f; }

// The fraction where T's foot is at the phase S's foot has at ts.
float mapPhase(float ts, const CAnimFootFallInfo& s, const CAnimFootFallInfo& t, float duration)
{
    // With ts 0.3 between 0.2 and 0.6 in S the phase is 0.25; between 0.5 and 0.9 in T that is 0.6
    // s, and over a duration of 1.2 s the fraction 0.5.
    return (t.previousTime + phase(ts, s.previousTime, s.nextTime) * (t.nextTime - t.previousTime)) / duration;
}

} // namespace

void extractFootFalls(const CAnimation* clip, paFootFalls* out)
{
    *out = paFootFalls();
    const CAnimationMetadata* metadata = clip->getMetadata();
    const int32_t events = metadata->getEventCount();
    for (int32_t e = 0; e < events; ++e) {
        const char* name = metadata->getEventName(e);
        int32_t foot;
        const char* rest;
        // Only the start of the name is compared; what follows it decides between up and down.
        if (std::strncmp(name, "leftfoot", 8) == 0) {
            foot = kFoot_Left;
            rest = name + 8;
        } else if (std::strncmp(name, "rightfoot", 9) == 0) {
            foot = kFoot_Right;
            rest = name + 9;
        } else {
            continue;
        }
        if (out->count[foot] >= paFootFalls::kMaxEvents)
            continue; // the first 48 of a foot are kept
        paFootFalls::Event& event = out->events[foot][out->count[foot]++];
        event.time = float(metadata->getEventFrame(e)) / 30.0f;
        // Just the exact ending "up" lifts the foot; any other ending, or none, counts as a
        // landing.
        event.down = std::strcmp(rest, "up") == 0 ? 0 : 1;
    }
}

bool queryFoot(const paFootFalls& falls, bool looping, float t, float duration, int32_t foot, CAnimFootFallInfo* out)
{
    const int32_t count = falls.count[foot];
    const paFootFalls::Event* events = falls.events[foot];
    CAnimFootFallInfo info;
    info.previousTime = 0.0f;
    info.nextTime = 0.0f;
    int32_t i = 0;
    float first = 0.0f;
    bool any = false;
    // Stops at the first event after t, leaving i on the next event and info on the last one
    // passed. An event exactly at t counts as passed.
    for (; i < count && events[i].time <= t; ++i) {
        if (i == 0)
            first = events[i].time;
        info.down = events[i].down;
        info.previousTime = events[i].time;
        any = true;
    }
    if (i < count) {
        if (!any) {
            // Before its first event the foot is in the state opposite to the one that event
            // brings.
            info.down = events[i].down ? 0 : 1;
            first = events[i].time;
        }
        info.nextTime = events[i].time;
    }
    if (!any) {
        if (count == 0)
            return false;
        const paFootFalls::Event& last = events[count - 1];
        // In a loop the phase began in the round before: with a landing at 0.2 and a lift at 0.6
        // in a 1 s clip, a foot at 0.1 has been up since 0.6 - 1 = -0.4.
        info.previousTime = (looping && last.down == info.down) ? last.time - duration : 0.0f;
    }
    // Past the last event a loop comes round to its first: in that clip, at 0.8, the next event is
    // at 1.2. Otherwise FLT_MAX marks that none follows, and matchFootFallTime tests for it.
    if (i >= count)
        info.nextTime = looping ? first + duration : FLT_MAX;
    *out = info;
    return true;
}

float matchFootFallTime(const paFootFalls& source, float ts, float sourceDuration, bool sourceLooping,
                        const paFootFalls& destination, float f0, float duration, float latestFraction,
                        bool destinationLooping)
{
    if (!(duration > 0.0f))
        return f0;
    const float td = f0 * duration;
    CAnimFootFallInfo s[2], t[2];
    // Both feet need events in both lists, or there is nothing to compare.
    for (int32_t foot = 0; foot < 2; ++foot)
        if (!queryFoot(source, sourceLooping, ts, sourceDuration, foot, &s[foot]) ||
            !queryFoot(destination, destinationLooping, td, duration, foot, &t[foot]))
            return f0;
    for (int32_t foot = 0; foot < 2; ++foot) {
        CAnimFootFallInfo end;
        if (t[foot].previousTime == 0.0f &&
            queryFoot(source, sourceLooping, sourceDuration, sourceDuration, foot, &end) && end.down == t[foot].down) {
            // The foot's phase may have begun in the source, so its last event there is counted
            // back from the source's end: 0.8 in a 1 s source gives -0.2. Anything further back
            // than half the destination's duration falls back to 0.
            const float previous = end.previousTime - sourceDuration;
            t[foot].previousTime = std::fabs(previous) > 0.5f * duration ? 0.0f : previous;
        }
    }
    // Queries foot again just after its next event lands.
    const auto afterNext = [&](int32_t foot) {
        // Overwrites t[foot], so the code after the call works on the foot's following phase.
        return queryFoot(destination, destinationLooping, t[foot].nextTime + kHalfFrame, duration, foot, &t[foot]);
    };
    float m;
    if (s[0].down != s[1].down) {
        // k is the foot on the ground in the source, u the one in the air.
        const int32_t k = s[0].down ? 0 : 1;
        const int32_t u = 1 - k;
        if (t[k].down) {
            // With k down in both, the foot in the air sets the timing; k's own phase serves only
            // when u has no next event.
            m = t[u].nextTime < FLT_MAX ? mapPhase(ts, s[u], t[u], duration) : mapPhase(ts, s[k], t[k], duration);
        } else {
            // k is still up in the destination, so the match moves on to the phase its next event
            // starts.
            if (!(t[k].nextTime < FLT_MAX) || !afterNext(k))
                return f0;
            m = mapPhase(ts, s[k], t[k], duration);
        }
    } else if (s[0].down) {
        return f0;
    } else {
        // Both feet are in the air: j had its last event later, e earlier or at the same time.
        const int32_t j = s[0].previousTime > s[1].previousTime ? 0 : 1;
        const int32_t e = 1 - j;
        if (!(s[e].nextTime < FLT_MAX)) {
            if (!t[j].down && !afterNext(j))
                return f0;
            // With no event ahead for e, j's lift is aligned instead: 0.1 s after it in the
            // source, with j's next event at 0.5 s in a 1.2 s destination, gives 0.6 / 1.2 = 0.5.
            m = (t[j].nextTime + (ts - s[j].previousTime)) / duration;
        } else {
            // e should be in the air in the destination too, so if it is down its next event is
            // passed first; a further event must then close the phase.
            if (t[e].down && !afterNext(e))
                return f0;
            if (!(t[e].nextTime < FLT_MAX))
                return f0;
            m = mapPhase(ts, s[e], t[e], duration);
        }
    }
    // A next time of FLT_MAX in a phase can make m overflow: no match then.
    if (!std::isfinite(m))
        return f0;
    if (destinationLooping) {
        // Brings the match back into one round: 1.25 becomes 0.25, and -0.25 becomes 0.75.
        m -= std::trunc(m);
        return m < 0.0f ? m + 1.0f : m;
    }
    const float latest = latestFraction < 0.0f ? 0.75f : latestFraction;
    // Without looping a match may not lie before the default start or after the latest fraction;
    // outside that range the default is used, not the nearer limit.
    return (f0 <= m && m <= latest) ? m : f0;
}

float matchClipFootFall(CAnimationProvider* provider, int32_t sourceHandle, float sourceTime, float defaultTime,
                        int32_t destinationHandle)
{
    const CAnimation* destination = destinationHandle < 0 ? nullptr : provider->getAnimationByHandle(destinationHandle);
    if (!destination)
        return 0.0f;
    const float duration = destination->getDuration();
    if (!(duration > 0.0f))
        return 0.0f; // no fraction of a clip without length
    // The same clip simply goes on from its current time, with no matching.
    if (sourceHandle == destinationHandle)
        return sourceTime / duration;
    const CAnimation* source = sourceHandle < 0 ? nullptr : provider->getAnimationByHandle(sourceHandle);
    if (!source)
        return defaultTime / duration;
    paFootFalls from, to;
    extractFootFalls(source, &from);
    extractFootFalls(destination, &to);
    const CAnimationMetadata* metadata = destination->getMetadata();
    // The destination's own threshold limits how late it may be entered; a negative one selects
    // 0.75.
    return matchFootFallTime(from, sourceTime, source->getDuration(), source->getMetadata()->isLooping(), to,
                             defaultTime / duration, duration, metadata->getFootFallThreshold(), metadata->isLooping());
}

float matchMotionFootFall(const CMotionSet* set, int32_t sourceMotion, float sourceTime, int32_t destinationMotion,
                          float defaultTime, paMotionFootFallSource events)
{
    const CAnimationMotion* destination = set->getMotion(destinationMotion);
    if (!destination)
        return 0.0f;
    // Motions store their length in frames, at 30 per second.
    const float duration = float(destination->frames) / 30.0f;
    if (!(duration > 0.0f))
        return 0.0f;
    if (sourceMotion == destinationMotion)
        return sourceTime / duration;
    const CAnimationMotion* source = set->getMotion(sourceMotion);
    if (!source)
        return defaultTime / duration;
    paFootFalls from, to;
    // Without a source of events both lists stay empty, queryFoot fails and the default fraction
    // comes back.
    if (events) {
        events(set, sourceMotion, &from);
        events(set, destinationMotion, &to);
    }
    // Bit 0x80 of a motion's flags is passed as looping, and the latest fraction is fixed at 0.7.
    return matchFootFallTime(from, sourceTime, float(source->frames) / 30.0f, (source->flags & 0x80) != 0, to,
                             defaultTime / duration, duration, 0.7f, (destination->flags & 0x80) != 0);
}

CFootEnum getNextFootDown(const CAnimation* clip, float t)
{
    paFootFalls falls;
    extractFootFalls(clip, &falls);
    const bool looping = clip->getMetadata()->isLooping();
    CAnimFootFallInfo left, right;
    // Left is also the answer when either foot has no events.
    if (!queryFoot(falls, looping, t, clip->getDuration(), kFoot_Left, &left) ||
        !queryFoot(falls, looping, t, clip->getDuration(), kFoot_Right, &right))
        return kFoot_Left;
    // Of two feet down, the one that landed first is taken to step next: left at 0.2 and right at
    // 0.5 give left, while equal times give right.
    if (left.down)
        return (right.down && right.previousTime > left.previousTime) ? kFoot_Left : kFoot_Right;
    // With left in the air it comes next if right is standing or has its next event later. Equal
    // times, such as FLT_MAX for both, give right.
    return (right.down || right.nextTime > left.nextTime) ? kFoot_Left : kFoot_Right;
}

// ---------------------------------------------------------------- Lua "CFootEnum", "CAnimFootFallInfo", the functions

paLuaClassInfo g_CFootEnumClassInfo;
paLuaClassInfo g_CAnimFootFallInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterFootFalls, g_FootFallsRegistration);

namespace {

bool infoIsDown(const CAnimFootFallInfo& info) { return info.down != 0; }
float infoPrevious(const CAnimFootFallInfo& info) { return info.previousTime; }
float infoNext(const CAnimFootFallInfo& info) { return info.nextTime; }

// nil when the foot has no events; a foot number outside 0 and 1 likewise.
paLuaOptional<CAnimFootFallInfo> getFootFallInfo(const CAnimation* clip, float time, int32_t foot)
{
    paLuaOptional<CAnimFootFallInfo> info;
    if (foot < 0 || foot >= kFootCount)
        return info;
    paFootFalls falls;
    extractFootFalls(clip, &falls);
    // The foot lists are rebuilt from the metadata on each call, so a script asking for many times
    // pays for each one.
    info.present =
        queryFoot(falls, clip->getMetadata()->isLooping(), time, clip->getDuration(), foot, &info.value);
    return info;
}

} // namespace

void luaRegisterFootFalls(paLuaTableScope& scope)
{
    // Both functions added below take a CAnimation, so its registration runs first.
    luaRunClassRegistration(scope, g_CAnimationRegistration);
    paLuaEnumBuilder feet;
    luaBeginEnum(scope.state(), feet, &g_CFootEnumClassInfo, "CFootEnum");
    feet.addValue(kFoot_Left, "Left").addValue(kFoot_Right, "Right").setCount(kFootCount);
    feet.close();
    luaBeginValueClass<CAnimFootFallInfo>(scope, "CAnimFootFallInfo", 0, nullptr, false)
        .property("isDown", &infoIsDown)
        .property("prevEventTime", &infoPrevious)
        .property("nextEventTime", &infoNext);
    luaAddFunctions(scope, {PA_LUA_FUNCTION(getFootFallInfo), PA_LUA_FUNCTION(getNextFootDown)});
}

#pragma once
// Foot-fall matching: clips mark the moments their feet land and lift with
// metadata events ("leftfoot..." and "rightfoot...", "...up" a lift and
// anything else a landing). These functions answer where each foot is at a
// time and map a time in one clip to the start fraction of another at which
// the feet are in the same phase of their stride.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAnimation;
class CAnimationProvider;
class CMotionSet;

enum CFootEnum : int32_t { kFoot_Left = 0, kFoot_Right = 1, kFootCount = 2 };

struct CAnimFootFallInfo {
    uint8_t down = 0; // the foot is planted
    float previousTime = 0.0f;
    float nextTime = 0.0f; // FLT_MAX: no next event in a clip that does not loop
};

// Each foot's events in metadata order, at most 48 (later ones are left out).
struct paFootFalls {
    static constexpr int32_t kMaxEvents = 48;
    struct Event {
        float time;
        uint8_t down;
    };
    int32_t count[kFootCount] = {};
    Event events[kFootCount][kMaxEvents];
};

void extractFootFalls(const CAnimation* clip, paFootFalls* out);

// The foot's state at time t of a clip of that duration; false when the
// foot has no events.
bool queryFoot(const paFootFalls& falls, bool looping, float t, float duration, int32_t foot, CAnimFootFallInfo* out);

// The destination's start fraction that continues the source's stride at
// sourceTime; defaultFraction where no match is found (a negative latest
// fraction means 0.75).
float matchFootFallTime(const paFootFalls& source, float sourceTime, float sourceDuration, bool sourceLooping,
                        const paFootFalls& destination, float defaultFraction, float destinationDuration,
                        float latestFraction, bool destinationLooping);

// Between two clips of a provider by handle: the destination's foot-fall
// threshold is the latest fraction. A destination of duration 0 or less
// gives 0.
float matchClipFootFall(CAnimationProvider* provider, int32_t sourceHandle, float sourceTime, float defaultTime,
                        int32_t destinationHandle);

// Motions carry no events in their records or blob: their events come from
// a source (none: no events, so the default fraction).
using paMotionFootFallSource = bool (*)(const CMotionSet* set, int32_t motion, paFootFalls* out);
// Between two motions of a set: duration frames / 30, looping the flags'
// top bit, latest fraction 0.7.
float matchMotionFootFall(const CMotionSet* set, int32_t sourceMotion, float sourceTime, int32_t destinationMotion,
                          float defaultTime, paMotionFootFallSource events);

// The foot that lands next at time t of the clip.
CFootEnum getNextFootDown(const CAnimation* clip, float t);

PA_LUA_VALUE_CLASS(CFootEnum, g_CFootEnumClassInfo);
PA_LUA_VALUE_CLASS(CAnimFootFallInfo, g_CAnimFootFallInfoClassInfo);
extern int32_t g_FootFallsRegistration;
// "CFootEnum", "CAnimFootFallInfo", getFootFallInfo and getNextFootDown.
void luaRegisterFootFalls(paLuaTableScope& scope);

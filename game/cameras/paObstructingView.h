#pragma once
// Which game objects would stand in the way of a cutscene's camera during a
// stretch of time: the camera and the look target follow animation clips
// (one camera clip per cut), objects move on at their velocity, and an
// object is in the way when its upright segment comes near the line of
// sight or it stands close to an animated actor.
#include "engine/core/ids/CIdSet.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAnimation;
class CIdPool;

// A placement that follows a clip's translation and rotation channels (no
// scale) from a base frame. A channel id outside the clip gives no motion.
struct paCutsceneSampler {
    const CAnimation* clip;
    int32_t translationId;
    int32_t rotationId;
    frame base;
};

// A camera cut from its start frame (at 30 frames a second) to the next
// cut's; the camera's base frame is the query's.
struct paCameraCut {
    const CAnimation* clip;
    int32_t translationId;
    int32_t rotationId;
    int64_t startFrame;
};

struct paObstructionQuery {
    static constexpr int32_t kMaxCuts = 128;
    static constexpr int32_t kMaxActors = 32;
    static constexpr int64_t kSampleStep = 200000; // microseconds

    Time duration;
    frame cameraBase;
    float translationScale; // applied to every sampled translation
    float targetHeight;     // the look target is raised by 0.75 x 0.01 x this
    paCutsceneSampler target;
    CIdSet candidates;
    const CIdPool* positions;  // CPositionInfo
    const CIdPool* velocities; // CVelocityInfo
    const CIdPool* scales;     // CScaleInfo
    const paCameraCut* cuts;
    int32_t cutCount; // up to kMaxCuts
    float radius;
    const paCutsceneSampler* actors;
    int32_t actorCount; // up to kMaxActors
};

// Samples every kSampleStep while the time is below the duration; no cuts,
// or a duration of 0 or less, find nothing. Candidates missing from a pool
// are skipped.
CIdSet findObstructingObjects(const paObstructionQuery& query);

// Adds "getGameObjectsObstructingView" to the scope's table.
void luaAddObstructingView(paLuaTableScope& scope);

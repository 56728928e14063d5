#pragma once
// The reflex library as the reflex jobs read it. The scripts fill each
// plane's settings (CReflexAnimationPlaneJobData) and every animation
// (CReflexAnimationJobData) once at start-up; "paReflexPlaneJobData_job_"
// then fits, per player scale, one plane per group of animations
// (CReflexPlane in CReflexPlaneJobData) and places each animation on it as a
// CReflexAttempt; CReflexPlaneNaturalNeighbours holds each plane's
// triangulation of its attempts. Names are permanent-name ids and the maps
// are keyed by the plane's name, so every record here is plain bytes.
#include "engine/animation/CDelaunayBlender.h"
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/reflex/CReflexQueryResult.h"

#include <cstdint>

// One plane's settings, filled by the scripts. A new record is zero but for
// priority -1.
struct CReflexAnimationPlaneJobData {
    uint8_t requiredInputs = 0; // EFieldingInput bits
    uint8_t ignoredForThrows = 0;
    uint8_t disallowIfNotCaughtOnFull = 0;
    uint8_t disallowIfBowled = 0;
    float discSizeMinRadius = 0.0f; // metres
    float discSizeRatio = 0.0f;     // factor on the attempts' spread
    float discSizeBuffer = 0.0f;    // metres added to the spread
    float minTimeToActivate = 0.0f; // seconds
    int32_t priority = -1;
    uint8_t isDive = 0;
    uint8_t reserved[3] = {};
};
static_assert(sizeof(CReflexAnimationPlaneJobData) == 28, "a plane's settings are 28 bytes");

struct CReflexPlaneSettingsSlot {
    uint32_t name = 0;
    CReflexAnimationPlaneJobData settings;
};
using CReflexPlaneSettingsMap = paInlineHashMap<CReflexPlaneSettingsSlot, kReflexMaxPlanes, paNameIdKey>;

// One reflex animation as the scripts sampled it, for a player of scale 1.
struct CReflexAnimationJobData {
    vec3 jointPosition;  // the intercepting joint at the event frame
    vec3 originPosition; // where the animation starts
    vec3 originFacing;
    uint32_t animName;  // "Uninitialised" when new
    uint32_t animUName; // the plane's name; "Uninitialised" when new
    uint8_t eventFrame = 0; // frames at 30 per second
    uint8_t throwBranchFrame = 0;
    uint8_t turnBranchFrame = 0;
    uint8_t reserved[5] = {};
    CReflexAnimationJobData();
};
static_assert(sizeof(CReflexAnimationJobData) == 64, "a reflex animation is 64 bytes");

// One animation placed on its plane for the record's scale.
struct CReflexAttempt {
    vec3 interceptPosition; // the joint's event position, scaled, from the animation's origin
    vec3 planePosition;     // interceptPosition projected onto the plane
    vec2 localSpacePosition; // in the plane: x to its right, y up
    uint8_t eventFrame = 0;
    uint8_t throwBranchFrame = 0;
    uint8_t turnBranchFrame = 0;
    uint8_t reserved0 = 0;
    int32_t animationId = -1; // index in the service's animations
    uint32_t animName = 0;
    uint32_t reserved1 = 0;
};
static_assert(sizeof(CReflexAttempt) == 56, "a reflex attempt is 56 bytes");

struct CReflexPlane {
    static constexpr int32_t kMaxAttempts = 12;

    CReflexAttempt attempts[kMaxAttempts];
    int32_t attemptCount = 0;
    int32_t attemptCapacity = kMaxAttempts;
    vec3 origin;
    vec3 normal; // the plane's front
    vec3 up;
    vec3 left;
    float radius = 0.0f;
    float minTimeToActivate = 0.0f;
    float earliestEventTime = 0.0f; // seconds from the start to the earliest event
    int32_t priority = 0;
    uint8_t requiredInputs = 0;
    uint8_t ignoreIfThrown = 0;
    uint8_t disallowIfNotCaughtOnFull = 0;
    uint8_t disallowIfBowled = 0;

    int32_t size() const { return attemptCount < 0 ? 0 : attemptCount > kMaxAttempts ? kMaxAttempts : attemptCount; }
};

struct CReflexPlaneSlot {
    uint32_t name = 0;
    CReflexPlane plane;
};
using CReflexPlanesMap = paInlineHashMap<CReflexPlaneSlot, kReflexMaxPlanes, paNameIdKey>;

// The planes of one player scale; a fetch record of its own size.
struct alignas(16) CReflexPlaneJobData {
    CReflexPlanesMap planes;
    float scale = 0.0f;

    static const int32_t kFetchSize;
    const CReflexPlane* findPlane(uint32_t name) const;
};

struct CReflexBlenderSlot {
    uint32_t name = 0;
    CDelaunayBlender blender;
};
using CReflexBlendersMap = paInlineHashMap<CReflexBlenderSlot, kReflexMaxPlanes, paNameIdKey>;

// The triangulations of one player scale: point k of a plane's blender is
// attempt k of the plane. A fetch record of its own size (a multiple of 16).
struct alignas(16) CReflexPlaneNaturalNeighbours {
    CReflexBlendersMap planes;
    float scale = 0.0f;

    static const int32_t kFetchSize;
    const CDelaunayBlender* findBlender(uint32_t name) const;
    // Empties the record, then one blender per plane of the data, its points
    // the attempts' plane coordinates in attempt order, triangulated.
    void build(const CReflexPlaneJobData& data);
};

// An ordered triple of distinct attempt numbers of one plane.
struct CReflexTriple {
    int32_t a;
    int32_t b;
    int32_t d;
};
constexpr int32_t kReflexMaxTriples = 100;
// Draws the distinct triples of a plane of n attempts into out (room for
// 100): min(100, n (n + 1)) of them, but never more than the
// n (n - 1) (n - 2) that exist, so the draw always ends; none below 3.
// Each number is random->nextIntBelow(n), drawn again until it differs from
// those before it in the triple; a triple drawn before is drawn again
// without counting. The count drawn.
struct Random;
int32_t drawReflexTriples(Random* random, int32_t n, CReflexTriple* out);

// Fits every plane of data from the animations and the settings (the plane
// job's work, in the map's slot order, one generator seeded with seed):
// groups the animations by plane, then per plane the origin, the normal from
// up to 100 distinct triples of attempts (none below 3 attempts: the normal
// stays the first animation's facing), the push to the front-most attempt,
// the disc and the attempts' plane coordinates. A vertical normal takes the
// world x axis as its left. Animations of a plane without settings, and
// attempts past a plane's 12, are left out (so there are never more planes
// than settings: at most 30).
void fitReflexPlanes(const CReflexAnimationJobData* animations, int32_t animationCount,
                     const CReflexPlaneSettingsMap& settings, int32_t seed, CReflexPlaneJobData* data);

// Arguments kernels may walk: maps of their shape, counts within lists,
// triangulations whose indices stay inside them.
class paKernelArgs;
struct CJobBuffer;
bool reflexPlaneJobDataArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);
bool reflexNaturalNeighboursArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);

PA_LUA_CLASS(CReflexAnimationPlaneJobData, g_CReflexAnimationPlaneJobDataClassInfo);
PA_LUA_VALUE_CLASS(CReflexAttempt, g_CReflexAttemptClassInfo);
PA_LUA_CLASS(CReflexPlaneJobData, g_CReflexPlaneJobDataClassInfo);
PA_LUA_CLASS(CReflexPlaneNaturalNeighbours, g_CReflexPlaneNaturalNeighboursClassInfo);
// "CReflexAnimationPlaneJobData" (a plane's settings as the service holds
// them: every field read and written, requiredInputs as a table of the six
// input names), "CReflexAttempt" (a value class, every field read and
// written), "CReflexPlaneJobData" and "CReflexPlaneNaturalNeighbours" (scale,
// getFetchSize, getPlanes: a table by plane name of the plane's values, or of
// its CDelaunayBlender).
extern int32_t g_CReflexPlaneJobDataRegistration;
void luaRegisterCReflexPlaneJobData(paLuaTableScope& scope);

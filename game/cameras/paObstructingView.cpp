/*
 * Finds which candidate objects come near a camera's line of sight or an animated actor, by
 * stepping through a stretch of time and testing each object where its velocity would have taken
 * it. findObstructingObjects does the geometry on a plain query and knows nothing of Lua.
 * getGameObjectsObstructingView fills that query from script arguments: it bounds the duration,
 * checks the record classes of the pools and copies cuts and actors into local arrays the query
 * points at. The table readers raise an argument error naming the offending field, so the search
 * starts only once they have all succeeded.
 */
#include "game/cameras/paObstructingView.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/physics/paCollisionQueries.h"
#include "game/sim/actions/CScaleInfo.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr double kFramesPerSecond = 30.0;
constexpr float kObjectHeightPerScale = 179.0f * 0.01f;
constexpr float kTargetRaisePerHeight = 0.75f * 0.01f;
// Both reaches are multiples of the query's radius: a radius of 0.3 gives 0.6 to the line of sight
// and 0.66 to an actor.
constexpr float kSightLineReach = 2.0f;
constexpr float kActorReach = 2.2f;
// Ten minutes of samples: a script's longer duration would hold the main
// thread for as long as it likes.
constexpr int64_t kLongestDuration = int64_t(600) * 1000000;

vec3 samplePoint(const CAnimation* clip, int32_t translationId, int32_t rotationId, const frame& base,
                 float seconds, float translationScale)
{
    // The -1 leaves the scale channel out. Only the clip's translation is scaled; the base frame's
    // own position is not.
    frame sample = clip->evaluate(translationId, rotationId, -1, seconds);
    sample.t = sample.t * translationScale;
    return frame::compose(base, sample).t;
}

} // namespace

CIdSet findObstructingObjects(const paObstructionQuery& q)
{
    CIdSet found;
    if (q.cutCount <= 0)
        return found;
    vec2 actorPoints[paObstructionQuery::kMaxActors];
    // actorPoints has a fixed size, so a larger count is cut down to it before anything is written
    // there.
    const int32_t actorCount = q.actorCount < paObstructionQuery::kMaxActors ? q.actorCount
                                                                             : paObstructionQuery::kMaxActors;
    const int32_t cutCount = q.cutCount < paObstructionQuery::kMaxCuts ? q.cutCount : paObstructionQuery::kMaxCuts;
    const float sightReach = kSightLineReach * q.radius;
    const float actorReach = kActorReach * q.radius;
    // Only moves forward, so the cuts must come in order of start frame. With starts at 0, 10 and
    // 20, the sample at 0.4 seconds is frame 12 and uses the second cut.
    int32_t cut = 0;
    // Time is counted in whole microseconds so that the steps do not drift. A duration of one
    // second gives samples at 0, 0.2, 0.4, 0.6 and 0.8 seconds, the end itself left out.
    for (int64_t t = 0; t < q.duration.microseconds; t += paObstructionQuery::kSampleStep) {
        const double exactSeconds = double(t) / 1000000.0;
        const float seconds = float(exactSeconds);
        const int64_t frameIndex = int64_t(exactSeconds * kFramesPerSecond);
        // A cut ends where the next starts; the first also covers the frames before its start.
        while (cut + 1 < cutCount && frameIndex >= q.cuts[cut + 1].startFrame)
            ++cut;

        const paCameraCut& c = q.cuts[cut];
        // The clip is read at the time since the start of the whole stretch, not since the start
        // of the cut.
        const vec3 camera =
            samplePoint(c.clip, c.translationId, c.rotationId, q.cameraBase, seconds, q.translationScale);
        vec3 target = samplePoint(q.target.clip, q.target.translationId, q.target.rotationId, q.target.base, seconds,
                                  q.translationScale);
        // A target height of 180 raises the point by 1.35.
        target.y += kTargetRaisePerHeight * q.targetHeight;
        // Sampled once per time step, ahead of the candidates that are compared with these points;
        // only the ground coordinates x and z are kept.
        for (int32_t a = 0; a < actorCount; ++a) {
            const paCutsceneSampler& actor = q.actors[a];
            const vec3 p = samplePoint(actor.clip, actor.translationId, actor.rotationId, actor.base, seconds,
                                       q.translationScale);
            actorPoints[a] = vec2(p.x, p.z);
        }

        // nextMember(-1) gives the first member and a negative answer ends the walk. An object
        // found at an earlier sample is not tested again.
        for (int32_t id = q.candidates.nextMember(-1); id >= 0; id = q.candidates.nextMember(id)) {
            const uint8_t key = uint8_t(id);
            if (found.contains(key))
                continue;
            const CPositionInfo* position = findPoolRecord<CPositionInfo>(q.positions, key);
            const CVelocityInfo* velocity = findPoolRecord<CVelocityInfo>(q.velocities, key);
            const CScaleInfo* scale = findPoolRecord<CScaleInfo>(q.scales, key);
            if (!position || !velocity || !scale)
                continue;
            // A straight line from the position in the pool; the y of these ground vectors is the
            // world's z.
            const vec2 g = position->position + velocity->velocity * seconds;
            const vec3 foot(g.x, 0.0f, g.y);
            // The segment stops one radius short of the object's height: scale 1 with radius 0.3
            // puts the top at 1.49.
            const vec3 top(g.x, scale->scale * kObjectHeightPerScale - q.radius, g.y);
            vec3 onSight, onObject;
            closestPointsSegmentSegment(camera, target, foot, top, &onSight, &onObject);
            if (distance3(onSight, onObject) <= sightReach) {
                found.insert(key);
                continue;
            }
            for (int32_t a = 0; a < actorCount; ++a) {
                if (distance2(actorPoints[a], g) < actorReach) {
                    found.insert(key);
                    break;
                }
            }
        }
    }
    return found;
}

// ---------------------------------------------------------------- Lua function "getGameObjectsObstructingView"

namespace {

// The tables are read raw: no script code runs between reading a clip and
// sampling it.
constexpr int kCutsArgument = 13;
// These numbers are positions in getGameObjectsObstructingView's argument list, counted from 1
// without L. Error messages rely on them, so they have to follow any change to that signature.
constexpr int kCamerasArgument = 15;
constexpr int kActorsArgument = 16;

// Pushes table[key] (raw) and answers its type.
int rawField(lua_State* L, int table, const char* key)
{
    // lua_rawget replaces the key by the value, leaving one more entry for the caller to pop.
    // table must be an absolute index, as the pushed key would shift a relative one.
    lua_pushstring(L, key);
    lua_rawget(L, table);
    return lua_type(L, -1);
}

// A channel id as scripts give it: one outside 32 bits gives no motion.
int32_t channelId(lua_State* L, int index)
{
    const lua_Number v = lua_tonumber(L, index);
    // The range test also turns NaN away, since comparisons with it are false, and it keeps the
    // cast defined.
    return v >= -2147483648.0 && v < 2147483648.0 ? int32_t(v) : -1;
}

// Where a field is read: the argument and the text naming its record
// ("cuts[2]", "cameras.wide", "actors[1]").
struct FieldPlace {
    lua_State* L;
    int argument;
    char where[96];
};

[[noreturn]] void fieldError(const FieldPlace& at, const char* key, const char* expected)
{
    luaL_argerror(at.L, at.argument, lua_pushfstring(at.L, "%s.%s must be %s", at.where, key, expected));
    __builtin_unreachable();
}

int32_t readChannelId(const FieldPlace& at, int record, const char* key)
{
    if (rawField(at.L, record, key) != LUA_TNUMBER)
        fieldError(at, key, "a channel id (a number)");
    const int32_t id = channelId(at.L, -1);
    lua_settop(at.L, -2);
    return id;
}

const CAnimation* readClip(const FieldPlace& at, int record, const char* key)
{
    rawField(at.L, record, key);
    const void* clip = luaToClassInstance(at.L, &g_CAnimationClassInfo, -1);
    if (!clip)
        fieldError(at, key, "a CAnimation");
    lua_settop(at.L, -2);
    return static_cast<const CAnimation*>(clip);
}

// Pushes entry i (1-based) of a sequence argument, which must be a table.
int pushEntry(FieldPlace& at, int sequence, const char* name, int i)
{
    snprintf(at.where, sizeof at.where, "%s[%d]", name, i);
    lua_rawgeti(at.L, sequence, i);
    if (!lua_istable(at.L, -1))
        luaL_argerror(at.L, at.argument, lua_pushfstring(at.L, "%s must be a table", at.where));
    // The entry stays on the stack; the caller drops it and everything above it with settop(entry
    // - 1).
    return lua_gettop(at.L);
}

void readCuts(lua_State* L, const paLuaTable& cuts, const paLuaTable& cameras, paCameraCut* out, int32_t* count)
{
    const int n = int(lua_objlen(L, cuts.index()));
    *count = n < paObstructionQuery::kMaxCuts ? n : paObstructionQuery::kMaxCuts;
    for (int32_t i = 0; i < *count; ++i) {
        FieldPlace at{L, kCutsArgument, ""};
        const int entry = pushEntry(at, cuts.index(), "cuts", i + 1);
        if (rawField(L, entry, "camera") != LUA_TSTRING)
            fieldError(at, "camera", "a camera name");
        const int name = lua_gettop(L);
        if (rawField(L, entry, "frame") != LUA_TNUMBER || !std::isfinite(lua_tonumber(L, -1)))
            fieldError(at, "frame", "a frame number");
        const lua_Number startFrame = lua_tonumber(L, -1);
        // Casting a double outside the range of int64_t is undefined, so far values are pinned to
        // the ends first; 9.2e18 lies just below 2 to the power 63. Fractions are dropped, 12.9
        // becoming 12.
        out[i].startFrame = startFrame <= -9.2e18 ? INT64_MIN : startFrame >= 9.2e18 ? INT64_MAX : int64_t(startFrame);
        lua_pushvalue(L, name);
        lua_rawget(L, cameras.index());
        const int camera = lua_gettop(L);
        FieldPlace cameraAt{L, kCamerasArgument, ""};
        // A long camera name is cut to fit the buffer, which only shortens messages: the lookup
        // above used the full string on the stack.
        snprintf(cameraAt.where, sizeof cameraAt.where, "cameras.%s", lua_tostring(L, name));
        if (!lua_istable(L, camera))
            luaL_argerror(L, kCamerasArgument,
                          lua_pushfstring(L, "%s (the camera of %s) must be a table", cameraAt.where, at.where));
        out[i].rotationId = readChannelId(cameraAt, camera, "rotation");
        out[i].translationId = readChannelId(cameraAt, camera, "translation");
        out[i].clip = readClip(cameraAt, camera, "anim");
        lua_settop(L, entry - 1);
    }
}

void readActors(lua_State* L, const paLuaTable& actors, paCutsceneSampler* out, int32_t* count)
{
    const int n = int(lua_objlen(L, actors.index()));
    *count = n < paObstructionQuery::kMaxActors ? n : paObstructionQuery::kMaxActors;
    for (int32_t i = 0; i < *count; ++i) {
        FieldPlace at{L, kActorsArgument, ""};
        const int entry = pushEntry(at, actors.index(), "actors", i + 1);
        out[i].clip = readClip(at, entry, "anim");
        out[i].translationId = readChannelId(at, entry, "idTranslation");
        out[i].rotationId = readChannelId(at, entry, "idRotation");
        rawField(L, entry, "startingFrame");
        const void* base = luaToClassInstance(L, &g_frameClassInfo, -1);
        if (!base)
            fieldError(at, "startingFrame", "a frame");
        // Copied, so the query does not depend on the Lua value once it is popped.
        out[i].base = *static_cast<const frame*>(base);
        lua_settop(L, entry - 1);
    }
}

// The pool argument at index, of records of that class; a Lua argument error otherwise.
const CIdPool* checkPool(lua_State* L, int index, const paLuaClassInfo* element, int32_t recordSize)
{
    // The element class has to match before the pool is accepted, because findObstructingObjects
    // later reads its records as that C++ type.
    const paLuaClassInfo* info = luaUserdataClass(L, index);
    const void* pool = info && info->elementClass == element ? luaToClassInstance(L, info, index) : nullptr;
    if (!pool)
        luaL_argerror(L, index, lua_pushfstring(L, "a pool of %s expected", element->name));
    luaCheckIdPoolRoom(L, index, static_cast<const CIdPool*>(pool), recordSize);
    return static_cast<const CIdPool*>(pool);
}

CIdSet getGameObjectsObstructingView(lua_State* L, Time duration, const frame& cameraBase, float translationScale,
                                     float targetHeight, const frame& targetBase, CAnimation* targetClip,
                                     int32_t targetTranslation, int32_t targetRotation, const CIdSet& candidates,
                                     paLuaAny positions, paLuaAny velocities, paLuaAny scales, paLuaTable cuts,
                                     float radius, paLuaTable cameras, paLuaTable actors)
{
    // Ten minutes exactly still passes: 600 seconds in steps of 0.2 are the 3,000 samples.
    if (duration.microseconds > kLongestDuration)
        luaL_argerror(L, 1, "a duration above 10 minutes (3,000 samples) is refused");
    paObstructionQuery q;
    q.duration = duration;
    q.cameraBase = cameraBase;
    q.translationScale = translationScale;
    q.targetHeight = targetHeight;
    q.target = {targetClip, targetTranslation, targetRotation, targetBase};
    q.candidates = candidates;
    q.positions = checkPool(L, positions.index, &g_CPositionInfoClassInfo, int32_t(sizeof(CPositionInfo)));
    q.velocities = checkPool(L, velocities.index, &g_CVelocityInfoClassInfo, int32_t(sizeof(CVelocityInfo)));
    q.scales = checkPool(L, scales.index, &g_CScaleInfoClassInfo, int32_t(sizeof(CScaleInfo)));
    // The query only points at these two arrays, so it must not outlive this call.
    paCameraCut cutList[paObstructionQuery::kMaxCuts];
    paCutsceneSampler actorList[paObstructionQuery::kMaxActors];
    readCuts(L, cuts, cameras, cutList, &q.cutCount);
    readActors(L, actors, actorList, &q.actorCount);
    q.cuts = cutList;
    q.radius = radius;
    q.actors = actorList;
    return findObstructingObjects(q);
}

} // namespace

void luaAddObstructingView(paLuaTableScope& scope)
{
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(getGameObjectsObstructingView),
    };
    luaAddFunctions(scope, functions);
}

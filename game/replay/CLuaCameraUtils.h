#pragma once
// Picks a replay camera for a point on the field from the camera set of a
// ground: filtered by a tag, by the end of the ground and by a minimum
// distance, then chosen by a rule (closest, farthest, clear line of sight
// past the players, weighted random, opposite end). Equal sort keys keep load
// order, so a selection is the same on every run.
#include "engine/core/math/random/paRandom.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum CReplayCameraSelection : int32_t {
    kCameraSelectNone = 0,
    kCameraSelectClosest = 1,
    kCameraSelectFarthest = 2,
    kCameraSelectLineOfSight = 3,
    kCameraSelectRandom = 4,
    kCameraSelectOppositeEnd = 5,
};

enum CReplayCameraTags : int32_t {
    kCameraTagNone = 0,
    kCameraTagCount = 18, // tags 1 to 17
};

struct CReplayCamera {
    paString name;
    bool filterNorthSouth = false;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float reserved = 0.0f;
    uint32_t tags = 0;
    float weighting = 0.0f;
    float minDist = 0.0f;
    float distance = 0.0f;
    float cumulativeWeighting = 0.0f;
};

class CLuaCameraUtils {
public:
    static constexpr int32_t kMaxCameras = 64;
    static constexpr int32_t kMaxActors = 32;
    static constexpr float kMaxDistance = 110.0f;
    static constexpr const char* kNoCameras = "NO REPLAY CAMERAS LOADED";
    static constexpr const char* kTooManyActors = "TOO MANY REPLAY ACTORS!";

    // Replaces the loaded set; false (the set unchanged) for more than 64.
    bool load(const CReplayCamera* cameras, int32_t count, float actorRadius);
    // The chosen camera's name, or one of the two messages.
    paString select(int32_t selection, int32_t tagFilter, const vec2* actors, int32_t actorCount, const vec2& point,
                    Random& random);

    int32_t cameraCount() const { return m_count; }
    const CReplayCamera& camera(int32_t i) const { return m_cameras[i]; }
    float actorRadius() const { return m_actorRadius; }

    // Scripts' side: reads the tables, raising a Lua error on a malformed one.
    bool luaLoad(lua_State* L, int setIndex, float actorRadius);
    // Hand-written reader: the options table's optional enum fields and an
    // actor list of any length are read from the stack in place.
    int luaSelect(lua_State* L);

private:
    bool passes(const CReplayCamera& camera, const vec2& point, int32_t tagFilter) const;

    CReplayCamera m_cameras[kMaxCameras];
    int32_t m_count = 0;
    float m_actorRadius = 0.25f;
};

PA_LUA_VALUE_CLASS(CReplayCameraSelection, g_CReplayCameraSelectionClassInfo);
PA_LUA_VALUE_CLASS(CReplayCameraTags, g_CReplayCameraTagsClassInfo);
PA_LUA_CLASS(CLuaCameraUtils, g_CLuaCameraUtilsClassInfo);
extern int32_t g_CLuaCameraUtilsRegistration;
void luaRegisterCLuaCameraUtils(paLuaTableScope& scope);

#pragma once
// Where a person stands: a ground position, a facing direction and a scale
// that place the root joint of the person's skeleton in the world. A record
// of the per-object pool "actorTransformPool", copied as bytes, so it names
// its skeleton by serial (CCharacterSkeleton). Until the skeleton has loaded
// the values are only stored; every later change places it again.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

class CCharacterSkeleton;

struct CActorTransform {
    uint32_t skeleton = 0; // serial of the skeleton placed; 0 for none
    vec2 pos = vec2(0.0f, 0.0f);
    vec2 dir = vec2(0.0f, 1.0f); // not normalised: its length squared scales the y row
    float scale = 1.0f;

    void setSkeleton(const CCharacterSkeleton* placed);
    vec3 getPosition() const { return vec3(pos.x, 0.0f, pos.y); }
    void setTransform(const vec2& position, const vec2& direction);
    void setScale(float value);
    void impulse(const vec2& delta);
    // The root joint's rotation from dir, scaled, at (pos.x, 0, pos.z),
    // its fourth column kept; nothing without a loaded skeleton.
    void place() const;
};

static_assert(sizeof(CActorTransform) == 24 && std::is_trivially_copyable_v<CActorTransform>,
              "actor transform layout");

PA_LUA_VALUE_CLASS(CActorTransform, g_CActorTransformClassInfo);
extern int32_t g_CActorTransformRegistration;
// CActorTransform(): setSkeleton, getPosition, setTransform(pos, dir),
// setScale, impulse(delta); read-only pos and dir.
void luaRegisterCActorTransform(paLuaTableScope& scope);

#pragma once
// The ground placement of an object while a cutscene runs: it follows the
// actor's head, and other systems (the level of detail) take it as the
// object's position. A record of the per-object pool "cutsceneTransformPool",
// copied as bytes, so the head joint is kept as the skeleton's serial and
// the joint's index, looked up on first use and again when the skeleton
// changes.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

struct CCutsceneTransform {
    vec2 pos = vec2(0.0f, 0.0f);
    vec2 dir = vec2(0.0f, 1.0f); // the head's forward on the ground, not normalised
    uint32_t headSkeleton = 0;   // serial of the skeleton headJoint indexes; 0 for none
    int32_t headJoint = -1;

    vec2 getPosition() const { return pos; }
    void setTransform(const vec2& position, const vec2& direction)
    {
        pos = position;
        dir = direction;
    }
};

static_assert(sizeof(CCutsceneTransform) == 24 && std::is_trivially_copyable_v<CCutsceneTransform>,
              "cutscene transform layout");

PA_LUA_VALUE_CLASS(CCutsceneTransform, g_CCutsceneTransformClassInfo);
extern int32_t g_CCutsceneTransformRegistration;
void luaRegisterCCutsceneTransform(paLuaTableScope& scope);

#pragma once
// What an umpire knows of the ball: whether he holds it, and how far away
// and in which ground direction it lies. One record per umpire in an id
// pool, written by "paUmpireBallKnowledge_job_".
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CUmpireBallKnowledge {
    bool hasBall = false;
    float distanceFromBall = 0.0f;
    vec2 directionToBall; // unit length, or zero
};

static_assert(offsetof(CUmpireBallKnowledge, distanceFromBall) == 4 &&
                  offsetof(CUmpireBallKnowledge, directionToBall) == 8 && sizeof(CUmpireBallKnowledge) == 16 &&
                  std::is_trivially_copyable_v<CUmpireBallKnowledge>,
              "umpire ball knowledge layout");

PA_LUA_VALUE_CLASS(CUmpireBallKnowledge, g_CUmpireBallKnowledgeClassInfo);
extern int32_t g_CUmpireBallKnowledgeRegistration;
void luaRegisterCUmpireBallKnowledge(paLuaTableScope& scope);

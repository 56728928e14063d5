#pragma once
// A rule for a collision with the ball: the colliding player, the kind of
// disposal it applies to, whether it counts as collecting the ball and
// whether the camera reacts.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CCollisionRuleEntity {
    uint8_t colliderId = 128;
    char originalDisposalType[32] = {}; // fixed name
    uint8_t isCollecting = 0;
    uint8_t applyToCamera = 0;

    void reset() { *this = CCollisionRuleEntity(); }
};

static_assert(sizeof(CCollisionRuleEntity) == 35 && offsetof(CCollisionRuleEntity, isCollecting) == 33 &&
                  std::is_trivially_copyable_v<CCollisionRuleEntity>,
              "collision rule entity layout");

PA_LUA_VALUE_CLASS(CCollisionRuleEntity, g_CCollisionRuleEntityClassInfo);
extern int32_t g_CCollisionRuleEntityRegistration;
void luaRegisterCCollisionRuleEntity(paLuaTableScope& scope);

#pragma once
// A tap of the ball during a gather: its direction, the tapping player and
// the player tapped to, the disposal being gathered, the tap's own disposal
// and the seed of its randomness. A fetch record.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CGatherTapEntity {
    static constexpr int32_t kFetchSize = 40;

    vec2 direction;
    uint8_t playerId = 128;
    uint8_t targetId = 128;
    uint8_t reserved0[6] = {};
    CGuid disposalId;
    CGuid tapDisposalId;
    int32_t randomSeed = 0;
    uint8_t reserved1[4] = {};

    void reset() { *this = CGatherTapEntity(); }
};

static_assert(sizeof(CGatherTapEntity) == CGatherTapEntity::kFetchSize && offsetof(CGatherTapEntity, playerId) == 8 &&
                  offsetof(CGatherTapEntity, disposalId) == 16 && offsetof(CGatherTapEntity, randomSeed) == 32 &&
                  std::is_trivially_copyable_v<CGatherTapEntity>,
              "gather tap entity layout");

PA_LUA_VALUE_CLASS(CGatherTapEntity, g_CGatherTapEntityClassInfo);
extern int32_t g_CGatherTapEntityRegistration;
void luaRegisterCGatherTapEntity(paLuaTableScope& scope);

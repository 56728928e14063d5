#pragma once
// Least form of the fielding knowledge's summary of the ball (owner,
// disposal, position, next bounce, stump target as the jobs see them): the
// whole record at its layout, with the scripts' properties of the fields the
// player simulation's jobs read so far. The fielding knowledge grows it.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A value and whether it is present; Lua reads an absent one as nil.
template <class T>
struct CBallInfoOptional {
    T value{};
    bool present = false;
};

struct CBallInfo {
    static constexpr int32_t kFetchSize = 192; // its size rounded up to 16

    uint8_t ownerId = 128;
    uint8_t lastOwnerId = 128;
    uint8_t disposedById = 128;
    uint8_t targetId = 128;
    CGuid disposalId; // zero: no disposal
    CBallInfoOptional<Time> newestDisposalTime;
    int32_t newestDisposalType = 0;
    uint8_t newestDisposedBy = 128;
    CBallInfoOptional<vec3> origin;
    vec2 position; // on the ground (x, z)
    CBallInfoOptional<vec2> nextBouncePosition;
    CBallInfoOptional<Time> nextBounceTime;
    CBallInfoOptional<vec2> endPosition;
    CBallInfoOptional<Time> ownerIdChangeTime;
    float height = 0.0f;
    bool hasBounced = false;
    CBallInfoOptional<int32_t> stumpTarget; // CStump: the stumps the ball is aimed at
    int32_t disposalType = 0;
    CBallInfoOptional<Time> disposalTime;
    int32_t originalDisposalType = 0;
    vec2 groundVelocity;
};

static_assert(offsetof(CBallInfo, disposalId) == 8 && offsetof(CBallInfo, newestDisposalType) == 32 &&
                  offsetof(CBallInfo, origin) == 40 && offsetof(CBallInfo, position) == 60 &&
                  offsetof(CBallInfo, height) == 128 && offsetof(CBallInfo, stumpTarget) == 136 &&
                  offsetof(CBallInfo, groundVelocity) == 172 && sizeof(CBallInfo) == 184 &&
                  (sizeof(CBallInfo) + 15) / 16 * 16 == CBallInfo::kFetchSize &&
                  std::is_trivially_copyable_v<CBallInfo>,
              "ball information layout");

PA_LUA_VALUE_CLASS(CBallInfo, g_CBallInfoClassInfo);
extern int32_t g_CBallInfoRegistration;
void luaRegisterCBallInfo(paLuaTableScope& scope);

#pragma once
// The fielding knowledge's summary of the ball (owner, disposal, position,
// next bounce, stump target as the jobs see them): a fetch record the scripts
// fill through its properties and no job writes. Disposal types are indices
// of paDisposalTypes, which scripts read and write by name.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/records/CRecordOptional.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CBallInfo {
    static constexpr int32_t kFetchSize = 192; // its fields' 184 bytes rounded up to 16

    uint8_t ownerId = 128;
    uint8_t lastOwnerId = 128;
    uint8_t disposedById = 128;
    uint8_t targetId = 128;
    CGuid disposalId; // zero: no disposal
    CRecordOptional<Time> newestDisposalTime;
    int32_t newestDisposalType = 0;
    uint8_t newestDisposedBy = 128;
    CRecordOptional<vec3> origin;
    vec2 position; // on the ground (x, z)
    CRecordOptional<vec2> nextBouncePosition;
    CRecordOptional<Time> nextBounceTime;
    CRecordOptional<vec2> endPosition;
    CRecordOptional<Time> ownerIdChangeTime;
    float height = 0.0f;
    uint8_t hasBounced = 0;
    CRecordOptional<int32_t> stumpTarget; // CStump: the stumps the ball is aimed at
    int32_t disposalType = 0;
    CRecordOptional<Time> disposalTime;
    int32_t originalDisposalType = 0;
    vec2 groundVelocity;
    // To the fetch size: a kernel's copy step writes that many bytes.
    uint8_t reserved[8] = {};
};

static_assert(offsetof(CBallInfo, disposalId) == 8 && offsetof(CBallInfo, newestDisposalType) == 32 &&
                  offsetof(CBallInfo, origin) == 40 && offsetof(CBallInfo, position) == 60 &&
                  offsetof(CBallInfo, height) == 128 && offsetof(CBallInfo, stumpTarget) == 136 &&
                  offsetof(CBallInfo, groundVelocity) == 172 && sizeof(CBallInfo) == CBallInfo::kFetchSize &&
                  std::is_trivially_copyable_v<CBallInfo>,
              "ball information layout");

PA_LUA_VALUE_CLASS(CBallInfo, g_CBallInfoClassInfo);
extern int32_t g_CBallInfoRegistration;
void luaRegisterCBallInfo(paLuaTableScope& scope);

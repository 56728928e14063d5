#pragma once
// A collection of the ball: who took it, from whose disposal, of which kind,
// when, from where the disposal started, and whether on the full.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct CCollectEntity {
    char disposalType[32];  // fixed name: the kind of disposal collected
    Time time;
    vec2 disposalOrigin;
    uint8_t id;             // the collecting player, 128 for none
    uint8_t diposedById;    // the player who disposed of the ball (spelled so)
    uint8_t collectedOnFull; // taken before it touched the ground
    uint8_t reserved;
    uint8_t padding[4];

    CCollectEntity() { reset(); }
    void reset()
    {
        std::memset(static_cast<void*>(this), 0, sizeof *this);
        id = 128;
        diposedById = 128;
    }
};

static_assert(sizeof(CCollectEntity) == 56 && offsetof(CCollectEntity, time) == 32 &&
                  offsetof(CCollectEntity, disposalOrigin) == 40 && offsetof(CCollectEntity, id) == 48 &&
                  offsetof(CCollectEntity, reserved) == 51 && std::is_trivially_copyable_v<CCollectEntity>,
              "collect entity layout");

PA_LUA_VALUE_CLASS(CCollectEntity, g_CCollectEntityClassInfo);
extern int32_t g_CCollectEntityRegistration;
void luaRegisterCCollectEntity(paLuaTableScope& scope);

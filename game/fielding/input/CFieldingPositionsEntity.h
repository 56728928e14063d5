#pragma once
// Where each named field position lies on the ground: a fixed map from the
// position to its ground point, copied byte for byte as a fetch record.
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// Field positions as keys: the slot is the position modulo the slot count;
// 66, one past the last position, marks an empty slot.
struct paFieldingPositionKey {
    using Type = int32_t;
    static constexpr bool kStrings = false;
    static uint32_t hash(const void* key)
    {
        int32_t value;
        memcpy(&value, key, sizeof value);
        return uint32_t(value);
    }
    static Type defaultEmpty() { return 66; }
};

struct CFieldingPositionsEntity {
    static constexpr int32_t kPositionCount = 66;
    struct Slot {
        int32_t position; // the key
        vec2 point;
    };
    using Map = paInlineHashMap<Slot, kPositionCount, paFieldingPositionKey>;
    static_assert(Map::kSlotCount == 88, "88 slots for 66 positions");
    static constexpr int32_t kFetchSize = int32_t((sizeof(Map) + 15) / 16 * 16);

    Map positions;
    uint8_t reserved[kFetchSize - sizeof(Map)] = {};

    void reset() { positions.clear(); }
    // Replaces an earlier point of the position; position is 0..65.
    void addPosition(int32_t position, vec2 point);
    const vec2* getPosition(int32_t position) const;
};

static_assert(sizeof(CFieldingPositionsEntity) == CFieldingPositionsEntity::kFetchSize, "field positions layout");

PA_LUA_CLASS(CFieldingPositionsEntity, g_CFieldingPositionsEntityClassInfo);
extern int32_t g_CFieldingPositionsEntityRegistration;
// "CFieldingPositionsEntity" (a position outside 0..65 is a Lua error);
// registers CLookAtTarget (game/characters/records) beside it.
void luaRegisterCFieldingPositionsEntity(paLuaTableScope& scope);

#pragma once
// Match player ids (side in bits 0-1, asset id from bit 2) to the 8-bit
// object ids of a match's game objects, and back. Two fixed maps of 42 slots
// and at most 32 entries each; the match state walks the reverse map in slot
// order to store each player's condition. The game data grows the rest of
// its script interface.
#include "engine/core/containers/paFixedIdMap.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// The packed match player id.
constexpr int32_t makeMatchPlayerId(int32_t side, int32_t assetId)
{
    return int32_t(uint32_t(side) | (uint32_t(assetId) << 2));
}

class CAssetIdMap {
public:
    static constexpr int32_t kSlots = 42;
    static constexpr int32_t kMaxEntries = 32;
    static constexpr uint8_t kNoObject = 128;

    struct ReverseSlot {
        uint8_t objectId;
        int32_t matchPlayerId;
    };

    CAssetIdMap();

    // Maps both ways, overwriting the values of keys already present. False
    // (nothing changed) when the id is -1, the object id is 128, or a new
    // key finds either map full.
    bool add(int32_t matchPlayerId, uint8_t objectId);
    // 128 when the id is not mapped.
    uint8_t getObjectId(int32_t matchPlayerId) const;
    // False when the object id is not mapped.
    bool getAssetId(uint8_t objectId, int32_t* matchPlayerId) const;
    // The reverse map's entries in slot order: the next occupied slot after
    // slot (from -1), or -1.
    int32_t nextReverse(int32_t slot) const;
    const ReverseSlot& reverseAt(int32_t slot) const { return m_reverse[slot]; }

private:
    int32_t findReverse(uint8_t objectId) const;
    int32_t reverseCount() const;

    paFixedIdMap<uint8_t, kSlots, kMaxEntries> m_forward;
    ReverseSlot m_reverse[kSlots];
};

PA_LUA_CLASS(CAssetIdMap, g_CAssetIdMapClassInfo);
extern int32_t g_CAssetIdMapRegistration;
// "CAssetIdMap" (constructible): add(matchPlayerId, objectId) (a nil or
// negative object id reads as 128; a 33rd key is a Lua error) and
// getObjectId(matchPlayerId) (nil when not mapped).
void luaRegisterCAssetIdMap(paLuaTableScope& scope);

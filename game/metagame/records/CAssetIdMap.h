#pragma once
// Match player ids (CMatchPlayerId words) to the 8-bit object ids of a
// match's game objects, and back. Two fixed maps of 42 slots and at most 32
// entries each; the match state walks the reverse map in slot order to
// store each player's condition.
#include "engine/core/containers/paFixedIdMap.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/records/CMatchPlayerId.h"

#include <cstdint>

class CAssetIdMap {
public:
    static constexpr int32_t kSlots = 42;
    static constexpr int32_t kMaxEntries = 32;
    static constexpr uint8_t kNoObject = 128; // no object id, and the reverse map's empty key

    struct ReverseSlot {
        uint8_t objectId;
        int32_t matchPlayerId;
    };

    CAssetIdMap();

    // Maps both ways, overwriting the values of keys already present. An
    // object id of 128 (none) is stored as the id's value alone, since 128
    // marks the reverse map's free slots. The id must not be -1 (the forward
    // map's free-slot key), and a new key must find room (canAdd): else a
    // fatal stop.
    void add(int32_t matchPlayerId, uint8_t objectId);
    bool canAdd(int32_t matchPlayerId, uint8_t objectId) const;
    // Adds every entry of other's forward map to this forward map and every
    // entry of its reverse map to this reverse map. Room for the new keys
    // is the caller's to check (canAppend); a map appended to itself stays
    // as it is.
    void append(const CAssetIdMap& other);
    bool canAppend(const CAssetIdMap& other) const;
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
    void putReverse(uint8_t objectId, int32_t matchPlayerId);

    paFixedIdMap<uint8_t, kSlots, kMaxEntries> m_forward;
    ReverseSlot m_reverse[kSlots];
};

PA_LUA_CLASS(CAssetIdMap, g_CAssetIdMapClassInfo);
extern int32_t g_CAssetIdMapRegistration;
// "CAssetIdMap" (constructible; a match player id is a CMatchPlayerId or its
// packed word): add(matchPlayerId, objectId) (a nil or
// negative object id reads as 128; a 33rd key is a Lua error),
// append(other), getObjectId(matchPlayerId) (nil when not mapped),
// getAssetId(objectId) (a CMatchPlayerId, or nil) and iter (object id and
// CMatchPlayerId of each reverse entry in slot order).
void luaRegisterCAssetIdMap(paLuaTableScope& scope);

#include "game/metagame/records/CAssetIdMap.h"

#include "engine/luabind/paLuaBind.h"

CAssetIdMap::CAssetIdMap()
{
    for (ReverseSlot& slot : m_reverse)
        slot = ReverseSlot{kNoObject, -1};
}

int32_t CAssetIdMap::findReverse(uint8_t objectId) const
{
    const int32_t start = objectId % kSlots;
    for (int32_t i = 0; i < kSlots; ++i) {
        const int32_t slot = (start + i) % kSlots;
        if (m_reverse[slot].objectId == objectId)
            return slot;
        if (m_reverse[slot].objectId == kNoObject)
            return -1;
    }
    return -1;
}

int32_t CAssetIdMap::reverseCount() const
{
    int32_t count = 0;
    for (const ReverseSlot& slot : m_reverse)
        count += slot.objectId != kNoObject;
    return count;
}

bool CAssetIdMap::add(int32_t matchPlayerId, uint8_t objectId)
{
    if (objectId == kNoObject || m_forward.wouldOverflow(matchPlayerId))
        return false;
    int32_t reverse = findReverse(objectId);
    if (reverse < 0) {
        if (reverseCount() >= kMaxEntries)
            return false;
        for (int32_t i = 0; i < kSlots; ++i) {
            const int32_t slot = (objectId % kSlots + i) % kSlots;
            if (m_reverse[slot].objectId == kNoObject) {
                reverse = slot;
                break;
            }
        }
    }
    *m_forward.tryInsert(matchPlayerId) = objectId;
    m_reverse[reverse] = ReverseSlot{objectId, matchPlayerId};
    return true;
}

uint8_t CAssetIdMap::getObjectId(int32_t matchPlayerId) const
{
    const uint8_t* objectId = m_forward.get(matchPlayerId);
    return objectId ? *objectId : kNoObject;
}

bool CAssetIdMap::getAssetId(uint8_t objectId, int32_t* matchPlayerId) const
{
    const int32_t slot = findReverse(objectId);
    if (slot < 0)
        return false;
    *matchPlayerId = m_reverse[slot].matchPlayerId;
    return true;
}

int32_t CAssetIdMap::nextReverse(int32_t slot) const
{
    for (int32_t i = slot < 0 ? 0 : slot + 1; i < kSlots; ++i)
        if (m_reverse[i].objectId != kNoObject)
            return i;
    return -1;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CAssetIdMapClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAssetIdMap, g_CAssetIdMapRegistration);

namespace {

void luaAdd(CAssetIdMap& map, lua_State* L, int32_t matchPlayerId, paLuaOptional<int32_t> objectId)
{
    const uint8_t object =
        (!objectId.present || objectId.value < 0 || objectId.value >= CAssetIdMap::kNoObject) ? CAssetIdMap::kNoObject
                                                                                                 : uint8_t(objectId.value);
    if (object == CAssetIdMap::kNoObject)
        return;
    if (!map.add(matchPlayerId, object))
        luaL_error(L, "CAssetIdMap.add: %d -> %d does not fit; a map holds %d players", matchPlayerId, int(object),
                   CAssetIdMap::kMaxEntries);
}

paLuaOptional<int32_t> luaGetObjectId(const CAssetIdMap& map, int32_t matchPlayerId)
{
    paLuaOptional<int32_t> id;
    id.value = map.getObjectId(matchPlayerId);
    id.present = id.value != CAssetIdMap::kNoObject;
    return id;
}

} // namespace

void luaRegisterCAssetIdMap(paLuaTableScope& scope)
{
    luaBeginClass<CAssetIdMap>(scope, "CAssetIdMap")
        .ownedConstructor<>()
        .method("add", luaAdd)
        .method("getObjectId", luaGetObjectId);
}

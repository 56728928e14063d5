/*
 * Keeps two fixed tables in step, one from match player id to object id and one back, and offers
 * them to Lua. The reverse table is an open-addressed hash with linear probing; no method frees a
 * slot, so a search may stop at the first free one. Adding and appending check for room before
 * they write and stop the program if there is none. The Lua wrappers make the same checks
 * beforehand, so a script gets a Lua error instead.
 */
#include "game/metagame/records/CAssetIdMap.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"

CAssetIdMap::CAssetIdMap()
{
    // Slots must hold 128 before the first search, since 0 is a valid object id and would not end
    // a probe.
    for (ReverseSlot& slot : m_reverse)
        slot = ReverseSlot{kNoObject, -1};
}

int32_t CAssetIdMap::findReverse(uint8_t objectId) const
{
    // Ids 5 and 47 both start at slot 5, so whichever comes second moves on to slot 6 or the next
    // free one. The probe wraps from slot 41 to 0.
    const int32_t start = objectId % kSlots;
    for (int32_t i = 0; i < kSlots; ++i) {
        const int32_t slot = (start + i) % kSlots;
        // Asked for 128, this test would match a free slot and report it as found, so callers rule
        // out 128 first.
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

void CAssetIdMap::putReverse(uint8_t objectId, int32_t matchPlayerId)
{
    // A known object id keeps its slot and is given the new player. If two players are added with
    // object id 5, both map to 5, but 5 leads back only to the second.
    int32_t reverse = findReverse(objectId);
    if (reverse < 0) {
        // The limit of 32 entries in 42 slots leaves at least ten free, so the loop below finds a
        // place.
        if (reverseCount() >= kMaxEntries)
            paFatal("CAssetIdMap: object id %d finds the reverse map full (%d entries)", int(objectId), kMaxEntries);
        // Follows the same probe order as findReverse, so that a later search meets this key
        // before any free slot.
        for (int32_t i = 0; i < kSlots && reverse < 0; ++i) {
            const int32_t slot = (objectId % kSlots + i) % kSlots;
            if (m_reverse[slot].objectId == kNoObject)
                reverse = slot;
        }
    }
    m_reverse[reverse] = ReverseSlot{objectId, matchPlayerId};
}

bool CAssetIdMap::canAdd(int32_t matchPlayerId, uint8_t objectId) const
{
    if (m_forward.wouldOverflow(matchPlayerId))
        return false;
    // Only a new object id needs a reverse slot: 128 is not stored there, and a known id is
    // overwritten in place.
    return objectId == kNoObject || findReverse(objectId) >= 0 || reverseCount() < kMaxEntries;
}

void CAssetIdMap::add(int32_t matchPlayerId, uint8_t objectId)
{
    // Both maps are checked before either is written, so an entry never goes into just one of them
    // for lack of room.
    if (!canAdd(matchPlayerId, objectId))
        paFatal("CAssetIdMap: %d -> %d does not fit (the id -1, or a new key in a map of %d)", matchPlayerId,
                int(objectId), kMaxEntries);
    *m_forward.tryInsert(matchPlayerId) = objectId;
    if (objectId != kNoObject)
        putReverse(objectId, matchPlayerId);
}

bool CAssetIdMap::canAppend(const CAssetIdMap& other) const
{
    // Only keys this map lacks take up room: 30 entries here and 5 in the other, 3 of them shared,
    // make 30 + 2 = 32, which still fits.
    int32_t newForward = 0;
    for (int32_t slot = other.m_forward.nextOccupied(-1); slot >= 0; slot = other.m_forward.nextOccupied(slot))
        newForward += m_forward.find(other.m_forward.slots[slot].key) < 0;
    // Counted separately because the two maps can differ in size: a player stored with 128 has no
    // reverse entry.
    int32_t newReverse = 0;
    for (int32_t slot = other.nextReverse(-1); slot >= 0; slot = other.nextReverse(slot))
        newReverse += findReverse(other.m_reverse[slot].objectId) < 0;
    return m_forward.getCount() + newForward <= kMaxEntries && reverseCount() + newReverse <= kMaxEntries;
}

void CAssetIdMap::append(const CAssetIdMap& other)
{
    if (&other == this)
        return;
    if (!canAppend(other))
        paFatal("CAssetIdMap: appending a map of %d entries overfills this one", other.m_forward.getCount());
    // For a player in both maps, the other map's object id replaces this one's.
    for (int32_t slot = other.m_forward.nextOccupied(-1); slot >= 0; slot = other.m_forward.nextOccupied(slot))
        *m_forward.tryInsert(other.m_forward.slots[slot].key) = other.m_forward.slots[slot].value;
    // Copied from the other reverse map instead of being rebuilt from its forward entries, so an
    // object id shared by several players still leads to the one the other map had chosen.
    for (int32_t slot = other.nextReverse(-1); slot >= 0; slot = other.nextReverse(slot))
        putReverse(other.m_reverse[slot].objectId, other.m_reverse[slot].matchPlayerId);
}

uint8_t CAssetIdMap::getObjectId(int32_t matchPlayerId) const
{
    const uint8_t* objectId = m_forward.get(matchPlayerId);
    // A player stored with 128 and a player not in the map give the same answer.
    return objectId ? *objectId : kNoObject;
}

bool CAssetIdMap::getAssetId(uint8_t objectId, int32_t* matchPlayerId) const
{
    const int32_t slot = objectId == kNoObject ? -1 : findReverse(objectId);
    // The output is left untouched on failure, so callers that read it regardless set it
    // beforehand.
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

// A match player id argument: a CMatchPlayerId, or its packed word as a
// number (the form the match scripts keep), its low 32 bits taken.
CMatchPlayerId assetIdMapCheckId(lua_State* L, int index)
{
    // The type itself is tested, so a string of digits is not taken as a number. Side 1 with asset
    // id 17 is the word 17 * 4 + 1 = 69; 4294967295 becomes the word -1.
    if (lua_type(L, index) == LUA_TNUMBER)
        return CMatchPlayerId::fromWord(int32_t(uint32_t(uint64_t(luaL_checkinteger(L, index)))));
    return paLuaDetail::Marshal<CMatchPlayerId>::get(L, index);
}
using AssetIdMapId = paLuaChecked<assetIdMapCheckId>;

void assetIdMapAdd(CAssetIdMap& map, lua_State* L, AssetIdMapId checkedId, paLuaOptional<paLuaInteger> objectId)
{
    const CMatchPlayerId id = checkedId;
    // Rejected before the cast to a byte, which would turn 261 into object id 5.
    if (objectId.present && objectId.value.value > 255)
        luaL_argerror(L, 3, "an object id is 0 to 255 (128 or a negative one for none)");
    const uint8_t object = (!objectId.present || objectId.value.value < 0) ? CAssetIdMap::kNoObject
                                                                           : uint8_t(objectId.value.value);
    // Tested apart from canAdd so that this id gets a message of its own.
    if (id.word() == -1)
        luaL_argerror(L, 2, "the match player id -1 (side 3, asset id 1073741823) marks a free slot");
    if (!map.canAdd(id.word(), object))
        luaL_error(L, "CAssetIdMap.add: %d -> %d does not fit; a map holds %d players", id.word(), int(object),
                   CAssetIdMap::kMaxEntries);
    map.add(id.word(), object);
}

void assetIdMapAppend(CAssetIdMap& map, lua_State* L, const CAssetIdMap& other)
{
    // Checked here because append itself would end the program, not just the script's call.
    if (!map.canAppend(other))
        luaL_error(L, "CAssetIdMap.append: the entries do not fit; a map holds %d players", CAssetIdMap::kMaxEntries);
    map.append(other);
}

paLuaOptional<int32_t> assetIdMapGetObjectId(const CAssetIdMap& map, AssetIdMapId checkedId)
{
    const CMatchPlayerId id = checkedId;
    paLuaOptional<int32_t> objectId;
    objectId.value = map.getObjectId(id.word());
    objectId.present = objectId.value != CAssetIdMap::kNoObject;
    return objectId;
}

// A copy: the map's slots are not handed out to be kept.
paLuaOptional<CMatchPlayerId> assetIdMapGetAssetId(const CAssetIdMap& map, paLuaInteger objectId)
{
    paLuaOptional<CMatchPlayerId> id;
    int32_t word = 0;
    // The range is tested before the cast, and a failed test skips the lookup and leaves the word
    // at 0.
    id.present = objectId.value >= 0 && objectId.value <= 255 && map.getAssetId(uint8_t(objectId.value), &word);
    id.value = CMatchPlayerId::fromWord(word);
    return id;
}

// The iteration's positions are object ids: the next mapped one in slot
// order after previous (from -1), or -1.
int32_t assetIdMapNextObject(const CAssetIdMap& map, int32_t previous)
{
    int32_t slot = -1;
    // The position is an object id, so its slot has to be found again at each step. Order follows
    // the slots: ids 50 and 3, in slots 8 and 3, come out as 3, then 50. An id that is not in the
    // map ends the iteration.
    if (previous >= 0) {
        for (slot = map.nextReverse(-1); slot >= 0; slot = map.nextReverse(slot))
            if (map.reverseAt(slot).objectId == previous)
                break;
        if (slot < 0)
            return -1;
    }
    slot = map.nextReverse(slot);
    return slot < 0 ? -1 : map.reverseAt(slot).objectId;
}

CMatchPlayerId assetIdMapIdAt(const CAssetIdMap& map, int32_t objectId)
{
    int32_t word = 0;
    // The result can be ignored because assetIdMapNextObject only hands out mapped ids.
    map.getAssetId(uint8_t(objectId), &word);
    return CMatchPlayerId::fromWord(word);
}

} // namespace

void luaRegisterCAssetIdMap(paLuaTableScope& scope)
{
    // The methods below take and return CMatchPlayerId, so its class is registered first.
    luaRunClassRegistration(scope, g_CMatchPlayerIdRegistration);
    luaBeginClass<CAssetIdMap>(scope, "CAssetIdMap")
        .ownedConstructor<>()
        .method("add", assetIdMapAdd)
        .method("append", assetIdMapAppend)
        .method("getObjectId", assetIdMapGetObjectId)
        .method("getAssetId", assetIdMapGetAssetId)
        .iterator("iter", &assetIdMapNextObject, &assetIdMapIdAt);
}

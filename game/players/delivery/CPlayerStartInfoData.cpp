#include "game/players/delivery/CPlayerStartInfoData.h"

#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/players/records/paRecordProperties.h"

#include <cstring>

namespace {

bool sameTag(const char (&a)[8], const char (&b)[8]) { return strncmp(a, b, 8) == 0; }
bool sameVec2(const vec2& a, const vec2& b) { return a.x == b.x && a.y == b.y; }

// Every entry of `a` has an entry of the same key in `b` that is the same.
template <class Table>
bool contained(const Table& a, const Table& b)
{
    for (int32_t slot = a.nextOccupied(-1); slot >= 0; slot = a.nextOccupied(slot)) {
        const auto* other = b.get(a.slots[slot].key);
        if (!other || !a.slots[slot].value.sameAs(*other))
            return false;
    }
    return true;
}

} // namespace

bool CPlayerStartInfo::sameAs(const CPlayerStartInfo& other) const
{
    return assetId == other.assetId && positionName == other.positionName &&
           (shouldWearHelmet != 0) == (other.shouldWearHelmet != 0) && sameVec2(facing, other.facing) &&
           sameVec2(position, other.position) && sameTag(tag, other.tag);
}

bool CUmpireStartInfo::sameAs(const CUmpireStartInfo& other) const
{
    return umpireEnd == other.umpireEnd && positionName == other.positionName && sameVec2(position, other.position) &&
           sameVec2(facing, other.facing) && sameTag(tag, other.tag);
}

bool CPlayerStartInfoData::playerKey(int64_t assetId, int64_t side, int32_t* key)
{
    // Script integers may be anything: the sum is taken where it cannot
    // overflow and must fit a key.
    if (assetId < INT32_MIN || assetId > INT32_MAX || side < INT32_MIN || side > INT32_MAX)
        return false;
    const int64_t wide = 2 * assetId + side - 1;
    if (wide < INT32_MIN || wide > INT32_MAX || wide == PlayerTable::kEmptyKey)
        return false;
    *key = int32_t(wide);
    return true;
}

bool CPlayerStartInfoData::setPlayer(const CPlayerStartInfo& info, int64_t side)
{
    int32_t key = 0;
    if (!playerKey(info.assetId, side, &key))
        return false;
    CPlayerStartInfo* slot = players.tryInsert(key);
    if (!slot)
        return false;
    *slot = info;
    return true;
}

const CPlayerStartInfo* CPlayerStartInfoData::getPlayer(int64_t assetId, int64_t side) const
{
    int32_t key = 0;
    return playerKey(assetId, side, &key) ? players.get(key) : nullptr;
}

bool CPlayerStartInfoData::removePlayer(int64_t assetId, int64_t side)
{
    int32_t key = 0;
    return playerKey(assetId, side, &key) && players.erase(key);
}

bool CPlayerStartInfoData::setUmpire(const CUmpireStartInfo& info, int64_t end)
{
    CUmpireStartInfo* slot = umpires.tryInsert(umpireKey(end));
    if (!slot)
        return false;
    *slot = info;
    return true;
}

CPlayerStartInfoData::Comparison CPlayerStartInfoData::compare(const CPlayerStartInfoData& a,
                                                               const CPlayerStartInfoData& b)
{
    return {contained(a.players, b.players), contained(a.umpires, b.umpires)};
}

bool CPlayerStartInfoData::readRaw(const void* bytes, int32_t size)
{
    if (size != kSize)
        return false;
    CPlayerStartInfoData incoming;
    memcpy(static_cast<void*>(&incoming), bytes, size_t(kSize));
    if (!incoming.isSound())
        return false;
    incoming.unused = 0;
    *this = incoming;
    return true;
}

bool CPlayerStartInfoData::serialise(paSerialiser& s)
{
    uint8_t bytes[kSize];
    memcpy(bytes, static_cast<const void*>(this), sizeof bytes);
    serialiseBytes(s, bytes, kSize);
    if (!s.isOk())
        return false;
    if (s.isReading() && !readRaw(bytes, kSize)) {
        s.setFailed();
        return false;
    }
    return true;
}

bool serialisePlayerStartInfoDataValue(paMarshalContext& context)
{
    lua_State* L = context.L;
    CPlayerStartInfoData record;
    if (context.serialiser->isWriting()) {
        const void* instance = luaToClassInstance(L, &g_CPlayerStartInfoDataClassInfo, -1);
        if (!instance)
            return paMarshalFail(context, "a CPlayerStartInfoData expected, got %s", luaL_typename(L, -1));
        memcpy(static_cast<void*>(&record), instance, sizeof record);
    }
    if (!record.serialise(*context.serialiser))
        return paMarshalFail(context, "%s: the block ends inside it or its start-info tables are not sound",
                             CPlayerStartInfoData::kTypeName);
    if (context.serialiser->isReading()) {
        // A state where the record is not bound has no class to make one of.
        if (!g_CPlayerStartInfoDataClassInfo.construct) {
            context.serialiser->setFailed();
            return paMarshalFail(context, "%s is not bound", CPlayerStartInfoData::kTypeName);
        }
        paLuaOwned<CPlayerStartInfoData> owned;
        owned.value = record;
        paLuaDetail::Marshal<paLuaOwned<CPlayerStartInfoData>>::push(L, owned);
    }
    return true;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CPlayerStartInfoClassInfo;
paLuaClassInfo g_CUmpireStartInfoClassInfo;
paLuaClassInfo g_CPlayerStartInfoDataClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerStartInfoData, g_CPlayerStartInfoDataRegistration);

namespace {

// A tag of at most 8 bytes; 8 fill the field without a terminator.
struct Tag {
    char text[8];
};
Tag luaCheckTag(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    Tag tag{};
    if (length > sizeof tag.text)
        luaL_argerror(L, index, lua_pushfstring(L, "a tag of at most 8 bytes expected, got %d", int(length)));
    writeFixedIdentifier(tag.text, 8, text, length, paFixedTextEnd::MayFill);
    return tag;
}
template <class R>
paLuaPushed getTag(const R& record, lua_State* L)
{
    return paLuaPushed{luaPushFixedString(L, record.tag, 8)};
}
template <class R>
void setTag(R& record, paLuaChecked<luaCheckTag> tag)
{
    memcpy(record.tag, tag.value.text, 8);
}

using PlayerStartInfo = CPlayerStartInfo;
using U = CUmpireStartInfo;
using PlayerStartInfoData = CPlayerStartInfoData;

paLuaOwned<PlayerStartInfoData> cloneData(const PlayerStartInfoData& data)
{
    paLuaOwned<PlayerStartInfoData> copy;
    copy.value = data;
    return copy;
}
std::tuple<bool, bool> compare(const PlayerStartInfoData& a, const PlayerStartInfoData& b)
{
    const PlayerStartInfoData::Comparison result = PlayerStartInfoData::compare(a, b);
    return {result.players, result.umpires};
}

} // namespace

void luaRegisterCPlayerStartInfoData(paLuaTableScope& scope)
{
    luaBeginValueClass<PlayerStartInfo>(scope, "CPlayerStartInfo", 0, luaConstructValue<PlayerStartInfo>)
        .field("position", &PlayerStartInfo::position)
        .field("facing", &PlayerStartInfo::facing)
        .property("tag", &getTag<PlayerStartInfo>, &setTag<PlayerStartInfo>)
        .field("assetId", &PlayerStartInfo::assetId)
        .field("positionName", &PlayerStartInfo::positionName)
        TV_BOOL_FIELD(PlayerStartInfo, shouldWearHelmet);
    luaBeginValueClass<U>(scope, "CUmpireStartInfo", 0, luaConstructValue<U>)
        .field("position", &U::position)
        .field("facing", &U::facing)
        .field("umpireEnd", &U::umpireEnd)
        .property("tag", &getTag<U>, &setTag<U>)
        .field("positionName", &U::positionName);
    luaBeginClass<PlayerStartInfoData>(scope, "CPlayerStartInfoData")
        .ownedConstructor<>()
        .method("clone", &cloneData)
        .function("compare", &compare);
}

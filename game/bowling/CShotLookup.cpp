#include "game/bowling/CShotLookup.h"

#include "engine/asset/CBlobAsset.h"
#include "engine/asset/paAssetManager.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"

#include <cstring>

CBlobLookup::CBlobLookup(paAssetManager* manager, const char* name, Kind kind)
    : m_manager(manager), m_asset(manager->getBlobAsset(name)), m_name(paString::fromCString(name)), m_kind(kind)
{
}

CBlobLookup::~CBlobLookup()
{
    if (m_asset)
        m_manager->releaseAsset(m_asset);
}

uint32_t CBlobLookup::payloadSize() const
{
    return m_asset ? m_asset->getSizeA() : 0;
}

uint32_t CBlobLookup::word(int32_t index) const
{
    uint32_t value;
    memcpy(&value, static_cast<const uint8_t*>(m_asset->getBufferA()) + 4 * index, 4);
    return value;
}

bool CBlobLookup::check()
{
    const uint8_t* bytes = static_cast<const uint8_t*>(m_asset->getBufferA());
    const uint64_t size = m_asset->getSizeA();
    if (!bytes || size < 20 || size > uint64_t(INT32_MAX))
        return false;
    const uint32_t namesAt = word(2);
    if (namesAt >= size)
        return false;
    const CStringTableU16* names = CStringTableU16::fromBlock(bytes + namesAt, int32_t(size - namesAt));
    if (!names)
        return false;
    const int32_t nameCount = names->getCount();
    const int32_t recordBytes = m_kind == Kind::Shot ? kShotRecordBytes
                                : m_kind == Kind::Blend ? kBlendRowBytes
                                                        : kValueRecordBytes;
    const int32_t slotWords = m_kind == Kind::Shot ? 132 + kGridCells : 5 + nameCount;
    if (nameCount < 0 || (m_kind == Kind::Shot && nameCount > kMaxShotNames) || size < uint64_t(slotWords) * 4)
        return false;
    // The record block is what the grid shot direction record copies; a blend
    // asset's rows are counted by its records, not by the block.
    const uint64_t blockAt = word(3);
    const int32_t recordCount = int32_t(word(4));
    if (m_kind != Kind::Blend && (recordCount < 0 || blockAt + uint64_t(recordCount) * recordBytes > size))
        return false;
    for (int32_t i = 0; i < nameCount; ++i)
        if (uint64_t(word(5 + i)) + recordBytes > size)
            return false;
    m_nameCount = nameCount;
    if (m_kind == Kind::Shot)
        for (int32_t g = 0; g < kGridCells; ++g) {
            const uint32_t at = word(132 + g);
            if (at >= size || !CStringTableU16::fromBlock(bytes + at, int32_t(size - at)))
                return false;
        }
    return true;
}

const uint8_t* CBlobLookup::payload()
{
    if (!m_asset || !m_asset->isReadyForUse())
        return nullptr;
    if (m_state == 0)
        m_state = check() ? 1 : -1;
    return m_state == 1 ? static_cast<const uint8_t*>(m_asset->getBufferA()) : nullptr;
}

const uint8_t* CBlobLookup::checkedPayload(lua_State* L)
{
    const uint8_t* bytes = payload();
    if (!bytes) {
        if (!m_asset || !m_asset->isReadyForUse())
            luaL_error(L, "the lookup asset \"%s\" is not loaded", m_name.c_str());
        luaL_error(L, "the lookup asset \"%s\" is malformed", m_name.c_str());
    }
    return bytes;
}

int32_t CBlobLookup::findName(const char* name)
{
    const uint8_t* bytes = payload();
    if (!bytes || !name)
        return -1;
    const uint32_t namesAt = word(2);
    return CStringTableU16::fromBlock(bytes + namesAt, int32_t(payloadSize() - namesAt))->find(name);
}

const uint8_t* CBlobLookup::recordAt(int32_t index, uint32_t* maxBytes)
{
    const uint8_t* bytes = payload();
    if (!bytes || index < 0 || index >= m_nameCount)
        return nullptr;
    const uint32_t at = word(5 + index);
    *maxBytes = payloadSize() - at;
    return bytes + at;
}

const uint8_t* CBlobLookup::findRecord(const char* name, uint32_t* maxBytes)
{
    return recordAt(findName(name), maxBytes);
}

const uint8_t* CBlobLookup::recordBlock(int32_t* count)
{
    const uint8_t* bytes = payload();
    *count = bytes ? int32_t(word(4)) : 0;
    return bytes ? bytes + word(3) : nullptr;
}

const CStringTableU16* CBlobLookup::validShots(int32_t cell)
{
    const uint8_t* bytes = payload();
    if (!bytes || m_kind != Kind::Shot || cell < 0 || cell >= kGridCells)
        return nullptr;
    const uint32_t at = word(132 + cell);
    return CStringTableU16::fromBlock(bytes + at, int32_t(payloadSize() - at));
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CTimingZoneClassInfo;
paLuaClassInfo g_CShotDataClassInfo;
paLuaClassInfo g_CBlendDataClassInfo;
paLuaClassInfo g_ShotBlendLookupDataClassInfo;
paLuaClassInfo g_ShotLookupDataClassInfo;
paLuaClassInfo g_CShotLookupClassInfo;
paLuaClassInfo g_CShotBlendLookupClassInfo;
paLuaClassInfo g_CShotQualityLookupClassInfo;
paLuaClassInfo g_CBowlGridLookupClassInfo;
PA_LUA_REGISTRATION(luaRegisterCShotLookup, g_CShotLookupRegistration);

namespace {

bool luaShotDataExists(CShotLookup& lookup, lua_State* L, const char* name)
{
    lookup.checkedPayload(L);
    return lookup.findName(name) >= 0;
}

paLuaOptional<CTimingZone> luaTargetArea(CShotLookup& lookup, lua_State* L, const char* name,
                                         paLuaRange<1, 36, "the target area is 1 to 36"> area)
{
    lookup.checkedPayload(L);
    paLuaOptional<CTimingZone> zone;
    uint32_t room = 0;
    if (const uint8_t* record = lookup.findRecord(name, &room)) {
        memcpy(&zone.value, record + (area.value - 1) * sizeof(CTimingZone), sizeof(CTimingZone));
        zone.present = true;
    }
    return zone;
}

paLuaView<CStringTableU16> luaValidShots(CShotLookup& lookup, lua_State* L,
                                         paLuaRange<0, 35, "the grid cell is 0 to 35"> cell)
{
    lookup.checkedPayload(L);
    return paLuaView<CStringTableU16>{const_cast<CStringTableU16*>(lookup.validShots(int32_t(cell.value)))};
}

// The blend row's view; a Lua error when the row lies beyond the record.
const uint8_t* blendAt(CShotBlendLookup& lookup, lua_State* L, int32_t record, lua_Integer row, lua_Integer column)
{
    uint32_t room = 0;
    const uint8_t* bytes = lookup.recordAt(record, &room);
    const bool inRow = row >= 0 && row < INT32_MAX && column >= 0 && column < CBlobLookup::kBlendColumns;
    const lua_Integer at = inRow ? row * CBlobLookup::kBlendRowBytes + column * lua_Integer(sizeof(CBlendData)) : 0;
    if (!bytes || !inRow || at + lua_Integer(sizeof(CBlendData)) > room)
        luaL_error(L, "the blend row %d, column %d lies outside the asset \"%s\"", int(row), int(column),
                   lookup.getAssetName());
    return bytes + at;
}

paLuaOptional<CBlendData> luaBlendData(CShotBlendLookup& lookup, lua_State* L, const char* name, paLuaInteger row,
                                       paLuaInteger column)
{
    lookup.checkedPayload(L);
    paLuaOptional<CBlendData> blend;
    const int32_t record = lookup.findName(name);
    if (record >= 0) {
        memcpy(static_cast<void*>(&blend.value), blendAt(lookup, L, record, row.value, column.value),
               sizeof(CBlendData));
        blend.present = true;
    }
    return blend;
}

// Hand-written: a generic-for step needs the lookup beside the state, which
// the builder's typed iterator does not carry; upvalue 1 is the lookup.
int luaStepShots(lua_State* L)
{
    auto* state = static_cast<ShotBlendLookupData*>(luaCheckClassArgument(L, &g_ShotBlendLookupDataClassInfo, 1));
    lua_pushvalue(L, lua_upvalueindex(1));
    auto* lookup = static_cast<CShotBlendLookup*>(luaToClassInstance(L, &g_CShotBlendLookupClassInfo, -1));
    lua_pop(L, 1);
    if (!lookup || state->nextColumn >= CBlobLookup::kBlendColumns || !lookup->checkedPayload(L))
        return 0;
    CBlendData blend;
    memcpy(static_cast<void*>(&blend), blendAt(*lookup, L, state->record, state->row, state->nextColumn),
           sizeof(blend));
    ++state->nextColumn;
    lua_pushvalue(L, 1);
    g_CBlendDataClassInfo.push(L, &g_CBlendDataClassInfo, &blend);
    return 2;
}

// Pushes the step closure, its state and nil: a generic for's three values.
paLuaPushed luaIterShots(CShotBlendLookup& lookup, lua_State* L, const char* name, paLuaInteger row)
{
    lookup.checkedPayload(L);
    const int32_t record = lookup.findName(name);
    if (record < 0) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    // The row is counted from 1 here; check it before the loop starts.
    blendAt(lookup, L, record, row.value - 1, 0);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, luaStepShots, 1);
    const ShotBlendLookupData state{int32_t(row.value - 1), 0, record};
    g_ShotBlendLookupDataClassInfo.push(L, &g_ShotBlendLookupDataClassInfo, &state);
    lua_pushnil(L);
    return paLuaPushed{3};
}

// (asset manager, name): a locked-down manager adds no asset, which its
// native callers may not ask for; a script is told instead.
template <class T>
void constructLookup(lua_State* L, const paLuaClassInfo* info, void* storage, int)
{
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    auto* manager = static_cast<paAssetManager*>(luaCheckClassArgument(L, &g_CAssetManagerClassInfo, 2));
    const char* name = luaL_checkstring(L, 3);
    if (manager->isLockedDown() && !manager->findBlobAsset(name))
        luaL_error(L, "%s: asset manager \"%s\" is locked down; \"%s\" is not loaded", info->name,
                   manager->getManagerName().c_str(), name);
    new (storage) T(manager, name);
    luaMarkInstanceOwned(L, instance);
}

template <class L>
paLuaOptional<float> luaQuality(L& lookup, lua_State* state, const char* name, int32_t)
{
    lookup.checkedPayload(state);
    paLuaOptional<float> value;
    uint32_t room = 0;
    if (const uint8_t* record = lookup.findRecord(name, &room)) {
        memcpy(&value.value, record, 4);
        value.present = true;
    }
    return value;
}

} // namespace

void luaRegisterCShotLookup(paLuaTableScope& scope)
{
    luaBeginValueClass<CTimingZone>(scope, "CTimingZone")
        .field("earlyStart", &CTimingZone::earlyStart)
        .field("earlyEnd", &CTimingZone::earlyEnd)
        .field("idealStart", &CTimingZone::idealStart)
        .field("idealEnd", &CTimingZone::idealEnd)
        .field("lateStart", &CTimingZone::lateStart)
        .field("lateEnd", &CTimingZone::lateEnd);
    luaBeginValueClass<CShotData>(scope, "CShotData")
        .readOnlyField("footIndex", &CShotData::footIndex)
        .readOnlyField("shotIndex", &CShotData::shotIndex)
        .readOnlyField("earlyPlacement", &CShotData::earlyPlacement)
        .readOnlyField("idealPlacement", &CShotData::idealPlacement)
        .readOnlyField("latePlacement", &CShotData::latePlacement);
    luaBeginValueClass<CBlendData>(scope, "CBlendData")
        .readOnlyField("jointOrientation", &CBlendData::jointOrientation)
        .readOnlyField("jointPosition", &CBlendData::jointPosition);
    luaBeginValueClass<ShotBlendLookupData>(scope, "C_paShotBlendLookup_ShotBlendLookupData_Struct__", 0, nullptr,
                                            false);
    luaBeginValueClass<ShotLookupData>(scope, "C_paShotLookup_LookupData_Struct__", 0, nullptr, false);
    luaBeginClass<CShotLookup>(scope, "CShotLookup")
        .ownedConstructor(constructLookup<CShotLookup>, 2)
        .method("getShotDataExists", luaShotDataExists)
        .method("getTargetAreas", luaTargetArea)
        .method("getValidShots", luaValidShots);
    luaBeginClass<CShotBlendLookup>(scope, "CShotBlendLookup")
        .ownedConstructor(constructLookup<CShotBlendLookup>, 2)
        .method("getBlendData", luaBlendData)
        .method("iterShots", luaIterShots);
    luaBeginClass<CShotQualityLookup>(scope, "CShotQualityLookup")
        .ownedConstructor(constructLookup<CShotQualityLookup>, 2)
        .method("getQuality", luaQuality<CShotQualityLookup>);
    luaBeginClass<CBowlGridLookup>(scope, "CBowlGridLookup")
        .ownedConstructor(constructLookup<CBowlGridLookup>, 2)
        .method("getQuality", luaQuality<CBowlGridLookup>);
}

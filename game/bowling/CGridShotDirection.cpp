#include "game/bowling/CGridShotDirection.h"

#include "engine/luabind/paLuaBind.h"

#include <cstring>

namespace {

// The lookup's record block into `table` of `room` records of `bytes` each.
bool copyBlock(CBlobLookup& lookup, void* table, int32_t room, int32_t bytes, int32_t* copied)
{
    int32_t count = 0;
    const uint8_t* block = lookup.recordBlock(&count);
    if (!block || count < 0 || count > room)
        return false;
    memcpy(table, block, size_t(count) * size_t(bytes));
    if (copied)
        *copied = count;
    return true;
}

} // namespace

bool CGridShotDirection::copyTimingData(CShotLookup& lookup)
{
    return copyBlock(lookup, timing, kMaxShots, CBlobLookup::kShotRecordBytes, &shotCount);
}

bool CGridShotDirection::copyQualityData(CShotQualityLookup& lookup)
{
    return copyBlock(lookup, quality, kMaxQualities, CBlobLookup::kValueRecordBytes, nullptr);
}

bool CGridShotDirection::copyMentalityData(CBowlGridLookup& lookup)
{
    return copyBlock(lookup, mentality, kMaxMentalities, CBlobLookup::kValueRecordBytes, nullptr);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CGridShotDirectionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGridShotDirection, g_CGridShotDirectionRegistration);

namespace {

int32_t fetchSize()
{
    return int32_t(sizeof(CGridShotDirection));
}

template <class Lookup, bool (CGridShotDirection::*Copy)(Lookup&)>
void gridShotDirectionLuaCopy(CGridShotDirection& record, lua_State* L, Lookup& lookup)
{
    lookup.checkedPayload(L);
    if (!(record.*Copy)(lookup))
        luaL_error(L, "the records of \"%s\" do not fit the grid shot direction record", lookup.getAssetName());
}

} // namespace

void luaRegisterCGridShotDirection(paLuaTableScope& scope)
{
    using G = CGridShotDirection;
    luaBeginClass<G>(scope, "CGridShotDirection")
        .ownedConstructor<>()
        .function("getFetchSize", &fetchSize)
        .method("copyTimingData", gridShotDirectionLuaCopy<CShotLookup, &G::copyTimingData>)
        .method("copyQualityData", gridShotDirectionLuaCopy<CShotQualityLookup, &G::copyQualityData>)
        .method("copyMentalityData", gridShotDirectionLuaCopy<CBowlGridLookup, &G::copyMentalityData>);
}

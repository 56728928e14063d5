#include "game/rules/umpiring/CUmpire.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/core/serial/paSaveSchema.h"

namespace {

// ORDER: the save schema.
constexpr paSchemaField kUmpireFields[] = {
    PA_SAVED_FIELD(CUmpire, name, Raw),        PA_SAVED_FIELD(CUmpire, height, Raw),
    PA_SAVED_FIELD(CUmpire, strength, Raw),    PA_SAVED_FIELD(CUmpire, agility, Raw),
    PA_SAVED_FIELD(CUmpire, weight, Raw),      PA_SAVED_FIELD(CUmpire, number, Raw),
    PA_SAVED_FIELD(CUmpire, stumpRegion, Raw), PA_SAVED_FIELD(CUmpire, type, Raw),
    PA_SAVED_FIELD(CUmpire, visual, Raw),      PA_SAVED_FIELD(CUmpire, visualOnDiscId, Raw),
};
static_assert(paSchemaDataSize(kUmpireFields) == 300, "the umpire's fields are its 300 bytes");

} // namespace

void CUmpire::addKeyedFields(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kUmpireFields);
}

void CUmpire::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kUmpireFields);
}

bool CUmpire::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    const bool sound = readSchemaFields(blob, buffer, base, this, kUmpireFields);
    // A stored name may fill its field: the record keeps its terminator.
    name[kNameBytes - 1] = 0;
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_EUmpireSignalTypesClassInfo;
paLuaClassInfo g_CUmpireClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUmpire, g_CUmpireRegistration);

namespace {

// The umpire's visual crosses as a view whose userdata keeps the umpire alive.
paLuaOptional<int32_t> luaVisualOnDiscId(const CUmpire& umpire)
{
    paLuaOptional<int32_t> id;
    id.present = umpire.visualOnDiscId != CUmpire::kNoVisualOnDisc;
    id.value = umpire.visualOnDiscId;
    return id;
}
void luaSetVisualOnDiscId(CUmpire& umpire, paLuaOptional<int32_t> id)
{
    umpire.visualOnDiscId = id.present ? id.value : CUmpire::kNoVisualOnDisc;
}

} // namespace

void luaRegisterCUmpire(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CCricketCharacterVisualConfigRegistration);
    static const char* const kSignals[EUmpireSignalTypes_Count] = {
        "None",   "DeadBall",  "NoBall",       "Wide",      "Out",         "NotOut",      "Bye",
        "LegBye", "Four",      "Six",          "BallCount", "NewBall",     "RevokeNotOut", "RevokeOut",
        "BlockBowler", "VideoReview", "Bouncer", "FreeHit"};
    luaAddEnum(scope.state(), &g_EUmpireSignalTypesClassInfo, "EUmpireSignalTypes", kSignals, EUmpireSignalTypes_Count);

    luaBeginClass<CUmpire>(scope, "CUmpire")
        .ownedConstructor<>()
        .schemaFields(kUmpireFields)
        .fixedText<&CUmpire::name>("name")
        .view<&CUmpire::visual>("visual")
        .property("visualOnDiscId", luaVisualOnDiscId, luaSetVisualOnDiscId);
}

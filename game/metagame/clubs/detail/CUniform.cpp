#include "game/metagame/clubs/detail/CUniform.h"

#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"

namespace {

// The kit's appearance, one byte per key: "<item>_mdl", "_var" and "_mat0"
// to "_mat3", "_opt" for a bit set, "_sli" for the version. The umpire's
// top and pants are not saved.
using Kit = CCricketUniformVisualConfig;
constexpr paSchemaField kitByte(const char* name, size_t offset)
{
    return paSavedField<paFieldCoding::Byte, 1>(name, offsetof(CUniform, config) + offset);
}
#define TV_KIT_ITEM(member, key)                                                                               \
    kitByte(key "_mdl", offsetof(Kit, member)), kitByte(key "_var", offsetof(Kit, member) + 1),                 \
        kitByte(key "_mat0", offsetof(Kit, member) + 2), kitByte(key "_mat1", offsetof(Kit, member) + 3),       \
        kitByte(key "_mat2", offsetof(Kit, member) + 4), kitByte(key "_mat3", offsetof(Kit, member) + 5)

constexpr paSchemaField kUniformFields[] = {
    PA_SAVED_FIELD(CUniform, name, Raw),
    TV_KIT_ITEM(hat, "hat"),
    TV_KIT_ITEM(helmet, "helmet"),
    TV_KIT_ITEM(battingPads, "battingPads"),
    TV_KIT_ITEM(battingGloves, "battingGloves"),
    TV_KIT_ITEM(armGuards, "armGuards"),
    TV_KIT_ITEM(keepingPads, "keepingPads"),
    TV_KIT_ITEM(keepingGloves, "keepingGloves"),
    TV_KIT_ITEM(shoes, "shoes"),
    kitByte("top_mdl", offsetof(Kit, top)),
    kitByte("top_var", offsetof(Kit, top) + 1),
    kitByte("pants_mdl", offsetof(Kit, pants)),
    kitByte("pants_var", offsetof(Kit, pants) + 1),
    kitByte("sponsor_var", offsetof(Kit, sponsor)),
    kitByte("overrides_opt", offsetof(Kit, providesKit)),
    kitByte("toggles_opt", offsetof(Kit, toggles)),
    kitByte("uniformColour_mat0", offsetof(Kit, uniformColour)),
    kitByte("uniformColour_mat1", offsetof(Kit, uniformColour) + 1),
    kitByte("uniformColour_mat2", offsetof(Kit, uniformColour) + 2),
    kitByte("uniformColour_mat3", offsetof(Kit, uniformColour) + 3),
    kitByte("lettering_opt", offsetof(Kit, lettering)),
    kitByte("nameColours_mat0", offsetof(Kit, nameLetteringColour)),
    kitByte("nameColours_mat1", offsetof(Kit, nameLetteringColour) + 1),
    kitByte("numberColours_mat0", offsetof(Kit, numberLetteringColour)),
    kitByte("numberColours_mat1", offsetof(Kit, numberLetteringColour) + 1),
    kitByte("version_sli", offsetof(Kit, version)),
};
#undef TV_KIT_ITEM

} // namespace

void CUniform::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kUniformFields);
}

void CUniform::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kUniformFields);
}

bool CUniform::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    const bool sound = readSchemaFields(blob, buffer, base, this, kUniformFields);
    name[NAME_MAX_LENGTH] = 0;
    // A kit saved under an older catalogue is brought up to date.
    config.upgrade();
    config.markCurrentVersion();
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CUniformClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUniform, g_CUniformRegistration);

void luaRegisterCUniform(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CCricketUniformVisualConfigRegistration);
    luaBeginClass<CUniform>(scope, "CUniform")
        .ownedConstructor<>()
        .fixedText<&CUniform::name>("name")
        .readOnlyField("config", &CUniform::config)
        .assignment("set");
}

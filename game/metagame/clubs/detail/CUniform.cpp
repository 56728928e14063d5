#include "game/metagame/clubs/detail/CUniform.h"

#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"
#include "game/metagame/records/paVisualLayouts.h"

namespace {

// The name; the kit's fields follow through the uniform layout.
constexpr paSchemaField kUniformFields[] = {
    PA_SAVED_FIELD(CUniform, name, Raw),
};

} // namespace

void CUniform::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kUniformFields);
    const std::span<const paSchemaField> kit = uniformVisualLayout();
    addSchemaFields(*blob, kit.data(), kit.size());
}

void CUniform::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kUniformFields);
    const std::span<const paSchemaField> kit = uniformVisualLayout();
    writeSchemaFields(blob, buffer, base, &config, kit.data(), kit.size());
}

bool CUniform::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    const std::span<const paSchemaField> kit = uniformVisualLayout();
    // Both are read, whatever the first answers.
    const bool ownSound = readSchemaFields(blob, buffer, base, this, kUniformFields);
    const bool sound = readSchemaFields(blob, buffer, base, &config, kit.data(), kit.size()) && ownSound;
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
        .view<&CUniform::config>("config")
        .assignment("set")
        .number("NAME_MAX_LENGTH", CUniform::NAME_MAX_LENGTH);
}

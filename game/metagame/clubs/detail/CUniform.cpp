#include "game/metagame/clubs/detail/CUniform.h"

#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"

namespace {

constexpr paSchemaField kUniformFields[] = {PA_SAVED_FIELD(CUniform, name, Raw)};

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

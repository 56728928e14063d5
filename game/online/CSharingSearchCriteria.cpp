#include "game/online/CSharingSearchCriteria.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

namespace {
const char kOpaqueField[] = "criteria";
}

CSharingSearchCriteria::CSharingSearchCriteria() { memset(bytes, 0, sizeof bytes); }

void CSharingSearchCriteria::addKeyedLayout(paKeyedBlob* schema) { schema->addField(kOpaqueField, kSize); }

void CSharingSearchCriteria::writeKeyed(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t base) const
{
    schema.writeField(buffer, base, kOpaqueField, bytes, kSize);
}

bool CSharingSearchCriteria::readKeyed(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base)
{
    return schema.readField(buffer, base, kOpaqueField, bytes, kSize) != paKeyedBlob::kError;
}

// ---------------------------------------------------------------- Lua class "CSharingSearchCriteria"

paLuaClassInfo g_CSharingSearchCriteriaClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSharingSearchCriteria, g_CSharingSearchCriteriaRegistration);

void luaRegisterCSharingSearchCriteria(paLuaTableScope& scope)
{
    luaBeginClass<CSharingSearchCriteria>(scope, "CSharingSearchCriteria").ownedConstructor<>();
}

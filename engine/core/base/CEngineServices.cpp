/*
 * Maps a service name to an untyped pointer and a type tag. The typed and the by-name calls of the
 * class share one insert and one lookup here, and the map gets its full size at construction.
 */
#include "engine/core/base/CEngineServices.h"

#include "engine/luabind/paLuaBind.h"

CEngineServices::CEngineServices() : m_services(0) { m_services.resizeStringKeys(kMaxServices); }

CEngineServices::~CEngineServices() { m_services.freeStringKeys(); }

void CEngineServices::insertService(const char* name, void* service, const void* type)
{
    const paString key = paString::fromCString(name);
    bool found;
    // Whether the name was present does not matter: both fields are overwritten. Setting by name
    // over a typed service therefore clears its tag, and typed lookups of it then return null.
    paEngineServiceSlot& slot = m_services.slotAt(m_services.insertStringKey(key, &found));
    slot.service = service;
    slot.type = type;
}

void* CEngineServices::lookupService(const char* name, const void* type) const
{
    const paEngineServiceSlot* slot = m_services.find(paString::fromCString(name));
    if (!slot || (type && slot->type != type))
        return nullptr;
    return slot->service;
}

void CEngineServices::clearServices() { m_services.clearStringKeys(); }

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CEngineServicesClassInfo;
PA_LUA_REGISTRATION(luaRegisterCEngineServices, g_CEngineServicesRegistration);

void luaRegisterCEngineServices(paLuaTableScope& scope) { luaBeginClass<CEngineServices>(scope, "CEngineServices"); }

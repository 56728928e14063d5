#include "engine/asset/blob/CBlobManager.h"

#include "engine/asset/blob/CIBlob.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

// ---- Blob objects ---------------------------------------------------------------

paBlobHolder* paBlobHolder::create(const paString& name)
{
    return new (paAlloc(sizeof(paBlobHolder))) paBlobHolder(name);
}

void paBlobHolder::destroy()
{
    this->~paBlobHolder();
    paFree(this);
}

void paBlobHolder::initialiseFromBlob(void* buffer, uint32_t bytes)
{
    data = buffer;
    size = bytes;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CBlobManagerClassInfo;
paLuaClassInfo g_CIBlobClassInfo;
int32_t g_CBlobManagerRegistration = -1;

namespace {

// Scripts keep no handle to poll: their marker gives its slot back by itself,
// and a table with no slot to spare is the script's error, not a fatal stop.
void luaRequestSync(CBlobManager* self, lua_State* L)
{
    if (!self->requestUnpolledSync())
        luaL_error(L, "requestSync: the blob reader has no free request slot");
}

paLuaRegistration s_registration(luaRegisterCBlobManager, &g_CBlobManagerRegistration);

} // namespace

void luaRegisterCBlobManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIAssetRegistration);
    luaBeginClass<CBlobManager>(scope, "CBlobManager").method("requestSync", &luaRequestSync);
    luaBeginClass<CIBlob, CIAsset>(scope, "CIBlob");
}

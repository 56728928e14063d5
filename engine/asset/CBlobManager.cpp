/*
 * Creates and destroys the holder objects that point at a blob's data, and registers the blob
 * manager and the blob interface with Lua. A holder starts in create, is pointed at its data by
 * initialiseFromBlob and ends in destroy.
 */
#include "engine/asset/CBlobManager.h"

#include "engine/asset/CIBlob.h"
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
    // The holder was built by placement new in paAlloc memory, so the destructor is run by hand
    // before paFree; a plain delete would not match.
    this->~paBlobHolder();
    paFree(this);
}

void paBlobHolder::initialiseFromBlob(void* buffer, uint32_t bytes)
{
    // Stores the pointer without copying, so the buffer must outlive its use through the holder.
    data = buffer;
    size = bytes;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CBlobManagerClassInfo;
paLuaClassInfo g_CIBlobClassInfo;
int32_t g_CBlobManagerRegistration = -1;

namespace {

void luaRequestSync(CBlobManager* self)
{
    self->requestSync();
}

paLuaRegistration s_registration(luaRegisterCBlobManager, &g_CBlobManagerRegistration);

} // namespace

void luaRegisterCBlobManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIAssetRegistration);
    luaBeginClass<CBlobManager>(scope, "CBlobManager").method("requestSync", &luaRequestSync);
    luaBeginClass<CIBlob, CIAsset>(scope, "CIBlob");
}

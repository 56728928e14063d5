/*
 * Gives assets their shared lifetime and naming behaviour and exposes it to Lua. References are
 * added here directly but given back through the manager, which decides what a release leads to.
 * Destruction cuts the ties to any script userdata before the memory returns to the engine heap.
 */
#include "engine/asset/CAssetBase.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "platform/sys/atomic.h"

#include <cstring>

void luaForgetAssetPointer(const paLuaClassInfo* info, const void* object)
{
    // The bridge's record outlives no state, while assets may outlive the
    // Lua state at shutdown; the host clears the current state once its
    // state has closed.
    if (currentLuaState && g_luaBridgeState)
        luaForgetObjectPointer(info, object);
}

CAssetBase::~CAssetBase()
{
    // Userdata is recorded per class and pointer, so the asset is forgotten both as CAssetBase and
    // as CIAsset. A derived class that scripts see under its own type has to do the same in its
    // destructor, as CBlobAsset does.
    luaForgetAssetPointer(&g_CAssetBaseClassInfo, this);
    luaForgetAssetPointer(&g_CIAssetClassInfo, static_cast<CIAsset*>(this));
}

void* CAssetBase::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "an asset");
}

void CAssetBase::operator delete(void* block)
{
    paFree(block);
}

void CAssetBase::destroy()
{
    // The destructor is protected, so outside code ends an asset through this method; being
    // virtual, the destructor runs the derived parts first.
    delete this;
}

void CAssetBase::onReady() {}

void CAssetBase::addReference()
{
    // Atomic, so that increments from several threads are not lost.
    plat::interlockedIncrement(&m_refCount);
}

void CAssetBase::release()
{
    m_manager->releaseAsset(this);
}

const char* CAssetBase::getShortName() const
{
    const char* name = m_fileName.c_str();
    if (!name)
        return "";
    // "a/b/c.x" gives "c.x", a name without a slash is returned whole, and one ending in a slash
    // gives an empty string.
    const char* slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CAssetBaseClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAssetBase, g_CAssetBaseRegistration);

namespace {

const char* getFilename(CAssetBase* asset)
{
    return asset->getFileName().c_str();
}

const char* getAssetName(CAssetBase* asset)
{
    return asset->getAssetName().c_str();
}

// The script's reference, which its unloadBlob may give back.
void addScriptReference(CAssetBase* asset)
{
    // Counted twice on purpose: the first keeps the asset referenced, the second records that a
    // script may give that reference back.
    asset->addReference();
    asset->addScriptReference();
}

} // namespace

void luaRegisterCAssetBase(paLuaTableScope& scope)
{
    // CIAsset is registered first because the class below names it as its base.
    luaRunClassRegistration(scope, g_CIAssetRegistration);
    luaBeginClass<CAssetBase, CIAsset>(scope, "CAssetBase")
        .method("getFilename", &getFilename)
        .method("getAssetName", &getAssetName)
        .method("getShortName", &CAssetBase::getShortName)
        .method("addReference", &addScriptReference)
        .method("isReadyForUse", &CAssetBase::isReadyForUse)
        .method("isFinishedLoading", &CAssetBase::isFinishedLoading);
}

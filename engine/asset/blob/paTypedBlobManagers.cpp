#include "engine/asset/blob/paTypedBlobManagers.h"

#include "engine/asset/blob/CIBlob.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/luabind/paLuaBind.h"

CIBlob* paTypedBlobLoader::createObject(const paString& name)
{
    return m_factory ? m_factory(name) : paBlobHolder::create(name);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CCommentaryManagerClassInfo;
paLuaClassInfo g_CAnimationManagerClassInfo;
paLuaClassInfo g_CMotionSetManagerClassInfo;
paLuaClassInfo g_CAnimUnitManagerClassInfo;
paLuaClassInfo g_CCollisionBlobLoaderClassInfo;
paLuaClassInfo g_CHeadMorphManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterTypedBlobManagers, g_TypedBlobManagersRegistration);

namespace {

// The methods the typed managers share:
// load(name) -> object or nil. The read would fill a caller buffer with the
// blob's bytes whatever its real size, and until it ends, however soon the
// script lets the buffer go: a script's loads always use the manager's own
// memory.
CIBlob* typedBlobManagersLoadBlob(paBlobLoader* loader, lua_State* L, const char* name, paLuaAny buffer, paLuaAny size)
{
    if (!lua_isnoneornil(L, buffer.index) || !lua_isnoneornil(L, size.index))
        luaL_error(L, "load: scripts cannot give a caller buffer; the manager holds the blob's bytes");
    return loader->load(name);
}

// unload(object)
void typedBlobManagersUnloadBlob(paBlobLoader* loader, lua_State* L, CIBlob* object)
{
    // The class the object was pushed as, which keys its userdata.
    const paLuaClassInfo* pushedAs = luaUserdataClass(L, 2);
    // A destroyed object's userdata stops pointing at it; the address may
    // come back as the next load's object.
    if (loader->unload(object) && pushedAs)
        luaForgetObjectPointer(pushedAs, object);
}

// addCallback(object, onLoaded [, onCancelled])
void addBlobCallback(paBlobLoader* loader, lua_State* L, CIBlob* object, paLuaFunction onLoaded,
                     paLuaOptional<paLuaFunction> onCancelled)
{
    if (paAssetNotifier* notifier = loader->getNotifier())
        notifier->luaAddCallback(L, object, onLoaded, onCancelled.value);
}

// getSize(name) -> part A's size or -1
double blobSize(paBlobLoader* loader, const char* name) { return double(loader->getBlobSize(name)); }

template <class C>
void bindLoaderMethods(paLuaTableScope& scope, const char* name)
{
    luaBeginClass<C>(scope, name)
        .method("load", &typedBlobManagersLoadBlob)
        .method("unload", &typedBlobManagersUnloadBlob)
        .method("addCallback", &addBlobCallback)
        .method("getSize", &blobSize);
}

} // namespace

void luaRegisterTypedBlobManagers(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBlobManagerRegistration);
    bindLoaderMethods<CAnimationManager>(scope, "CAnimationManager");
    bindLoaderMethods<CMotionSetManager>(scope, "CMotionSetManager");
    bindLoaderMethods<CAnimUnitManager>(scope, "CAnimUnitManager");
    bindLoaderMethods<CCollisionBlobLoader>(scope, "CCollisionBlobLoader");
    // load gives the bank object the application's factory made (a CCommentaryLines).
    luaBeginClass<CCommentaryManager>(scope, "CCommentaryManager")
        .method("load", &typedBlobManagersLoadBlob)
        .method("unload", &typedBlobManagersUnloadBlob);
    // load gives the pack object the application's factory made (a morph pack).
    luaBeginClass<CHeadMorphManager>(scope, "CHeadMorphManager")
        .method("load", &typedBlobManagersLoadBlob)
        .method("unload", &typedBlobManagersUnloadBlob);
}

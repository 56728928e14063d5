/*
 * Makes the objects the typed blob managers share and exposes those managers to Lua. createObject
 * chooses between a factory and a plain holder, while the registration binds each manager class to
 * functions that live in paBlobLoader.
 */
#include "engine/asset/paTypedBlobManagers.h"

#include "engine/asset/CIBlob.h"
#include "engine/luabind/paLuaBind.h"

CIBlob* paTypedBlobLoader::createObject(const paString& name)
{
    // A factory that is set decides alone: a null from it is passed on, with no fallback to a
    // holder.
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

// C only selects the class being bound; the functions are the same for every manager that comes
// through here.
template <class C>
void bindLoaderMethods(lua_State*, paLuaTableScope& scope, const char* name)
{
    luaBeginClass<C>(scope, name)
        .rawMethod("load", &paBlobLoader::luaLoad)
        .rawMethod("unload", &paBlobLoader::luaUnload)
        .rawMethod("addCallback", &paBlobLoader::luaAddCallback)
        .rawMethod("getSize", &paBlobLoader::luaGetSize);
}

} // namespace

void luaRegisterTypedBlobManagers(paLuaTableScope& scope)
{
    // Stays ahead of the bindings below, so the CBlobManager registration runs before any typed
    // manager's class begins.
    luaRunClassRegistration(scope, g_CBlobManagerRegistration);
    lua_State* L = scope.state();
    bindLoaderMethods<CAnimationManager>(L, scope, "CAnimationManager");
    bindLoaderMethods<CMotionSetManager>(L, scope, "CMotionSetManager");
    bindLoaderMethods<CAnimUnitManager>(L, scope, "CAnimUnitManager");
    bindLoaderMethods<CCollisionBlobLoader>(L, scope, "CCollisionBlobLoader");
    luaBeginClass<CCommentaryManager>(scope, "CCommentaryManager").rawMethod("unload", &paBlobLoader::luaUnload);
    luaBeginClass<CHeadMorphManager>(scope, "CHeadMorphManager");
}

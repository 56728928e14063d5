#include "game/characters/CActorModel.h"

#include "engine/luabind/paLuaBind.h"

#include <new>

// ---------------------------------------------------------------- Lua class "CActorModel"

paLuaClassInfo g_CActorModelClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActorModel, g_CActorModelRegistration);

namespace {

void construct(lua_State*, const paLuaClassInfo*, void* storage, int) { ::new (storage) CActorModel(); }
void constructDefault(lua_State*, void* storage) { ::new (storage) CActorModel(); }
bool visible(const CActorModel& model) { return model.visible; }

} // namespace

void luaRegisterCActorModel(paLuaTableScope& scope)
{
    auto builder = luaBeginValueClass<CActorModel>(scope, "CActorModel", 0, construct);
    builder.info()->defaultConstruct = constructDefault;
    builder.property("visible", &visible);
}

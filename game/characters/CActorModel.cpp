#include "game/characters/CActorModel.h"

#include "engine/luabind/paLuaBind.h"


// ---------------------------------------------------------------- Lua class "CActorModel"

paLuaClassInfo g_CActorModelClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActorModel, g_CActorModelRegistration);

namespace {

bool visible(const CActorModel& model) { return model.visible; }
paLuaView<CCharacterSkeleton> skeleton(CActorModel& model) { return {&model.skeleton}; }

} // namespace

void luaRegisterCActorModel(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CCharacterSkeletonRegistration);
    luaBeginValueClass<CActorModel>(scope, "CActorModel").defaultConstructed()
        .property("visible", &visible)
        .property("skeleton", &skeleton);
}

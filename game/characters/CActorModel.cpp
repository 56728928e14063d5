#include "game/characters/CActorModel.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/CCharacterSkeleton.h"

CCharacterSkeleton* CActorModel::skeleton() const { return CCharacterSkeleton::findBySerial(skeletonSerial); }

// ---------------------------------------------------------------- Lua class "CActorModel"

paLuaClassInfo g_CActorModelClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActorModel, g_CActorModelRegistration);

namespace {

void setSkeleton(CActorModel& model, paLuaOptional<CCharacterSkeleton*> skeleton)
{
    model.skeletonSerial = skeleton.present ? skeleton.value->serial() : 0;
}
bool hasSkeleton(const CActorModel& model) { return model.skeleton() != nullptr; }
void checkSlot(lua_State* L, int32_t slot)
{
    if (slot != CActorModel::kPadsVisualSlot)
        luaL_error(L, "CActorModel: visual slot %d is not held (only slot %d, the pads)", int(slot),
                   int(CActorModel::kPadsVisualSlot));
}
void setVisualSlotName(CActorModel& model, lua_State* L, int32_t slot, paLuaOptional<const char*> name)
{
    checkSlot(L, slot);
    model.padsVisualName = name.present ? paPermanentNames::luaIdOf(L, name.value) : 0;
}
const char* getVisualSlotName(const CActorModel& model, lua_State* L, int32_t slot)
{
    checkSlot(L, slot);
    return model.padsVisualName ? paPermanentNames::textOf(model.padsVisualName) : nullptr;
}

} // namespace

void luaRegisterCActorModel(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CCharacterSkeletonRegistration);
    luaBeginValueClass<CActorModel>(scope, "CActorModel").defaultConstructed()
        .readOnlyField("visible", &CActorModel::visible)
        .field("appearance", &CActorModel::appearance)
        .method("setSkeleton", &setSkeleton)
        .property("hasSkeleton", &hasSkeleton)
        .method("setVisualSlotName", &setVisualSlotName)
        .method("getVisualSlotName", &getVisualSlotName);
}

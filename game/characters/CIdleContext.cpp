/*
 * Binds the idle records to Lua as value classes, with differing amounts of access. CIdleContext
 * and CIdleAnimateContext expose no fields here, the channels expose their target position and its
 * flag, and the selection exposes its decision, its group name and clear.
 */
#include "game/characters/CIdleContext.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"


// ---------------------------------------------------------------- Lua classes "CIdleContext", "CIdleAnimateContext", "CIdleAnimateChannels"

paLuaClassInfo g_CIdleContextClassInfo;
paLuaClassInfo g_CIdleAnimateContextClassInfo;
paLuaClassInfo g_CIdleAnimateChannelsClassInfo;
paLuaClassInfo g_CIdleSelectionContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdleContext, g_CIdleContextRegistration);

namespace {

paString selectionGroupName(const CIdleSelectionContext& context)
{
    // The record holds just a name id; the text is looked up on each read.
    return paPermanentNames::stringOf(context.idleGroupName);
}

} // namespace

void luaRegisterCIdleContext(paLuaTableScope& scope)
{
    luaBeginValueClass<CIdleContext>(scope, "CIdleContext").defaultConstructed();
    luaBeginValueClass<CIdleAnimateContext>(scope, "CIdleAnimateContext", 0, luaConstructValue<CIdleAnimateContext>);
    luaBeginValueClass<CIdleAnimateChannels>(scope, "CIdleAnimateChannels", 0, luaConstructValue<CIdleAnimateChannels>)
        .field("idleTargetPosition", &CIdleAnimateChannels::idleTargetPosition)
        .field("hasIdleTargetPosition", &CIdleAnimateChannels::hasIdleTargetPosition);
    // Neither shouldIdle nor idleGroupName has a setter here; clear puts both back to false and 0
    // together.
    luaBeginValueClass<CIdleSelectionContext>(scope, "CIdleSelectionContext").defaultConstructed()
        .readOnlyField("shouldIdle", &CIdleSelectionContext::shouldIdle)
        .property("idleGroupName", &selectionGroupName)
        .method("clear", &CIdleSelectionContext::clear);
}

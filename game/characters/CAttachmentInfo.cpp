/*
 * Exposes the attachment record to Lua and translates its joint names both ways: the record holds
 * numeric ids from paPermanentNames, while scripts read and write optional strings. Id 0 stands
 * for no name.
 */
#include "game/characters/CAttachmentInfo.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/CReplaySystemPlaybackLocation.h"


// ---------------------------------------------------------------- Lua class "CAttachmentInfo"

paLuaClassInfo g_CAttachmentInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAttachmentInfo, g_CAttachmentInfoRegistration);

namespace {

// Id 0 skips the lookup and comes back as an absent optional, so a script can tell no joint from a
// named one.
paLuaOptional<paString> nameOf(uint32_t id)
{
    paLuaOptional<paString> name;
    name.present = id != 0;
    if (name.present)
        name.value = paPermanentNames::stringOf(id);
    return name;
}
// The inverse of nameOf: an absent name stores 0, which clears the joint and reads back as absent.
uint32_t idOf(const paLuaOptional<paString>& name)
{
    return name.present ? paPermanentNames::idOf(name.value.c_str(), name.value.length()) : 0;
}

paLuaOptional<paString> batJointName(const CAttachmentInfo& info) { return nameOf(info.batJointName); }
void setBatJointName(CAttachmentInfo& info, paLuaOptional<paString> name) { info.batJointName = idOf(name); }
paLuaOptional<paString> ballJointName(const CAttachmentInfo& info) { return nameOf(info.ballJointName); }
void setBallJointName(CAttachmentInfo& info, paLuaOptional<paString> name) { info.ballJointName = idOf(name); }

} // namespace

void luaRegisterCAttachmentInfo(paLuaTableScope& scope)
{
    // The playback location class is registered before this class adds its field and properties.
    luaRunClassRegistration(scope, g_CReplaySystemPlaybackLocationRegistration);
    luaBeginValueClass<CAttachmentInfo>(scope, "CAttachmentInfo").defaultConstructed()
        .field("batAttachmentTime", &CAttachmentInfo::batAttachmentTime)
        .property("batJointName", &batJointName, &setBatJointName)
        .property("ballJointName", &ballJointName, &setBallJointName);
}

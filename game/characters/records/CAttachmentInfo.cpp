/*
 * Exposes the attachment record to Lua as a value class. The time is bound directly as a field,
 * while the two joint names go through getter and setter pairs, because the record stores name ids
 * and scripts see optional strings.
 */
#include "game/characters/records/CAttachmentInfo.h"

#include "engine/luabind/paLuaBind.h"
#include "game/characters/records/CReplaySystemPlaybackLocation.h"
#include "game/characters/records/paRecordNames.h"

// ---------------------------------------------------------------- Lua class "CAttachmentInfo"

paLuaClassInfo g_CAttachmentInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAttachmentInfo, g_CAttachmentInfoRegistration);

namespace {

// Converts on each read, so the record itself holds no string, only the id.
paLuaOptional<paString> batJointName(const CAttachmentInfo& info) { return recordOptionalName(info.batJointName); }
void setBatJointName(CAttachmentInfo& info, lua_State* L, paLuaOptional<paString> name)
{
    // The Lua state is passed on because the conversion from string to id asks for it.
    info.batJointName = recordOptionalNameId(L, name);
}
paLuaOptional<paString> ballJointName(const CAttachmentInfo& info) { return recordOptionalName(info.ballJointName); }
void setBallJointName(CAttachmentInfo& info, lua_State* L, paLuaOptional<paString> name)
{
    info.ballJointName = recordOptionalNameId(L, name);
}

} // namespace

void luaRegisterCAttachmentInfo(paLuaTableScope& scope)
{
    // Runs before this class is opened, so registering the attachment record also brings in the
    // playback location enum.
    luaRunClassRegistration(scope, g_CReplaySystemPlaybackLocationRegistration);
    luaBeginValueClass<CAttachmentInfo>(scope, "CAttachmentInfo").defaultConstructed()
        .field("batAttachmentTime", &CAttachmentInfo::batAttachmentTime)
        .property("batJointName", &batJointName, &setBatJointName)
        .property("ballJointName", &ballJointName, &setBallJointName);
}

/*
 * Publishes the attachment kinds to Lua as an enum, filling a builder with names and values and
 * then closing it.
 */
#include "engine/animation/props/CAttachmentEnum.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

// ---------------------------------------------------------------- Lua enum "CAttachmentEnum"

paLuaClassInfo g_CAttachmentEnumClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAttachmentEnum, g_CAttachmentEnumRegistration);

void luaRegisterCAttachmentEnum(paLuaTableScope& scope)
{
    paLuaEnumBuilder attachment;
    luaBeginEnum(scope.state(), attachment, &g_CAttachmentEnumClassInfo, "CAttachmentEnum");
    attachment.addValue(kAttachment_Invalid, "Invalid")
        .addValue(kAttachment_Ball, "Ball")
        .addValue(kAttachment_Bat, "Bat")
        .setCount(kAttachmentCount);
    attachment.close();
}

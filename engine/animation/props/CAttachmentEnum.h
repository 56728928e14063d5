#pragma once
// What an attachment holds: nothing, the ball or the bat.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum CAttachmentEnum : int32_t { kAttachment_Invalid = 0, kAttachment_Ball = 1, kAttachment_Bat = 2, kAttachmentCount = 3 };

PA_LUA_VALUE_CLASS(CAttachmentEnum, g_CAttachmentEnumClassInfo);
extern int32_t g_CAttachmentEnumRegistration;
// The enum "CAttachmentEnum" (Invalid, Ball, Bat; Count).
void luaRegisterCAttachmentEnum(paLuaTableScope& scope);

#pragma once
// A player's attachments: when the bat was last attached and the skeleton
// joints that hold the bat and the ball. The least form of the character
// animation's record: names are permanent name ids (paPermanentNames), 0 for
// none, since the record lives in game-state memory copied as bytes. A name
// that is present is attached, even when its text is empty.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CAttachmentInfo {
    Time batAttachmentTime{};
    uint32_t batJointName = 0;
    uint32_t ballJointName = 0;

    bool hasBatJoint() const { return batJointName != 0; }
};

static_assert(sizeof(CAttachmentInfo) == 16, "CAttachmentInfo is 16 bytes");

PA_LUA_VALUE_CLASS(CAttachmentInfo, g_CAttachmentInfoClassInfo);
extern int32_t g_CAttachmentInfoRegistration;
// "CAttachmentInfo" (a value class pools can hold): batAttachmentTime, and
// batJointName and ballJointName, each a string or nil (absent). Registers
// CReplaySystemPlaybackLocation beside it.
void luaRegisterCAttachmentInfo(paLuaTableScope& scope);

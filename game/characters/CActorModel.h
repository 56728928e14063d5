#pragma once
// The least form of a player's model instance in "actorModelPool": its
// visibility, which the pool operations set, and the joint its bat
// attachment (slot 10) was last bound to. No model is drawn and no skeleton
// is loaded yet: both record what was asked.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CActorModel {
    static constexpr int32_t kBatAttachmentSlot = 10;

    bool visible = true;
    uint8_t reserved[3] = {};
    // Permanent name id (paPermanentNames) of the joint that holds the bat
    // attachment; 0 until one is bound.
    uint32_t batAttachmentJoint = 0;

    void setVisible(bool show) { visible = show; }
    // Binds attachment slot 10 to the skeleton joint of that name.
    void setBatAttachmentJoint(uint32_t jointName) { batAttachmentJoint = jointName; }
};

static_assert(sizeof(CActorModel) == 8, "CActorModel is 8 bytes");

PA_LUA_VALUE_CLASS(CActorModel, g_CActorModelClassInfo);
// Binds CActorModel.
extern int32_t g_CActorModelRegistration;
void luaRegisterCActorModel(paLuaTableScope& scope);

#pragma once
// The least form of a player's model instance in "actorModelPool": its
// visibility, which the pool operations set, the joint its bat attachment
// (slot 10) was last bound to, and its skeleton, whose joints are placed by
// whoever poses it (no animation does yet). No model is drawn: the record
// keeps what was asked.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/CCharacterSkeleton.h"

#include <cstdint>

struct CActorModel {
    static constexpr int32_t kBatAttachmentSlot = 10;

    bool visible = true;
    uint8_t reserved[3] = {};
    // Permanent name id (paPermanentNames) of the joint that holds the bat
    // attachment; 0 until one is bound.
    uint32_t batAttachmentJoint = 0;
    CCharacterSkeleton skeleton;

    void setVisible(bool show) { visible = show; }
    // The skeleton's joint of that name (case folded), or -1.
    int32_t getJoint(const char* name) const { return skeleton.getJoint(name); }
    // Binds attachment slot 10 to the skeleton joint of that name.
    void setBatAttachmentJoint(uint32_t jointName) { batAttachmentJoint = jointName; }
};

static_assert(sizeof(CActorModel) == 8 + sizeof(CCharacterSkeleton), "CActorModel is its fields and its skeleton");

PA_LUA_VALUE_CLASS(CActorModel, g_CActorModelClassInfo);
// Binds CActorModel (after CCharacterSkeleton): visible, and skeleton, a
// view of the record's skeleton that keeps the record alive.
extern int32_t g_CActorModelRegistration;
void luaRegisterCActorModel(paLuaTableScope& scope);

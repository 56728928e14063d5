#pragma once
// The least form of a player's model instance in "actorModelPool": its
// visibility, which the pool operations set, the joint its bat attachment
// (slot 10) was last bound to, its skeleton, and the model name of its
// cricket visual's slot 7 (the batting pads). No model is drawn and no
// skeleton is loaded yet: they record what was asked. The record is copied
// as bytes, so it names its skeleton by serial (CCharacterSkeleton) and its
// names by permanent name id (paPermanentNames).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CCharacterSkeleton;

struct CActorModel {
    static constexpr int32_t kBatAttachmentSlot = 10;
    // The visual's model slot that holds the batting pads.
    static constexpr int32_t kPadsVisualSlot = 7;

    bool visible = true;
    uint8_t reserved[3] = {};
    // Permanent name id of the joint that holds the bat attachment; 0 until
    // one is bound.
    uint32_t batAttachmentJoint = 0;
    // The skeleton's serial; 0 for none.
    uint32_t skeletonSerial = 0;
    // Permanent name id of the model in visual slot 7; 0 for none.
    uint32_t padsVisualName = 0;
    // The cricket visual's appearance word: bit 16 headgear, bit 17 sunglasses.
    uint32_t appearance = 0;
    static constexpr uint32_t kHeadgearBit = 1u << 16;
    static constexpr uint32_t kSunglassesBit = 1u << 17;

    void setVisible(bool show) { visible = show; }
    // Binds attachment slot 10 to the skeleton joint of that name.
    void setBatAttachmentJoint(uint32_t jointName) { batAttachmentJoint = jointName; }
    void setAppearance(uint32_t word) { appearance = word; }
    bool hasHeadgear() const { return (appearance & kHeadgearBit) != 0; }
    bool hasSunglasses() const { return (appearance & kSunglassesBit) != 0; }
    // The skeleton while it lives, else null.
    CCharacterSkeleton* skeleton() const;
};

static_assert(sizeof(CActorModel) == 20, "CActorModel is 20 bytes");

PA_LUA_VALUE_CLASS(CActorModel, g_CActorModelClassInfo);
// Binds CActorModel: visible, appearance (read and write), setSkeleton(skeleton or nil), hasSkeleton, and
// setVisualSlotName(slot, name or nil) / getVisualSlotName(slot), which hold
// slot 7 only (another slot is an error).
extern int32_t g_CActorModelRegistration;
void luaRegisterCActorModel(paLuaTableScope& scope);

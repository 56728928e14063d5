#pragma once
// The base of body animation controllers: what drives a body command (its
// context clips and weights, its cycle, play rate and root motion). Scripts
// make controllers through the derived kinds of the character animation and
// configure them; one controller serves many commands at once, so all
// per-command state lives in the commands' channel records.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

class CAnimUnit;
class CAnimUnits;
class CAnimationProvider;
class CBodyAnimationController;
class CMotionSet;
class paAnimationBlob;
struct CBodyCommandChannels;
struct CBodyCommandParams;
struct CBodyCommandPlayState;
struct lua_State;

PA_LUA_CLASS(CBodyAnimationController, g_CBodyAnimationControllerClassInfo);

class CBodyAnimationController : public paLuaRefCountedHandle {
public:
    CBodyAnimationController() : paLuaRefCountedHandle(this) {}
    ~CBodyAnimationController() override;

    // The kind's Lua class.
    virtual const paLuaClassInfo* getClassInfo() const { return &g_CBodyAnimationControllerClassInfo; }
    const paLuaClassInfo* pushClassTable(lua_State* L) override { return luaPushHandleClassTable(L, getClassInfo()); }

    // Slot 1: the per-command settings of the table at that stack index (0:
    // none) into the channel record's controller data.
    virtual void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) = 0;
    // Slot 2: the command's context clips, duration, motion scale and play rate.
    virtual void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params,
                                  CBodyCommandParams& sameParams, CBodyCommandChannels& channels,
                                  CBodyCommandPlayState& play) = 0;
    // Slot 3: after the clip advanced by seconds; nothing in the base.
    virtual void advance(float, CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&) {}
    // Slot 4: the root's ground displacement (x, z) between two fractions, in
    // world orientation; the layers' blended root motion (getBodyMotion) in
    // the base.
    virtual vec2 getMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                           const CBodyCommandParams& params, const CBodyCommandChannels& channels,
                           const CBodyCommandPlayState& play);
    // Slot 5: the command's velocity; the root's velocity in the base.
    virtual void updateVelocity(CBodyCommandParams& params, CBodyCommandChannels& channels,
                                CBodyCommandPlayState& play);
    // Slot 6: the command's controller vector, or nothing (the base).
    virtual void updateControllerVector(CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&, vec2*) {}
    // Slot 7: after scripts configured the controller; nothing in the base.
    virtual void finalize() {}
    // Slot 8: the address of the command's float value of that name, or null
    // (always in the base).
    virtual float* getValue(CBodyCommandChannels& channels, const paString& name);

    // The defaults, then the table's "transitionAlias", "loopCount", "time",
    // "animDriveRotation", "looping" and "footFallMatching" (stack index);
    // with self (the controller's stack index), a Lua error if the table's
    // code ended the controller.
    void parseMetadata(lua_State* L, int table, int self = 0);
    void registerAnimUnit(const CAnimUnits* units, const CAnimUnit* unit, const CMotionSet* motionSet);

    // Into their blobs, which the controller holds a reference to.
    const CAnimUnits* animUnits = nullptr; // lifetime: its blob is held (m_unitsBlob)
    const CAnimUnit* animUnit = nullptr;   // lifetime: as animUnits
    const CMotionSet* motionSet = nullptr; // lifetime: its blob is held (m_motionBlob)
    paString transitionAlias;
    int32_t loopCount = 0;
    int32_t time = 127;
    uint8_t animDriveRotation = 0;
    uint8_t looping = 1;
    uint8_t footFallMatching = 0;

private:
    paAnimationBlob* m_unitsBlob = nullptr;  // lifetime: a counted reference
    paAnimationBlob* m_motionBlob = nullptr; // lifetime: a counted reference
};

// The weight of context clip index among up to three blended in sequence:
// 0 -> 1; 1 -> w1 / (w0 + w1) (1 when that sum is 0); 2 -> w2; else -1.
float contextBlendWeight(int32_t index, float w0, float w1, float w2);

// The common getMotion of the character animation's controllers: the root
// joint's translation at both fractions of each layer's clip, the (x, z)
// differences blended over the layers and turned by the command's pose
// direction (paControllerLayers::rootMotionToPose).
vec2 getBodyMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                   const CBodyCommandChannels& channels, const CBodyCommandPlayState& play);

// rotate(v, h) = (v.x h.y + v.y h.x, v.y h.y - v.x h.x): v turned by the heading h.
inline vec2 rotateByHeading(const vec2& v, const vec2& h) { return {v.x * h.y + v.y * h.x, v.y * h.y - v.x * h.x}; }

// The locomotion planner's motion state a command or planned motion belongs to.
enum CMotionStateEnum : int32_t {
    kMotionState_None = 0, // "Invalid": no state
    kMotionState_Moving = 1,
    kMotionState_StartFace = 2,
    kMotionState_StrafeStart = 3,
    kMotionState_StrafeTurn = 4,
    kMotionState_Strafing = 5,
    kMotionState_Turning = 6,
    kMotionState_Stop = 7,
    kMotionStateCount = 8,
};
PA_LUA_VALUE_CLASS(CMotionStateEnum, g_CMotionStateEnumClassInfo);

extern int32_t g_CBodyAnimationControllerRegistration;
// "CBodyAnimationController" (no constructor: the derived kinds make them)
// and the enum "CMotionStateEnum".
void luaRegisterCBodyAnimationController(paLuaTableScope& scope);

#pragma once
// What a player animation's network shows at the moment, for the developer
// overlay: the body, blend and emotion layers' weights, the body channel's
// four slots and each layer channel's two, with the clip sources that feed
// them. A plain record read by scripts through views; it owns its texts, so
// that it stays readable after the commands it names have gone.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CPlayerAnimationInstance;

struct CAnimNodeDataSourceDebug {
    int32_t animationId = -1; // a clip handle of the provider; -1 none
    float time = 0.0f;        // seconds
    float rate = 0.0f;
    int32_t blendOrder = 0;
    float weight = 0.0f;
};

struct CBodyAnimSlotDebug {
    static constexpr int32_t kNodeCount = 3;

    paString animNameOrUnit; // the clip's name; empty when the slot shows none
    int32_t blendOrder = 0;
    CAnimNodeDataSourceDebug node[kNodeCount];
    float weight = 0.0f;
};

struct CPlayerAnimationNodesDebug {
    static constexpr int32_t kBodySlotCount = 4;
    static constexpr int32_t kLayerSlotCount = 2;

    CPlayerAnimationNodesDebug();

    float weightBody = 0.0f;
    CBodyAnimSlotDebug bodyAnimSlot[kBodySlotCount];
    float weightBlend = 0.0f;
    paString jointClassBlend;
    CBodyAnimSlotDebug blendAnimSlot[kLayerSlotCount];
    float weightEmotion = 0.0f;
    paString jointClassEmotion;
    CBodyAnimSlotDebug emotionAnimSlot[kLayerSlotCount];
};

void gatherAnimationNodesDebug(const CPlayerAnimationInstance& instance, CPlayerAnimationNodesDebug* out);

PA_LUA_CLASS(CAnimNodeDataSourceDebug, g_CAnimNodeDataSourceDebugClassInfo);
PA_LUA_CLASS(CBodyAnimSlotDebug, g_CBodyAnimSlotDebugClassInfo);
PA_LUA_CLASS(CPlayerAnimationNodesDebug, g_CPlayerAnimationNodesDebugClassInfo);
extern int32_t g_CPlayerAnimationNodesDebugRegistration;
// "CPlayerAnimationNodesDebug" (constructible) with the view classes
// "CBodyAnimSlotDebug" and "CAnimNodeDataSourceDebug"; all read-only.
void luaRegisterCPlayerAnimationNodesDebug(paLuaTableScope& scope);

#pragma once
// What a player animation's network shows at the moment, for the developer
// displays: the layer weights and masks, the body channel's blocks and the
// blend and emotion channels' slots. A plain record that owns its names,
// so that it stays readable after the commands it names have gone.
#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CPlayerAnimationInstance;

struct CPlayerAnimationSlotDebug {
    paString clipName; // empty when the slot is
    int32_t slot = 0;
    int32_t handle = -1;
    float time = 0.0f;
    float playRate = 0.0f;
    float weight = 0.0f;
};

struct CPlayerAnimationNodesDebug {
    static constexpr int32_t kLayerCount = 3;
    static constexpr int32_t kBlockCount = CBodyAnimationChannel::kSlotCount;
    static constexpr int32_t kSlotCount = 2;

    float layerWeights[kLayerCount] = {};
    paString layerJointClasses[kLayerCount]; // input 0 has none
    CBodyNodesDebug body{};                   // its clip names are null: see bodyClipNames
    paString bodyClipNames[kBlockCount];
    CPlayerAnimationSlotDebug blendSlots[kSlotCount];
    CPlayerAnimationSlotDebug emotionSlots[kSlotCount];
};

void gatherAnimationNodesDebug(const CPlayerAnimationInstance& instance, CPlayerAnimationNodesDebug* out);

PA_LUA_CLASS(CPlayerAnimationNodesDebug, g_CPlayerAnimationNodesDebugClassInfo);
extern int32_t g_CPlayerAnimationNodesDebugRegistration;
// "CPlayerAnimationNodesDebug" (constructible) with its readers; an index
// out of range is a Lua error.
void luaRegisterCPlayerAnimationNodesDebug(paLuaTableScope& scope);

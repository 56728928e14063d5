#include "engine/animation/player/CPlayerAnimationNodesDebug.h"

#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/luabind/paLuaBind.h"

#include <tuple>

namespace {

void copySlots(const CBlendAnimationChannel& channel, CPlayerAnimationSlotDebug out[2])
{
    CBlendAnimationChannel::SlotDebugInfo info[2];
    channel.getDebugInfo(info);
    for (int32_t i = 0; i < 2; ++i) {
        out[i].clipName = paString::fromCString(info[i].clipName ? info[i].clipName : "");
        out[i].slot = info[i].slot;
        out[i].handle = info[i].handle;
        out[i].time = info[i].time;
        out[i].playRate = info[i].playRate;
        out[i].weight = info[i].weight;
    }
}

} // namespace

void gatherAnimationNodesDebug(const CPlayerAnimationInstance& instance, CPlayerAnimationNodesDebug* out)
{
    const CAnimationLayerNode& layer = instance.getLayer();
    out->layerWeights[0] = 1.0f;
    out->layerJointClasses[0] = paString::fromCString("");
    for (int32_t i = 1; i < CPlayerAnimationNodesDebug::kLayerCount; ++i) {
        out->layerWeights[i] = layer.getWeight(i);
        const CJointClass* joint = layer.getJointClass(i);
        out->layerJointClasses[i] = joint ? joint->name : paString::fromCString("");
    }
    instance.getBody().fillNodesDebug(&out->body);
    for (int32_t b = 0; b < CPlayerAnimationNodesDebug::kBlockCount; ++b) {
        const char* name = out->body.blocks[b].clipName;
        out->bodyClipNames[b] = paString::fromCString(name ? name : "");
        out->body.blocks[b].clipName = nullptr; // the command's text: not kept past this call
    }
    copySlots(instance.getBlend(), out->blendSlots);
    copySlots(instance.getEmotion(), out->emotionSlots);
}

// ---------------------------------------------------------------- Lua class "CPlayerAnimationNodesDebug"

paLuaClassInfo g_CPlayerAnimationNodesDebugClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAnimationNodesDebug, g_CPlayerAnimationNodesDebugRegistration);

namespace {

using NodesDebug = CPlayerAnimationNodesDebug;
using SlotResults = std::tuple<paString, int32_t, int32_t, float, float, float>;

int32_t checkedIndex(lua_State* L, int32_t i, int32_t count, const char* what)
{
    if (i < 0 || i >= count)
        luaL_error(L, "CPlayerAnimationNodesDebug: %s %d is not in 0..%d", what, int(i), int(count - 1));
    return i;
}

float debugLayerWeight(const NodesDebug& d, lua_State* L, int32_t i)
{
    return d.layerWeights[checkedIndex(L, i, NodesDebug::kLayerCount, "layer")];
}

paString debugLayerJointClass(const NodesDebug& d, lua_State* L, int32_t i)
{
    return d.layerJointClasses[checkedIndex(L, i, NodesDebug::kLayerCount, "layer")];
}

// Results: clip name, slot weight, slot priority.
std::tuple<paString, float, int32_t> debugBodyBlock(const NodesDebug& d, lua_State* L, int32_t i)
{
    const CBodyBlockDebug& b = d.body.blocks[checkedIndex(L, i, NodesDebug::kBlockCount, "block")];
    return {d.bodyClipNames[i], b.slotWeight, b.slotPriority};
}

// Results: handle, time, play rate, weight, priority.
std::tuple<int32_t, float, float, float, int32_t> debugBodySampler(const NodesDebug& d, lua_State* L, int32_t block,
                                                                   int32_t sampler)
{
    const CBodyBlockDebug& b = d.body.blocks[checkedIndex(L, block, NodesDebug::kBlockCount, "block")];
    const int32_t s = checkedIndex(L, sampler, CBodyAnimationChannel::kSamplerCount, "sampler");
    return {b.handle[s], b.time[s], b.playRate[s], b.weight[s], b.priority[s]};
}

SlotResults slotResults(const CPlayerAnimationSlotDebug& s)
{
    return {s.clipName, s.slot, s.handle, s.time, s.playRate, s.weight};
}

// Results: clip name, slot index, handle, time, play rate, weight.
SlotResults debugBlendSlot(const NodesDebug& d, lua_State* L, int32_t i)
{
    return slotResults(d.blendSlots[checkedIndex(L, i, NodesDebug::kSlotCount, "slot")]);
}

SlotResults debugEmotionSlot(const NodesDebug& d, lua_State* L, int32_t i)
{
    return slotResults(d.emotionSlots[checkedIndex(L, i, NodesDebug::kSlotCount, "slot")]);
}

} // namespace

void luaRegisterCPlayerAnimationNodesDebug(paLuaTableScope& scope)
{
    luaBeginClass<NodesDebug>(scope, "CPlayerAnimationNodesDebug")
        .ownedConstructor<>()
        .method("getLayerWeight", &debugLayerWeight)
        .method("getLayerJointClass", &debugLayerJointClass)
        .method("getBodyBlock", &debugBodyBlock)
        .method("getBodySampler", &debugBodySampler)
        .method("getBlendSlot", &debugBlendSlot)
        .method("getEmotionSlot", &debugEmotionSlot);
}

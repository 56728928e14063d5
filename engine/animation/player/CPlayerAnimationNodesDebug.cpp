/*
 * Copies the state of a player animation's three layer inputs into a plain record and exposes that
 * record to Lua for reading. A gather takes the blend and emotion weights and joint class names
 * from the layer node, then the slots of each channel from the channel itself. Names are copied
 * into the record, so it needs nothing from the instance afterwards. Scripts construct a record,
 * have it filled, and walk it through properties that hand out views of the nested slots and
 * nodes.
 */
#include "engine/animation/player/CPlayerAnimationNodesDebug.h"

#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/luabind/paLuaBind.h"

namespace {

// An input without a joint class gives an empty string, so the record always carries a readable
// name.
paString jointClassName(const CAnimationLayerNode& layer, int32_t input)
{
    const CJointClass* joint = layer.getJointClass(input);
    return joint ? joint->name : paString::fromCString("");
}

// The primary source lies over the other, as the snapshots order them.
void copyLayerSlots(const CBlendAnimationChannel& channel, CBodyAnimSlotDebug out[2])
{
    CBlendAnimationChannel::SlotDebugInfo info[2];
    channel.getDebugInfo(info);
    for (int32_t i = 0; i < 2; ++i) {
        CBodyAnimSlotDebug& slot = out[i];
        // Clears what an earlier gather left in a reused record. Only node 0 is written below, so
        // the other nodes keep these initial values.
        slot = CBodyAnimSlotDebug{};
        slot.animNameOrUnit = paString::fromCString(info[i].clipName ? info[i].clipName : "");
        // With primary index 1, slot 0 gets order 0 and slot 1 gets order 1, which marks slot 1 as
        // the upper one.
        slot.blendOrder = i == channel.getPrimaryIndex() ? 1 : 0;
        slot.weight = info[i].weight;
        // These channels have one clip per slot, so the slot's order and weight are repeated on
        // its single node. The values are positional and must follow the member order of
        // CAnimNodeDataSourceDebug, where blendOrder comes before weight.
        slot.node[0] = {info[i].handle, info[i].time, info[i].playRate, slot.blendOrder, info[i].weight};
    }
}

} // namespace

// Sets every name to an empty string, so a record made by a script has readable names before any
// gather.
CPlayerAnimationNodesDebug::CPlayerAnimationNodesDebug()
    : jointClassBlend(paString::fromCString("")), jointClassEmotion(paString::fromCString(""))
{
    for (CBodyAnimSlotDebug& slot : bodyAnimSlot)
        slot.animNameOrUnit = paString::fromCString("");
    for (CBodyAnimSlotDebug& slot : blendAnimSlot)
        slot.animNameOrUnit = paString::fromCString("");
    for (CBodyAnimSlotDebug& slot : emotionAnimSlot)
        slot.animNameOrUnit = paString::fromCString("");
}

// Overwrites the slots and weights of the record, which must not be null, and leaves the instance
// unchanged.
void gatherAnimationNodesDebug(const CPlayerAnimationInstance& instance, CPlayerAnimationNodesDebug* out)
{
    const CAnimationLayerNode& layer = instance.getLayer();
    out->weightBody = 1.0f; // the body is the layer node's base input
    out->weightBlend = layer.getWeight(1);
    out->jointClassBlend = jointClassName(layer, 1);
    out->weightEmotion = layer.getWeight(2);
    out->jointClassEmotion = jointClassName(layer, 2);
    // Value-initialised first, so a block field the channel does not write still has a defined
    // value when it is copied below.
    CBodyNodesDebug body{};
    instance.getBody().fillNodesDebug(&body);
    for (int32_t b = 0; b < CPlayerAnimationNodesDebug::kBodySlotCount; ++b) {
        const CBodyBlockDebug& block = body.blocks[b];
        CBodyAnimSlotDebug& slot = out->bodyAnimSlot[b];
        // The command's text is copied: it may go before the record does.
        slot.animNameOrUnit = paString::fromCString(block.clipName ? block.clipName : "");
        // The body channel supplies its own priority here, whereas the blend and emotion slots
        // derive 0 or 1 from the primary index.
        slot.blendOrder = block.slotPriority;
        slot.weight = block.slotWeight;
        for (int32_t s = 0; s < CBodyAnimSlotDebug::kNodeCount; ++s)
            slot.node[s] = {block.handle[s], block.time[s], block.playRate[s], block.priority[s], block.weight[s]};
    }
    copyLayerSlots(instance.getBlend(), out->blendAnimSlot);
    copyLayerSlots(instance.getEmotion(), out->emotionAnimSlot);
}

// ---------------------------------------------------------------- Lua classes "CPlayerAnimationNodesDebug" and its views

paLuaClassInfo g_CAnimNodeDataSourceDebugClassInfo;
paLuaClassInfo g_CBodyAnimSlotDebugClassInfo;
paLuaClassInfo g_CPlayerAnimationNodesDebugClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAnimationNodesDebug, g_CPlayerAnimationNodesDebugRegistration);

namespace {

using NodesDebug = CPlayerAnimationNodesDebug;

// The view points into the slot instead of copying the node, so a later gather into the same
// record shows through it. The index is a template argument because each Lua property needs its
// own plain getter function.
template <int I>
paLuaView<CAnimNodeDataSourceDebug> slotNode(CBodyAnimSlotDebug& s)
{
    return {&s.node[I]};
}
paString slotName(const CBodyAnimSlotDebug& s) { return s.animNameOrUnit; }

template <int I>
paLuaView<CBodyAnimSlotDebug> bodySlot(NodesDebug& d)
{
    return {&d.bodyAnimSlot[I]};
}
template <int I>
paLuaView<CBodyAnimSlotDebug> blendSlot(NodesDebug& d)
{
    return {&d.blendAnimSlot[I]};
}
template <int I>
paLuaView<CBodyAnimSlotDebug> emotionSlot(NodesDebug& d)
{
    return {&d.emotionAnimSlot[I]};
}
paString jointClassBlend(const NodesDebug& d) { return d.jointClassBlend; }
paString jointClassEmotion(const NodesDebug& d) { return d.jointClassEmotion; }

} // namespace

void luaRegisterCPlayerAnimationNodesDebug(paLuaTableScope& scope)
{
    // The node and slot classes get no constructor here; scripts reach them through the views that
    // the record's properties return.
    luaBeginClass<CAnimNodeDataSourceDebug>(scope, "CAnimNodeDataSourceDebug")
        .readOnlyField("animationId", &CAnimNodeDataSourceDebug::animationId)
        .readOnlyField("time", &CAnimNodeDataSourceDebug::time)
        .readOnlyField("rate", &CAnimNodeDataSourceDebug::rate)
        .readOnlyField("weight", &CAnimNodeDataSourceDebug::weight)
        .readOnlyField("blendOrder", &CAnimNodeDataSourceDebug::blendOrder);
    luaBeginClass<CBodyAnimSlotDebug>(scope, "CBodyAnimSlotDebug")
        .property("animNameOrUnit", &slotName)
        .readOnlyField("blendOrder", &CBodyAnimSlotDebug::blendOrder)
        .property("node0", &slotNode<0>)
        .property("node1", &slotNode<1>)
        .property("node2", &slotNode<2>)
        .readOnlyField("weight", &CBodyAnimSlotDebug::weight);
    // Each array element is bound under its own numbered name, so a change to a slot count needs
    // matching properties here. Nothing is bound with a setter, which leaves the record read-only
    // to scripts.
    luaBeginClass<NodesDebug>(scope, "CPlayerAnimationNodesDebug")
        .ownedConstructor<>()
        .readOnlyField("weightBody", &NodesDebug::weightBody)
        .property("bodyAnimSlot0", &bodySlot<0>)
        .property("bodyAnimSlot1", &bodySlot<1>)
        .property("bodyAnimSlot2", &bodySlot<2>)
        .property("bodyAnimSlot3", &bodySlot<3>)
        .readOnlyField("weightBlend", &NodesDebug::weightBlend)
        .property("jointClassBlend", &jointClassBlend)
        .property("blendAnimSlot0", &blendSlot<0>)
        .property("blendAnimSlot1", &blendSlot<1>)
        .readOnlyField("weightEmotion", &NodesDebug::weightEmotion)
        .property("jointClassEmotion", &jointClassEmotion)
        .property("emotionAnimSlot0", &emotionSlot<0>)
        .property("emotionAnimSlot1", &emotionSlot<1>);
}

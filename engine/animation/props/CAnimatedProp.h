#pragma once
// An animated prop: a scene object with a skeleton that plays one looping
// clip at a time from a provider, cross-fading from the clip before. Its
// pose comes from a small network: two clip samplers under a two-input
// priority cross-fade, optionally a root node that takes the root joint's
// motion out of the pose (the prop's node is placed by it instead), and a
// top node. Scripts drive props through "CAnimatedProp"; the crowd makes
// them natively; the crowd replay records and replays their network state.
//
// A clip without length is a static pose (time 0, no loops, no root
// displacement). Whole loops of root motion count by multiplication, so a
// long-running prop costs the same per update as a new one.
#include "engine/animation/graph/CAnimationRootNode.h"
#include "engine/animation/graph/CAnimationSampleNode.h"
#include "engine/animation/graph/CAnimationTopNode.h"
#include "engine/animation/graph/CBodyBlendNodes.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/serial/paByteStream.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <memory>

class CAnimationNetworkInstance;
class CAnimationProvider;

class CAnimatedPropInstance {
public:
    struct Slot {
        CAnimationSampleNode sampler;
        Time start{};
        float offset = 0.0f;   // clip seconds at the start
        float duration = 0.0f; // clip seconds
        vec2 position{0, 0};   // ground placement (x, z)
        vec2 direction{0, 0};  // ground facing, unit length
        uint8_t active = 0;
    };

    CAnimatedPropInstance();
    // The network instance leaves its group and waits for its job first.
    ~CAnimatedPropInstance();
    CAnimatedPropInstance(const CAnimatedPropInstance&) = delete;
    CAnimatedPropInstance& operator=(const CAnimatedPropInstance&) = delete;

    // Wires the network and binds it to the node's skeleton; a second call
    // releases the first network. False when the network cannot be made, or
    // for a root joint name before the provider's master set is loaded.
    bool initialise(CAnimationProvider* provider, const CNode& node, const char* rootJointName);
    // Plays the clip in the other slot from start (offset seconds in),
    // cross-fading over blendSeconds from the clip before; an unknown clip
    // leaves the new slot empty.
    void playAnimation(const char* clip, const vec2& position, const vec2& direction, Time start, float offset,
                       float blendSeconds);
    // Poses the samplers at time t and places the node (with a root joint);
    // the seconds the current clip has run past its duration.
    float update(Time t);

    CAnimationTopNode* getTopNode() { return &m_top; }
    const CAnimatedPropBlendNode& getBlendNode() const { return m_blend; }
    CAnimatedPropBlendNode& getBlendNode() { return m_blend; }
    CAnimationNetworkInstance* getNetworkInstance() const { return m_network.get(); }
    CAnimationProvider* getProvider() const { return m_provider; }
    const Slot& getSlot(int32_t i) const { return m_slots[i & 1]; }
    int32_t getCurrentSlot() const { return m_current; }
    bool hasRootJoint() const { return !m_rootJoint.isNull() && m_rootJoint.length() > 0; }
    // The latest placement (valid once update ran with a root joint).
    const vec3& getPlacementPosition() const { return m_placedPosition; }
    const quat& getPlacementRotation() const { return m_placedRotation; }
    int32_t getPlacementCount() const { return m_placements; }

private:
    void place(const Slot& slot, float u, float r, vec3* position, quat* rotation) const;

    Time m_blendEnd{};
    Time m_blendStart{};
    CAnimationProvider* m_provider = nullptr; // lifetime: held by the owner's Lua value
    int32_t m_current = 0;
    Slot m_slots[2];
    CAnimationRootNode m_root;
    paString m_rootJoint;
    int32_t m_rootTranslation = -1;
    int32_t m_rootRotation = -1;
    CNode m_node; // found again at each placement
    CAnimatedPropBlendNode m_blend;
    CAnimationTopNode m_top;
    std::unique_ptr<CAnimationNetworkInstance> m_network;
    vec3 m_placedPosition{0, 0, 0};
    quat m_placedRotation = quat::identity();
    int32_t m_placements = 0;
};

// What a pool record names a prop by: props live in their own userdata, and
// a pool's records are plain bytes, so the record holds a registry index and
// its generation, and a destroyed prop's handle finds nothing.
struct CAnimatedPropHandle {
    uint32_t index = 0;
    uint32_t generation = 0; // 0: no prop
};

class CAnimatedProp {
public:
    CAnimatedProp();
    ~CAnimatedProp();
    CAnimatedProp(const CAnimatedProp&) = delete;
    CAnimatedProp& operator=(const CAnimatedProp&) = delete;

    bool initialise(CAnimationProvider* provider, const CNode& node, const char* rootJointName);
    void playAnimation(const char* clip, const vec2& position, const vec2& direction, Time start, float offset,
                       float blendSeconds)
    {
        m_instance.playAnimation(clip, position, direction, start, offset, blendSeconds);
    }
    float update(Time t);
    Time getTime() const { return m_time; }

    // The whole network's replicated state, and its reading blended into
    // this prop's (short or non-finite input is a discontinuity).
    void writeState(paByteStream& stream) const;
    void readState(paByteStream& stream, CAnimationStateBlend& blend);

    CAnimatedPropInstance& getInstance() { return m_instance; }
    const CAnimatedPropInstance& getInstance() const { return m_instance; }
    CAnimatedPropHandle getHandle() const { return m_handle; }
    // The live prop of a handle, or null.
    static CAnimatedProp* resolve(const CAnimatedPropHandle& handle);

private:
    CAnimatedPropInstance m_instance;
    Time m_time{};
    CAnimatedPropHandle m_handle;
};

PA_LUA_CLASS(CAnimatedProp, g_CAnimatedPropClassInfo);
PA_LUA_VALUE_CLASS(CAnimatedPropHandle, g_CAnimatedPropHandleClassInfo);
extern int32_t g_CAnimatedPropRegistration;
// "CAnimatedProp" and "CAnimatedPropHandle".
void luaRegisterCAnimatedProp(paLuaTableScope& scope);

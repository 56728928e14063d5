/*
 * Plays looping clips on a skeleton through two slots that take turns: playAnimation fills the
 * idle slot and sets the fade window, and update then times both samplers, weights the cross-fade
 * and, with a root joint, moves the scene node by the clips' root motion. initialise wires the
 * nodes and binds them to a skeleton, and has to come before a clip can be found, because it
 * supplies the provider. CAnimatedProp wraps one such instance with a clock and a registry handle,
 * and the Lua functions at the end check for work in flight before they change a prop.
 */
#include "engine/animation/props/CAnimatedProp.h"
#include "engine/animation/props/paLiveRegistry.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"

#include <cmath>
#include <vector>

namespace {

// The difference is taken in whole microseconds and narrowed to float last, so a late clock does
// not cost precision: 2,500,000 microseconds apart gives 2.5.
float propSeconds(Time later, Time earlier)
{
    return float(double(Time::subtract(later, earlier).microseconds) / 1000000.0);
}

// seconds x 1,000,000 truncated, saturated at 2^62; NaN is 0.
Time propSecondsToTime(double seconds)
{
    Time out{0};
    if (Time::fromSecondsChecked(seconds, &out))
        return out;
    // The checked conversion has failed here, so the sign picks the limit. NaN fails both
    // comparisons and falls through to zero.
    if (seconds > 0.0)
        return Time{Time::kMaxCheckedMicroseconds};
    if (seconds < 0.0)
        return Time{-Time::kMaxCheckedMicroseconds};
    return Time{0};
}

paLiveRegistry& propRegistry()
{
    // Built at the first call, so a prop constructed during static initialisation still finds a
    // registry.
    static paLiveRegistry registry;
    return registry;
}

} // namespace

// Wired from the start, so a prop not yet initialised still writes and reads
// its cross-fade's state.
CAnimatedPropInstance::CAnimatedPropInstance()
{
    m_blend.setInput(0, &m_slots[0].sampler);
    m_blend.setInput(1, &m_slots[1].sampler);
    m_top.input = &m_blend;
}

CAnimatedPropInstance::~CAnimatedPropInstance()
{
    // The instance's destructor waits for its job and leaves its group.
    m_network.reset();
}

bool CAnimatedPropInstance::initialise(CAnimationProvider* provider, const CNode& node, const char* rootJointName)
{
    // The old network goes first, because the nodes it was bound to are rewired below.
    m_network.reset();
    // playAnimation flips the slot before filling it, so the first clip lands in slot 0.
    m_current = 1;
    m_blendStart = m_blendEnd = Time{0};
    m_provider = provider;
    m_blend.setInput(0, &m_slots[0].sampler);
    m_blend.setInput(1, &m_slots[1].sampler);
    CAnimationNode* head = &m_blend;
    if (rootJointName) {
        CAnimationSet* master = provider ? provider->getMasterSet() : nullptr;
        const CStringTableU16* names = master ? master->getNodeNames() : nullptr;
        // This return leaves the instance without a network, since the old one is already
        // released.
        if (!names)
            return false;
        m_root.jointNameIndex = names->find(rootJointName);
        m_rootJoint = paString::fromCString(rootJointName);
        m_root.input = &m_blend;
        head = &m_root;
    }
    // Channel ids belong to a clip, so they stay at -1 until playAnimation looks them up.
    m_rootTranslation = m_rootRotation = -1;
    // The chain is top, then root if a joint was named, then blend, then the two samplers; it is
    // complete before init receives the top node.
    m_top.input = head;
    m_node = node;
    m_network = std::make_unique<CAnimationNetworkInstance>();
    return m_network->init(provider, &m_top, node.resolve());
}

void CAnimatedPropInstance::playAnimation(const char* clip, const vec2& position, const vec2& direction, Time start,
                                          float offset, float blendSeconds)
{
    // The slot flips even when the clip turns out to be unknown, so the clip before becomes the
    // previous one either way.
    m_current = 1 - m_current;
    Slot& slot = m_slots[m_current];
    // Still active here means that a third clip has started before the last fade ended; the oldest
    // clip is dropped at once, as there are two slots.
    if (slot.active) {
        slot.sampler.handle = -1;
        slot.active = 0;
    }
    const int32_t handle = m_provider && clip ? m_provider->getAnimationHandle(clip) : -1;
    slot.sampler.handle = handle;
    if (handle < 0)
        return;
    const CAnimation* animation = m_provider->getAnimationByHandle(handle);
    slot.start = start;
    slot.offset = offset;
    slot.duration = animation ? animation->getDuration() : 0.0f;
    // With nothing to fade from, the window shrinks to zero length and update shows the new clip
    // at full weight straight away.
    if (!m_slots[1 - m_current].active)
        blendSeconds = 0.0f;
    m_blendStart = start;
    m_blendEnd = Time::add(start, propSecondsToTime(double(blendSeconds)));
    // Cleared before the lookup, so a prop without a root joint keeps -1, which place reads as no
    // root motion.
    m_rootTranslation = m_rootRotation = -1;
    if (animation && hasRootJoint()) {
        m_rootTranslation = animation->findTranslationChannelId(m_rootJoint.c_str());
        m_rootRotation = animation->findRotationChannelId(m_rootJoint.c_str());
    }
    if (m_rootTranslation >= 0) {
        slot.position = position;
        slot.direction = direction;
    }
    slot.active = 1;
}

// Finds where the root joint stands for one slot. Here u is clip time that keeps growing across
// loops, and r is the same time wrapped into one loop. Root travel since the slot's offset is
// summed in clip space, then turned to the slot's facing and added to its ground position. With
// direction (1, 0), three units along the clip's z become three units along world x.
void CAnimatedPropInstance::place(const Slot& slot, float u, float r, vec3* position, quat* rotation) const
{
    const float d1 = slot.direction.x, d2 = slot.direction.y;
    // Rounding can push a unit vector's component slightly past 1, which is outside the arc
    // cosine's domain.
    const float c = d2 < -1.0f ? -1.0f : d2 > 1.0f ? 1.0f : d2;
    const float a = paAcos(c);
    // The arc cosine gives no side, so the sign comes from x: direction (0, 1) is no turn, (1, 0)
    // a quarter turn and (-1, 0) the opposite quarter.
    const float angle = d1 >= 0.0f ? a : -a;
    const quat yaw{0.0f, paSin(angle * 0.5f), 0.0f, paCos(angle * 0.5f)};
    const CAnimation* clip =
        m_provider && slot.sampler.handle >= 0 ? m_provider->getAnimationByHandle(slot.sampler.handle) : nullptr;
    if (!clip || m_rootTranslation < 0) {
        *position = vec3{0, 0, 0};
        *rotation = yaw;
        return;
    }
    const float D = slot.duration;
    vec3 E{0, 0, 0};
    if (D > 0.0f) {
        // The first stretch runs from the offset to the end of the first loop, or to u if that
        // comes sooner.
        const float m = u < D ? u : D;
        E = clip->evaluateTranslation(m_rootTranslation, m) - clip->evaluateTranslation(m_rootTranslation, slot.offset);
        // Whole loops by multiplication: n is the count of k = m + nD with u >= k + D.
        float n = 0.0f;
        if (u >= m + D) {
            // The estimate starts one low and the two loops settle it by comparison, so rounding
            // in the division cannot miscount. For D = 2 and u = 7, m is 2 and the estimate is 1;
            // since 7 >= 6 it rises to 2, and 7 < 8 stops it.
            n = std::floor((u - m) / D) - 1.0f;
            n = n < 0.0f ? 0.0f : n;
            while (u >= m + (n + 1.0f) * D)
                n += 1.0f;
            while (n > 0.0f && u < m + n * D)
                n -= 1.0f;
        }
        // The first stretch and the n whole loops end at k. In the example k is 6, and the
        // remaining second is added as the translation at r = 1 less the loop's reference start.
        // When u equals k, nothing is left to add.
        const float k = m + n * D;
        const vec3 A1 = clip->getReferencePositionA();
        const vec3 A2 = clip->getReferencePositionB();
        E = E + (A2 - A1) * n;
        if (u > k)
            E = E + clip->evaluateTranslation(m_rootTranslation, r) - A1;
    }
    *position = vec3{slot.position.x + E.x * d2 + E.z * d1, E.y, slot.position.y + E.z * d2 - E.x * d1};
    // The product below is yaw times q, written out for a yaw with zero x and z: the clip's own
    // rotation applies first, then the facing.
    const quat q = m_rootRotation >= 0 ? clip->evaluateRotation(m_rootRotation, r) : quat::identity();
    const float sy = yaw.y, wy = yaw.w;
    *rotation = quat{wy * q.x + sy * q.z, wy * q.y + sy * q.w, wy * q.z - sy * q.x, wy * q.w - sy * q.y};
}

// Drops a finished fade, feeds the blend node, times both slots and places the node. Both slots
// are worked out even after the fade, but at f = 1 the previous one has no share in the placement.
float CAnimatedPropInstance::update(Time t)
{
    float f = 1.0f;
    // f is the new clip's share: a window from 10 s to 12 s gives 0.25 at 10.5 s. The second test
    // rejects an empty window, which would divide by zero.
    if (t < m_blendEnd && m_blendStart < m_blendEnd)
        f = propSeconds(t, m_blendStart) / propSeconds(m_blendEnd, m_blendStart);
    Slot& previous = m_slots[1 - m_current];
    if (!(t < m_blendEnd) && previous.active) {
        previous.sampler.handle = -1;
        previous.active = 0;
    }
    m_blend.setWeight(0, 1.0f);
    m_blend.setWeight(1, 1.0f - f);
    // Inputs are set again at each update because the slots trade places: input 0 is the current
    // clip, input 1 the one fading out.
    m_blend.setInput(0, &m_slots[m_current].sampler);
    m_blend.setInput(1, &previous.sampler);

    float overrun = 0.0f;
    vec3 positions[2];
    quat rotations[2];
    for (int32_t i = 0; i < 2; ++i) {
        Slot& slot = m_slots[i];
        const float s = propSeconds(t, slot.start);
        // With offset 0.5, duration 2 and 3 s elapsed, u is 3.5 and r is 1.5.
        float u = slot.offset + s;
        float r = 0.0f;
        if (slot.duration > 0.0f)
            r = std::fmod(u, slot.duration);
        else
            u = 0.0f; // a clip without length is a still pose
        // Only NaN differs from itself; fmod yields it for an infinite u, and it must not reach
        // the sampler.
        if (!(r == r))
            r = 0.0f;
        slot.sampler.time = r;
        slot.sampler.rate = 1.0f;
        if (i == m_current) {
            // The overrun counts from the start time and leaves the offset out, so the example
            // above returns 1 and not 1.5.
            const float over = s - slot.duration;
            overrun = over > 0.0f ? over : 0.0f;
        }
        place(slot, u, r, &positions[i], &rotations[i]);
    }
    if (hasRootJoint()) {
        const int32_t c = m_current, p = 1 - m_current;
        m_placedPosition = positions[p] + (positions[c] - positions[p]) * f;
        m_placedRotation = slerpQ(f, rotations[p], rotations[c]);
        ++m_placements;
        // If the node is gone, the placement is still stored and counted, but no matrix is
        // written.
        if (PNode* node = m_node.resolve()) {
            float m[16];
            matrix33FromQuat(m, m_placedRotation);
            // Translation sits in elements 12 to 14, so the fourth element of each earlier group
            // of four is zero.
            m[3] = m[7] = m[11] = 0.0f;
            m[12] = m_placedPosition.x;
            m[13] = m_placedPosition.y;
            m[14] = m_placedPosition.z;
            m[15] = 1.0f;
            if (PTransformCache* cache = node->getTransformCache())
                cache->setWorldMatrix(node->getTransformSlot(), m);
        }
    }
    return overrun;
}

CAnimatedProp::CAnimatedProp()
{
    const paLiveRegistry::Handle h = propRegistry().add(this);
    m_handle = {h.index, h.generation};
}

// The handle is withdrawn before the members are destroyed, so resolve cannot return a prop that
// is half torn down.
CAnimatedProp::~CAnimatedProp() { propRegistry().remove({m_handle.index, m_handle.generation}); }

CAnimatedProp* CAnimatedProp::resolve(const CAnimatedPropHandle& handle)
{
    // Only the constructor adds to this registry, and it adds CAnimatedProp pointers, which is
    // what makes the cast valid.
    return static_cast<CAnimatedProp*>(propRegistry().resolve(handle.index, handle.generation));
}

bool CAnimatedProp::initialise(CAnimationProvider* provider, const CNode& node, const char* rootJointName)
{
    // updateDt adds its steps to this time, so they count from zero after a new initialise.
    m_time = Time{0};
    return m_instance.initialise(provider, node, rootJointName);
}

float CAnimatedProp::update(Time t)
{
    m_time = t;
    return m_instance.update(t);
}

void CAnimatedProp::writeState(paByteStream& stream) const
{
    // The cast is needed because the getter for the top node is not const.
    const_cast<CAnimatedPropInstance&>(m_instance).getTopNode()->writeState(stream);
}

void CAnimatedProp::readState(paByteStream& stream, CAnimationStateBlend& blend)
{
    m_instance.getTopNode()->readState(stream, blend, m_instance.getProvider());
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CAnimatedPropClassInfo;
paLuaClassInfo g_CAnimatedPropHandleClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimatedProp, g_CAnimatedPropRegistration);

namespace {

// A root joint before the master set has loaded is the script's error.
void propInitialise(CAnimatedProp& prop, lua_State* L, CAnimationProvider* provider, CNode node,
                    paLuaOptional<const char*> root)
{
    luaCheckNotInFlight(L, prop.getInstance().getNetworkInstance());
    // Called for its check alone; the node itself is resolved again inside initialise.
    PNode* resolved = node.check(L);
    // Raised before prop.initialise runs, which would otherwise release the working network and
    // then fail.
    if (root.present && (!provider || !provider->getMasterSet() || !provider->getMasterSet()->getNodeNames()))
        luaL_error(L, "CAnimatedProp.initialise: a root joint needs a provider whose master set has loaded");
    (void)resolved;
    prop.initialise(provider, node, root.present ? root.value : nullptr);
}

void propPlay(CAnimatedProp& prop, lua_State* L, const char* clip, vec2 position, vec2 direction, Time start,
              float offset, float blend)
{
    luaCheckNotInFlight(L, prop.getInstance().getNetworkInstance());
    prop.playAnimation(clip, position, direction, start, offset, blend);
}

float propUpdate(CAnimatedProp& prop, lua_State* L, Time t)
{
    luaCheckNotInFlight(L, prop.getInstance().getNetworkInstance());
    return prop.update(t);
}

// dt is checked: a number beyond the time range or not finite is an error.
float propUpdateDt(CAnimatedProp& prop, lua_State* L, double dt)
{
    luaCheckNotInFlight(L, prop.getInstance().getNetworkInstance());
    Time step;
    if (!Time::fromSecondsChecked(dt, &step))
        luaL_error(L, "CAnimatedProp.updateDt: %f is not a time step", dt);
    // The step starts from the last time given: after update at 10 s, a dt of 0.5 updates to 10.5
    // s.
    return prop.update(Time::add(prop.getTime(), step));
}

Time propTime(const CAnimatedProp& prop) { return prop.getTime(); }
CAnimatedPropHandle propHandle(const CAnimatedProp& prop) { return prop.getHandle(); }

void propAddToGroup(CAnimatedProp& prop, lua_State* L, CAnimationNetworkInstanceGroup* group)
{
    CAnimationNetworkInstance* instance = prop.getInstance().getNetworkInstance();
    // The network instance is null until initialise has made one.
    if (!instance)
        luaL_error(L, "CAnimatedProp.addToAnimationNetworkInstanceGroup: the prop is not initialised");
    group->addInstance(instance);
}

void propRemoveFromGroup(CAnimatedProp& prop, CAnimationNetworkInstanceGroup* group)
{
    group->removeInstance(prop.getInstance().getNetworkInstance());
}

bool handleIsLive(const CAnimatedPropHandle& h) { return CAnimatedProp::resolve(h) != nullptr; }

} // namespace

void luaRegisterCAnimatedProp(paLuaTableScope& scope)
{
    // The node and group classes are registered ahead of the methods that take them as arguments.
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaRunClassRegistration(scope, g_CAnimationNetworkInstanceGroupRegistration);
    luaBeginClass<CAnimatedProp>(scope, "CAnimatedProp")
        .ownedConstructor<>()
        .method("initialise", &propInitialise)
        .method("playAnimation", &propPlay)
        .method("update", &propUpdate)
        .method("updateDt", &propUpdateDt)
        .method("getTime", &propTime)
        .method("getHandle", &propHandle)
        .method("addToAnimationNetworkInstanceGroup", &propAddToGroup)
        .method("removeFromAnimationNetworkInstanceGroup", &propRemoveFromGroup);
    luaBeginValueClass<CAnimatedPropHandle>(scope, "CAnimatedPropHandle")
        .readOnlyField("index", &CAnimatedPropHandle::index)
        .readOnlyField("generation", &CAnimatedPropHandle::generation)
        .property("isLive", &handleIsLive);
}

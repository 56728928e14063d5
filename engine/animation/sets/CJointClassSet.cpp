/*
 * Keeps named classes of per-node animation weights, found by the 32-bit hash of the name rather
 * than by its text. A class has to be registered first, against an animation set that supplies the
 * node count; weights are then written one node name at a time. Lookups by name reduce to the
 * lookup by hash. Each class owns its weight array until dispose, which the destructor also runs.
 */
#include "engine/animation/sets/CJointClassSet.h"

#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

CJointClassSet::CJointClassSet() { m_classes.resizeIntKeys(10); }

CJointClassSet::~CJointClassSet() { dispose(); }

void CJointClassSet::registerJointClass(const CAnimationSet* set, const char* name)
{
    if (!set || !name)
        return;
    const paString key = paString::fromCString(name);
    if (key.hash() == 0xFFFFFFFFu)
        return; // the map's empty key
    bool found;
    const int32_t at = m_classes.lookup(int32_t(key.hash()), &found);
    (void)at;
    // The first registration wins: repeating it, or using another name with the same hash, leaves
    // the existing weights as they are.
    if (found)
        return;
    const int32_t nodes = set->getNodeCount();
    // 5 nodes give 2 groups, so 32 bytes or 8 floats, and the last 3 stay 0. With 0 nodes
    // groupCount is 0, yet 16 bytes are still allocated.
    const int32_t groups = (nodes + 3) / 4;
    const int32_t bytes = groups * 16;
    float* weights = static_cast<float*>(paAllocAligned(bytes > 0 ? bytes : 16, 16));
    std::memset(weights, 0, size_t(bytes > 0 ? bytes : 16));
    Slot& slot = m_classes.slotAt(m_classes.insertIntKey(int32_t(key.hash()), &found));
    // Builds the string in place because the slot's name is treated as raw storage; dispose runs
    // the matching destructor by hand.
    new (&slot.joint.name) paString(key);
    slot.joint.nodeCount = nodes;
    slot.joint.groupCount = groups;
    slot.joint.weights = weights;
}

void CJointClassSet::setJointWeight(const CAnimationSet* set, const char* className, const char* nodeName, float weight)
{
    CJointClass* joint = const_cast<CJointClass*>(findByName(className));
    if (!joint || !set)
        return;
    const int32_t node = set->getNodeIndex(nodeName);
    // A class made for a smaller skeleton has no weight for later nodes.
    if (node < 0 || node >= joint->nodeCount)
        return;
    joint->weights[node] = weight;
}

void CJointClassSet::dispose()
{
    // Must come before clear, while the slots can still be reached. The clear then keeps a later
    // dispose, such as the destructor's, from freeing the same weights twice.
    for (auto it = m_classes.begin(); it != m_classes.end(); ++it) {
        paFree(it->joint.weights);
        it->joint.name.~paString();
    }
    m_classes.clear();
}

const CJointClass* CJointClassSet::findByName(const char* name) const
{
    return name ? findByHash(paString::fromCString(name).hash()) : nullptr;
}

const CJointClass* CJointClassSet::findByHash(uint32_t hash) const
{
    const Slot* slot = hash == 0xFFFFFFFFu ? nullptr : m_classes.find(int32_t(hash));
    return slot ? &slot->joint : nullptr;
}

// ---------------------------------------------------------------- Lua class "CJointClassSet"

paLuaClassInfo g_CJointClassSetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCJointClassSet, g_CJointClassSetRegistration);

void luaRegisterCJointClassSet(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CAnimationSetRegistration);
    luaBeginClass<CJointClassSet>(scope, "CJointClassSet")
        .ownedConstructor<>()
        .method("registerJointClass", &CJointClassSet::registerJointClass)
        .method("setJointWeight", &CJointClassSet::setJointWeight)
        .method("dispose", &CJointClassSet::dispose);
}

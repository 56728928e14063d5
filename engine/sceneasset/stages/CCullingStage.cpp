/*
 * Turns a camera's view into sorted draw lists. cull() empties the registered trees, gathers
 * visible nodes from actors and then from transform caches into one scratch list, and dispatch()
 * files each node's instances under a 64-bit key in the first tree that accepts them. Trees are
 * offered in reverse order of registration, so that order is their priority. drawCullingBTree()
 * later merges what was inserted and draws it in key order, so a cull has to come before the
 * stages draw. cullTree() is a separate path that walks a subtree into a traversal of its own.
 */
#include "engine/sceneasset/stages/CCullingStage.h"

#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PLayer.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/CGameScene.h"

#include <algorithm>
#include <cstring>

// ---- trees ----------------------------------------------------------------------

void CullingBTree::clear()
{
    // flatten() is called here just to empty the pending tree; the count it reports is not used.
    // traversalId is left alone and keeps naming the last cull until the next one overwrites it.
    int32_t dropped = 0;
    m_pending.flatten(&dropped);
    m_ordered.clear(); // the storage stays for the next frame
    m_statistics = PRenderJobStatistics{};
}

bool CullingBTree::insert(PRenderInstance* instance, uint64_t key)
{
    // The low word goes in first and the high word second. ordered() compares key2 before key1, so
    // the pair sorts like the whole 64-bit number.
    return m_pending.insert(instance, uint32_t(key), uint32_t(key >> 32));
}

// Merges only what was inserted since the last call, so asking again without new entries returns
// the same list at no cost. The returned pointer lasts until the next call that merges something,
// or until clear().
const PRenderSortEntry* CullingBTree::ordered(int32_t* count)
{
    if (m_pending.size() > 0) {
        int32_t added = 0;
        // The merge below relies on this list being sorted by the same comparison, and on the
        // pending tree being empty afterwards; entries left in it would be merged a second time by
        // the next call.
        const PRenderSortEntry* fresh = PRenderTraversal::flattenTree(m_pending, &m_statistics, &added);
        // Newer entries go first among equal keys, so they lead the merge.
        std::vector<PRenderSortEntry> merged(m_ordered.size() + size_t(added));
        // std::merge takes from the first range on a tie: fresh keys 3, 5 and stored keys 3, 4
        // give fresh 3, stored 3, 4, 5.
        std::merge(fresh, fresh + added, m_ordered.begin(), m_ordered.end(), merged.begin(),
                   [](const PRenderSortEntry& a, const PRenderSortEntry& b) {
                       return a.key2 != b.key2 ? a.key2 < b.key2 : a.key1 < b.key1;
                   });
        m_ordered.swap(merged);
    }
    *count = int32_t(m_ordered.size());
    return m_ordered.data();
}

// ---- stage-mask bits ----------------------------------------------------------

namespace {

const char* const kStageMaskNames[] = {"paFarOpaqueStage", "paClothStage",   "paSoftPunchThroughStage",
                                       "absolutelyLast",   "kuShadows",      "paShadowMapStage",
                                       "paPizazzStage",    "paCrowd",        "paFieldMarkings",
                                       "s_volumeLayer"};
// One slot per name, at the same index. Static storage keeps a layer valid for as long as the
// library may refer to it.
PLayer s_stageMaskLayers[sizeof(kStageMaskNames) / sizeof(kStageMaskNames[0])];

} // namespace

// Can be called repeatedly: a name the library knows is skipped, and a slot that already has a
// name is not initialised again.
void registerRenderStageMasks()
{
    for (size_t i = 0; i < sizeof(kStageMaskNames) / sizeof(kStageMaskNames[0]); ++i)
        if (!findLayer(kStageMaskNames[i]) && !s_stageMaskLayers[i].name)
            PLayer::init(&s_stageMaskLayers[i], kStageMaskNames[i]);
}

// Registers first, so callers need no set-up call. The lookup covers all named layers and gives 0
// when none matches; used as a tree's requiredMask, 0 asks for no bit and so excludes no instance.
uint64_t renderStageMask(const char* name)
{
    registerRenderStageMasks();
    const PLayer* layer = findLayer(name);
    return layer ? layer->mask : 0;
}

// ---- keys -----------------------------------------------------------------------

namespace {

// NaN and negative depths sort as 0.
float sortDepth(float depth) { return depth > 0.0f ? depth : 0.0f; }

} // namespace

// Sorts back to front. The bits of non-negative floats grow with their value, and flipping the low
// 31 reverses that: depth 1.0 (0x3F800000) becomes 0x407FFFFF and depth 2.0 (0x40000000) becomes
// 0x3FFFFFFF, so the farther one draws first.
uint64_t translucentCullKey(float depth)
{
    const float d = sortDepth(depth);
    uint32_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits ^ 0x7FFFFFFFu;
}

uint64_t opaqueCullKey(float depth, uint32_t sortValue, bool sceneFlag)
{
    const float d = sortDepth(depth);
    // Truncated to an integer and kept to its low 32 bits; depths past the
    // 64-bit range saturate rather than overflow.
    const uint64_t whole = d < 1.8e19f ? uint64_t(d) : ~uint64_t(0);
    // Dropping the lowest bit leaves 31 bits, which fit exactly below the sort value. Depths 10
    // and 11 both become 5.
    const uint32_t low = uint32_t(whole);
    return (uint64_t(sceneFlag) << 63) | (uint64_t(sortValue) << 31) | uint64_t(low >> 1);
}

// ---- the stage --------------------------------------------------------------------

CCullingStage::CCullingStage()
{
    // Lets the matrix getters return something defined before the first cull.
    setIdentityMatrix(m_viewProjection);
    m_visible.reserve(32);
    m_trees.reserve(32);
}

CCullingStage::~CCullingStage() = default;

void CCullingStage::dispose() { m_visible.clear(); }

void CCullingStage::clearBTrees()
{
    for (CullingBTree* tree : m_trees)
        tree->clear();
}

// A null scene only drops the stored one; entries made earlier stay registered.
void CCullingStage::registerWithScene(CGameScene* scene)
{
    m_scene.reset(scene);
    if (scene)
        registerTransformCache(scene->getTransformCache());
}

// An entry is added even for a null cache or when no client bit was free. It keeps -1, and cull()
// then collects no nodes for it.
int32_t CCullingStage::registerTransformCache(PTransformCache* cache)
{
    Entry entry;
    entry.cache = cache;
    entry.clientBit = cache ? cache->addFilterType(&PTypes::RENDERNODE) : -1;
    m_entries.push_back(entry);
    return entry.clientBit;
}

// Works on the scene passed in, not the stored one, but the stored one is forgotten either way.
void CCullingStage::deregisterFromScene(CGameScene* scene)
{
    if (scene)
        deregisterTransformCache(scene->getTransformCache());
    m_scene.reset(nullptr);
}

void CCullingStage::deregisterTransformCache(PTransformCache* cache)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].actor && m_entries[i].cache == cache) {
            // The cache has eight client bits; a scene installed and removed
            // over and over must not use them up.
            if (cache)
                cache->removeFilterType(m_entries[i].clientBit);
            // Filling the gap with the last entry changes the order, so an entry's index does not
            // stay the same across deregistrations.
            m_entries[i] = m_entries.back();
            m_entries.pop_back();
            return;
        }
    }
}

void CCullingStage::registerBTree(CullingBTree* tree) { m_trees.push_back(tree); }

void CCullingStage::deregisterBTree(CullingBTree* tree)
{
    // Erases in place rather than swapping with the last tree, because the order of the remaining
    // trees is their priority.
    auto it = std::find(m_trees.begin(), m_trees.end(), tree);
    if (it != m_trees.end())
        m_trees.erase(it);
}

void CCullingStage::registerActor(ICullActor* actor)
{
    Entry entry;
    entry.actor = actor;
    m_entries.push_back(entry);
}

void CCullingStage::deregisterActor(ICullActor* actor)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].actor == actor) {
            m_entries[i] = m_entries.back();
            m_entries.pop_back();
            return;
        }
    }
}

// Files each instance in at most one tree: the first in offered whose pass filter and mask both
// fit. An instance without a shader group counts as opaque.
void CCullingStage::dispatch(PVisibleRenderNode* node, PCameraNode* camera, bool sceneFlag,
                             const std::vector<CullingBTree*>& offered)
{
    for (PRenderInstance* instance = node->firstRenderInstance(); instance; instance = instance->getNextInNode()) {
        PShaderInstance* shader = instance->getShaderInstance();
        const PShaderGroup* group = instance->getShaderGroup();
        const bool translucent = group && group->getInstancesRequireSorting() != 0;
        const uint64_t stageMask = instance->getLayerMask();
        CullingBTree* chosen = nullptr;
        for (CullingBTree* tree : offered) {
            // The one filter value that rules a tree out: a translucent instance is refused by
            // kOpaqueOnly, an opaque one by kTranslucentOnly, and kAnyPass takes both.
            const int32_t refused = translucent ? CullingBTree::kOpaqueOnly : CullingBTree::kTranslucentOnly;
            if (tree->passFilter != refused && (stageMask & tree->requiredMask) == tree->requiredMask) {
                chosen = tree;
                break;
            }
        }
        // No tree wants this instance, so it is not drawn through the trees at all.
        if (!chosen)
            continue;
        const float depth = instance->getDepth(camera);
        const uint32_t sortValue = shader ? shader->getRenderSortPriority() : 0;
        chosen->insert(instance, translucent ? translucentCullKey(depth) : opaqueCullKey(depth, sortValue, sceneFlag));
    }
}

// Runs in two passes over the entries: the first updates actor visibility and sizes the scratch
// list, the second fills it. mask narrows only the actors' nodes; cache nodes are filtered by
// their client bit and the matrix.
int32_t CCullingStage::cull(PCameraNode* camera, uint64_t mask, std::vector<CModel*>* separate)
{
    // While frozen, the trees, the matrix and the traversal id all keep the state of the last
    // cull, whatever camera is passed.
    if (frozen)
        return m_lastTraversalId;
    clearBTrees();
    const std::vector<CullingBTree*> offered(m_trees.rbegin(), m_trees.rend());
    std::memcpy(m_viewProjection, camera->getViewProjectionMatrix(), sizeof m_viewProjection);
    const int32_t traversalId = PTraversal::nextTraversalId();

    size_t candidates = 0;
    std::vector<bool> actorVisible(m_entries.size(), false);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        if (e.cache) {
            candidates += size_t(e.cache->slotCount());
        } else if (e.actor) {
            // Called once per actor and cull, shown or not; the result is kept by entry index for
            // the second pass.
            actorVisible[i] = e.actor->updateVisibility(camera);
            if (actorVisible[i] && !e.actor->drawsSeparately())
                candidates += size_t(e.actor->renderNodeCount());
        }
    }
    // candidates is an upper bound: a cache of 100 slots and a visible actor of 12 nodes ask for
    // 112. The list never shrinks here, so old pointers may follow the new ones; total marks the
    // end, not size().
    if (m_visible.size() < candidates)
        m_visible.resize(candidates, nullptr);

    int32_t actorNodes = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        ICullActor* actor = m_entries[i].actor;
        if (!actor || !actor->isShown() || !actorVisible[i] || actor->isExcludedFromCull())
            continue;
        // Without a separate list, such an actor falls through and its nodes are written like any
        // other's.
        if (separate && actor->drawsSeparately()) {
            separate->push_back(actor->model());
            continue;
        }
        const int32_t room = int32_t(m_visible.size()) - actorNodes;
        actorNodes += actor->writeVisibleNodes(m_visible.data() + actorNodes, room, mask);
    }
    int32_t total = actorNodes;
    for (const Entry& e : m_entries) {
        if (!e.cache || e.clientBit < 0)
            continue;
        const int32_t room = int32_t(m_visible.size()) - total;
        total += e.cache->getVisibleNodesInFilter(m_viewProjection, m_visible.data() + total, room, e.clientBit);
    }
    for (int32_t i = 0; i < total; ++i)
        if (PVisibleRenderNode* node = asVisibleRenderNode(m_visible[size_t(i)]))
            node->refreshInverseWorldMatrix();
    // Actor nodes were written first, so an index from actorNodes on means a cache node. Those get
    // the scene flag, which sorts their opaque instances after the actors' within a tree.
    for (int32_t i = 0; i < total; ++i)
        if (PVisibleRenderNode* node = asVisibleRenderNode(m_visible[size_t(i)]))
            dispatch(node, camera, i >= actorNodes, offered);

    for (CullingBTree* tree : m_trees)
        tree->traversalId = traversalId;
    m_lastTraversalId = traversalId;
    return traversalId;
}

int32_t CCullingStage::cullTree(PNode* root, PCameraNode* camera)
{
    std::memcpy(m_viewProjection, camera->getViewProjectionMatrix(), sizeof m_viewProjection);
    PRenderTraversal traversal(camera, 0);
    for (PNode* at = root; at; at = nextInSubtree(root, at)) {
        PVisibleRenderNode* node = asVisibleRenderNode(at);
        // The id test matches "stencil" anywhere in the id and is case-sensitive. It skips this
        // node alone; the walk then moves on to the next.
        if (node && node->isEnabled() && !node->isHidden() && !(node->getId() && std::strstr(node->getId(), "stencil"))) {
            node->refreshInverseWorldMatrix();
            for (PRenderInstance* i = node->firstRenderInstance(); i; i = i->getNextInNode()) {
                const PShaderGroup* group = i->getShaderGroup();
                if (group && group->getPassConfigUnion() != 0)
                    i->addToTraversal(&traversal);
            }
        }
    }
    const int32_t traversalId = traversal.getTraversalId();
    for (CullingBTree* tree : m_trees)
        tree->traversalId = traversalId;
    m_lastTraversalId = traversalId;
    return traversalId;
}

void CCullingStage::drawCullingBTree(CullingBTree* tree, PRenderInterface* renderInterface, PCameraNode* camera,
                                     uint32_t pass)
{
    int32_t count = 0;
    // Has to come before statistics() is read, since merging the pending entries also updates
    // them.
    const PRenderSortEntry* list = tree->ordered(&count);
    if (count > 0)
        PRenderTraversal::drawSorted(renderInterface, camera, pass, tree->traversalId, list, count,
                                     tree->statistics());
}

PCameraNode* CCullingStage::getSceneCamera() const
{
    CGameScene* scene = m_scene.get();
    return scene ? scene->getCamera() : nullptr;
}

// Inverted anew on each call, so it always matches the matrix of the last cull() or cullTree().
void CCullingStage::lastUsedInverseViewProjection(float out[16]) const { invertMatrix(out, m_viewProjection); }

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CCullingStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCullingStage, g_CCullingStageRegistration);

namespace {

using S = CCullingStage;
bool getFrozen(const S& self) { return self.frozen; }
// nil is a scene too: it forgets the stored one.
void cullRegisterFromLua(S& self, paLuaOptional<CGameScene*> scene)
{
    self.registerWithScene(scene.present ? scene.value : nullptr);
}
void cullDeregisterFromLua(S& self, paLuaOptional<CGameScene*> scene)
{
    self.deregisterFromScene(scene.present ? scene.value : nullptr);
}
void setFrozen(S& self, bool frozen) { self.frozen = frozen; }
// Matrices cross as arrays of 16 numbers: no matrix value type is bound.
paLuaTable viewProjectionTable(const S& self, lua_State* L)
{
    return paLuaTable::numbers(L, self.lastUsedViewProjection(), 16);
}
paLuaTable inverseViewProjectionTable(const S& self, lua_State* L)
{
    float inverse[16];
    self.lastUsedInverseViewProjection(inverse);
    return paLuaTable::numbers(L, inverse, 16);
}

} // namespace

void luaRegisterCCullingStage(paLuaTableScope& scope)
{
    // The scene class is registered first because two of the methods below take a scene.
    luaRunClassRegistration(scope, g_CGameSceneRegistration);
    luaBeginClass<S>(scope, "CCullingStage")
        .ownedConstructor<>()
        .method("dispose", &S::dispose)
        .method("clearBTrees", &S::clearBTrees)
        .method("registerWithScene", &cullRegisterFromLua)
        .method("deregisterFromScene", &cullDeregisterFromLua)
        .property("frozen", &getFrozen, &setFrozen)
        .property("lastUsedViewProjection", &viewProjectionTable)
        .property("lastUsedInverseViewProjection", &inverseViewProjectionTable);
}

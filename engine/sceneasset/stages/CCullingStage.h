#pragma once
// Decides once per camera and frame which render instances of the
// registered scenes and actors are visible, and files each one into the
// sorted tree of the one stage that wants it: trees registered later are
// offered instances first, each tree asks for a stage-mask bit and opaque,
// translucent or both. Stages then draw their own tree in key order.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/scene/traversal/PRenderSortTree.h"
#include "engine/scene/traversal/PRenderTraversal.h"

#include <cstdint>
#include <vector>

class CGameScene;
class CModel;
class PCameraNode;
class PNode;
class PRenderInstance;
class PRenderInterface;
class PTransformCache;
class PVisibleRenderNode;

// An actor as culling sees it: a character whose body parts are collected
// through its own visibility test rather than the scene's boxes.
class ICullActor {
public:
    virtual ~ICullActor() = default;
    virtual bool isShown() const = 0;
    // Updates the model's visibility against the camera; true when visible.
    virtual bool updateVisibility(PCameraNode* camera) = 0;
    virtual bool isExcludedFromCull() const = 0;
    virtual bool drawsSeparately() const = 0;
    virtual CModel* model() const = 0;
    virtual int32_t renderNodeCount() const = 0;
    // The visible render nodes whose instances cover mask, at most capacity.
    virtual int32_t writeVisibleNodes(PNode** out, int32_t capacity, uint64_t mask) = 0;
};

// One stage's sorted tree: smaller keys draw first, equal keys newest first.
struct CullingBTree {
    static constexpr int32_t kAnyPass = 0, kOpaqueOnly = 1, kTranslucentOnly = 2;

    uint64_t requiredMask = 0; // every bit must be in an instance's stage mask
    int32_t passFilter = kAnyPass;
    int32_t traversalId = -1; // of the cull that last filled it

    void clear();
    bool insert(PRenderInstance* instance, uint64_t key);
    // The entries in key order, count of them; the order stays drawable and
    // can take further entries.
    const PRenderSortEntry* ordered(int32_t* count);
    const PRenderJobStatistics& statistics() const { return m_statistics; }
    int32_t size() const { return int32_t(m_ordered.size()) + m_pending.size(); }

private:
    PRenderSortTree m_pending;
    std::vector<PRenderSortEntry> m_ordered;
    PRenderJobStatistics m_statistics;
};

// The ten stage-mask bits, entered into the scene library's named layers
// under their names unless a layer of that name exists; then the bit of the
// name (0 for a name that is not one of them).
void registerRenderStageMasks();
uint64_t renderStageMask(const char* name);

// The sort keys of an instance at a depth (negative depths count as 0).
uint64_t translucentCullKey(float depth);
uint64_t opaqueCullKey(float depth, uint32_t sortValue, bool sceneFlag);

class CCullingStage;
PA_LUA_CLASS(CCullingStage, g_CCullingStageClassInfo);

class CCullingStage {
public:
    CCullingStage();
    ~CCullingStage();
    CCullingStage(const CCullingStage&) = delete;
    CCullingStage& operator=(const CCullingStage&) = delete;

    // Empties the visible list (its storage stays); registrations stay.
    void dispose();
    void clearBTrees();
    // Keeps the scene and takes a client bit of its transform cache for
    // render nodes (-1 when the cache has eight clients: no nodes then).
    void registerWithScene(CGameScene* scene);
    // Gives the client bit back to the cache.
    void deregisterFromScene(CGameScene* scene);
    // The scene entry alone, for a cache without a game scene; the client
    // bit it took.
    int32_t registerTransformCache(PTransformCache* cache);
    // The first entry of the cache goes and its client bit is given back.
    void deregisterTransformCache(PTransformCache* cache);
    void registerBTree(CullingBTree* tree);
    void deregisterBTree(CullingBTree* tree);
    void registerActor(ICullActor* actor);
    void deregisterActor(ICullActor* actor);

    // Fills the trees from what the camera sees; returns the traversal id.
    // separate, when given, receives the actor models that draw themselves.
    int32_t cull(PCameraNode* camera, uint64_t mask, std::vector<CModel*>* separate);
    // Refreshes the visible render nodes below root (hidden, disabled and
    // "stencil" nodes aside) and files their instances in a traversal of
    // its own, not in the trees, which only take the new id; frozen or not.
    int32_t cullTree(PNode* root, PCameraNode* camera);
    // Draws the tree in key order for the camera and pass; nothing when empty.
    static void drawCullingBTree(CullingBTree* tree, PRenderInterface* renderInterface, PCameraNode* camera,
                                 uint32_t pass);
    PCameraNode* getSceneCamera() const;

    bool frozen = false;
    const float* lastUsedViewProjection() const { return m_viewProjection; }
    void lastUsedInverseViewProjection(float out[16]) const;
    int32_t lastTraversalId() const { return m_lastTraversalId; }
    int32_t entryCount() const { return int32_t(m_entries.size()); }
    int32_t clientBitOfEntry(int32_t index) const { return m_entries[size_t(index)].clientBit; }
    int32_t treeCount() const { return int32_t(m_trees.size()); }
    // Scripts read the matrices as tables of 16 numbers, rows first.

private:
    struct Entry {
        PTransformCache* cache = nullptr;
        int32_t clientBit = -1;
        ICullActor* actor = nullptr;
    };
    void dispatch(PVisibleRenderNode* node, PCameraNode* camera, bool sceneFlag,
                  const std::vector<CullingBTree*>& offered);

    float m_viewProjection[16];
    paLuaWatched<CGameScene> m_scene;
    std::vector<Entry> m_entries;
    std::vector<PNode*> m_visible;     // lifetime: scratch of one cull, refilled by the next
    std::vector<CullingBTree*> m_trees; // lifetime: their stages deregister them before freeing them
    int32_t m_lastTraversalId = -1;
};

extern int32_t g_CCullingStageRegistration;
// "CCullingStage"(): dispose, clearBTrees, registerWithScene,
// deregisterFromScene, frozen, lastUsedViewProjection,
// lastUsedInverseViewProjection.
void luaRegisterCCullingStage(paLuaTableScope& scope);

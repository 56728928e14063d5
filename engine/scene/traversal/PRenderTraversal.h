#pragma once
// A traversal that walks a scene for one camera and collects the render
// instances of the visible render nodes for drawing. Render nodes call
// submitRenderInstances once per traversal with their instance list; each
// instance adds itself through addRenderable, which files it in the opaque
// or the transparent order (PRenderSortTree). run then draws both orders
// through a render interface, opaque first.
//
// A traversal lives on its caller's stack for one rendering: construction,
// one begin operation, run, destruction.
//
// The traversal folder: PRenderTraversal (the id, the camera's matrices, the
// culling walks, submitRenderInstances, addRenderable, run with its draw
// state); PSceneRenderTraversal, the transform walk; renderSceneFromCamera;
// the drawing order (PRenderSortTree: appended, then one stable radix sort);
// the scene utilities (PSceneUtilities.h: world bounds, unprojection and
// screenToWorld, simple cameras, data sources with streams, segment sets, the
// full-screen triangle).
#include "engine/scene/objects/PNode.h"
#include "engine/scene/traversal/PRenderSortTree.h"

#include <cstdint>

class PCameraNode;
class PRenderInstance;
class PRenderInterface;

// The job counts of the instances of one list, as flattening adds them up:
// the first counts, the positive parts of the second counts and the
// magnitudes of their negative parts, each as a maximum and a sum.
struct PRenderJobStatistics {
    uint32_t firstMaximum = 0;
    uint32_t firstSum = 0;
    uint32_t positiveMaximum = 0;
    uint32_t positiveSum = 0;
    uint32_t negativeMaximum = 0;
    uint32_t negativeSum = 0;
};

class PRenderTraversal : public PTraversal {
public:
    // The start-context callback of the begin operations that take one.
    using StartContext = uint32_t (*)();

    // An id from the process-wide traversal counter; the camera's
    // projection and view-projection are copied (identities without one).
    PRenderTraversal(PCameraNode* camera, uint32_t userValue);
    ~PRenderTraversal() override = default;
    PRenderTraversal(const PRenderTraversal&) = delete;
    PRenderTraversal& operator=(const PRenderTraversal&) = delete;

    // The culling visit of the start and of its whole subtree, parents
    // first; children of a node whose stop bit is honoured are skipped.
    virtual void traverseSubtree(PNode* start, void* context);
    // The culling visit of the start, its later siblings and all their
    // subtrees: a node's later siblings (same context) before its children
    // (its own context); an honoured stop bit ends that node's chain, its
    // children and later siblings. Walks with an explicit stack.
    virtual void traverseWithSiblings(PNode* start, void* context);
    // A node found visible; nothing by default.
    virtual void addVisibleNode(PNode* node, void* context)
    {
        (void)node;
        (void)context;
    }
    // Mode 0, the camera's matrices copied, the start's world chain
    // refreshed, then traverseWithSiblings.
    virtual void beginWithSiblings(PNode* start, void* context);
    virtual void beginWithSiblingsFromCallback(PNode* start, StartContext callback);
    // Mode 1, the camera's matrices copied, the start's world chain
    // refreshed, then traverseSubtree.
    virtual void begin(PNode* start, void* context);
    virtual void beginFromCallback(PNode* start, StartContext callback);
    // The instances of one render node, chained through their next-in-node
    // link. The base collects nothing.
    virtual void submitRenderInstances(PRenderInstance* list) { (void)list; }
    // Files one instance for drawing: opaque by state key, then front to
    // back; transparent back to front. False when it could not be filed.
    virtual bool addRenderable(PRenderInstance* instance, bool transparent);

    // Files an instance in one of the orders with keys of the caller's own.
    bool insertIntoTree(PRenderSortTree& tree, PRenderInstance* instance, uint32_t key1, uint32_t key2);
    // The order's entries (count of them) in drawing order, their job
    // counts added into statistics; the order is empty afterwards.
    static const PRenderSortEntry* flattenTree(PRenderSortTree& tree, PRenderJobStatistics* statistics,
                                               int32_t* count);
    // The node's stamp and visited flag for this traversal; a node not yet
    // seen whose box is inside the view is visible (onVisible, then
    // addVisibleNode). Answers the node's traversal context.
    void* cullVisit(PNode* node, void* context);

    // Draws what the traversal collected, opaque then transparent; 13 when
    // the render interface gives no render context (one is being drawn).
    static PResult run(PRenderTraversal& traversal, PRenderInterface* renderInterface, uint32_t passMask);
    // Draws an order that was flattened earlier (its job counts in
    // statistics) in a render context of its own for the camera; 13 when the
    // render interface gives no render context.
    static PResult drawSorted(PRenderInterface* renderInterface, PCameraNode* camera, uint32_t passMask,
                              int32_t traversalId, const PRenderSortEntry* list, int32_t count,
                              const PRenderJobStatistics& statistics);

    // The library's job budget for preparing instances while drawing (0,
    // which nothing in the program changes).
    static uint32_t jobBudget();
    static void setJobBudget(uint32_t budget);

    int32_t getTraversalId() const { return m_traversalId; }
    PCameraNode* getCamera() const { return m_camera; }
    uint32_t getUserValue() const { return m_userValue; }
    const float* getViewProjection() const { return m_viewProjection; }
    const float* getProjection() const { return m_projection; }
    // Copies the camera's projection and view-projection again.
    void copyCameraMatrices();
    uint32_t getPassMask() const { return m_passMask; }
    void setPassMask(uint32_t mask) { m_passMask = mask; }
    uint8_t getMode() const { return m_mode; }
    bool honoursStop() const { return m_stopHonoured != 0; }
    void setHonoursStop(bool honour) { m_stopHonoured = honour ? 1 : 0; }
    StartContext getStartContext() const { return m_startContext; }
    // Four floats, -1, -1, 1, 1 at construction, for derived traversals.
    const float* getExtent() const { return m_extent; }
    PRenderSortTree& opaqueTree() { return m_opaque; }
    PRenderSortTree& transparentTree() { return m_transparent; }

protected:
    // For each instance of the list whose shader group shares a pass with
    // the traversal's pass mask, its addToTraversal: the submission of
    // traversals that draw what they reach.
    void submitRenderList(PRenderInstance* list);
    static void* contextFrom(StartContext callback) { return callback ? reinterpret_cast<void*>(uintptr_t(callback())) : nullptr; }

    int32_t m_traversalId;
    PCameraNode* m_camera;
    uint32_t m_userValue;
    float m_viewProjection[16];
    float m_projection[16];
    StartContext m_startContext = nullptr;
    uint8_t m_mode = 0;
    uint8_t m_stopHonoured = 1;
    uint32_t m_passMask = 0;
    float m_extent[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    PRenderSortTree m_opaque;
    PRenderSortTree m_transparent;
};

// The traversal that renderSceneFromCamera draws with: a transform walk
// that recomputes every world matrix it reaches (local x parent world)
// and leaves visibility to the render nodes, which submit their lists.
class PSceneRenderTraversal : public PRenderTraversal {
public:
    PSceneRenderTraversal(PCameraNode* camera, uint32_t userValue) : PRenderTraversal(camera, userValue) {}

    void traverseSubtree(PNode* start, void* context) override { traverse(start, context); }
    void traverseWithSiblings(PNode* start, void* context) override { traverse(start, context); }
    void beginWithSiblingsFromCallback(PNode* start, StartContext callback) override
    {
        beginFromCallback(start, callback);
    }
    // Mode 1, the start's world chain refreshed, then the walk; the
    // camera's matrices are not copied again.
    void begin(PNode* start, void* context) override;
    void submitRenderInstances(PRenderInstance* list) override { submitRenderList(list); }

    // The transform walk of the start and its subtree, parents first;
    // children of a node whose stop bit is honoured are skipped.
    void traverse(PNode* start, void* context);
};

// Brings the camera up to date and draws the scene below root through it:
// 1 for a null root, else what run answers.
PResult renderSceneFromCamera(PRenderInterface* renderInterface, PNode* root, PCameraNode* camera, uint32_t passMask,
                              PRenderTraversal::StartContext startContext);

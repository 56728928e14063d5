#pragma once
// Render nodes: nodes that draw. Each keeps a list of render instances,
// newest first, and hands it to a render traversal once per traversal when
// the traversal reaches it. VISIBLERENDERNODE submits whenever it is
// enabled; RENDERNODE only when its box is inside the camera's view;
// SKYBOXNODE cancels its parent's rotation and scale first, so it follows
// its parent's position but keeps the world's orientation.
//
// The views folder: render nodes (PVisibleRenderNode, PRenderNode,
// PSkyBoxNode, invertMatrix33); roots and their light lists (PRootNode);
// cameras (PCameraNode, the projection builders); lights (PLightNode,
// PLightInfluenceNode); the engine-computed shader values (PEngineValues.h).
#include "engine/scene/objects/PNode.h"

#include <cstdint>

class PRenderInstance;
class PRenderTraversal;

// The cofactor inverse of the 3x3 part (three rows of four floats; the
// fourth components of the result are 0). No singularity test.
void invertMatrix33(float out[12], const float m[12]);

class PVisibleRenderNode : public PNode {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    // Destroys every render instance of the list.
    ~PVisibleRenderNode() override;
    // The node, then each render instance element (each to the front).
    PResult load(PFileFormat& file) override;
    bool readsOwnElement(const PElementType* type) const override;
    PResult save(PFileFormat& file) override;
    // The node, then each instance cloned and added (the clone's list is
    // reversed).
    PResult copyInto(PObject* target, PCloneContext* context) override;
    void releaseUserData() override;
    // Disabled or hidden: nothing. Else the inverse world matrix is
    // refreshed, and the list submitted once per traversal id.
    void* getTraversalContext(void* context, void* traversal) override;

    // 19 when the instance is not in the list; its owner and node clear.
    virtual PResult removeRenderInstance(PRenderInstance* instance);
    virtual PResult detachRenderInstances();
    // Releases each instance's user data and destroys it.
    virtual PResult destroyRenderInstances();
    // 5 for a node of another database; else every instance moves to the
    // front of the other node's list.
    virtual PResult moveRenderInstancesTo(PVisibleRenderNode* other);
    // 5 when the instance has another owner, is this node or an ancestor,
    // or lies in another database; else it goes to the front.
    virtual PResult addRenderInstance(PRenderInstance* instance);
    // Stores the list head, nothing else.
    virtual void setRenderInstanceList(PRenderInstance* first) { m_firstInstance = first; }

    void refreshInverseWorldMatrix();
    // The inverse world matrix, then the traversal's submitRenderInstances,
    // with no test of the flags or the stamps.
    void refreshRenderMatrix(PRenderTraversal* traversal);

    PRenderInstance* firstRenderInstance() const { return m_firstInstance; }
    int32_t renderInstanceCount() const;
    int32_t getSubmittedStamp() const { return m_submittedStamp; }
    const float* getInverseWorldMatrix() const { return m_inverseWorld; }

    PVisibleRenderNode(PDatabase* database, const char* id);

protected:
    // The traversal context of an enabled node: its inverse world matrix
    // brought up to date, and its render instances submitted once per
    // traversal stamp. A disabled node passes the context on untouched.
    void* submitWhenEnabled(void* context, PRenderTraversal* traversal);

private:
    PRenderInstance* m_firstInstance = nullptr;
    int32_t m_submittedStamp = -1;
    alignas(16) float m_inverseWorld[16];
};

class PRenderNode : public PVisibleRenderNode {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    // Not yet visited in this traversal: a box outside the view submits
    // nothing; else as a visible render node.
    void* getTraversalContext(void* context, void* traversal) override;

    PRenderNode(PDatabase* database, const char* id);
};

class PSkyBoxNode : public PVisibleRenderNode {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    // With a parent: the local 3x3 becomes the inverse of the parent's world
    // 3x3 and the world matrix local x parent world; then as a visible
    // render node.
    void* getTraversalContext(void* context, void* traversal) override;

    PSkyBoxNode(PDatabase* database, const char* id);
};

// The object when it is a kind of VISIBLERENDERNODE, else null.
PVisibleRenderNode* asVisibleRenderNode(PObject* object);

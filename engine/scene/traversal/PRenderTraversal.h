#pragma once
// A traversal that walks a scene for one camera and collects the render
// instances of the visible render nodes for drawing. Render nodes call
// submitRenderInstances once per traversal with their instance list; each
// instance adds itself through addRenderable. The traversal's id stamps the
// nodes it reaches, and the view-projection is the camera's, copied when the
// traversal is made.
#include "engine/scene/nodes/PNode.h"

#include <cstdint>

class PCameraNode;
class PRenderInstance;

class PRenderTraversal : public PTraversal {
public:
    // An id from the process-wide traversal counter; the camera's
    // projection and view-projection are copied (identities without one).
    PRenderTraversal(PCameraNode* camera, uint32_t userValue);
    ~PRenderTraversal() override = default;
    PRenderTraversal(const PRenderTraversal&) = delete;
    PRenderTraversal& operator=(const PRenderTraversal&) = delete;

    // The instances of one render node, chained through their next-in-node
    // link. The base collects nothing.
    virtual void submitRenderInstances(PRenderInstance* list) { (void)list; }
    // Takes one instance for drawing (transparent: back to front).
    virtual bool addRenderable(PRenderInstance* instance, bool transparent) = 0;

    int32_t getTraversalId() const { return m_traversalId; }
    PCameraNode* getCamera() const { return m_camera; }
    uint32_t getUserValue() const { return m_userValue; }
    const float* getViewProjection() const { return m_viewProjection; }
    const float* getProjection() const { return m_projection; }
    // Copies the camera's projection and view-projection again.
    void copyCameraMatrices();

protected:
    int32_t m_traversalId;
    PCameraNode* m_camera;
    uint32_t m_userValue;
    float m_viewProjection[16];
    float m_projection[16];
};

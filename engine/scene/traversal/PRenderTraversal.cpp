#include "engine/scene/traversal/PRenderTraversal.h"

#include "engine/core/math/paMatrix.h"
#include "engine/scene/views/PCameraNode.h"

#include <cstring>

PRenderTraversal::PRenderTraversal(PCameraNode* camera, uint32_t userValue)
    : m_traversalId(PTraversal::nextTraversalId()), m_camera(camera), m_userValue(userValue)
{
    setIdentityMatrix(m_viewProjection);
    setIdentityMatrix(m_projection);
    copyCameraMatrices();
}

void PRenderTraversal::copyCameraMatrices()
{
    if (!m_camera)
        return;
    std::memcpy(m_viewProjection, m_camera->getViewProjectionMatrix(), sizeof m_viewProjection);
    std::memcpy(m_projection, m_camera->getProjectionMatrix(), sizeof m_projection);
}

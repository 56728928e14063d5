/*
 * Prepares a shader for one draw in the constructor and undoes it in the destructor. The steps run
 * in a fixed order (group, program, pass state, begin, pass 0, instance); the first that fails
 * records its status and stops the rest. m_begun and m_passBegun remember how far it got.
 */
#include "engine/render/immediate/paShaderDrawScope.h"

#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderInstance.h"

paShaderDrawScope::paShaderDrawScope(PRenderInterface* renderInterface, PCameraNode* camera,
                                     PShaderInstance* shaderInstance, int32_t passIndex)
    : m_renderInterface(renderInterface), m_shaderInstance(shaderInstance)
{
    PShaderGroup* group = shaderInstance ? shaderInstance->getShaderGroup() : nullptr;
    if (!group || !renderInterface) {
        m_status = kNoShaderGroup;
        return;
    }
    m_program = renderInterface->getPlatformShader(group);
    if (!m_program) {
        m_status = kNoProgram;
        return;
    }
    // A negative index sets every bit of the pass mask, any other sets one: 2 gives 4, and 33
    // wraps to bit 1.
    m_passState = renderInterface->createRenderContext(camera, passIndex < 0 ? ~0u : 1u << (passIndex & 31));
    if (!m_passState) {
        m_status = kNoPassState;
        return;
    }
    if (m_program->begin(m_passState, PRenderInterface::nextDrawId()) <= 0) {
        m_status = kBeginRefused;
        return;
    }
    m_begun = true;
    if (!m_program->beginPass(m_passState, 0)) {
        m_status = kPassFailed;
        return;
    }
    m_passBegun = true;
    m_program->bindInstance(m_passState, shaderInstance);
}

paShaderDrawScope::~paShaderDrawScope()
{
    // Only what was begun is ended.
    if (m_passBegun) {
        m_program->unbindInstance(m_passState, m_shaderInstance);
        m_program->endPass(m_passState, 0);
    }
    // A scope whose pass 0 failed still has to end its program here.
    if (m_begun)
        m_program->end(m_passState);
    if (m_passState)
        m_renderInterface->destroyRenderContext(m_passState);
}

/*
 * Sets one fixed group of draw states by six unconditional calls, so earlier values of these
 * states do not carry over; nothing is saved for restoring afterwards.
 */
#include "engine/ui/batch/paUiRenderStates.h"

#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroupPass.h"

void applyUiRenderStates(PRenderInterface* renderInterface, int32_t width, int32_t height)
{
    renderInterface->setBlendFunc(true, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
    renderInterface->setDepthTest(false, kPCompareAlways);
    renderInterface->setDepthMask(false);
    renderInterface->setCullFace(0);
    renderInterface->setScissor(0, 0, width, height);
    renderInterface->setViewport(0, 0, width, height);
}

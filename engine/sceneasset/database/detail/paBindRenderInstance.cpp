/*
 * Runs one render instance through its shader's passes without drawing, so that the platform data
 * it needs is requested ahead of use. The streams' data blocks come first, then each enabled pass
 * is opened, the instance bound and unbound, and the pass closed. A temporary render context lasts
 * for just this call.
 */
#include "engine/sceneasset/database/detail/paBindRenderInstance.h"

#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderGroup.h"

namespace {

// Every stream's block has its platform copy; false when one cannot be made.
bool fetchStreamData(PRenderInterface* renderInterface, PRenderInstance* instance)
{
    for (uint32_t slot = 0; slot < instance->getStreamSlotCount(); ++slot) {
        PRenderStream* stream = instance->getStream(slot);
        // An empty slot or a stream without a block is skipped and does not count as a failure.
        PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
        if (block && !renderInterface->getBoundData(block, nullptr))
            return false;
    }
    return true;
}

} // namespace

void bindRenderInstance(PRenderInterface* renderInterface, PObject* object)
{
    auto* instance = static_cast<PRenderInstance*>(object);
    PRenderContext* context = renderInterface->createRenderContext(nullptr, ~0u);
    PShaderGroup* group = instance->getShaderGroup();
    PShader* shader = group ? renderInterface->getPlatformShader(group) : nullptr;
    if (shader && context && fetchStreamData(renderInterface, instance)) {
        const int32_t passes = shader->begin(context, 0);
        for (int32_t pass = 0; pass < passes; ++pass) {
            if (!shader->isPassEnabled(context, pass))
                continue;
            // Only a pass that began is ended, and only a source that was bound is unbound.
            if (shader->beginPass(context, pass)) {
                if (shader->bindSource(context, instance))
                    shader->unbindSource(context, instance);
                shader->endPass(context, pass);
            }
        }
        renderInterface->getBoundData(instance, nullptr);
        shader->end(context);
    }
    // This stands outside the condition so that the context is also destroyed when the shader or
    // stream data is lacking.
    if (context)
        renderInterface->destroyRenderContext(context);
}

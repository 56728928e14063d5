// The drawing protocol of the Direct3D 9 platform shader and the one render
// context it runs in.
#include "engine/core/base/paReleasable.h"
#include "engine/core/math/paMatrix.h"
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/d3d9/PD3DShader.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PEngineValues.h"
#include "engine/scene/views/PLightNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"

#include <cstring>

namespace {

// Holds the one context in which the drawing protocol runs. createD3DRenderContext resets it and
// hands it out; beginPass then stores the pass, its index and the two programs in it. Binding,
// drawing and unbinding read those fields and do nothing while no pass is open. bindInstance and
// bindSource fill shader registers and samplers, prepareDraw points the device streams at the
// instance's data blocks, and finishDraw, unbindInstance and endPass undo this in reverse order.
PD3DRenderContext s_renderContext;
// Set while s_renderContext is handed out. It makes a second creation answer null, where a reset
// would wipe the pass and programs of a context still in use.
bool s_renderContextInUse = false;

// Parameter kinds by their place in the kind table.
enum : int32_t {
    // The upload functions test these values as ranges and index an array with them, so both their
    // order and their gaps matter: 23 to 34 are the model matrices, of which 25, 28, 31 and 34
    // need a camera and are treated apart.
    kTypeLightColour = 9,
    kTypeLightLast = 18,
    kTypeEyeDirectionOS = 19,
    kTypeEyePositionOS = 20,
    kTypeEyeDirectionWS = 21,
    kTypeEyePositionWS = 22,
    kTypeModel = 23,
    kTypeModelViewProj = 25,
    kTypeModelViewProjI = 28,
    kTypeModelViewProjIT = 31,
    kTypeModelViewProjT = 34,
    kTypeProjection = 35,
    kTypeView = 36,
    kTypeViewI = 37,
    kTypeViewIT = 38,
    kTypeViewProjection = 39,
    kTypeCameraNear = 40,
    kTypeCameraFarMinusNearI = 44,
    kTypeViewportWidth = 45,
    kTypeViewportHeight = 46,
    kTypeViewportWidthInv = 47,
    kTypeViewportHeightInv = 48,
};

// The two arrays must be different ones: transposing in place would overwrite elements that are
// still to be read.
void transposeMatrix(float out[16], const float m[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = m[r * 4 + c];
}

// M × F × D: F negates the y column while flipped, D takes z from the
// library's -w..w to the device's 0..w.
void toDeviceClip(float out[16], const float m[16], bool flipped)
{
    // Works on a copy, because callers pass matrices that belong to the camera and the flip must
    // not reach them.
    float f[16];
    std::memcpy(f, m, sizeof f);
    if (flipped)
        for (int r = 0; r < 4; ++r)
            f[r * 4 + 1] = -f[r * 4 + 1];
    // With row vectors this gives z' = 0.5z + 0.5w and leaves x, y and w alone: z = -w becomes 0
    // and z = w stays w.
    static const float depth[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1};
    multiplyMatrix(out, f, depth);
}

// Registers as written: the matrix's transpose, or the matrix as is.
void writeMatrix(PD3DProgram* program, uint32_t first, uint32_t count, const float m[16], bool asIs)
{
    // By default register i receives column i of the matrix, so a shader transforms a row vector
    // with one dot product per register. With asIs set, register i receives row i, which the
    // shader sees as the transposed matrix.
    float registers[16];
    if (asIs)
        std::memcpy(registers, m, sizeof registers);
    else
        transposeMatrix(registers, m);
    // Limited both ways: a parameter that declares three registers gets three, so the next
    // parameter's register is not overwritten, and one that declares more than four never reads
    // past the sixteen floats.
    program->writeRegisters(first, registers, count < 4 ? count : 4);
}

// Needs no register check of its own: a parameter without a register has kNoRegister, 256, which
// lies outside both register files, and writeRegisters then writes nothing. Several upload
// branches rely on this.
void writeVector(PD3DProgram* program, uint32_t first, const float v[4]) { program->writeRegisters(first, v, 1); }

// The value goes to x; y, z and w of the register become zero, since registers are written whole.
void writeScalar(PD3DProgram* program, uint32_t first, float value)
{
    const float v[4] = {value, 0.0f, 0.0f, 0.0f};
    writeVector(program, first, v);
}

// Map entries are unsigned but read as signed: 0xFFFFFFFF becomes -1 and means that the parameter
// has no value in the instance. Callers also have to expect null for a missing instance or map.
const PShaderParameterValue* mappedValue(PShaderInstance* instance, const uint32_t* map, uint32_t i)
{
    if (!instance || !map || int32_t(map[i]) < 0)
        return nullptr;
    return instance->getParameterValue(int32_t(map[i]));
}

// The data block and block stream record of the instance's stream slot;
// null when the slot is empty or names no stream of its block.
PDataBlock* slotBlock(const PRenderInstance* instance, uint32_t slot, const PDataBlockStream** record)
{
    PRenderStream* stream = instance->getStream(slot);
    PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
    // The sign is tested before the cast; a negative sub-stream would otherwise turn into a huge
    // unsigned number. The record is written only on success, so callers may read it only when a
    // block comes back.
    if (!block || stream->getSubStream() < 0 || uint32_t(stream->getSubStream()) >= block->getStreamCount())
        return nullptr;
    *record = &block->getStream(uint32_t(stream->getSubStream()));
    return block;
}

PTexture* textureOf(const PShaderParameterValue& value)
{
    // The slot can hold an object that is not a PTexture; the cast then gives null and the caller
    // leaves the sampler alone.
    return value.value.texture.texture ? dynamic_cast<PTexture*>(value.value.texture.texture) : nullptr;
}

} // namespace

// The cast is unchecked and holds because createD3DRenderContext takes a PD3DRenderInterface as
// the renderer.
PD3DRenderInterface* PD3DRenderContext::d3d() const { return static_cast<PD3DRenderInterface*>(renderer); }

PD3DRenderContext* createD3DRenderContext(PD3DRenderInterface* renderer, PCameraNode* camera, uint32_t passMask)
{
    if (s_renderContextInUse)
        return nullptr;
    s_renderContextInUse = true;
    // Assigning a fresh object clears the pass, programs and applied state groups of the previous
    // use, so that beginPass does not find a pass still open.
    s_renderContext = PD3DRenderContext();
    s_renderContext.renderer = renderer;
    s_renderContext.camera = camera;
    s_renderContext.passMask = passMask;
    s_renderContext.device = renderer ? renderer->device() : nullptr;
    return &s_renderContext;
}

bool destroyD3DRenderContext(PRenderContext* context)
{
    if (!context)
        return true;
    // Groups set by the last pass stay applied after endPass, so they are put back to the base
    // state here. The context is static and is not freed; clearing the flag merely allows the next
    // creation.
    if (context->appliedStateGroups != 0) {
        PD3DRenderStates::get().baseState.apply(context->appliedStateGroups);
        context->appliedStateGroups = 0;
    }
    if (context == &s_renderContext)
        s_renderContextInUse = false;
    return true;
}

// ------------------------------------------------------------ uploads

bool uploadShaderInstanceParameters(PD3DProgram* program, PD3DRenderContext* context, const PShaderProgramCode* block,
                                    PShaderInstance* instance, const uint32_t* map)
{
    // First of two upload stages, for values shared by all draws of one shader instance:
    // constants, textures, lights, camera and viewport. Kinds that depend on the drawn node match
    // no branch here and are left to uploadRenderInstanceParameters. A null map or instance is
    // allowed: mapped values are then skipped while camera and viewport values are still written.
    if (!program || !block || !block->parameters)
        return false;
    PD3DRenderInterface* renderer = context->d3d();
    const PCameraNode* camera = context->camera;
    const bool flipped = renderer->isFlipped();
    // Looked up once, on the first call, and kept for all later ones.
    static const uint32_t float4x4 = PDataType::findByName("float4x4");
    const PEngineDraw draw{camera, nullptr};
    // The index i goes into both the block's parameters and the program's registers, so the
    // smaller count bounds the loop. The program may have been built from the pass's inverted
    // code, whose count need not be the block's.
    const uint32_t count = block->parameterCount < program->parameterCount() ? block->parameterCount
                                                                            : program->parameterCount();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t r = program->registerOf(i);
        const uint32_t n = program->registerCountOf(i);
        const int32_t type = block->parameters[i].type;
        const PShaderParameterValue* value = nullptr;
        float v[4] = {};
        float m[16];
        if (type == kPParamConstant || type == kPParamColor) {
            if (r >= PD3DProgram::kNoRegister || !(value = mappedValue(instance, map, i)))
                continue;
            if (uint32_t(block->parameters[i].format) == float4x4)
                writeMatrix(program, r, n, value->value.matrix, false);
            else
                writeVector(program, r, value->value.vector);
        } else if (PShaderParameterTypes::isTexture(type) && type != kPParamTexture) {
            // For a texture parameter the register is a sampler number. The flag in the value, not
            // the kind of the program, decides whether it is bound as a vertex or a pixel texture.
            if (r >= PD3DProgram::kNoRegister || !(value = mappedValue(instance, map, i)))
                continue;
            PTexture* texture = textureOf(*value);
            if (!texture)
                continue;
            if (value->value.texture.vertexTexture)
                renderer->bindVertexTexture(r, texture, &value->value.texture.sampler);
            else
                renderer->bindPixelTexture(r, texture, &value->value.texture.sampler);
        } else if (type >= kTypeLightColour && type <= kTypeLightLast) {
            // A light parameter with no value, or whose object is not a light node, is skipped,
            // and its register keeps what it held before.
            if (r >= PD3DProgram::kNoRegister || !(value = mappedValue(instance, map, i)) || !value->value.light)
                continue;
            const PLightNode* light = asLightNode(value->value.light);
            if (!light)
                continue;
            lightVector(type, light, draw, v);
            writeVector(program, r, v);
        } else if (type == kTypeEyeDirectionWS || type == kTypeEyePositionWS) {
            eyeVector(type, draw, v);
            writeVector(program, r, v);
        } else if (type >= kTypeCameraNear && type <= kTypeCameraFarMinusNearI) {
            writeScalar(program, r, cameraScalar(type, camera));
        } else if (type == kTypeProjection || type == kTypeViewProjection) {
            if (!camera)
                continue;
            // The flip and the depth change belong to clip space, so they are applied to matrices
            // that end in a projection and not to the view matrices below.
            toDeviceClip(m, type == kTypeProjection ? camera->getProjectionMatrix()
                                                    : camera->getViewProjectionMatrix(),
                         flipped);
            writeMatrix(program, r, n, m, false);
        } else if (type == kTypeView || type == kTypeViewI || type == kTypeViewIT) {
            if (!camera)
                continue;
            // The camera's world matrix serves as the inverse of its view matrix, which saves an
            // inversion. The inverse transpose uses the same matrix, written without the usual
            // transposition.
            writeMatrix(program, r, n, type == kTypeView ? camera->getViewMatrix() : camera->getWorldMatrix(),
                        type == kTypeViewIT);
        } else if (type >= kTypeViewportWidth && type <= kTypeViewportHeightInv) {
            int32_t width = 0, height = 0, third = 0;
            renderer->getTargetSize(&width, &height, &third);
            // A target without a size is skipped before the divisions below. For 1280 by 720, kind
            // 48 picks values[3], which is 1/720.
            if (width < 1 || height < 1)
                continue;
            const float values[] = {float(width), float(height), 1.0f / float(width), 1.0f / float(height)};
            writeScalar(program, r, values[type - kTypeViewportWidth]);
        } else if (type == kPParamCustom) {
            // Globals of stage 1 are handled here and those of stage 0 per render instance, so a
            // global goes through just one of the two stages.
            if (!(value = mappedValue(instance, map, i)) || !value->value.global || value->value.global->stage != 1)
                continue;
            // The target lives on the stack for this one call, so a provider must not keep its
            // address.
            PD3DProviderTarget target{program, nullptr, i, context->passIndex};
            bindShaderGlobalInstance(*value->value.global, renderer, &target);
        }
    }
    return true;
}

bool uploadRenderInstanceParameters(PD3DProgram* program, PD3DRenderContext* context, const PShaderProgramCode* block,
                                    PRenderInstance* instance, const uint32_t* map)
{
    // Second upload stage, run for each drawn instance, for values that need its node. Unlike the
    // shader-instance stage it refuses a null map, and without an owning node there is no world
    // matrix to work from.
    if (!program || !map || !block || !block->parameters || !instance || !instance->getOwningNode())
        return false;
    PD3DRenderInterface* renderer = context->d3d();
    const PCameraNode* camera = context->camera;
    const PVisibleRenderNode* node = instance->getOwningNode();
    const bool flipped = renderer->isFlipped();
    const PEngineDraw draw{camera, node};
    const uint32_t count = block->parameterCount < program->parameterCount() ? block->parameterCount
                                                                            : program->parameterCount();
    PShaderInstance* shaderInstance = instance->getShaderInstance();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t r = program->registerOf(i);
        const uint32_t n = program->registerCountOf(i);
        const int32_t type = block->parameters[i].type;
        float v[4] = {};
        float m[16];
        if (type == kTypeEyeDirectionOS || type == kTypeEyePositionOS) {
            eyeVector(type, draw, v);
            writeVector(program, r, v);
        } else if (type == kTypeModelViewProj || type == kTypeModelViewProjI || type == kTypeModelViewProjIT ||
                   type == kTypeModelViewProjT) {
            if (!camera)
                continue;
            float wvp[16];
            // World comes first because vectors are rows. The flip and depth change are applied
            // before any inversion, so the inverse kinds lead from device clip space back to
            // object space.
            multiplyMatrix(wvp, node->getWorldMatrix(), camera->getViewProjectionMatrix());
            toDeviceClip(m, wvp, flipped);
            if (type == kTypeModelViewProjI || type == kTypeModelViewProjIT) {
                float inverse[16];
                // A matrix that cannot be inverted, such as one from a node scaled to zero, writes
                // nothing; the registers keep their earlier contents.
                if (!invertMatrix(inverse, m))
                    continue;
                std::memcpy(m, inverse, sizeof m);
            }
            writeMatrix(program, r, n, m, type == kTypeModelViewProjIT || type == kTypeModelViewProjT);
        } else if (type >= kTypeModel && type <= kTypeModelViewProjT) {
            // Reached only by the kinds from 23 to 34 that the branch above did not take, so the
            // two branches must stay in this order.
            modelMatrix(type, draw, m);
            writeMatrix(program, r, n, m, false);
        } else if (type == kPParamBoneCount) {
            // Skin nodes only: any other node writes nothing.
            const PSkinNode* skin = asSkinNode(const_cast<PVisibleRenderNode*>(node));
            if (skin)
                writeScalar(program, r, boneCountValue(type, skin));
        } else if (type == kPParamCustom) {
            // The shader instance may be null here; mappedValue then gives null and the parameter
            // is skipped.
            const PShaderParameterValue* value = mappedValue(shaderInstance, map, i);
            if (!value || !value->value.global || value->value.global->stage != 0)
                continue;
            PD3DProviderTarget target{program, instance, i, context->passIndex};
            bindShaderGlobalSource(*value->value.global, renderer, &target);
        }
    }
    return true;
}

// ------------------------------------------------------------ streams and textures

bool bindRenderStreams(PD3DRenderContext* context, PRenderInstance* instance, const PShaderProgramCode* block,
                       const uint32_t* map)
{
    PD3DRenderInterface* renderer = context->d3d();
    auto* data = static_cast<PD3DRenderInstanceData*>(renderer->getBoundData(instance, nullptr));
    // The bound data keeps one declaration per pass up to kPassLinks. A pass beyond that, or one
    // without a declaration, answers false, and prepareDraw passes this on so that nothing is
    // drawn.
    if (!data || context->passIndex < 0 || uint32_t(context->passIndex) >= PD3DRenderInstanceData::kPassLinks)
        return false;
    const PD3DVertexDeclaration* declaration = data->declarations[context->passIndex];
    if (!declaration || !declaration->declaration)
        return false;
    renderer->binding().vertexDeclaration = declaration->declaration;
    const uint32_t slots = instance->getStreamSlotCount();
    if (declaration->streamCount > 0) {
        for (uint32_t j = 0; j < declaration->streamCount; ++j) {
            const PD3DDeclStream& record = declaration->streams[j];
            // The record's program stream goes through the pass's stream
            // map to the instance's slot, as the declaration was built.
            const uint32_t k = record.programStream;
            // Device stream j is the place in the declaration, not the program's stream number. If
            // record 0 has programStream 2 and map[2] is 5, device stream 0 reads the instance's
            // slot 5. An unmapped stream becomes ~0u and fails the slot test below.
            const uint32_t slot = map && block && k < block->streamCount ? map[k] : ~0u;
            const PDataBlockStream* blockRecord = nullptr;
            if (PDataBlock* dataBlock = slot < slots ? slotBlock(instance, slot, &blockRecord) : nullptr)
                renderer->bindVertexStream(j, dataBlock, record.stride, record.baseOffset);
        }
        return true;
    }
    // For a declaration without stream records, program stream k is bound to device stream k, with
    // the stride and offset of the data block's own record.
    const uint32_t programStreams = block ? block->streamCount : 0;
    for (uint32_t k = 0; k < programStreams && k < plat::gfx::kStreamCount; ++k) {
        const uint32_t s = map ? map[k] : ~0u;
        if (int32_t(s) < 0 || s >= slots)
            continue;
        const PDataBlockStream* record = nullptr;
        if (PDataBlock* dataBlock = slotBlock(instance, s, &record))
            renderer->bindVertexStream(k, dataBlock, record->stride, record->offset);
    }
    return true;
}

bool unbindRenderStreams(PD3DRenderContext* context, PRenderInstance* instance, const PShaderProgramCode* block,
                         const uint32_t* map)
{
    PD3DRenderInterface* renderer = context->d3d();
    const uint32_t programStreams = block ? block->streamCount : 0;
    const uint32_t slots = instance->getStreamSlotCount();
    for (uint32_t k = 0; k < programStreams && k < plat::gfx::kStreamCount; ++k) {
        const uint32_t s = map ? map[k] : ~0u;
        if (int32_t(s) < 0 || s >= slots || !instance->getStream(s))
            continue;
        renderer->releaseVertexStream(k);
    }
    return true;
}

bool unbindProgramTextures(PD3DProgram* program, PD3DRenderContext* context, const PShaderProgramCode* block,
                           const uint32_t* map)
{
    if (!program || !block || !block->parameters)
        return false;
    const uint32_t count = block->parameterCount < program->parameterCount() ? block->parameterCount
                                                                            : program->parameterCount();
    for (uint32_t i = 0; i < count; ++i) {
        // A parameter without a mapped value bound no sampler in uploadShaderInstanceParameters,
        // so there is none to clear.
        if (!PShaderParameterTypes::isTexture(block->parameters[i].type) || !map || int32_t(map[i]) < 0)
            continue;
        const uint32_t r = program->registerOf(i);
        if (r < PD3DProgram::kNoRegister)
            context->d3d()->binding().clearSamplerRegister(r);
    }
    return true;
}

// ------------------------------------------------------------ the protocol

namespace {

PD3DRenderContext* d3dContext(PRenderContext* context) { return static_cast<PD3DRenderContext*>(context); }

// The vertex block decides the streams whenever there is a vertex program, because the pass's
// stream map is indexed by its streams. It is returned even if the inverted code was bound.
const PShaderProgramCode* streamBlock(const PD3DRenderContext* c)
{
    if (c->vertexProgram)
        return c->pass->maps.vertexBlock;
    return c->fragmentProgram ? c->pass->maps.fragmentBlock : nullptr;
}

} // namespace

// The returned count is the range for beginPass, which accepts indices from 0 up to one below it.
int32_t PD3DShader::begin(PRenderContext* context, int32_t)
{
    d3dContext(context)->shader = this;
    return int32_t(m_passCount);
}

bool PD3DShader::beginPass(PRenderContext* base, int32_t index)
{
    PD3DRenderContext* c = d3dContext(base);
    // A pass must be closed with endPass before the next one begins; the open pass is left as it
    // is.
    if (c->pass)
        return false;
    if (index < 0 || uint32_t(index) >= m_passCount) {
        c->pass = nullptr;
        c->passIndex = -1;
        return false;
    }
    c->passIndex = index;
    c->pass = &m_passes[index];
    PD3DPass& pass = *c->pass;
    // Only groups the previous pass set and this one does not are restored. With applied groups
    // 0110 and new flags 0011, the restore mask is 0100; the shared group is simply overwritten by
    // the new pass.
    const uint32_t restore = c->appliedStateGroups & ~pass.stateFlags;
    if (restore)
        PD3DRenderStates::get().baseState.apply(restore);
    pass.states.apply(pass.stateFlags);
    c->appliedStateGroups = pass.stateFlags;
    PD3DRenderInterface* renderer = c->d3d();
    if (pass.maps.pass)
        pass.maps.pass->applyTargets(*renderer);
    // The inverted code replaces only the program. Uploads and streams go on using the maps and
    // parameter list of the normal vertex block, so both codes must number their parameters alike.
    const PShaderProgramCode* inverted = renderer->isFlipped() ? pass.usableInvertedCode() : nullptr;
    c->vertexProgram = PD3DProgram::use(renderer, inverted ? inverted : pass.maps.vertexBlock);
    c->fragmentProgram = PD3DProgram::use(renderer, pass.maps.fragmentBlock);
    // prepareDraw refuses a draw while either shader of the binding is null, so a pass with only a
    // vertex program depends on the null pixel program.
    if (c->vertexProgram && !c->fragmentProgram) {
        renderer->bindNullPixelProgram();
        return true;
    }
    if (c->fragmentProgram)
        return true;
    // With neither program the pass is closed again, which turns the later protocol calls into
    // no-ops. Its state groups remain noted in the context, so the next pass or the destruction
    // still restores them.
    c->pass = nullptr;
    c->passIndex = -1;
    return false;
}

bool PD3DShader::bindInstance(PRenderContext* base, PShaderInstance* instance)
{
    PD3DRenderContext* c = d3dContext(base);
    if (!c->pass)
        return false;
    // Kept so that prepareDraw can name the instance to the draw observer; endPass clears it.
    c->boundInstance = instance;
    if (c->vertexProgram)
        uploadShaderInstanceParameters(c->vertexProgram, c, c->pass->maps.vertexBlock, instance,
                                       c->pass->maps.vertexParameterMap);
    if (c->fragmentProgram)
        uploadShaderInstanceParameters(c->fragmentProgram, c, c->pass->maps.fragmentBlock, instance,
                                       c->pass->maps.fragmentParameterMap);
    return true;
}

// Runs after bindInstance and again for each instance drawn with it. The upload results are not
// passed on: true means only that a pass is open.
bool PD3DShader::bindSource(PRenderContext* base, PRenderInstance* instance)
{
    PD3DRenderContext* c = d3dContext(base);
    if (!c->pass)
        return false;
    if (c->vertexProgram)
        uploadRenderInstanceParameters(c->vertexProgram, c, c->pass->maps.vertexBlock, instance,
                                       c->pass->maps.vertexParameterMap);
    if (c->fragmentProgram)
        uploadRenderInstanceParameters(c->fragmentProgram, c, c->pass->maps.fragmentBlock, instance,
                                       c->pass->maps.fragmentParameterMap);
    return true;
}

bool PD3DShader::prepareDraw(PRenderContext* base, PRenderInstance* instance)
{
    PD3DRenderContext* c = d3dContext(base);
    if (!c->pass)
        return false;
    // A program object without a device shader (a code type of another
    // platform, a refused blob) binds nothing; such a pass draws nothing
    // rather than a draw the device refuses.
    const PD3DBindingState& binding = c->d3d()->binding();
    if (!binding.vertexShader || !binding.pixelShader)
        return false;
    const PShaderProgramCode* block = streamBlock(c);
    if (block && !bindRenderStreams(c, instance, block, c->pass->maps.streamMap))
        return false;
    // Reported last, so a refused draw is never announced. finishDraw sends drawEnds without
    // knowing whether a draw began, and should therefore follow only a prepareDraw that answered
    // true.
    if (PDrawObserver* observer = c->renderer->drawObserver())
        observer->drawBegins(c->boundInstance, c->passIndex, instance);
    return true;
}

void PD3DShader::finishDraw(PRenderContext* base, PRenderInstance* instance)
{
    PD3DRenderContext* c = d3dContext(base);
    if (!c->pass)
        return;
    if (PDrawObserver* observer = c->renderer->drawObserver())
        observer->drawEnds();
    if (const PShaderProgramCode* block = streamBlock(c))
        unbindRenderStreams(c, instance, block, c->pass->maps.streamMap);
}

// The node's values are plain register contents and hold no resource, so there is nothing to
// release, unlike the textures that unbindInstance clears.
void PD3DShader::unbindSource(PRenderContext*, PRenderInstance*) {}

// Must come before endPass, which drops the pass and the programs whose maps and registers are
// needed to find the samplers.
void PD3DShader::unbindInstance(PRenderContext* base, PShaderInstance*)
{
    PD3DRenderContext* c = d3dContext(base);
    if (!c->pass)
        return;
    if (c->vertexProgram)
        unbindProgramTextures(c->vertexProgram, c, c->pass->maps.vertexBlock, c->pass->maps.vertexParameterMap);
    if (c->fragmentProgram)
        unbindProgramTextures(c->fragmentProgram, c, c->pass->maps.fragmentBlock,
                              c->pass->maps.fragmentParameterMap);
}

void PD3DShader::endPass(PRenderContext* base, int32_t index)
{
    PD3DRenderContext* c = d3dContext(base);
    // An index that is not the open pass's is ignored, so a stray call cannot close another pass.
    if (index != c->passIndex || !c->pass)
        return;
    PD3DRenderInterface* renderer = c->d3d();
    if (c->pass->maps.pass)
        c->pass->maps.pass->restoreTargets(*renderer);
    if (c->vertexProgram)
        renderer->binding().vertexShader = nullptr;
    if (c->fragmentProgram)
        renderer->binding().pixelShader = nullptr;
    // appliedStateGroups is left standing on purpose of the next beginPass, which compares it with
    // its own flags and restores only the difference.
    c->pass = nullptr;
    c->boundInstance = nullptr;
    c->vertexProgram = c->fragmentProgram = nullptr;
    c->passIndex = -1;
}

void PD3DShader::end(PRenderContext* context) { d3dContext(context)->shader = nullptr; }

// ------------------------------------------------------------ the render interface's operations

PShader* PD3DRenderInterface::getPlatformShader(PShaderGroup* group) { return getD3DPlatformShader(group); }

PRenderContext* PD3DRenderInterface::createRenderContext(PCameraNode* camera, uint32_t passMask)
{
    return createD3DRenderContext(this, camera, passMask);
}

bool PD3DRenderInterface::destroyRenderContext(PRenderContext* context) { return destroyD3DRenderContext(context); }

PResult PD3DRenderInterface::bindVertexStream(uint32_t deviceStream, PDataBlock* block, uint32_t stride,
                                              uint32_t offset)
{
    if (deviceStream >= plat::gfx::kStreamCount)
        return kPInvalid;
    // The block must already have a device buffer for this interface; without one the stream's
    // pending state is not touched.
    auto* data = static_cast<PD3DVertexBufferData*>(getBoundData(block, nullptr));
    if (!data || !data->buffer)
        return kPUnknownError;
    takeStreamBinding(deviceStream);
    PD3DBindingState::Stream& stream = m_binding.streams[deviceStream];
    stream.pendingBuffer = data->buffer;
    stream.pendingOffset = offset;
    stream.pendingStride = stride;
    // The dirty bit is set only when the pending state differs from what the device last received,
    // so rebinding the same buffer costs no device call. Stream 3 sets bit 8; the mask has room
    // for sixteen streams.
    if (stream.appliedBuffer != data->buffer || stream.appliedOffset != offset || stream.appliedStride != stride)
        m_binding.streamDirty |= uint16_t(1u << deviceStream);
    return kPOk;
}

void PD3DRenderInterface::releaseVertexStream(uint32_t deviceStream)
{
    if (deviceStream >= plat::gfx::kStreamCount)
        return;
    for (PD3DStreamBinding** at = &m_usedStreamBindings; *at;) {
        PD3DStreamBinding* binding = *at;
        if (binding->deviceStream != deviceStream) {
            at = &binding->next;
            continue;
        }
        *at = binding->next;
        // The record is unlinked before its next pointer is reused for the free list; the other
        // order would lose the rest of the used list. The walk does not advance after a removal,
        // since the same link now leads to the next record.
        binding->next = m_freeStreamBindings;
        m_freeStreamBindings = binding;
    }
    PD3DBindingState::Stream& stream = m_binding.streams[deviceStream];
    stream.pendingBuffer = nullptr;
    stream.pendingOffset = stream.pendingStride = 0;
    if (stream.appliedBuffer || stream.appliedOffset || stream.appliedStride)
        m_binding.streamDirty |= uint16_t(1u << deviceStream);
}

// Lists, per pass, the vertex elements the program reads and where the instance's streams supply
// them. It answers -1 without a Direct3D shader, otherwise the full pass count. That can exceed
// max, so callers must read no more than max entries.
int32_t PD3DRenderInterface::describePasses(PRenderInstance* instance, PD3DElementSource (*passes)[64],
                                            uint32_t* counts, uint32_t max)
{
    PShaderInstance* shaderInstance = instance ? instance->getShaderInstance() : nullptr;
    PShaderGroup* group = shaderInstance ? shaderInstance->getShaderGroup() : nullptr;
    PD3DShader* shader = nullptr;
    for (PShader* at = group ? group->firstShader() : nullptr; at && !shader; at = at->getNext())
        shader = asD3DShader(at);
    if (!shader)
        return -1;
    const uint32_t passCount = shader->getPassCount();
    const uint32_t slots = instance->getStreamSlotCount();
    for (uint32_t p = 0; p < passCount && p < max; ++p) {
        counts[p] = 0;
        const PD3DPass& pass = shader->getPass(p);
        const PShaderProgramCode* block = pass.maps.vertexBlock ? pass.maps.vertexBlock : pass.maps.fragmentBlock;
        if (!block)
            continue;
        PD3DProgram* program = static_cast<PD3DProgram*>(block->findPlatformProgram(getId()));
        // The input map exists only on a program object, so one is built here if the block has
        // none for this interface yet. The const_cast is needed because creation adds the object
        // to the block.
        if (!program)
            program = PD3DProgram::create(this, const_cast<PShaderProgramCode*>(block), nullptr);
        if (!program)
            continue;
        const uint32_t n = block->streamCount < program->streamCount() ? block->streamCount : program->streamCount();
        // A row holds 64 elements; a pass with more than 63 streams is left with a count of zero.
        if (n > 63)
            continue;
        for (uint32_t k = 0; k < n; ++k) {
            PD3DElementSource& element = passes[p][k];
            const uint32_t input = program->inputMap()[k];
            // The input map packs the usage in the low byte and the usage index in bits 16 to 23:
            // 0x00020005 gives usage 5, index 2. The element starts without a source, and stays so
            // when the stream is missing or misaligned.
            element = PD3DElementSource{nullptr, 37, 0, 0, plat::gfx::DeclUsage(input & 0xFF), uint8_t(input >> 16)};
            const uint32_t slot = k < pass.maps.streamMapCount ? pass.maps.streamMap[k] : ~0u;
            const PDataBlockStream* record = nullptr;
            PDataBlock* dataBlock = slot < slots ? slotBlock(instance, slot, &record) : nullptr;
            // Element offsets are whole words on the device: a stream a
            // file places otherwise leaves the pass without a declaration.
            if (!dataBlock || (record->offset & 3) != 0 || (record->stride & 3) != 0)
                continue;
            element.source = dataBlock;
            element.dataTypeId = record->dataType ? record->dataType->id : 37;
            element.stride = record->stride;
            element.offset = record->offset;
        }
        // The count includes elements without a source, so that index k remains the program's
        // stream number. Readers have to test the source of each element.
        counts[p] = n;
    }
    return int32_t(passCount);
}

/*
 * Feeds joint matrices to vertex shaders through two shader globals. The bind and reset functions
 * point a shader instance's parameter at a global; when that parameter is bound for a draw, the
 * global's provider runs its gather function on the render instance being drawn and writes the
 * rows to the program's registers. Both gathers emit three vec4 rows per joint and stop at
 * kSkinningConstantJoints, the limit the providers' scratch buffer is sized for.
 */
#include "engine/sceneasset/paSkinningParameters.h"

#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/paSkinnedRenderInstance.h"
#include "engine/sceneasset/model/CModel.h"

#include <cstring>

namespace {

constexpr const char* kSceneGlobalName = "ZADACgSkinningMatrices";
constexpr const char* kCharacterGlobalName = "SkinningMatrices";
constexpr float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

using Gather = int32_t (*)(const PRenderInstance*, float*);

// Uploads what its gather gives for the render instance being drawn, every
// register from the parameter's first on (the program's register map keeps
// no count past four; registers past the file are refused whole). The
// scratch is shared: drawing happens on the main thread alone.
template <Gather gather>
class SkinningProvider final : public PShaderGlobalProvider {
public:
    PResult bindSourceValue(const PShaderGlobal&, void*, void* target) override
    {
        const auto* at = static_cast<const PD3DProviderTarget*>(target);
        if (!at || !at->program || !at->renderInstance)
            return kPOk;
        // Holds 53 * 3 * 4 = 636 floats, one buffer per template instantiation. A gather that
        // returned more than kSkinningConstantRegisters would already have written past its end.
        static float scratch[kSkinningConstantRegisters * 4];
        const int32_t registers = gather(at->renderInstance, scratch);
        // A gather that returns 0 uploads nothing, so the registers keep what they held before
        // this draw.
        return registers > 0 ? at->program->writeRegisters(at->program->registerOf(at->parameter), scratch,
                                                           uint32_t(registers))
                             : kPOk;
    }
    // Only render instances bring matrices.
    PResult bindInstanceValue(const PShaderGlobal&, void*, void*) override { return kPOk; }
};

SkinningProvider<&gatherSceneSkinningMatrices> s_sceneProvider;
SkinningProvider<&gatherCharacterSkinningMatrices> s_characterProvider;
PShaderGlobal s_sceneGlobal{kSceneGlobalName, nullptr, &s_sceneProvider, 0};
PShaderGlobal s_characterGlobal{kCharacterGlobalName, nullptr, &s_characterProvider, 0};

PShaderGlobal* registered(PShaderGlobal* global)
{
    // Registers only when the name does not already lead to this very object, which is what lets
    // every accessor below call it again without adding a second entry.
    if (findRegisteredShaderGlobal(global->name) != global)
        registerShaderGlobal(global);
    return global;
}

// The instance's parameter of that name pointed at the global when it is a
// global parameter.
void bindGlobalParameter(PShaderInstance* instance, const char* name, PShaderGlobal* global)
{
    const PShaderParameterDefinition* definition = nullptr;
    // A null instance takes the same path as a missing parameter, index -1. A parameter of another
    // type is left alone, because only a custom one holds a pointer to a global.
    const int32_t index = instance ? instance->findParameter(name, 0, &definition) : -1;
    if (index >= 0 && definition && definition->type == kPParamCustom)
        instance->getValues().setCustom(index, global);
}

// The unused second argument is there to fit the callback that forEachRenderInstance takes.
void resetInstance(PRenderInstance* at, void*)
{
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    PShaderInstance* instance = at ? at->getShaderInstance() : nullptr;
    const PShaderGroup* group = instance ? instance->getShaderGroup() : nullptr;
    if (!group)
        return;
    for (int32_t p = 0; p < group->getParameterCount(); ++p) {
        const PShaderParameterDefinition* definition = group->getParameter(p);
        // Definitions may have no name, so that is tested before strcmp. The loop goes on after a
        // match, so each parameter of this name is handled.
        if (!definition->name || std::strcmp(definition->name, kSceneGlobalName) != 0)
            continue;
        if (definition->type == kPParamCustom)
            instance->getValues().setCustom(p, sceneSkinningMatricesGlobal());
        else
            instance->setMatrixParameter(p, kIdentity);
    }
}

} // namespace

void registerSkinningMatrixRenderData()
{
    registerSkinnedRenderInstanceClass();
    registered(&s_sceneGlobal);
    registered(&s_characterGlobal);
}

PShaderGlobal* sceneSkinningMatricesGlobal() { return registered(&s_sceneGlobal); }
PShaderGlobal* characterSkinningMatricesGlobal() { return registered(&s_characterGlobal); }

int32_t gatherCharacterSkinningMatrices(const PRenderInstance* instance, float* out)
{
    const paSkinnedRenderInstance* skinned = asSkinnedRenderInstance(instance);
    const bool hasPalette = skinned && skinned->getPalette();
    // Without a palette the count is the full 53, giving 159 registers of identity rows. With one,
    // a remap of 20 joints gives 60 registers and a remap of 70 is cut to 53 joints.
    const int32_t joints = !hasPalette ? kSkinningConstantJoints
                           : skinned->getRemapCount() < kSkinningConstantJoints ? skinned->getRemapCount()
                                                                                 : kSkinningConstantJoints;
    for (int32_t i = 0; i < joints; ++i) {
        // The -1 sends an instance without a palette down the identity path. With a palette of 30
        // entries, remap value 2 copies the 12 floats from float 24 on, while 30 or -5 gives the
        // identity.
        const int32_t joint = hasPalette ? skinned->getJointRemap()[i] : -1;
        const float* entry = joint >= 0 && joint < (hasPalette ? skinned->getPaletteCount() : 0)
                                 ? skinned->getPalette() + size_t(joint) * paSkinnedRenderInstance::kPaletteEntryFloats
                                 : kIdentityRows;
        std::memcpy(out + size_t(i) * 12, entry, sizeof kIdentityRows);
    }
    return joints * 3;
}

int32_t gatherSceneSkinningMatrices(const PRenderInstance* instance, float* out)
{
    const PSkinNode* skin = instance ? asSkinNode(instance->getOwningNode()) : nullptr;
    if (!skin)
        return 0;
    // The comparison is made unsigned, before the cast, so a huge joint count is capped rather
    // than turning negative.
    const int32_t joints = skin->getJointCount() < uint32_t(kSkinningConstantJoints) ? int32_t(skin->getJointCount())
                                                                                      : kSkinningConstantJoints;
    for (int32_t i = 0; i < joints; ++i)
        std::memcpy(out + size_t(i) * 12, skin->getSkinMatrix(uint32_t(i)), sizeof kIdentityRows);
    return joints * 3;
}

void resetSkinningMatrixParameters(CModel* model)
{
    if (PNode* root = model ? model->getRoot() : nullptr)
        forEachRenderInstance(root, &resetInstance, nullptr);
}

void resetSkinningMatrixParameters(PRenderInstance* instance) { resetInstance(instance, nullptr); }

void bindSkinningMatricesGlobal(PShaderInstance* instance)
{
    bindGlobalParameter(instance, kSceneGlobalName, sceneSkinningMatricesGlobal());
}

// The render instance goes unused: the provider takes the palette from whichever instance is being
// drawn, so the binding stays right when setPalette is called later.
void bindSkinningMatrices(PRenderInstance*, PShaderInstance* shaderInstance)
{
    bindGlobalParameter(shaderInstance, kCharacterGlobalName, characterSkinningMatricesGlobal());
}

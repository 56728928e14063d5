#include "engine/sceneasset/paSkinningParameters.h"

#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/model/CModel.h"

#include <cstring>

void resetSkinningMatrixParameters(CModel* model)
{
    PNode* root = model->getRoot();
    if (!root)
        return;
    forEachRenderInstance(root, [](PRenderInstance* at, void*) {
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        PShaderInstance* instance = at->getShaderInstance();
        const PShaderGroup* group = instance ? instance->getShaderGroup() : nullptr;
        if (!group)
            return;
        for (int32_t p = 0; p < group->getParameterCount(); ++p) {
            const PShaderParameterDefinition* definition = group->getParameter(p);
            if (definition->name && std::strcmp(definition->name, "ZADACgSkinningMatrices") == 0)
                instance->setMatrixParameter(p, kIdentity);
        }
    }, nullptr);
}

namespace {

constexpr const char* kSkinningGlobal = "ZADACgSkinningMatrices";

// Writes nothing: no actor's matrices are known to it.
class SkinningStandIn final : public PShaderGlobalProvider {
public:
    PResult bindSourceValue(const PShaderGlobal&, void*, void*) override { return kPOk; }
    PResult bindInstanceValue(const PShaderGlobal&, void*, void*) override { return kPOk; }
};

PShaderGlobal* skinningGlobal()
{
    if (PShaderGlobal* registered = findRegisteredShaderGlobal(kSkinningGlobal))
        return registered;
    static SkinningStandIn provider;
    static PShaderGlobal standIn{kSkinningGlobal, nullptr, &provider, 0};
    registerShaderGlobal(&standIn);
    return &standIn;
}

} // namespace

void bindSkinningMatricesGlobal(PShaderInstance* instance)
{
    const int32_t index = instance ? instance->findParameter(kSkinningGlobal, 0, nullptr) : -1;
    if (index >= 0)
        instance->getValues().setCustom(index, skinningGlobal());
}

#include "engine/sceneasset/paSkinningParameters.h"

#include "engine/scene/drawables/PRenderInstance.h"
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

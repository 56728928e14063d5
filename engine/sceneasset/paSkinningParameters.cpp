#include "engine/sceneasset/paSkinningParameters.h"

#include "engine/asset/scene/CModel.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"

#include <cstring>

void resetSkinningMatrixParameters(CModel* model)
{
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int32_t i = 0; i < model->getShaderInstanceCount(); ++i) {
        PShaderInstance* instance = model->getShaderInstance(i);
        const PShaderGroup* group = instance ? instance->getShaderGroup() : nullptr;
        if (!group)
            continue;
        for (int32_t p = 0; p < group->getParameterCount(); ++p) {
            const PShaderParameterDefinition* definition = group->getParameter(p);
            if (definition->name && std::strcmp(definition->name, "ZADACgSkinningMatrices") == 0)
                instance->setMatrixParameter(p, kIdentity);
        }
    }
}

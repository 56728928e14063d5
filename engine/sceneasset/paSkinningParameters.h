#pragma once
// The skinning-matrix parameters: the two shader globals through which
// skinned instances receive their joint matrices as vertex shader constants
// while they are drawn, and the walks that point a model's parameters at
// them. "ZADACgSkinningMatrices" serves the scene library's own skin nodes,
// "SkinningMatrices" the characters' skinned render instances
// (paSkinnedRenderInstance.h). At most 53 joints go through the constants
// of one draw.
#include <cstdint>

class CModel;
class PRenderInstance;
class PShaderInstance;
struct PShaderGlobal;

constexpr int32_t kSkinningConstantJoints = 53;
constexpr int32_t kSkinningConstantRegisters = kSkinningConstantJoints * 3;

// The skinned render instance's class and both globals, once at start-up,
// after the scene library has started and before any shader that reads the
// globals loads (a program constant named after a registered global is
// bound to it when its group loads). Repeating it is harmless.
void registerSkinningMatrixRenderData();
// The globals, registered first when they are not yet.
PShaderGlobal* sceneSkinningMatricesGlobal();
PShaderGlobal* characterSkinningMatricesGlobal();

// What the providers upload for the instance being drawn, as vec4
// registers into out (room for kSkinningConstantRegisters); the answer is
// the register count.
// "SkinningMatrices": without a palette (or for an instance that is not a
// skinned render instance) 53 identity 3x4 matrices; otherwise the palette
// entry of each remapped joint in order, at most 53. A remap entry outside
// the palette gives the identity rather than reading past it.
int32_t gatherCharacterSkinningMatrices(const PRenderInstance* instance, float* out);
// "ZADACgSkinningMatrices": the owning skin node's own matrices, at most 53
// joints; nothing for an instance of another kind of node.
int32_t gatherSceneSkinningMatrices(const PRenderInstance* instance, float* out);

// Every render instance drawn below the model's root whose shader instance
// has a "ZADACgSkinningMatrices" parameter: a global parameter is pointed at
// the provider; one its database declares as a plain matrix constant becomes
// the identity, so the model shows its bind pose.
void resetSkinningMatrixParameters(CModel* model);
// The same for one render instance.
void resetSkinningMatrixParameters(PRenderInstance* instance);
// The shader instance's "ZADACgSkinningMatrices" parameter, when it is a
// global one, pointed at the scene provider.
void bindSkinningMatricesGlobal(PShaderInstance* instance);
// The shader instance's "SkinningMatrices" parameter, when it is a global
// one, pointed at the character provider; the render instance it draws
// brings the palette.
void bindSkinningMatrices(PRenderInstance* instance, PShaderInstance* shaderInstance);

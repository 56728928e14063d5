#pragma once
// The skinning-matrix parameters of a model's shader instances.
class CModel;
class PShaderInstance;

// Every "ZADACgSkinningMatrices" parameter of the shader instances drawn
// below the model's root becomes the identity, so a model drawn before its
// first skinning update shows its bind pose.
void resetSkinningMatrixParameters(CModel* model);

// The instance's "ZADACgSkinningMatrices" parameter, when it has one, bound
// to the process-wide shader global of that name. Until the characters
// register the global that uploads an actor's matrices, a stand-in global
// is registered that writes nothing, so the program keeps its constants.
void bindSkinningMatricesGlobal(PShaderInstance* instance);

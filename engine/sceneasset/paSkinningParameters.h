#pragma once
// The skinning-matrix parameters of a model's shader instances.
class CModel;

// Every "ZADACgSkinningMatrices" parameter of the shader instances drawn
// below the model's root becomes the identity, so a model drawn before its
// first skinning update shows its bind pose.
void resetSkinningMatrixParameters(CModel* model);

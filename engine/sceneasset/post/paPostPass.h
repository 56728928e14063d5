#pragma once
// The passes of the post-processing library: one shader instance each in
// the library's temporary database, loaded from the shader group of the
// same name in "shaders/kupostprocessing.shader.pc.zada", with the indices
// of its standard parameters looked up once and the values of the cached
// ones kept beside them. The pass list is a contract with the shader data.
#include <cstdint>

class PShaderInstance;
class PRenderInterface;
class paReleasable;

// ORDER PASSES: kPostPassNames lists the shaders in this order.
enum paPostPassId : int32_t {
    kPassLinearZFog,
    kPassSmoothstepZFogToAlpha,
    kPassBlackToAlpha,
    kPassGaussianBlurXY,
    kPassGaussianBlurXTiled,
    kPassGaussianBlurYTiled,
    kPassGaussianBlurXYAlphaReject,
    kPassGaussianBlurXYAlphaRejectVarying,
    kPassGaussianBlurXYAlphaRejectVarying2,
    kPassGaussianBlurXAlphaRejectVaryingCheap,
    kPassGaussianBlurYAlphaRejectVaryingCheap,
    kPassSmoothstepDofBlend,
    kPassSimpleComposite,
    kPassSimpleCompositeInPlace,
    kPassCompositeCrowd,
    kPassApplyBloom,
    kPassFxaa,
    kPassFxaaTiled,
    kPassNonFxaaTiled,
    kPassSsaoMask,
    kPassSsdoMask,
    kPassSsaoCheapMask,
    kPassSsdoCheapMask,
    kPassSsaoBlurX,
    kPassSsaoBlurY,
    kPassClassifyPostInitial,
    kPassClassifyShadowInitial,
    kPassClassifyDownsample,
    kPassClassifyDilate,
    kPassSsaoUpsample,
    kPassSsaoApply,
    kPassSsaoApplyLinBlur,
    kPassSsaoUpsampleApply,
    kPassShadowApplyHiresMask,
    kPassShadowApplyLowresMask,
    kPassTwoBitResolve,
    kPassTwoBitReconstruction,
    kPassCopyColourAndDepth,
    kPassCopyDepth,
    kPassLinearDepthWithDepth,
    kPassSimpleTexture2, // the second pass of that shader: copies into the bound targets, the fallback
    kPassSimplerTexture,
    kPassCopyBlurry,
    kPassDilateLightmap,
    kPassFinalLightmap,
    kPassMinBlend,
    kPassThresholdOverlay,
    kPassBlockOut,
    kPassFisheye,
    kPassAlphaMaskFromDepth,
    kPassSmoothstepZFog,
    kPassSimpleTexture, // the first: copyTexture, the classification copies, the full-screen default
    kPassBlendTexture,
    kPassBlendTexturePma,
    kPassNonSsaoTiles,
    kPassDofTiles,
    kPassAlphaToStencil,
    kPassOcclusionTests,
    kPassDilate,
    kPassPlayerThumbnailFixAlpha,
    kPassHotSpot,
    kPassS5,
    kPassToneMapA, // eight slots of tone-map set A, then eight of set B
    kPassToneMapB = kPassToneMapA + 8,
    kPostPassCount = kPassToneMapB + 8,
};
static_assert(kPostPassCount == 78, "the library holds 78 passes");

constexpr int32_t kToneMapSlots = 8;
// The shader group each pass loads.
extern const char* const kPostPassNames[kPostPassCount];

// The standard parameters, looked up by name when a pass loads.
// ORDER PARAMS: kPostParamNames lists them in this order.
enum paPostParam : int32_t {
    kParamViewProjInv,
    kParamViewProj,
    kParamZClipParams,
    kParamBlurredTexture,
    kParamColourTexture,
    kParamDepthTexture,
    kParamTc0ScaleOffset,
    kParamTcGaussianOffset,
    kParamCompositeAmount,
    kParamThresholdProduct,
    kParamThresholdCutoff,
    kParamSaturation,
    kPostParamCount,
};
extern const char* const kPostParamNames[kPostParamCount];

struct paPostPass {
    PShaderInstance* shader = nullptr; // lifetime: the library's temporary database, which outlives its passes
    int32_t index[kPostParamCount];
    // What the cached parameters were last set to.
    float tc0ScaleOffset[4] = {1, 1, 0, 0};
    float tcGaussianOffset[4] = {0, 0, 0, 0};
    float compositeAmount = 0;
    float thresholdProduct[4] = {0, 0, 0, 0};
    // Only floats are passed, so the cache holds a float (never a pointer).
    float thresholdCutoff = 0;
    float saturation = 0;

    paPostPass() { clearIndices(); }
    void clearIndices()
    {
        for (int32_t& i : index)
            i = -1;
    }
    // Indices from the shader's group, and "tc0ScaleOffset" (1, 1, 0, 0).
    void load(PShaderInstance* instance);
    bool has(paPostParam param) const { return index[param] >= 0; }
    // Whether the pass has a shader group to draw.
    bool drawable() const;

    void setTc0ScaleOffset(float x, float y, float z, float w);
    void setTcGaussianOffset(float x, float y, float z, float w);
    void setCompositeAmount(float value);
    void setThresholdProduct(float x, float y, float z, float w);
    void setThresholdCutoff(float value);
    void setSaturation(float value);
    // (1, 1, 0.5 / width, 0.5 / height): pixel centres onto texel centres.
    void setTexelOffset(int32_t width, int32_t height);
    // A standard texture parameter; null clears it.
    void setTexture(paPostParam param, paReleasable* texture);
    void setVec4(paPostParam param, const float value[4]);
};

// Parameters a pass looks up by name when it is drawn (those only one
// operation sets). Nothing when the shader lacks the name.
void setPassVec4(PShaderInstance* shader, const char* name, float x, float y, float z, float w);
void setPassFloat(PShaderInstance* shader, const char* name, float value);
// null clears the parameter.
void setPassTexture(PShaderInstance* shader, const char* name, paReleasable* texture);

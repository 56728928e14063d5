/*
 * Turns the passes' parameter names into indices and writes values through them. load resolves the
 * standard names once per pass, leaving -1 for a name the shader lacks, and the setters test that
 * index before they touch the shader. Setters for cached parameters also store what they send, so
 * the cache and the shader instance move together. The setPass functions at the end look a name up
 * at each call and work on an instance without its pass. The two name tables are indexed by the
 * header's enums, so their order has to match.
 */
#include "engine/sceneasset/post/paPostPass.h"

#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"

// ORDER PASSES
const char* const kPostPassNames[kPostPassCount] = {
    "kupostprocessing_linearzfog",
    "kupostprocessing_smoothstepzfogtoalpha",
    "kupostprocessing_blacktoalpha",
    "kupostprocessing_gaussianblurxy",
    "kupostprocessing_gaussianblurxtiled",
    "kupostprocessing_gaussianblurytiled",
    "kupostprocessing_gaussianblurxyalphareject",
    "kupostprocessing_gaussianblurxyalpharejectvarying",
    "kupostprocessing_gaussianblurxyalpharejectvarying2",
    "kupostprocessing_gaussianblurxalpharejectvaryingcheap",
    "kupostprocessing_gaussianbluryalpharejectvaryingcheap",
    "kupostprocessing_smoothstepdofblend",
    "kupostprocessing_simplecomposite",
    "kupostprocessing_simplecompositeinplace",
    "kupostprocessing_compositecrowd",
    "kupostprocessing_applybloom",
    "kupostprocessing_fxaa",
    "kupostprocessing_fxaatiled",
    "kupostprocessing_nonfxaatiled",
    "kupostprocessing_ssaomask",
    "kupostprocessing_ssdomask",
    "kupostprocessing_ssaocheapmask",
    "kupostprocessing_ssdocheapmask",
    "kupostprocessing_ssaoblurx",
    "kupostprocessing_ssaoblury",
    "kupostprocessing_classifypostinitial",
    "kupostprocessing_classifyshadowinitial",
    "kupostprocessing_classifydownsample",
    "kupostprocessing_classifydilate",
    "kupostprocessing_ssaoupsample",
    "kupostprocessing_ssaoapply",
    "kupostprocessing_ssaoapplylinblur",
    "kupostprocessing_ssaoupsampleapply",
    "kupostprocessing_shadowapplyhiresmask",
    "kupostprocessing_shadowapplylowresmask",
    "kupostprocessing_twobitresolve",
    "kupostprocessing_twobitreconstruction",
    "kupostprocessing_copycolouranddepth",
    "kupostprocessing_copydepth",
    "kupostprocessing_lineardepth_withdepth",
    "kupostprocessing_simpletexture",
    "kupostprocessing_simplertexture",
    "kupostprocessing_copyblurry",
    "kupostprocessing_dilatelightmap",
    "kupostprocessing_finallightmap",
    "kupostprocessing_minblend",
    "kupostprocessing_thesholdoverlay",
    "kupostprocessing_blockout",
    "kupostprocessing_fisheye",
    "kupostprocessing_alphamaskfromdepth",
    "kupostprocessing_smoothstepzfog",
    "kupostprocessing_simpletexture",
    "kupostprocessing_blendtexture",
    "kupostprocessing_blendtexturepma",
    "kupostprocessing_nonssaotiles",
    "kupostprocessing_doftiles",
    "kupostprocessing_alphatostencil",
    "kupostprocessing_occlusiontests",
    "kupostprocessing_dilate",
    "kupostprocessing_playerthumbnail_fixalpha",
    "kupostprocessing_hotspot",
    "kupostprocessing_s5",
    // set A
    "kupostprocessing_tonemap_gammaonly",
    "kupostprocessing_tonemap_reinhard",
    "kupostprocessing_tonemap_filmic",
    "kupostprocessing_tonemap_reinhardg",
    "kupostprocessing_tonemap_filmicg",
    "kupostprocessing_tonemap_reinhard_screenshot",
    "kupostprocessing_tonemap_filmic_screenshot",
    "kupostprocessing_tonemap_playerthumbnail",
    // set B, slot for slot
    "kupostprocessing_tonemap_gammaonly",
    "kupostprocessing_tonemap_reinhard_debug",
    "kupostprocessing_tonemap_filmic_debug",
    "kupostprocessing_tonemap_reinhard_debug",
    "kupostprocessing_tonemap_filmic_debug",
    "kupostprocessing_tonemap_reinhard_screenshot",
    "kupostprocessing_tonemap_filmic_screenshot",
    "kupostprocessing_tonemap_playerthumbnail",
};

// ORDER PARAMS
const char* const kPostParamNames[kPostParamCount] = {
    "PostFX_ViewProjInv", "PostFX_ViewProj",  "PostFX_ZClipParams", "blurredTexture",
    "colourTexture",      "depthTexture",     "tc0ScaleOffset",     "tcGaussianOffset",
    "compositeAmount",    "ThresholdProduct", "ThresholdCutoff",    "saturation",
};

// The shader group must already be set on the instance, because the look-ups run here and are not
// repeated later; loadPass sets it first. A null instance is accepted: the indices stay at -1 and
// the setters then return without using shader.
void paPostPass::load(PShaderInstance* instance)
{
    shader = instance;
    clearIndices();
    if (instance)
        for (int32_t p = 0; p < kPostParamCount; ++p)
            index[p] = instance->findParameter(kPostParamNames[p], 0, nullptr);
    // Has to follow the look-ups, since the setter returns at once while the index is -1. A pass
    // drawn before anyone sets a texel offset thus has scale 1 and offset 0.
    setTc0ScaleOffset(1, 1, 0, 0);
}

// A pass can hold an instance without a group: loadPass makes the instance even when the shader
// database has no group of that name. Testing shader alone would not tell whether there is
// anything to draw.
bool paPostPass::drawable() const { return shader && shader->getShaderGroup(); }

namespace {

void store4(float* cache, float x, float y, float z, float w)
{
    cache[0] = x;
    cache[1] = y;
    cache[2] = z;
    cache[3] = w;
}

} // namespace

// The index test also covers a missing shader, because load leaves the indices at -1 for a null
// instance. This writes to the shader without updating the cached copies, so cached parameters go
// through their own setters.
void paPostPass::setVec4(paPostParam param, const float value[4])
{
    if (index[param] >= 0)
        shader->setVec4ByIndex(index[param], value);
}

void paPostPass::setTc0ScaleOffset(float x, float y, float z, float w)
{
    // Returning before the store means that a value the shader cannot take is not recorded as
    // sent. The other cached setters keep the same order.
    if (index[kParamTc0ScaleOffset] < 0)
        return;
    store4(tc0ScaleOffset, x, y, z, w);
    setVec4(kParamTc0ScaleOffset, tc0ScaleOffset);
}

void paPostPass::setTcGaussianOffset(float x, float y, float z, float w)
{
    if (index[kParamTcGaussianOffset] < 0)
        return;
    store4(tcGaussianOffset, x, y, z, w);
    setVec4(kParamTcGaussianOffset, tcGaussianOffset);
}

void paPostPass::setCompositeAmount(float value)
{
    if (index[kParamCompositeAmount] < 0)
        return;
    compositeAmount = value;
    shader->setFloatByIndex(index[kParamCompositeAmount], value);
}

void paPostPass::setThresholdProduct(float x, float y, float z, float w)
{
    if (index[kParamThresholdProduct] < 0)
        return;
    store4(thresholdProduct, x, y, z, w);
    setVec4(kParamThresholdProduct, thresholdProduct);
}

void paPostPass::setThresholdCutoff(float value)
{
    if (index[kParamThresholdCutoff] < 0)
        return;
    thresholdCutoff = value;
    shader->setFloatByIndex(index[kParamThresholdCutoff], value);
}

void paPostPass::setSaturation(float value)
{
    if (index[kParamSaturation] < 0)
        return;
    saturation = value;
    shader->setFloatByIndex(index[kParamSaturation], value);
}

void paPostPass::setTexelOffset(int32_t width, int32_t height)
{
    // For a 1280 by 720 texture the offsets are 0.5 / 1280 = 0.00039 and 0.5 / 720 = 0.00069, half
    // a texel on each axis. Both sizes must be above zero, as they are divisors.
    setTc0ScaleOffset(1, 1, 0.5f / float(width), 0.5f / float(height));
}

void paPostPass::setTexture(paPostParam param, paReleasable* texture)
{
    if (index[param] < 0)
        return;
    if (texture)
        shader->getValues().setTextureValue(index[param], texture, nullptr, 0);
    else
        shader->getValues().clearValue(index[param]);
}

// Costs a name look-up per call, where a pass's own setters use a stored index. It also bypasses
// the caches in paPostPass: writing tc0ScaleOffset this way changes the shader but leaves the
// pass's copy as it was.
void setPassVec4(PShaderInstance* shader, const char* name, float x, float y, float z, float w)
{
    if (!shader)
        return;
    const float value[4] = {x, y, z, w};
    const int32_t index = shader->findParameter(name, 0, nullptr);
    if (index >= 0)
        shader->setVec4ByIndex(index, value);
}

void setPassFloat(PShaderInstance* shader, const char* name, float value)
{
    if (!shader)
        return;
    const int32_t index = shader->findParameter(name, 0, nullptr);
    if (index >= 0)
        shader->setFloatByIndex(index, value);
}

void setPassTexture(PShaderInstance* shader, const char* name, paReleasable* texture)
{
    if (!shader)
        return;
    // The name is resolved before the texture is looked at, so on a shader that lacks the
    // parameter neither a texture nor null has any effect.
    const int32_t index = shader->findParameter(name, 0, nullptr);
    if (index < 0)
        return;
    if (texture)
        shader->getValues().setTextureValue(index, texture, nullptr, 0);
    else
        shader->getValues().clearValue(index);
}

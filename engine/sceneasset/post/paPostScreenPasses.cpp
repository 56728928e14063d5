// The passes that produce or finish the displayed image: the tone map with
// its curves, film grain, vignette and debug overlay, the player thumbnail's
// tone map and alpha fix, FXAA, the fisheye lens, the hot-spot view, the
// "s5" blur, the dilation and the crowd composite.
#include "engine/core/math/random/paRandom.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/post/CToneMapSettings.h"
#include "engine/sceneasset/post/paPostProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// False until either seeding route has run; it keeps nextGrain from replacing a seed that
// seedFilmGrain set earlier.
bool s_grainSeeded = false;
Random s_grain;

// Seeds lazily on the first draw, then advances the one generator that every toneMap call with a
// noise texture shares. There is no locking, so it relies on the library's render-thread rule.
int32_t nextGrain()
{
    if (!s_grainSeeded) {
        s_grain = Random::fromClock();
        s_grainSeeded = true;
    }
    return s_grain.nextInt31();
}

} // namespace

void paPostProcessing::seedFilmGrain(int32_t seed)
{
    // Replaces the generator even when it is already running, so passing the same seed again
    // restarts the same sequence of angles.
    s_grain = Random(seed);
    s_grainSeeded = true;
}

// The result is an offset added to both kPassToneMapA and kPassToneMapB. Screenshot wins over
// noise: Reinhard with both gives 5, not 3. The gamma-only curve has a single variant and ignores
// both flags. kCopy also falls to -1, so toneMap has to handle it before asking for a slot.
int32_t paPostProcessing::toneMapSlot(int32_t type, bool noise, bool screenshot)
{
    switch (type) {
    case CToneMapSettings::kGammaOnly: return 0;
    case CToneMapSettings::kReinhard: return screenshot ? 5 : (noise ? 3 : 1);
    case CToneMapSettings::kFilmic: return screenshot ? 6 : (noise ? 4 : 2);
    default: return -1;
    }
}

namespace {

// The size toneMap draws at: the target's, else the bound or back buffer's.
void bindToneMapTarget(PRenderInterface* ri, CTexture2* target, CTexture2** bound)
{
    ri->resetRenderTargets();
    int32_t width = 0, height = 0, third = 0;
    // With no target, *bound is left alone, so m_boundColour keeps its earlier value, and the size
    // comes from the render interface instead.
    if (target) {
        *bound = target;
        ri->setRenderTarget(0, target, 0, 0);
        width = target->getWidth();
        height = target->getHeight();
    } else {
        ri->getTargetSize(&width, &height, &third);
    }
    ri->setViewport(0, 0, width, height);
    // A full-screen draw must cover every pixel, whatever depth an earlier pass left behind.
    ri->setDepthTest(false, kPCompareLess);
}

} // namespace

// Draws the pass A shader of the chosen slot and, with debugDraw, the pass B shader of the same
// slot on top. The target is bound before any early return, so it stays bound even when nothing is
// drawn.
void paPostProcessing::toneMap(CTexture2* target, CTexture2* source, CTexture2* luminance, CTexture2* noise,
                               const CToneMapSettings& settings, int32_t orientation, bool screenshot,
                               const float tileCorners[4])
{
    PRenderInterface* ri = m_services.renderInterface;
    bindToneMapTarget(ri, target, &m_boundColour);
    // Tested ahead of the slot lookup, which would return -1 and skip the draw. The copy lands in
    // the target bound just above.
    if (settings.filmic == CToneMapSettings::kCopy) {
        copyToBound(source, orientation);
        return;
    }
    const int32_t slot = toneMapSlot(settings.filmic, noise != nullptr, screenshot);
    // No other curve mode names a slot: the frame keeps what was bound.
    if (slot < 0)
        return;
    paPostPass& a = m_passes[kPassToneMapA + slot];
    paPostPass& b = m_passes[kPassToneMapB + slot];
    a.setTexelOffset(source->getWidth(), source->getHeight());
    b.setTexelOffset(source->getWidth(), source->getHeight());
    if (noise) {
        setPassTexture(a.shader, "noise", noise);
        a.setSaturation(0.175f);
        setPassVec4(a.shader, "noiseUVScale", 3.0f / float(noise->getWidth()), 3.0f / float(noise->getHeight()), 0, 0);
        // Whole steps of 0 to 359 are spread over half a turn, not a full one: a remainder of 180
        // gives 180 / 360 * pi = pi / 2, sent as about (1, 0, 0, -1). A new angle is drawn on each
        // call, so the grain changes from frame to frame.
        const float angle = float(nextGrain() % 360) / 360.0f * 3.1415927f;
        a.setTcGaussianOffset(std::sin(angle), std::cos(angle), std::cos(angle), -std::sin(angle));
    }
    // maxLum must differ from minLum, because the reciprocal is sent too: 0.5 and 4.5 give a range
    // of 4 and a "lumRange" of (0.5, 0.25, 4, 0).
    const float range = settings.maxLum - settings.minLum;
    float params1[4], params2[4];
    if (settings.filmic == CToneMapSettings::kReinhard) {
        const float reinhard[4] = {0, settings.G, 0, settings.white};
        std::copy(reinhard, reinhard + 4, params1);
        // Cleared so that no filmic constants from an earlier call stay in the shader.
        std::fill(params2, params2 + 4, 0.0f);
    } else {
        // The gamma-only curve takes this branch as well, so filmicCurve(white) and F must be
        // non-zero for it too.
        const CToneMapSettings& s = settings;
        // The first value is a normalising factor: multiplying the curve's result at white by it
        // gives 1.
        const float filmic1[4] = {1.0f / s.filmicCurve(s.white), s.A, s.B, s.white};
        // Products that depend only on the settings are worked out once here. With D = 0.2, E =
        // 0.02 and F = 0.3, the last three values are 0.06, -0.056 and about -0.933.
        const float filmic2[4] = {s.B * s.C, s.D * s.F, s.D * s.E - s.D * s.F, (s.E - s.F) / s.F};
        std::copy(filmic1, filmic1 + 4, params1);
        std::copy(filmic2, filmic2 + 4, params2);
    }
    for (paPostPass* pass : {&a, &b}) {
        pass->setTexture(kParamColourTexture, source);
        // The luminance is one texel read point-sampled: the group default's
        // sampler state serves.
        pass->setTexture(kParamBlurredTexture, luminance);
        setPassTexture(pass->shader, "lut", settings.clut);
        setPassVec4(pass->shader, "lumRange", settings.minLum, 1.0f / range, range, 0);
        setPassVec4(pass->shader, "ToneMapParams1", params1[0], params1[1], params1[2], params1[3]);
        setPassVec4(pass->shader, "ToneMapParams2", params2[0], params2[1], params2[2], params2[3]);
    }
    setPassVec4(a.shader, "VignetteParams", settings.vignetteRange, settings.vignetteSkew, settings.vignetteOffset,
                settings.vignetteIntensity);
    // Otherwise the shader keeps the corners from the last call that set them.
    if (screenshot && tileCorners)
        setPassVec4(a.shader, "screenshotTileCorners", tileCorners[0], tileCorners[1], tileCorners[2],
                    tileCorners[3]);
    drawWith(m_fullScreen[orientation & 1], a.shader);
    if (settings.debugDraw) {
        // Depth is attached only after the main draw, for the overlay. Both records are updated
        // with it, and the target is still bound on return.
        m_boundDepth = m_sceneDepth = m_depthTarget;
        ri->setDepthTarget(m_depthTarget, 0, 0);
        drawWith(m_fullScreen[orientation & 1], b.shader);
    }
}

void paPostProcessing::toneMapPlayerThumbnail(CTexture2* target, CTexture2* source, int32_t orientation)
{
    bindToneMapTarget(m_services.renderInterface, target, &m_boundColour);
    // Slot 7 lies beyond the 0 to 6 that toneMapSlot can return, so no curve setting selects the
    // thumbnail shader.
    paPostPass& a = m_passes[kPassToneMapA + 7];
    paPostPass& b = m_passes[kPassToneMapB + 7];
    for (paPostPass* pass : {&a, &b}) {
        pass->setTexelOffset(source->getWidth(), source->getHeight());
        pass->setTexture(kParamColourTexture, source);
    }
    drawWith(m_fullScreen[orientation & 1], a.shader);
}

// Works in two draws: source is tone mapped into scratch, then the fix shader reads scratch as its
// colour and the untouched source as "blurredTexture" and writes target. The contents of scratch,
// target and depth are all cleared on the way.
void paPostProcessing::playerThumbnailFixAlpha(CTexture2* target, CTexture2* source, CTexture2* scratch,
                                               CTexture2* depth, float clearAlpha, bool orientationFlag)
{
    PRenderInterface* ri = m_services.renderInterface;
    const uint32_t all = PRenderInterface::kClearColour | PRenderInterface::kClearDepth | PRenderInterface::kClearStencil;
    ri->setDepthTarget(depth, 0, 0);
    ri->setRenderTarget(0, scratch, 0, 0);
    ri->clear(all);
    paPostPass& thumbnail = m_passes[kPassToneMapA + 7];
    thumbnail.setTexelOffset(scratch->getWidth(), scratch->getHeight());
    thumbnail.setTexture(kParamColourTexture, source);
    drawWith(m_fullScreen[1], thumbnail.shader);
    // The next draw samples scratch, so it must stop being the render target first. The depth
    // target is then bound again for the second draw.
    unbindAll();
    ri->setDepthTarget(depth, 0, 0);
    ri->setRenderTarget(0, target, 0, 0);
    ri->setClearColor(0, 0, 0, clearAlpha);
    ri->clear(all);
    paPostPass& fix = m_passes[kPassPlayerThumbnailFixAlpha];
    // If the fix pass has no shader, this is the plain copy, which puts the tone-mapped scratch
    // into target without the alpha step.
    PShaderInstance* shader = shaderOrFallback(kPassPlayerThumbnailFixAlpha);
    setTexelOffset(shader, target);
    setPassTexture(shader, "colourTexture", scratch);
    fix.setTexture(kParamBlurredTexture, source);
    // The flag is inverted: true picks geometry 0 and false picks geometry 1, the one the first
    // draw used.
    drawWith(m_fullScreen[orientationFlag ? 0 : 1], shader);
    unbindAll();
}

// Without tileClass, one full-screen pass does the work. With it, the tile geometry is drawn with
// the FXAA shader and, unless onlyFxaaTiles is set, once more with the non-FXAA shader.
CTexture2* paPostProcessing::fxaa(CTexture2* destination, CTexture2* source, bool onlyFxaaTiles,
                                  CTexture2* tileClass, int32_t orientation)
{
    const int32_t passId = tileClass ? kPassFxaaTiled : kPassFxaa;
    paPostPass& pass = m_passes[passId];
    const float w = float(source->getWidth()), h = float(source->getHeight());
    pass.setTexelOffset(source->getWidth(), source->getHeight());
    pass.setTcGaussianOffset(1 / w, 1 / h, 0, 0);
    setPassVec4(pass.shader, "rcpFrame", 1 / w, 1 / h, 0, 0);
    // Offsets of two texels and half a texel: a 1280 x 720 source gives 0.0015625 and 0.000390625
    // for the width.
    setPassVec4(pass.shader, "rcpFrameOpt", 2 / w, 2 / h, 0.5f / w, 0.5f / h);
    if (!tileClass)
        return runPass(passId, destination, source, orientation);
    paPostPass& rest = m_passes[kPassNonFxaaTiled];
    setPassTexture(pass.shader, "tileClass", tileClass);
    setPassTexture(rest.shader, "tileClass", tileClass);
    // bindSourceAndDepth below serves only the FXAA pass, so this second pass gets its source
    // here.
    rest.setTexture(kParamColourTexture, source);
    rest.setTexelOffset(source->getWidth(), source->getHeight());
    bindColour(destination);
    bindSourceAndDepth(pass, source);
    drawWith(m_tiles[orientation & 1], pass.shader);
    if (!onlyFxaaTiles)
        drawWith(m_tiles[orientation & 1], rest.shader);
    return destination;
}

// Takes over source: it goes back to the pool before the return, so the caller must not use it
// afterwards and owns the returned target instead.
CTexture2* paPostProcessing::fisheye(CTexture2* source, float x, float y, float z, int32_t orientation)
{
    paPostPass& pass = m_passes[kPassFisheye];
    if (m_boundColour)
        pass.setTexelOffset(m_boundColour->getWidth(), m_boundColour->getHeight());
    // The vector must not be zero, since its length is a divisor. (3, 0, 4) has length 5 and is
    // sent as (0.6, 0, 0.8).
    const float length = std::sqrt(x * x + y * y + z * z);
    pass.setThresholdProduct(x / length, y / length, z / length, 0);
    pass.setThresholdCutoff(0);
    CTexture2* target = m_services.pool->acquire(source->getWidth(), source->getHeight(), source->getFormat(), false);
    bindColour(target);
    bindSourceAndDepth(pass, source);
    drawWith(m_fullScreen[orientation & 1], pass.shader);
    // Released only after the draw that samples it.
    m_services.pool->release(source);
    return target;
}

void paPostProcessing::hotSpot(CTexture2* target, CTexture2* source, CTexture2* depth, const float points[8][4],
                               int32_t orientation, float hotSpotDepth)
{
    unbindAll();
    m_boundColour = target;
    // Depth is sampled as a texture in this pass, so it is not bound as a target.
    m_boundDepth = nullptr;
    PRenderInterface* ri = m_services.renderInterface;
    ri->setRenderTarget(0, target, 0, 0);
    setColourOnlyStates();
    paPostPass& pass = m_passes[kPassHotSpot];
    pass.setTexelOffset(source->getWidth(), source->getHeight());
    pass.setTexture(kParamColourTexture, source);
    pass.setTexture(kParamDepthTexture, depth);
    for (int32_t i = 0; i < 8; ++i) {
        char name[16];
        // Shader names count from 1: points[0] goes to "hotspotPoint1" and points[7] to
        // "hotspotPoint8", which fits the buffer with its terminator.
        std::snprintf(name, sizeof name, "hotspotPoint%d", int(i + 1));
        setPassVec4(pass.shader, name, points[i][0], points[i][1], points[i][2], points[i][3]);
    }
    setPassFloat(pass.shader, "hotspotDepth", hotSpotDepth);
    // The states are written into the shader group's own passes and stay there after the draw. An
    // undrawable pass yields no group and skips the loop.
    if (PShaderGroup* group = pass.drawable() ? pass.shader->getShaderGroup() : nullptr) {
        for (int32_t p = 0; p < group->getPassCount(); ++p) {
            group->getPass(p).setDepthTest(0, kPCompareLess);
            group->getPass(p).setDepthMask(0);
        }
    }
    drawWith(m_fullScreen[orientation & 1], pass.shader);
}

// Three rounds of a vertical step from image to scratch and a horizontal step back. The last round
// writes finalDestination instead, so image is overwritten and ends up holding the result of two
// rounds.
void paPostProcessing::blurS5(CTexture2* finalDestination, CTexture2* image, CTexture2* scratch, CTexture2* depth,
                              float cutoff, float step, int32_t orientation)
{
    PRenderInterface* ri = m_services.renderInterface;
    unbindAll();
    paPostPass& pass = m_passes[kPassS5];
    pass.setTexelOffset(image->getWidth(), image->getHeight());
    pass.setTexture(kParamDepthTexture, depth);
    // The normalised zero vector is no number: zeros go instead.
    pass.setThresholdProduct(0, 0, 0, 0);
    pass.setThresholdCutoff(cutoff);
    // Divides by the aspect ratio so both steps span the same number of pixels: at 1280 x 640 a
    // step of 0.01 gives k = 0.005, and both come to 6.4 pixels.
    const float k = step / (float(image->getWidth()) / float(image->getHeight()));
    for (int32_t round = 0; round < 3; ++round) {
        ri->setRenderTarget(0, scratch, 0, 0);
        setColourOnlyStates();
        pass.setTexture(kParamColourTexture, image);
        pass.setTcGaussianOffset(0, step, 0, 0);
        drawWith(m_fullScreen[orientation & 1], pass.shader);
        // Scratch is about to be read, so it may not remain the render target.
        unbindAll();
        ri->setRenderTarget(0, round == 2 ? finalDestination : image, 0, 0);
        setColourOnlyStates();
        pass.setTexture(kParamColourTexture, scratch);
        pass.setTcGaussianOffset(k, 0, 0, 0);
        drawWith(m_fullScreen[orientation & 1], pass.shader);
        // The final destination stays bound after the last round; earlier rounds unbind image
        // because the next one samples it.
        if (round < 2)
            unbindAll();
    }
}

void paPostProcessing::dilate(CTexture2* destination, CTexture2* source)
{
    static const float kClear[4] = {0, 0, 0, 0};
    paPostPass& pass = m_passes[kPassDilate];
    pass.setTexelOffset(destination->getWidth(), destination->getHeight());
    setPassVec4(pass.shader, "rcpFrame", 1.0f / float(source->getWidth()), 1.0f / float(source->getHeight()), 0, 0);
    setPassTexture(pass.shader, "pointTexture", source);
    bindColour(destination, kClear);
    bindSourceAndDepth(pass, source);
    drawWith(m_fullScreen[1], pass.shader);
    // Drops the reference so the shader does not keep source hooked after the pass, when it may be
    // released or drawn into.
    setPassTexture(pass.shader, "pointTexture", nullptr);
}

// Draws over target without clearing it, reading the two point textures.
void paPostProcessing::compositeCrowd(CTexture2* target, CTexture2* point, CTexture2* point2, int32_t orientation)
{
    PRenderInterface* ri = m_services.renderInterface;
    m_boundColour = target;
    ri->setRenderTarget(0, target, 0, 0);
    PShaderInstance* shader = shaderOrFallback(kPassCompositeCrowd);
    setTexelOffset(shader, target);
    setPassTexture(shader, "pointTexture", point);
    setPassTexture(shader, "pointTexture2", point2);
    drawWith(m_fullScreen[orientation & 1], shader);
    // Leaves the alpha test off for whatever is drawn next.
    ri->setAlphaTest(false, kPCompareAlways, 0.0f);
}

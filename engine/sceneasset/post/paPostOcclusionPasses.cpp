// The passes that work per screen tile or on special inputs: the tile
// classification chain, the ambient-occlusion mask, blur, upsample and
// apply, the shadow masks and tiled blurs, the light-map bake passes and
// the lens flare's occlusion tests.
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/post/CSsaoParams.h"
#include "engine/sceneasset/post/paPostGeometry.h"
#include "engine/sceneasset/post/paPostProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Shrinks the source step by step to one texel per screen tile, dilates that grid once, and copies
// it to a float target. A 640 x 480 source with 20 x 20 tiles goes through 320 x 240, 160 x 120,
// 80 x 60, 40 x 30 and 20 x 20, then the dilation at 20 x 20. The returned target and the optional
// power-of-two one come from the pool and are not released here, so the caller has to release
// them.
CTexture2* paPostProcessing::classifyDownsample(int32_t initialPass, CTexture2* source, bool restore,
                                                CTexture2** powerOfTwo, bool float16, int32_t orientation,
                                                bool libraryTiles)
{
    CRendertargetPool* pool = m_services.pool;
    // The library's own tile counts apply when the result is to line up with its tile meshes;
    // otherwise the counts come from the source's size, rounded up.
    const int32_t columns = libraryTiles ? m_tilesX : postTilesX(source->getWidth());
    const int32_t rows = libraryTiles ? m_tilesY : postTilesY(source->getHeight());
    setPassVec4(m_passes[kPassClassifyDilate].shader, "rcpFrame", 1.0f / float(columns), 1.0f / float(rows), 0, 0);
    // Read before any of the binds below, so that the restore at the end gets the depth that was
    // bound on entry.
    CTexture2* entryDepth = m_boundDepth;
    CTexture2* current = source;
    int32_t w = source->getWidth(), h = source->getHeight();
    bool reached = false;
    for (int32_t iteration = 0;; ++iteration) {
        // Takes the flag from the previous round, which puts the dilation one step after a side
        // has reached its tile count.
        const bool last = reached;
        // The clamp keeps a halved side from falling below the tile count: in the example above,
        // 30 rows would halve to 15 but stay at 20.
        w = std::max(w / 2, columns);
        h = std::max(h / 2, rows);
        reached = w == columns || h == rows;
        CTexture2* next = pool->acquire(w, h, kTexA8R8G8B8, false);
        // The first step uses the caller's classifying shader on the full image; the steps after
        // it only combine results that are already classified.
        const int32_t passId = last ? kPassClassifyDilate : (iteration == 0 ? initialPass : kPassClassifyDownsample);
        paPostPass& pass = m_passes[passId];
        if (last)
            setPassTexture(pass.shader, "pointTexture", current);
        pass.setTexelOffset(w, h);
        bindColour(next);
        bindSourceAndDepth(pass, current);
        drawWith(m_fullScreen[orientation & 1], pass.shader);
        // An intermediate target can go back to the pool once the next one has been drawn from it,
        // so the loop holds at most two. The source belongs to the caller and is never released
        // here.
        if (current != source)
            pool->release(current);
        current = next;
        if (last)
            break;
    }
    paPostPass& copy = m_passes[kPassSimpleTexture];
    CTexture2* result = pool->acquire(current->getWidth(), current->getHeight(), kTexFloat32, false);
    copy.setTexelOffset(result->getWidth(), result->getHeight());
    bindColour(result);
    bindSourceAndDepth(copy, current);
    drawWith(m_fullScreen[orientation & 1], copy.shader);
    if (powerOfTwo) {
        // The grid is stretched over the whole larger target, 20 x 20 over 32 x 32 for instance,
        // so coordinates from 0 to 1 still address the same tiles.
        const int32_t pw = int32_t(nextPowerOfTwo(uint32_t(current->getWidth())));
        const int32_t ph = int32_t(nextPowerOfTwo(uint32_t(current->getHeight())));
        CTexture2* square = pool->acquire(pw, ph, float16 ? kTexFloat16 : kTexA8R8G8B8, float16);
        copy.setTexelOffset(pw, ph);
        bindColour(square);
        bindSourceAndDepth(copy, current);
        drawWith(m_fullScreen[orientation & 1], copy.shader);
        *powerOfTwo = square;
    }
    // Released only now because both copies above read from it.
    pool->release(current);
    // Makes the source the render target again, together with the entry depth. Without restore,
    // the caller must bind its own targets before drawing.
    if (restore)
        setSceneTargets(source, entryDepth);
    return result;
}

CTexture2* paPostProcessing::classifyPost(CTexture2* source, CTexture2** powerOfTwo, bool float16,
                                          const float zPlane[2], const float weights[4], float cutoff, bool restore,
                                          int32_t orientation, float minLuminance, float maxLuminance)
{
    paPostPass& pass = m_passes[kPassClassifyPostInitial];
    setPassVec4(pass.shader, "classify_zplane", zPlane[0], zPlane[1], 0, 0);
    // Passes the minimum, the reciprocal of the range and the range: luminances 0.5 to 2.5 give
    // (0.5, 0.5, 2). The two limits must differ, or the reciprocal is not finite.
    setPassVec4(pass.shader, "lumRange", minLuminance, 1.0f / (maxLuminance - minLuminance),
                maxLuminance - minLuminance, 0);
    // Scales the weights to unit length, so only their proportions matter: (3, 4, 0, 0) becomes
    // (0.6, 0.8, 0, 0). At least one must be non-zero. The cutoff is not scaled along with them.
    const float length =
        std::sqrt(weights[0] * weights[0] + weights[1] * weights[1] + weights[2] * weights[2] + weights[3] * weights[3]);
    pass.setThresholdProduct(weights[0] / length, weights[1] / length, weights[2] / length, weights[3] / length);
    pass.setThresholdCutoff(cutoff);
    return classifyDownsample(kPassClassifyPostInitial, source, restore, powerOfTwo, float16, orientation, true);
}

CTexture2* paPostProcessing::classifyShadow(CTexture2* source, bool restore, int32_t orientation)
{
    return classifyDownsample(kPassClassifyShadowInitial, source, restore, nullptr, false, orientation, true);
}

// Draws the tile mesh with one blur shader. dx and dy are in source texels, so 2 on a source 320
// wide becomes 0.00625. No clear is asked for, so pixels the draw does not write keep what the
// destination held.
CTexture2* paPostProcessing::tiledBlur(int32_t passId, CTexture2* destination, CTexture2* source, float dx, float dy,
                                       CTexture2* tileClass, int32_t orientation)
{
    paPostPass& pass = m_passes[passId];
    pass.setTexelOffset(destination->getWidth(), destination->getHeight());
    pass.setTcGaussianOffset(dx / float(source->getWidth()), dy / float(source->getHeight()), 0, 0);
    setPassTexture(pass.shader, "tileClass", tileClass);
    bindColour(destination);
    bindSourceAndDepth(pass, source);
    drawWith(m_tiles[orientation & 1], pass.shader);
    return destination;
}

// Steps along x only; gaussianBlurYTiled is its counterpart along y. A blur in both directions
// takes both calls with a second target between them, since a pass reads its source while it
// writes its destination.
CTexture2* paPostProcessing::gaussianBlurXTiled(CTexture2* destination, CTexture2* source, float radius,
                                                CTexture2* tileClass, int32_t orientation)
{
    return tiledBlur(kPassGaussianBlurXTiled, destination, source, radius, 0, tileClass, orientation);
}

CTexture2* paPostProcessing::gaussianBlurYTiled(CTexture2* destination, CTexture2* source, float radius,
                                                CTexture2* tileClass, int32_t orientation)
{
    return tiledBlur(kPassGaussianBlurYTiled, destination, source, 0, radius, tileClass, orientation);
}

namespace {

// The mask and both blur directions take these four values in the same order, so the packing is
// kept in one place.
void setSsaoParams1(PShaderInstance* shader, const CSsaoParams& p)
{
    setPassVec4(shader, "ssao_params1", p.radius, p.falloff, p.strength, p.blurFalloff);
}

} // namespace

// Renders the occlusion mask with the directional or the cheap shader. direction is read only when
// params.directional is set, and both noise and tileClass may be null.
CTexture2* paPostProcessing::ssaoMaskPass(CTexture2* destination, CTexture2* noise, CTexture2* source,
                                          const CSsaoParams& params, const float direction[4], CTexture2* tileClass,
                                          int32_t orientation)
{
    const int32_t passId = params.directional ? kPassSsdoMask : kPassSsaoCheapMask;
    paPostPass& pass = m_passes[passId];
    pass.setTexelOffset(destination->getWidth(), destination->getHeight());
    pass.setTcGaussianOffset(1.0f / float(source->getWidth()), 1.0f / float(source->getHeight()), 0, 0);
    if (params.directional)
        setPassVec4(pass.shader, "ssdo_direction", direction[0], direction[1], direction[2], direction[3]);
    setPassTexture(pass.shader, "noise", noise);
    if (tileClass)
        setPassTexture(pass.shader, "tileClass", tileClass);
    setSsaoParams1(pass.shader, params);
    // Repeats the noise so that one of its texels falls on one destination pixel: a target 640
    // wide with noise 64 wide gives a scale of 10.
    if (noise)
        setPassVec4(pass.shader, "noiseUVScale", float(destination->getWidth()) / float(noise->getWidth()),
                    float(destination->getHeight()) / float(noise->getHeight()), 0, 0);
    static const float kWhite[4] = {1, 1, 1, 1};
    // The white clear gives the value 1 to pixels that the tiled draw leaves out.
    return runPass(passId, destination, source, orientation, kWhite, nullptr, tileClass != nullptr);
}

// Blurs along x from image into scratch and along y back into image, so the result ends up where
// it began and the previous contents of scratch are lost. With doubleBlur the pair runs twice.
CTexture2* paPostProcessing::ssaoBlur(CTexture2* image, CTexture2* scratch, const CSsaoParams& params,
                                      CTexture2* tileClass, int32_t orientation)
{
    static const float kWhite[4] = {1, 1, 1, 1};
    paPostPass& x = m_passes[kPassSsaoBlurX];
    paPostPass& y = m_passes[kPassSsaoBlurY];
    const bool tiled = tileClass != nullptr;
    for (int32_t round = 0; round < (params.doubleBlur ? 2 : 1); ++round) {
        const bool first = round == 0;
        // Set once because both rounds use the same textures, sizes and parameters, and each
        // direction has its own pass that the other does not overwrite.
        if (first) {
            x.setTexelOffset(scratch->getWidth(), scratch->getHeight());
            x.setTcGaussianOffset(1.0f / float(image->getWidth()), 1.0f / float(image->getHeight()), 0, 0);
            setPassTexture(x.shader, "pointTexture", image);
            if (tiled)
                setPassTexture(x.shader, "tileClass", tileClass);
            setSsaoParams1(x.shader, params);
        }
        // Only the first round clears scratch. image is never cleared, so pixels the tiled y pass
        // skips keep their unblurred mask values.
        runPass(kPassSsaoBlurX, scratch, image, orientation, first ? kWhite : nullptr, nullptr, tiled);
        if (first) {
            y.setTexelOffset(image->getWidth(), image->getHeight());
            y.setTcGaussianOffset(1.0f / float(scratch->getWidth()), 1.0f / float(scratch->getHeight()), 0, 0);
            setPassTexture(y.shader, "pointTexture", scratch);
            if (tiled)
                setPassTexture(y.shader, "tileClass", tileClass);
            setSsaoParams1(y.shader, params);
        }
        runPass(kPassSsaoBlurY, image, scratch, orientation, nullptr, nullptr, tiled);
    }
    return image;
}

CTexture2* paPostProcessing::ssaoUpsample(CTexture2* destination, CTexture2* lowResolution, CTexture2* point2,
                                          const CSsaoParams& params, CTexture2* tileClass, int32_t orientation,
                                          PCameraNode* camera)
{
    const float fov = camera ? camera->getFov() : 0.0f;
    // Places the camera's field of view between the two limits: with limits 40 and 80, a view of
    // 50 gives 0.25. Without a camera the view counts as 0.
    float b = (fov - params.fadeHackFov[0]) / (params.fadeHackFov[1] - params.fadeHackFov[0]);
    b = b < 0 ? 0 : (b > 1 ? 1 : b);
    // Equal limits that also equal the view give 0 / 0, and NaN passes through the clamp above
    // because both its comparisons are false.
    if (b != b)
        b = 0;
    // At b = 0 the fade uses entries 2 and 3 of fadeHack, at b = 1 entries 0 and 1, with a linear
    // mix in between.
    const float g = params.fadeHack[2] * (1 - b) + params.fadeHack[0] * b;
    const float h = params.fadeHack[3] * (1 - b) + params.fadeHack[1] * b;
    paPostPass& pass = m_passes[kPassSsaoUpsample];
    pass.setTexelOffset(destination->getWidth(), destination->getHeight());
    setPassTexture(pass.shader, "pointTexture", lowResolution);
    setPassTexture(pass.shader, "pointTexture2", point2);
    setPassTexture(pass.shader, "tileClass", tileClass);
    const float lw = float(lowResolution->getWidth()), lh = float(lowResolution->getHeight());
    setPassVec4(pass.shader, "ssaoUpscaleParams", lw, lh, 1.0f / lw, 1.0f / lh);
    // The start and the reciprocal length are what a linear ramp from g to h needs: 100 and 300
    // give (100, 0.005). g and h must differ.
    setPassVec4(pass.shader, "ssaoUpscaleParams2", g, 1.0f / (h - g), 0, 0);
    setPassVec4(pass.shader, "ssao_params2", 0, 0, 0, params.upscaleTolerance);
    bindColour(destination);
    // No colour source is passed because the low-resolution image already went in as pointTexture.
    bindSourceAndDepth(pass, nullptr);
    drawWith(m_tiles[orientation & 1], pass.shader);
    return destination;
}

CTexture2* paPostProcessing::ssaoApply(CTexture2* destination, CTexture2* occlusion, const CSsaoParams& params,
                                       CTexture2* tileClass, int32_t orientation)
{
    paPostPass& pass = m_passes[kPassSsaoApply];
    pass.setTexelOffset(destination->getWidth(), destination->getHeight());
    setPassTexture(pass.shader, "pointTexture", occlusion);
    setPassTexture(pass.shader, "tileClass", tileClass);
    setPassVec4(pass.shader, "ssao_params2", 0, 0, 0, params.upscaleTolerance);
    bindColour(destination);
    bindSourceAndDepth(pass, nullptr);
    drawWith(m_tiles[orientation & 1], pass.shader);
    PRenderInterface* ri = m_services.renderInterface;
    // Puts the scene's depth target back with testing and writing on, ready for further scene
    // drawing. The members change together with the render interface because other methods, such
    // as classifyDownsample, read m_boundDepth to learn what is bound.
    m_boundDepth = m_sceneDepth = m_depthTarget;
    ri->setDepthTarget(m_depthTarget, 0, 0);
    ri->setDepthTest(true, kPCompareLess);
    ri->setDepthMask(true);
    return destination;
}

// Binds no target itself: it draws into whatever colour target the caller has bound, over the tile
// mesh when tileClass is given and over the full screen otherwise.
void paPostProcessing::shadowApplyMask(CTexture2* point, int32_t orientation, CTexture2* tileClass,
                                       bool highResolution)
{
    const int32_t passId = highResolution ? kPassShadowApplyHiresMask : kPassShadowApplyLowresMask;
    PShaderInstance* shader = m_passes[passId].drawable() ? m_passes[passId].shader : nullptr;
    paPostPass& pass = m_passes[passId];
    if (m_boundColour)
        pass.setTexelOffset(m_boundColour->getWidth(), m_boundColour->getHeight());
    setPassTexture(pass.shader, "pointTexture", point);
    setPassTexture(pass.shader, "tileClass", tileClass);
    if (tileClass)
        drawWith(m_tiles[orientation & 1], shader ? shader : m_passes[kPassSimpleTexture2].shader);
    else
        drawWith(m_fullScreen[orientation & 1], shader ? shader : m_passes[kPassSimpleTexture2].shader);
}

// Shared by copyBlurry and finalLightmap, which differ only in their shader. No target is passed
// in, so the caller must bind one first, and the texel offset is taken from the source's size
// instead.
void paPostProcessing::bakePass(int32_t passId, CTexture2* source, int32_t orientation)
{
    paPostPass& pass = m_passes[passId];
    pass.setTexelOffset(source->getWidth(), source->getHeight());
    pass.setTexture(kParamColourTexture, source);
    pass.setTcGaussianOffset(1.0f / float(source->getWidth()), 1.0f / float(source->getHeight()), 0, 0);
    drawWith(m_fullScreen[orientation & 1], shaderOrFallback(passId));
}

void paPostProcessing::copyBlurry(CTexture2* source, int32_t orientation)
{
    bakePass(kPassCopyBlurry, source, orientation);
}

void paPostProcessing::finalLightmap(CTexture2* source, int32_t orientation)
{
    bakePass(kPassFinalLightmap, source, orientation);
}

void paPostProcessing::dilateLightmap(CTexture2* source, float offsetZ, float offsetW, float scaleX, float scaleY,
                                      int32_t orientation)
{
    paPostPass& pass = m_passes[kPassDilateLightmap];
    const float w = float(source->getWidth()), h = float(source->getHeight());
    // Half a texel is added to the scaled coordinates, 0.5 / 2048 on a map 2048 wide.
    pass.setTc0ScaleOffset(scaleX, scaleY, 0.5f / w, 0.5f / h);
    pass.setTexture(kParamColourTexture, source);
    // The step is scaled along with the coordinates, while the offset of the part to read travels
    // in the last two components.
    pass.setTcGaussianOffset(scaleX / w, scaleY / h, offsetZ, offsetW);
    drawWith(m_fullScreen[orientation & 1], shaderOrFallback(kPassDilateLightmap));
}

// Gives each test a small square of the reference image to sample. sampleSize is in pixels of
// reference, which is used only for its size here.
CTexture2* paPostProcessing::occlusionTests(CTexture2* target, const CTexture2* reference, int32_t sampleSize,
                                            const OcclusionTest* tests, int32_t count)
{
    paPostPass& pass = m_passes[kPassOcclusionTests];
    pass.setTexelOffset(target->getWidth(), target->getHeight());
    const float su = float(sampleSize) / float(reference->getWidth());
    const float sv = float(sampleSize) / float(reference->getHeight());
    // Tests beyond kOcclusionRecords are ignored. m_occlusion is a member, so entries from count
    // onward keep their earlier values.
    for (int32_t i = 0; i < count && i < kOcclusionRecords; ++i) {
        // A test's x and y are the centre of its square, and the record stores the corner: 16
        // samples on a width of 640 make su 0.025, so x = 0.5 is stored as 0.4875.
        m_occlusion[i][0] = tests[i].x - su / 2;
        m_occlusion[i][1] = tests[i].y - sv / 2;
        m_occlusion[i][2] = tests[i].z;
        m_occlusion[i][3] = tests[i].w;
    }
    setPassVec4(pass.shader, "occlusionUvScale", su, sv, 0, 0);
    // The compiler names an array's elements one by one.
    for (int32_t i = 0; i < kOcclusionRecords; ++i) {
        // Long enough for any int: 15 characters before the number, at most 11 for it, then the
        // bracket and the terminator make 28.
        char name[32];
        std::snprintf(name, sizeof name, "occlusionData2[%d]", int(i));
        setPassVec4(pass.shader, name, m_occlusion[i][0], m_occlusion[i][1], m_occlusion[i][2], m_occlusion[i][3]);
    }
    bindColour(target);
    bindSourceAndDepth(pass, nullptr);
    // The strip mesh carries each strip's index in its vertices, which lets a single draw cover
    // several tests side by side. Without it the full-screen mesh is drawn.
    drawWith(m_quads ? m_quads : m_fullScreen[0], pass.shader);
    return target;
}

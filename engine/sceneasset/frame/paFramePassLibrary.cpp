/*
 * Forwards the frame's pass calls to paPostProcessing, adapting the arguments on the way. Vectors
 * are unpacked into float arrays, pool arguments are dropped, and parameters the frame does not
 * vary are filled in with constants. No state is kept besides the library pointer, so the order of
 * passes is entirely the caller's business. Apart from isReady, pool and isDepthReadable, the
 * methods here dereference that pointer directly, so a library must be set before they are called.
 */
#include "engine/sceneasset/frame/paFramePassLibrary.h"

#include "engine/render/textures/CTexture2.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "platform/gfx/resources.h"

// Covers both a missing library and one that is present but not ready, which makes it the question
// to ask before starting any pass.
bool paFramePassLibrary::isReady() const { return library && library->isReady(); }
CRendertargetPool* paFramePassLibrary::pool() const { return library ? library->pool() : nullptr; }

// The pool argument is unnamed because it is not used: the library works with its own, the one
// pool() returns.
CTexture2* paFramePassLibrary::beginScene(CRendertargetPool*, PCameraNode* camera, const float viewProjection[16],
                                          bool dynamicResolution, int32_t format)
{
    return library->beginScene(camera, viewProjection, dynamicResolution, format);
}

CTexture2* paFramePassLibrary::releaseSceneColour() { return library->releaseSceneColour(); }
CTexture2* paFramePassLibrary::releaseSceneDepth() { return library->releaseSceneDepth(); }
void paFramePassLibrary::setSceneTargets(CTexture2* colour, CTexture2* depth) { library->setSceneTargets(colour, depth); }
void paFramePassLibrary::setSceneTargetsAndDepth(CTexture2* colour, CTexture2* depth)
{
    library->setSceneTargetsAndDepth(colour, depth);
}
void paFramePassLibrary::bindColour(CTexture2* colour) { library->bindColour(colour); }
CTexture2* paFramePassLibrary::fullDepthTarget() const { return library->depthTarget(false); }

bool paFramePassLibrary::isDepthReadable(const CTexture2* depth) const
{
    // Readable unless its format is a pure depth-stencil one.
    const plat::gfx::Texture* device = depth ? depth->getDeviceTexture() : nullptr;
    // A null depth and a texture without a device texture both count as not readable, so the
    // format is asked for only when there is one.
    if (!device)
        return false;
    const plat::gfx::Format format = device->format();
    // INTZ is the depth format that Direct3D 9 hardware can sample as a texture, so it is accepted
    // by name before the general depth test. Other formats pass only if isDepthFormat says no.
    return format == plat::gfx::Format::FourccIntz || !plat::gfx::isDepthFormat(format);
}

CTexture2* paFramePassLibrary::classifyPost(CRendertargetPool*, CTexture2* sceneColour, CTexture2** luminance,
                                            const paClassifyInputs& in)
{
    // Near goes first and far second; the library receives the pair as a bare array, so nothing
    // would catch a swap.
    const float zPlane[2] = {in.dofNear, in.dofFar};
    const float weights[4] = {in.bloomProduct.x, in.bloomProduct.y, in.bloomProduct.z, in.bloomProduct.w};
    // The constant 0 is the orientation, placed between aoOff and the luminance limits. The
    // luminance pointer is passed through untouched, so what it receives is decided by the
    // library.
    return library->classifyPost(sceneColour, luminance, in.firstFrame, zPlane, weights, in.bloomThreshold, in.aoOff,
                                 0, in.minLum, in.maxLum);
}

void paFramePassLibrary::blendTexture(CTexture2* destination, CTexture2* source, float alpha, int32_t orientation)
{
    library->blendTexture(destination, source, alpha, orientation);
}

void paFramePassLibrary::blendTexturePremultiplied(CTexture2* sizeTexture, CTexture2* source, int32_t orientation)
{
    library->blendTexturePremultiplied(sizeTexture, source, orientation);
}

void paFramePassLibrary::toneMap(CTexture2* destination, CTexture2* sceneColour, CTexture2* adaptedLuminance,
                                 CTexture2* grain, const CToneMapSettings& settings, bool tileActive,
                                 const float tileRectangle[4])
{
    // The orientation sits before the tile arguments in the library's signature, unlike at the end
    // as in most calls here.
    library->toneMap(destination, sceneColour, adaptedLuminance, grain, settings, 0, tileActive, tileRectangle);
}

void paFramePassLibrary::toneMapPlayerThumbnail(CTexture2* destination, CTexture2* sceneColour)
{
    library->toneMapPlayerThumbnail(destination, sceneColour, 0);
}

CTexture2* paFramePassLibrary::fxaa(CTexture2* destination, CTexture2* source, CTexture2* classification)
{
    // The false and the 0 are fixed for the frame, and the target the library returns is passed
    // straight back to the caller.
    return library->fxaa(destination, source, false, classification, 0);
}

CTexture2* paFramePassLibrary::fisheye(CRendertargetPool*, CTexture2* current, float inner, float outer,
                                       float strength)
{
    return library->fisheye(current, inner, outer, strength, 0);
}

void paFramePassLibrary::copyColourAndDepth(CTexture2* source) { library->copyColourAndDepth(source); }

void paFramePassLibrary::hotSpot(CTexture2* target, CTexture2* source, CTexture2* depth, const float points[8][4],
                                 int32_t orientation, float hotSpotDepth)
{
    library->hotSpot(target, source, depth, points, orientation, hotSpotDepth);
}

void paFramePassLibrary::copyTexture(CTexture2* destination, CTexture2* source)
{
    // Same library call as copyTextureOriented, with orientation 0; the last argument is false in
    // both, so a change to one probably belongs in the other.
    library->copyTexture(destination, source, 0, false);
}

void paFramePassLibrary::gaussianBlurX(CTexture2* destination, CTexture2* source, float radius)
{
    // The null pointer fills an optional texture slot that the interface does not offer; the Y
    // pass and the general blur do the same, which keeps the two halves of a separable blur alike.
    library->gaussianBlurX(destination, source, radius, nullptr, 0);
}

void paFramePassLibrary::gaussianBlurY(CTexture2* destination, CTexture2* source, float radius)
{
    library->gaussianBlurY(destination, source, radius, nullptr, 0);
}

void paFramePassLibrary::gaussianBlur(CTexture2* destination, CTexture2* source, float dx, float dy)
{
    // Takes a step in both axes, where the X and Y variants take a single radius.
    library->gaussianBlur(destination, source, dx, dy, nullptr, 0);
}

void paFramePassLibrary::bloomThreshold(CTexture2* destination, CTexture2* source, const vec4& product,
                                        float threshold, float intensity)
{
    // Unpacked by component instead of casting the vec4, so the array's order x, y, z, w does not
    // depend on how vec4 is laid out.
    const float p[4] = {product.x, product.y, product.z, product.w};
    library->bloomThreshold(destination, source, p, threshold, intensity, 0);
}

void paFramePassLibrary::applyBloom(CTexture2* target, CTexture2* blurred, CTexture2* lens)
{
    library->applyBloom(target, blurred, lens, 0);
}

void paFramePassLibrary::postZFog(CTexture2* target, const vec4& direction, const vec4& colour, const vec4& colour2,
                                  float nearDistance, float farDistance, float floor, float ceiling, float intensity)
{
    // The three arrays live only until this method returns, so the library has to use or copy them
    // during the call.
    const float d[4] = {direction.x, direction.y, direction.z, direction.w};
    const float c[4] = {colour.x, colour.y, colour.z, colour.w};
    const float c2[4] = {colour2.x, colour2.y, colour2.z, colour2.w};
    library->postZFog(target, d, c, c2, nearDistance, farDistance, floor, ceiling, intensity, 0);
}

void paFramePassLibrary::dofMask(CTexture2* destination, CTexture2* tileClass, float nearDistance, float farDistance,
                                 float amount, bool noBlackMask)
{
    library->dofMask(destination, tileClass, nearDistance, farDistance, amount, noBlackMask, 0);
}

void paFramePassLibrary::alphaToStencil(CTexture2* colour, CTexture2* source, CTexture2* depth)
{
    library->alphaToStencil(colour, source, depth, 0);
}

void paFramePassLibrary::dofBlur(CTexture2* destination, CTexture2* source, CTexture2* sharp, CTexture2* tileClass,
                                 float dx, float dy, const vec4& skew, CTexture2* depth, bool clear)
{
    const float m[4] = {skew.x, skew.y, skew.z, skew.w};
    // Here the orientation comes before the clear flag, the reverse of what the method's own
    // parameter list suggests if 0 is simply appended.
    library->dofBlur(destination, source, sharp, tileClass, dx, dy, m, depth, 0, clear);
}

void paFramePassLibrary::disableStencil() { library->disableStencil(); }

void paFramePassLibrary::dofComposite(CTexture2* destination, CTexture2* blurred, CTexture2* tileClass)
{
    library->dofComposite(destination, blurred, tileClass, nullptr, 0);
}

void paFramePassLibrary::occlusionTests(CTexture2* target, CTexture2* reference, int32_t sampleSize,
                                        const vec4* tests, int32_t count)
{
    paPostProcessing::OcclusionTest records[paPostProcessing::kOcclusionRecords];
    // Caps the count at the fixed size of the stack array. With three tests more than
    // kOcclusionRecords, the first kOcclusionRecords are kept in order and the last three are
    // dropped without notice.
    const int32_t n = count < paPostProcessing::kOcclusionRecords ? count : paPostProcessing::kOcclusionRecords;
    for (int32_t i = 0; i < n; ++i)
        records[i] = paPostProcessing::OcclusionTest{tests[i].x, tests[i].y, tests[i].z, tests[i].w};
    // Passes n and not count, because only the first n records were filled. A count of zero still
    // reaches the library, with no records to test.
    library->occlusionTests(target, reference, sampleSize, records, n);
}

void paFramePassLibrary::copyTextureOriented(CTexture2* destination, CTexture2* source, int32_t orientation)
{
    library->copyTexture(destination, source, orientation, false);
}

void paFramePassLibrary::drawShaderInstance(PShaderInstance* shader, int32_t orientation)
{
    library->drawShaderInstance(shader, orientation, false);
}

void paFramePassLibrary::drawTextureToScene(CTexture2* source, int32_t orientation)
{
    // CScreenTransition::capture uses this with orientation 0 to copy the frame; no destination is
    // passed, so the caller binds one first.
    library->drawTextureToScene(source, orientation);
}

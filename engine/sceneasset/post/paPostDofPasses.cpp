// The depth-of-field passes of the post-processing library: the mask into
// the colour target's alpha, the stencil built from it, the skewed
// alpha-rejecting blur steps and the composite.
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/post/paPostProcessing.h"

namespace {

// The stencil value alphaToStencil writes, and the test that passes where
// the stored value exceeds the mid value.
constexpr uint32_t kDofStencilMarked = 255;
constexpr uint32_t kDofStencilMid = 128;

} // namespace

// With tileClass there are two draws over the tile mesh into the same destination: the black pass
// first, then the z-fog pass over it, so the order decides which alpha stays where both write.
// Without tileClass the black pass is skipped, noBlackMask has no effect, and drawZFog is told not
// to use tiles.
CTexture2* paPostProcessing::dofMask(CTexture2* destination, CTexture2* tileClass, float nearDistance,
                                     float farDistance, float amount, bool noBlackMask, int32_t orientation)
{
    paPostPass& pass = m_passes[kPassSmoothstepZFogToAlpha];
    setTexelOffset(pass.shader, destination);
    if (tileClass) {
        setPassTexture(pass.shader, "tileClass", tileClass);
        if (!noBlackMask) {
            paPostPass& black = m_passes[kPassBlackToAlpha];
            bindColour(destination);
            setPassTexture(black.shader, "tileClass", tileClass);
            black.setTexture(kParamColourTexture, nullptr);
            if (depthReadable())
                black.setTexture(kParamDepthTexture, m_depthTarget);
            drawWith(m_tiles[orientation & 1], black.shader);
        }
    }
    const float direction[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    return drawZFog(kPassSmoothstepZFogToAlpha, destination, direction, none, none, nearDistance, farDistance, 100.0f,
                    amount, 100.0f, amount, orientation, nullptr, tileClass != nullptr);
}

// Marks the pixels that the alpha-to-stencil shader lets through, then leaves the stencil test
// switched on when it returns, so that the draws that follow are confined to those pixels. Whoever
// calls this has to turn the test off once the confined draws are done.
void paPostProcessing::alphaToStencil(CTexture2* colour, CTexture2* source, CTexture2* depth, int32_t orientation)
{
    PRenderInterface* ri = m_services.renderInterface;
    bindColourAndDepth(colour, depth, false);
    ri->setBlendFunc(false, kPBlendOne, kPBlendZero);
    ri->setDepthTest(false, kPCompareLess);
    ri->setDepthMask(false);
    ri->setColorMask(false, false, false, false);
    PShaderInstance* shader = shaderOrFallback(kPassAlphaToStencil);
    setTexelOffset(shader, colour);
    setPassTexture(shader, "colourTexture", source);
    // Each fragment that survives the shader replaces the stored value with 255, whatever was
    // there; a discarded fragment leaves the cleared 0. The full write mask is set before the
    // clear because in APIs such as OpenGL the mask also governs stencil clears, and the test
    // state set at the end of an earlier call has a write mask of 0.
    const PRenderInterface::StencilSide write{kPCompareAlways, kDofStencilMarked,      0xFFu,           0xFFFFFFFFu,
                                              kPStencilKeep,   kPStencilKeep, kPStencilReplace};
    ri->setStencil(true, write);
    ri->setClearStencil(0);
    // For the library's own depth target the clear names the stencil alone, because the scene's
    // depth in it is still needed.
    const bool fullSize = depth == m_depthTarget;
    ri->clear(fullSize ? PRenderInterface::kClearStencil
                       : PRenderInterface::kClearStencil | PRenderInterface::kClearDepth);
    drawShaderInstance(shader, orientation, true);
    // The reference is the left operand: 128 < 255 passes for a marked pixel and 128 < 0 fails for
    // an unmarked one. With keep operations and a write mask of 0, later draws cannot alter the
    // marks.
    const PRenderInterface::StencilSide test{kPCompareLess, kDofStencilMid,     0xFFu,        0u,
                                             kPStencilKeep, kPStencilKeep, kPStencilKeep};
    ri->setStencil(true, test);
}

// The blurred input goes in through kParamBlurredTexture, while sharp takes the place of the
// pass's ordinary source. dx and dy are in texels of source.
CTexture2* paPostProcessing::dofBlur(CTexture2* destination, CTexture2* source, CTexture2* sharp,
                                     CTexture2* tileClass, float dx, float dy, const float skew[4], CTexture2* depth,
                                     int32_t orientation, bool clear)
{
    // The cheap shader serves only when neither step exceeds one texel: (1, 0) takes it, while
    // (2.5, 0) takes the wide kernel.
    const bool cheap = dx <= 1.0f && dy <= 1.0f;
    const int32_t passId = cheap ? kPassGaussianBlurYAlphaRejectVaryingCheap : kPassGaussianBlurXYAlphaRejectVarying;
    // The two halves of the wide kernel are separate shaders with their own parameters, so both
    // need this same set-up. The texel offset follows the destination's size and the blur step the
    // source's: dx = 2 on a source 640 wide gives 0.003125.
    auto setUp = [&](paPostPass& pass) {
        pass.setTexelOffset(destination->getWidth(), destination->getHeight());
        pass.setTcGaussianOffset(dx / float(source->getWidth()), dy / float(source->getHeight()), 0, 0);
        pass.setTexture(kParamBlurredTexture, source);
        setPassVec4(pass.shader, "dof_offset", skew[0], skew[1], skew[2], skew[3]);
    };
    paPostPass& pass = m_passes[passId];
    setUp(pass);
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* clearColour = clear ? transparent : nullptr;
    if (tileClass) {
        setPassTexture(pass.shader, "tileClass", tileClass);
        if (!cheap) {
            // The wide kernel runs in two halves over the same tiles.
            pass.setTexture(kParamColourTexture, sharp);
            paPostPass& second = m_passes[kPassGaussianBlurXYAlphaRejectVarying2];
            setUp(second);
            setPassTexture(second.shader, "tileClass", tileClass);
            runPass(kPassGaussianBlurXYAlphaRejectVarying2, destination, sharp, orientation, clearColour, depth, true);
            // This half is drawn without runPass, so it relies on the destination and depth set up
            // by the call above, and its sharp texture had to be set by hand. It must come second
            // and without a clear, or the other half's result would be lost.
            drawWith(m_tiles[orientation & 1], pass.shader);
            return destination;
        }
    }
    return runPass(passId, destination, sharp, orientation, clearColour, depth, tileClass != nullptr);
}

CTexture2* paPostProcessing::dofComposite(CTexture2* destination, CTexture2* blurred, CTexture2* tileClass,
                                          CTexture2* depth, int32_t orientation)
{
    PRenderInterface* ri = m_services.renderInterface;
    // Fragments whose alpha is 0 are dropped, so the destination keeps its own pixels there. The
    // test is switched off again after the draw so that it does not affect later passes.
    ri->setAlphaTest(true, kPCompareGreater, 0.0f);
    paPostPass& pass = m_passes[kPassDofTiles];
    pass.setTexelOffset(destination->getWidth(), destination->getHeight());
    if (tileClass)
        setPassTexture(pass.shader, "tileClass", tileClass);
    runPass(kPassDofTiles, destination, blurred, orientation, nullptr, depth, tileClass != nullptr);
    ri->setAlphaTest(false, kPCompareAlways, 0.0f);
    return destination;
}

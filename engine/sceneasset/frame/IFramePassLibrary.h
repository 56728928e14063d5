#pragma once
// The post-processing library's operations as the frame renderer's pass
// lists call them: scene-target bookkeeping, classification, tone mapping,
// anti-aliasing, fish-eye, blends and the final copy. The library keeps the
// bound colour and depth targets between calls; the renderer relies on that.
#include "engine/core/math/paVector.h"

#include <cstdint>

class CRendertargetPool;
class paPostProcessing;
class CTexture2;
class PCameraNode;
class PShaderInstance;
struct CToneMapSettings;

// What classification reads besides the scene colour.
struct paClassifyInputs {
    bool firstFrame = false; // no adapted luminance yet
    float dofNear = 0.0f, dofFar = 0.0f;
    vec4 bloomProduct;
    float bloomThreshold = 0.0f;
    bool aoOff = true;
    float minLum = 0.0f, maxLum = 1.0f;
};

class IFramePassLibrary {
public:
    virtual ~IFramePassLibrary() = default;

    // Whether the passes are made; a frame without them skips post-processing.
    virtual bool isReady() const = 0;
    // The pool the library borrows from: the renderer's must be the same.
    virtual CRendertargetPool* pool() const = 0;
    // The library itself, for the stages that run its occlusion and shadow
    // passes directly; null where there is none (recording doubles).
    virtual paPostProcessing* postLibrary() const { return nullptr; }

    // A scene colour target of the library's size (scaled when dynamic) in
    // the format, bound with the scene depth target.
    virtual CTexture2* beginScene(CRendertargetPool* pool, PCameraNode* camera, const float viewProjection[16],
                                  bool dynamicResolution, int32_t format) = 0;
    // Unbinds and hands back the bound colour / depth target.
    virtual CTexture2* releaseSceneColour() = 0;
    virtual CTexture2* releaseSceneDepth() = 0;
    virtual void setSceneTargets(CTexture2* colour, CTexture2* depth) = 0;
    virtual void setSceneTargetsAndDepth(CTexture2* colour, CTexture2* depth) = 0;
    virtual void bindColour(CTexture2* colour) = 0;
    // The library's own full-size depth target.
    virtual CTexture2* fullDepthTarget() const = 0;
    // Whether a depth target can be sampled (not a pure depth-stencil format).
    virtual bool isDepthReadable(const CTexture2* depth) const = 0;

    // The classification target; the new luminance target comes out
    // through luminance. Both are the caller's.
    virtual CTexture2* classifyPost(CRendertargetPool* pool, CTexture2* sceneColour, CTexture2** luminance,
                                    const paClassifyInputs& inputs) = 0;
    virtual void blendTexture(CTexture2* destination, CTexture2* source, float alpha, int32_t orientation) = 0;
    virtual void blendTexturePremultiplied(CTexture2* sizeTexture, CTexture2* source, int32_t orientation) = 0;
    virtual void toneMap(CTexture2* destination, CTexture2* sceneColour, CTexture2* adaptedLuminance,
                         CTexture2* grain, const CToneMapSettings& settings, bool tileActive,
                         const float tileRectangle[4]) = 0;
    virtual void toneMapPlayerThumbnail(CTexture2* destination, CTexture2* sceneColour) = 0;
    // Returns the target that holds the result: destination when it drew.
    virtual CTexture2* fxaa(CTexture2* destination, CTexture2* source, CTexture2* classification) = 0;
    // Returns the target to go on with; a replaced one went back to the pool.
    virtual CTexture2* fisheye(CRendertargetPool* pool, CTexture2* current, float inner, float outer,
                               float strength) = 0;
    virtual void copyColourAndDepth(CTexture2* source) = 0;
    // The hot-spot view of source into target: eight spot vectors (position,
    // radius) and the depth value.
    virtual void hotSpot(CTexture2* target, CTexture2* source, CTexture2* depth, const float points[8][4],
                         int32_t orientation, float hotSpotDepth) = 0;
    // Plain copy of source into destination, stretched to it.
    virtual void copyTexture(CTexture2* destination, CTexture2* source) = 0;
    // Separable and directional Gaussian blurs, no depth target bound.
    virtual void gaussianBlurX(CTexture2* destination, CTexture2* source, float radius) = 0;
    virtual void gaussianBlurY(CTexture2* destination, CTexture2* source, float radius) = 0;
    virtual void gaussianBlur(CTexture2* destination, CTexture2* source, float dx, float dy) = 0;
    virtual void bloomThreshold(CTexture2* destination, CTexture2* source, const vec4& product, float threshold,
                                float intensity) = 0;
    // lens may be null: the previous lens map stays bound.
    virtual void applyBloom(CTexture2* target, CTexture2* blurred, CTexture2* lens) = 0;
    // Distance fog drawn over target (the full-screen smooth-step fog pass).
    virtual void postZFog(CTexture2* target, const vec4& direction, const vec4& colour, const vec4& colour2,
                          float nearDistance, float farDistance, float floor, float ceiling, float intensity) = 0;
    // Depth of field: the mask into the colour's alpha, the stencil from a
    // copy of it, the skewed blur steps and the composite (the library's).
    virtual void dofMask(CTexture2* destination, CTexture2* tileClass, float nearDistance, float farDistance,
                         float amount, bool noBlackMask) = 0;
    virtual void alphaToStencil(CTexture2* colour, CTexture2* source, CTexture2* depth) = 0;
    virtual void dofBlur(CTexture2* destination, CTexture2* source, CTexture2* sharp, CTexture2* tileClass, float dx,
                         float dy, const vec4& skew, CTexture2* depth, bool clear) = 0;
    virtual void disableStencil() = 0;
    virtual void dofComposite(CTexture2* destination, CTexture2* blurred, CTexture2* tileClass) = 0;
    // Each test's (u, v, depth, 1) against the reference depth, sampleSize
    // texels square, into its block of target (at most sixteen).
    virtual void occlusionTests(CTexture2* target, CTexture2* reference, int32_t sampleSize, const vec4* tests,
                                int32_t count) = 0;
    // copyTexture over the geometry of the given orientation.
    virtual void copyTextureOriented(CTexture2* destination, CTexture2* source, int32_t orientation) = 0;
    // A stage's own shader instance drawn full-screen, in the orientation's
    // geometry, into whatever is bound.
    virtual void drawShaderInstance(PShaderInstance* shader, int32_t orientation) = 0;
    // source drawn over whatever colour target is bound, in the orientation's
    // geometry.
    virtual void drawTextureToScene(CTexture2* source, int32_t orientation) = 0;
};

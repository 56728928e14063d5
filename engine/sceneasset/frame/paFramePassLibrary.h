/*
 * Declares the adapter that lets code written against IFramePassLibrary draw with a
 * paPostProcessing it never has to name. The renderer sets the public library pointer, callers
 * test isReady, and the passes then go through that pointer. Nothing here owns the library or a
 * target, so copying or destroying the adapter releases nothing. The signatures follow the
 * interface, including pool parameters that the implementation ignores.
 */
#pragma once
// The frame renderer's view of the shared post-processing library: each
// operation the pass lists call, put onto the library's own (with the
// geometry's orientation 0, and the renderer's pool being the library's).
#include "engine/sceneasset/frame/IFramePassLibrary.h"

// A forward declaration is enough, since the header only stores and returns the pointer; bodies
// that call through it belong in the .cpp, which includes the full class.
class paPostProcessing;

// Final, with one plain pointer as its only data member. Changing that pointer redirects each
// later call at once, so it should not change between passes that build on each other's targets.
class paFramePassLibrary final : public IFramePassLibrary {
public:
    // The library drawn with; null while there is none.
    paPostProcessing* library = nullptr; // lifetime: set by the renderer each frame from its live handle

    bool isReady() const override;
    // Null when there is no library, so a caller that borrows targets from it has to allow for
    // that.
    CRendertargetPool* pool() const override;
    // Hands out the raw pointer, which may be null, for work the interface does not cover.
    paPostProcessing* postLibrary() const override { return library; }
    CTexture2* beginScene(CRendertargetPool* pool, PCameraNode* camera, const float viewProjection[16],
                          bool dynamicResolution, int32_t format) override;
    CTexture2* releaseSceneColour() override;
    CTexture2* releaseSceneDepth() override;
    void setSceneTargets(CTexture2* colour, CTexture2* depth) override;
    void setSceneTargetsAndDepth(CTexture2* colour, CTexture2* depth) override;
    void bindColour(CTexture2* colour) override;
    CTexture2* fullDepthTarget() const override;
    // Judges the texture by its device format alone and so works without a library.
    bool isDepthReadable(const CTexture2* depth) const override;
    CTexture2* classifyPost(CRendertargetPool* pool, CTexture2* sceneColour, CTexture2** luminance,
                            const paClassifyInputs& inputs) override;
    void blendTexture(CTexture2* destination, CTexture2* source, float alpha, int32_t orientation) override;
    void blendTexturePremultiplied(CTexture2* sizeTexture, CTexture2* source, int32_t orientation) override;
    void toneMap(CTexture2* destination, CTexture2* sceneColour, CTexture2* adaptedLuminance, CTexture2* grain,
                 const CToneMapSettings& settings, bool tileActive, const float tileRectangle[4]) override;
    void toneMapPlayerThumbnail(CTexture2* destination, CTexture2* sceneColour) override;
    CTexture2* fxaa(CTexture2* destination, CTexture2* source, CTexture2* classification) override;
    CTexture2* fisheye(CRendertargetPool* pool, CTexture2* current, float inner, float outer,
                       float strength) override;
    void copyColourAndDepth(CTexture2* source) override;
    void hotSpot(CTexture2* target, CTexture2* source, CTexture2* depth, const float points[8][4],
                 int32_t orientation, float hotSpotDepth) override;
    // Fixed to orientation 0; copyTextureOriented is the variant that takes one.
    void copyTexture(CTexture2* destination, CTexture2* source) override;
    void gaussianBlurX(CTexture2* destination, CTexture2* source, float radius) override;
    void gaussianBlurY(CTexture2* destination, CTexture2* source, float radius) override;
    void gaussianBlur(CTexture2* destination, CTexture2* source, float dx, float dy) override;
    void bloomThreshold(CTexture2* destination, CTexture2* source, const vec4& product, float threshold,
                        float intensity) override;
    void applyBloom(CTexture2* target, CTexture2* blurred, CTexture2* lens) override;
    void postZFog(CTexture2* target, const vec4& direction, const vec4& colour, const vec4& colour2,
                  float nearDistance, float farDistance, float floor, float ceiling, float intensity) override;
    void dofMask(CTexture2* destination, CTexture2* tileClass, float nearDistance, float farDistance, float amount,
                 bool noBlackMask) override;
    void alphaToStencil(CTexture2* colour, CTexture2* source, CTexture2* depth) override;
    void dofBlur(CTexture2* destination, CTexture2* source, CTexture2* sharp, CTexture2* tileClass, float dx, float dy,
                 const vec4& skew, CTexture2* depth, bool clear) override;
    void disableStencil() override;
    void dofComposite(CTexture2* destination, CTexture2* blurred, CTexture2* tileClass) override;
    // Tests beyond kOcclusionRecords are ignored, so a caller with more has to split them over
    // several calls.
    void occlusionTests(CTexture2* target, CTexture2* reference, int32_t sampleSize, const vec4* tests,
                        int32_t count) override;
    void copyTextureOriented(CTexture2* destination, CTexture2* source, int32_t orientation) override;
    void drawShaderInstance(PShaderInstance* shader, int32_t orientation) override;
    // Takes no destination: the source is drawn into the target bound at the time.
    void drawTextureToScene(CTexture2* source, int32_t orientation) override;
};

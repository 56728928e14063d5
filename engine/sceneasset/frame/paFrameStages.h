#pragma once
// What the frame renderer calls of each stage, service and environment
// object it is handed: one narrow interface per kind, holding only the
// operations a frame reaches. Each bound class the renderer's setters take
// implements its kind's interface, so the renderer never names a stage's
// concrete class outside its Lua setters, and tests hand it recording
// doubles in their place.
//
// Targets cross as CTexture2*: each one is borrowed from the render-target
// pool; an operation that returns a target hands over the one it drew into
// (the caller's to give back), unless it says otherwise.
#include "engine/core/math/paVector.h"
#include "engine/sceneasset/crowd/ICrowdFrame.h"
#include "engine/sceneasset/environment/IEnvironmentFrame.h"

#include <cstdint>

class CRenderInterface;
class CRendertargetPool;
class CScreenshotService;
class CTexture2;
class PCameraNode;
struct CCamera;
class IFramePassLibrary;
class IRendererDebuggerFrame;
struct CToneMapSettings;

// ---- stages before the scene --------------------------------------------------------

class IShadowBakerFrame {
public:
    virtual ~IShadowBakerFrame() = default;
    virtual bool isDone() const = 0;
    virtual void abortBake() = 0;
    virtual void setWipeCovered(bool covered) = 0;
    virtual void rebake(const vec3& lightDirection, bool rebake) = 0;
};

class IShadowStageFrame {
public:
    virtual ~IShadowStageFrame() = default;
    // The render-stage bits culling files the shadow stage's instances by.
    virtual uint64_t getShadowStageMask() const = 0;
    virtual void updateCasterBounds() = 0;
    virtual void render(CRenderInterface* renderInterface, PCameraNode* camera, int32_t culled,
                        IFramePassLibrary* library, const vec4& timeMasks, bool hotSpot) = 0;
    virtual void releaseFrameTarget() = 0;
};

class IShadowMapStageFrame {
public:
    virtual ~IShadowMapStageFrame() = default;
    virtual void render(CRenderInterface* renderInterface, const CCamera& camera, PCameraNode* cullingCamera,
                        const vec4& lightDirection) = 0;
    virtual void drawDebugQuad() = 0;
};

class IFieldMarkingsFrame {
public:
    virtual ~IFieldMarkingsFrame() = default;
    virtual void render(CRenderInterface* renderInterface, PCameraNode* camera, IRendererDebuggerFrame* debugger,
                        IFramePassLibrary* library) = 0;
    virtual void endFrame() = 0;
};

class IClothStageFrame {
public:
    virtual ~IClothStageFrame() = default;
    virtual void simulate(CRenderInterface* renderInterface, PCameraNode* camera, IFramePassLibrary* library) = 0;
};

class IDegradationTileFrame {
public:
    virtual ~IDegradationTileFrame() = default;
    virtual void render(CRenderInterface* renderInterface, const CCamera& camera, CScreenshotService* screenshots) = 0;
};

class IParallaxedTileFrame {
public:
    virtual ~IParallaxedTileFrame() = default;
    virtual void render(CRenderInterface* renderInterface, const CCamera& camera) = 0;
};

// ---- stages drawing into the scene ------------------------------------------------------

class IFarOpaqueStageFrame {
public:
    virtual ~IFarOpaqueStageFrame() = default;
    virtual void draw(CRenderInterface* renderInterface, PCameraNode* camera) = 0;
};

class IPitchCracksFrame {
public:
    virtual ~IPitchCracksFrame() = default;
    virtual void render(CRenderInterface* renderInterface, PCameraNode* camera) = 0;
};

class ISoftPunchThroughFrame {
public:
    virtual ~ISoftPunchThroughFrame() = default;
    // Returns the scene colour to go on with (destination, or a target it
    // swapped in for it).
    virtual CTexture2* renderSoft(CRenderInterface* renderInterface, CRendertargetPool* pool, PCameraNode* camera,
                                  int32_t culled, IFramePassLibrary* library, CTexture2* destination) = 0;
    virtual void renderBlended(CRenderInterface* renderInterface, PCameraNode* camera, int32_t culled) = 0;
};

class IAmbientOcclusionFrame {
public:
    virtual ~IAmbientOcclusionFrame() = default;
    virtual bool isActive() const = 0;
    // Film grain's noise.
    virtual CTexture2* noiseTexture() const = 0;
    // Returns the scene colour to go on with.
    virtual CTexture2* render(CRenderInterface* renderInterface, CRendertargetPool* pool, PCameraNode* camera,
                              IRendererDebuggerFrame* debugger, IFramePassLibrary* library, CTexture2* classification,
                              CTexture2* sceneColour) = 0;
};

// ---- the image chain --------------------------------------------------------------------

class IToneMapStageFrame {
public:
    virtual ~IToneMapStageFrame() = default;
    virtual CToneMapSettings currentSettings() const = 0;
    virtual bool isFilmGrainEnabled() const = 0;
};

class IBloomStageFrame {
public:
    virtual ~IBloomStageFrame() = default;
    // The current "product" and "threshold".
    virtual vec4 product() const = 0;
    virtual float threshold() const = 0;
    virtual CTexture2* render(CRendertargetPool* pool, IFramePassLibrary* library, CTexture2* current,
                              CTexture2* hdrSource, const float tileScale[2], IRendererDebuggerFrame* debugger) = 0;
};

class IDofStageFrame {
public:
    virtual ~IDofStageFrame() = default;
    // The current "near" and "far".
    virtual float nearDistance() const = 0;
    virtual float farDistance() const = 0;
    // A target it returns (or none) is the caller's to give back.
    virtual CTexture2* render(CRendertargetPool* pool, IFramePassLibrary* library, CTexture2* current,
                              CTexture2* classification, const vec4& motionSkew, bool cameraCut, bool fxaaApplied,
                              const float tileScale[2]) = 0;
};

class IFogStageFrame {
public:
    virtual ~IFogStageFrame() = default;
    virtual CTexture2* render(CRendertargetPool* pool, IFramePassLibrary* library, CTexture2* current) = 0;
};

class IPizazzStageFrame {
public:
    virtual ~IPizazzStageFrame() = default;
    // Light 0 is the sun, light 1 the moon.
    virtual void setLightDirection(int32_t light, const vec4& direction) = 0;
    virtual void updateFlares() = 0;
    virtual void runOcclusionTests(CRenderInterface* renderInterface, PCameraNode* camera, IFramePassLibrary* library,
                                   CTexture2* depth) = 0;
    virtual void render(CRenderInterface* renderInterface, PCameraNode* camera, int32_t culled,
                        IFramePassLibrary* library, CTexture2* depth) = 0;
};

class IRainStageFrame {
public:
    virtual ~IRainStageFrame() = default;
    virtual bool isActive() const = 0;
    virtual void render(CRenderInterface* renderInterface, CTexture2* current, CTexture2* overlay,
                        IFramePassLibrary* library, CRendertargetPool* pool, PCameraNode* camera) = 0;
};

class IHotSpotFilterFrame {
public:
    virtual ~IHotSpotFilterFrame() = default;
    virtual bool isEnabled() const = 0;
    virtual CTexture2* render(IFramePassLibrary* library, CRendertargetPool* pool, CTexture2* current,
                              CTexture2* depth) = 0;
};

class IScreenTransitionFrame {
public:
    virtual ~IScreenTransitionFrame() = default;
    // Whether the wipe holds the frozen picture (the baker may then work).
    virtual bool isFrozen() const = 0;
    virtual void capture(CRenderInterface* renderInterface, IFramePassLibrary* library, CTexture2* current) = 0;
};

// ---- overlays ------------------------------------------------------------------------------

class IFieldHudLinesFrame {
public:
    virtual ~IFieldHudLinesFrame() = default;
    virtual bool isVisible() const = 0;
    virtual void draw(CRenderInterface* renderInterface, PCameraNode* camera, bool flipVertically) = 0;
};

class IText3DFrame {
public:
    virtual ~IText3DFrame() = default;
    virtual bool hasQueuedText() const = 0;
    virtual void draw(CRenderInterface* renderInterface, PCameraNode* camera, bool flipVertically) = 0;
};

class ITrailsFrame {
public:
    virtual ~ITrailsFrame() = default;
    virtual bool hasTrails() const = 0;
    virtual void render(CRenderInterface* renderInterface, PCameraNode* camera) = 0;
};

// ---- other subsystems' per-frame hooks ----------------------------------------------------

class IBigscreenFrame {
public:
    virtual ~IBigscreenFrame() = default;
    virtual void update(CRenderInterface* renderInterface) = 0;
};

class IBatWearFrame {
public:
    virtual ~IBatWearFrame() = default;
    virtual void draw(CRenderInterface* renderInterface) = 0;
};

class IRendererDebuggerFrame {
public:
    virtual ~IRendererDebuggerFrame() = default;
    // The view's render interface and pass library, before its first capture.
    virtual void beginView(CRenderInterface*, IFramePassLibrary*) {}
    virtual void captureStep(const char* label) = 0;
    virtual void capture(const char* label, CTexture2* texture) = 0;
};

// A character drawn into the picture-in-picture view.
class IPipModelFrame {
public:
    virtual ~IPipModelFrame() = default;
    virtual void draw(CRenderInterface* renderInterface, const CCamera& camera) = 0;
};

// The process-wide uniform decorator's frame step; none until one exists.
class IUniformDecoratorFrame {
public:
    virtual ~IUniformDecoratorFrame() = default;
    virtual void frameStep() = 0;
};
IUniformDecoratorFrame* globalUniformDecorator();
void setGlobalUniformDecorator(IUniformDecoratorFrame* decorator);

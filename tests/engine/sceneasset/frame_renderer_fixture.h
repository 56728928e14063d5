/*
 * Builds everything a frame needs, renders single frames and lets tests read back what happened.
 * SetUp goes from the window and device through shader globals, textures and pool to the scene,
 * the settings and the renderer, and TearDown undoes this with users going before what they use. A
 * test links doubles into the renderer, sets their public fields to steer a frame, calls frame()
 * and then examines the shared log, the arguments the doubles kept and the number of targets still
 * lent. The library double really borrows from the pool, so a target that a frame fails to give
 * back shows up in that number. A derived fixture swaps in a display-sized pool and the real
 * post-processing library.
 */
#pragma once
// The frame renderer over the headless window and device, a game scene whose
// camera the culling stage renders from, a small render-target pool, the
// shader globals, and recording doubles of every stage kind and of the
// post-processing library: each call a frame makes is appended to one log
// as "<stage>.<operation>", so tests read the pass order off it.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/device/paWindow.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/gpu/CIRenderTask.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/targets/CScreenshotService.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/frame/CRenderer.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/post/CToneMapSettings.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "platform/win/display.h"
#include "platform/win/win_testing.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/env.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/render/pool_balance.h"
#include "tests/support/render/post_shaders.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace frametest {

using Log = std::vector<std::string>;

// The base of the doubles: a name and the shared log.
struct Recorder {
    // The log is borrowed and has to outlive the double, while the name is copied. The
    // using-declarations in the doubles below inherit this constructor.
    Recorder(Log* log, const char* name) : log(log), name(name) {}
    // The entry is built at once, so the operation may be a temporary string. A double named
    // "bloom" noting "render" appends "bloom.render".
    void note(const char* operation) const { log->push_back(name + "." + operation); }
    Log* log;
    std::string name;
};

struct FakeTimeOfDay final : ITimeOfDayFrame, Recorder {
    using Recorder::Recorder;
    vec3 sunPosition() const override { return sun; }
    bool isNight() const override { return night; }
    bool rebakeRequested() const override { return rebake; }
    // Clearing is visible to a test as rebake going back to false. None of this double's calls
    // reach the log.
    void clearRebakeRequest() override { rebake = false; }
    vec3 sun = vec3(0.3f, 0.8f, 0.5f);
    bool night = false, rebake = false;
};

struct FakeLighting final : ILightingFrame, Recorder {
    using Recorder::Recorder;
    vec4 lamp0Pos() const override { return lamp; }
    // The three masks differ, so a test can tell from a value which component it came from.
    vec3 lightmapTimeMasks() const override { return vec3(0.25f, 0.5f, 0.75f); }
    vec4 lamp = vec4(0.0f, 1.0f, 0.0f, 0.0f);
};

struct FakeBaker final : IShadowBakerFrame, Recorder {
    using Recorder::Recorder;
    // The bake counts as finished unless a test sets done to false. Of the baker's calls only
    // rebake is logged; the abort and the wipe are read from their flags, and aborted stays set
    // once raised.
    bool isDone() const override { return done; }
    void abortBake() override { aborted = true; }
    void setWipeCovered(bool covered) override { wipeCovered = covered; }
    void rebake(const vec3& direction, bool again) override
    {
        note("rebake");
        lastDirection = direction;
        lastRebake = again;
    }
    bool done = true, aborted = false, wipeCovered = false, lastRebake = false;
    vec3 lastDirection;
};

struct FakeShadows final : IShadowStageFrame, Recorder {
    using Recorder::Recorder;
    // The mask has no bits set, so this double claims no layer for shadows.
    uint64_t getShadowStageMask() const override { return 0; }
    void updateCasterBounds() override { note("updateCasterBounds"); }
    void render(CRenderInterface*, PCameraNode*, int32_t, IFramePassLibrary*, const vec4& masks, bool hot) override
    {
        note("render");
        timeMasks = masks;
        hotSpot = hot;
    }
    void releaseFrameTarget() override { note("releaseFrameTarget"); }
    vec4 timeMasks;
    bool hotSpot = false;
};

struct FakeShadowMap final : IShadowMapStageFrame, Recorder {
    using Recorder::Recorder;
    void render(CRenderInterface*, const CCamera&, PCameraNode*, const vec4&) override { note("render"); }
    void drawDebugQuad() override { note("drawDebugQuad"); }
};

struct FakeMarkings final : IFieldMarkingsFrame, Recorder {
    using Recorder::Recorder;
    void render(CRenderInterface*, PCameraNode*, IRendererDebuggerFrame*, IFramePassLibrary*) override
    {
        note("render");
    }
    // The end of the frame has its own entry, so a test can check where it falls among the other
    // passes.
    void endFrame() override { note("endFrame"); }
};

struct FakeCrowd final : ICrowdFrame, Recorder {
    using Recorder::Recorder;
    void kickVisibility() override { note("kickVisibility"); }
    void renderPass(CRenderInterface*) override { note("renderPass"); }
};

struct FakeCloth final : IClothStageFrame, Recorder {
    using Recorder::Recorder;
    void simulate(CRenderInterface*, PCameraNode*, IFramePassLibrary*) override { note("simulate"); }
};

struct FakeWearTile final : IDegradationTileFrame, Recorder {
    using Recorder::Recorder;
    void render(CRenderInterface*, const CCamera&, CScreenshotService*) override { note("render"); }
};

struct FakeGrassTile final : IParallaxedTileFrame, Recorder {
    using Recorder::Recorder;
    void render(CRenderInterface*, const CCamera&) override { note("render"); }
};

struct FakeFarOpaque final : IFarOpaqueStageFrame, Recorder {
    using Recorder::Recorder;
    void draw(CRenderInterface*, PCameraNode*) override { note("draw"); }
};

struct FakeCracks final : IPitchCracksFrame, Recorder {
    using Recorder::Recorder;
    void render(CRenderInterface*, PCameraNode*) override { note("render"); }
};

struct FakeSoftPunch final : ISoftPunchThroughFrame, Recorder {
    using Recorder::Recorder;
    CTexture2* renderSoft(CRenderInterface*, CRendertargetPool*, PCameraNode*, int32_t, IFramePassLibrary*,
                          CTexture2* destination) override
    {
        note("renderSoft");
        // The destination comes straight back, so this double takes nothing from the pool and does
        // not disturb the count of lent targets.
        return destination;
    }
    void renderBlended(CRenderInterface*, PCameraNode*, int32_t) override { note("renderBlended"); }
};

struct FakeOcclusion final : IAmbientOcclusionFrame, Recorder {
    using Recorder::Recorder;
    bool isActive() const override { return active; }
    CTexture2* noiseTexture() const override { return nullptr; }
    CTexture2* render(CRenderInterface*, CRendertargetPool*, PCameraNode*, IRendererDebuggerFrame*, IFramePassLibrary*,
                      CTexture2*, CTexture2* sceneColour) override
    {
        note("render");
        // The scene colour is passed through as the result, so the passes that follow work on the
        // same target as if occlusion had been drawn in place.
        return sceneColour;
    }
    bool active = true;
};

struct FakeToneMap final : IToneMapStageFrame, Recorder {
    using Recorder::Recorder;
    // This double logs nothing of its own. The tone mapping of a frame appears as "lib.toneMap",
    // from the library double.
    CToneMapSettings currentSettings() const override { return settings; }
    bool isFilmGrainEnabled() const override { return false; }
    CToneMapSettings settings;
};

struct FakeBloom final : IBloomStageFrame, Recorder {
    using Recorder::Recorder;
    vec4 product() const override { return vec4(0.5f, 0.5f, 0.5f, 0.0f); }
    float threshold() const override { return 0.8f; }
    CTexture2* render(CRendertargetPool*, IFramePassLibrary*, CTexture2* current, CTexture2*, const float[2],
                      IRendererDebuggerFrame*) override
    {
        note("render");
        return current;
    }
};

struct FakeDof final : IDofStageFrame, Recorder {
    using Recorder::Recorder;
    // The near distance can be changed by a test, while the far distance is fixed at 40.
    float nearDistance() const override { return nearValue; }
    float farDistance() const override { return 40.0f; }
    CTexture2* render(CRendertargetPool*, IFramePassLibrary*, CTexture2*, CTexture2*, const vec4&, bool cut,
                      bool fxaa, const float[2]) override
    {
        note("render");
        cameraCut = cut;
        fxaaApplied = fxaa;
        // Unlike the bloom and fog doubles, which return the image they were given, this one
        // returns null, so the renderer gets no new image from it.
        return nullptr;
    }
    float nearValue = 2.0f;
    bool cameraCut = false, fxaaApplied = false;
};

struct FakeFog final : IFogStageFrame, Recorder {
    using Recorder::Recorder;
    CTexture2* render(CRendertargetPool*, IFramePassLibrary*, CTexture2* current) override
    {
        note("render");
        return current;
    }
};

struct FakeFlare final : IPizazzStageFrame, Recorder {
    using Recorder::Recorder;
    // The mask keeps the index inside the two slots: 0 and 1 map to themselves, and 2 would land
    // in slot 0.
    void setLightDirection(int32_t light, const vec4& direction) override { lights[light & 1] = direction; }
    void updateFlares() override { note("updateFlares"); }
    void runOcclusionTests(CRenderInterface*, PCameraNode*, IFramePassLibrary*, CTexture2*) override
    {
        note("runOcclusionTests");
    }
    void render(CRenderInterface*, PCameraNode*, int32_t, IFramePassLibrary*, CTexture2*) override { note("render"); }
    vec4 lights[2];
};

struct FakeRain final : IRainStageFrame, Recorder {
    using Recorder::Recorder;
    bool isActive() const override { return active; }
    void render(CRenderInterface*, CTexture2*, CTexture2*, IFramePassLibrary*, CRendertargetPool*,
                PCameraNode*) override
    {
        note("render");
    }
    bool active = true;
};

struct FakeHotSpot final : IHotSpotFilterFrame, Recorder {
    using Recorder::Recorder;
    bool isEnabled() const override { return enabled; }
    CTexture2* render(IFramePassLibrary*, CRendertargetPool*, CTexture2* current, CTexture2*) override
    {
        note("render");
        return current;
    }
    // The filter starts enabled, but it takes part in a frame only when a test links it, as
    // linkAll leaves it out.
    bool enabled = true;
};

struct FakeTransition final : IScreenTransitionFrame, Recorder {
    using Recorder::Recorder;
    bool isFrozen() const override { return frozen; }
    void capture(CRenderInterface*, IFramePassLibrary*, CTexture2*) override { note("capture"); }
    // Frozen is the starting state, so a test of the ordinary case has to set this to false.
    bool frozen = true;
};

struct FakeHudLines final : IFieldHudLinesFrame, Recorder {
    using Recorder::Recorder;
    bool isVisible() const override { return true; }
    // The orientation is part of the entry. An exact search tells "hudLines.draw" from
    // "hudLines.draw flipped", but the prefix "hudLines.draw" matches both.
    void draw(CRenderInterface*, PCameraNode*, bool flip) override { note(flip ? "draw flipped" : "draw"); }
};

struct FakeTrails final : ITrailsFrame, Recorder {
    using Recorder::Recorder;
    bool hasTrails() const override { return true; }
    void render(CRenderInterface*, PCameraNode*) override { note("render"); }
};

struct FakeDebugger final : IRendererDebuggerFrame, Recorder {
    using Recorder::Recorder;
    // The label becomes part of the entry, as in "debugger.captureStep " followed by the label.
    // The temporary string lives until note has returned, which is long enough because note copies
    // it.
    void captureStep(const char* label) override { note((std::string("captureStep ") + label).c_str()); }
    void capture(const char* label, CTexture2*) override { note((std::string("capture ") + label).c_str()); }
};

struct FakeTask final : CIRenderTask, Recorder {
    using Recorder::Recorder;
    // The log words differ from the method names: kick appears as "task.start" and wait as
    // "task.finish".
    void kick() override { note("start"); }
    void wait() override { note("finish"); }
};

struct FakeBigscreen final : IBigscreenFrame, Recorder {
    using Recorder::Recorder;
    // Doubles has no member for this double or for the bat wear and uniform decorator ones below,
    // so a test that wants them has to construct and link them itself.
    void update(CRenderInterface*) override { note("update"); }
};

struct FakeBatWear final : IBatWearFrame, Recorder {
    using Recorder::Recorder;
    void draw(CRenderInterface*) override { note("draw"); }
};

struct FakeDecorator final : IUniformDecoratorFrame, Recorder {
    using Recorder::Recorder;
    void frameStep() override { note("frameStep"); }
};

// A character in the picture-in-picture view: what it drew with.
struct FakePipModel final : IPipModelFrame, Recorder {
    using Recorder::Recorder;
    void draw(CRenderInterface* renderInterface, const CCamera& camera) override
    {
        note("draw");
        // The viewport is read from the interface during the call, so it is the one in force for
        // this draw, even if the renderer sets another afterwards.
        viewport = renderInterface->getViewport();
        farPlane = camera.farPlane;
        nearPlane = camera.nearPlane;
    }
    CRenderInterface::Viewport viewport{};
    float farPlane = 0.0f, nearPlane = 0.0f;
};

// The post-processing library's double: it borrows what a real one would
// from the pool, owns one depth target, and records each call.
struct FakeLibrary final : IFramePassLibrary, Recorder {
    FakeLibrary(Log* log, CRendertargetPool* pool, int32_t width, int32_t height)
        : Recorder(log, "lib"), ownPool(pool), width(width), height(height)
    {
        // The depth target stays lent for as long as the double lives, which is why the fixture's
        // lent() subtracts one. The pool must already have created its targets, and it must
        // outlive the double, whose destructor releases into it.
        depth = pool->acquire(width, height, kTexDepth24, false);
    }
    ~FakeLibrary() override { ownPool->release(depth); }

    bool isReady() const override { return true; }
    CRendertargetPool* pool() const override { return ownPool; }
    CTexture2* beginScene(CRendertargetPool* from, PCameraNode*, const float*, bool, int32_t format) override
    {
        note("beginScene");
        // The target comes from the pool passed in, not from ownPool, and the destructor does not
        // release it. It leaves the double through releaseSceneColour.
        bound = from->acquire(width, height, format, false);
        return bound;
    }
    CTexture2* releaseSceneColour() override
    {
        note("releaseSceneColour");
        CTexture2* colour = bound;
        // Handing the colour over clears the binding, so a second call returns null until
        // beginScene or one of the setSceneTargets calls binds a target again.
        bound = nullptr;
        return colour;
    }
    CTexture2* releaseSceneDepth() override
    {
        note("releaseSceneDepth");
        // In contrast to the colour, the pointer is kept: the caller may use the depth target, but
        // the double remains its holder and releases it at the end.
        return depth;
    }
    void setSceneTargets(CTexture2* colour, CTexture2*) override
    {
        note("setSceneTargets");
        // A null colour leaves the present binding alone, so a call that changes only the other
        // target does not lose it.
        if (colour)
            bound = colour;
    }
    void setSceneTargetsAndDepth(CTexture2* colour, CTexture2*) override
    {
        note("setSceneTargetsAndDepth");
        if (colour)
            bound = colour;
    }
    void bindColour(CTexture2*) override { note("bindColour"); }
    CTexture2* fullDepthTarget() const override { return depth; }
    // The answer is the same for whatever texture is asked about, so a test switches the whole
    // frame between readable and unreadable depth with one flag.
    bool isDepthReadable(const CTexture2*) const override { return readableDepth; }
    // Two targets are lent per call: a 4 x 4 luminance target through the pointer and a full-size
    // one as the result. The double keeps neither, so giving both back is up to the caller.
    CTexture2* classifyPost(CRendertargetPool* from, CTexture2*, CTexture2** luminance,
                            const paClassifyInputs& in) override
    {
        note("classifyPost");
        // The inputs are copied, so a test can read them after the frame that filled them has
        // ended.
        inputs = in;
        *luminance = from->acquire(4, 4, kTexA8R8G8B8, false);
        return from->acquire(width, height, kTexA8R8G8B8, false);
    }
    void blendTexture(CTexture2*, CTexture2*, float alpha, int32_t) override
    {
        note("blendTexture");
        // The rates pile up in call order over several frames, because frame() empties the log but
        // not this list.
        rates.push_back(alpha);
    }
    void blendTexturePremultiplied(CTexture2*, CTexture2*, int32_t) override { note("blendTexturePremultiplied"); }
    void toneMap(CTexture2*, CTexture2*, CTexture2* adapted, CTexture2*, const CToneMapSettings&, bool,
                 const float*) override
    {
        note("toneMap");
        // The pointer is kept only for comparison; the double takes no hold on the target.
        adaptedLuminance = adapted;
    }
    void toneMapPlayerThumbnail(CTexture2*, CTexture2*) override { note("toneMapPlayerThumbnail"); }
    CTexture2* fxaa(CTexture2* destination, CTexture2* source, CTexture2*) override
    {
        note("fxaa");
        // The return value names the texture that holds the image. With fxaaDraws false the source
        // comes back, which stands for a filter that did not draw, so a test can follow either
        // path.
        return fxaaDraws ? destination : source;
    }
    CTexture2* fisheye(CRendertargetPool*, CTexture2* current, float, float, float) override
    {
        note("fisheye");
        return current;
    }
    // From here to the end of the methods the calls are recorded and nothing is drawn, so the
    // contents of the targets say nothing about which passes ran.
    void copyColourAndDepth(CTexture2*) override { note("copyColourAndDepth"); }
    void hotSpot(CTexture2*, CTexture2*, CTexture2*, const float[8][4], int32_t, float) override { note("hotSpot"); }
    void copyTexture(CTexture2*, CTexture2*) override { note("copyTexture"); }
    void gaussianBlurX(CTexture2*, CTexture2*, float) override { note("gaussianBlurX"); }
    void gaussianBlurY(CTexture2*, CTexture2*, float) override { note("gaussianBlurY"); }
    void gaussianBlur(CTexture2*, CTexture2*, float, float) override { note("gaussianBlur"); }
    void bloomThreshold(CTexture2*, CTexture2*, const vec4&, float, float) override { note("bloomThreshold"); }
    void applyBloom(CTexture2*, CTexture2*, CTexture2*) override { note("applyBloom"); }
    void postZFog(CTexture2*, const vec4&, const vec4&, const vec4&, float, float, float, float, float) override
    {
        note("postZFog");
    }
    void dofMask(CTexture2*, CTexture2*, float, float, float, bool) override { note("dofMask"); }
    void alphaToStencil(CTexture2*, CTexture2*, CTexture2*) override { note("alphaToStencil"); }
    void dofBlur(CTexture2*, CTexture2*, CTexture2*, CTexture2*, float, float, const vec4&, CTexture2*, bool) override
    {
        note("dofBlur");
    }
    void disableStencil() override { note("disableStencil"); }
    void dofComposite(CTexture2*, CTexture2*, CTexture2*) override { note("dofComposite"); }
    void occlusionTests(CTexture2*, CTexture2*, int32_t, const vec4*, int32_t) override { note("occlusionTests"); }
    void copyTextureOriented(CTexture2*, CTexture2*, int32_t) override { note("copyTextureOriented"); }
    void drawShaderInstance(PShaderInstance*, int32_t) override { note("drawShaderInstance"); }
    void drawTextureToScene(CTexture2*, int32_t) override { note("drawTextureToScene"); }

    CRendertargetPool* ownPool;
    int32_t width, height;
    CTexture2* depth = nullptr;
    // This is the colour target bound at present, which is null before beginScene and after
    // releaseSceneColour.
    CTexture2* bound = nullptr;
    CTexture2* adaptedLuminance = nullptr;
    bool readableDepth = true;
    bool fxaaDraws = true;
    paClassifyInputs inputs;
    std::vector<float> rates;
};

// Every double, one of each kind.
struct Doubles {
    // These names are the prefixes found in the log, and some differ from the member: wear logs as
    // "wearTile" and occlusion as "ao". The two picture-in-picture models have separate names, so
    // their draws can be told apart.
    explicit Doubles(Log* log)
        : time(log, "timeOfDay"), lighting(log, "lighting"), baker(log, "baker"), shadows(log, "shadows"),
          shadowMap(log, "shadowMap"), markings(log, "markings"), crowd(log, "crowd"), cloth(log, "cloth"),
          wear(log, "wearTile"), grass(log, "grassTile"), farOpaque(log, "farOpaque"), cracks(log, "cracks"),
          softPunch(log, "softPunch"), occlusion(log, "ao"), toneMap(log, "toneMap"), bloom(log, "bloom"),
          dof(log, "dof"), fog(log, "fog"), flare(log, "flare"), rain(log, "rain"), hotSpot(log, "hotSpot"),
          transition(log, "transition"), hudLines(log, "hudLines"), trails(log, "trails"), debugger(log, "debugger"),
          task(log, "task"), striker(log, "striker"), nonStriker(log, "nonStriker")
    {
    }
    FakeTimeOfDay time;
    FakeLighting lighting;
    FakeBaker baker;
    FakeShadows shadows;
    FakeShadowMap shadowMap;
    FakeMarkings markings;
    FakeCrowd crowd;
    FakeCloth cloth;
    FakeWearTile wear;
    FakeGrassTile grass;
    FakeFarOpaque farOpaque;
    FakeCracks cracks;
    FakeSoftPunch softPunch;
    FakeOcclusion occlusion;
    FakeToneMap toneMap;
    FakeBloom bloom;
    FakeDof dof;
    FakeFog fog;
    FakeFlare flare;
    FakeRain rain;
    FakeHotSpot hotSpot;
    FakeTransition transition;
    FakeHudLines hudLines;
    FakeTrails trails;
    FakeDebugger debugger;
    FakeTask task;
    FakePipModel striker;
    FakePipModel nonStriker;
};

// Callers name the interface explicitly, because deducing it would fail: the slot gives the
// interface type while the pointer gives the double's own type. The same object fills both
// arguments of set.
template <class I>
void link(paFrameLink<I>& slot, I* frame)
{
    slot.set(frame, frame);
}

// Hands the renderer every double but the hot-spot filter, the debugger
// and the picture-in-picture models.
inline void linkAll(CRenderer& r, Doubles& d)
{
    // The links point into d, so it has to stay alive while the renderer draws. The library is not
    // linked here because the fixture's SetUp has already done that.
    link<ITimeOfDayFrame>(r.timeOfDay, &d.time);
    link<ILightingFrame>(r.lighting, &d.lighting);
    link<IShadowBakerFrame>(r.shadowBaker, &d.baker);
    link<IShadowStageFrame>(r.shadows, &d.shadows);
    link<IShadowMapStageFrame>(r.shadowMapStage, &d.shadowMap);
    link<IFieldMarkingsFrame>(r.fieldMarkings, &d.markings);
    link<ICrowdFrame>(r.crowd, &d.crowd);
    link<IClothStageFrame>(r.clothStage, &d.cloth);
    link<IDegradationTileFrame>(r.degradationTile, &d.wear);
    link<IParallaxedTileFrame>(r.parallaxedTile, &d.grass);
    link<IFarOpaqueStageFrame>(r.farOpaqueStage, &d.farOpaque);
    link<IPitchCracksFrame>(r.pitchCracks, &d.cracks);
    link<ISoftPunchThroughFrame>(r.softPunchThroughStage, &d.softPunch);
    link<IAmbientOcclusionFrame>(r.ambientOcclusionStage, &d.occlusion);
    link<IToneMapStageFrame>(r.toneMapStage, &d.toneMap);
    link<IBloomStageFrame>(r.bloomStage, &d.bloom);
    link<IDofStageFrame>(r.dofStage, &d.dof);
    link<IFogStageFrame>(r.postZFogStage, &d.fog);
    link<IPizazzStageFrame>(r.pizazzStage, &d.flare);
    link<IRainStageFrame>(r.rainStage, &d.rain);
    link<IScreenTransitionFrame>(r.screenTransition, &d.transition);
    link<IFieldHudLinesFrame>(r.fieldHudLines, &d.hudLines);
    link<ITrailsFrame>(r.trails, &d.trails);
    link<CIRenderTask>(r.backgroundTask, &d.task);
}

// The entries of the log that begin with one of the prefixes, in order.
inline Log only(const Log& log, std::initializer_list<const char*> prefixes)
{
    // Prefixes are compared from the start of the entry, so "shadow" picks up both
    // "shadows.render" and "shadowMap.render", while "toneMap" does not find "lib.toneMap".
    Log out;
    for (const std::string& entry : log)
        for (const char* prefix : prefixes)
            if (entry.rfind(prefix, 0) == 0) {
                out.push_back(entry);
                // Leaving the inner loop here keeps an entry that matches two prefixes from being
                // added twice.
                break;
            }
    return out;
}

inline bool contains(const Log& log, const std::string& entry)
{
    // The whole entry has to be equal, so "shadows" alone does not find "shadows.render".
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// Whether `expected` appears in `log` in this order (others may come between).
inline bool inOrder(const Log& log, const Log& expected)
{
    // This index marks the next entry still to be found. For the expected a, b the log a, c, b
    // takes it to 2 and passes, while b, a stops at 1 and fails. A name expected twice needs two
    // entries, and an empty expectation always holds.
    size_t at = 0;
    for (const std::string& entry : log)
        if (at < expected.size() && entry == expected[at])
            ++at;
    return at == expected.size();
}

class FrameRendererTest : public SceneAssetTest {
protected:
    // The scene targets are deliberately distinct in size from the 320 x 180 window, though both
    // are 16:9. The window size is not constant, so a derived fixture can change it in its
    // constructor, before SetUp reads it.
    static constexpr int32_t kWidth = 64, kHeight = 36;
    int32_t windowWidth = 320, windowHeight = 180;

    void SetUp() override
    {
        SceneAssetTest::SetUp();
        // An asset manager that tells of loads, which the post-processing
        // library waits for.
        delete manager;
        // The base's renderer member has to be named with its class, because this fixture declares
        // a renderer of its own that hides it.
        manager = new paAssetManager("Game", &this->SceneAssetTest::renderer, nullptr, nullptr, nullptr, &notifier, nullptr);
        // The state of the headless window and display is shared by the tests of a process, so it
        // is reset here and once more at the end of TearDown.
        plat::win::testing::reset();
        plat::win::testing::resetDisplay();
        jobs = newSceneJobManager();
        // The window comes first because the texture manager below is built on its device.
        openWindow(windowWidth, windowHeight);
        globalsHandle = PDatabase::create("frame_globals", nullptr);
        createShaderGlobals(PDatabase::find(globalsHandle));
        textures = std::make_unique<paTextureManager>(&source, nullptr, nullptr, nullptr, window->getDevice());
        pool = std::make_unique<CRendertargetPool>(textures.get(), nullptr, kWidth, kHeight);
        // The 4 x 4 entry serves the luminance target of classifyPost, the depth entry serves the
        // library double, and the halved size comes to 32 x 18.
        for (const paRenderTargetEntry& entry : {paRenderTargetEntry{kWidth, kHeight, 0, kTexFloat16, 2},
                                                 paRenderTargetEntry{kWidth, kHeight, 0, kTexA8R8G8B8, 4},
                                                 paRenderTargetEntry{kWidth / 2, kHeight / 2, 0, kTexA8R8G8B8, 2},
                                                 paRenderTargetEntry{4, 4, 0, kTexA8R8G8B8, 3},
                                                 paRenderTargetEntry{kWidth, kHeight, 0, kTexDepth24, 1}})
            pool->addTargets(entry);
        // The hook runs before createTargets, so what a derived fixture adds is created along with
        // the rest. Being called from SetUp and not from a constructor, the override is reached.
        addTargets(*pool);
        pool->createTargets();
        scene = new CGameScene(createScene(manager, "world"), &notifier, jobs);
        culling.registerWithScene(scene);
        CGraphicsSettings::setConfigIniTitle("Tervalon");
        settings = std::make_unique<CGraphicsSettings>(false);
        // The switches that decide which passes run are set explicitly, so the tests do not depend
        // on the defaults of the settings object.
        settings->dof = 1;
        settings->bloom = 1;
        settings->antialiasing = 1;
        settings->gamma = 0.5f;
        renderer = std::make_unique<CRenderer>();
        renderer->setCulling(&culling);
        renderer->setGraphicsSettings(settings.get());
        renderer->setRenderTargetPool(pool.get());
        // The double acquires its depth target while being constructed, so it can be made only
        // once the pool has created its targets.
        library = std::make_unique<FakeLibrary>(&log, pool.get(), kWidth, kHeight);
        link<IFramePassLibrary>(renderer->postProcessing, library.get());
        camera.set(vec3(0.0f, 2.0f, -10.0f), vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f));
        camera.nearPlane = 0.5f;
        camera.farPlane = 500.0f;
    }
    void TearDown() override
    {
        // The renderer goes first, as it was given pointers to the culling stage, settings, pool
        // and library. The library follows well before the pool, because its destructor releases a
        // target into it.
        renderer.reset();
        library.reset();
        settings.reset();
        // The culling stage leaves the scene while the scene is still loaded; the unloading comes
        // after.
        culling.deregisterFromScene(scene);
        if (scene)
            scene->unloadScene();
        pool.reset();
        textures.reset();
        // The shader globals were created in this database, so they are destroyed before it.
        destroyShaderGlobals();
        PDatabase::destroy(globalsHandle);
        renderInterface.reset();
        window.reset();
        // The job manager was handed to the scene at construction, so it is deleted only after the
        // scene has been unloaded.
        delete jobs;
        SceneAssetTest::TearDown();
        plat::win::testing::reset();
        plat::win::testing::resetDisplay();
    }
    // Further targets a derived fixture's passes take.
    virtual void addTargets(CRendertargetPool&) {}
    void openWindow(int32_t width, int32_t height)
    {
        // The interface was created on the window, so it is dropped before the window is. On the
        // first call both are empty and the resets do nothing.
        renderInterface.reset();
        window.reset();
        CDisplayInfo info(width, height);
        info.fullScreen = false;
        window = std::make_unique<paWindow>();
        ASSERT_TRUE(window->create(info, "Tervalon"));
        renderInterface = std::make_unique<CRenderInterface>();
        ASSERT_TRUE(renderInterface->create(window.get(), window->getDisplayInfo()));
        window->setRenderer(renderInterface.get());
    }
    // One frame inside the device's scene; the log holds that frame alone.
    void frame()
    {
        log.clear();
        renderInterface->beginScene(false);
        renderer->render(renderInterface.get(), camera);
        renderInterface->endScene();
    }
    // Targets lent besides the library's own depth target.
    int32_t lent() const { return pool->getLentCount() - 1; }

    paAssetNotifier notifier{"frames"};
    CJobManager* jobs = nullptr;
    std::unique_ptr<paWindow> window;
    std::unique_ptr<CRenderInterface> renderInterface;
    tvtest::FakeBlobSource source;
    std::unique_ptr<paTextureManager> textures;
    std::unique_ptr<CRendertargetPool> pool;
    uint32_t globalsHandle = 0;
    CGameScene* scene = nullptr;
    CCullingStage culling;
    // Members are initialised in the order they are declared, so the directory exists before its
    // path goes into HOME. Both variables are in place before SetUp constructs the graphics
    // settings.
    tvtest::TempDir home{"tv_frame_renderer"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    std::unique_ptr<CGraphicsSettings> settings;
    Log log;
    std::unique_ptr<FakeLibrary> library;
    std::unique_ptr<CRenderer> renderer;
    CCamera camera;
};

// The renderer over the pool the application builds for a 1280 x 720
// display, with the display's own two targets lent as the application lends
// them, and the real post-processing library over it.
class DisplayPoolFrameTest : public FrameRendererTest {
protected:
    DisplayPoolFrameTest()
    {
        // The size is set in the constructor because the base's SetUp opens the window with it.
        windowWidth = 1280;
        windowHeight = 720;
    }
    void SetUp() override
    {
        // The base builds a complete setup with its small pool and the library double. The calls
        // at the end of this method then point the renderer at the display pool and the real
        // library.
        FrameRendererTest::SetUp();
        display = tvtest::render::displayPool(textures.get());
        // Both targets stay lent for the length of the test, so no pass can be handed one of them
        // by the pool.
        screen[0] = display->acquire(1280, 720, CRenderInterface::kDisplayFormat, false);
        screen[1] = display->acquire(1280, 720, kTexDepth24, false);
        // The shader database is written before the library is constructed, so that the file is
        // there when the library's load asks for it.
        writeFile("shaders/kupostprocessing.shader.pc.zada", posttest::shaderDatabaseXml());
        handle = new CPostProcessing(renderInterface->getBackEnd(), manager, &notifier, nullptr, display.get(), 1280,
                                     720);
        // The library becomes ready only after its shader database has loaded, so the wait comes
        // before the check, and the targets are initialised once it is ready.
        manager->waitForAsset(handle->library()->shaderDatabase(), nullptr, nullptr);
        ASSERT_TRUE(handle->library()->isReady());
        ASSERT_TRUE(handle->library()->tryInitializeTargets());
        renderer->setRenderTargetPool(display.get());
        renderer->setPostProcessing(handle);
    }
    void TearDown() override
    {
        // The renderer is disposed while the library and the display pool still exist; the base
        // resets the object itself later.
        renderer->dispose();
        if (handle) {
            handle->dispose();
            delete handle;
        }
        // The pointers start as null, so a SetUp that ended before acquiring a target leaves
        // nothing to release here.
        for (CTexture2* target : screen)
            if (target)
                display->release(target);
        // This pool was built over the base's texture manager, so it has to go before the base's
        // TearDown resets that.
        display.reset();
        FrameRendererTest::TearDown();
    }

    std::unique_ptr<CRendertargetPool> display;
    CTexture2* screen[2] = {};
    CPostProcessing* handle = nullptr;
};

} // namespace frametest


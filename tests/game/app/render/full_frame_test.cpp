// The whole in-game frame at 1280 x 720: the display's render-target pool,
// the real post-processing library and every stage slot of the renderer
// filled, three frames of the full pass list and one of the reduced. The
// library's calls are recorded on their way through, so one log gives the
// order of every stage and pass; a borrow the pool cannot serve stops the
// program, so reaching the end means no frame exhausted it.
#include "engine/sceneasset/crowd/CCrowd.h"
#include "engine/sceneasset/environment/CLighting.h"
#include "engine/sceneasset/frame/CBloomStage.h"
#include "engine/sceneasset/frame/CFieldHudLines.h"
#include "engine/sceneasset/frame/CHotSpotFilter.h"
#include "engine/sceneasset/frame/CPostZFogStage.h"
#include "engine/sceneasset/frame/CToneMapStage.h"
#include "engine/sceneasset/frame/chain/CDofStage.h"
#include "engine/sceneasset/frame/chain/CPizazzStage.h"
#include "engine/sceneasset/frame/chain/CScreenTransition.h"
#include "engine/sceneasset/marks/CAmbientOcclusionStage.h"
#include "engine/sceneasset/marks/CClothStage.h"
#include "engine/sceneasset/marks/CFarOpaqueStage.h"
#include "engine/sceneasset/marks/CFieldMarkings.h"
#include "engine/sceneasset/marks/CParallaxedTile.h"
#include "engine/sceneasset/marks/CPitchCrackRenderer.h"
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"
#include "engine/sceneasset/marks/IPitchCracksGeometry.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "engine/sceneasset/weather/CRainStage.h"
#include "game/replay/wear/CDegradationTile.h"
#include "game/world/CTimeOfDay.h"
#include "tests/engine/sceneasset/frame_renderer_fixture.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/render/pool_balance.h"

namespace {

using namespace frametest;

// Notes each library call in the log, then hands it to the real library.
struct RecordingLibrary final : IFramePassLibrary, Recorder {
    RecordingLibrary(Log* log, IFramePassLibrary* inner) : Recorder(log, "lib"), inner(inner) {}

    bool isReady() const override { return inner->isReady(); }
    CRendertargetPool* pool() const override { return inner->pool(); }
    paPostProcessing* postLibrary() const override { return inner->postLibrary(); }
    CTexture2* beginScene(CRendertargetPool* p, PCameraNode* c, const float* vp, bool dynamic, int32_t f) override
    {
        note("beginScene");
        return inner->beginScene(p, c, vp, dynamic, f);
    }
    CTexture2* releaseSceneColour() override
    {
        note("releaseSceneColour");
        return inner->releaseSceneColour();
    }
    CTexture2* releaseSceneDepth() override
    {
        note("releaseSceneDepth");
        return inner->releaseSceneDepth();
    }
    void setSceneTargets(CTexture2* c, CTexture2* d) override
    {
        note("setSceneTargets");
        inner->setSceneTargets(c, d);
    }
    void setSceneTargetsAndDepth(CTexture2* c, CTexture2* d) override
    {
        note("setSceneTargetsAndDepth");
        inner->setSceneTargetsAndDepth(c, d);
    }
    void bindColour(CTexture2* c) override
    {
        note("bindColour");
        inner->bindColour(c);
    }
    CTexture2* fullDepthTarget() const override { return inner->fullDepthTarget(); }
    bool isDepthReadable(const CTexture2* d) const override { return inner->isDepthReadable(d); }
    CTexture2* classifyPost(CRendertargetPool* p, CTexture2* s, CTexture2** l, const paClassifyInputs& in) override
    {
        note("classifyPost");
        return inner->classifyPost(p, s, l, in);
    }
    void blendTexture(CTexture2* d, CTexture2* s, float a, int32_t o) override
    {
        note("blendTexture");
        inner->blendTexture(d, s, a, o);
    }
    void blendTexturePremultiplied(CTexture2* d, CTexture2* s, int32_t o) override
    {
        note("blendTexturePremultiplied");
        inner->blendTexturePremultiplied(d, s, o);
    }
    void toneMap(CTexture2* d, CTexture2* s, CTexture2* a, CTexture2* g, const CToneMapSettings& t, bool tile,
                 const float* r) override
    {
        note("toneMap");
        inner->toneMap(d, s, a, g, t, tile, r);
    }
    void toneMapPlayerThumbnail(CTexture2* d, CTexture2* s) override
    {
        note("toneMapPlayerThumbnail");
        inner->toneMapPlayerThumbnail(d, s);
    }
    CTexture2* fxaa(CTexture2* d, CTexture2* s, CTexture2* c) override
    {
        note("fxaa");
        return inner->fxaa(d, s, c);
    }
    CTexture2* fisheye(CRendertargetPool* p, CTexture2* c, float i, float o, float s) override
    {
        note("fisheye");
        return inner->fisheye(p, c, i, o, s);
    }
    void copyColourAndDepth(CTexture2* s) override
    {
        note("copyColourAndDepth");
        inner->copyColourAndDepth(s);
    }
    void hotSpot(CTexture2* t, CTexture2* s, CTexture2* d, const float p[8][4], int32_t o, float h) override
    {
        note("hotSpot");
        inner->hotSpot(t, s, d, p, o, h);
    }
    void copyTexture(CTexture2* d, CTexture2* s) override
    {
        note("copyTexture");
        inner->copyTexture(d, s);
    }
    void gaussianBlurX(CTexture2* d, CTexture2* s, float r) override
    {
        note("gaussianBlurX");
        inner->gaussianBlurX(d, s, r);
    }
    void gaussianBlurY(CTexture2* d, CTexture2* s, float r) override
    {
        note("gaussianBlurY");
        inner->gaussianBlurY(d, s, r);
    }
    void gaussianBlur(CTexture2* d, CTexture2* s, float x, float y) override
    {
        note("gaussianBlur");
        inner->gaussianBlur(d, s, x, y);
    }
    void bloomThreshold(CTexture2* d, CTexture2* s, const vec4& p, float t, float i) override
    {
        note("bloomThreshold");
        inner->bloomThreshold(d, s, p, t, i);
    }
    void applyBloom(CTexture2* t, CTexture2* b, CTexture2* l) override
    {
        note("applyBloom");
        inner->applyBloom(t, b, l);
    }
    void postZFog(CTexture2* t, const vec4& d, const vec4& c, const vec4& c2, float n, float f, float fl, float ce,
                  float i) override
    {
        note("postZFog");
        inner->postZFog(t, d, c, c2, n, f, fl, ce, i);
    }
    void dofMask(CTexture2* d, CTexture2* t, float n, float f, float a, bool b) override
    {
        note("dofMask");
        inner->dofMask(d, t, n, f, a, b);
    }
    void alphaToStencil(CTexture2* c, CTexture2* s, CTexture2* d) override
    {
        note("alphaToStencil");
        inner->alphaToStencil(c, s, d);
    }
    void dofBlur(CTexture2* d, CTexture2* s, CTexture2* sh, CTexture2* t, float x, float y, const vec4& k,
                 CTexture2* dp, bool c) override
    {
        note("dofBlur");
        inner->dofBlur(d, s, sh, t, x, y, k, dp, c);
    }
    void disableStencil() override
    {
        note("disableStencil");
        inner->disableStencil();
    }
    void dofComposite(CTexture2* d, CTexture2* b, CTexture2* t) override
    {
        note("dofComposite");
        inner->dofComposite(d, b, t);
    }
    void occlusionTests(CTexture2* t, CTexture2* r, int32_t s, const vec4* v, int32_t n) override
    {
        note("occlusionTests");
        inner->occlusionTests(t, r, s, v, n);
    }
    void copyTextureOriented(CTexture2* d, CTexture2* s, int32_t o) override
    {
        note("copyTextureOriented");
        inner->copyTextureOriented(d, s, o);
    }
    void drawShaderInstance(PShaderInstance* s, int32_t o) override
    {
        note("drawShaderInstance");
        inner->drawShaderInstance(s, o);
    }
    void drawTextureToScene(CTexture2* s, int32_t o) override
    {
        note("drawTextureToScene");
        inner->drawTextureToScene(s, o);
    }

    IFramePassLibrary* inner;
};

// Real stages behind recorders: each call is noted, then made. A real stage
// with nothing to draw leaves no other trace of when it ran.
struct RecordingSoftPunch final : ISoftPunchThroughFrame, Recorder {
    RecordingSoftPunch(Log* log, ISoftPunchThroughFrame* inner) : Recorder(log, "softPunch"), inner(inner) {}
    CTexture2* renderSoft(CRenderInterface* ri, CRendertargetPool* p, PCameraNode* c, int32_t culled,
                          IFramePassLibrary* l, CTexture2* destination) override
    {
        note("renderSoft");
        return inner->renderSoft(ri, p, c, culled, l, destination);
    }
    void renderBlended(CRenderInterface* ri, PCameraNode* c, int32_t culled) override
    {
        note("renderBlended");
        inner->renderBlended(ri, c, culled);
    }
    ISoftPunchThroughFrame* inner;
};

struct RecordingFarOpaque final : IFarOpaqueStageFrame, Recorder {
    RecordingFarOpaque(Log* log, IFarOpaqueStageFrame* inner) : Recorder(log, "farOpaque"), inner(inner) {}
    void draw(CRenderInterface* ri, PCameraNode* c) override
    {
        note("draw");
        inner->draw(ri, c);
    }
    IFarOpaqueStageFrame* inner;
};

struct RecordingCracks final : IPitchCracksFrame, Recorder {
    RecordingCracks(Log* log, IPitchCracksFrame* inner) : Recorder(log, "cracks"), inner(inner) {}
    void render(CRenderInterface* ri, PCameraNode* c) override
    {
        note("render");
        inner->render(ri, c);
    }
    IPitchCracksFrame* inner;
};

struct RecordingTransition final : IScreenTransitionFrame, Recorder {
    RecordingTransition(Log* log, IScreenTransitionFrame* inner) : Recorder(log, "transition"), inner(inner) {}
    bool isFrozen() const override { return inner->isFrozen(); }
    void capture(CRenderInterface* ri, IFramePassLibrary* l, CTexture2* current) override
    {
        note("capture");
        inner->capture(ri, l, current);
    }
    IScreenTransitionFrame* inner;
};

struct RecordingShadows final : IShadowStageFrame, Recorder {
    RecordingShadows(Log* log, IShadowStageFrame* inner) : Recorder(log, "shadows"), inner(inner) {}
    uint64_t getShadowStageMask() const override { return inner->getShadowStageMask(); }
    void updateCasterBounds() override
    {
        note("updateCasterBounds");
        inner->updateCasterBounds();
    }
    void render(CRenderInterface* ri, PCameraNode* c, int32_t culled, IFramePassLibrary* l, const vec4& masks,
                bool hot) override
    {
        note("render");
        inner->render(ri, c, culled, l, masks, hot);
    }
    void releaseFrameTarget() override
    {
        note("releaseFrameTarget");
        inner->releaseFrameTarget();
    }
    IShadowStageFrame* inner;
};

struct RecordingMarkings final : IFieldMarkingsFrame, Recorder {
    RecordingMarkings(Log* log, IFieldMarkingsFrame* inner) : Recorder(log, "markings"), inner(inner) {}
    void render(CRenderInterface* ri, PCameraNode* c, IRendererDebuggerFrame* d, IFramePassLibrary* l) override
    {
        note("render");
        inner->render(ri, c, d, l);
    }
    void endFrame() override
    {
        note("endFrame");
        inner->endFrame();
    }
    IFieldMarkingsFrame* inner;
};

struct RecordingCrowd final : ICrowdFrame, Recorder {
    RecordingCrowd(Log* log, ICrowdFrame* inner) : Recorder(log, "crowd"), inner(inner) {}
    void kickVisibility() override
    {
        note("kickVisibility");
        inner->kickVisibility();
    }
    void renderPass(CRenderInterface* ri) override
    {
        note("renderPass");
        inner->renderPass(ri);
    }
    ICrowdFrame* inner;
};

struct RecordingCloth final : IClothStageFrame, Recorder {
    RecordingCloth(Log* log, IClothStageFrame* inner) : Recorder(log, "cloth"), inner(inner) {}
    void simulate(CRenderInterface* ri, PCameraNode* c, IFramePassLibrary* l) override
    {
        note("simulate");
        inner->simulate(ri, c, l);
    }
    IClothStageFrame* inner;
};

struct RecordingGrass final : IParallaxedTileFrame, Recorder {
    RecordingGrass(Log* log, IParallaxedTileFrame* inner) : Recorder(log, "grassTile"), inner(inner) {}
    void render(CRenderInterface* ri, const CCamera& camera) override
    {
        note("render");
        inner->render(ri, camera);
    }
    IParallaxedTileFrame* inner;
};

struct RecordingFlare final : IPizazzStageFrame, Recorder {
    RecordingFlare(Log* log, IPizazzStageFrame* inner) : Recorder(log, "flare"), inner(inner) {}
    void setLightDirection(int32_t light, const vec4& direction) override
    {
        inner->setLightDirection(light, direction);
    }
    void updateFlares() override
    {
        note("updateFlares");
        inner->updateFlares();
    }
    void runOcclusionTests(CRenderInterface* ri, PCameraNode* c, IFramePassLibrary* l, CTexture2* d) override
    {
        note("runOcclusionTests");
        inner->runOcclusionTests(ri, c, l, d);
    }
    void render(CRenderInterface* ri, PCameraNode* c, int32_t culled, IFramePassLibrary* l, CTexture2* d) override
    {
        note("render");
        inner->render(ri, c, culled, l, d);
    }
    IPizazzStageFrame* inner;
};

struct RecordingRain final : IRainStageFrame, Recorder {
    RecordingRain(Log* log, IRainStageFrame* inner) : Recorder(log, "rain"), inner(inner) {}
    bool isActive() const override { return inner->isActive(); }
    void render(CRenderInterface* ri, CTexture2* current, CTexture2* overlay, IFramePassLibrary* l,
                CRendertargetPool* p, PCameraNode* c) override
    {
        note("render");
        inner->render(ri, current, overlay, l, p, c);
    }
    IRainStageFrame* inner;
};

struct RecordingWear final : IDegradationTileFrame, Recorder {
    RecordingWear(Log* log, IDegradationTileFrame* inner) : Recorder(log, "wearTile"), inner(inner) {}
    void render(CRenderInterface* ri, const CCamera& camera, CScreenshotService* shots) override
    {
        note("render");
        inner->render(ri, camera, shots);
    }
    IDegradationTileFrame* inner;
};

struct RecordingHudLines final : IFieldHudLinesFrame, Recorder {
    RecordingHudLines(Log* log, IFieldHudLinesFrame* inner) : Recorder(log, "hudLines"), inner(inner) {}
    bool isVisible() const override { return inner->isVisible(); }
    void draw(CRenderInterface* ri, PCameraNode* c, bool flip) override
    {
        note(flip ? "draw flipped" : "draw");
        inner->draw(ri, c, flip);
    }
    IFieldHudLinesFrame* inner;
};

struct RecordingOcclusion final : IAmbientOcclusionFrame, Recorder {
    RecordingOcclusion(Log* log, IAmbientOcclusionFrame* inner) : Recorder(log, "ao"), inner(inner) {}
    bool isActive() const override { return inner->isActive(); }
    CTexture2* noiseTexture() const override { return inner->noiseTexture(); }
    CTexture2* render(CRenderInterface* ri, CRendertargetPool* p, PCameraNode* c, IRendererDebuggerFrame* d,
                      IFramePassLibrary* l, CTexture2* classification, CTexture2* sceneColour) override
    {
        note("render");
        return inner->render(ri, p, c, d, l, classification, sceneColour);
    }
    IAmbientOcclusionFrame* inner;
};

struct FakeText final : IText3DFrame, Recorder {
    using Recorder::Recorder;
    bool hasQueuedText() const override { return true; }
    void draw(CRenderInterface*, PCameraNode*, bool flip) override { note(flip ? "draw flipped" : "draw"); }
};

class FullFrame : public DisplayPoolFrameTest {};

TEST_F(FullFrame, AllStages)
{
    Doubles d(&log);
    linkAll(*renderer, d);
    // The renderer's adapter over the handle, refreshed to the library now.
    RecordingLibrary library(&log, renderer->passLibrary());
    ASSERT_NE(library.inner, nullptr);
    link<IFramePassLibrary>(renderer->postProcessing, &library);
    // The real occlusion stage: it binds the scene targets again after its
    // passes, which the real library's next step relies on.
    auto* occlusion = new CAmbientOcclusionStage(nullptr, "", 0, 1, 0);
    RecordingOcclusion occlusionRecorder(&log, occlusion);
    link<IAmbientOcclusionFrame>(renderer->ambientOcclusionStage, &occlusionRecorder);
    // The image chain's own stages are the real ones: their passes show in
    // the log as the library calls they make.
    CBloomStage bloom(settings.get());
    link<IBloomStageFrame>(renderer->bloomStage, &bloom);
    CDofStage dof(settings.get());
    link<IDofStageFrame>(renderer->dofStage, &dof);
    CPostZFogStage fog(0.0f, 1.0f, 0.0f);
    link<IFogStageFrame>(renderer->postZFogStage, &fog);
    auto* shadowStage = new CShadowStage(display.get(), manager, 1280, 720, 2, false, 2); // dispose ends it
    RecordingShadows shadows(&log, shadowStage);
    link<IShadowStageFrame>(renderer->shadows, &shadows);
    auto* markingsStage = new CFieldMarkings(1280, 720, display.get(), "field_markings"); // dispose ends it
    RecordingMarkings markings(&log, markingsStage);
    link<IFieldMarkingsFrame>(renderer->fieldMarkings, &markings);
    CCrowd crowdStage(&notifier, jobs);
    RecordingCrowd crowd(&log, &crowdStage);
    link<ICrowdFrame>(renderer->crowd, &crowd);
    auto* clothStage = new CClothStage(textures.get(), 16, nullptr); // dispose ends it
    RecordingCloth cloth(&log, clothStage);
    link<IClothStageFrame>(renderer->clothStage, &cloth);
    CParallaxedTile grassTile(1024, 1024, display.get(), manager, "grass");
    RecordingGrass grass(&log, &grassTile);
    link<IParallaxedTileFrame>(renderer->parallaxedTile, &grass);
    auto* flareStage = new CPizazzStage(textures.get(), 8, nullptr); // dispose ends it
    RecordingFlare flare(&log, flareStage);
    link<IPizazzStageFrame>(renderer->pizazzStage, &flare);
    CRainStage rainStage(nullptr, nullptr);
    ASSERT_TRUE(rainStage.isActive());
    RecordingRain rain(&log, &rainStage);
    link<IRainStageFrame>(renderer->rainStage, &rain);
    // The game's own: the clock at noon, and the pitch wear tile with a
    // target of its own, as the match sets them.
    CTimeOfDay timeOfDay(6.0f, 18.0f, 12.0f);
    link<ITimeOfDayFrame>(renderer->timeOfDay, &timeOfDay);
    CDegradationTile wearTile(64, 32, textures.get(), nullptr, nullptr);
    RecordingWear wear(&log, &wearTile);
    link<IDegradationTileFrame>(renderer->degradationTile, &wear);
    CLighting lighting;
    link<ILightingFrame>(renderer->lighting, &lighting);
    CToneMapStage toneMap(settings.get(), textures.get(), "textures/tint_fx/default.texture");
    link<IToneMapStageFrame>(renderer->toneMapStage, &toneMap);
    // Set but off: on, it replaces the image chain's effects.
    CHotSpotFilter hotSpot;
    ASSERT_FALSE(hotSpot.isEnabled());
    link<IHotSpotFilterFrame>(renderer->hotSpotFilter, &hotSpot);
    CSoftPunchThroughStage softPunchStage;
    RecordingSoftPunch softPunch(&log, &softPunchStage);
    link<ISoftPunchThroughFrame>(renderer->softPunchThroughStage, &softPunch);
    CFarOpaqueStage farOpaqueStage;
    RecordingFarOpaque farOpaque(&log, &farOpaqueStage);
    link<IFarOpaqueStageFrame>(renderer->farOpaqueStage, &farOpaque);
    CPitchCrackRenderer cracksStage;
    RecordingCracks cracks(&log, &cracksStage);
    link<IPitchCracksFrame>(renderer->pitchCracks, &cracks);
    CScreenTransition transitionStage(display.get(), 1280, 720);
    RecordingTransition transition(&log, &transitionStage);
    link<IScreenTransitionFrame>(renderer->screenTransition, &transition);
    CFieldHudLines hudLinesStage(renderInterface.get(), nullptr, "fieldline");
    RecordingHudLines hudLines(&log, &hudLinesStage);
    link<IFieldHudLinesFrame>(renderer->fieldHudLines, &hudLines);
    link<IRendererDebuggerFrame>(renderer->rendererDebugger, &d.debugger);
    FakeBigscreen bigScreen(&log, "bigScreen");
    link<IBigscreenFrame>(renderer->bigScreen, &bigScreen);
    FakeBatWear batWear(&log, "batWear");
    link<IBatWearFrame>(renderer->batVisualDegradation, &batWear);
    FakeText text(&log, "text3D");
    link<IText3DFrame>(renderer->text3D, &text);
    FakeDecorator decorator(&log, "decorator");
    setGlobalUniformDecorator(&decorator);
    settings->dof = settings->bloom = settings->antialiasing = 1;

    const Log update = {"flare.updateFlares", "bigScreen.update", "decorator.frameStep", "task.start",
                        "batWear.draw",       "baker.rebake",     "shadows.updateCasterBounds"};
    const Log view = {"crowd.kickVisibility", "wearTile.render", "grassTile.render"};
    const Log opaque = {"markings.render", "shadowMap.render", "shadows.render", "crowd.renderPass",
                        "cloth.simulate",  "lib.beginScene",   "farOpaque.draw", "cracks.render",
                        "softPunch.renderSoft"};
    const Log full = {"lib.classifyPost",
                      "ao.render",
                      "shadows.releaseFrameTarget",
                      "markings.endFrame",
                      "lib.releaseSceneColour",
                      "lib.toneMap",
                      "lib.releaseSceneDepth",
                      "flare.runOcclusionTests",
                      "lib.bloomThreshold",
                      "lib.applyBloom",
                      "lib.fxaa",
                      "lib.postZFog",
                      "lib.dofMask",
                      "lib.dofComposite",
                      "rain.render",
                      "flare.render",
                      "lib.blendTexturePremultiplied",
                      "hudLines.draw",
                      "text3D.draw",
                      "trails.render",
                      "lib.copyColourAndDepth",
                      "transition.capture",
                      "shadowMap.drawDebugQuad",
                      "task.finish"};
    const Log reduced = {"lib.toneMapPlayerThumbnail", "transition.capture",  "lib.copyColourAndDepth",
                         "hudLines.draw flipped",      "text3D.draw flipped", "trails.render", "task.finish"};
    const auto expected = [&](const Log& tail) {
        Log all = update;
        for (const Log* part : {&view, &opaque, &tail})
            all.insert(all.end(), part->begin(), part->end());
        return all;
    };

    // The documented holders: the back buffer and its depth (the display's),
    // the library's two depth targets, the screen transition's frozen
    // image, the shadow stage's baked light map, the grass tile's colour
    // target, and from the first full frame on the renderer's adapted
    // luminance. The reduced list does not end the shadow stage's or the
    // field markings' frame, so after it both also keep their frame's
    // target. Everything else goes back every frame.
    const int32_t holders = 2 + 2 + 1 + 1 + 1 + 1;
    std::unique_ptr<tvtest::render::PoolBalance> balance;
    for (int32_t i = 0; i < 4; ++i) {
        const bool isReduced = i == 3;
        SCOPED_TRACE(isReduced ? "reduced list" : "full list, frame " + std::to_string(i + 1));
        settings->dof = settings->bloom = isReduced ? 0 : 1;
        camera.pos.x += 0.5f;
        frame();
        EXPECT_TRUE(inOrder(log, expected(isReduced ? reduced : full))) << ::testing::PrintToString(log);
        EXPECT_EQ(contains(log, "lib.blendTexture"), i == 1 || i == 2) << "the luminance adapts after the first";
        if (isReduced)
            EXPECT_EQ(only(log, {"lib.classifyPost", "ao.", "lib.bloom", "lib.applyBloom", "lib.dof", "lib.postZFog",
                                 "rain.", "flare.render", "lib.fxaa", "shadows.releaseFrameTarget",
                                 "markings.endFrame", "shadowMap.drawDebugQuad"}),
                      Log{});
        if (!balance) {
            EXPECT_EQ(display->getLentCount(), holders) << "the first frame keeps its luminance target";
            balance = std::make_unique<tvtest::render::PoolBalance>(*display);
            continue;
        }
        std::string kept;
        if (isReduced) {
            EXPECT_NE(shadowStage->combinedLightMap(), nullptr);
            const int32_t was = balance->freeOf(1280, 720, kTexA8R8G8B8);
            kept = "1280x720 f0: " + std::to_string(was - 2) + " free, was " + std::to_string(was) + "\n";
        }
        EXPECT_EQ(tvtest::render::PoolBalance(*display).differencesFrom(*balance), kept);
        EXPECT_EQ(display->getLentCount(), holders + (isReduced ? 2 : 0));
    }
    setGlobalUniformDecorator(nullptr);
    renderer->dispose();
    occlusion->dispose();
    transitionStage.dispose();
    toneMap.dispose();
    lighting.dispose();
    shadowStage->dispose();
    markingsStage->dispose();
    crowdStage.dispose();
    clothStage->dispose();
    grassTile.dispose();
    flareStage->dispose();
    rainStage.dispose();
    EXPECT_EQ(display->getLentCount(), 2 + 2) << "the renderer and the stages gave back what they held";
}

} // namespace

#pragma once
// The post-processing pass library: one instance shared by every
// CPostProcessing handle of the process. It owns the scene database
// "postProcessing_tmp" with one shader instance per pass, the full-screen
// triangles and screen tiles in both orientations and the quad strip, the
// full- and half-size depth targets, and the record of which colour and
// depth targets are bound. Stages call its operations with their textures,
// targets and values and never touch the shader database themselves.
//
// Orientation 0 or 1 picks one of two geometries that differ only in which
// way the texture coordinates run vertically. Most passes set their
// "tc0ScaleOffset" to (1, 1, 0.5 / w, 0.5 / h) of their destination so that
// pixel centres fall on texel centres. Main (render) thread only.
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/sceneasset/post/paPostPass.h"

#include <cstdint>
#include <memory>

class CDatabase;
class CIAsset;
class CRendertargetPool;
class CTexture2;
class PCameraNode;
class PDatabase;
class PRenderInterface;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderGroup;
class paAssetManager;
class paAssetNotifier;
class paScreenTexture;
struct CSsaoParams;
struct CToneMapSettings;

class paPostProcessing final : private PShaderGlobalProvider {
public:
    static constexpr int32_t kOcclusionRecords = 16;

    struct Services {
        PRenderInterface* renderInterface;
        paAssetManager* assetManager;
        paAssetNotifier* assetNotifier;
        CRendertargetPool* pool;
    };
    // One occlusion test as the lens flare hands it: screen position (x, y)
    // and two values the shader reads.
    struct OcclusionTest {
        float x, y, z, w;
    };

    // The shared library: the first acquire makes it from these arguments
    // (loading once wait, when given, has loaded), later ones count a handle
    // and ignore them. Each acquire is matched by one release; the last
    // destroys the library.
    static paPostProcessing* acquire(const Services& services, CIAsset* wait, int32_t width, int32_t height);
    static void release(paPostProcessing* library);
    static paPostProcessing* shared() { return s_shared; }
    static int32_t handleCount() { return s_handles; }

    // Adds count targets of each of levels halvings of the texture's size,
    // in its format, to the pool's descriptions.
    static void createDownsampleChain(CRendertargetPool* pool, const CTexture2* texture, int32_t levels,
                                      int32_t countPerLevel);

    // Whether the passes are made (the shader database has loaded).
    bool isReady() const { return m_ready; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t tilesX() const { return m_tilesX; }
    int32_t tilesY() const { return m_tilesY; }
    PRenderInterface* renderInterface() const { return m_services.renderInterface; }
    CRendertargetPool* pool() const { return m_services.pool; }
    PDatabase* temporaryDatabase() const;
    CDatabase* shaderDatabase() const { return m_shaderDatabase; }
    const paPostPass& pass(int32_t id) const { return m_passes[id]; }
    paPostPass& pass(int32_t id) { return m_passes[id]; }
    PRenderStreamInstance* fullScreenInstance(int32_t orientation) const { return m_fullScreen[orientation & 1]; }
    PRenderStreamInstance* tileInstance(int32_t orientation) const { return m_tiles[orientation & 1]; }
    PRenderStreamInstance* quadsInstance() const { return m_quads; }
    PSegmentSet* tileSet(int32_t orientation) const { return m_tileSets[orientation & 1]; }
    PSegmentSet* quadsSet() const { return m_quadsSet; }
    PCameraNode* fullScreenCamera() const { return m_camera; }
    const float* occlusionRecords() const { return m_occlusion[0]; }

    // ---- targets ----------------------------------------------------------
    // Acquires the full- and half-size depth targets, once.
    void initializeTargets();
    // The same, false (nothing taken) when the pool has no such targets free.
    bool tryInitializeTargets();
    // A new size: the old depth pair goes back to the pool before a new
    // pair is taken, and the tile and quad geometry is rebuilt.
    void resize(int32_t width, int32_t height);
    CTexture2* depthTarget(bool half = false) const { return half ? m_halfDepthTarget : m_depthTarget; }
    // Whether the full-size depth target can be read as "depthTexture".
    bool depthReadable() const;
    // Every texture parameter of the shader database's instances and of the
    // passes back to its default.
    void unhookTextures();

    // ---- bookkeeping ------------------------------------------------------
    // Camera values into every pass; then a colour target of the library's
    // size in the format is acquired, bound with the depth target and
    // returned (the caller releases it).
    CTexture2* beginScene(PCameraNode* camera, const float viewProjection[16], bool dynamicResolution,
                          int32_t colourFormat);
    CTexture2* bindColour(CTexture2* target, const float* clearColour = nullptr);
    CTexture2* bindColourAndDepth(CTexture2* colour, CTexture2* depth, bool clear);
    // The depth bound (else the scene's), unbound; fatal when there is none.
    CTexture2* releaseSceneDepth();
    // The colour bound, unbound; fatal when there is none.
    CTexture2* releaseSceneColour();
    CTexture2* boundColour() const { return m_boundColour; }
    CTexture2* boundDepthTarget() const { return m_boundDepth; }
    CTexture2* sceneDepth() const { return m_sceneDepth; }
    void setSceneTargets(CTexture2* colour, CTexture2* depth);
    void setSceneTargetsAndDepth(CTexture2* colour, CTexture2* depth);
    void disableStencil();

    // ---- drawing ----------------------------------------------------------
    // The generic pass: bindColour (destination, clear), the depth target
    // when given, then the pass over the given instance (else the tile or
    // full-screen one) with "colourTexture" the source. Returns destination.
    CTexture2* runPass(int32_t passId, CTexture2* destination, CTexture2* source, int32_t orientation,
                       const float* clearColour = nullptr, CTexture2* depth = nullptr, bool tiled = false,
                       PRenderStreamInstance* instance = nullptr);
    void drawShaderInstance(PShaderInstance* shader, int32_t orientation, bool withDepth);
    static void setTexelOffset(PShaderInstance* shader, const CTexture2* texture);
    CTexture2* drawZFog(int32_t passId, CTexture2* destination, const float fogDirection[4], const float colour[4],
                        const float colour2[4], float nearDistance, float farDistance, float floor, float intensity,
                        float ceiling, float extra, int32_t orientation, CTexture2* depth, bool tiled);
    // The bright part of source into destination: the product normalised
    // (a zero one is sent as zero), the cut-off and the strength.
    CTexture2* bloomThreshold(CTexture2* destination, CTexture2* source, const float product[4], float threshold,
                              float intensity, int32_t orientation);
    // The blurred bloom onto target; the lens map is bound only when given,
    // so the previous one stays otherwise.
    CTexture2* applyBloom(CTexture2* target, CTexture2* blurred, CTexture2* lens, int32_t orientation);
    // ---- depth of field ---------------------------------------------------
    // The blur amount into destination's alpha: a smooth step from near to
    // far. With a tile-class texture the fog runs over the tiles, and unless
    // noBlackMask the tiles' alpha is first cleared by the black-to-alpha pass.
    CTexture2* dofMask(CTexture2* destination, CTexture2* tileClass, float nearDistance, float farDistance,
                       float amount, bool noBlackMask, int32_t orientation);
    // Marks in the stencil of depth the pixels whose alpha in source is set,
    // writing no colour; leaves the stencil test on (stored value above 128).
    void alphaToStencil(CTexture2* colour, CTexture2* source, CTexture2* depth, int32_t orientation);
    // One alpha-rejecting blur step of (dx, dy) source texels, skewed by
    // the matrix (m0, m1, m2, m3); the cheap shader when both are at most
    // one texel. depth, when given, is bound for the stencil test.
    CTexture2* dofBlur(CTexture2* destination, CTexture2* source, CTexture2* sharp, CTexture2* tileClass, float dx,
                       float dy, const float skew[4], CTexture2* depth, int32_t orientation, bool clear);
    // The blurred image over destination where its alpha is above 0.
    CTexture2* dofComposite(CTexture2* destination, CTexture2* blurred, CTexture2* tileClass, CTexture2* depth,
                            int32_t orientation);
    // The smooth-step distance fog over the whole target, no depth target
    // bound, no extra term.
    CTexture2* postZFog(CTexture2* target, const float direction[4], const float colour[4], const float colour2[4],
                        float nearDistance, float farDistance, float floor, float ceiling, float intensity,
                        int32_t orientation);

    // ---- general passes ---------------------------------------------------
    CTexture2* copyTexture(CTexture2* destination, CTexture2* source, int32_t orientation, bool fit);
    void copyToBound(CTexture2* source, int32_t orientation);
    void drawTextureToScene(CTexture2* source, int32_t orientation);
    void copySimpler(CTexture2* source, int32_t orientation);
    CTexture2* blendTexture(CTexture2* destination, CTexture2* source, float alpha, int32_t orientation);
    void blendTexturePremultiplied(CTexture2* sizeTexture, CTexture2* source, int32_t orientation);
    void alphaMaskFromDepth(int32_t orientation);
    CTexture2* gaussianBlurX(CTexture2* destination, CTexture2* source, float radius, CTexture2* depth,
                             int32_t orientation);
    CTexture2* gaussianBlurY(CTexture2* destination, CTexture2* source, float radius, CTexture2* depth,
                             int32_t orientation);
    CTexture2* gaussianBlur(CTexture2* destination, CTexture2* source, float dx, float dy, CTexture2* depth,
                            int32_t orientation);
    void copyColourAndDepth(CTexture2* source);
    void copyDepth(CTexture2* depth, CTexture2* sourceDepth, CTexture2* colour, int32_t orientation);

    // ---- classification, occlusion, shadow and bake passes ------------------
    // The chain from the source down to one texel per tile; returns a
    // Float32 image (the caller releases it, and the power-of-two copy left
    // in *powerOfTwo when asked for).
    CTexture2* classifyDownsample(int32_t initialPass, CTexture2* source, bool restore, CTexture2** powerOfTwo,
                                  bool float16, int32_t orientation, bool libraryTiles);
    CTexture2* classifyPost(CTexture2* source, CTexture2** powerOfTwo, bool float16, const float zPlane[2],
                            const float weights[4], float cutoff, bool restore, int32_t orientation,
                            float minLuminance, float maxLuminance);
    CTexture2* classifyShadow(CTexture2* source, bool restore, int32_t orientation);
    CTexture2* gaussianBlurXTiled(CTexture2* destination, CTexture2* source, float radius, CTexture2* tileClass,
                                  int32_t orientation);
    CTexture2* gaussianBlurYTiled(CTexture2* destination, CTexture2* source, float radius, CTexture2* tileClass,
                                  int32_t orientation);
    CTexture2* ssaoMaskPass(CTexture2* destination, CTexture2* noise, CTexture2* source, const CSsaoParams& params,
                            const float direction[4], CTexture2* tileClass, int32_t orientation);
    CTexture2* ssaoBlur(CTexture2* image, CTexture2* scratch, const CSsaoParams& params, CTexture2* tileClass,
                        int32_t orientation);
    CTexture2* ssaoUpsample(CTexture2* destination, CTexture2* lowResolution, CTexture2* point2,
                            const CSsaoParams& params, CTexture2* tileClass, int32_t orientation, PCameraNode* camera);
    CTexture2* ssaoApply(CTexture2* destination, CTexture2* occlusion, const CSsaoParams& params,
                         CTexture2* tileClass, int32_t orientation);
    void shadowApplyMask(CTexture2* point, int32_t orientation, CTexture2* tileClass, bool highResolution);
    void copyBlurry(CTexture2* source, int32_t orientation);
    void finalLightmap(CTexture2* source, int32_t orientation);
    void dilateLightmap(CTexture2* source, float offsetZ, float offsetW, float scaleX, float scaleY,
                        int32_t orientation);
    CTexture2* occlusionTests(CTexture2* target, const CTexture2* reference, int32_t sampleSize,
                              const OcclusionTest* tests, int32_t count);

    // ---- tone map and screen effects ----------------------------------------
    // The film-grain angle's generator, seeded from the clock on first use
    // unless seeded here first (tests).
    static void seedFilmGrain(int32_t seed);
    void toneMap(CTexture2* target, CTexture2* source, CTexture2* luminance, CTexture2* noise,
                 const CToneMapSettings& settings, int32_t orientation, bool screenshot,
                 const float tileCorners[4]);
    void toneMapPlayerThumbnail(CTexture2* target, CTexture2* source, int32_t orientation);
    void playerThumbnailFixAlpha(CTexture2* target, CTexture2* source, CTexture2* scratch, CTexture2* depth,
                                 float clearAlpha, bool orientationFlag);
    CTexture2* fxaa(CTexture2* destination, CTexture2* source, bool onlyFxaaTiles, CTexture2* tileClass,
                    int32_t orientation);
    CTexture2* fisheye(CTexture2* source, float x, float y, float z, int32_t orientation);
    void hotSpot(CTexture2* target, CTexture2* source, CTexture2* depth, const float points[8][4],
                 int32_t orientation, float hotSpotDepth);
    void blurS5(CTexture2* finalDestination, CTexture2* image, CTexture2* scratch, CTexture2* depth, float cutoff,
                float step, int32_t orientation);
    void dilate(CTexture2* destination, CTexture2* source);
    void compositeCrowd(CTexture2* target, CTexture2* point, CTexture2* point2, int32_t orientation);

    // The slot toneMap draws for a curve type; -1 for a type outside -1..1
    // (-2 copies, any other value draws nothing).
    static int32_t toneMapSlot(int32_t type, bool noise, bool screenshot);

private:
    paPostProcessing(const Services& services, int32_t width, int32_t height);
    ~paPostProcessing();

    static void onWaitLoaded(void* self);
    static void onDatabaseLoaded(CIAsset* asset, void* self);
    void requestShaderDatabase();
    void createPasses();
    void loadPass(int32_t id);
    void createFullScreenObjects();
    void buildTiles();
    void releaseTiles();
    // The pass's shader, else the copy into the bound targets when it has
    // none (the passes that name that fallback).
    PShaderInstance* shaderOrFallback(int32_t passId) const;
    // Draws the instance with the shader, then gives it its former shader
    // back; nothing without an instance or shader.
    void drawWith(PRenderStreamInstance* instance, PShaderInstance* shader);
    void unbindAll();
    void setColourOnlyStates();
    // The standard textures of a pass: "colourTexture" the source and, when
    // readable, "depthTexture" the depth target.
    void bindSourceAndDepth(paPostPass& pass, CTexture2* source);
    PRenderStreamInstance* instanceFor(int32_t orientation, bool tiled) const;
    void drawBoundCopy(int32_t passId, CTexture2* source, const CTexture2* offsetOf, int32_t orientation);
    CTexture2* tiledBlur(int32_t passId, CTexture2* destination, CTexture2* source, float dx, float dy,
                         CTexture2* tileClass, int32_t orientation);
    void bakePass(int32_t passId, CTexture2* source, int32_t orientation);
    void acquireDepthPair();
    void releaseDepthPair();

    PResult bindSourceValue(const PShaderGlobal& global, void* context, void* target) override;
    PResult bindInstanceValue(const PShaderGlobal& global, void* context, void* target) override;

    static paPostProcessing* s_shared;
    static int32_t s_handles;

    Services m_services;
    int32_t m_width;
    int32_t m_height;
    int32_t m_tilesX = 0;
    int32_t m_tilesY = 0;
    bool m_ready = false;
    uint32_t m_database = 0;
    CDatabase* m_shaderDatabase = nullptr;
    PCameraNode* m_camera = nullptr;
    PRenderStreamInstance* m_fullScreen[2] = {nullptr, nullptr};
    PSegmentSet* m_fullScreenSets[2] = {nullptr, nullptr};
    PRenderStreamInstance* m_tiles[2] = {nullptr, nullptr};
    PSegmentSet* m_tileSets[2] = {nullptr, nullptr};
    PRenderStreamInstance* m_quads = nullptr;
    PSegmentSet* m_quadsSet = nullptr;
    CTexture2* m_depthTarget = nullptr;
    CTexture2* m_halfDepthTarget = nullptr;
    CTexture2* m_boundColour = nullptr;
    CTexture2* m_boundDepth = nullptr;
    CTexture2* m_sceneDepth = nullptr;
    paPostPass m_passes[kPostPassCount];
    PShaderGlobal m_occlusionGlobal;
    bool m_occlusionRegistered = false;
    float m_occlusion[kOcclusionRecords][4] = {};
    // The fitted copy's quad, kept so the screen quads' shared objects live
    // as long as the library.
    std::unique_ptr<paScreenTexture> m_fitQuad;
};

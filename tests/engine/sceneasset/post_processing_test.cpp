// The post-processing library's core: handles sharing one library, the
// passes loaded from the shader database, the depth targets, tile counts,
// the tile and quad geometry and the bound-target bookkeeping.
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/post/paPostGeometry.h"
#include "tests/engine/sceneasset/post_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The implicit upcast gives both sides of a pointer comparison the same base type, so a texture
// read back from a pass can be compared with the one the test took from the pool.
const paReleasable* asReleasable(CTexture2* texture) { return texture; }

class PostProcessing : public PostTest {};
class PostTargets : public PostTest {};

TEST_F(PostProcessing, HandlesShareOneLibraryUntilTheLastGoes)
{
    buildPool();
    paPostProcessing* library = makeLibrary();
    ASSERT_NE(library, nullptr);
    // The second handle asks for 640 by 360 while a library of 1280 by 720 already exists, so the
    // width read below tells which size was kept.
    CPostProcessing second(&renderer, manager, notifier, nullptr, pool, 640, 360);
    EXPECT_EQ(second.library(), library) << "a second handle shares the first one's library";
    EXPECT_EQ(library->width(), 1280) << "and its sizes are not used";
    EXPECT_EQ(paPostProcessing::handleCount(), 2);
    handles.back()->dispose();
    EXPECT_EQ(handles.back()->library(), nullptr);
    EXPECT_EQ(paPostProcessing::shared(), library) << "the second handle keeps it";
    // This handle has already given up its share. If a repeated dispose lowered the count again,
    // it would reach 0 and destroy the library that the second handle still uses.
    handles.back()->dispose();
    EXPECT_EQ(paPostProcessing::handleCount(), 1) << "a second dispose does nothing";
    second.dispose();
    EXPECT_EQ(paPostProcessing::shared(), nullptr) << "the last share destroys it";
    EXPECT_EQ(paPostProcessing::handleCount(), 0);
}

TEST_F(PostProcessing, PassesLoadWithTheirStandardParameters)
{
    buildPool();
    paPostProcessing* library = makeLibrary();
    ASSERT_TRUE(library->isReady());
    for (int32_t id = 0; id < kPostPassCount; ++id) {
        const paPostPass& pass = library->pass(id);
        ASSERT_TRUE(pass.drawable()) << kPostPassNames[id];
        EXPECT_STREQ(pass.shader->getShaderGroup()->getId(), kPostPassNames[id]);
        // A pass keeps one index for each standard parameter, and a negative index means the
        // shader lacks it, so a complete database must give 0 or more throughout.
        for (int32_t p = 0; p < kPostParamCount; ++p)
            EXPECT_GE(pass.index[p], 0) << kPostPassNames[id] << " " << kPostParamNames[p];
        EXPECT_EQ(vec4(library, id, "tc0ScaleOffset"), (std::vector<float>{1, 1, 0, 0})) << kPostPassNames[id];
    }
    // Both passes name the same shader. With one instance between them, a texture or offset set
    // for one pass would show up in the other.
    EXPECT_NE(library->pass(kPassSimpleTexture).shader, library->pass(kPassSimpleTexture2).shader)
        << "a shader named twice gets two instances";
    EXPECT_NE(findRegisteredShaderGlobal("occlusionData"), nullptr);
    ASSERT_NE(library->fullScreenInstance(0), nullptr);
    EXPECT_EQ(library->fullScreenInstance(1)->getShaderInstance(), library->pass(kPassSimpleTexture).shader);
    EXPECT_EQ(library->tileInstance(0)->getShaderInstance(), library->pass(kPassNonSsaoTiles).shader);
    handles.back()->dispose();
    EXPECT_EQ(findRegisteredShaderGlobal("occlusionData"), nullptr) << "the library's global goes with it";
}

TEST_F(PostProcessing, AMissingShaderLeavesAPassThatDrawsTheFallback)
{
    buildPool();
    paPostProcessing* library = makeLibrary(posttest::shaderDatabaseXml({"kupostprocessing_simplertexture"}));
    const paPostPass& missing = library->pass(kPassSimplerTexture);
    // The shader pointer is set even when the pass could not get its own shader, so a null check
    // does not tell whether the pass can draw; drawable() does.
    ASSERT_NE(missing.shader, nullptr);
    EXPECT_FALSE(missing.drawable());
    for (int32_t p = 0; p < kPostParamCount; ++p)
        EXPECT_EQ(missing.index[p], -1) << "a pass without a shader has no parameters";
    library->initializeTargets();
    CTexture2* source = pool->acquire(640, 360, kTexA8R8G8B8, false);
    library->copySimpler(source, 0);
    EXPECT_EQ(texture(library, kPassSimpleTexture2, "colourTexture"), asReleasable(source))
        << "the copy into the bound targets stands in";
    // The offset is half a texel of the 640 by 360 source: 0.5 / 640 = 0.00078125 across and 0.5 /
    // 360, about 0.00139, down.
    EXPECT_EQ(vec4(library, kPassSimpleTexture2, "tc0ScaleOffset"), (std::vector<float>{1, 1, 0.5f / 640, 0.5f / 360}));
    pool->release(source);
}

TEST_F(PostTargets, TargetsAreTakenOnceAndResizeGivesTheOldPairBack)
{
    // With two depth targets of each size, the library's one of each leaves one free, and that
    // spare makes a second take or a missed return visible in the counts below.
    buildPool(2);
    paPostProcessing* library = makeLibrary();
    library->initializeTargets();
    CTexture2* depth = library->depthTarget();
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->getWidth(), 1280);
    EXPECT_EQ(library->depthTarget(true)->getHeight(), 360);
    library->initializeTargets();
    EXPECT_EQ(library->depthTarget(), depth) << "a second call takes nothing";
    EXPECT_EQ(freeIn(1280, 720, kTexDepth24), 1);
    EXPECT_EQ(freeIn(640, 360, kTexDepth24), 1);
    // Back and forth many times: the pool never runs dry.
    for (int32_t round = 0; round < 6; ++round) {
        // Twelve resizes run against a pool only two deep, so a resize that kept an old target
        // each time would soon leave nothing to take. Each round ends at the starting size, which
        // lets the counts after the loop be compared with those before it.
        library->resize(640, 360);
        library->resize(1280, 720);
    }
    EXPECT_EQ(freeIn(1280, 720, kTexDepth24), 1);
    EXPECT_EQ(library->tilesX(), 40);
    library->resize(1280, 720);
    EXPECT_EQ(freeIn(640, 360, kTexDepth24), 1) << "the same size changes nothing";
}

TEST_F(PostTargets, TileCountsAndTheirGeometryFollowTheSize)
{
    struct Row {
        int32_t width, height, tilesX, tilesY;
    };
    // A tile covers 32 by 24 pixels, and a partly covered one counts as whole. 1366 / 32 = 42.7
    // gives 43, 768 / 24 gives exactly 32, and one pixel too many each way, as in 33 by 25, gives
    // 2 by 2.
    const Row rows[] = {{1280, 720, 40, 30}, {1366, 768, 43, 32}, {32, 24, 1, 1}, {33, 25, 2, 2}};
    for (const Row& row : rows) {
        EXPECT_EQ(postTilesX(row.width), row.tilesX) << row.width;
        EXPECT_EQ(postTilesY(row.height), row.tilesY) << row.height;
    }
    // Neither buildPool nor initializeTargets runs in this test, so the tile and quad geometry has
    // to come from the size alone.
    paPostProcessing* library = makeLibrary(posttest::shaderDatabaseXml(), 1366, 768);
    EXPECT_EQ(library->tilesX(), 43);
    EXPECT_EQ(library->tilesY(), 32);
    PRenderDataSource* tiles = library->tileSet(1)->getSegment(0);
    // A tile is two separate triangles, six vertices with none shared, so the count is 43 * 32 * 6
    // = 8256.
    EXPECT_EQ(tiles->getStream(0)->getDataBlock()->getElementCount(), uint32_t(43 * 32 * 6));
    EXPECT_EQ(library->quadsSet()->getSegment(0)->getStream(1)->getDataBlock()->getElementCount(), 96u);
}

TEST(PostGeometry, ScreenTileVerticesFollowTheFormula)
{
    const int32_t tx = 3, ty = 2;
    for (int32_t orientation = 0; orientation < 2; ++orientation) {
        std::vector<int16_t> positions(tx * ty * 6 * 2), tex(tx * ty * 6 * 4);
        buildScreenTileVertices(tx, ty, orientation, positions.data(), tex.data());
        const float s = orientation ? -1.0f : 1.0f;
        // The expected value is worked out here without normalisedShort. Positive values scale by
        // 32767 and negative ones by 32768, so both 1 and -1 fit a short, and the cast cuts
        // towards zero: -1/3 becomes -10922.
        auto q = [](float f) { return int16_t(f >= 0 ? f * 32767.0f : f * 32768.0f); };
        int32_t v = 0;
        // Columns are the outer loop, so a whole column of tiles is written before the next one
        // starts: with two rows, tile (1, 0) begins at vertex 12.
        for (int32_t i = 0; i < tx; ++i) {
            for (int32_t j = 0; j < ty; ++j) {
                const float us[6] = {float(i), float(i + 1), float(i), float(i), float(i + 1), float(i + 1)};
                const float vs[6] = {float(j), float(j), float(j + 1), float(j + 1), float(j), float(j + 1)};
                for (int32_t k = 0; k < 6; ++k, ++v) {
                    const float u = us[k] / tx, w = vs[k] / ty;
                    EXPECT_EQ(positions[v * 2], q(2 * u - 1)) << i << j << k;
                    EXPECT_EQ(positions[v * 2 + 1], q(s * (2 * w - 1))) << i << j << k << " orientation " << orientation;
                    EXPECT_EQ(tex[v * 4], q(u));
                    EXPECT_EQ(tex[v * 4 + 1], q(w));
                    // The six vertices of a tile carry the same centre, so interpolation leaves it
                    // constant across the tile. For the first of three columns it is 0.5 / 3,
                    // stored as 5461.
                    EXPECT_EQ(tex[v * 4 + 2], q((i + 0.5f) / tx));
                    EXPECT_EQ(tex[v * 4 + 3], q((j + 0.5f) / ty));
                }
            }
        }
    }
    EXPECT_EQ(normalisedShort(-1.0f), -32768);
    EXPECT_EQ(normalisedShort(1.0f), 32767);
    EXPECT_EQ(normalisedShort(7.0f), 32767) << "clamped";
    EXPECT_EQ(normalisedShort(-0.5f), -16384);
}

TEST(PostGeometry, QuadStripsCarryTheirIndex)
{
    std::vector<int16_t> positions(kPostQuadCount * 6 * 2), corners(kPostQuadCount * 6 * 4);
    buildQuadVertices(kPostQuadCount, positions.data(), corners.data());
    const int16_t cu[6] = {0, 1, 0, 0, 1, 1}, cv[6] = {0, 0, 1, 1, 0, 1};
    for (int32_t i = 0; i < kPostQuadCount; ++i) {
        for (int32_t k = 0; k < 6; ++k) {
            const int32_t v = i * 6 + k;
            EXPECT_EQ(corners[v * 4], cu[k]);
            EXPECT_EQ(corners[v * 4 + 1], cv[k]);
            EXPECT_EQ(corners[v * 4 + 2], i);
            EXPECT_EQ(corners[v * 4 + 3], 0);
            // The quads stand side by side over the full width: the right edge of quad i is
            // computed from i + 1, exactly like the left edge of the next, so no gap can open
            // between them.
            const float x = 2.0f * float(i + cu[k]) / kPostQuadCount - 1;
            EXPECT_EQ(positions[v * 2], normalisedShort(x));
            EXPECT_EQ(positions[v * 2 + 1], cv[k] ? 32767 : -32768);
        }
    }
}

TEST(PostGeometry, NextPowerOfTwo)
{
    // Zero stays zero and a power of two maps to itself. Above 0x80000000 the next power would be
    // 2^32, which 32 bits cannot hold, so the result wraps to 0.
    const uint32_t rows[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {40, 64}, {64, 64}, {0x80000000u, 0x80000000u},
                                {0x80000001u, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(nextPowerOfTwo(row[0]), row[1]) << row[0];
}

TEST_F(PostTargets, DownsampleChainAddsHalvedTargets)
{
    pool->addTargets({1280, 720, 0, kTexFloat16, 1});
    pool->createTargets();
    CTexture2* source = pool->acquire(1280, 720, kTexFloat16, false);
    const int32_t before = pool->getBucketCount();
    // The 3 is the number of halvings and the 2 the targets put in each new bucket. The source's
    // own size gets no further bucket, hence exactly three more than before.
    paPostProcessing::createDownsampleChain(pool, source, 3, 2);
    EXPECT_EQ(pool->getBucketCount(), before + 3);
    for (const auto& size : {std::pair{640, 360}, std::pair{320, 180}, std::pair{160, 90}}) {
        const CRendertargetPool::Bucket* b = pool->findBucket(size.first, size.second, kTexFloat16, false);
        ASSERT_NE(b, nullptr) << size.first;
        EXPECT_EQ(b->count, 2);
    }
    pool->release(source);
}

TEST_F(PostProcessing, BookkeepingRemembersTheSceneDepth)
{
    buildPool();
    paPostProcessing* library = makeLibrary();
    library->initializeTargets();
    CTexture2* colour = pool->acquire(1280, 720, kTexA8R8G8B8, false);
    CTexture2* other = pool->acquire(640, 360, kTexA8R8G8B8, false);
    library->bindColourAndDepth(colour, library->depthTarget(), false);
    EXPECT_EQ(library->boundDepthTarget(), library->depthTarget());
    // Binding a colour target alone drops the bound depth, but the library still remembers which
    // depth the scene used; releaseSceneDepth below depends on that memory.
    library->bindColour(other);
    EXPECT_EQ(library->boundDepthTarget(), nullptr);
    EXPECT_EQ(library->boundColour(), other);
    // The earlier binds may already have made this call, so the count is compared with a snapshot
    // and not with a fixed number.
    const int32_t releases = renderer.count("releaseDepthTarget");
    EXPECT_EQ(library->releaseSceneDepth(), library->depthTarget()) << "the depth of the last colour-and-depth bind";
    EXPECT_EQ(renderer.count("releaseDepthTarget"), releases + 1) << "unbound, not swapped for the default one";
    EXPECT_EQ(library->releaseSceneColour(), other);
    EXPECT_EQ(library->boundColour(), nullptr);
    library->setSceneTargetsAndDepth(nullptr, nullptr);
    EXPECT_EQ(library->sceneDepth(), nullptr) << "a recorded none replaces the depth";
    pool->release(colour);
    pool->release(other);
}

TEST_F(PostProcessing, BeginSceneWritesTheCameraAndBindsANewTarget)
{
    buildPool();
    paPostProcessing* library = makeLibrary();
    library->initializeTargets();
    PCameraNode* camera = library->fullScreenCamera();
    ASSERT_NE(camera, nullptr);
    camera->setClipPlanes(0.5f, 100.0f);
    float viewProjection[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int32_t freeBefore = freeIn(1280, 720, kTexA8R8G8B8);
    // The colour target comes out of the pool and is left to the caller, who must release it, as
    // the end of the test does.
    CTexture2* colour = library->beginScene(camera, viewProjection, false, kTexA8R8G8B8);
    EXPECT_EQ(freeIn(1280, 720, kTexA8R8G8B8), freeBefore - 1);
    EXPECT_EQ(library->boundColour(), colour);
    EXPECT_EQ(library->boundDepthTarget(), library->depthTarget());
    // The four values are the near plane, the far plane, their product and their difference: 0.5 *
    // 100 = 50 and 100 - 0.5 = 99.5.
    EXPECT_EQ(vec4(library, kPassApplyBloom, "PostFX_ZClipParams"), (std::vector<float>{0.5f, 100, 50, 99.5f}));
    EXPECT_TRUE(vec4(library, kPassSsaoApplyLinBlur, "PostFX_ZClipParams").empty()) << "two passes are skipped";
    pool->release(colour);
}

class PostProcessingPlainDepth : public PostTest {
protected:
    bool readableDepth() const override { return false; }
};

TEST_F(PostProcessingPlainDepth, AFixedDepthSurfaceIsNeverBoundAsATexture)
{
    buildPool();
    paPostProcessing* library = makeLibrary();
    library->initializeTargets();
    EXPECT_FALSE(library->depthReadable());
    CTexture2* destination = pool->acquire(640, 360, kTexA8R8G8B8, false);
    CTexture2* source = pool->acquire(1280, 720, kTexA8R8G8B8, false);
    library->gaussianBlurX(destination, source, 2.0f, nullptr, 0);
    // Without a readable depth the blur still runs and binds its colour source; only the depth
    // slot stays null.
    EXPECT_EQ(texture(library, kPassGaussianBlurXY, "depthTexture"), nullptr);
    EXPECT_EQ(texture(library, kPassGaussianBlurXY, "colourTexture"), asReleasable(source));
    pool->release(destination);
    pool->release(source);
}

TEST_F(PostProcessing, AReadableDepthTargetIsBoundAsTheDepthTexture)
{
    buildPool();
    paPostProcessing* library = makeLibrary();
    library->initializeTargets();
    EXPECT_TRUE(library->depthReadable());
    CTexture2* destination = pool->acquire(640, 360, kTexA8R8G8B8, false);
    CTexture2* source = pool->acquire(1280, 720, kTexA8R8G8B8, false);
    library->gaussianBlurY(destination, source, 3.0f, nullptr, 1);
    EXPECT_EQ(texture(library, kPassGaussianBlurXY, "depthTexture"), asReleasable(library->depthTarget()));
    // Both blur directions share one pass, and the direction lies in which component is set. The
    // step is 3 texels of the 720-line source, while the half-texel offset checked next uses the
    // 640 by 360 destination.
    EXPECT_EQ(vec4(library, kPassGaussianBlurXY, "tcGaussianOffset"), (std::vector<float>{0, 3.0f / 720, 0, 0}));
    EXPECT_EQ(vec4(library, kPassGaussianBlurXY, "tc0ScaleOffset"), (std::vector<float>{1, 1, 0.5f / 640, 0.5f / 360}));
    library->unhookTextures();
    EXPECT_EQ(texture(library, kPassGaussianBlurXY, "colourTexture"), nullptr) << "no pass keeps a texture";
    pool->release(destination);
    pool->release(source);
}

TEST_F(PostProcessing, AnAwaitedAssetHoldsTheLoadBack)
{
    buildPool();
    writeFile("shaders/kupostprocessing.shader.pc.zada", posttest::shaderDatabaseXml());
    writeFile("shaders/first.shader.pc.zada", posttest::shaderDatabaseXml({}, {}));
    CDatabase* first = loadShaderDatabase(manager, "first");
    // If this database were already loaded, the library would have nothing to wait for and the
    // test would prove nothing, so the test stops here in that case.
    ASSERT_FALSE(first->isFinishedLoading());
    CPostProcessing handle(&renderer, manager, notifier, first, pool, 1280, 720);
    paPostProcessing* library = handle.library();
    EXPECT_FALSE(library->isReady());
    EXPECT_EQ(library->shaderDatabase(), nullptr) << "not asked for until the awaited asset loads";
    // Two waits are needed: finishing the first database makes the library ask for its own, which
    // then has to load as well.
    manager->waitForAsset(first, nullptr, nullptr);
    ASSERT_NE(library->shaderDatabase(), nullptr);
    manager->waitForAsset(library->shaderDatabase(), nullptr, nullptr);
    EXPECT_TRUE(library->isReady());
    handle.dispose();
    first->release();
}

TEST_F(PostProcessing, ALibraryGoneBeforeItsShadersLoadIsNeverReached)
{
    writeFile("shaders/kupostprocessing.shader.pc.zada", posttest::shaderDatabaseXml());
    CDatabase* shaders = nullptr;
    {
        CPostProcessing handle(&renderer, manager, notifier, nullptr, pool, 1280, 720);
        shaders = handle.library()->shaderDatabase();
        ASSERT_NE(shaders, nullptr);
        // The extra reference keeps the database alive once the handle and its library are gone,
        // so that its load can still finish and its callback still run.
        shaders->addReference();
        ASSERT_FALSE(handle.library()->isReady());
    }
    EXPECT_EQ(paPostProcessing::shared(), nullptr);
    manager->waitForAsset(shaders, nullptr, nullptr); // its callback finds no library of its own
    CPostProcessing again(&renderer, manager, notifier, nullptr, pool, 640, 360);
    EXPECT_TRUE(again.library()->isReady()) << "the loaded database serves the next library at once";
    EXPECT_EQ(again.library()->width(), 640);
    again.dispose();
    shaders->release();
}

// What a script can get wrong raises a Lua error and leaves the library whole.
TEST_F(PostProcessing, ScriptsMisusingTheHandleMeetLuaErrors)
{
    writeFile("shaders/kupostprocessing.shader.pc.zada", posttest::shaderDatabaseXml());
    lua_State* L = sceneLuaState();
    CRenderInterface windowless;
    luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, &windowless);
    lua_setglobal(L, "renderer");
    luaPushObjectPointer(L, &g_CAssetManagerClassInfo, manager);
    lua_setglobal(L, "manager");
    luaPushObjectPointer(L, &g_CAssetNotifierClassInfo, notifier);
    lua_setglobal(L, "notifier");
    luaPushObjectPointer(L, &g_CRendertargetPoolClassInfo, pool);
    lua_setglobal(L, "pool");
    struct Row {
        const char* script;
        const char* error; // a part of the message; null when it runs
    };
    // The rows share one Lua state and run in order: the fourth creates the post object that the
    // later ones use. No pool was built, which is why initializeTargets finds no depth target. The
    // refused constructions must not leave a share behind, or the final handle count would not be
    // 0.
    const Row rows[] = {
        {"native.CPostProcessing(renderer, manager, notifier, nil, pool, 0, 720)", "a render size"},
        {"native.CPostProcessing(renderer, manager, notifier, nil, pool, 1280, 1e9)", "a render size"},
        {"native.CPostProcessing(renderer, manager, nil, nil, pool, 1280, 720)", "CAssetNotifier"},
        {"post = native.CPostProcessing(renderer, manager, notifier, nil, pool, 1280, 720)", nullptr},
        {"post:initializeTargets()", "no free Depth24 targets"},
        {"post:unhookTextures()", nullptr},
        {"post:createDownsampleChain(pool, nil, 2, 2)", "CTexture2"},
        {"post:dispose() post:dispose()", nullptr},
        {"post:initializeTargets()", "disposed"},
        {"post = nil collectgarbage() collectgarbage()", nullptr},
    };
    for (const Row& row : rows) {
        const std::string error = tvtest::runLua(L, row.script);
        if (row.error)
            EXPECT_NE(error.find(row.error), std::string::npos) << row.script << ": " << error;
        else
            EXPECT_EQ(error, "") << row.script;
    }
    EXPECT_EQ(paPostProcessing::shared(), nullptr) << "the script's handle let go of the library";
    EXPECT_EQ(paPostProcessing::handleCount(), 0);
    // The renderer is a local of this test, so a global left in the Lua state would go on naming
    // an object that no longer exists.
    for (const char* name : {"renderer", "manager", "notifier", "pool", "post"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
}

} // namespace

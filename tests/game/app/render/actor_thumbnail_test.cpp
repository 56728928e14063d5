// The actor thumbnail renderer on the recording device: what it builds from
// the engine's services, which instances reach a portrait (the last tree
// never does), the clears and passes of a render (bytes), render targets by
// name, and the TGA save: its pieces, its pixels read back by stb_image,
// and no file left when a write falls short.
#include "engine/core/files/paFileSystem.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "game/app/render/CActorThumbnailRenderer.h"
#include "game/app/states/CGameEngine.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/render/game_scene_kit.h"

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::GameSceneKit;
using tvtest::render::SceneKit;
namespace gfx = plat::gfx;

// Memory files that keep the size of every write and can be removed.
class RecordingFiles : public blobtest::MemoryFileSystem {
public:
    // The size asked for in each write, in call order. It is noted before the base class handles
    // the write, so a write that then falls short still counts.
    std::vector<uint32_t> writes;
    // Paths passed to platformRemove, noted even when no such file exists.
    std::vector<std::string> removed;

    uint32_t write(paFile* file, const void* buffer, uint32_t n) override
    {
        writes.push_back(n);
        return MemoryFileSystem::write(file, buffer, n);
    }
    bool platformRemove(const char* path) override
    {
        removed.push_back(path);
        // erase gives the number of entries taken out, so removing an absent path reports false.
        return files.erase(path) == 1;
    }
};

// Side of the portrait and of the renderer's targets. At four bytes a pixel it gives 262144 bytes,
// exactly eight pieces of 0x8000, which the save test's piece count relies on.
constexpr int32_t kSide = 256;

// Fixture with two scene kits: `source` holds the model's parts, `world` is the game scene the
// model is placed in. The renderer under test gets its services from `engine`, is held from SetUp
// to TearDown, and draws a scene only after installScene.
class ActorThumbnail : public PostGpuTest {
protected:
    void SetUp() override
    {
        PostGpuTest::SetUp();
        files.writable = true;
        // The services must be set before the renderer is constructed below: one made over an
        // engine without them has no targets, database or camera node.
        engine.setService("assetManager", manager);
        engine.setService("textureManager", textures);
        engine.setService<paFileSystem>(&files);
        source = std::make_unique<SceneKit>("thumbSource");
        world = std::make_unique<GameSceneKit>(manager, "thumbWorld");
        // Held as a script's value would hold it: leaving a scene gives
        // back only the scene's hold.
        renderer = new CActorThumbnailRenderer(&engine, kSide, kSide);
        // Paired with drop() in TearDown. The hold also lets a test go on calling the renderer
        // after dispose().
        renderer->hold();
        // At the origin, looking down negative z. The figure's pieces, at z -2 to -6, lie between
        // the near and far planes.
        camera.set(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
        camera.nearPlane = 0.1f;
        camera.farPlane = 1000.0f;
    }
    void TearDown() override
    {
        // A test may have disposed of the renderer already, so dispose() has to accept a second
        // call.
        renderer->dispose();
        renderer->drop();
        // The scene kit unloads every asset of the manager, the pass
        // library's shaders among them: the library goes first.
        delete handle;
        // Both pointers are cleared because the base's TearDown still runs after this.
        handle = nullptr;
        library = nullptr;
        // The world goes before the source, since its model was placed from the source's database.
        world.reset();
        source.reset();
        PostGpuTest::TearDown();
    }
    // A model of one instance of each kind in front of the camera, placed
    // after the renderer listens to the scene.
    CModel* placeFigure()
    {
        struct Piece {
            const char* id;
            bool translucent;
            std::vector<uint32_t> passes;
            float z;
        };
        // Halo and glint both carry pass 8 but differ in translucency, so leaving out the last
        // tree is tested for both kinds. Halo also carries pass 1, as body does, and must still
        // stay out of the portrait. Hair is the piece expected in the hair targets instead of the
        // HDR target.
        const Piece pieces[] = {
            {"body", false, {1}, -5.0f},     {"visor", true, {1}, -4.0f},
            {"hair", false, {1, 2, 4}, -3.0f}, {"halo", false, {1, 8}, -6.0f},
            {"glint", true, {8}, -2.0f},
        };
        for (const Piece& p : pieces)
            source->renderInstance(source->renderNode(source->root(), p.z),
                                   source->material(source->group(std::string(p.id) + "Group", p.translucent, p.passes)),
                                   0, p.id);
        renderer->installScene(world->scene());
        CModel* model = world->placeModel("figure", source->database());
        // No frame loop runs in these tests, so the transform cache is updated by hand after the
        // model is placed.
        world->scene()->getSceneAsset()->getDatabaseAsset()->getDatabase()->getTransformCache()->updateAll();
        return model;
    }
    // Maps instance ids to the model's instances. The callback captures nothing and receives the
    // map through its user pointer. A null id is stored under "", and with duplicate ids the
    // instance visited last would win, so the figure's ids must differ.
    static std::map<std::string, PRenderInstance*> instancesOf(CModel* model)
    {
        std::map<std::string, PRenderInstance*> out;
        forEachRenderInstance(model->getRoot(), [](PRenderInstance* i, void* user) {
            (*static_cast<std::map<std::string, PRenderInstance*>*>(user))[i->getId() ? i->getId() : ""] = i;
        }, &out);
        return out;
    }
    // Gives the trace readable names for the targets, so that draws and clears can be compared by
    // string. Tests call it before restart(); the names outlast that.
    void nameTargets()
    {
        trace->name(renderer->hdrTarget(), "hdr");
        trace->name(renderer->depthTarget(), "depth");
        trace->name(renderer->preAaTarget(), "preAA");
        trace->name(renderer->hairColourTarget(), "hairColour");
        trace->name(renderer->hairAlphaTarget(), "hairAlpha");
    }

    CGameEngine engine;
    RecordingFiles files;
    std::unique_ptr<SceneKit> source;
    std::unique_ptr<GameSceneKit> world;
    CActorThumbnailRenderer* renderer = nullptr;
    CCamera camera;
};

TEST_F(ActorThumbnail, TargetsAndNodesFromTheEngineServices)
{
    struct Target {
        CTexture2* texture;
        const char* name;
        int32_t format;
    };
    // The names matter beyond this check: textures are shared by name, so a second renderer finds
    // these same targets whatever size it was constructed with.
    const Target targets[] = {
        {renderer->hdrTarget(), "actorThumbnailHDR", kTexFloat16},
        {renderer->depthTarget(), "actorThumbnailDep", kTexDepth24},
        {renderer->preAaTarget(), "actorThumbnailPreAA", kTexA8R8G8B8},
        {renderer->hairColourTarget(), "thumbnailHairColorTarget", kTexA8R8G8B8},
        {renderer->hairAlphaTarget(), "thumbnailHairAlphaTarget", kTexA8R8G8B8},
    };
    for (const Target& t : targets) {
        ASSERT_NE(t.texture, nullptr) << t.name;
        EXPECT_STREQ(static_cast<const CTexture2*>(t.texture)->getName(), t.name);
        EXPECT_EQ(t.texture->getWidth(), kSide) << t.name;
        EXPECT_EQ(t.texture->getHeight(), kSide) << t.name;
        EXPECT_EQ(t.texture->getFormat(), t.format) << t.name;
        EXPECT_TRUE(t.texture->isRenderTarget()) << t.name;
    }
    ASSERT_NE(renderer->database(), nullptr);
    PDatabase* database = renderer->database()->getDatabase();
    ASSERT_NE(database, nullptr);
    EXPECT_STREQ(database->getName(), "CActorThumbnailRenderer");
    PCameraNode* node = renderer->cameraNode();
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->getId(), "cameraNode");
    ASSERT_NE(node->getParent(), nullptr);
    EXPECT_STREQ(node->getParent()->getId(), "rootNode");
    EXPECT_EQ(database->firstRootNode(), node->getParent());

    // Three trees of the renderer and the hair stage's, in that order.
    EXPECT_EQ(renderer->cullingStage()->treeCount(), 4);
    struct Tree {
        CullingBTree* tree;
        uint64_t mask;
        int32_t filter;
    };
    // The first two trees ask for no layer bit and split the instances by translucency. The last
    // one takes either kind but requires the layer bit.
    const Tree trees[] = {
        {renderer->opaqueTree(), 0, CullingBTree::kOpaqueOnly},
        {renderer->translucentTree(), 0, CullingBTree::kTranslucentOnly},
        {renderer->lastTree(), renderStageMask("absolutelyLast"), CullingBTree::kAnyPass},
    };
    for (const Tree& t : trees) {
        ASSERT_NE(t.tree, nullptr);
        EXPECT_EQ(t.tree->requiredMask, t.mask);
        EXPECT_EQ(t.tree->passFilter, t.filter);
    }
    // A stage name without a bit would give mask 0. The last tree's mask check would then prove
    // nothing, and neither would the tests of marked instances.
    EXPECT_NE(renderStageMask("absolutelyLast"), 0u);
    EXPECT_EQ(renderer->softPunchThrough()->cullingStage(), renderer->cullingStage());
}

TEST_F(ActorThumbnail, WithoutServicesNothingIsMadeAndRenderDrawsNothing)
{
    CGameEngine bare;
    auto* lonely = new CActorThumbnailRenderer(&bare, 64, 64);
    EXPECT_EQ(lonely->hdrTarget(), nullptr);
    EXPECT_EQ(lonely->database(), nullptr);
    EXPECT_EQ(lonely->cameraNode(), nullptr);
    CTexture2* destination = take(1280, 720);
    // Restarted after the destination is taken, so that whatever the trace holds below comes from
    // render or the save.
    trace->restart();
    lonely->render(gpu->renderInterface(), destination, camera, library, false);
    EXPECT_TRUE(trace->draws().empty());
    EXPECT_TRUE(trace->clears().empty());
    // Library, destination and file system are all usable here, so the refusal comes from what the
    // renderer itself lacks. No empty file may be left either.
    EXPECT_FALSE(lonely->saveTexture(&files, gpu->renderInterface(), library, destination, "x.tga"));
    EXPECT_TRUE(files.files.empty());
    lonely->dispose();
    pool->release(destination);
}

TEST_F(ActorThumbnail, ASecondRendererSharesTheDatabaseAndItsCamera)
{
    auto* second = new CActorThumbnailRenderer(&engine, 128, 64);
    ASSERT_NE(second->database(), nullptr);
    EXPECT_EQ(second->database()->getDatabase(), renderer->database()->getDatabase());
    EXPECT_EQ(second->cameraNode(), renderer->cameraNode());
    // The second gives up its own reference here. If dispose unloaded the shared database
    // outright, the first renderer would lose it and the checks below would fail.
    second->dispose();
    ASSERT_NE(renderer->database(), nullptr) << "the first keeps its reference";
    EXPECT_NE(renderer->database()->getDatabase(), nullptr);
}

TEST_F(ActorThumbnail, PassFlagEightIsMarkedWhileTheModelIsInTheScene)
{
    CModel* model = placeFigure();
    std::map<std::string, PRenderInstance*> placed = instancesOf(model);
    ASSERT_EQ(placed.size(), 5u);
    const uint64_t bit = renderStageMask("absolutelyLast");
    // The expected marks follow the figure's passes: halo {1, 8} and glint {8} carry the bit,
    // while hair {1, 2, 4} has several passes and still stays unmarked.
    struct Row {
        const char* id;
        bool marked;
    };
    const Row rows[] = {{"body", false}, {"visor", false}, {"hair", false}, {"halo", true}, {"glint", true}};
    for (const Row& r : rows)
        EXPECT_EQ((placed[r.id]->getLayerMask() & bit) != 0, r.marked) << r.id;
    // The loop after this reads the same instance pointers, so it relies on removeModel leaving
    // the instances themselves alive.
    world->removeModel(model);
    for (const Row& r : rows)
        EXPECT_EQ(placed[r.id]->getLayerMask() & bit, 0u) << r.id << ": unmarked with the model's removal";
}

TEST_F(ActorThumbnail, RenderDrawsOpaqueTranslucentAndHairButNeverTheLastTree)
{
    std::map<std::string, PRenderInstance*> placed = instancesOf(placeFigure());
    CTexture2* destination = take(1280, 720);
    trace->name(destination, "destination");
    nameTargets();
    trace->restart();
    renderer->render(gpu->renderInterface(), destination, camera, library, true);

    const std::vector<FrameTrace::Draw> draws = trace->draws();
    std::vector<std::string> intoHdr;
    for (const FrameTrace::Draw& d : draws) {
        EXPECT_NE(d.instance, placed["halo"]) << "the last tree is not drawn";
        EXPECT_NE(d.instance, placed["glint"]) << "the last tree is not drawn";
        // Keeps the draws of the figure's own materials, whose groups are named after the piece
        // plus "Group", as in "bodyGroup". Post-processing draws are skipped before their instance
        // is dereferenced for its id.
        if (d.colour[0].name == "hdr" && d.group.size() > 5 && d.group.find("Group") != std::string::npos)
            intoHdr.push_back(d.instance->getId());
    }
    EXPECT_EQ(intoHdr, (std::vector<std::string>{"body", "visor"})) << "opaque, then translucent";
    for (const FrameTrace::Draw& d : trace->drawsInto("hdr"))
        EXPECT_EQ(d.depth.name, "depth");
    // Hair is drawn once into each of its two targets, which is why "hairGroup" stands twice in
    // the order checked below.
    EXPECT_EQ(trace->drawsInto("hairAlpha").size(), 1u);
    EXPECT_EQ(trace->drawsInto("hairColour").size(), 1u);
    // Tests the relative order of the groups; other draws may come between them.
    EXPECT_TRUE(tvtest::render::isSubsequence(
        trace->groups(), {"bodyGroup", "visorGroup", "hairGroup", "hairGroup", "kupostprocessing_compositecrowd",
                          "kupostprocessing_tonemap_playerthumbnail", "kupostprocessing_playerthumbnail_fixalpha"}));

    // The HDR clear: colour, depth and stencil to (0, 0, 0, 0), 1 and 0.
    const std::vector<FrameTrace::Clear> clears = trace->clears();
    // Must hold before the first and last clears are read below.
    ASSERT_FALSE(clears.empty());
    EXPECT_EQ(clears[0].colourTargets[0].name, "hdr");
    EXPECT_EQ(clears[0].depthTarget.name, "depth");
    EXPECT_EQ(clears[0].flags, gfx::kClearTarget | gfx::kClearDepth | gfx::kClearStencil);
    EXPECT_EQ(clears[0].colour, 0u);
    EXPECT_EQ(clears[0].depth, 1.0f);
    EXPECT_EQ(clears[0].stencil, 0u);
    // The fix-alpha pass clears the destination to alpha 0.75: byte 191.
    EXPECT_EQ(clears.back().colourTargets[0].name, "destination");
    // 0.75 * 255 is 191.25, stored as 191 or 0xBF. Colour stays zero because the device records
    // draws without filling pixels. This pixel and the far corner together show that the clear
    // covers the whole 1280x720 destination and not just a portrait-sized part.
    EXPECT_EQ(tvtest::render::readTarget(gpu->device(), destination).argbAt(3, 5), 0xBF000000u);
    EXPECT_EQ(tvtest::render::readTarget(gpu->device(), destination).argbAt(1279, 719), 0xBF000000u);
    // Every target is unbound at the end.
    PBoundTarget bound;
    ASSERT_EQ(gpu->renderInterface()->getRenderTarget(0, &bound), kPOk);
    EXPECT_EQ(bound.texture, nullptr);
    pool->release(destination);
}

TEST_F(ActorThumbnail, UninstallingLeavesTheSceneAndItsCacheBits)
{
    std::map<std::string, PRenderInstance*> placed = instancesOf(placeFigure());
    // placeFigure installed this scene. Both the renderer and its soft punch-through stage must
    // let go of it.
    renderer->uninstallScene(world->scene());
    EXPECT_EQ(renderer->scene(), nullptr);
    EXPECT_EQ(renderer->softPunchThrough()->scene(), nullptr);
    // The transform cache has eight client bits: portraits made over and
    // over must not use them up.
    for (int32_t i = 0; i < 12; ++i) {
        // Twelve rounds exceed the eight bits, so losing one bit per round would exhaust them
        // before the loop ends.
        renderer->installScene(world->scene());
        renderer->uninstallScene(world->scene());
    }
    // Another scene installed over the figure's replaces it.
    paSceneAsset* emptyAsset = createScene(manager, "thumbEmptyWorld");
    ASSERT_NE(emptyAsset, nullptr);
    auto* empty = new CGameScene(emptyAsset, &world->notifier(), world->jobs());
    renderer->installScene(world->scene());
    // Installed with no uninstall in between: installScene itself has to leave the earlier scene,
    // or the culling stage would count two entries.
    renderer->installScene(empty);
    EXPECT_EQ(renderer->scene(), empty);
    EXPECT_EQ(renderer->softPunchThrough()->scene(), empty);
    EXPECT_EQ(renderer->cullingStage()->entryCount(), 1) << "the figure's scene left";
    renderer->installScene(world->scene());
    ASSERT_EQ(renderer->cullingStage()->entryCount(), 1) << "one cache entry, for the scene installed now";
    // After all the rounds and the replacement, the scene still gets a client bit.
    EXPECT_GE(renderer->cullingStage()->clientBitOfEntry(0), 0);
    CTexture2* destination = take(1280, 720);
    trace->restart();
    renderer->render(gpu->renderInterface(), destination, camera, library, false);
    // Drawing the body again shows that a reinstalled scene brings back the instances that were
    // placed before it was left.
    bool drewBody = false;
    for (const FrameTrace::Draw& d : trace->draws())
        drewBody = drewBody || d.instance == placed["body"];
    EXPECT_TRUE(drewBody);
    pool->release(destination);
}

TEST_F(ActorThumbnail, CreateRenderTargetReturnsAnExistingTextureUnchanged)
{
    // No size is passed: the new target takes the size of the renderer's HDR target.
    CTexture2* made = renderer->createRenderTarget(textures, "portrait");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getWidth(), kSide);
    EXPECT_EQ(made->getHeight(), kSide);
    EXPECT_EQ(made->getFormat(), kTexA8R8G8B8);
    EXPECT_TRUE(made->isRenderTarget());

    // A renderer of another size finds the first one's targets under their
    // names, and new targets follow its HDR target's size.
    auto* wide = new CActorThumbnailRenderer(&engine, 512, 128);
    // The 512x128 asked for has no effect here. The HDR target already exists under its name at
    // 256x256, and "widePortrait" below therefore comes out 256x256 too.
    EXPECT_EQ(wide->hdrTarget(), renderer->hdrTarget());
    CTexture2* again = wide->createRenderTarget(textures, "portrait");
    EXPECT_EQ(again, made);
    EXPECT_EQ(again->getWidth(), kSide) << "not resized";
    EXPECT_EQ(again->getHeight(), kSide);
    CTexture2* own = wide->createRenderTarget(textures, "widePortrait");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getWidth(), kSide);
    EXPECT_EQ(own->getHeight(), kSide);
    wide->dispose();
    // One unload for each createRenderTarget call. `again` and `made` are the same texture, asked
    // for twice and so unloaded twice.
    own->unload();
    again->unload();
    made->unload();
}

// Stale bytes in the pre-AA target and a red source: the file holds the
// pre-AA target as the save leaves it (cleared, then the copy drawn, which
// this device records without filling).
TEST_F(ActorThumbnail, SaveTga)
{
    CTexture2* portrait = renderer->createRenderTarget(textures, "portrait");
    ASSERT_NE(portrait, nullptr);
    // Two colours that differ from each other and from the cleared value: red would read as
    // 0xFFFF0000, the stale cyan as 0xFF00FFFF, a cleared pixel as 0.
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float stale[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    library->bindColour(portrait, red);
    library->bindColour(renderer->preAaTarget(), stale);
    gpu->renderInterface()->resetRenderTargets();
    nameTargets();
    // The two bindColour calls must not be counted, since exactly one clear is expected from the
    // save.
    trace->restart();

    ASSERT_TRUE(renderer->saveTexture(&files, gpu->renderInterface(), library, portrait, "portraits/p1.tga"));
    // Bound to the pre-AA target with the depth target, cleared, the copy.
    const std::vector<FrameTrace::Clear> clears = trace->clears();
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].colourTargets[0].name, "preAA");
    EXPECT_EQ(clears[0].depthTarget.name, "depth");
    EXPECT_EQ(clears[0].colour, 0u);
    const std::vector<FrameTrace::Draw> draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].colour[0].name, "preAA");

    // Indexing adds an empty entry if the save made no file; the size check below then fails
    // before a header byte is read.
    const std::vector<uint8_t>& tga = files.files["portraits/p1.tga"];
    // 18 header bytes and 256 * 256 * 4 pixel bytes make 262162. Divided by 0x8000 (32768) that is
    // 8, with 18 left over.
    const size_t expected = 18 + size_t(kSide) * kSide * 4;
    ASSERT_EQ(tga.size(), expected);
    EXPECT_EQ(tga[2], 2) << "uncompressed true colour";
    // Width and height are stored low byte first: 256 is the bytes 0 and 1, read back as 0 | 1 <<
    // 8.
    EXPECT_EQ(tga[12] | tga[13] << 8, kSide);
    EXPECT_EQ(tga[14] | tga[15] << 8, kSide);
    EXPECT_EQ(tga[16], 32);
    // Eight whole pieces and the 18 header bytes left over.
    std::vector<uint32_t> pieces(expected / 0x8000, 0x8000u);
    pieces.push_back(uint32_t(expected % 0x8000));
    // Checks the order as well as the sizes: the short piece has to be the last.
    EXPECT_EQ(files.writes, pieces);

    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA output whatever the file holds, while `channels` receives the
    // file's own count, checked below.
    stbi_uc* decoded = stbi_load_from_memory(tga.data(), int(tga.size()), &w, &h, &channels, 4);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    ASSERT_EQ(w, kSide);
    ASSERT_EQ(h, kSide);
    EXPECT_EQ(channels, 4);
    const tvtest::render::TargetBytes preAa = tvtest::render::readTarget(gpu->device(), renderer->preAaTarget());
    ASSERT_EQ(preAa.bytes.size(), size_t(kSide) * kSide * 4);
    // Ends both loops at the first differing pixel, so a bad save gives one failure message and
    // not up to 65536.
    bool same = true;
    for (int32_t y = 0; y < kSide && same; ++y)
        for (int32_t x = 0; x < kSide && same; ++x) {
            const uint32_t argb = preAa.argbAt(uint32_t(x), uint32_t(y));
            const stbi_uc* p = decoded + (size_t(y) * kSide + x) * 4; // R, G, B, A
            // stb gives the bytes as R, G, B, A; they are packed as alpha, red, green, blue to
            // match argbAt. Bytes 0, 255, 255, 255 become 0xFF00FFFF.
            const uint32_t read = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            same = read == argb;
            EXPECT_EQ(read, argb) << x << "," << y;
        }
    stbi_image_free(decoded);
    // The loop above would also pass if the stale colour were in both the target and the file, so
    // the cleared value is checked on its own.
    EXPECT_EQ(preAa.argbAt(0, 0), 0u) << "the stale bytes were cleared";
    portrait->unload();
}

TEST_F(ActorThumbnail, AShortWriteLeavesNoFileAndAnUnopenableOneWritesNothing)
{
    CTexture2* portrait = renderer->createRenderTarget(textures, "portrait");
    // One byte less than a whole piece, so the very first write falls short.
    files.writeLimit = 0x8000 - 1;
    EXPECT_FALSE(renderer->saveTexture(&files, gpu->renderInterface(), library, portrait, "cut.tga"));
    EXPECT_EQ(files.writes.size(), 1u) << "no further pieces after a short one";
    EXPECT_EQ(files.files.count("cut.tga"), 0u);
    // The partial file has to go through the file system's remove call, exactly once and under the
    // path it was saved to.
    EXPECT_EQ(files.removed, std::vector<std::string>{"cut.tga"});

    files.writes.clear();
    // Lifts the write limit, so that the failed open is the one cause of the second refusal.
    files.writeLimit = -1;
    files.failOpens = 1;
    EXPECT_FALSE(renderer->saveTexture(&files, gpu->renderInterface(), library, portrait, "shut.tga"));
    EXPECT_TRUE(files.writes.empty());
    EXPECT_EQ(files.files.count("shut.tga"), 0u);
    portrait->unload();
}

TEST_F(ActorThumbnail, AfterDisposeNothingIsDrawnOrSaved)
{
    placeFigure();
    CTexture2* destination = take(1280, 720);
    // Called with the figure's scene still installed, so dispose has to leave the scene by itself.
    renderer->dispose();
    EXPECT_EQ(renderer->hdrTarget(), nullptr);
    EXPECT_EQ(renderer->database(), nullptr);
    EXPECT_EQ(renderer->scene(), nullptr);
    trace->restart();
    renderer->render(gpu->renderInterface(), destination, camera, library, false);
    // Installing a scene after dispose must be ignored; otherwise the renderer would be attached
    // to a scene again.
    renderer->installScene(world->scene());
    EXPECT_EQ(renderer->scene(), nullptr);
    EXPECT_FALSE(renderer->saveTexture(&files, gpu->renderInterface(), library, destination, "late.tga"));
    EXPECT_TRUE(trace->draws().empty());
    EXPECT_TRUE(trace->clears().empty());
    EXPECT_TRUE(files.files.empty());
    pool->release(destination);
}

// Where the debug quads land: corners in clip space, from the first four
// positions of each draw.
TEST_F(ActorThumbnail, DebugShowsTheHdrTargetAndTheTextureBesideIt)
{
    // Finds the fixture renderer's HDR target by name, so the first quad has the size of a 256x256
    // texture.
    auto* narrow = new CActorThumbnailRenderer(&engine, kSide, kSide);
    CTexture2* picture = textures->create([] {
        CTextureParams p("debugPicture");
        p.width = 128;
        p.height = 64;
        p.isRenderTarget = true;
        return p;
    }());
    gpu->renderInterface()->resetRenderTargets();
    // Sets the screen size that turns texture pixels into quad size: 256 pixels are 0.2 of the
    // width and about 0.356 of the height.
    gpu->renderInterface()->setViewport(0, 0, 1280, 720);
    // The quads' shared database, kept while the trace reads its draws.
    paScreenTexture keep(gpu->renderInterface());
    trace->restart();
    narrow->debug(gpu->renderInterface(), picture);
    const std::vector<FrameTrace::Draw> draws = trace->draws();
    ASSERT_EQ(draws.size(), 2u);
    // Screen units (0 to 1, y down) as clip space.
    const float hdrRight = 0.1f + 256.0f / 1280.0f;
    // Left, top, right and bottom of each quad. The first runs from 0.1 to 0.3 across; the second
    // starts at that right edge and ends at 0.4, as 128 / 1280 is 0.1.
    const float expected[2][4] = {{0.1f, 0.1f, hdrRight, 0.1f + 256.0f / 720.0f},
                                  {hdrRight, 0.1f, hdrRight + 128.0f / 1280.0f, 0.1f + 64.0f / 720.0f}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* positions = nullptr;
        // Picks the stream with a stride of 12 bytes, three floats a vertex, as the positions.
        for (const gfx::StreamSnapshot& stream : draws[size_t(i)].record->streams)
            if (stream.buffer && stream.stride == 12)
                positions = gfx::testing::bufferBytes(stream.buffer) + stream.offset;
        ASSERT_NE(positions, nullptr);
        float x[4], y[4];
        for (int v = 0; v < 4; ++v) {
            // Copied out because the buffer is plain bytes, which may not be read through a float
            // pointer.
            std::memcpy(&x[v], positions + v * 12, 4);
            std::memcpy(&y[v], positions + v * 12 + 4, 4);
        }
        // Smallest and largest values are compared, so the order of the corners doesn't matter.
        // Screen x 0.1 becomes 0.1 * 2 - 1 = -0.8.
        EXPECT_NEAR(*std::min_element(x, x + 4), expected[i][0] * 2 - 1, 1e-5f);
        EXPECT_NEAR(*std::max_element(x, x + 4), expected[i][2] * 2 - 1, 1e-5f);
        // Screen y runs down and clip y up, so the top edge is the largest value: 0.1 becomes 1 -
        // 0.2 = 0.8.
        EXPECT_NEAR(*std::max_element(y, y + 4), 1 - expected[i][1] * 2, 1e-5f);
        EXPECT_NEAR(*std::min_element(y, y + 4), 1 - expected[i][3] * 2, 1e-5f);
    }
    narrow->dispose();
    picture->unload();
}

TEST_F(ActorThumbnail, ScriptsMakeItAndMisuseRaisesLuaErrors)
{
    // The engine's class is the registration root's, not a list entry.
    tvtest::LuaState L(luaRegisterCGameEngine, luaRegisterVec2, luaRegisterVec4, luaRunAllClassRegistrations);
    luaPushObjectPointer(L, &g_CGameEngineClassInfo, &engine);
    lua_setglobal(L, "engine");
    luaPushObjectPointer(L, &g_CTextureManagerClassInfo, textures);
    lua_setglobal(L, "textures");
    // Default-constructed and never given a device, so a call that passes the argument checks
    // still ends in a Lua error and draws nothing.
    CRenderInterface noDevice;
    luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, &noDevice);
    lua_setglobal(L, "noDevice");
    luaPushObjectHandle(L, handle);
    lua_setglobal(L, "post");
    // A valid render target of 512x256, too wide for the portrait, so that its size is the reason
    // it is refused.
    CTexture2* large = textures->create([] {
        CTextureParams p("largePortrait");
        p.width = kSide * 2;
        p.height = kSide;
        p.isRenderTarget = true;
        return p;
    }());
    luaPushObjectHandle(L, large);
    lua_setglobal(L, "large");
    // An empty string means the script ran without error. The renderer is made as 32x32 but finds
    // the fixture's targets by name, hence "256x256" in the expected message. For `render` the
    // noDevice interface is passed each time, so the first two messages show that the target's
    // kind and size are checked before the device. Likewise the save refuses its own staging
    // target first. The second dispose must do nothing, and the references are dropped before the
    // collection so it can free them.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _, size in ipairs({{0, 64}, {64, -1}, {8193, 8}}) do
            local ok, message = pcall(native.CActorThumbnailRenderer, engine, size[1], size[2])
            assert(not ok and message:find("outside 1 to 8192"), tostring(message))
        end
        local r = native.CActorThumbnailRenderer(engine, 32, 32)
        local t = r:createRenderTarget(textures, "scriptPortrait")
        assert(t ~= nil)
        assert(not pcall(r.createRenderTarget, r, nil, "x"))
        assert(not pcall(r.installScene, r, 42))
        assert(not pcall(r.render, r, nil))
        assert(not pcall(r.saveConvantableTexture_Win32, r, engine))
        -- What the device would refuse is refused before it is reached.
        local function refused(pattern, f, ...)
            local ok, message = pcall(f, ...)
            assert(not ok and message:find(pattern), tostring(message))
        end
        local camera = native.CCamera()
        local plain = textures:generateTexture(4, 4, 255, 0, 0)
        refused("is not a render target", r.render, r, noDevice, nil, plain, nil, camera, post, false)
        refused("larger than the 256x256 portrait", r.render, r, noDevice, nil, large, nil, camera, post, false)
        refused("has no device yet", r.render, r, noDevice, nil, t, nil, camera, post, false)
        local staging = textures:get("actorThumbnailPreAA")
        refused("the save's own target", r.saveConvantableTexture_Win32, r, engine, noDevice, post, staging, "a.tga")
        refused("has no device yet", r.saveConvantableTexture_Win32, r, engine, noDevice, post, t, "a.tga")
        refused("has no device yet", r.debug, r, noDevice)
        r:dispose()
        r:dispose()
        r, t, plain, staging = nil, nil, nil, nil
        collectgarbage()
    )lua"),
              "");
    // The state goes first, while the engine, the textures and the library handle its globals
    // refer to still exist; TearDown deletes that handle later.
    L.close();
    large->unload();
}

} // namespace

// The character manager streaming components from a blob source whose
// reads take a chosen number of polls: one build per update, most recently
// queued first; the vertex data locked while a model has requests; failed
// and refused reads; blend shapes; wait, dispose and the asset load monitor;
// and the scripts' constructor.
#include "engine/asset/base/CAssetLoadMonitor.h"
#include "engine/asset/blob/paBlobFolder.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/render/camera/CCamera.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaClass.h"
#include "game/charrender/manager/paCharacterManager.h"
#include "game/charrender/model/CCharacterModelPool.h"
#include "tests/game/charrender/blend_shape_fixture.h"
#include "tests/game/charrender/character_model_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tools/blobpack/blobpack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::ComponentFiles;
using tvtest::makeComponent;
using tvtest::material;
using tvtest::RecordingModelListener;

class CharManager : public tvtest::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
        jobs = std::make_unique<CJobManager>(configs, 1024, 256);
        const paComponentBudget budgets[3] = {{2, 1}, {2, 1}, {2, 2}};
        ASSERT_TRUE(pool.createFormat("player", 2, budgets, 3, false));
        manager = std::make_unique<paCharacterManager>(paCharacterManager::Services{
            &monitor, assets, &blobs, textures, jobs.get(), &settings, &pool, nullptr, nullptr});
        loadSkeleton();
        model = pool.acquire("player");
        model->skeleton = &skeleton;
    }
    void TearDown() override
    {
        manager.reset();
        pool.dispose();
        jobs.reset();
        ModelFixture::TearDown();
    }
    // The component's files in the blob source under base, each read taking
    // `polls` polls (vertex reads outcome as given).
    void addFiles(const std::string& base, const ComponentFiles& files, int polls = 0, int32_t vertexOutcome = kBlobDone)
    {
        blobs.add(base + ".modelcomponent", {files.description, {}, polls});
        tvtest::FakeBlobSource::Blob vbo{charpack::writeIndexPart(files.indices), files.vertices, polls};
        vbo.outcome = vertexOutcome;
        blobs.add(base + ".vbo", std::move(vbo));
    }
    void request(int32_t k, const char* base, const char* texture = "", const paBlendWeightMap* weights = nullptr,
                 bool blendShapesOnly = false, ICharacterModelListener* listener = nullptr)
    {
        manager->requestComponent(model, k, paString::fromCString(base), paString(), paString::fromCString(texture),
                                  listener, 1, weights, blendShapesOnly);
    }
    std::vector<int32_t> loaded() const
    {
        std::vector<int32_t> components;
        for (int32_t k = 0; k < model->componentCount(); ++k)
            if (model->isComponentLoaded(k))
                components.push_back(k);
        return components;
    }

    std::unique_ptr<CJobManager> jobs;
    CAssetLoadMonitor monitor;
    CCharacterModelPool pool;
    std::unique_ptr<paCharacterManager> manager;
    CCharacterModel* model = nullptr;
};

TEST_F(CharManager, BuildsOneComponentPerUpdateMostRecentlyQueuedFirst)
{
    addFiles("players/head", makeComponent(1, {material("maya-cloth", "opaque")}));
    addFiles("players/body", makeComponent(2, {}));
    addFiles("players/bat", makeComponent(1, {}));
    EXPECT_EQ(monitor.getPendingLoadCount(), 0);
    ASSERT_EQ(monitor.getSourceCount(), 1);
    EXPECT_STREQ(monitor.getSource(0)->getName(), "paCharacterManager");
    request(0, "players/head");
    EXPECT_TRUE(model->isLocked());
    EXPECT_TRUE(manager->isBeingStreamed(model));
    request(2, "players/body");
    request(1, "players/bat");
    EXPECT_EQ(renderer.count("lockDataBlock"), 1) << "one lock for all the model's requests";
    EXPECT_EQ(monitor.getPendingLoadCount(), 3);
    EXPECT_TRUE(manager->hasPendingLoads());
    EXPECT_FALSE(manager->isModelIdle(model));
    EXPECT_EQ(manager->requestsInFlight(), 3);

    // All three are ready at once; each update builds one, the most
    // recently queued first.
    manager->update();
    EXPECT_EQ(loaded(), std::vector<int32_t>{1});
    manager->update();
    EXPECT_EQ(loaded(), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(model->isLocked());
    manager->update();
    EXPECT_EQ(loaded(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_FALSE(model->isLocked());
    EXPECT_FALSE(manager->isBeingStreamed(model));
    EXPECT_FALSE(manager->hasPendingLoads());
    EXPECT_EQ(monitor.getPendingLoadCount(), 0);
    EXPECT_EQ(manager->requestsInFlight(), 0);
    EXPECT_EQ(renderer.count("unlockDataBlock"), 1);
    // The vertices were read straight into the component's region of the
    // locked block, and component 1 was built with component 0's material.
    EXPECT_EQ(groupsOf(model, 1), std::vector<std::string>(1, "main:character_game_static_opaque"));
}

// Three components ready in the same frame are built in three updates.
TEST_F(CharManager, ThreeReadyComponentsTakeThreeUpdates)
{
    for (const char* base : {"a", "b", "c"})
        addFiles(base, makeComponent(1, {}));
    request(0, "a");
    request(1, "b");
    request(2, "c");
    std::vector<std::vector<int32_t>> seen;
    for (int i = 0; i < 3; ++i) {
        manager->update();
        seen.push_back(loaded());
    }
    // Component 1 counts as loaded (waiting for 0) once its build ran.
    EXPECT_EQ(seen, (std::vector<std::vector<int32_t>>{{2}, {1, 2}, {0, 1, 2}}));
}

TEST_F(CharManager, AFailedReadDropsItsRequestAndLeavesTheComponentUnloaded)
{
    addFiles("good", makeComponent(1, {}));
    ASSERT_NO_FATAL_FAILURE(request(2, "good"));
    manager->update();
    ASSERT_EQ(loaded(), std::vector<int32_t>{2});
    addFiles("broken", makeComponent(1, {}), 1, kBlobCancelled);
    addFiles("fine", makeComponent(1, {}), 1);
    request(0, "fine");
    request(2, "broken"); // unloads component 2 as it is kicked
    EXPECT_EQ(loaded(), std::vector<int32_t>{});
    manager->update();
    manager->update();
    // The failure does not count towards the one build of its update.
    EXPECT_EQ(loaded(), std::vector<int32_t>{0});
    EXPECT_FALSE(manager->hasPendingLoads());
    EXPECT_FALSE(model->isLocked());
}

// Names the packages lack, and files beyond the budgets, fail their own
// request when it is kicked: nothing is read into the model.
TEST_F(CharManager, MissingAndOversizedFilesAreRefusedWithoutAnyRead)
{
    ComponentFiles big = makeComponent(1, {});
    big.vertices.resize(1024 + 24, 0x11); // the budget of component 0 is 1 KB
    addFiles("big", big);
    ComponentFiles bigMain = makeComponent(1, {});
    bigMain.description.resize(2048 + 4, 0); // the main budget of component 0 is 2 KB
    addFiles("bigmain", bigMain);
    ComponentFiles odd = makeComponent(1, {});
    addFiles("odd", odd);
    blobs.add("odd.vbo", {std::vector<uint8_t>(13, 0), odd.vertices, 0});
    for (const char* base : {"missing", "big", "bigmain", "odd"}) {
        SCOPED_TRACE(base);
        const int reads = blobs.requests();
        request(0, base);
        EXPECT_EQ(blobs.requests(), reads);
        manager->update();
        EXPECT_FALSE(manager->hasPendingLoads());
        EXPECT_FALSE(model->isComponentLoaded(0));
        EXPECT_FALSE(model->isLocked());
    }
}

TEST_F(CharManager, ARequestThatCannotBeReadyKeepsItsModelLockedAndWaitGivesUp)
{
    static double seconds = 0;
    paCharacterManager::setWaitClock([] { return seconds += 1.0; });
    addFiles("head", makeComponent(1, {}));
    // A texture the packages lack never loads.
    request(0, "head", "textures/nowhere");
    manager->wait();
    EXPECT_TRUE(manager->hasPendingLoads());
    EXPECT_TRUE(manager->isBeingStreamed(model));
    EXPECT_TRUE(model->isLocked());
    EXPECT_FALSE(manager->canDispose());

    // A model without a skeleton is never ready either.
    CCharacterModel* other = pool.acquire("player");
    addFiles("body", makeComponent(1, {}));
    manager->requestComponent(other, 0, paString::fromCString("body"), paString(), paString(), nullptr, 0, nullptr,
                              false);
    manager->wait();
    EXPECT_FALSE(other->isComponentLoaded(0));
    EXPECT_TRUE(manager->isBeingStreamed(other));
    paCharacterManager::setWaitClock(nullptr);

    // Disposing drops what is queued and gives the models back unlocked.
    manager->dispose();
    EXPECT_TRUE(manager->isDisposed());
    EXPECT_FALSE(model->isLocked());
    EXPECT_FALSE(other->isLocked());
    EXPECT_FALSE(manager->hasPendingLoads());
    EXPECT_EQ(monitor.getSourceCount(), 0);
}

TEST_F(CharManager, WaitOnAnEmptyQueueReturnsAtOnce)
{
    const int polls = blobs.polls();
    manager->wait();
    EXPECT_EQ(blobs.polls(), polls);
    EXPECT_TRUE(manager->canDispose());
    addFiles("head", makeComponent(1, {}), 3);
    request(0, "head");
    manager->wait();
    EXPECT_TRUE(model->isComponentLoaded(0));
    EXPECT_TRUE(manager->canDispose());
}

// With blend weights the ".blendshapes" file is applied over the read
// vertices before the build; a blend-shapes-only request for a cached file
// completes within the call that queues it, without a rebuild.
TEST_F(CharManager, BlendShapesApplyBeforeTheBuildAndAgainOnTheirOwn)
{
    charpack::BlendShapeSet set =
        tvtest::makeSet(8, {tvtest::uniformShape("Smile", 8, 1.0f, 0.0f, 0.0f)});
    ComponentFiles files = makeComponent(1, {});
    files.vertices = set.baseVertices;
    // The blend file describes 24-byte vertices as the component's format does.
    addFiles("face", files);
    blobs.add("face.blendshapes", {charpack::writeBlendShapes(set), {}, 1});
    const tvtest::WeightMap weights{{"smile", 0.5f}};
    RecordingModelListener listener;
    request(0, "face", "", &weights.map, false, &listener);
    manager->wait();
    ASSERT_TRUE(model->isComponentLoaded(0));
    const size_t built = listener.created.size();
    EXPECT_GT(built, 0u);
    EXPECT_TRUE(manager->isScratchPadIdle());

    const tvtest::WeightMap again{{"smile", 1.0f}};
    request(0, "face", "", &again.map, true, &listener);
    EXPECT_FALSE(manager->hasPendingLoads()) << "completed inside the request";
    EXPECT_FALSE(model->isLocked());
    EXPECT_TRUE(model->isComponentLoaded(0));
    EXPECT_EQ(listener.created.size(), built) << "nothing is built again";
    manager->clearBlendshapeScratchpad();
    EXPECT_EQ(manager->scratchPad().findRecord(paString::fromCString("face.blendshapes")), nullptr);
}

// The whole road over the loose-blob folder source and its reader thread:
// blobpack writes two components' files (their parts LZMA-packed), the
// reader unpacks the vertices straight into the model's locked vertex
// buffer on the strict headless device, and the model then draws its
// submeshes from it.
class CharManagerBlobs : public CharManager {};

TEST_F(CharManagerBlobs, StreamsFromLooseBlobs)
{
    tvtest::render::HeadlessBackEnd gpu(64, 64); // the first render interface: the model locks through it
    const ComponentFiles head = makeComponent(1, {material("maya-cloth", "opaque")});
    ComponentFiles body = makeComponent(2, {});
    for (size_t i = 0; i < body.vertices.size(); ++i)
        body.vertices[i] = uint8_t(i * 7);
    const std::pair<const char*, const ComponentFiles*> components[] = {{"players/head", &head},
                                                                        {"players/body", &body}};
    blobpack::Options options;
    options.chunkSize = 64; // several chunks each
    std::string error;
    for (const auto& [base, files] : components) {
        blobpack::Blob description{std::string(base) + ".modelcomponent", files->description, {}};
        blobpack::Blob vbo{std::string(base) + ".vbo", charpack::writeIndexPart(files->indices), files->vertices};
        ASSERT_TRUE(blobpack::writeLooseBlob(".", description, options, &error)) << error;
        ASSERT_TRUE(blobpack::writeLooseBlob(".", vbo, options, &error)) << error;
    }
    std::unique_ptr<paFileSystem> files(paWin32FileSystem::create());
    files->setRoot((std::filesystem::current_path().string() + "/").c_str());
    auto folder = std::make_unique<paBlobFolder>(files.get(), jobs.get(), 64);
    // The fixture's manager gives its pool's models back as it goes.
    manager.reset();
    manager = std::make_unique<paCharacterManager>(paCharacterManager::Services{
        &monitor, assets, folder.get(), textures, jobs.get(), &settings, &pool, nullptr, nullptr});
    model = pool.acquire("player");
    model->skeleton = &skeleton;

    manager->requestComponent(model, 0, paString::fromCString("players/head"), paString(), paString(), nullptr, 0,
                              nullptr, false);
    manager->requestComponent(model, 2, paString::fromCString("players/body"), paString(), paString(), nullptr, 0,
                              nullptr, false);
    EXPECT_TRUE(model->isLocked());
    manager->wait();
    EXPECT_FALSE(manager->hasPendingLoads());
    EXPECT_FALSE(model->isLocked());
    ASSERT_TRUE(model->isComponentLoaded(0));
    ASSERT_TRUE(model->isComponentLoaded(2));

    CCamera camera;
    camera.set(vec3(0, 0, -10), vec3(0, 0, 1), vec3(0, 1, 0));
    camera.setNear(0.1f);
    camera.setFar(1000.0f);
    tvtest::render::FrameTrace trace(gpu.renderInterface(), gpu.device());
    ASSERT_TRUE(gpu.beginScene());
    model->draw(gpu.renderInterface(), camera);
    ASSERT_TRUE(gpu.endScene());
    // The head's submesh with its material, the body's two with the debug
    // shader and again in place of their prop instance.
    ASSERT_EQ(trace.draws().size(), 5u);
    int32_t bodyDraws = 0;
    for (const tvtest::render::FrameTrace::Draw& draw : trace.draws()) {
        ASSERT_NE(draw.record, nullptr);
        EXPECT_EQ(draw.record->primitiveCount, 2u);
        EXPECT_EQ(draw.record->streams[0].stride, 24u);
        const uint32_t offset = draw.record->streams[0].offset;
        EXPECT_TRUE(offset == 0 || offset == 2048) << offset; // components 0 and 2, 1 KB budgets before 2
        if (offset != 2048)
            continue;
        ++bodyDraws;
        const plat::gfx::VertexBuffer* buffer = draw.record->streams[0].buffer;
        ASSERT_NE(buffer, nullptr);
        ASSERT_GE(buffer->length(), 2048u + body.vertices.size());
        EXPECT_EQ(std::vector<uint8_t>(buffer->bytes() + 2048, buffer->bytes() + 2048 + body.vertices.size()),
                  body.vertices)
            << "the reader wrote the vertices into the component's region of the locked buffer";
    }
    EXPECT_EQ(bodyDraws, 4);
    manager.reset(); // before the blob source it reads from
}

using CharManagerDeathTest = CharManager;

TEST_F(CharManagerDeathTest, ASecondRequestForAQueuedComponentStopsTheProgram)
{
    // The job manager's workers run: the child starts afresh.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    addFiles("head", makeComponent(1, {}), 5);
    request(0, "head");
    EXPECT_DEATH(request(0, "head"), "requested while its last request is queued");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(CharManager, ScriptsConstructItFromATableAndMistakesAreLuaErrors)
{
    lua_State* L = tvtest::openLuaState(luaRegisterCJobManager, luaRegisterCGraphicsSettings,
                                        luaRunAllClassRegistrations);
    const std::pair<const char*, std::pair<const paLuaClassInfo*, void*>> globals[] = {
        {"monitor", {&g_CAssetLoadMonitorClassInfo, &monitor}},
        {"assets", {&g_CAssetManagerClassInfo, assets}},
        {"blobs", {&g_CBlobManagerClassInfo, static_cast<CBlobManager*>(&blobs)}},
        {"textures", {&g_CTextureManagerClassInfo, textures}},
        {"jobs", {&g_CJobManagerClassInfo, jobs.get()}},
        {"settings", {&g_CGraphicsSettingsClassInfo, &settings}},
        {"model", {&g_CCharacterModelClassInfo, model}},
    };
    for (const auto& [name, object] : globals) {
        luaPushObjectPointer(L, object.first, object.second);
        lua_setglobal(L, name);
    }
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local function fields()
            return {assetLoadMonitor = monitor, assetManager = assets, blobManager = blobs, textureManager = textures,
                    jobManager = jobs, graphicsSettings = settings, characterModelPool = native.CCharacterModelPool()}
        end
        for _, key in ipairs({"assetLoadMonitor", "assetManager", "blobManager", "textureManager", "jobManager",
                              "graphicsSettings", "characterModelPool"}) do
            local t = fields()
            t[key] = nil
            local ok, err = pcall(native.CCharacterManager, t)
            assert(not ok and err:find(key, 1, true), key .. ": " .. tostring(err))
        end
        local t = fields()
        t.blobManager = settings
        assert(not pcall(native.CCharacterManager, t), "a graphics settings object is no blob manager")
        assert(not pcall(native.CCharacterManager, 3), "a number is no table")

        local m = native.CCharacterManager(fields())
        assert(not m:isDisposed() and not m:hasPendingLoads() and m:canDispose())
        assert(not m:isBeingStreamed(model))
        m:update()
        m:wait()
        m:clearBlendshapeScratchpad()
        assert(monitor:getPendingLoadCount() == 0)
        m:dispose()
        assert(m:isDisposed())
        m:dispose()
        m:update()
    )lua"),
              "");
    tvtest::closeLuaState(L);
}

} // namespace

// Database assets: the names they derive, their load steps, their sharing of
// databases, and the asset manager's database operations.
#include "engine/asset/paAssetQueue.h"
#include "engine/core/time/paTime.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/render/PRenderContext.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/database/paDatabaseNames.h"
#include "engine/sceneasset/database/paSceneDatabase.h"
#include "tests/engine/scene/recording_shader.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Each row pairs one name maker with an input and the exact text it must write, and a mismatch
// prints the input that caused it.
TEST(DatabaseNames, DerivedNames)
{
    struct Case {
        void (*make)(paFixedString260&, const char*);
        const char* in;
        const char* out;
    };
    // Rows pin the edges of each rule. A leading "shaders/" is dropped, but the same text further
    // in is kept, so "models/shaders/x" is unchanged. The model name swaps ".gz" in either case
    // and leaves ".xml" alone. Only the last extension counts, so "a.b.gz" gives "a.b.gz.pc". An
    // input with no dot loses its whole stem: "seat" gives ".gz.pc" or ".texpack". The texture
    // pack name also drops a leading slash.
    const Case cases[] = {
        {makeDatabaseName, "shaders/x", "x"},
        {makeDatabaseName, "models/shaders/x", "models/shaders/x"},
        {makeModelFileName, "crowd/seat.gz", "crowd/seat.model"},
        {makeModelFileName, "crowd/seat.GZ", "crowd/seat.model"},
        {makeModelFileName, "crowd/seat.xml", "crowd/seat.xml"},
        {makeCompressedFileName, "crowd/seat.gz", "crowd/seat.gz.pc"},
        {makeCompressedFileName, "a.b.gz", "a.b.gz.pc"},
        {makeCompressedFileName, "seat", ".gz.pc"},
        {makeTexturePackName, "/crowd/seat.gz", "crowd/seat.texpack"},
        {makeTexturePackName, "seat", ".texpack"},
        {makeShaderDatabaseFileName, "fx_trails", "shaders/fx_trails.shader.pc.zada"},
    };
    for (const Case& c : cases) {
        paFixedString260 out;
        c.make(out, c.in);
        EXPECT_STREQ(out.c_str(), c.out) << c.in;
    }
}

class DatabaseAssets : public SceneAssetTest {};

// A repeated request under one name returns the asset already made and adds a reference to it,
// even while the first load is still pending, so only one database gets registered.
TEST_F(DatabaseAssets, GetTwiceGivesOneAssetAndOneLoad)
{
    copyFixture("shaders.xml", "scene.xml");
    // Counts are compared with this starting value, so databases registered earlier do not matter.
    const int32_t before = PDatabase::registeredCount();
    CDatabase* first = getDatabase(manager, "scene.xml", CDatabase::kLoadBind);
    CDatabase* second = getDatabase(manager, "scene.xml", CDatabase::kLoadBind);
    EXPECT_EQ(first, second);
    // Checked before the wait, while the asset is still queued and the queue's reference counts.
    EXPECT_EQ(first->getRefCount(), 3); // two callers and the queue
    manager->waitForAsset(first, nullptr, nullptr);
    EXPECT_EQ(PDatabase::registeredCount(), before + 1);
    EXPECT_TRUE(first->isReadyForUse());
    EXPECT_STREQ(first->getDatabase()->getName(), "scene.xml");
    first->release();
    second->release();
}

// The text after '#' makes a separate asset name but is no part of the file path. Both assets
// therefore end on one database, named after the file without its "shaders/" prefix, and it lives
// until the second of them is released.
TEST_F(DatabaseAssets, HashSuffixGivesTwoAssetsOnOneFileSharingItsDatabase)
{
    copyFixture("shaders.xml", "shaders/grass.shader.pc.zada");
    CDatabase* a = getDatabase(manager, "shaders/grass.shader.pc.zada", CDatabase::kLoadBind);
    CDatabase* b = getDatabase(manager, "shaders/grass.shader.pc.zada#second", CDatabase::kLoadBind);
    ASSERT_NE(a, b);
    manager->waitForAll(nullptr, nullptr);
    ASSERT_TRUE(a->isReadyForUse());
    ASSERT_TRUE(b->isReadyForUse());
    EXPECT_STREQ(a->getDatabase()->getName(), "grass.shader.pc.zada");
    EXPECT_EQ(a->getHandle(), b->getHandle());
    // Copied out first, because the lookups below run after the assets have been released.
    const uint32_t handle = a->getHandle();
    a->release();
    EXPECT_NE(PDatabase::find(handle), nullptr) << "the other asset still holds it";
    b->release();
    EXPECT_EQ(PDatabase::find(handle), nullptr);
}

// One request leads to two files: the model name is preloaded and the compressed name is parsed.
// For "seat.gz" these are "seat.model" and "seat.gz.pc". For "pitch", which has no extension, they
// are "pitch" itself and ".gz.pc".
TEST_F(DatabaseAssets, AsynchronousLoadPreloadsModelAndParsesCompressedName)
{
    struct Case {
        const char* request;
        const char* preload; // written when not null
        const char* parse;
        bool ready;
    };
    const Case cases[] = {
        {"seat.gz", "seat.model", "seat.gz.pc", true},
        {"stand.gz", nullptr, "stand.gz.pc", false}, // no preload: fails
        {"pitch", "pitch", ".gz.pc", true},
    };
    for (const Case& c : cases) {
        if (c.preload)
            writeFile(c.preload, "preloaded");
        // The parsed file is written for the failing row too, so only the absent preload can
        // explain that failure.
        copyFixture("nodes.xml", c.parse);
        CDatabase* asset = getDatabase(manager, c.request, CDatabase::kLoadAsync);
        manager->waitForAsset(asset, nullptr, nullptr);
        EXPECT_EQ(asset->isReadyForUse(), c.ready) << c.request;
        if (c.ready)
            EXPECT_STREQ(asset->getDatabase()->getName(), c.parse);
        asset->release();
        std::filesystem::remove(c.parse);
    }
}

// A missing file still gives the caller an asset, already in the failed state when the request
// returns. That asset holds a reference the caller must release.
TEST_F(DatabaseAssets, MissingFileFailsAndLeavesNoDatabase)
{
    const int32_t before = PDatabase::registeredCount();
    CDatabase* asset = getDatabase(manager, "missing.xml", CDatabase::kLoadBind);
    EXPECT_EQ(asset->getState(), kAssetFailed);
    EXPECT_EQ(PDatabase::registeredCount(), before);
    asset->release();
}

// A budget of zero means no limit, so a single call runs to the last stage instead of answering
// kAssetStepNotYet.
TEST_F(DatabaseAssets, BudgetZeroRunsAllThreeStagesInOneCall)
{
    copyFixture("render_data.xml", "data.xml");
    CDatabase* asset = getDatabase(manager, "data.xml", CDatabase::kLoadBind);
    // Finalizing moves the asset to the binding queue. The test then calls bind itself, so it sees
    // the answer directly.
    manager->processFinalize(0);
    ASSERT_EQ(manager->getBindingCount(), 1);
    EXPECT_EQ(asset->bind(paBindBudget{0, 0}, &renderer), kAssetStepDone);
    EXPECT_EQ(asset->getBindStage(), 3);
    // Bound objects with local data get their platform copies; the
    // device-only block is left for its first use.
    EXPECT_EQ(renderer.count("createDataBlockData"), 2);
    asset->release();
}

// When the budget runs out, bind answers kAssetStepNotYet and keeps its place. The creation count
// shows that later calls carry on from there and do not bind earlier objects again.
TEST_F(DatabaseAssets, SpentBudgetResumesFromTheCursor)
{
    copyFixture("render_data.xml", "data.xml");
    CDatabase* asset = getDatabase(manager, "data.xml", CDatabase::kLoadBind);
    manager->processFinalize(0);
    CDatabase::setBindClock(steppingBindClock);
    int32_t calls = 0;
    int32_t answer = kAssetStepNotYet;
    // The cap turns a bind that never finishes into a failed expectation instead of a hang.
    while (answer == kAssetStepNotYet && calls < 20) {
        answer = asset->bind(paBindBudget{0.0015, Time::toSeconds(currentTimeMicroseconds())}, &renderer);
        ++calls;
    }
    EXPECT_EQ(answer, kAssetStepDone);
    EXPECT_GE(calls, 3);
    EXPECT_EQ(renderer.count("createDataBlockData"), 2) << "each object bound once";
    asset->release();
}

TEST_F(DatabaseAssets, RenderInstancesAreBoundOnePerStepThroughTheirShader)
{
    copyFixture("drawables.xml", "drawables.xml");
    CDatabase* asset = getDatabase(manager, "drawables.xml", CDatabase::kLoadBind);
    ASSERT_NE(asset->getDatabase(), nullptr);
    RecordingShader* shader = RecordingShader::make(asset->getDatabase(), "platform");
    ASSERT_NE(shader, nullptr);
    PRenderContext context;
    context.renderer = &renderer;
    context.passMask = ~0u;
    renderer.renderContext = &context;
    renderer.platformShader = shader;
    int32_t instances = 0;
    PDatabase::ObjectIterator it;
    for (PObject* object = it.begin(asset->getDatabase(), &PTypes::RENDERINSTANCE); object; object = it.next())
        ++instances;
    // With a single instance, the one-per-step check below would prove nothing.
    ASSERT_GT(instances, 1);
    manager->processFinalize(0);
    CDatabase::setBindClock(steppingBindClock);
    int32_t calls = 0;
    int32_t answer = kAssetStepNotYet;
    while (answer == kAssetStepNotYet && calls < 100) {
        // The log keeps growing across calls, so the count before the call is subtracted to get
        // what this step alone began.
        const size_t before = std::count(shader->log.begin(), shader->log.end(), "begin");
        answer = asset->bind(paBindBudget{0.001, Time::toSeconds(currentTimeMicroseconds())}, &renderer);
        EXPECT_LE(std::count(shader->log.begin(), shader->log.end(), "begin") - before, 1) << "one instance a step";
        ++calls;
    }
    EXPECT_EQ(answer, kAssetStepDone);
    EXPECT_EQ(std::count(shader->log.begin(), shader->log.end(), "begin"), instances);
    EXPECT_EQ(std::count(shader->log.begin(), shader->log.end(), "end"), instances);
    // Each render context created for binding must also be destroyed, whichever step it was made
    // in.
    EXPECT_EQ(renderer.count("createRenderContext"), renderer.count("destroyRenderContext"));
    // The context is a local and the shader was made in the asset's database, so the renderer must
    // drop both pointers before either goes away.
    renderer.platformShader = nullptr;
    renderer.renderContext = nullptr;
    asset->release();
}

// Without the bind flag the asset becomes ready straight after loading: the stage stays at 0 and
// no platform data is made.
TEST_F(DatabaseAssets, NoBindIsReadyWithoutBinding)
{
    copyFixture("render_data.xml", "data.xml");
    CDatabase* asset = getDatabase(manager, "data.xml", 0);
    manager->waitForAsset(asset, nullptr, nullptr);
    EXPECT_TRUE(asset->isReadyForUse());
    EXPECT_EQ(asset->getBindStage(), 0);
    EXPECT_EQ(renderer.count("createDataBlockData"), 0);
    asset->release();
}

// Here "loaded" means the load has ended, whether it worked or not. "grass" maps to the file
// copied below, while "broken" has no file and fails, yet both answer true afterwards.
TEST_F(DatabaseAssets, ShaderLoadedForFailedShaderToo)
{
    copyFixture("shaders.xml", "shaders/grass.shader.pc.zada");
    // The file on disk is not enough; the answer stays false until the shader has been requested
    // and its load has ended.
    EXPECT_FALSE(isShaderLoaded(manager, "grass"));
    CDatabase* grass = loadShaderDatabase(manager, "grass");
    CDatabase* broken = loadShaderDatabase(manager, "broken");
    manager->waitForAll(nullptr, nullptr);
    EXPECT_TRUE(isShaderLoaded(manager, "grass"));
    EXPECT_EQ(broken->getState(), kAssetFailed);
    EXPECT_TRUE(isShaderLoaded(manager, "broken"));
    EXPECT_EQ(broken->getRefCount(), 1) << "asking takes no reference";
    // The lookup takes the address of a database pointer, so the pointer needs a named local.
    PDatabase* const database = grass->getDatabase();
    EXPECT_NE(findObjectInDatabase(&database, "grassGroup"), nullptr);
    grass->release();
    broken->release();
}

// Unlike file assets, two requests for one name give two assets, ready without a wait. They share
// one database, which goes with the last release.
TEST_F(DatabaseAssets, EmptyDatabasesOfOneNameShareOneDatabase)
{
    CDatabase* a = createEmptyDatabase(manager, "world");
    CDatabase* b = createEmptyDatabase(manager, "world");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->isReadyForUse());
    EXPECT_EQ(a->getHandle(), b->getHandle());
    const uint32_t handle = a->getHandle();
    a->release();
    EXPECT_NE(PDatabase::find(handle), nullptr);
    b->release();
    EXPECT_EQ(PDatabase::find(handle), nullptr);
}

// A name already held by a file asset gives null, and the unchanged count shows that the refused
// call leaves no reference behind on that asset.
TEST_F(DatabaseAssets, EmptyDatabaseRefusedWhereAFileAssetHasTheName)
{
    copyFixture("nodes.xml", "world");
    CDatabase* file = getDatabase(manager, "world", CDatabase::kLoadBind);
    manager->waitForAsset(file, nullptr, nullptr);
    const int32_t references = file->getRefCount();
    EXPECT_EQ(createEmptyDatabase(manager, "world"), nullptr);
    EXPECT_EQ(file->getRefCount(), references);
    file->release();
}

// An inbound link keeps the database alive past the caller's last release. The asset stays with
// the manager under its name plus "#Database", which is why it can still be read after the
// release.
TEST_F(DatabaseAssets, DatabaseLinkedIntoStaysRegisteredOnUnload)
{
    copyFixture("shaders.xml", "target.xml");
    CDatabase* asset = getDatabase(manager, "target.xml", CDatabase::kLoadBind);
    manager->waitForAsset(asset, nullptr, nullptr);
    PDatabase* database = asset->getDatabase();
    database->addInboundLinks(1); // an object of another database links here
    asset->release();
    EXPECT_EQ(manager->peekAsset("target.xml#Database"), asset);
    EXPECT_EQ(asset->getDatabase(), database);
    // Takes back the link added above, so the count ends where it began.
    database->addInboundLinks(-1);
}

// A queue step's answer decides where the asset goes.
class QueueAsset final : public CAssetBase {
public:
    explicit QueueAsset(int32_t answer) : m_answer(answer) {}
    static constexpr paAssetKind kAssetKind{"a queue test asset"};
    const paAssetKind& getKind() const override { return kAssetKind; }
    // There is nothing to load, so the asset is ready for the finalize queue as soon as it is
    // added.
    int32_t startLoad() override { return 1; }
    int32_t finalize() override { return m_answer; }
    int32_t bind(const paBindBudget&, PRenderInterface*) override { return kAssetStepDone; }
    int32_t unload() override { return 1; }

    // Open to the test, which changes the answer while the asset is still queued.
    int32_t m_answer;
};

// One finalize pass is run for each possible answer. Done moves the asset on to binding, not-yet
// keeps it counted in the finalize queue, and failed ends it. End-pass leaves it loading with both
// counts at 0.
TEST_F(DatabaseAssets, FinalizeAnswersRouteTheAsset)
{
    struct Case {
        int32_t answer;
        int32_t state;
        int32_t finalizeCount;
        int32_t bindingCount;
    };
    const Case cases[] = {
        {kAssetStepDone, kAssetLoading, 0, 1},
        {kAssetStepNotYet, kAssetLoading, 1, 0},
        {kAssetStepEndPass, kAssetLoading, 0, 0},
        {kAssetStepFailed, kAssetFailed, 0, 0},
    };
    for (const Case& c : cases) {
        auto* asset = new QueueAsset(c.answer);
        // The test's own reference keeps the asset readable after the manager has let go of it;
        // the release at the end of the loop pairs with it.
        asset->addReference();
        // The answer's number goes into the name, so each row adds its asset under a different
        // one.
        manager->addAsset(("queue" + std::to_string(c.answer)).c_str(), asset);
        manager->processFinalize(0);
        EXPECT_EQ(asset->getState(), c.state) << c.answer;
        EXPECT_EQ(manager->getFinalizeCount(), c.finalizeCount) << c.answer;
        EXPECT_EQ(manager->getBindingCount(), c.bindingCount) << c.answer;
        // A pass over the empty queue zeroes its count; the counts stay at 0.
        manager->processFinalize(0);
        // The asset's bind answers done at once, so the row that reached the binding queue
        // finishes here.
        manager->processBinding(0);
        EXPECT_GE(manager->getFinalizeCount(), 0);
        EXPECT_GE(manager->getBindingCount(), 0);
        // Whatever is still queued fails on the next pass.
        asset->m_answer = kAssetStepFailed;
        // This drains what is left, so the next row starts with empty queues and its counts are
        // its own.
        manager->processFinalize(0);
        manager->processBinding(0);
        EXPECT_FALSE(manager->hasPendingWork()) << c.answer;
        asset->release();
    }
}

// Counting down an empty queue leaves the count at 0 instead of taking it to -1.
TEST(AssetQueueCount, NeverBelowZero)
{
    paAssetQueue queue("Finalize");
    queue.countDown();
    EXPECT_EQ(queue.getCount(), 0);
}

} // namespace

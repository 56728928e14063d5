/*
 * Drives blob assets through an asset manager, from the first request by name to the last release,
 * and checks the shared object, its reference count, its two buffers and its final state. Asking
 * for an asset only starts its load, so the tests wait on the manager before they look at the
 * data. Most cases read from a scripted source in the fixture; one packs a real blob set on disk
 * and reads it through the job system, and one makes the calls from Lua. A manager points at its
 * source and notifier, so it has to be destroyed before them.
 */
#include "engine/asset/CBlobAsset.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/luabind/paLuaClass.h"
#include "tools/blobpack/blobpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/asset/blob_test_support.h"
#include "tests/support/fake_blob_source.h"
#include "tests/engine/asset/asset_lua_support.h"
#include "tests/support/temp_dir.h"

namespace {

using tvtest::FakeBlobSource;

using Events = blobtest::NotifierEvents;

// Stops at the terminator and leaves it out, so "bat part A" gives exactly 10 bytes, the size the
// load test expects.
std::vector<uint8_t> bytes(const char* text)
{
    return std::vector<uint8_t>(text, text + strlen(text));
}

class BlobAsset : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The number after the two parts sets how long a read takes: the unload test gives 5 and
        // expects at least 5 polls. An empty second part makes a blob with part A only, and a
        // trailing status makes the read end with that status instead of success.
        source.add("models/bat.zada", {bytes("bat part A"), bytes("bat part B"), 2});
        source.add("sounds/crowd.bank", {bytes("crowd"), {}, 1});
        source.add("broken/read", {bytes("never arrives"), {}, 1, kBlobCancelled});
    }
    // Runs before the members are destroyed, so the manager goes while the source and notifier it
    // was given still exist.
    void TearDown() override { delete manager; }

    FakeBlobSource source;
    paAssetNotifier notifier{"AssetNotifier"};
    paAssetManager* manager = new paAssetManager("Game", nullptr, nullptr, nullptr, &source, &notifier, nullptr);
    Events events;
};

TEST_F(BlobAsset, TwoLoadsShareOneAssetWithTwoReferences)
{
    CBlobAsset* first = manager->getBlobAsset("models/bat.zada");
    CBlobAsset* second = manager->getBlobAsset("models/bat.zada");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first->getName(), "models/bat.zada#Blob");
    EXPECT_STREQ(first->getShortName(), "bat.zada");
    // Added after both requests and still in time, because the load completes inside waitForAll.
    // Two requests for one name must give a single loaded event.
    notifier.addCallback({"", first, &Events::loaded, &Events::cancelled, &events});
    manager->waitForAll(nullptr, nullptr);
    ASSERT_TRUE(first->isReadyForUse());
    EXPECT_EQ(first->getRefCount(), 2);
    ASSERT_EQ(first->getSizeA(), 10u);
    ASSERT_EQ(first->getSizeB(), 10u);
    EXPECT_EQ(0, memcmp(first->getBufferA(), "bat part A", 10));
    EXPECT_EQ(0, memcmp(first->getBufferB(), "bat part B", 10));
    EXPECT_EQ(events.list, (std::vector<std::string>{"loaded:models/bat.zada#Blob"}));

    // Two requests took two references. The first release leaves the asset registered, the second
    // removes it, and from then on both pointers dangle.
    first->release();
    EXPECT_EQ(manager->getAssetCount(), 1);
    second->release();
    EXPECT_EQ(manager->getAssetCount(), 0);
    EXPECT_EQ(manager->findBlobAsset("models/bat.zada"), nullptr);
}

// A failed load still hands out an object with the caller's reference. It counts as finished but
// not ready, so waiting on it ends, and the caller has to release it like a good one.
TEST_F(BlobAsset, FailedLoadsFinishAsFailed)
{
    struct Case {
        const char* name;
        const char* why;
    };
    const Case cases[] = {
        {"models/unknown.zada", "the source does not know the blob"},
        {"broken/read", "the read failed after it started"},
    };
    for (const Case& c : cases) {
        CBlobAsset* asset = manager->getBlobAsset(c.name);
        manager->waitForAll(nullptr, nullptr); // must end
        EXPECT_EQ(asset->getState(), kAssetFailed) << c.why;
        EXPECT_TRUE(asset->isFinishedLoading()) << c.why;
        EXPECT_FALSE(asset->isReadyForUse()) << c.why;
        EXPECT_EQ(asset->getRefCount(), 1) << c.why;
        asset->release();
    }
    EXPECT_EQ(manager->getAssetCount(), 0);
}

TEST_F(BlobAsset, UnloadWaitsForTheRead)
{
    source.add("slow", {bytes("slow bytes"), bytes("and more"), 5});
    CBlobAsset* asset = manager->getBlobAsset("slow");
    // Taken after the request, so that only polls made by unload itself are counted.
    const int pollsBefore = source.polls();
    // The source may still be writing into the buffers, so unload has to poll until the read has
    // ended before it frees them. It leaves the caller's reference alone, which is why the asset
    // can be queried and released below.
    EXPECT_EQ(asset->unload(), 1);
    EXPECT_GE(source.polls() - pollsBefore, 5) << "unload freed the buffers while the read ran";
    EXPECT_EQ(asset->getBufferA(), nullptr);
    EXPECT_EQ(asset->getBufferB(), nullptr);
    manager->waitForAll(nullptr, nullptr);
    asset->release();
}

TEST_F(BlobAsset, ReadsThroughARealBlobSet)
{
    tvtest::TempDir dir{"tv_blobasset"};
    const std::vector<uint8_t> partA = blobtest::compressible(50000, 7);
    const std::vector<uint8_t> partB = blobtest::noise(3000, 8);
    std::vector<blobpack::Blob> blobs(1);
    blobs[0].name = "models/stumps.zada";
    blobs[0].partA = partA;
    blobs[0].partB = partB;
    // Noise hardly compresses, so part B is stored as it is while part A keeps the packer's
    // default mode.
    blobs[0].modeB = blobpack::PartMode::Raw;
    std::string error;
    ASSERT_TRUE(blobpack::writeBlobSet(dir / "data-%i.blobset", blobs, blobpack::Options(), &error)) << error;
    paFileSystem* files = blobtest::rootedFileSystem(dir.path());
    paBlobSet* set = new paBlobSet(files);
    ASSERT_TRUE(set->open("data-%i.blobset"));
    set->startReader(blobtest::jobManager(), 8);
    {
        // The inner scope destroys this manager before the set it reads from is cancelled and
        // deleted.
        paAssetManager game("Game", nullptr, nullptr, nullptr, set, &notifier, nullptr);
        CBlobAsset* asset = game.getBlobAsset("models/stumps.zada");
        game.waitForAsset(asset, nullptr, nullptr);
        ASSERT_TRUE(asset->isReadyForUse());
        ASSERT_EQ(asset->getSizeA(), partA.size());
        ASSERT_EQ(asset->getSizeB(), partB.size());
        EXPECT_EQ(0, memcmp(asset->getBufferA(), partA.data(), partA.size()));
        EXPECT_EQ(0, memcmp(asset->getBufferB(), partB.data(), partB.size()));
        asset->release();
    }
    // The set works through the file system, so the file system is deleted last.
    set->cancelAll();
    delete set;
    delete files;
}

TEST_F(BlobAsset, ScriptsDriveTheManagerAndTheirAssets)
{
    lua_State* L = assettest::luaState();
    assettest::setGlobalObject("manager", manager, &g_CAssetManagerClassInfo);
    // An asset that native code holds and a script merely sees.
    CBlobAsset* nativeHeld = manager->getBlobAsset("sounds/crowd.bank");
    assettest::setGlobalObject("nativeHeld", nativeHeld, &g_CBlobAssetClassInfo);
    // The script takes three references on the bat asset, two by loading and one by addReference,
    // so the third unloadBlob ends it and later calls on its userdata must raise an error. Passing
    // true to loadBlob waits for the load to finish. A forced unloadAll still returns false,
    // because native code holds the crowd asset.
    const std::string error = assettest::run(R"lua(
        local a = manager:loadBlob("models/bat.zada")
        assert(a:getFilename() == "models/bat.zada", a:getFilename())
        assert(a:getShortName() == "bat.zada")
        assert(a:getAssetName() == "models/bat.zada#Blob")
        assert(not a:isReadyForUse() and not a:isFinishedLoading())
        assert(manager:pendingLoads())
        rounds = 0
        manager:waitForAll(function() rounds = rounds + 1 end)
        assert(a:isReadyForUse() and a:isFinishedLoading() and a:isLoaded())
        assert(not manager:pendingLoads())
        local b = manager:loadBlob("models/bat.zada", true)
        assert(rawequal(a, b))
        b:addReference()
        a:unloadBlob(); a:unloadBlob(); b:unloadBlob()
        assert(not pcall(a.getFilename, a), "the unloaded asset's userdata lives on")

        local failed = manager:loadBlob("broken/read", true)
        assert(failed:isFinishedLoading() and not failed:isReadyForUse())
        failed:unloadBlob()

        local ok, err = pcall(nativeHeld.unloadBlob, nativeHeld)
        assert(not ok and err:find("no script holds"), err)

        manager:setLockdown(true)
        ok, err = pcall(manager.loadBlob, manager, "models/other")
        assert(not ok and err:find("locked down"), err)
        manager:setLockdown(false)

        for _, budget in ipairs({0/0, -1, -math.huge}) do
            ok, err = pcall(manager.renderThreadBind, manager, budget)
            assert(not ok and err:find("seconds"), tostring(budget))
        end
        manager:renderThreadBind(math.huge)
        manager:renderThreadBind(0.5)
        manager:update()
        manager:printInfo()
        assert(not pcall(manager.waitForAll, manager, 5))
        assert(not pcall(manager.loadBlob, manager, nil))

        local held = manager:loadBlob("models/bat.zada", true)
        assert(not manager:unloadAll(true), "native code still holds the crowd")
        assert(not pcall(held.getFilename, held), "a forced unload left the userdata alive")
        assert(manager:unloadAll(false), "every name went with the forced unload")
    )lua");
    EXPECT_EQ(error, "");
    EXPECT_GT(assettest::number("rounds"), 0);
    // The native reference survived the script's forced unload.
    EXPECT_STREQ(nativeHeld->getName(), "sounds/crowd.bank#Blob");
    // The order matters: the native reference goes first, then the globals, then the binding's
    // record of the manager. The full collection runs while the manager still exists, as TearDown
    // deletes it only afterwards.
    nativeHeld->release();
    EXPECT_EQ(assettest::run("manager, nativeHeld = nil, nil"), "");
    luaForgetObjectPointer(&g_CAssetManagerClassInfo, manager);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

} // namespace

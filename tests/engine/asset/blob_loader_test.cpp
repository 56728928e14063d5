#include "engine/asset/blob/CIBlob.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/detail/paBlobReader.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "tools/blobpack/blobpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/asset/blob_test_support.h"
#include "tests/engine/asset/asset_lua_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using blobtest::compressible;
using blobtest::noise;

// Counts its lives and its initialisations.
class TrackedBlob final : public CIBlob {
public:
    explicit TrackedBlob(const char* name) : name(name) { ++s_live; }
    bool isLoaded() override { return data != nullptr; }
    const char* getName() override { return name.c_str(); }
    void destroy() override
    {
        --s_live;
        delete this;
    }
    void initialiseFromBlob(void* buffer, uint32_t bytes) override
    {
        data = buffer;
        size = bytes;
        ++initialised;
    }
    std::string name;
    void* data = nullptr;
    uint32_t size = 0;
    int initialised = 0;
    static int s_live;
};
int TrackedBlob::s_live = 0;

class TestLoader : public paBlobLoader {
public:
    using paBlobLoader::paBlobLoader;
    const char* getName() override { return "paTestLoader"; }
    CIBlob* createObject(const paString& name) override { return new TrackedBlob(name.c_str()); }
};

using Events = blobtest::NotifierEvents;

class BlobLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = compressible(60000, 1);
        y = noise(3000, 2);
        std::vector<blobpack::Blob> blobs(2);
        blobs[0].name = "anims/x";
        blobs[0].partA = x;
        blobs[1].name = "anims/y";
        blobs[1].partA = y;
        blobs[1].modeA = blobpack::PartMode::Raw;
        blobpack::Options options;
        options.chunkSize = 0x4000;
        std::string error;
        ASSERT_TRUE(blobpack::writeBlobSet(dir / "data-%i.blobset", blobs, options, &error)) << error;
        fs = blobtest::rootedFileSystem(dir.path());
        gated = new blobtest::GatedFileSystem(fs);
        set = new paBlobSet(gated);
        ASSERT_TRUE(set->open("data-%i.blobset"));
        set->startReader(blobtest::jobManager(), 32);
        loader = new TestLoader("TestManager", set, &notifier);
        TrackedBlob::s_live = 0;
    }
    void TearDown() override
    {
        gated->openGate();
        set->cancelAll();
        loader->stop();
        delete loader;
        delete set;
        delete gated;
        delete fs;
    }

    // Updates the loader until nothing is pending; fails at the deadline.
    static void pump(paBlobLoader* manager)
    {
        EXPECT_TRUE(tvtest::waitUntil([&] {
            manager->update();
            return manager->getPendingCount() == 0;
        })) << manager->getPendingCount() << " loads still pending";
    }
    void pump() { pump(loader); }
    void watch(CIBlob* object)
    {
        notifier.addCallback({"", object, &Events::loaded, &Events::cancelled, &events});
    }

    tvtest::TempDir dir{"tv_blobloader"};
    std::vector<uint8_t> x, y;
    paFileSystem* fs = nullptr;
    blobtest::GatedFileSystem* gated = nullptr;
    paBlobSet* set = nullptr;
    paAssetNotifier notifier{"AssetNotifier"};
    TestLoader* loader = nullptr;
    Events events;
};

TEST_F(BlobLoader, LoadReadsHandsOverAndAnnounces)
{
    CIBlob* object = loader->load("anims/x");
    ASSERT_NE(object, nullptr);
    watch(object);
    EXPECT_FALSE(object->isLoaded());
    EXPECT_EQ(loader->getPendingCount(), 1);
    pump();
    TrackedBlob* tracked = static_cast<TrackedBlob*>(object);
    ASSERT_TRUE(tracked->isLoaded());
    EXPECT_EQ(tracked->initialised, 1);
    ASSERT_EQ(tracked->size, x.size());
    EXPECT_EQ(0, memcmp(tracked->data, x.data(), x.size()));
    EXPECT_EQ(events.list, (std::vector<std::string>{"loaded:anims/x"}));

    // A later load shares the loaded object without reading again.
    const int free = set->getReader()->getFreeSlotCount();
    EXPECT_EQ(loader->load("anims/x"), object);
    EXPECT_EQ(loader->getPendingCount(), 0);
    EXPECT_EQ(set->getReader()->getFreeSlotCount(), free);
    EXPECT_EQ(loader->getLoadedRefCount("anims/x"), 2);
    loader->unload(object);
    EXPECT_EQ(TrackedBlob::s_live, 1);
    loader->unload(object);
    EXPECT_EQ(TrackedBlob::s_live, 0);
    EXPECT_EQ(loader->getLoadedRefCount("anims/x"), 0);
}

TEST_F(BlobLoader, TwoLoadsBeforeTheReadEndsShareOneObject)
{
    gated->closeGate();
    CIBlob* first = loader->load("anims/x");
    CIBlob* second = loader->load("anims/x");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    watch(first);
    EXPECT_EQ(TrackedBlob::s_live, 1);

    loader->unload(first);
    EXPECT_EQ(TrackedBlob::s_live, 1); // still pending, still wanted
    EXPECT_TRUE(events.list.empty());
    loader->unload(second);
    EXPECT_EQ(TrackedBlob::s_live, 0); // destroyed at once
    EXPECT_EQ(events.list, (std::vector<std::string>{"cancelled:anims/x"}));
    EXPECT_EQ(loader->getPendingCount(), 1); // the read runs on

    gated->openGate();
    pump();
    EXPECT_EQ(loader->getLoadedRefCount("anims/x"), 0);
    EXPECT_EQ(events.list.size(), 1u);
}

TEST_F(BlobLoader, LoadAgainAfterAnUnloadWhileReading)
{
    gated->closeGate();
    CIBlob* first = loader->load("anims/x");
    loader->unload(first);
    CIBlob* again = loader->load("anims/x");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(TrackedBlob::s_live, 1);
    gated->openGate();
    pump();
    ASSERT_TRUE(again->isLoaded());
    EXPECT_EQ(0, memcmp(static_cast<TrackedBlob*>(again)->data, x.data(), x.size()));
    EXPECT_EQ(loader->getLoadedRefCount("anims/x"), 1);
    loader->unload(again);
}

TEST_F(BlobLoader, CallerBufferIsUsedAndNeverFreed)
{
    // The manager frees its own buffers through the engine allocator; a
    // caller's vector handed to that would be reported by the sanitizer.
    std::vector<uint8_t> buffer(y.size() + 10, 0);
    CIBlob* object = loader->load("anims/y", buffer.data(), uint32_t(buffer.size()));
    ASSERT_NE(object, nullptr);
    pump();
    TrackedBlob* tracked = static_cast<TrackedBlob*>(object);
    EXPECT_EQ(tracked->data, buffer.data());
    EXPECT_EQ(tracked->size, buffer.size());
    EXPECT_EQ(0, memcmp(buffer.data(), y.data(), y.size()));
    loader->unload(object);

    // Unloaded while reading: discarded later, still not freed.
    gated->closeGate();
    object = loader->load("anims/y", buffer.data(), uint32_t(buffer.size()));
    loader->unload(object);
    gated->openGate();
    pump();
}

TEST_F(BlobLoader, CallerBufferSmallerThanTheBlobReadsNothing)
{
    std::vector<uint8_t> small(y.size() - 1, 0x77);
    const int free = set->getReader()->getFreeSlotCount();
    EXPECT_EQ(loader->load("anims/y", small.data(), uint32_t(small.size())), nullptr);
    EXPECT_EQ(loader->getPendingCount(), 0);
    EXPECT_EQ(TrackedBlob::s_live, 0);
    EXPECT_EQ(set->getReader()->getFreeSlotCount(), free);
    EXPECT_EQ(small, std::vector<uint8_t>(y.size() - 1, 0x77));
}

TEST_F(BlobLoader, UnknownNames)
{
    EXPECT_EQ(loader->load("anims/none"), nullptr);
    EXPECT_EQ(TrackedBlob::s_live, 0);
    EXPECT_EQ(loader->getBlobSize("anims/none"), -1);
    EXPECT_EQ(loader->getBlobSize("anims/y"), int64_t(y.size()));
    // An object the manager does not know is left alone.
    TrackedBlob* stranger = new TrackedBlob("anims/x");
    loader->unload(stranger);
    EXPECT_EQ(TrackedBlob::s_live, 1);
    stranger->destroy();
}

TEST_F(BlobLoader, FailedReadNeverCompletesUntilStop)
{
    // Break the chunk table of x: its read ends cancelled.
    std::vector<uint8_t> bytes = blobtest::readFile(dir / "data-0.blobset.pc");
    const paBlobEntry* entry = set->findEntry("anims/x");
    const uint32_t zero = 0;
    memcpy(&bytes[entry->parts.offsetA], &zero, 4);
    blobtest::writeFile(dir / "data-0.blobset.pc", bytes);

    CIBlob* object = loader->load("anims/x");
    watch(object);
    ASSERT_TRUE(tvtest::waitUntil([&] {
        loader->update();
        return set->getReader()->getFreeSlotCount() == 32;
    })) << "the failed read never gave its slot back";
    for (int i = 0; i < 10; ++i)
        loader->update();
    EXPECT_FALSE(object->isLoaded());
    EXPECT_EQ(static_cast<TrackedBlob*>(object)->initialised, 0);
    EXPECT_EQ(loader->getPendingCount(), 1);
    EXPECT_TRUE(events.list.empty());

    set->cancelAll();
    loader->stop();
    EXPECT_EQ(loader->getPendingCount(), 0);
    EXPECT_EQ(events.list, (std::vector<std::string>{"cancelled:anims/x"}));
    object->destroy();
}

TEST_F(BlobLoader, StopEndsLoadsAfterTheReaderStops)
{
    gated->closeGate();
    CIBlob* a = loader->load("anims/x");
    CIBlob* b = loader->load("anims/y");
    watch(a);
    watch(b);
    set->cancelAll();
    gated->openGate();
    loader->stop();
    EXPECT_EQ(loader->getPendingCount(), 0);
    EXPECT_EQ(events.list, (std::vector<std::string>{"cancelled:anims/x", "cancelled:anims/y"}));
    a->destroy();
    b->destroy();
}

// ---- The typed managers ---------------------------------------------------------

TEST_F(BlobLoader, TypedManagersNameThemselves)
{
    CCommentaryManager commentary(set, &notifier);
    CAnimationManager animation(set, &notifier);
    CMotionSetManager motion(set, &notifier);
    CAnimUnitManager units(set, &notifier);
    CHeadMorphManager morphs(set, &notifier);
    CCollisionBlobLoader collision(set, &notifier);
    const std::pair<paBlobLoader*, const char*> names[] = {
        {&commentary, "paCommentaryManager"}, {&animation, "paAnimationManager"},
        {&motion, "paMotionSetManager"},      {&units, "paAnimUnitManager"},
        {&morphs, "paHeadMorphManager"},      {&collision, "paCollisionBlobLoader"}};
    for (const auto& [manager, name] : names)
        EXPECT_STREQ(manager->getName(), name);
    EXPECT_TRUE(motion.getManagerName().equals("MotionSetManager"));

    CIBlob* holder = motion.load("anims/y");
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(holder->getName(), "anims/y");
    EXPECT_FALSE(holder->isLoaded());
    pump(&motion);
    ASSERT_TRUE(holder->isLoaded());
    EXPECT_EQ(0, memcmp(static_cast<paBlobHolder*>(holder)->data, y.data(), y.size()));
    motion.unload(holder);
    animation.detach();
    EXPECT_EQ(animation.load("anims/y"), nullptr);
}

TEST_F(BlobLoader, LuaMethods)
{
    CCollisionBlobLoader collision(set, &notifier);
    CCommentaryManager commentary(set, &notifier);
    assettest::setGlobalObject("collision", &collision, &g_CCollisionBlobLoaderClassInfo);
    assettest::setGlobalObject("commentary", &commentary, &g_CCommentaryManagerClassInfo);
    std::vector<uint8_t> small(10);
    lua_State* L = assettest::luaState();
    lua_pushlightuserdata(L, small.data());
    lua_setglobal(L, "smallBuffer");
    ASSERT_EQ(assettest::run(R"(
        unknownSize = collision:getSize("anims/none")
        size = collision:getSize("anims/y")
        callerBuffer = select(2, pcall(collision.load, collision, "anims/y", smallBuffer, 10))
        claimedSize = select(2, pcall(collision.load, collision, "anims/y", native.CDataBuffer(16), 1000000))
        missing = collision:load("anims/none")
        blob = collision:load("anims/y")
        same = collision:load("anims/y") == blob
        collision:unload(blob)
        seen = ""
        collision:addCallback(blob, function() seen = seen .. "loaded" end, function() seen = seen .. "cancelled" end)
        hasLoad = commentary.load ~= nil
        commentaryMissing = commentary:load("anims/none")
    )"),
              "");
    EXPECT_EQ(assettest::number("unknownSize"), -1);
    EXPECT_EQ(assettest::number("size"), double(y.size()));
    // A script's buffer could be smaller than it claims or go before the read
    // ends: scripts load into the manager's memory only.
    EXPECT_NE(assettest::text("callerBuffer").find("scripts cannot give a caller buffer"), std::string::npos)
        << assettest::text("callerBuffer");
    EXPECT_NE(assettest::text("claimedSize").find("scripts cannot give a caller buffer"), std::string::npos)
        << assettest::text("claimedSize");
    EXPECT_EQ(assettest::text("missing"), "<nil>");
    EXPECT_TRUE(assettest::boolean("same"));
    // Scripts load commentary banks through the manager too.
    EXPECT_TRUE(assettest::boolean("hasLoad"));
    EXPECT_EQ(assettest::text("commentaryMissing"), "<nil>");
    pump(&collision);
    EXPECT_EQ(assettest::text("seen"), "loaded");
    ASSERT_EQ(assettest::run("loadedNow = blob:isLoaded() commentary:unload(blob) collision:unload(blob) blob = nil"), "");
    EXPECT_TRUE(assettest::boolean("loadedNow"));
    EXPECT_EQ(collision.getLoadedRefCount("anims/y"), 0);
}

// The unload that destroys a blob object takes the script's userdata with it:
// a later use is an argument error, and a new load gets a new userdata.
TEST_F(BlobLoader, LuaUnloadedObjectsLeaveNoUsableHandle)
{
    CCollisionBlobLoader collision(set, &notifier);
    assettest::setGlobalObject("collision", &collision, &g_CCollisionBlobLoaderClassInfo);
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"blob:isLoaded()", "CIBlob used after it was collected or disposed"},
        {"collision:unload(blob)", "CIBlob used after it was collected or disposed"},
        {"collision:addCallback(blob, function() end)", "CIBlob used after it was collected or disposed"},
    };
    for (const bool loaded : {false, true}) {
        ASSERT_EQ(assettest::run("blob = collision:load('anims/y')"), "");
        if (loaded)
            pump(&collision);
        ASSERT_EQ(assettest::run("collision:unload(blob)"), "");
        for (const Case& c : cases) {
            const std::string error = assettest::run(c.code);
            EXPECT_NE(error.find(c.error), std::string::npos) << loaded << " " << c.code << " -> " << error;
        }
        ASSERT_EQ(assettest::run("again = collision:load('anims/y'); fresh = again ~= blob; collision:unload(again)"),
                  "");
        EXPECT_TRUE(assettest::boolean("fresh")) << loaded;
        pump(&collision);
    }
    EXPECT_EQ(collision.getLoadedRefCount("anims/y"), 0);
}

} // namespace

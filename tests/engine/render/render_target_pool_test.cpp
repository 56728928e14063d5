// The render-target pool over the headless device: buckets made once, lent
// last released first, refusals that stop natively and raise from Lua, and
// loans that outlive a rebuild.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "platform/gfx/device.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace gfx = plat::gfx;

namespace {

// Checks how a pool of render targets creates, lends, names, scales and rebuilds its targets,
// first through native calls and then, in a derived fixture, through Lua. A test describes its
// targets with build, borrows them with acquire and gives them back with release. A refusal shows
// in three ways: the try calls report a reason, a native acquire stops the process, and a Lua call
// raises an error. The fixture owns device, manager and pool as raw pointers, builds them in that
// order and takes them down in reverse.
class RenderTargetPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset takes no device, so what it clears is shared by the whole process. It is done
        // before and after each test, so that no result carries over from one device to the next.
        resetDepthTextureProbe();
        device = gfx::createHeadlessDevice(&system, gfx::DeviceDesc{nullptr, 64, 64, gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        textures = new paTextureManager(&source, nullptr, nullptr, nullptr, device);
        // This size is the pool's own, the one that rebuild replaces. The targets take theirs from
        // the entries passed to build.
        pool = new CRendertargetPool(textures, nullptr, 1280, 720);
    }
    void TearDown() override
    {
        // The pool works with the manager's textures and the manager with the device, so each goes
        // before the thing it depends on.
        delete pool;
        delete textures;
        device->release();
        resetDepthTextureProbe();
    }
    // Small targets: the device makes real memory for each.
    void build(std::initializer_list<paRenderTargetEntry> entries)
    {
        // An entry reads width, height, mip flag, format and number of targets. The entries are
        // all added first, and createTargets then makes the textures in one go.
        for (const paRenderTargetEntry& entry : entries)
            pool->addTargets(entry);
        pool->createTargets();
    }

    // The device is created with the address of this member, so it must be released before the
    // fixture is destroyed, as TearDown does.
    gfx::System system;
    gfx::Device* device = nullptr;
    tvtest::FakeBlobSource source;
    paTextureManager* textures = nullptr;
    CRendertargetPool* pool = nullptr;
};

TEST_F(RenderTargetPool, LendsLastReleasedFirstAndCountsItsLoans)
{
    build({{16, 8, 0, kTexA8R8G8B8, 2}});
    CTexture2* a = pool->acquire(16, 8, kTexA8R8G8B8, false);
    CTexture2* b = pool->acquire(16, 8, kTexA8R8G8B8, false);
    ASSERT_NE(a, b);
    const CRendertargetPool::Bucket* bucket = pool->findBucket(16, 8, kTexA8R8G8B8, false);
    ASSERT_NE(bucket, nullptr);
    EXPECT_EQ(bucket->inUse, 2);
    CRendertargetPool::Refusal why;
    // Both targets are out, so a third request is refused rather than making the bucket larger.
    EXPECT_EQ(pool->tryAcquire(16, 8, kTexA8R8G8B8, false, &why), nullptr);
    EXPECT_EQ(why, CRendertargetPool::Refusal::AllLent);
    // The free targets work as a stack: a goes back first and b lands on top, so the next two
    // loans are b and then a.
    pool->release(a);
    pool->release(b);
    EXPECT_EQ(pool->acquire(16, 8, kTexA8R8G8B8, false), b) << "the target released last comes first";
    EXPECT_EQ(pool->acquire(16, 8, kTexA8R8G8B8, false), a);
    // The peak is the highest number out at one time, not the number of loans: four have been made
    // by now, but never more than two were open together.
    EXPECT_EQ(bucket->peakInUse, 2);
    pool->release(b);
    EXPECT_EQ(bucket->inUse, 1);
    // Lending adds no reference: each target holds the one of its creation.
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_TRUE(a->isRenderTarget());
    ASSERT_NE(a->getDeviceTexture(), nullptr);
    EXPECT_EQ(a->getDeviceTexture()->width(), 16u);
    pool->release(a);
}

TEST_F(RenderTargetPool, TargetsAreNamedBySizeMipFlagFormatAndIndex)
{
    // The name runs its parts together without separators: 1280, 720, false, A8R8G8B8 and index 0
    // give Target-1280720falseA8R8G8B80.
    build({{1280, 720, 0, kTexA8R8G8B8, 1}, {32, 16, 1, kTexDepth24, 2}, {32, 16, 0, kTexFloat16, 1}});
    struct Case {
        int32_t w, h, format;
        bool mip;
        const char* name;
    } cases[] = {
        {1280, 720, kTexA8R8G8B8, false, "Target-1280720falseA8R8G8B80"},
        {32, 16, kTexDepth24, true, "Target-3216trueDepth241"}, // pushed last, lent first
        {32, 16, kTexFloat16, false, "Target-3216falseFloat160"},
    };
    for (const Case& c : cases) {
        CTexture2* t = pool->acquire(c.w, c.h, c.format, c.mip);
        EXPECT_STREQ(t->getName(), c.name);
        EXPECT_EQ(t->isMipMapped(), c.mip) << c.name;
        pool->release(t);
    }
}

TEST_F(RenderTargetPool, BucketsOfOneKeyChainAndEachIsFound)
{
    // Same width and format: one key, told apart by height and mip flag.
    build({{64, 32, 0, kTexA8R8G8B8, 1}, {64, 16, 0, kTexA8R8G8B8, 1}, {64, 16, 1, kTexA8R8G8B8, 1},
           {64, 32, 0, kTexA8R8G8B8, 1}});
    // The width fills the upper 16 bits and the format the lower ones. Height and mip flag are not
    // part of the key, so the buckets built above all collide on it.
    EXPECT_EQ(CRendertargetPool::keyOf(64, kTexA8R8G8B8), (64u << 16) | 0u);
    // Four entries make three buckets, because the first and the last describe the same target;
    // that bucket then counts 2.
    EXPECT_EQ(pool->getBucketCount(), 3) << "a repeated description grows its bucket";
    EXPECT_EQ(pool->findBucket(64, 32, kTexA8R8G8B8, false)->count, 2);
    struct Case {
        int32_t h;
        bool mip;
    } cases[] = {{32, false}, {16, false}, {16, true}};
    // A lookup that stopped at the first bucket with a matching key would return the wrong height
    // or mip flag for some of these.
    for (const Case& c : cases) {
        CTexture2* t = pool->acquire(64, c.h, kTexA8R8G8B8, c.mip);
        EXPECT_EQ(t->getHeight(), c.h);
        EXPECT_EQ(t->isMipMapped(), c.mip);
        pool->release(t);
    }
    CRendertargetPool::Refusal why;
    // The key exists but no bucket on its chain has height 8, which is a different refusal from
    // having every target lent.
    EXPECT_EQ(pool->tryAcquire(64, 8, kTexA8R8G8B8, false, &why), nullptr);
    EXPECT_EQ(why, CRendertargetPool::Refusal::NoSuchTarget);
    // Here the size exists and only the format differs, so the key itself is another one.
    EXPECT_EQ(pool->tryAcquire(64, 32, kTexA8, false, &why), nullptr);
}

TEST_F(RenderTargetPool, ScaledSizesFollowTheMode)
{
    // Mode 2 divides by four and drops the fraction: 6 becomes 1 and 1000 becomes 250. Mode 3
    // divides by eight but keeps at least 1, while mode 1 lets a side of 1 fall to 0. Mode 4
    // doubles, and modes 0 and 9 leave the size as it is.
    struct Case {
        int32_t w, h, mode, wantW, wantH;
    } cases[] = {
        {6, 1000, 2, 1, 250},   {1280, 720, 3, 160, 90}, {1, 1, 1, 0, 0},   {1, 1, 3, 1, 1},
        {1280, 720, 4, 2560, 1440}, {1280, 720, 0, 1280, 720}, {1280, 720, 9, 1280, 720},
    };
    for (const Case& c : cases) {
        // No case expects a negative size, so an output that was never written shows up as -1.
        int32_t w = -1, h = -1;
        CRendertargetPool::scaledSize(c.w, c.h, c.mode, &w, &h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h << " mode " << c.mode;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h << " mode " << c.mode;
    }
    // Through the pool: an eighth of a 1280 x 720 target, in its format or another.
    build({{1280, 720, 0, kTexA8R8G8B8, 1}, {160, 90, 0, kTexA8R8G8B8, 1}, {160, 90, 0, kTexA8, 1}});
    CTexture2* full = pool->acquire(1280, 720, kTexA8R8G8B8, false);
    // A null format keeps the format of the source target; the later call passes a pointer to ask
    // for another one.
    CTexture2* eighth = pool->acquireScaled(*full, 3, nullptr, false);
    EXPECT_EQ(eighth->getWidth(), 160);
    EXPECT_EQ(eighth->getFormat(), kTexA8R8G8B8);
    const int32_t a8 = kTexA8;
    CTexture2* alpha = pool->acquireScaled(*full, 3, &a8, false);
    EXPECT_EQ(alpha->getFormat(), kTexA8);
    pool->release(alpha);
    pool->release(eighth);
    pool->release(full);
}

TEST_F(RenderTargetPool, ALoanFromBeforeARebuildOnlyGivesBackItsReference)
{
    build({{16, 8, 0, kTexA8R8G8B8, 1}});
    CTexture2* old = pool->acquire(16, 8, kTexA8R8G8B8, false);
    old->addRef(); // the test's own hold, to watch the count
    // The loan is still open here. The rebuild leaves the old record alive in the borrower's
    // hands, and the targets have to be described again before the pool can lend.
    pool->rebuild(32, 16);
    EXPECT_EQ(pool->getWidth(), 32);
    build({{16, 8, 0, kTexA8R8G8B8, 1}});
    const CRendertargetPool::Bucket* bucket = pool->findBucket(16, 8, kTexA8R8G8B8, false);
    CTexture2* fresh = pool->acquire(16, 8, kTexA8R8G8B8, false);
    EXPECT_EQ(fresh, old) << "the name is the same, so the manager hands back the same record";
    // fresh and old are the same pointer, so the address cannot tell the two loans apart. This
    // release has to settle the new one, which puts the target back in its bucket.
    pool->release(fresh);
    EXPECT_EQ(bucket->inUse, 0);
    EXPECT_EQ(pool->getFreeTargetCount(), 1);
    // The record was lent twice, once per generation; the new loan is back,
    // so this release is of the old one and changes no bucket.
    const int32_t before = old->getRefCount();
    EXPECT_EQ(pool->tryRelease(old), CRendertargetPool::Refusal::None);
    EXPECT_EQ(old->getRefCount(), before - 1);
    EXPECT_EQ(bucket->inUse, 0);
    EXPECT_EQ(pool->getFreeTargetCount(), 1);
    // Both loans are settled by now, so one more release finds nothing to give back.
    EXPECT_EQ(pool->tryRelease(old), CRendertargetPool::Refusal::NotLent);
    old->unload();
}

TEST_F(RenderTargetPool, AnOldLoanReturnedAfterARebuildLeavesTheBucketsAlone)
{
    build({{16, 8, 0, kTexA8R8G8B8, 1}});
    CTexture2* old = pool->acquire(16, 8, kTexA8R8G8B8, false);
    old->addRef();
    pool->rebuild(32, 16);
    // The new description is 8 x 8, so unlike in the test above, no bucket fits the old 16 x 8
    // target. The one free target counted next is the new one.
    build({{8, 8, 0, kTexA8R8G8B8, 1}});
    EXPECT_EQ(pool->getFreeTargetCount(), 1);
    const int32_t before = old->getRefCount();
    EXPECT_EQ(pool->tryRelease(old), CRendertargetPool::Refusal::None);
    EXPECT_EQ(old->getRefCount(), before - 1) << "its creation's reference is given back";
    EXPECT_EQ(pool->getFreeTargetCount(), 1) << "no bucket takes it";
    EXPECT_EQ(pool->getBucketCount(), 1);
    EXPECT_EQ(pool->getLentCount(), 0);
    EXPECT_EQ(pool->tryRelease(old), CRendertargetPool::Refusal::NotLent);
    old->unload();
}

using RenderTargetPoolDeath = RenderTargetPool;

TEST_F(RenderTargetPoolDeath, NativeCallersStopAtRefusalsAndLimits)
{
    build({{16, 8, 0, kTexA8R8G8B8, 2}});
    CTexture2* a = pool->acquire(16, 8, kTexA8R8G8B8, false);
    CTexture2* b = pool->acquire(16, 8, kTexA8R8G8B8, false);
    // A death test runs its statement in a child process, so the pool here is unchanged and both
    // loans can still be released below.
    EXPECT_DEATH(pool->acquire(16, 8, kTexA8R8G8B8, false), "every target of that size, format and mip flag is lent");
    pool->release(a);
    pool->release(b);
    // Each height from 100 upwards needs a bucket of its own, and the loop goes one step past the
    // limit.
    EXPECT_DEATH(
        {
            for (int32_t i = 0; i <= CRendertargetPool::kMaxBuckets; ++i)
                pool->addTargets({1, 100 + i, 0, kTexA8, 1});
        },
        "more than 40 buckets");
    // The entry asks for the full limit while two targets already exist, so it is the total that
    // goes over.
    EXPECT_DEATH(
        {
            pool->addTargets({1, 1, 0, kTexA8, CRendertargetPool::kMaxTargets});
            pool->createTargets();
        },
        "more than 256");
}

// ---- Lua --------------------------------------------------------------------------------

class RenderTargetPoolLua : public RenderTargetPool {
protected:
    void SetUp() override
    {
        // The base fixture comes first, because it makes the pool that is handed to Lua below.
        RenderTargetPool::SetUp();
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            // Scripts receive textures from the pool, and VerticalSync.set expects a render
            // interface, so both classes are registered along with the pool.
            luaRunClassRegistration(scope, g_CTexture2Registration);
            luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
            luaRegisterCRendertargetPool(scope);
            luaRegisterVerticalSync(scope);
        });
        luaPushObjectPointer(L, &g_CRendertargetPoolClassInfo, pool);
        lua_setglobal(L, "pool");
    }
    void TearDown() override
    {
        // Lua objects still point at the pool and its textures, so the state closes before the
        // base fixture deletes them.
        tvtest::closeLuaState(L);
        RenderTargetPool::TearDown();
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    lua_State* L = nullptr;
};

TEST_F(RenderTargetPoolLua, FormatTextsBeginningWithDAskForDepth)
{
    build({{8, 8, 0, kTexA8R8G8B8, 1}, {8, 8, 0, kTexDepth24, 1}});
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"depth", "Target-88falseDepth240"},
        {"d", "Target-88falseDepth240"},
        {"colour", "Target-88falseA8R8G8B80"},
        {"", "Target-88falseA8R8G8B80"},
        {"Depth", "Target-88falseA8R8G8B80"}, // the test is of the first byte as written
    };
    // The name is checked inside the script while the target is on loan. The actual name is the
    // assert's message, so a mismatch comes back as the error text.
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("local t = pool:acquire('ignored', 8, 8, '") + c.text +
                      "', false)\nassert(t.name == '" + c.name + "', t.name)\npool:release(t)"),
                  "")
            << c.text;
}

TEST_F(RenderTargetPoolLua, RefusalsAreLuaErrors)
{
    build({{8, 8, 0, kTexA8R8G8B8, 2}});
    // The cases share one Lua state and depend on their order: the first leaves a and b on loan in
    // globals before its third request fails, the second returns a once and is refused the second
    // time, and the fifth returns b. A width of 70000 is more than the key's 16 bits can hold.
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"a = pool:acquire('', 8, 8, 'colour', false); b = pool:acquire('', 8, 8, 'colour', false)\n"
         "pool:acquire('', 8, 8, 'colour', false)",
         "every target of that size, format and mip flag is lent out"},
        {"pool:release(a); pool:release(a)", "not a target the pool lent out"},
        {"pool:acquire('', 8, 8, 'colour', true)", "no target of that size"},
        {"pool:acquire('', 70000, 8, 'colour', false)", "out of range"},
        {"pool:release(b); assert(type(native.VerticalSync.set) == 'function')", ""},
        {"native.VerticalSync.set(nil, 'on')", "CRenderInterface expected"},
    };
    for (const Case& c : cases) {
        const std::string error = run(c.code);
        // An empty expectation means that the script must succeed. It needs its own branch, since
        // searching for an empty text succeeds in any error.
        if (*c.error == '\0')
            EXPECT_EQ(error, "") << c.code;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.code << ": " << error;
    }
    // The refused calls must leave no loan behind; the two successful releases account for both
    // targets.
    EXPECT_EQ(pool->getLentCount(), 0);
    EXPECT_EQ(pool->findBucket(8, 8, kTexA8R8G8B8, false)->inUse, 0);
}

// A target lent to native code (a screen's) stays its holder's: a script
// that reaches it cannot put it back on the free list, where a clear would
// free it under the holder.
TEST_F(RenderTargetPoolLua, AScriptGivesBackOnlyWhatScriptsBorrowed)
{
    build({{8, 8, 0, kTexA8R8G8B8, 2}});
    CTexture2* nativeLoan = pool->acquire(8, 8, kTexA8R8G8B8, false);
    luaPushObjectPointer(L, &g_CTexture2ClassInfo, nativeLoan);
    lua_setglobal(L, "held");
    const std::string error = run("pool:release(held)");
    EXPECT_NE(error.find("lent to the engine"), std::string::npos) << error;
    EXPECT_EQ(pool->getLentCount(), 1);
    // A loan the script made itself can be returned while the native one stays open, so the count
    // is 1 before and after.
    EXPECT_EQ(run("local t = pool:acquire('', 8, 8, 'colour', false); pool:release(t)"), "");
    EXPECT_EQ(pool->getLentCount(), 1);
    // The native holder gives its own loan back through the native call, which the refused script
    // call has not disturbed.
    pool->release(nativeLoan);
    EXPECT_EQ(pool->getLentCount(), 0);
}

} // namespace

// A database asset's bind stages over the Direct3D 9 back end on the strict
// headless device: any rule the stages break fails the test, and what they
// make on the device goes with the database.
#include "engine/core/time/paTime.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "tests/engine/scene/d3d9_fixture.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class D3DDatabaseBind : public SceneAssetTest {
protected:
    static intptr_t bindWindowProc(plat::win::Window* w, plat::win::MessageKind k, uintptr_t wp, intptr_t lp)
    {
        return plat::win::defWindowProc(w, k, wp, lp);
    }
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        plat::sys::registry::clear();
        window = plat::win::createWindow(plat::win::WindowDesc{"bind", 0, 0, 1280, 1024}, bindWindowProc);
        ASSERT_NE(window, nullptr);
        device = plat::gfx::createHeadlessDevice(&system, plat::gfx::DeviceDesc{window, 0, 0, plat::gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        device->tracker().setHandler(tvtest::failOnDeviceRule, nullptr);
        d3d = std::make_unique<d3dtest::TestD3DRenderInterface>();
        record = PD3DDeviceRecord{window, device, 0};
        ASSERT_EQ(d3d->initialise(&record), kPOk);
    }
    void TearDown() override
    {
        // The assets go first: their databases give their device objects back.
        if (manager)
            manager->unloadAll(true);
        d3d.reset();
        if (device) {
            EXPECT_EQ(device->tracker().liveObjects().size(), 1u) << "only the back buffer is left";
            device->release();
        }
        if (window)
            plat::win::destroyWindow(window);
        plat::sys::registry::clear();
        SceneAssetTest::TearDown();
    }
    // Binds in steps on the stepping clock; the answer that ended it.
    int32_t bindInSteps(CDatabase* asset, int32_t* calls)
    {
        CDatabase::setBindClock(steppingBindClock);
        int32_t answer = kAssetStepNotYet;
        *calls = 0;
        while (answer == kAssetStepNotYet && *calls < 100) {
            answer = asset->bind(paBindBudget{0.001, Time::toSeconds(currentTimeMicroseconds())}, d3d.get());
            ++*calls;
        }
        return answer;
    }

    plat::gfx::System system;
    plat::win::Window* window = nullptr;
    plat::gfx::Device* device = nullptr;
    std::unique_ptr<d3dtest::TestD3DRenderInterface> d3d;
    PD3DDeviceRecord record{};
};

TEST_F(D3DDatabaseBind, StagesMakeTheDeviceBuffersAndTheReleaseTakesThemBack)
{
    copyFixture("drawables.xml", "drawables.xml");
    CDatabase* asset = getDatabase(manager, "drawables.xml", CDatabase::kLoadBind);
    ASSERT_NE(asset->getDatabase(), nullptr);
    manager->processFinalize(0);
    int32_t blocks = 0;
    PDatabase::ObjectIterator it;
    for (PObject* object = it.begin(asset->getDatabase(), &PTypes::DATABLOCK); object; object = it.next())
        ++blocks;
    ASSERT_GT(blocks, 0);
    const size_t deviceObjects = device->tracker().liveObjects().size();

    int32_t calls = 0;
    EXPECT_EQ(bindInSteps(asset, &calls), kAssetStepDone);
    EXPECT_GT(calls, 1) << "the budget splits the stages";
    EXPECT_EQ(asset->getBindStage(), CDatabase::kBindStages);
    // Every kept block and index source now has its buffer on the device.
    EXPECT_GT(d3d->pool(PD3DRenderInterface::kVertexBufferPool).inUse, 0);
    EXPECT_GT(d3d->pool(PD3DRenderInterface::kIndexBufferPool).inUse, 0);
    EXPECT_GT(device->tracker().liveObjects().size(), deviceObjects);
    // A second bind pass finds nothing left to do.
    EXPECT_EQ(asset->bind(paBindBudget{0, 0}, d3d.get()), kAssetStepDone);

    asset->release();
    manager->unloadAll(true);
    EXPECT_EQ(d3d->pool(PD3DRenderInterface::kVertexBufferPool).inUse, 0);
    EXPECT_EQ(d3d->pool(PD3DRenderInterface::kIndexBufferPool).inUse, 0);
    EXPECT_EQ(d3d->pool(PD3DRenderInterface::kRenderInstancePool).inUse, 0);
}

} // namespace

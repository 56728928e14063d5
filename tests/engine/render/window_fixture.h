#pragma once
// The window, its device and the renderer over the headless window and
// device, with the scene library running, the display put back after each
// test and every broken device rule failing the test (or collected).
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/device/paWindow.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "platform/win/display.h"
#include "platform/win/win_testing.h"
#include "platform/win/window.h"
#include "tests/support/gfx_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace windowtest {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::win::testing::reset();
        plat::win::testing::resetDisplay();
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    }
    void TearDown() override
    {
        renderer.reset();
        window.reset();
        PDatabase::destroyAll();
        PSceneLibrary::shutdown();
        plat::win::testing::reset();
        plat::win::testing::resetDisplay();
    }
    // A windowed window of that size with its renderer, strict.
    void open(int32_t width = 640, int32_t height = 360, bool vsync = true)
    {
        CDisplayInfo info(width, height);
        info.fullScreen = false;
        info.vsync = vsync;
        window = std::make_unique<paWindow>();
        ASSERT_TRUE(window->create(info, "Tervalon"));
        window->getDevice()->tracker().setHandler(tvtest::failOnDeviceRule, nullptr);
        renderer = std::make_unique<CRenderInterface>();
        ASSERT_TRUE(renderer->create(window.get(), window->getDisplayInfo()));
        window->setRenderer(renderer.get());
    }
    plat::gfx::Device* device() const { return window->getDevice(); }

    std::unique_ptr<paWindow> window;
    std::unique_ptr<CRenderInterface> renderer;
};

} // namespace windowtest

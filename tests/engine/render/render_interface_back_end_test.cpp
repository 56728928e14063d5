// The renderer over its Direct3D 9 back end: made for the window, found
// through the scene library's registry, and mapping the pointer as the
// back end's resolve left it.
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/device/paWindow.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "tests/support/gfx_rules.h"

#include <gtest/gtest.h>

namespace {

// Takes one renderer through its life on a 1280 by 1024 window: a refused create, a good one,
// lookup by id, and two scenes. The first scene draws into a 1280 by 720 texture, whose resolve to
// the window sets how windowToScreen maps the pointer. The second goes back to the default targets
// before the texture is unloaded.
TEST(RenderInterfaceBackEnd, TheMouseMapsThroughTheResolveOfALetterboxedFrame)
{
    paWindow window;
    ASSERT_TRUE(window.create("D3DWindow", 1280, 1024));
    {
        // The inner block destroys the renderer before the window, and lets the last check see the
        // registry without it.
        CRenderInterface renderer;
        ASSERT_FALSE(renderer.create(nullptr, CDisplayInfo(1280, 1024)));
        ASSERT_TRUE(renderer.create(&window, CDisplayInfo(1280, 1024)));
        renderer.getDevice()->tracker().setHandler(tvtest::failOnDeviceRule, nullptr);
        const int32_t id = CRenderInterface::primaryId();
        ASSERT_GT(id, 0);
        EXPECT_EQ(CRenderInterface::findById(id), &renderer);
        EXPECT_EQ(PRenderInterface::findById(uint32_t(id)), renderer.getBackEnd());
        EXPECT_EQ(CRenderInterface::findById(id + 1), nullptr);

        paTextureManager textures(nullptr, &renderer);
        CTexture2* frame = textures.generateRenderTexture(1280, 720);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isRenderTarget());
        EXPECT_EQ(frame->getTextureType(), PTexture::kType2D);
        renderer.getBackEnd()->setDefaultTargets(frame, nullptr);
        renderer.setClearValues(0.0f, 0.0f, 1.0f, 1.0f);
        renderer.beginScene(true);
        renderer.endScene();
        // The widths match, so the scale is 1 and the bars are (1024 - 720) / 2 = 152 high: window
        // y 152 maps to 0 and 872 to 720.
        float x = 640.0f, y = 152.0f;
        renderer.windowToScreen(&x, &y);
        EXPECT_FLOAT_EQ(x, 640.0f);
        EXPECT_FLOAT_EQ(y, 0.0f);
        x = 0.0f;
        y = 872.0f;
        renderer.windowToScreen(&x, &y);
        EXPECT_FLOAT_EQ(y, 720.0f);
        // The clear went to the frame texture, as colour target 0 in the scene.
        EXPECT_EQ(frame->getDeviceTexture()->surface(0, 0)->pixel32(3, 3), 0xFF0000FFu);
        renderer.getBackEnd()->setDefaultTargets(nullptr, nullptr);
        renderer.beginScene(false);
        renderer.endScene();
        frame->unload();
    }
    EXPECT_EQ(CRenderInterface::primaryId(), 0);
}

} // namespace

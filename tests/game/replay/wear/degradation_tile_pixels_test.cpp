// The pitch wear map drawn for real: the OpenGL device (Mesa on the CPU)
// behind the scene library's back end, the map read back and compared with
// the values the sprites' colours give. Sprites add into red and green only
// (blue and alpha keep the clear's), and a rewind subtracts what the window
// added. Skipped where the build or the machine has no OpenGL device.
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "game/replay/wear/CDegradationTile.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/resources.h"
#include "tests/support/gfx_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace gfx = plat::gfx;

class DegradationTilePixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gfx::glDeviceBuiltIn() || !gfx::startGraphics("gl"))
            GTEST_SKIP() << "no OpenGL device here";
        m_chosen = true;
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        m_library = true;
        std::string why;
        device = gfx::createGlDevice(&m_system, gfx::DeviceDesc{nullptr, 64, 64, gfx::Format::A8R8G8B8}, &why);
        if (!device)
            GTEST_SKIP() << "no OpenGL device: " << why;
        device->tracker().setHandler(tvtest::failOnDeviceRule, nullptr);
        ri = std::make_unique<PD3DRenderInterface>();
        m_record = PD3DDeviceRecord{nullptr, device, 0};
        ASSERT_EQ(ri->initialise(&m_record), kPOk);
        textures = std::make_unique<paTextureManager>(nullptr, nullptr, nullptr, nullptr, device);
        static const uint32_t kWhite[16] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
                                            0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
                                            0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
                                            0xffffffffu};
        CTextureParams params("whiteStamp");
        params.width = params.height = 4;
        params.initialData = kWhite;
        stamp = textures->create(params);
        tile = std::make_unique<CDegradationTile>(64, 32, textures.get(), nullptr, nullptr);
        ASSERT_TRUE(tile->setFieldBoundary(30.0f, 40.0f, 3.0f, 12.0f));
        tile->setStampTexture(stamp);
        ASSERT_TRUE(ri->beginScene(0));
        m_scene = true;
    }
    void TearDown() override
    {
        if (m_scene)
            ri->endScene();
        tile.reset();
        if (stamp)
            stamp->unload();
        if (base)
            base->unload();
        textures.reset();
        ri.reset();
        if (device)
            device->release();
        if (m_library)
            PSceneLibrary::shutdown();
        if (m_chosen)
            gfx::startGraphics("headless");
    }
    // The map's pixel (A8R8G8B8) as drawn.
    uint32_t pixel(uint32_t x, uint32_t y)
    {
        gfx::Surface* surface = nullptr;
        EXPECT_EQ(tile->getRenderTarget()->getDeviceTexture()->getSurfaceLevel(0, &surface), gfx::Result::Ok);
        if (!surface)
            return 0;
        EXPECT_EQ(gfx::readBackSurface(device, surface), gfx::Result::Ok);
        const uint32_t value = surface->pixel32(x, y);
        surface->release();
        return value;
    }
    static void expectNear(uint32_t have, uint32_t want, const char* what)
    {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((want >> shift) & 0xff) - int((have >> shift) & 0xff)) > 2) {
                char text[64];
                std::snprintf(text, sizeof text, "want %08X, have %08X", want, have);
                ADD_FAILURE() << what << ": " << text;
                return;
            }
    }
    void frameAt(float time)
    {
        tile->timeContext.time = time;
        tile->render(ri.get(), nullptr);
    }

    gfx::Device* device = nullptr;
    std::unique_ptr<PD3DRenderInterface> ri;
    std::unique_ptr<paTextureManager> textures;
    std::unique_ptr<CDegradationTile> tile;
    CTexture2* stamp = nullptr;
    CTexture2* base = nullptr;

private:
    gfx::System m_system;
    PD3DDeviceRecord m_record{};
    bool m_chosen = false, m_library = false, m_scene = false;
};

TEST_F(DegradationTilePixels, SpritesAddIntoRedAndGreenAndARewindTakesThemOut)
{
    // A sprite of half-size 10 at the centre covers u, v in [1/3, 2/3] x
    // [3/8, 5/8] of the 64 x 32 map.
    const vec4 colour(0.5f, 0.25f, 0.75f, 0.5f);
    frameAt(0.0f);
    expectNear(pixel(32, 16), 0xff000000u, "the clear: black, alpha 1");
    tile->drawSprite(vec2(0, 0), vec2(0, 1), 10.0f, 1.0f, colour);
    frameAt(1.0f);
    expectNear(pixel(32, 16), 0xff804000u, "one sprite: its red and green added, blue and alpha kept");
    expectNear(pixel(4, 4), 0xff000000u, "outside the sprite");
    tile->drawSprite(vec2(0, 0), vec2(0, 1), 10.0f, 1.0f, colour);
    frameAt(2.0f);
    expectNear(pixel(32, 16), 0xffff8000u, "two sprites");
    frameAt(0.5f);
    expectNear(pixel(32, 16), 0xff804000u, "the rewind to 0.5 takes out the sprite of time 1");

    // Cleared to a grey base image, the map keeps the sprite of time 0 in
    // its history: rewinding past it would take the map below the base,
    // and the max with the base floors it there.
    static const uint32_t kGrey[16] = {0xff404040u, 0xff404040u, 0xff404040u, 0xff404040u, 0xff404040u,
                                       0xff404040u, 0xff404040u, 0xff404040u, 0xff404040u, 0xff404040u,
                                       0xff404040u, 0xff404040u, 0xff404040u, 0xff404040u, 0xff404040u,
                                       0xff404040u};
    CTextureParams params("greyBase");
    params.width = params.height = 4;
    params.initialData = kGrey;
    base = textures->create(params);
    tile->setClearSource(base);
    tile->clear = true;
    frameAt(0.5f);
    expectNear(pixel(32, 16), 0xff404040u, "the clear copies the base image");
    frameAt(0.0f);
    expectNear(pixel(32, 16), 0xff404040u, "the rewind never takes the map below its base");
}

} // namespace

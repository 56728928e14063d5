// The slideshow's timing (fade in, hold, fade out, next picture), its end
// when the source has no picture, and what each frame clears and draws.
#include <gtest/gtest.h>

#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paTextureSlideshow.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "tests/engine/render/window_fixture.h"

#include <cstring>
#include <vector>

namespace {

// Pictures of the given sizes; counts how often it is asked.
class Pictures : public paSlideshowSource {
public:
    explicit Pictures(std::vector<std::pair<int, int>> sizes)
    {
        // Records of their size alone (type 4): nothing draws them.
        for (size_t i = 0; i < sizes.size(); ++i) {
            CTextureParams params(("picture" + std::to_string(i)).c_str());
            params.width = sizes[i].first;
            params.height = sizes[i].second;
            params.type = kTexTypeNone;
            m_pictures.push_back(m_textures.create(params));
        }
    }
    explicit Pictures(int count) : Pictures(std::vector<std::pair<int, int>>(size_t(count), {640, 360})) {}
    ~Pictures() override
    {
        for (CTexture2* picture : m_pictures)
            picture->unload();
    }
    CTexture2* next() override
    {
        ++asked;
        return m_next < m_pictures.size() ? m_pictures[m_next++] : nullptr;
    }
    int indexOf(const CTexture2* picture) const
    {
        for (size_t i = 0; i < m_pictures.size(); ++i)
            if (m_pictures[i] == picture)
                return int(i);
        return -1;
    }

    int asked = 0;

private:
    paTextureManager m_textures{nullptr};
    std::vector<CTexture2*> m_pictures;
    size_t m_next = 0;
};

// Steps of 0.25 s with a hold of 4.5 s and a fade of 0.5 s: exact in binary,
// so each row's time is the sum of its steps.
struct Moment {
    int steps;       // updates of 0.25 s since the start
    int picture;     // index shown, -1 none
    float scale;     // colour scale drawn
};
const Moment kMoments[] = {
    {1, 0, 0.5f},  // fading in
    {2, 0, 1.0f},  // in full after the fade time
    {18, 0, 1.0f}, // 4.5 s: the hold has not been exceeded
    {19, 0, 0.5f}, // 4.75 s: fading out
    {20, 1, 0.0f}, // 5.0 s: the fade is complete, the next picture starts black
    {21, 1, 0.5f},
    {40, 2, 0.0f},
    {60, -1, 0.0f}, // after the third picture: done
};

void PrintTo(const Moment& m, std::ostream* os) { *os << m.steps << " steps"; }

class TextureSlideshowTiming : public ::testing::TestWithParam<Moment> {};

TEST_P(TextureSlideshowTiming, FadesHoldsAndMovesOn)
{
    Pictures pictures(3);
    CRenderInterface renderer;
    paTextureSlideshow show(&pictures, 4.5f, 0.5f);
    for (int i = 0; i < GetParam().steps; ++i)
        show.update(0.25f, &renderer);
    EXPECT_EQ(pictures.indexOf(show.getCurrent()), GetParam().picture);
    EXPECT_EQ(renderer.getClearCount(), GetParam().steps);
    if (GetParam().picture >= 0) {
        EXPECT_FALSE(show.isDone());
        EXPECT_FLOAT_EQ(show.getColourScale(), GetParam().scale);
    } else {
        EXPECT_TRUE(show.isDone());
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, TextureSlideshowTiming, ::testing::ValuesIn(kMoments),
                         [](const auto& info) { return "after" + std::to_string(info.param.steps) + "steps"; });

TEST(TextureSlideshow, WithNoPictureItIsDoneAndOnlyClears)
{
    Pictures none(0);
    CRenderInterface renderer;
    paTextureSlideshow show(&none, 4.5f, 0.4f);
    EXPECT_TRUE(show.isDone());
    show.update(10.0f, &renderer);
    show.update(10.0f, &renderer);
    EXPECT_EQ(renderer.getClearCount(), 2);
    EXPECT_EQ(renderer.getLastClearFlags(), CRenderInterface::kClearAll);
    EXPECT_EQ(none.asked, 1) << "a source that had nothing is not asked again";
}

TEST(TextureSlideshow, DoneIsFinal)
{
    Pictures one(1);
    CRenderInterface renderer;
    paTextureSlideshow show(&one, 1.0f, 0.5f);
    for (int i = 0; i < 100 && !show.isDone(); ++i)
        show.update(0.25f, &renderer);
    ASSERT_TRUE(show.isDone());
    const int asked = one.asked;
    for (int i = 0; i < 20; ++i)
        show.update(0.25f, &renderer);
    EXPECT_TRUE(show.isDone());
    EXPECT_EQ(one.asked, asked);
}

TEST(TextureSlideshow, ScreensOfHoldAndFadeAddUp)
{
    // Four pictures, 4.5 s hold and 0.4 s fade at 60 frames a second: about
    // 4.9 s each, each picture's end falling within a frame or two of it.
    Pictures four(4);
    CRenderInterface renderer;
    paTextureSlideshow show(&four, 4.5f, 0.4f);
    const float dt = 1.0f / 60.0f;
    int frames = 0;
    while (!show.isDone() && frames < 100000) {
        show.update(dt, &renderer);
        ++frames;
    }
    EXPECT_NEAR(frames * double(dt), 19.6, 4 * 2 * dt);
}

TEST(TextureSlideshow, StopLeavesNoPictureAndNoSource)
{
    Pictures two(2);
    CRenderInterface renderer;
    paTextureSlideshow show(&two, 1.0f, 0.5f);
    show.stop();
    EXPECT_TRUE(show.isDone());
    for (int i = 0; i < 20; ++i)
        show.update(0.25f, &renderer);
    EXPECT_EQ(two.asked, 1);
}

// The brightness of a 4.5 s hold with 0.4 s fades, at the times given.
TEST(TextureSlideshow, BrightnessRisesHoldsAndFallsToTheNextPicture)
{
    struct Case {
        float seconds, brightness;
        int picture;
    };
    const Case cases[] = {{0.2f, 0.5f, 0}, {0.4f, 1.0f, 0}, {2.0f, 1.0f, 0}, {4.5f, 1.0f, 0}, {4.7f, 0.5f, 0},
                          {4.9f, 0.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Pictures pictures(2);
        CRenderInterface renderer;
        paTextureSlideshow show(&pictures, 4.5f, 0.4f);
        // Steps of 0.1 s; the last one lands on the time.
        const int steps = int(c.seconds * 10.0f + 0.5f);
        for (int i = 0; i < steps; ++i)
            show.update(c.seconds / float(steps), &renderer);
        EXPECT_NEAR(show.getColourScale(), c.brightness, 1e-4f);
        EXPECT_EQ(pictures.indexOf(show.getCurrent()), c.picture);
    }
}

} // namespace

namespace windowtest {
namespace {

// What reaches the device: every frame clears colour, depth and stencil to
// opaque black, and the picture is drawn fitted (never scaled up) and
// centred with the colour (b, b, b, 1).
class TextureSlideshowDraws : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open(1280, 720);
        renderer->beginScene(false);
        renderer->getBackEnd()->setViewport(0, 0, 1280, 720);
        device()->recorder().clear();
    }
    void TearDown() override
    {
        renderer->endScene();
        WindowTest::TearDown();
    }
};

struct Fit {
    int width, height;
    float left, top, right, bottom; // clip space, -100 for nothing drawn
};
const Fit kFits[] = {
    {640, 360, -0.5f, 0.5f, 0.5f, -0.5f},  // smaller: its own size, centred
    {640, 720, -0.5f, 1.0f, 0.5f, -1.0f},  // full height: bars left and right
    {2560, 720, -1.0f, 0.5f, 1.0f, -0.5f}, // wider: scaled down, bars above and below
    {0, 0, -100, -100, -100, -100},       // size unknown: nothing drawn
};

TEST_F(TextureSlideshowDraws, EachFrameClearsAllToBlackAndDrawsTheFittedPicture)
{
    for (const Fit& fit : kFits) {
        SCOPED_TRACE(std::to_string(fit.width) + "x" + std::to_string(fit.height));
        Pictures one(std::vector<std::pair<int, int>>{{fit.width, fit.height}});
        paTextureSlideshow show(&one, 4.5f, 0.4f);
        device()->recorder().clear();
        const int clears = renderer->getClearCount();
        show.update(0.2f, renderer.get());
        EXPECT_EQ(renderer->getClearCount(), clears + 1);
        EXPECT_EQ(renderer->getLastClearFlags(), CRenderInterface::kClearAll);
        const float* clearValues = renderer->getClearValues();
        EXPECT_EQ(std::vector<float>(clearValues, clearValues + 4), (std::vector<float>{0, 0, 0, 1}));
        const auto& draws = device()->recorder().draws();
        if (fit.left == -100) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        const plat::gfx::DrawRecord& draw = draws[0];
        const uint8_t* positions = nullptr;
        const uint8_t* colours = nullptr;
        for (const plat::gfx::StreamSnapshot& stream : draw.streams) {
            if (stream.buffer && stream.stride == 12)
                positions = plat::gfx::testing::bufferBytes(stream.buffer) + stream.offset;
            if (stream.buffer && stream.stride == 16)
                colours = plat::gfx::testing::bufferBytes(stream.buffer) + stream.offset;
        }
        ASSERT_TRUE(positions && colours);
        float topLeft[3], bottomRight[3], colour[4];
        std::memcpy(topLeft, positions, 12);
        std::memcpy(bottomRight, positions + 24, 12);
        std::memcpy(colour, colours, 16);
        EXPECT_FLOAT_EQ(topLeft[0], fit.left);
        EXPECT_FLOAT_EQ(topLeft[1], fit.top);
        EXPECT_FLOAT_EQ(bottomRight[0], fit.right);
        EXPECT_FLOAT_EQ(bottomRight[1], fit.bottom);
        // Half-way through the fade in.
        EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
    }
}

// The screen textures' shared scene objects are made with the first picture
// drawn and kept, through every frame and the next picture, until the
// slideshow goes: the legal screens draw on the main thread while the init
// thread runs scripts, and those objects' destructors reach the script bridge.
TEST_F(TextureSlideshowDraws, TheSharedScreenObjectsStayUntilTheSlideshowGoes)
{
    Pictures two(2);
    {
        paTextureSlideshow show(&two, 4.5f, 0.4f);
        EXPECT_EQ(PDatabase::findByName("ScreenTextureDatabase"), nullptr) << "nothing is made before a frame";
        show.update(0.2f, renderer.get());
        const PDatabase* made = PDatabase::findByName("ScreenTextureDatabase");
        ASSERT_NE(made, nullptr);
        const uint32_t handle = made->getHandle();
        for (int i = 0; i < 30; ++i) // 6.2 s: into the second picture
            show.update(0.2f, renderer.get());
        EXPECT_EQ(two.indexOf(show.getCurrent()), 1);
        const PDatabase* kept = PDatabase::findByName("ScreenTextureDatabase");
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->getHandle(), handle) << "made once, not again each frame";
    }
    EXPECT_EQ(PDatabase::findByName("ScreenTextureDatabase"), nullptr);
}

} // namespace
} // namespace windowtest

// The slideshow's timing (fade in, hold, fade out, next picture), its end
// when the source has no picture, and where a picture is drawn.
#include <gtest/gtest.h>

#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/screens/paSlideshow.h"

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

class SlideshowTiming : public ::testing::TestWithParam<Moment> {};

TEST_P(SlideshowTiming, FadesHoldsAndMovesOn)
{
    Pictures pictures(3);
    CRenderInterface renderer;
    paSlideshow show(&pictures, 4.5f, 0.5f);
    for (int i = 0; i < GetParam().steps; ++i)
        show.update(0.25f, &renderer);
    EXPECT_EQ(pictures.indexOf(show.getCurrent()), GetParam().picture);
    EXPECT_EQ(renderer.getClearCount(), GetParam().steps);
    if (GetParam().picture >= 0) {
        EXPECT_FALSE(show.isDone());
        EXPECT_FLOAT_EQ(show.getColourScale(), GetParam().scale);
        EXPECT_EQ(renderer.getLastPicture().texture, show.getCurrent());
        EXPECT_FLOAT_EQ(renderer.getLastPicture().colourScale, GetParam().scale);
    } else {
        EXPECT_TRUE(show.isDone());
        EXPECT_EQ(renderer.getPictureCount(), 59) << "every update but the last drew its picture";
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, SlideshowTiming, ::testing::ValuesIn(kMoments),
                         [](const auto& info) { return "after" + std::to_string(info.param.steps) + "steps"; });

TEST(Slideshow, WithNoPictureItIsDoneAndOnlyClears)
{
    Pictures none(0);
    CRenderInterface renderer;
    paSlideshow show(&none, 4.5f, 0.4f);
    EXPECT_TRUE(show.isDone());
    show.update(10.0f, &renderer);
    show.update(10.0f, &renderer);
    EXPECT_EQ(renderer.getClearCount(), 2);
    EXPECT_EQ(renderer.getLastClearFlags(), CRenderInterface::kClearTarget);
    EXPECT_EQ(renderer.getPictureCount(), 0);
    EXPECT_EQ(none.asked, 1) << "a source that had nothing is not asked again";
}

TEST(Slideshow, DoneIsFinal)
{
    Pictures one(1);
    CRenderInterface renderer;
    paSlideshow show(&one, 1.0f, 0.5f);
    for (int i = 0; i < 100 && !show.isDone(); ++i)
        show.update(0.25f, &renderer);
    ASSERT_TRUE(show.isDone());
    const int asked = one.asked;
    for (int i = 0; i < 20; ++i)
        show.update(0.25f, &renderer);
    EXPECT_TRUE(show.isDone());
    EXPECT_EQ(one.asked, asked);
}

TEST(Slideshow, ScreensOfHoldAndFadeAddUp)
{
    // Four pictures, 4.5 s hold and 0.4 s fade at 60 frames a second: about
    // 4.9 s each, each picture's end falling within a frame or two of it.
    Pictures four(4);
    CRenderInterface renderer;
    paSlideshow show(&four, 4.5f, 0.4f);
    const float dt = 1.0f / 60.0f;
    int frames = 0;
    while (!show.isDone() && frames < 100000) {
        show.update(dt, &renderer);
        ++frames;
    }
    EXPECT_NEAR(frames * double(dt), 19.6, 4 * 2 * dt);
}

// A picture is fitted inside the 1280 x 720 screen, keeping its shape, and
// centred; one of unknown size fills it.
struct Fit {
    int width, height;
    float x, y, drawnWidth, drawnHeight;
};
const Fit kFits[] = {
    {640, 360, 0, 0, 1280, 720},    // same shape, scaled up
    {640, 720, 320, 0, 640, 720},   // narrower: bars left and right
    {2560, 720, 0, 180, 1280, 360}, // wider: bars above and below
    {0, 0, 0, 0, 1280, 720},        // size unknown
};

void PrintTo(const Fit& f, std::ostream* os) { *os << f.width << "x" << f.height; }

class SlideshowFit : public ::testing::TestWithParam<Fit> {};

TEST_P(SlideshowFit, CentresAndFitsThePicture)
{
    const Fit& fit = GetParam();
    Pictures one(std::vector<std::pair<int, int>>{{fit.width, fit.height}});
    CRenderInterface renderer;
    paSlideshow show(&one, 4.5f, 0.4f);
    show.update(0.1f, &renderer);
    const CRenderInterface::Picture& drawn = renderer.getLastPicture();
    EXPECT_FLOAT_EQ(drawn.x, fit.x);
    EXPECT_FLOAT_EQ(drawn.y, fit.y);
    EXPECT_FLOAT_EQ(drawn.width, fit.drawnWidth);
    EXPECT_FLOAT_EQ(drawn.height, fit.drawnHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SlideshowFit, ::testing::ValuesIn(kFits),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

} // namespace

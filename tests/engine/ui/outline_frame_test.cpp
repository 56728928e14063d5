// The outline frame's eight lines: every pixel of the two rings round the
// rectangle is covered exactly once, the inner ring at 0.8, the outer at 0.4.
#include "engine/ui/paOutlineFrame.h"
#include "engine/ui/testing/EngineDouble.h"
#include "tests/engine/render/window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

namespace {

TEST(OutlineFrame, TwoRingsOfOnePixelRoundTheRectangle)
{
    const float x = 10, y = 20, w = 5, h = 3;
    paOutlineFrameLine lines[kOutlineFrameLines];
    outlineFrameLines(x, y, w, h, lines);
    // The drawing order: top, bottom, left, right, each inner then outer.
    const paOutlineFrameLine expected[] = {
        {9, 19, 7, 1, 0.8f},  {8, 18, 9, 1, 0.4f},  {9, 23, 7, 1, 0.8f},  {8, 24, 9, 1, 0.4f},
        {9, 20, 1, 3, 0.8f},  {8, 19, 1, 5, 0.4f},  {15, 20, 1, 3, 0.8f}, {16, 19, 1, 5, 0.4f},
    };
    for (int i = 0; i < kOutlineFrameLines; ++i) {
        EXPECT_EQ(lines[i].x, expected[i].x) << i;
        EXPECT_EQ(lines[i].y, expected[i].y) << i;
        EXPECT_EQ(lines[i].w, expected[i].w) << i;
        EXPECT_EQ(lines[i].h, expected[i].h) << i;
        EXPECT_EQ(lines[i].alpha, expected[i].alpha) << i;
    }
    // Each pixel at distance 1 (inner) or 2 (outer) from the rectangle, and
    // no other, is covered once, at its ring's alpha.
    std::map<std::pair<int, int>, int> covered;
    for (const paOutlineFrameLine& line : lines)
        for (int py = int(line.y); py < int(line.y + line.h); ++py)
            for (int px = int(line.x); px < int(line.x + line.w); ++px) {
                const int ring = std::max({int(x) - px, px - int(x + w) + 1, int(y) - py, py - int(y + h) + 1});
                EXPECT_EQ(line.alpha, ring == 1 ? 0.8f : 0.4f) << px << "," << py;
                ++covered[{px, py}];
            }
    const int ringPixels = (int(w) + 2) * (int(h) + 2) - int(w * h) + (int(w) + 4) * (int(h) + 4) - (int(w) + 2) * (int(h) + 2);
    EXPECT_EQ(int(covered.size()), ringPixels);
    for (const auto& [pixel, times] : covered)
        EXPECT_EQ(times, 1) << pixel.first << "," << pixel.second;
}

// Drawn through the aide: eight image cells of the cell shader with the
// colour as white (its alpha the widget's only say in the frame's opacity),
// black clear, the whole texture, no rotation, each at its line's alpha.
class OutlineFrameDraw : public windowtest::WindowTest {};

TEST_F(OutlineFrameDraw, EightImageCellsOfTheCellShaderInTheColour)
{
    open(64, 64);
    tvtest::ui::EngineDouble engine(renderer.get());
    CTexture2* texture = engine.loadedTexture("frame", 4, 4);
    const vec4 colour(0.25f, 0.5f, 0.75f, 0.6f);
    drawOutlineFrame(&engine.aide(), texture, colour, vec4(10, 20, 5, 3));
    paOutlineFrameLine lines[kOutlineFrameLines];
    outlineFrameLines(10, 20, 5, 3, lines);
    const auto& draws = engine.aide().draws();
    ASSERT_EQ(draws.size(), size_t(kOutlineFrameLines));
    for (int i = 0; i < kOutlineFrameLines; ++i) {
        const CUIQuad& quad = draws[i].quad;
        EXPECT_EQ(draws[i].op, tvtest::ui::AideOp::Image) << i;
        EXPECT_EQ(draws[i].shader, tvtest::ui::ShaderKind::Cell) << i;
        EXPECT_EQ(draws[i].texture, "frame") << i;
        EXPECT_EQ(quad.x, lines[i].x) << i;
        EXPECT_EQ(quad.y, lines[i].y) << i;
        EXPECT_EQ(quad.w, lines[i].w) << i;
        EXPECT_EQ(quad.h, lines[i].h) << i;
        EXPECT_EQ(quad.alpha, lines[i].alpha) << i;
        const float white[4] = {0.25f, 0.5f, 0.75f, 0.6f}, black[4] = {0, 0, 0, 0}, uv[4] = {0, 0, 1, 1};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(quad.white[c], white[c]) << i;
            EXPECT_EQ(quad.black[c], black[c]) << i;
            EXPECT_EQ(quad.uvRect[c], uv[c]) << i;
        }
        EXPECT_EQ(quad.falloff[0], 0.0f);
        EXPECT_EQ(quad.falloff[1], 1.0f);
        EXPECT_EQ(quad.rotation, 0.0f);
    }
}

} // namespace

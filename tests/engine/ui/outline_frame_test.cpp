// The outline frame's eight lines: every pixel of the two rings round the
// rectangle is covered exactly once, the inner ring at 0.8, the outer at 0.4.
#include "engine/ui/paOutlineFrame.h"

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

} // namespace

#pragma once
// The HUD gauges' fixture: the match cards' (engine double, recording aide,
// test fonts, text recorder) with one gauge made natively, placed, given a
// loaded atlas and faded in, and disposed before it goes.
#include "tests/game/ui/cards/card_fixture.h"

#include <memory>

namespace gaugetest {

using cardtest::RecordedDraw;
using cardtest::RecordedText;

template <class W>
class GaugeTest : public cardtest::CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        made = std::make_unique<cardtest::Disposing<W>>(new W(&aide()));
    }
    void TearDown() override
    {
        made.reset();
        CardTest::TearDown();
    }
    W& gauge() { return **made; }
    // At (x, y) with the named atlas loaded, fully faded in.
    W& placed(float x, float y, const char* atlas = "gaugeAtlas")
    {
        gauge().setX(x);
        gauge().setY(y);
        gauge().setAtlas(loaded(atlas, 128, 128));
        gauge().fadeIn(0.0f);
        return gauge();
    }

    std::unique_ptr<cardtest::Disposing<W>> made;
};

inline void expectRect(const CUIQuad& q, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(q.x, x);
    EXPECT_FLOAT_EQ(q.y, y);
    EXPECT_FLOAT_EQ(q.w, w);
    EXPECT_FLOAT_EQ(q.h, h);
}

inline void expectUv(const CUIQuad& q, float u, float v, float du, float dv)
{
    EXPECT_FLOAT_EQ(q.uvRect[0], u);
    EXPECT_FLOAT_EQ(q.uvRect[1], v);
    EXPECT_FLOAT_EQ(q.uvRect[2], du);
    EXPECT_FLOAT_EQ(q.uvRect[3], dv);
}

} // namespace gaugetest

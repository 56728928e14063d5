// The pitch wear map on the recording device: the target it makes, the
// clears and blend states of each frame step, the sprites each frame
// stamps (read back from the quads' vertex data), the replay and rewind
// windows, the reload spread over frames, the capture served while the map
// is bound, and the wear a footstep or an event adds.
#include "tests/game/replay/wear/degradation_tile_fixture.h"

#include "engine/render/targets/CScreenshotService.h"
#include "engine/render/targets/CScreenshotTask.h"

namespace {

using tvtest::render::FrameTrace;
using tvtest::wear::Joints;
using tvtest::wear::Quad;
using tvtest::wear::TileLuaTest;
namespace gfx = plat::gfx;

// Checks a pitch wear tile frame by frame: a test changes the tile through impacts, sprites, its
// clock or its flags, calls frame(), and reads from the trace what was drawn. frame() restarts the
// trace, so an expectation sees the latest frame and nothing older. Sprites are told apart by
// their red value, which stampedReds gives in drawing order and windowReds predicts from the
// stored history. Tests that hand the tile to Lua work on the same object from both sides, so a
// change made by a script shows up in C++ at once.
class DegradationTile : public TileLuaTest {};

TEST_F(DegradationTile, MakesTheScuffMapTarget)
{
    CTexture2* map = tile->getRenderTarget();
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->getName(), "dynamic_scuff_map");
    EXPECT_EQ(map->getWidth(), 64);
    EXPECT_EQ(map->getHeight(), 32);
    EXPECT_TRUE(map->isRenderTarget());
    EXPECT_TRUE(map->isMipMapped());
    EXPECT_EQ(map->getFormat(), 0);
    // The second tile asks the same manager for the same name, so it shares the texture but holds
    // a reference of its own.
    CDegradationTile again(64, 32, textures.get(), nullptr, nullptr);
    EXPECT_EQ(again.getRenderTarget(), map) << "the manager hands out the texture of that name";
    again.dispose();
    EXPECT_EQ(again.getRenderTarget(), nullptr);
    EXPECT_EQ(tile->getRenderTarget(), map) << "one reference given back; the first tile keeps its own";
}

TEST_F(DegradationTile, FirstFrameClearsThenStampsAdditivelyInRedAndGreen)
{
    // The ratio is taken from the config as each frame begins: an impact
    // before the first frame is made with the zero ratio of construction.
    tile->impact(vec2(0, 0), vec2(0, 1), 1.0f, 0.5f);
    frame();
    // A sprite's colour is fixed when it is made, so the ratio that this frame took from the
    // config does not reach back to it.
    EXPECT_EQ(tile->history.at(0).colour[0], 0.0f);
    std::vector<FrameTrace::Clear> clears = colourClears();
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].colour, 0xff000000u) << "without a clear source: black, alpha 1";
    EXPECT_EQ(clears[0].colourTargets[0].name, "map");
    tile->impact(vec2(0, 0), vec2(0, 1), 1.0f, 0.5f);
    frame();
    EXPECT_TRUE(colourClears().empty()) << "later frames keep the map";
    const std::vector<FrameTrace::Draw> batches = stampBatches();
    ASSERT_EQ(batches.size(), 1u);
    const FrameTrace::Draw& d = batches[0];
    EXPECT_EQ(d.colour[0].name, "map");
    EXPECT_EQ(d.state(gfx::RenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(d.state(gfx::RenderState::SrcBlend), uint32_t(gfx::kBlendOne));
    EXPECT_EQ(d.state(gfx::RenderState::DestBlend), uint32_t(gfx::kBlendOne));
    EXPECT_EQ(d.state(gfx::RenderState::BlendOp), uint32_t(gfx::kBlendOpAdd));
    EXPECT_EQ(d.state(gfx::RenderState::ColourWriteEnable), 3u) << "red and green only";
    const std::vector<Quad> q = quads(d);
    ASSERT_EQ(q.size(), 1u);
    // The config's red ratio 0.5 times strength 0.5 gives 0.25.
    EXPECT_FLOAT_EQ(q[0].colour[0], 0.25f) << "ratio x strength, the ratio taken from the config this frame";
    // Ground point (0, 0) is the middle of x in [-30, 30] and z in [-40, 40], so it lands at (0.5,
    // 0.5) on the map.
    EXPECT_NEAR(q[0].centreU, 0.5f, 1e-5f);
    EXPECT_NEAR(q[0].centreV, 0.5f, 1e-5f);
    // The write mask is device state that stays until it is set again; left at red and green, it
    // would also mask whatever is drawn next.
    EXPECT_EQ(deviceState(gfx::RenderState::ColourWriteEnable), 0xfu) << "every channel writable after the frame";

    frame();
    EXPECT_TRUE(stampBatches().empty()) << "nothing pending";
}

TEST_F(DegradationTile, ClearSourceIsCopiedOverTheClearedMap)
{
    tile->setClearSource(clearSource);
    frame();
    const std::vector<FrameTrace::Clear> clears = colourClears();
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].colour, 0x00000000u);
    const std::vector<FrameTrace::Draw> copies = clearSourceDraws();
    ASSERT_EQ(copies.size(), 1u);
    const FrameTrace::Draw& d = copies[0];
    // One and Zero replace the destination, so the map ends up as the source image, alpha
    // included, whatever the clear before it wrote.
    EXPECT_EQ(d.state(gfx::RenderState::SrcBlend), uint32_t(gfx::kBlendOne));
    EXPECT_EQ(d.state(gfx::RenderState::DestBlend), uint32_t(gfx::kBlendZero));
    EXPECT_EQ(d.state(gfx::RenderState::ColourWriteEnable), 0xfu) << "the copy writes every channel";
    const std::vector<Quad> q = quads(d);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].colour[0], 1.0f) << "white";
    // The map is 64 wide, so half a texel is 0.5 / 64 = 0.0078125. This offset also tells the
    // clear's copy from the rewind's floor draw, which starts at 0.
    EXPECT_NEAR(q[0].s0, 0.5f / 64.0f, 1e-6f) << "half-texel offsets on, of the map's size";
}

TEST_F(DegradationTile, ImpactsFollowTheirStrengthAndTheClock)
{
    frame();
    tile->impact(vec2(0, 0), vec2(0, 1), 1.0f, 0.0f);
    EXPECT_EQ(tile->pending, 0) << "strength 0 does nothing";
    // NaN compares false with everything, so a plain "strength <= 0" test would let it through; it
    // has to count as no impact.
    tile->impact(vec2(0, 0), vec2(0, 1), 1.0f, NAN);
    EXPECT_EQ(tile->pending, 0);
    tile->impact(vec2(0, 0), vec2(0, 1), 1.0f, 2.0f);
    ASSERT_EQ(tile->history.count, 1);
    frame();
    const CDegradationSprite& s = tile->history.at(0);
    // Strength is capped at 1 before it scales the ratio, giving 0.5 x 1 and not 0.5 x 2.
    EXPECT_FLOAT_EQ(s.colour[0], 0.5f) << "strength 2: ratio x 1";
    // The size 1 is a half-size, so the sprite is 2 units wide about the centre. Its left edge is
    // (-1 + 30) / 60 = 29/60, and its V1 edge lies 41 of the 80 units down the map.
    EXPECT_FLOAT_EQ(s.targetU0, 29.0f / 60.0f);
    EXPECT_FLOAT_EQ(s.targetV1, 41.0f / 80.0f);
    EXPECT_EQ(std::fmod(s.atlasU0 * 3.0f + 0.5f, 1.0f) < 0.5f + 1e-5f, true) << "an atlas cell";
    tile->timeContext.replaying = true;
    tile->impact(vec2(0, 0), vec2(0, 1), 1.0f, 1.0f);
    tile->drawSprite(vec2(0, 0), vec2(0, 1), 1.0f, 1.0f, vec4(1, 0, 0, 1));
    EXPECT_EQ(tile->history.count, 1) << "nothing is added while a replay drives the clock";
    tile->timeContext.replaying = false;
    tile->drawSprite(vec2(0, 0), vec2(0, 1), 1.0f, 1.0f, vec4(0.125f, 0.25f, 0.375f, 0.5f));
    EXPECT_EQ(tile->history.at(1).colour[2], 0.375f) << "drawSprite's colour replaces the made one";
    // dispose drops the map but leaves the history in place, so the count can still be read
    // afterwards.
    tile->dispose();
    tile->impact(vec2(0, 0), vec2(0, 1), 1.0f, 1.0f);
    EXPECT_EQ(tile->history.count, 2) << "no map, no impacts";
}

TEST_F(DegradationTile, ImpactVariantsComeFromTheRuntimeGenerator)
{
    // The generator is shared by the whole process, so it is seeded here, and expected runs the
    // same sequence beside it. The two stay in step only if an impact draws exactly one number.
    processRand15().seed(77);
    paRand15 expected(77);
    for (int i = 0; i < 12; ++i)
        tile->impact(vec2(0, 0), vec2(0, 1), 1.0f, 1.0f);
    for (int i = 0; i < 12; ++i) {
        // The variant picks a cell of the 3 x 3 atlas, column variant % 3 and row variant / 3:
        // variant 7 is column 1, row 2, so it starts at about (0.333, 0.667).
        const int32_t variant = expected.next() % 9;
        EXPECT_FLOAT_EQ(tile->history.at(i).atlasU0, float(variant % 3) * 0.33333334f) << i;
        EXPECT_FLOAT_EQ(tile->history.at(i).atlasV0, float(variant / 3) * 0.33333334f) << i;
    }
}

TEST_F(DegradationTile, AFrameStampsTheFiftyNewest)
{
    // 130 sprites overflow the 128 places of the history, so the first two are lost. The pending
    // count is not capped in that way and still reaches 130.
    for (int i = 0; i < 130; ++i)
        tile->drawSprite(vec2(0, 0), vec2(0, 1), 0.5f, 1.0f, vec4(float(i), 0, 0, 1));
    EXPECT_EQ(tile->history.count, 128);
    frame();
    EXPECT_EQ(tile->spritesAddedThisFrame, 130);
    const std::vector<FrameTrace::Draw> batches = stampBatches();
    ASSERT_EQ(batches.size(), 1u) << "one batch";
    const std::vector<Quad> q = quads(batches[0]);
    ASSERT_EQ(q.size(), 50u);
    // The quads run from red 129 at i = 0 down to red 80 at i = 49.
    for (size_t i = 0; i < q.size(); ++i)
        EXPECT_EQ(q[i].colour[0], float(129 - i)) << "newest first";
    // The 80 sprites that did not fit in the frame are given up, not carried over to the next one.
    EXPECT_EQ(tile->pending, 0);
}

TEST_F(DegradationTile, PaintModeBlendsNewSpritesOverAndAddsNoWear)
{
    tile->paintMode = true;
    tile->decayArea(vec2(0, 0), 1.0f);
    EXPECT_EQ(grid().currentState.cell(10, 30), 0.0f);
    tile->drawSprite(vec2(0, 0), vec2(0, 1), 0.5f, 1.0f, vec4(1, 1, 1, 0.5f));
    frame();
    const std::vector<FrameTrace::Draw> batches = stampBatches();
    ASSERT_EQ(batches.size(), 1u);
    // These factors mix the sprite with the map by the sprite's alpha: at 0.5 the result is half
    // of each, where the usual One and One would sum them.
    EXPECT_EQ(batches[0].state(gfx::RenderState::SrcBlend), uint32_t(gfx::kBlendSrcAlpha));
    EXPECT_EQ(batches[0].state(gfx::RenderState::DestBlend), uint32_t(gfx::kBlendInvSrcAlpha));
    EXPECT_EQ(deviceState(gfx::RenderState::SrcBlend), uint32_t(gfx::kBlendOne)) << "back to adding";
}

TEST_F(DegradationTile, DecayAreaCountsItsSprites)
{
    tile->config.footstepThreshold = 0.01f;
    // One sprite is made for each 0.01 of wear reached, so 0.0205 gives two. The total is clear of
    // the 0.02 step, so float rounding cannot change the count.
    tile->decayArea(vec2(0, 0), 0.0205f);
    EXPECT_EQ(tile->pending, 2);
    tile->acceleratedWear = true;
    // Accelerated wear counts five times: 5 x 0.002 = 0.01 brings the total to 0.0305, past the
    // third step.
    tile->decayArea(vec2(0, 0), 0.002f);
    EXPECT_EQ(tile->pending, 3) << "0.0205 + 5 x 0.002 crosses 0.03";
    EXPECT_EQ(tile->history.at(2).colour[0], 1.0f) << "strength 5 saturates";
}

TEST_F(DegradationTile, FootStepWearsUnderTheStepForFastPlayers)
{
    Joints joints;
    joints.position = vec3(0.5f, 1.0f, 2.0f);
    tile->setJointSource(&joints);
    const CActorModel model;
    vec3 out;
    // The amounts follow (speed - 1.5) / 10: speed 1.5 gives 0 and no step, 11.5 gives 1, and (6,
    // 8) has length 10, so 8.5 / 10 = 0.85. The event "anything" shows that a name other than
    // leftfootup falls to the right foot.
    struct Case {
        const char* event;
        vec2 velocity;
        bool paint;
        bool found;
        const char* joint;
        float amount;
    } cases[] = {
        {"leftfootup", vec2(1.5f, 0.0f), false, false, "LeftFoot", 0.0f},
        {"rightfootup", vec2(0.0f, 11.5f), false, true, "RightFoot", 1.0f},
        {"anything", vec2(11.5f, 0.0f), true, true, "RightFoot", 1.0f},
        {"leftfootup", vec2(6.0f, 8.0f), false, true, "LeftFoot", 0.85f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Wear builds up from case to case, so a case is judged by the change it makes. Cell (0,
        // 0) is in the sum so that wear landing there as well would show.
        const float before = grid().currentState.cell(0, 0) + grid().currentState.getClampedValue(vec2(0.5f, 2.0f));
        tile->paintMode = c.paint;
        EXPECT_EQ(tile->footStep(3, &model, c.velocity, c.event, &out), c.found);
        // This holds for the refused step too: the joint is asked for even when the player is too
        // slow to leave wear.
        EXPECT_EQ(joints.asked, c.joint);
        EXPECT_EQ(joints.id, 3);
        const float after = grid().currentState.cell(0, 0) + grid().currentState.getClampedValue(vec2(0.5f, 2.0f));
        if (!c.found)
            continue;
        // The joint's height, 1.0 here, is dropped; out packs the ground x, the ground z and the
        // amount into one vector.
        EXPECT_FLOAT_EQ(out.x, 0.5f);
        EXPECT_FLOAT_EQ(out.y, 2.0f) << "(x, z, amount)";
        EXPECT_FLOAT_EQ(out.z, c.amount);
        EXPECT_FLOAT_EQ(after - before, c.paint ? 0.0f : c.amount);
    }
    joints.position = vec3(3.0f, 0.0f, 12.0f);
    EXPECT_TRUE(tile->footStep(3, &model, vec2(11.5f, 0), "leftfootup", &out)) << "the grid's edges are inside";
    joints.position = vec3(3.01f, 0.0f, 0.0f);
    EXPECT_FALSE(tile->footStep(3, &model, vec2(11.5f, 0), "leftfootup", &out)) << "off the 3 x 12 grid";
    tile->setJointSource(nullptr);
    EXPECT_FALSE(tile->footStep(3, &model, vec2(11.5f, 0), "leftfootup", &out)) << "no joints yet: no foot";
}

TEST_F(DegradationTile, SetFieldBoundaryMapsTheGroundAndResizesTheGrid)
{
    // The boundary is given as half extents: 30 and 40 span 60 by 80 units, hence the scales 1/60
    // and 1/80.
    EXPECT_EQ(tile->spriteParams.minX, -30.0f);
    EXPECT_EQ(tile->spriteParams.maxZ, 40.0f);
    EXPECT_FLOAT_EQ(tile->spriteParams.scaleX, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(tile->spriteParams.scaleZ, 1.0f / 80.0f);
    EXPECT_EQ(grid().currentState.gridSize().x, 3.0f);
    EXPECT_EQ(grid().currentState.gridSize().y, 12.0f);
    EXPECT_EQ(grid().spriteParams.minX, -30.0f) << "the grid keeps a copy";
    EXPECT_FALSE(tile->setFieldBoundary(30, 40, 0, 12));
    EXPECT_EQ(grid().currentState.gridSize().x, 3.0f) << "a refused boundary changes nothing";
}

TEST_F(DegradationTile, ReplayWindowsAndRewinds)
{
    tile->setClearSource(clearSource);
    frame(); // the clear
    // Sprites stamped at 2, 5 and 8 (the frame before each sets the time).
    for (float at : {2.0f, 5.0f, 8.0f}) {
        tile->timeContext.time = at;
        frame();
        // The sprite takes the time of the frame just drawn and is stamped by the next one, so the
        // history ends up holding times 2, 5 and 8.
        tile->drawSprite(vec2(0, 0), vec2(0, 1), 0.5f, 1.0f, vec4(at, 0, 0, 1));
    }
    // This frame stamps the sprite of time 8 and leaves the last drawn time at 10, which is where
    // the first replay window starts.
    tile->timeContext.time = 10.0f;
    frame();
    // Replay from 3: forwards to 6 draws [3, 6).
    tile->timeContext.replaying = true;
    tile->timeContext.time = 3.0f;
    frame();
    EXPECT_EQ(stampedReds(), (std::vector<float>{5.0f, 8.0f})) << "the clock fell to 3: [3, 10) is subtracted";
    // Moving from 3 to 6 draws [3, 6), which holds 5 but not 8.
    tile->timeContext.time = 6.0f;
    frame();
    EXPECT_EQ(stampedReds(), (std::vector<float>{5.0f}));
    EXPECT_EQ(stampBatches()[0].state(gfx::RenderState::BlendOp), uint32_t(gfx::kBlendOpAdd));
    // The clock has not moved, so the window is [5.99, 6), and no sprite lies in it.
    frame();
    EXPECT_EQ(stampedReds(), (std::vector<float>{})) << "a still clock draws [t - 0.01, t)";
    // The first of these two frames draws [6, 8.005). The second finds the clock still and falls
    // back to the short window, in which the sprite of time 8 lies again.
    tile->timeContext.time = 8.005f;
    frame();
    tile->timeContext.time = 8.005f;
    frame();
    EXPECT_EQ(stampedReds(), (std::vector<float>{8.0f})) << "[7.995, 8.005)";
    // The rewind from 10 to 4 subtracts [4, 10), then floors at the clear source.
    tile->timeContext.time = 10.0f;
    frame();
    tile->timeContext.time = 4.0f;
    frame();
    EXPECT_EQ(stampedReds(), (std::vector<float>{5.0f, 8.0f}));
    const std::vector<FrameTrace::Draw> batches = stampBatches();
    ASSERT_EQ(batches.size(), 1u);
    // Reverse subtraction takes the source from the destination, map minus sprite, which undoes
    // the earlier addition.
    EXPECT_EQ(batches[0].state(gfx::RenderState::BlendOp), uint32_t(gfx::kBlendOpRevSubtract));
    const std::vector<FrameTrace::Draw> copies = clearSourceDraws();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].state(gfx::RenderState::BlendOp), uint32_t(gfx::kBlendOpMax));
    // The max has to follow the subtraction: drawn before it, it would leave the map free to end
    // below its base.
    EXPECT_GT(copies[0].record->sequence, batches[0].record->sequence) << "the floor comes last";
    EXPECT_EQ(quads(copies[0])[0].s0, 0.0f) << "no half texel: the clear step did not run this frame";
    EXPECT_EQ(deviceState(gfx::RenderState::BlendOp), uint32_t(gfx::kBlendOpAdd));
    EXPECT_EQ(tile->history.count, 3) << "a rewind leaves the history";
    // The frame after the flag clears still draws its window once.
    tile->timeContext.replaying = false;
    // The window here is [4, 9), so the sprites that the rewind took out are added back before
    // live stamping takes over.
    tile->timeContext.time = 9.0f;
    frame();
    EXPECT_EQ(stampedReds(), (std::vector<float>{5.0f, 8.0f}));
    tile->timeContext.time = 9.5f;
    frame();
    EXPECT_EQ(stampedReds(), (std::vector<float>{})) << "then only new sprites";
}

TEST_F(DegradationTile, ReloadSpreadsOverFramesAndClearsFirst)
{
    tile->config.footstepIntensity = 0.001f;
    CPitchDecayState state = grid().currentState;
    state.fill(0.0f);
    // The cells ask for 100 + 10 + 30 = 140 sprites, more than the 128 that one reload frame
    // makes, so a second frame is needed.
    state.cell(0, 0) = 10.0f; // 1000 steps: 100 sprites
    state.cell(5, 0) = 1.0f;  // 100 steps: 10 sprites
    state.cell(0, 1) = 3.0f;  // 300 steps: 30 sprites
    frame();
    // This sprite counts against the budget of the first reload frame: 50 - 1 = 49 is the size of
    // its second batch.
    tile->impact(vec2(0, 0), vec2(0, 1), 0.5f, 1.0f); // one sprite already this frame
    tile->restoreFrom(state);
    EXPECT_TRUE(tile->reload);
    frame();
    EXPECT_EQ(colourClears().size(), 1u) << "the first reload frame clears";
    // 128 made with cells remaining: min(128, 50) drawn, the budget less
    // the frame's one earlier sprite, then min(128, 49) again.
    std::vector<FrameTrace::Draw> batches = stampBatches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(quads(batches[0]).size(), 50u);
    EXPECT_EQ(quads(batches[1]).size(), 49u);
    EXPECT_EQ(tile->cursor.batches, 2);
    EXPECT_TRUE(tile->reload);
    frame();
    EXPECT_TRUE(colourClears().empty()) << "later reload frames add";
    batches = stampBatches();
    // The cursor keeps its place between frames, so this one makes what is left: 140 - 128 = 12.
    ASSERT_EQ(batches.size(), 1u) << "the last 12 sprites finish the reload: one batch";
    EXPECT_EQ(quads(batches[0]).size(), 12u);
    EXPECT_FALSE(tile->reload);
    // A plain write to the field cannot touch the cursor; setReload also zeroes it, so a new
    // reload does not carry on from where the last one stopped.
    tile->reload = true;
    tile->setReload(true);
    EXPECT_EQ(tile->cursor.batches, 0) << "writing reload zeroes the cursor";
}

TEST_F(DegradationTile, CaptureOfKind1337IsServedWhileTheMapIsBound)
{
    CScreenshotService shots;
    // The two requests differ in their kind alone, so the kind decides which of them this frame
    // serves.
    CScreenshotTask* wear = shots.screenshotToBuffer(64, 32, 0, 64, 0, 32, CDegradationTile::kScreenshotKind);
    CScreenshotTask* other = shots.screenshotToBuffer(64, 32, 0, 64, 0, 32, 1);
    frame(&shots);
    EXPECT_TRUE(wear->isComplete());
    EXPECT_FALSE(other->isComplete()) << "another kind waits for its own serving point";
    ASSERT_EQ(wear->size(), 64 * 32 * 4);
    // A pixel is four bytes with alpha last, so indices 3 and 64 x 32 x 4 - 1 = 8191 are the
    // alphas of the first and last pixels.
    EXPECT_EQ(wear->pixels()[3], 0xff) << "the map's black clear, alpha 1";
    EXPECT_EQ(wear->pixels()[64 * 32 * 4 - 1], 0xff);
    // The test deletes both tasks itself, the unserved one included, while the service they came
    // from still exists.
    delete wear;
    delete other;
}

TEST_F(DegradationTile, NothingButTheFirstStepsWithoutAMap)
{
    tile->config.degradationRatio = vec4(0.1f, 0.2f, 0.3f, 0.4f);
    // No sprite stands behind this count. It shows that render takes over the pending count and
    // the config's ratio before it stops for want of a map.
    tile->pending = 7;
    tile->dispose();
    frame();
    EXPECT_TRUE(trace->draws().empty());
    EXPECT_TRUE(trace->clears().empty());
    EXPECT_EQ(tile->spritesAddedThisFrame, 7);
    EXPECT_EQ(tile->spriteParams.ratio[3], 0.4f);
    EXPECT_TRUE(tile->clear) << "clear stays set";
}


// The reds of the stored sprites whose time lies in [from, to), in storage
// order: what a window draws.
std::vector<float> windowReds(const CDegradationSpriteHistory& history, float from, float to)
{
    // With half-open windows, [a, b) and [b, c) can follow each other without a sprite at b being
    // drawn twice.
    std::vector<float> out;
    for (int32_t i = 0; i < history.count; ++i)
        if (from <= history.at(i).time && history.at(i).time < to)
            out.push_back(history.at(i).colour[0]);
    return out;
}

TEST_F(DegradationTile, ReplayRoundTrip)
{
    tile->setClearSource(clearSource);
    // Lua gets a pointer, not ownership: the fixture frees the tile, and TearDown makes the Lua
    // state forget the pointer before that.
    luaPushObjectPointer(L, &g_CDegradationTileClassInfo, tile.get());
    lua_setglobal(L, "tile");
    // The frames are 33334 microseconds apart, just over the record interval of 0.033333335 s, so
    // a record is due in every frame and 90 frames give 90 records. The value stored at f x 33334
    // microseconds is the clock's f / 30.
    run(R"lua(
        ring = CReplayRingBuffer()
        ring:initialise(256, 256 * 64)
        system = CDegradationReplaySystem(ring, 'wear')
        system.timeContext = tile.timeContext
        assert(system.timeContext ~= nil)
        manager = CReplayManager()
        manager:addFrameEndReplaySystem(system)
        context = CReplayRecordingContext()
        ids = CIdList(CIdManager())
        manager:beginRecording(context, ids, nil, Time(), 0)
        function recordFrame(f)
            tile.timeContext:setTime(f / 30)
            manager:frameStartRecord(context, Time.FromMicroseconds(f * 33334))
            manager:frameEndRecord(context, Time.FromMicroseconds(f * 33334))
        end
    )lua");
    // Three seconds of play at 30 frames a second; a sprite every half second.
    for (int f = 0; f < 90; ++f) {
        // The order matters: the script sets the clock, the frame takes that time over, and a
        // sprite made afterwards carries it. Frames 15, 30, 45, 60 and 75 make the five sprites,
        // at 0.5 to 2.5 s.
        run("recordFrame(" + std::to_string(f) + ")");
        frame();
        if (f > 0 && f % 15 == 0)
            tile->drawSprite(vec2(0, 0), vec2(0, 1), 0.5f, 1.0f, vec4(float(f), 0, 0, 1));
    }
    run("manager:endRecording(context)");
    EXPECT_EQ(tvtest::evalLua(L, "ring.count"), "90");
    ASSERT_EQ(tile->history.count, 5);
    EXPECT_FLOAT_EQ(tile->history.at(2).time, 45.0f / 30.0f);

    run(R"lua(
        player = CReplayManagerPlaybackInstance(manager)
        playback = CDegradationReplaySystemPlaybackInstance(ring, 'wear')
        playback.timeContext = tile.timeContext
        player:addReplaySystemPlaybackInstance(playback)
        pcontext = CReplayPlaybackContext()
        player:beginPlayback(pcontext, ids)
        function playAt(micros)
            player:playbackFrame(pcontext, CReplaySystemPlaybackLocation.BeforeAnimation,
                                 Time.FromMicroseconds(micros))
        end
    )lua");
    EXPECT_TRUE(tile->timeContext.replaying);
    int32_t added = 0, subtracted = 0;
    // Each frame draws exactly the window the clock moved through: added
    // forwards, subtracted backwards and then floored at the clear source.
    const auto play = [&](int64_t micros) {
        // Read before the frame, since rendering moves lastTime on to the clock's time; before and
        // now are then the two ends of the window.
        const float before = tile->lastTime;
        run("playAt(" + std::to_string(micros) + ")");
        const float now = tile->timeContext.time;
        frame();
        SCOPED_TRACE(std::to_string(before) + " -> " + std::to_string(now));
        const std::vector<FrameTrace::Draw> batches = stampBatches();
        const std::vector<FrameTrace::Draw> floors = clearSourceDraws();
        if (now < before) {
            EXPECT_EQ(stampedReds(), windowReds(tile->history, now, before));
            for (const FrameTrace::Draw& d : batches)
                EXPECT_EQ(d.state(gfx::RenderState::BlendOp), uint32_t(gfx::kBlendOpRevSubtract));
            ASSERT_EQ(floors.size(), 1u);
            EXPECT_EQ(floors[0].state(gfx::RenderState::BlendOp), uint32_t(gfx::kBlendOpMax));
            EXPECT_EQ(floors[0].record, trace->draws().back().record) << "each rewind ends with the max draw";
            subtracted += int32_t(stampedReds().size());
        } else {
            // An unmoved clock comes through this branch too, and its window reaches back from now
            // by the fixed still length.
            const float from = before < now ? before : now - CDegradationTile::kStillWindow;
            EXPECT_EQ(stampedReds(), windowReds(tile->history, from, now));
            for (const FrameTrace::Draw& d : batches)
                EXPECT_EQ(d.state(gfx::RenderState::BlendOp), uint32_t(gfx::kBlendOpAdd));
            EXPECT_TRUE(floors.empty());
            added += int32_t(stampedReds().size());
        }
        EXPECT_LE(batches.size(), 1u) << "a window is one batch";
    };
    // The place is record 15 plus half of 33334 microseconds, so the blend is 0.5 and the clock
    // reads 15.5 / 30, about 0.5167. Recording ended near 2.97, so this first step is a rewind.
    play(15 * 33334 + 16667);
    EXPECT_NEAR(tile->timeContext.time, (15.5f) / 30.0f, 1e-5f) << "halfway between the records of 0.5 and 0.533";
    // The first step, to 0.4 s, is still a rewind and takes out the sprite of 0.5. The clock then
    // climbs past all five sprites, so each is added once.
    for (int64_t t = 400000; t <= 2900000; t += 50000)
        play(t);
    // Playing the same place again leaves the clock still, and the short window before 2.9 s holds
    // no sprite, so the count stays at 5.
    play(2900000);
    EXPECT_EQ(added, 5) << "forwards from 0.4 s every sprite is drawn once";
    added = subtracted = 0;
    // The first pass repeats 2.9 s and draws nothing; the steps down to 0.4 s then cover all five
    // sprites.
    for (int64_t t = 2900000; t >= 400000; t -= 100000)
        play(t);
    EXPECT_EQ(subtracted, 5) << "backwards each is subtracted once";
    EXPECT_EQ(added, 0);
    run("player:endPlayback(pcontext)");
    EXPECT_FALSE(tile->timeContext.replaying);
    EXPECT_EQ(tile->history.count, 5) << "replays leave the history";
}

TEST_F(DegradationTile, ScriptsDriveTheTile)
{
    Joints joints;
    joints.position = vec3(1.0f, 0.0f, 2.0f);
    tile->setJointSource(&joints);
    luaPushObjectPointer(L, &g_CDegradationTileClassInfo, tile.get());
    lua_setglobal(L, "tile");
    // The positions pool stays empty, yet the step is found at (1, 2): the ground point comes from
    // the joint source. The player's speed of 11.5 gives the amount (11.5 - 1.5) / 10 = 1.
    run(R"lua(
        assert(tile.clear and not tile.reload and not tile.paintMode and not tile.acceleratedWear)
        local config = tile.config
        config.footstepThreshold = 0.5
        assert(tile.config.footstepThreshold == 0.5, 'the reference changes the tile')
        tile.config = CDegradationTileConfig()
        assert(tile.config.footstepThreshold == 0.5, 'an assigned record is only checked')
        assert(not pcall(function() tile.config = vec2(1, 2) end))
        local fresh = CDegradationTileConfig()
        assert(math.abs(fresh.footstepThreshold - 0.01) < 1e-9 and fresh.footstepIntensity == 1 and fresh.maxImpactStrength == 0.5)
        assert(fresh.footstepDecayScalarMin == 0 and fresh.footstepDecayScalarMax == 0)
        tile.timeContext:setTime(4)
        tile.timeContext:update(-1.5)
        tile.timeContext = CDegradationTimeContext()
        local size = tile.gridSize
        assert(size.x == 3 and size.y == 12, tostring(size))
        assert(tile.spriteHistoryAge == 0)
        assert(tile.decayState.gridSize.x == 3)
        assert(tile:getRenderTarget() ~= nil)
        tile.reload = true

        local ok, err = pcall(tile.setFieldBoundary, tile, 0, 40, 3, 12, 0, 0)
        assert(not ok and err:find('finite and not zero'), err)
        ok, err = pcall(tile.setFieldBoundary, tile, 30, 40, 3, 12)
        assert(not ok, 'six numbers')
        ok, err = pcall(tile.impact, tile, vec2(0, 0))
        assert(not ok)
        ok, err = pcall(CDegradationTile, 0, 32, nil, nil, nil)
        assert(not ok and err:find('1 to'), err)

        InitIdPoolType(CActorModel)
        InitIdPoolType(CVelocityInfo)
        InitIdPoolType(CPositionInfo)
        local players = CIdManager()
        local models, velocities, positions = CIdPool[CActorModel](4), CIdPool[CVelocityInfo](4),
                                              CIdPool[CPositionInfo](4)
        models:insert(1, CActorModel(), players)
        local moving = CVelocityInfo()
        moving.velocity = vec2(0, 11.5)
        velocities:insert(1, moving, players)
        config.footstepThreshold = 0.01
        local step = tile:onFootStep(1, models, velocities, positions, 'leftfootup')
        assert(step and step.x == 1 and step.y == 2 and math.abs(step.z - 1) < 1e-6, tostring(step))
        assert(tile:onFootStep(2, models, velocities, positions, 'leftfootup') == nil, 'not in the pools')
        ok, err = pcall(tile.onFootStep, tile, 1, velocities, velocities, positions, 'leftfootup')
        assert(not ok and err:find('pool of CActorModel'), err)
        tile.paintMode = true
        step = tile:onFootStep(1, models, velocities, positions, 'rightfootup')
        assert(step and math.abs(step.z - 1) < 1e-6)
    )lua");
    // 4 - 1.5 = 2.5 outlives the later assignment of a fresh time context, so that assignment,
    // like the one to config, does not change the tile's own record.
    EXPECT_FLOAT_EQ(tile->timeContext.time, 2.5f) << "a negative step moves the clock back";
    EXPECT_EQ(joints.asked, "RightFoot");
    EXPECT_TRUE(tile->reload);
    EXPECT_FLOAT_EQ(tile->grid.currentState.getClampedValue(vec2(1.0f, 2.0f)), 1.0f) << "paint mode added none";
    // The first step's wear of 1 at a threshold of 0.01 makes 100 sprites; the step in paint mode
    // adds none.
    EXPECT_EQ(tile->pending, 100);
    // joints is a local of this test, while the tile lives on until TearDown, so the tile must not
    // keep pointing to it.
    tile->setJointSource(nullptr);
}

} // namespace

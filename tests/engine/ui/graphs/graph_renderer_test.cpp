// The graph renderers: the line graph's strip geometry (flat ends, mitres,
// straight runs, the fill), the radar shape's glide and outline, the
// renderers' draws through their own scenes, the vertex room of a frame and
// the scripts' errors.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/ui/graphs/CLineGraphRenderer.h"
#include "engine/ui/graphs/CRadarGraphRenderer.h"
#include "engine/ui/graphs/CRadarGraphShape.h"
#include "tests/engine/ui/widget_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace gfx = plat::gfx;

// Checks the graphs in two layers: the geometry builders by the vertices they fill in, and the
// renderers by the draws recorded on the headless device. Vertices are in device coordinates while
// points are given in pixels of a 1280 by 720 screen, so this helper converts the expected ones:
// (640, 360) becomes (0, 0), with y turned upwards. The renderers are built and run by scripts,
// which keep them in Lua globals; the C++ side fetches them from there to look at their state. The
// fixture holds a render scene open around each test for those draws.
vec2 ndc(float x, float y) { return {x / 640.0f - 1.0f, 1.0f - y / 360.0f}; }

// A unit is 640 pixels across and 360 down, so the tolerance of 1e-6 is less than a thousandth of
// a pixel.
void expectAt(const paGraphVertex& v, vec2 expected, const char* what)
{
    EXPECT_NEAR(v.x, expected.x, 1e-6f) << what;
    EXPECT_NEAR(v.y, expected.y, 1e-6f) << what;
}

void expectColour(const vec4& c, float r, float g, float b, float a, const char* what = "")
{
    EXPECT_EQ(c.x, r) << what;
    EXPECT_EQ(c.y, g) << what;
    EXPECT_EQ(c.z, b) << what;
    EXPECT_EQ(c.w, a) << what;
}

const vec4 kLine{0.0f, 1.0f, 0.0f, 1.0f};
// The alpha of 0 is what switches the fill off; its white is never drawn.
const vec4 kNoFill{1.0f, 1.0f, 1.0f, 0.0f};
const vec4 kFill{0.0f, 0.0f, 1.0f, 0.5f};

// ---- the renderers on the headless device (the geometry cases use only the helpers) -------

class GraphRendererTest : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        engine->loadedTexture("graphs/line", 4, 4);
        // These tests use a Lua state with just the vector and graph classes registered. The
        // scripts count on the two globals set below, "engine" for building a renderer and "ri"
        // for drawing with it.
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterVec2(scope);
            luaRegisterVec4(scope);
            luaRegisterCLineGraphRenderer(scope);
            luaRegisterCRadarGraphRenderer(scope);
        });
        engine->push(L);
        lua_setglobal(L, "engine");
        luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, renderer.get());
        lua_setglobal(L, "ri");
        // Scripts draw straight into this scene, so it is open before the test body runs. The
        // recorder is cleared afterwards so that only the test's own draws are counted.
        renderer->beginScene(false);
        device()->recorder().clear();
    }
    void TearDown() override
    {
        renderer->endScene();
        WidgetTest::TearDown();
    }
    // Fetches a script's object by its global name. The info must belong to T, as the cast does
    // not check it. The pointer is only borrowed: Lua owns the object, and it may go once the
    // script drops it and garbage is collected.
    template <class T>
    T* global(const char* name, const paLuaClassInfo* info)
    {
        lua_getglobal(L, name);
        T* object = static_cast<T*>(luaToClassInstance(L, info, -1));
        lua_pop(L, 1);
        return object;
    }
    const std::vector<gfx::DrawRecord>& draws() const { return device()->recorder().draws(); }
};

class LineGraph : public GraphRendererTest {};
class RadarGraph : public GraphRendererTest {};

// ---- line graph geometry ------------------------------------------------------------------

TEST_F(LineGraph, OnePointDrawsALevelSegmentOfTheThicknessFromIt)
{
    paGraphGeometry g;
    // A single point gets a partner one thickness to its right, at 100 + 10 = 110, and the edges
    // lie half a thickness away, at 200 + 5 and 200 - 5. The 400 is the baseline, which only a
    // fill uses.
    CLineGraphRenderer::buildGeometry(g, {vec2(100.0f, 200.0f)}, 400.0f, 10.0f, kLine, kNoFill);
    ASSERT_EQ(g.batches.size(), 1u) << "a fill of alpha 0 draws nothing";
    EXPECT_EQ(g.batches[0].kind, paImmediateRenderInstance::kTriangleStrip);
    ASSERT_EQ(g.batches[0].count, 4u);
    // Running right (y down), the left of travel lies below the line.
    expectAt(g.vertices[0], ndc(100.0f, 205.0f), "start, below");
    expectAt(g.vertices[1], ndc(100.0f, 195.0f), "start, above");
    expectAt(g.vertices[2], ndc(110.0f, 205.0f), "end, below");
    expectAt(g.vertices[3], ndc(110.0f, 195.0f), "end, above");
    // In each vertex pair u runs along the line from 0 to 1, while v is 0 on the left edge and 1
    // on the right.
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.vertices[size_t(i)].u, uv[i][0]) << i;
        EXPECT_EQ(g.vertices[size_t(i)].v, uv[i][1]) << i;
        EXPECT_EQ(g.vertices[size_t(i)].colour[1], 1.0f) << i;
    }
}

TEST_F(LineGraph, StripPairsFollowTheJoinRules)
{
    struct Case {
        const char* what;
        std::vector<vec2> points;
        size_t point; // whose pair is checked
        vec2 left, right;
    };
    // At 45 degrees an offset of 5 across the line measures 5 * sqrt(2), about 7.07, along the
    // vertical through the end point. In the right-angle turn the left edges y = 5 and x = 95 meet
    // at (95, 5), the right ones at (105, -5). A vertical end segment never crosses that vertical,
    // so its plain offsets stay. A straight middle point has no crossing either and takes over the
    // pair of the point before, (0, 5) and (0, -5).
    const Case cases[] = {
        {"a flat start cuts the slanted segment's offsets with the vertical",
         {{0, 0}, {100, 100}},
         0,
         {0.0f, 5.0f * std::sqrt(2.0f)},
         {0.0f, -5.0f * std::sqrt(2.0f)}},
        {"a flat end likewise", {{0, 0}, {100, 100}}, 1, {100.0f, 100.0f + 5.0f * std::sqrt(2.0f)},
         {100.0f, 100.0f - 5.0f * std::sqrt(2.0f)}},
        {"a right-angle turn meets in mitres", {{0, 0}, {100, 0}, {100, 100}}, 1, {95, 5}, {105, -5}},
        {"a vertical last segment keeps its offset points", {{0, 0}, {100, 0}, {100, 100}}, 2, {95, 100},
         {105, 100}},
        {"a straight run repeats the previous point's offsets", {{0, 0}, {50, 0}, {100, 0}}, 1, {0, 5}, {0, -5}},
        {"a turn back counts as straight too", {{0, 0}, {50, 0}, {10, 0}}, 1, {0, 5}, {0, -5}},
    };
    for (const Case& c : cases) {
        paGraphGeometry g;
        CLineGraphRenderer::buildGeometry(g, c.points, 300.0f, 10.0f, kLine, kNoFill);
        ASSERT_EQ(g.batches.size(), 1u) << c.what;
        // Without a fill the line's strip starts at vertex 0 and has two vertices a point: left at
        // 2k, right at 2k + 1.
        ASSERT_EQ(g.vertices.size(), 2 * c.points.size()) << c.what;
        const vec2 l = ndc(c.left.x, c.left.y), r = ndc(c.right.x, c.right.y);
        EXPECT_NEAR(g.vertices[2 * c.point].x, l.x, 1e-5f) << c.what;
        EXPECT_NEAR(g.vertices[2 * c.point].y, l.y, 1e-5f) << c.what;
        EXPECT_NEAR(g.vertices[2 * c.point + 1].x, r.x, 1e-5f) << c.what;
        EXPECT_NEAR(g.vertices[2 * c.point + 1].y, r.y, 1e-5f) << c.what;
        // u goes by the point's index, not by length: in the turn back, with stretches of 50 and
        // 40, the middle point still has 0.5.
        EXPECT_EQ(g.vertices[2 * c.point].u, float(c.point) / float(c.points.size() - 1)) << c.what;
    }
}

TEST_F(LineGraph, FillRunsFromTheBaselineToEachPointBeforeTheLine)
{
    paGraphGeometry g;
    const std::vector<vec2> points = {{0, 100}, {640, 50}, {1280, 200}};
    CLineGraphRenderer::buildGeometry(g, points, 700.0f, 4.0f, kLine, kFill);
    ASSERT_EQ(g.batches.size(), 2u);
    EXPECT_EQ(g.batches[0].kind, paImmediateRenderInstance::kTriangleStrip);
    ASSERT_EQ(g.batches[0].count, 6u);
    // The line's vertices follow the fill's six, and its batch is drawn second, so the line lies
    // on top of the fill.
    EXPECT_EQ(g.batches[1].first, 6u);
    EXPECT_EQ(g.batches[1].count, 6u);
    for (size_t i = 0; i < points.size(); ++i) {
        expectAt(g.vertices[2 * i], ndc(points[i].x, 700.0f), "baseline");
        expectAt(g.vertices[2 * i + 1], ndc(points[i].x, points[i].y), "point");
        EXPECT_EQ(g.vertices[2 * i].u, float(i) * 0.5f);
        // The fill keeps the same v at the baseline and at the point, so the texture does not
        // change down its height.
        EXPECT_EQ(g.vertices[2 * i].v, 0.499999f);
        EXPECT_EQ(g.vertices[2 * i + 1].v, 0.499999f);
        EXPECT_EQ(g.vertices[2 * i].colour[3], 0.5f) << "the fill's colour";
        EXPECT_EQ(g.vertices[6 + 2 * i].colour[3], 1.0f) << "the line's colour";
    }
}

TEST_F(LineGraph, EmptyOrCoincidentPointsStayFinite)
{
    paGraphGeometry g;
    CLineGraphRenderer::buildGeometry(g, {}, 0.0f, 4.0f, kLine, kFill);
    EXPECT_TRUE(g.batches.empty());
    // Equal neighbours give a direction of length 0, and dividing by it would make NaN. No point
    // is dropped: 4 points * 2 vertices * 2 for fill and line = 16.
    CLineGraphRenderer::buildGeometry(g, {{10, 10}, {10, 10}, {10, 10}, {50, 50}}, 0.0f, 4.0f, kLine, kFill);
    ASSERT_EQ(g.vertices.size(), 16u);
    for (const paGraphVertex& v : g.vertices)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u));
}

// ---- radar shapes -------------------------------------------------------------------------

vec2 radarNdc(float x, float y) { return {x * (1.0f / 1280.0f) * 2.0f - 1.0f, 1.0f - y * (1.0f / 720.0f) * 2.0f}; }

TEST_F(RadarGraph, SetPointGlidesOverOneSecondAndLandsExactly)
{
    CRadarGraphShape shape(3);
    // Corners begin at (0, 0), so half a second of the one-second glide puts this one at exactly
    // half the target.
    const vec2 target(300.3f, 200.7f);
    shape.setPoint(1, target);
    shape.update(0.5f);
    EXPECT_EQ(shape.currentPoints()[1].x, target.x * 0.5f);
    EXPECT_EQ(shape.progress()[1], 0.5f);
    shape.update(0.5f);
    // Compared without tolerance: at the end the corner has to be the target itself, not a sum
    // that rounds close to it.
    EXPECT_EQ(shape.currentPoints()[1], target);
    for (int i = 0; i < 3; ++i)
        shape.update(0.25f);
    EXPECT_EQ(shape.currentPoints()[1], target) << "more updates keep it there";
    EXPECT_EQ(shape.progress()[1], 1.0f);
    EXPECT_EQ(shape.currentPoints()[0], vec2(0.0f, 0.0f)) << "the other corners stay";

    // A new target starts from where the corner is drawn now.
    shape.setPoint(1, vec2(0.0f, 0.0f));
    // setPoint takes the drawn place as the new start and begins the glide again, so 0.25 s back
    // towards (0, 0) leaves 0.75 of the old target.
    EXPECT_EQ(shape.startPoints()[1], target);
    shape.update(0.25f);
    EXPECT_NEAR(shape.currentPoints()[1].x, target.x * 0.75f, 1e-4f);
    // A NaN added to the progress would stay there and spoil every later position, so the step
    // must not get through.
    shape.update(std::nanf(""));
    EXPECT_TRUE(std::isfinite(shape.currentPoints()[1].x)) << "a NaN step holds at the start";
}

TEST_F(RadarGraph, SetColour4ubClampsEachChannel)
{
    CRadarGraphShape shape(0);
    expectColour(shape.colour, 1.0f, 0.0f, 0.0f, 1.0f);
    // Values are held to 0 to 255 before the division: 300 counts as 255 and -5 as 0. Cut down to
    // a byte instead, 300 would turn into 44.
    shape.setColour4ub(300, -5, 128, 255);
    expectColour(shape.colour, 1.0f, 0.0f, 128.0f / 255.0f, 1.0f);
    // 256 is the nearest value that would wrap to 0 in a byte; it has to give the full 1.0.
    shape.setColour4ub(256, 0, 255, 0);
    expectColour(shape.colour, 1.0f, 0.0f, 1.0f, 0.0f);
}

// A square of side 100 at (100, 100), snapped.
CRadarGraphShape square(float lineWidth)
{
    CRadarGraphShape shape(4);
    // The width is set before the snap, because the outline is built from it at that moment.
    shape.lineWidth = lineWidth;
    const vec2 corners[4] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    for (int i = 0; i < 4; ++i)
        shape.setPoint(i, corners[i]);
    // Without the snap the corners would still be at their start and need a second of updates to
    // arrive.
    shape.snapToShape();
    return shape;
}

TEST_F(RadarGraph, OutlineHasTwoVerticesACornerAlongBothNeighbours)
{
    CRadarGraphShape shape = square(5.0f);
    // Each corner gives two vertices, the first moved by lineWidth towards both neighbours, the
    // second the same way back: (100, 100) becomes (105, 105) and (95, 95). These comparisons are
    // exact, and as ndc divides where radarNdc multiplies by reciprocals, the two may round
    // differently and are not interchangeable here.
    const std::vector<vec2>& outline = shape.outline();
    ASSERT_EQ(outline.size(), 8u);
    // Corner 0: the previous corner is below it, the next to its right.
    EXPECT_EQ(outline[0], radarNdc(105.0f, 105.0f));
    EXPECT_EQ(outline[1], radarNdc(95.0f, 95.0f));
    EXPECT_EQ(outline[4], radarNdc(195.0f, 195.0f)) << "corner 2 points inwards too";
    EXPECT_EQ(outline[5], radarNdc(205.0f, 205.0f));

    // lineWidth shows at the next rebuild only.
    shape.lineWidth = 10.0f;
    EXPECT_EQ(shape.outline()[0], radarNdc(105.0f, 105.0f));
    // A step of 0 moves no corner but still rebuilds the outline, now with 10: 100 + 10 = 110.
    shape.update(0.0f);
    EXPECT_EQ(shape.outline()[0], radarNdc(110.0f, 110.0f));
}

TEST_F(RadarGraph, FillAndOutlineBatches)
{
    CRadarGraphShape shape = square(5.0f);
    shape.setColour4ub(255, 255, 255, 200);
    shape.setCentre(vec2(150.0f, 150.0f));
    shape.fillAlpha = 0.5f;
    shape.outlineAlpha = 0.25f;
    paGraphGeometry g;
    shape.buildGeometry(g);
    ASSERT_EQ(g.batches.size(), 2u);
    EXPECT_EQ(g.batches[0].kind, paImmediateRenderInstance::kTriangles);
    // Four triangles of 3 vertices make the fill's 12; four edges of 4 vertices make the outline's
    // 16.
    EXPECT_EQ(g.batches[0].count, 12u);
    EXPECT_EQ(g.batches[1].kind, paImmediateRenderInstance::kQuads);
    EXPECT_EQ(g.batches[1].count, 16u);
    const float alpha = 200.0f / 255.0f;
    // Fill: corner k, corner k + 1, the centre; the last closes to the first.
    const std::vector<vec2>& o = shape.outline();
    for (size_t k = 0; k < 4; ++k) {
        const paGraphVertex* t = &g.vertices[3 * k];
        // The two outline vertices lie equally far on either side of the corner, so their middle
        // is the corner: (105 + 95) / 2 = 100.
        const vec2 a = (o[2 * k] + o[2 * k + 1]) * 0.5f;
        const vec2 b = (o[2 * ((k + 1) % 4)] + o[2 * ((k + 1) % 4) + 1]) * 0.5f;
        EXPECT_EQ(vec2(t[0].x, t[0].y), a) << k;
        EXPECT_EQ(vec2(t[1].x, t[1].y), b) << k;
        EXPECT_EQ(vec2(t[2].x, t[2].y), radarNdc(150.0f, 150.0f)) << k;
        EXPECT_EQ(t[0].v, 0.499999f);
        EXPECT_EQ(t[2].v, 0.500001f);
        EXPECT_EQ(t[2].u, (t[0].u + t[1].u) * 0.5f);
        // Fill and outline each multiply the colour's alpha by a factor of their own: 200 / 255 *
        // 0.5 here, times 0.25 for the outline.
        EXPECT_EQ(t[0].colour[3], alpha * 0.5f);
    }
    // Outline: vertices 2k, 2k + 2, 2k + 3, 2k + 1.
    const paGraphVertex* q = &g.vertices[12 + 4 * 3];
    // This is the last quad, behind the 12 fill vertices and three quads of 4. With k = 3 its end
    // corner wraps round to corner 0, which gives outline vertices 6, 0, 1 and 7.
    EXPECT_EQ(vec2(q[0].x, q[0].y), o[6]);
    EXPECT_EQ(vec2(q[1].x, q[1].y), o[0]) << "the last edge closes to the first corner";
    EXPECT_EQ(vec2(q[2].x, q[2].y), o[1]);
    EXPECT_EQ(vec2(q[3].x, q[3].y), o[7]);
    EXPECT_EQ(q[0].v, 0.0f);
    EXPECT_EQ(q[1].v, 0.0f);
    EXPECT_EQ(q[2].v, 1.0f);
    EXPECT_EQ(q[3].v, 1.0f);
    EXPECT_EQ(q[0].colour[3], alpha * 0.25f);

    shape.fillAlpha = 0.0f;
    shape.outlineAlpha = 0.0f;
    // The geometry still holds the first build, which has to go before emptiness can mean
    // anything.
    g.clear();
    shape.buildGeometry(g);
    EXPECT_TRUE(g.vertices.empty()) << "no fill and no outline add no vertices";
}

TEST_F(RadarGraph, CornersOnOneLineOrAtOnePointStayFinite)
{
    // Seen from the middle corner the neighbours lie in opposite directions, and the two moves
    // cancel out: (-1, 0) + (1, 0) = (0, 0).
    CRadarGraphShape shape(3);
    shape.setPoint(0, vec2(0, 0));
    shape.setPoint(1, vec2(50, 0));
    shape.setPoint(2, vec2(100, 0));
    shape.snapToShape();
    // A lone corner is its own neighbour on both sides, so each direction has length 0 and must
    // not be divided by.
    CRadarGraphShape single(1);
    single.snapToShape();
    for (const CRadarGraphShape* s : {&shape, &single})
        for (const vec2& v : s->outline())
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    // The middle corner's neighbours lie on one line with it: both fall on it.
    EXPECT_EQ(shape.outline()[2], radarNdc(50.0f, 0.0f));
}

TEST_F(LineGraph, BuildsItsSceneAndDrawsFillThenLine)
{
    ASSERT_EQ(run(R"(
        graph = native.CLineGraphRenderer(engine, "stats", 8, "graphs/line")
        graph:renderTable(ri, { native.vec2(0, 100), native.vec2(640, 50), native.vec2(1280, 200) }, 700, 4,
                          native.vec4(0, 1, 0, 1), native.vec4(0, 0, 1, 0.5), native.vec2(0, 0), native.vec2(1, 1))
    )"),
              "");
    auto* graph = global<CLineGraphRenderer>("graph", &g_CLineGraphRendererClassInfo);
    ASSERT_NE(graph, nullptr);
    EXPECT_NE(PDatabase::findByName("stats_database"), nullptr);
    ASSERT_NE(graph->scene().shaderInstance(), nullptr);
    ASSERT_NE(graph->scene().texture(), nullptr);
    // Room for 8 points, each with two vertices in the fill and two in the line: 8 * 4 = 32.
    EXPECT_EQ(graph->scene().immediate()->getCapacity(), 32u);
    ASSERT_EQ(draws().size(), 2u);
    EXPECT_EQ(draws()[0].primitive, gfx::Primitive::TriangleStrip);
    // A strip of 6 vertices makes 4 triangles, for the fill and for the line alike.
    EXPECT_EQ(draws()[0].primitiveCount, 4u);
    EXPECT_EQ(draws()[1].primitiveCount, 4u);
    EXPECT_EQ(graph->scene().immediate()->getFrameVertexCount(), 12u);
    // Drawn over whatever the target holds, both windings.
    const PShaderGroupPass& pass = graph->scene().shaderInstance()->getShaderGroup()->getPass(0);
    EXPECT_EQ(graph->scene().shaderInstance()->getShaderGroup()->getPassCount(), 1);
    // The flag says that the pass sets this state itself, and the 0 beside it is the setting: off.
    // Without the flag the 0 would say nothing about what is in force.
    EXPECT_TRUE(pass.flags & PShaderGroupPass::kDepthTest);
    EXPECT_EQ(pass.depthTestEnable, 0);
    EXPECT_TRUE(pass.flags & PShaderGroupPass::kCullFace);
    EXPECT_EQ(pass.cullFaceType, 0);

    // An empty table draws nothing; dispose twice is harmless, and the
    // scene's name is free again.
    device()->recorder().clear();
    EXPECT_EQ(run(R"(graph:renderTable(ri, {}, 0, 4, native.vec4(0, 1, 0, 1), native.vec4(0, 0, 1, 1), native.vec2(0, 0), native.vec2(1, 1)))"),
              "");
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(run("graph:dispose() graph:dispose()"), "");
    EXPECT_EQ(PDatabase::findByName("stats_database"), nullptr);
    // A disposed renderer stays a valid Lua object, and using it raises an error that names the
    // cause.
    EXPECT_NE(run(R"(graph:renderTable(ri, { native.vec2(0, 0) }, 0, 4, native.vec4(1, 1, 1, 1), native.vec4(1, 1, 1, 1),
                                       native.vec2(0, 0), native.vec2(1, 1)))")
                  .find("disposed"),
              std::string::npos);
    EXPECT_EQ(run(R"(again = native.CLineGraphRenderer(engine, "stats", 8, "graphs/line"))"), "");
}

TEST_F(LineGraph, CollectionReleasesTheSceneAsDisposeDoes)
{
    ASSERT_EQ(run(R"(
        local line = native.CLineGraphRenderer(engine, "dropped", 4, "graphs/line")
        local radar = native.CRadarGraphRenderer(engine, "droppedRadar", 2, 2, "graphs/line")
    )"),
              "");
    EXPECT_NE(PDatabase::findByName("dropped_database"), nullptr);
    // Both renderers were locals of a finished chunk, so nothing reaches them any more. The second
    // pass takes what the first one's finalizers let go.
    ASSERT_EQ(run("collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(PDatabase::findByName("dropped_database"), nullptr);
    EXPECT_EQ(PDatabase::findByName("droppedRadar_database"), nullptr);
    EXPECT_EQ(PDatabase::findByName("dropped_immediate"), nullptr);
    EXPECT_EQ(run(R"(again = native.CLineGraphRenderer(engine, "dropped", 4, "graphs/line"))"), "")
        << "the name is free again";
}

TEST_F(LineGraph, AFrameNeverPassesTheBatchRoom)
{
    // Room for two points (8 vertices): the fill of three fits, the line no longer.
    ASSERT_EQ(run(R"(
        graph = native.CLineGraphRenderer(engine, "small", 2, "graphs/line")
        graph:renderTable(ri, { native.vec2(0, 100), native.vec2(640, 50), native.vec2(1280, 200) }, 700, 4,
                          native.vec4(0, 1, 0, 1), native.vec4(0, 0, 1, 0.5), native.vec2(0, 0), native.vec2(1, 1))
    )"),
              "");
    auto* graph = global<CLineGraphRenderer>("graph", &g_CLineGraphRendererClassInfo);
    ASSERT_NE(graph, nullptr);
    // The fill takes 6 of the 8 vertices and the line needs 6 more with 2 left. It is left out
    // whole rather than cut short.
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_LE(graph->scene().immediate()->getFrameVertexCount(), 8u);
}

TEST_F(LineGraph, ScriptMistakesOfBothRenderersAreLuaErrors)
{
    struct Case {
        const char* code;
        const char* error;
    };
    // Each error is only a part of the message to look for. In the "huge" case the product is 2 to
    // the power 40, which would wrap to 0 in 32 bits, so the limit has to be tested on a wider
    // number. With 3 corners the valid indices are 0 to 2, and both neighbours of that range are
    // tried.
    const Case cases[] = {
        {R"(native.CLineGraphRenderer(engine, "clash", 4, "graphs/line") native.CLineGraphRenderer(engine, "clash", 4, "x"))",
         "a scene named \"clash_database\" exists already"},
        {R"(native.CRadarGraphRenderer(engine, "twice", 2, 2, "graphs/line")
            native.CRadarGraphRenderer(engine, "twice", 2, 2, "graphs/line"))",
         "exists already"},
        {R"(native.CLineGraphRenderer(engine, "neg", -1, "graphs/line"))", "maxPoints"},
        {R"(native.CRadarGraphRenderer(engine, "huge", 1048576, 1048576, "graphs/line"))", "vertices a frame"},
        {R"(local g = native.CLineGraphRenderer(engine, "bad", 4, "graphs/line")
            g:renderTable(ri, { native.vec2(0, 0), 5 }, 0, 4, native.vec4(1, 1, 1, 1), native.vec4(1, 1, 1, 1), native.vec2(0, 0), native.vec2(1, 1)))",
         "entry [2] is not a vec2"},
        {R"(native.CRadarGraphShape(3):setPoint(3, native.vec2(1, 1)))", "corner 3 is outside 0 to 2"},
        {R"(native.CRadarGraphShape(3):setPoint(-1, native.vec2(1, 1)))", "outside 0 to 2"},
        {R"(native.CRadarGraphShape(-2))", "corner count"},
        {R"(native.CRadarGraphRenderer(engine, "shapes", 2, 2, "graphs/line"):addShape(native.vec2(0, 0)))", "CRadarGraphShape"},
    };
    // All cases run in one Lua state, where an earlier renderer may not be collected yet, so every
    // case needs scene names of its own.
    for (const Case& c : cases) {
        const std::string error = run(c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << "\n -> " << error;
    }
}

TEST_F(RadarGraph, RendererAdvancesAndDrawsItsShapesInOrder)
{
    ASSERT_EQ(run(R"(
        radar = native.CRadarGraphRenderer(engine, "radar", 6, 8, "graphs/line")
        radar:render(ri)
        a = native.CRadarGraphShape(3)
        b = native.CRadarGraphShape(4)
        b.fillAlpha = 0.5
        radar:addShape(a)
        radar:addShape(b)
        radar:addShape(a)
        a:setPoint(0, native.vec2(640, 360))
        radar:update(0.25)
    )"),
              "");
    EXPECT_TRUE(draws().empty()) << "no shapes, no draw";
    auto* radar = global<CRadarGraphRenderer>("radar", &g_CRadarGraphRendererClassInfo);
    auto* a = global<CRadarGraphShape>("a", &g_CRadarGraphShapeClassInfo);
    auto* b = global<CRadarGraphShape>("b", &g_CRadarGraphShapeClassInfo);
    ASSERT_TRUE(radar && a && b);
    // Six shapes of eight corners at 4 vertices a corner: 6 * 8 * 4 = 192.
    EXPECT_EQ(radar->scene().immediate()->getCapacity(), 192u);
    // The list keeps duplicates, and update walks all its entries: two steps of 0.25 make 0.5.
    EXPECT_EQ(a->progress()[0], 0.5f) << "a shape listed twice moves twice";
    EXPECT_EQ(radar->shapes(), (std::vector<CRadarGraphShape*>{a, b, a}));

    ASSERT_EQ(run("radar:render(ri)"), "");
    // a: outline; b: fill and outline; a again.
    ASSERT_EQ(draws().size(), 4u);
    // Quads are recorded as triangles, two for each, so three edges count 6 and the four of b
    // count 8.
    EXPECT_EQ(draws()[0].primitiveCount, 6u) << "three outline quads";
    EXPECT_EQ(draws()[1].primitiveCount, 4u) << "four fill triangles";
    EXPECT_EQ(draws()[2].primitiveCount, 8u);
    // In drawing order: a's 3 edges * 4, b's 4 fill triangles * 3, b's 4 edges * 4, and a again,
    // 52 in all.
    EXPECT_EQ(radar->scene().immediate()->getFrameVertexCount(), 12u + 12u + 16u + 12u);

    // One call takes out only the first entry of a, leaving b and the second a. Removing a shape
    // that was never added changes nothing.
    ASSERT_EQ(run("radar:removeShape(a) radar:removeShape(native.CRadarGraphShape(2))"), "");
    EXPECT_EQ(radar->shapes(), (std::vector<CRadarGraphShape*>{b, a}));
    // A shape the script let go drops out of the list.
    ASSERT_EQ(run("b = nil collectgarbage() collectgarbage() radar:update(0.1)"), "");
    // The renderer's list does not keep a shape alive. From here on the C++ pointer b must not be
    // used, as its object has been collected.
    EXPECT_EQ(radar->shapes(), (std::vector<CRadarGraphShape*>{a}));
    EXPECT_EQ(run("radar:dispose() radar:dispose()"), "");
    EXPECT_NE(run("radar:render(ri)").find("disposed"), std::string::npos);
}

TEST_F(RadarGraph, ShapePropertiesReachScripts)
{
    ASSERT_EQ(run(R"(
        s = native.CRadarGraphShape(2)
        s:setColour4ub(300, -5, 128, 255)
        c = s.colour
        s.lineWidth = 2
        s.outlineAlpha = 0.5
        s:setCentre(native.vec2(640, 360))
        s:setPoint(1, native.vec2(10, 20))
        s:snapToShape()
    )"),
              "");
    auto* s = global<CRadarGraphShape>("s", &g_CRadarGraphShapeClassInfo);
    ASSERT_NE(s, nullptr);
    expectColour(s->colour, 1.0f, 0.0f, 128.0f / 255.0f, 1.0f);
    EXPECT_EQ(s->lineWidth, 2.0f);
    EXPECT_EQ(s->outlineAlpha, 0.5f);
    // The centre is stored in device coordinates, 640 / 1280 * 2 - 1 = 0, while the corners below
    // stay in pixels.
    EXPECT_EQ(s->centre(), vec2(0.0f, 0.0f));
    EXPECT_EQ(s->currentPoints()[1], vec2(10.0f, 20.0f));
    EXPECT_EQ(run("assert(c.x == 1 and c.y == 0 and c.w == 1)"), "");
}

} // namespace

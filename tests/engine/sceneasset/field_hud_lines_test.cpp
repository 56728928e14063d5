// Lines and dots on the field: the ribbon each shape makes (edges, texture
// v, colours, the transparent joins of the one strip), the shaders' matrix,
// the order of the default and own-shader batches, the switch, and scripts
// that misuse the shapes.
#include "engine/core/math/paMatrix.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/frame/CFieldHudLines.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::GroupDesc;
using tvtest::render::HeadlessBackEnd;
using tvtest::render::SceneKit;

constexpr float kPi = 3.14159265358979f;

// The two groups have the same three parameters, the ones the line renderer writes and the render
// test reads back: the matrix, the depth bias and the length of the line.
GroupDesc lineGroup(const char* name)
{
    GroupDesc desc;
    desc.name = name;
    desc.translucent = true;
    desc.parameters = {{"ImmediateModeMatrix", "float4x4"}, {"ZBias", "float"}, {"LineLength", "float"}};
    return desc;
}

// Two translucent shader groups made in the scene kit are handed to a CDatabase, from which the
// line renderer instances its shaders. Most tests need no device, as the edges and the strip are
// plain vertex data.
class FieldHudLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(kit.group(lineGroup("fieldline")), nullptr);
        ASSERT_NE(kit.group(lineGroup("glowline")), nullptr);
        // Adopted after both groups exist, so they can be found by name through this database.
        shaders->adoptDatabase(kit.database()->getHandle());
        camera = kit.camera();
        kit.settle();
    }
    void TearDown() override
    {
        // The database is a raw pointer and is ended here by hand. By now the test's local line
        // objects, which use its shaders, are already destroyed.
        shaders->unload();
        shaders->destroy();
    }
    // Without a render interface: enough to build shapes and vertices.
    CFieldHudLines make() { return CFieldHudLines(nullptr, shaders, "fieldline"); }
    // Builds the vertices of the default batch with an identity camera matrix, so results can be
    // compared with the coordinates that were put in.
    std::vector<paHudVertex> strip(paFieldHudLines& lines, float yOffset = 0.02f)
    {
        std::vector<paHudVertex> out;
        float identity[16];
        setIdentityMatrix(identity);
        lines.buildDefaultBatch(out, yOffset, identity, nullptr);
        return out;
    }
    float parameter(PShaderInstance* shader, const char* name, int32_t element = 0)
    {
        const int32_t index = shader->findParameter(name, 0, nullptr);
        const PShaderParameterValue* value = index >= 0 ? shader->getParameterValue(index) : nullptr;
        // A missing parameter gives NAN, which compares unequal to everything, so a wrong name
        // fails the test instead of passing as 0.
        return value ? value->value.matrix[element] : NAN;
    }

    SceneKit kit{"hudShaders"};
    CDatabase* shaders = new CDatabase(CDatabase::kLoadBind);
    PCameraNode* camera = nullptr;
};

// Shapes lie in the ground plane, so a point has x and z and no height.
void expectPoint(const paHudPoint& p, float x, float z, const std::string& what)
{
    EXPECT_NEAR(p.x, x, 1e-5f) << what;
    EXPECT_NEAR(p.z, z, 1e-5f) << what;
}

TEST_F(FieldHudLines, ThreePointLineEdgesAndLength)
{
    CFieldHudLine line(3);
    line.setHalfWidth(0.1f);
    line.setControlPoint(0, 0, 0);
    line.setControlPoint(1, 1, 0);
    line.setControlPoint(2, 3, 0);
    line.setControlPoint(3, 9, 9); // index = count: ignored
    EXPECT_EQ(line.getControlPointCount(), 3);
    line.buildEdges();
    // Two edges per point, half a width to either side. For a line along +x the first edge lies at
    // +z and the second at -z.
    const float want[6][2] = {{0, 0.1f}, {0, -0.1f}, {1, 0.1f}, {1, -0.1f}, {3, 0.1f}, {3, -0.1f}};
    for (int k = 0; k < 6; ++k)
        expectPoint(line.getEdges()[size_t(k)], want[k][0], want[k][1], "edge " + std::to_string(k));
    // The texture v runs one segment behind. Points at x = 0, 1 and 3 get 0, 0 and 1: the last
    // point has the length of the first segment, and the final segment of 2 is not added.
    const float v[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(line.getTexCoords()[2 * size_t(i)].z, v[i]) << i;
        EXPECT_FLOAT_EQ(line.getTexCoords()[2 * size_t(i) + 1].x, 1.0f) << i;
    }
    // The length is the v of the last point, so 1 here and not the geometric 3.
    EXPECT_FLOAT_EQ(line.getLength(), 1.0f);
    EXPECT_FALSE(line.isChanged());
    // Width alone does not rebuild.
    line.setHalfWidth(0.5f);
    // The build is skipped because a new width does not mark the line as changed. The edge stays
    // at 0.1 until something else, such as a moved point, marks it.
    line.buildEdges();
    expectPoint(line.getEdges()[0], 0, 0.1f, "edges kept");
}

TEST_F(FieldHudLines, CircleArcAndBorderPoints)
{
    CFieldHudLine circle(4);
    // The last argument is the direction of angle 0, here +z. Four points are a quarter turn
    // apart, going towards +x, and the first is not repeated because the loop flag closes the
    // ring.
    circle.setCircle(0, 0, 2, vec2(0, 1));
    EXPECT_TRUE(circle.loop);
    const float ring[4][2] = {{0, 2}, {2, 0}, {0, -2}, {-2, 0}};
    for (int i = 0; i < 4; ++i)
        expectPoint(circle.getControlPoints()[size_t(i)], ring[i][0], ring[i][1], "circle " + std::to_string(i));

    // Arc: radial ribbon, v the running sum of the angles (0, 0, pi/4).
    CFieldHudLine arc(3);
    arc.setHalfWidth(0.1f);
    // Set beforehand so that the check below shows setArc clearing it.
    arc.loop = true;
    arc.setArc(1, 1, 0, kPi / 2, 1, vec2(0, 1));
    EXPECT_FALSE(arc.loop);
    // setArc has computed the edges itself, so there is nothing left for buildEdges to do.
    EXPECT_FALSE(arc.isChanged());
    // Centre (1, 1) plus radius 1 along +x after the quarter turn. The edges lie on the same rays
    // at radius 0.9 and 1.1.
    expectPoint(arc.getControlPoints()[2], 2, 1, "arc end");
    expectPoint(arc.getEdges()[0], 1, 1.9f, "arc inner edge");
    expectPoint(arc.getEdges()[1], 1, 2.1f, "arc outer edge");
    expectPoint(arc.getEdges()[5], 2.1f, 1, "last outer edge");
    EXPECT_NEAR(arc.getTexCoords()[2].z, 0.0f, 1e-6f);
    // Three points over a quarter turn are pi/4 apart. As with a straight line, v lags by one
    // step, so the last point has one step and not two. The sum is of angles, not distances.
    EXPECT_NEAR(arc.getTexCoords()[4].z, kPi / 4, 1e-6f);
    EXPECT_NEAR(arc.getLength(), kPi / 4, 1e-6f);

    // Arc frame of 4 points: cap, two arc points, cap; fw = 0.2.
    CFieldHudLine frame(4);
    frame.setHalfWidth(0.1f);
    // Radii are inner, then outer. The caps sit at radius 1 and the arc points at radius 2, and
    // the full width fw = 2 x 0.1 moves the outer edges.
    frame.setArcFrame(0, 0, 0, kPi / 2, 1, 2, vec2(0, 1));
    expectPoint(frame.getEdges()[0], 0, 1, "first cap");
    expectPoint(frame.getEdges()[1], -0.2f, 1, "first cap along t(start)");
    // First arc point (0, 2): outward by fw, then along t(start).
    expectPoint(frame.getEdges()[3], -0.2f, 2.2f, "first arc edge");
    // Last arc point (2, 0): outward by fw, back along t(end) = (0, 1).
    expectPoint(frame.getEdges()[5], 2.2f, -0.2f, "last arc edge");
    expectPoint(frame.getEdges()[6], 1, 0, "last cap");
    expectPoint(frame.getEdges()[7], 1, -0.2f, "last cap against t(end)");
    EXPECT_NEAR(frame.getLength(), kPi, 1e-5f) << "0 + 0 + pi/2 + pi/2";

    // Border of 4 points: outer run then inner run back, corners moved.
    CFieldHudLine border(4);
    border.setHalfWidth(0.05f);
    // The radii come in the opposite order to setArcFrame: outer 2 first, then inner 1. Two points
    // run out along the outer arc and two come back along the inner one, so the shape is closed as
    // a loop with fw = 0.1.
    border.setArcBorder(0, 0, 0, kPi / 2, 2, 1, vec2(0, 1));
    EXPECT_TRUE(border.loop);
    expectPoint(border.getControlPoints()[0], 0, 2, "outer start");
    expectPoint(border.getControlPoints()[1], 2, 0, "outer end");
    expectPoint(border.getControlPoints()[2], 1, 0, "inner end");
    expectPoint(border.getControlPoints()[3], 0, 1, "inner start");
    // Pair 0: (point - fw u) + fw t(start) = (0, 1.9) + (-0.1, 0).
    expectPoint(border.getEdges()[0], -0.1f, 1.9f, "outer start corner");
    // Pair 3: (point + fw u) + fw t(start).
    expectPoint(border.getEdges()[6], -0.1f, 1.1f, "inner start corner");
    EXPECT_NEAR(border.getLength(), 3 * kPi / 2, 1e-5f) << "start + 3 steps";
}

TEST_F(FieldHudLines, GradientsAndColourFallback)
{
    const vec4 red(1, 0, 0, 1), blue(0, 0, 1, 1);
    CFieldHudLine line(3);
    // Colours are stored per edge vertex: three points give six entries, and both edges of a point
    // share one colour. Edge 2 belongs to the middle point at position 0.5, halfway between red
    // and blue.
    line.setColourGradient({red, blue});
    ASSERT_EQ(line.getColours().size(), 6u);
    const vec4 mid = line.edgeColour(2);
    EXPECT_FLOAT_EQ(mid.x, 0.5f);
    EXPECT_FLOAT_EQ(mid.z, 0.5f);
    EXPECT_FLOAT_EQ(mid.w, 1.0f);
    EXPECT_FLOAT_EQ(line.edgeColour(5).z, 1.0f);
    // Positions below 0 extrapolate from the first two colours; beyond the
    // end the last colour holds.
    EXPECT_FLOAT_EQ(CFieldHudLine::gradientColour({red, blue}, -1.0f).x, 2.0f);
    // At -1 the first two colours extrapolate to red 1 - (0 - 1) = 2, without clamping. At 7 the
    // result is the last colour, blue.
    EXPECT_FLOAT_EQ(CFieldHudLine::gradientColour({red, blue}, 7.0f).z, 1.0f);
    // NAN must not turn into a wild index: it yields the first colour.
    EXPECT_FLOAT_EQ(CFieldHudLine::gradientColour({red, blue}, NAN).x, CFieldHudLine::gradientColour({red}, 0).x)
        << "any position picks an entry";
    // A count change leaves the per-vertex list short: the first colour serves.
    line.setControlPointCount(5);
    // Five points need ten colours, but the list still has six. Edge 9 lies beyond it and gets the
    // first colour, red.
    EXPECT_EQ(line.getColours().size(), 6u);
    EXPECT_FLOAT_EQ(line.edgeColour(9).x, 1.0f);
    CFieldHudLine plain(2);
    EXPECT_FLOAT_EQ(plain.edgeColour(3).y, 1.0f) << "white without colours";
}

// An open line of n points takes 2n + 3 vertices: a transparent copy of the first edge, the 2n
// edges, the last edge again and a transparent copy of it. A loop adds its first two edges once
// more, 2n + 5. A dot with n rim points takes 2n + 3, alternating centre and rim.
TEST_F(FieldHudLines, StripTable)
{
    struct Case {
        const char* name;
        std::function<void(paFieldHudLines&)> build;
        size_t vertices;
        std::function<void(const std::vector<paHudVertex>&)> check;
    };
    const auto colourOf = [](const paHudVertex& v) { return vec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]); };
    const Case cases[] = {
        {"open line", [](paFieldHudLines& l) {
             // Point 0 is never set and stays at the origin. With three points the strip has 2 x 3
             // + 3 = 9 vertices.
             CFieldHudLine* line = l.addLine(3);
             line->setHalfWidth(0.1f);
             line->setControlPoint(1, 1, 0);
             line->setControlPoint(2, 3, 0);
             line->setColour(vec4(0, 1, 0, 0.5f));
             line->alpha = 0.5f;
         },
         9, [&](const std::vector<paHudVertex>& s) {
             // Each shape begins and ends with alpha 0, so the triangles joining it to its
             // neighbours in the one strip stay invisible.
             EXPECT_EQ(colourOf(s[0]).w, 0.0f) << "transparent join first";
             EXPECT_FLOAT_EQ(s[0].position[2], 0.1f);
             EXPECT_FLOAT_EQ(s[1].position[1], 0.02f) << "ground vertices at yOffset";
             // Colour alpha 0.5 times line alpha 0.5 makes 0.25.
             EXPECT_FLOAT_EQ(s[1].colour[3], 0.25f) << "alpha times the line's alpha";
             EXPECT_FLOAT_EQ(s[6].position[0], 3.0f);
             EXPECT_FLOAT_EQ(s[6].v, 1.0f);
             EXPECT_FLOAT_EQ(s[7].position[2], -0.1f) << "the last edge twice";
             EXPECT_FLOAT_EQ(s[8].colour[3], 0.0f);
         }},
        {"loop", [](paFieldHudLines& l) {
             l.addLine(4)->setCircle(0, 0, 2, vec2(0, 1));
         },
         13, [](const std::vector<paHudVertex>& s) {
             // Vertices 1 to 8 are the four edge pairs, so 9 and 10 repeat the first pair to close
             // the ring.
             EXPECT_EQ(s[9].position[0], s[1].position[0]) << "edge 0 again";
             EXPECT_EQ(s[10].u, 1.0f) << "edge 1 again";
         }},
        {"dot", [](paFieldHudLines& l) {
             // Five rim points make four steps, so the second lies a quarter turn on, at x = 1 +
             // 0.5, and the last falls on the first again.
             CFieldHudDot* dot = l.addDot(5);
             dot->position = {1, 2};
             dot->radius = 0.5f;
             dot->colour = vec4(1, 1, 0, 1);
         },
         13, [](const std::vector<paHudVertex>& s) {
             EXPECT_FLOAT_EQ(s[1].position[0], 1.0f) << "centre";
             EXPECT_FLOAT_EQ(s[2].position[2], 2.5f) << "rim at angle 0";
             EXPECT_FLOAT_EQ(s[1].u, 0.5f);
             EXPECT_FLOAT_EQ(s[4].position[0], 1.5f) << "rim at a quarter turn";
             EXPECT_FLOAT_EQ(s[3].v, 0.25f);
         }},
        {"hidden and own-shader shapes stay out", [](paFieldHudLines& l) {
             l.addLine(3)->alpha = 0.0f;
             l.addDot(3)->alpha = -1.0f;
             // Having an own shader instance, even one that is the default, takes a line out of
             // the default batch. Together with the alphas of 0 and below, no vertices remain.
             CFieldHudLine* own = l.addLine(2);
             own->customShaderInstance.reset(l.getDefaultShaderInstance());
         },
         0, nullptr},
        {"two lines and a dot join into one strip", [](paFieldHudLines& l) {
             // 2 x 2 + 3 = 7 for the line, 7 for the dot and 2 x 3 + 5 = 11 for the loop, with no
             // vertices shared between them.
             l.addLine(2);
             l.addDot(2);
             l.addLine(3)->loop = true;
         },
         7 + 7 + 11, nullptr},
        {"screen aligned", [](paFieldHudLines& l) {
             CFieldHudLine* line = l.addLine(2);
             line->setHalfWidth(0.5f);
             line->setControlPoint(1, 0, 2);
             // The ribbon is now placed around this anchor in the camera's plane. Its first edge
             // at x = -0.5 runs against the camera's right and lands at 10 + 0.5; the point at z =
             // 2 lands at height 20 + 2. The ground offset is not added.
             line->makeScreenAligned(vec3(10, 20, 30));
         },
         7, [](const std::vector<paHudVertex>& s) {
             // The identity camera: x against its right (x), z up (y).
             EXPECT_FLOAT_EQ(s[1].position[0], 10.5f);
             EXPECT_FLOAT_EQ(s[1].position[1], 20.0f);
             EXPECT_FLOAT_EQ(s[3].position[1], 22.0f);
             EXPECT_FLOAT_EQ(s[3].position[2], 30.0f);
         }},
    };
    for (const Case& c : cases) {
        CFieldHudLines hud = make();
        // Needed by the case that assigns the default instance to a line.
        ASSERT_NE(hud.getRenderer()->getDefaultShaderInstance(), nullptr);
        c.build(*hud.getRenderer());
        const std::vector<paHudVertex> s = strip(*hud.getRenderer());
        // The checks index fixed positions, so a wrong count has to end the test first.
        ASSERT_EQ(s.size(), c.vertices) << c.name;
        if (c.check)
            c.check(s);
    }
}

TEST_F(FieldHudLines, RenderSendsTheMatrixAndDrawsOwnShadersLast)
{
    HeadlessBackEnd gpu;
    CFieldHudLines hud(nullptr, shaders, "fieldline");
    // Made again over the device, so the batch is built on it.
    paFieldHudLines lines(gpu.renderInterface(), shaders, "fieldline");
    // The own-shader line is added first but must be drawn last, so the order seen below comes
    // from the renderer and not from the order of adding.
    CFieldHudLine* own = lines.addLine(3);
    PShaderInstance* glow = lines.instanceShaderFrom(shaders, "glowline", gpu.renderInterface());
    ASSERT_NE(glow, nullptr);
    // An unknown group name yields null, which the caller has to check.
    EXPECT_EQ(lines.instanceShaderFrom(shaders, "noSuchGroup", gpu.renderInterface()), nullptr);
    own->customShaderInstance.reset(glow);
    own->setControlPoint(1, 4, 0);
    own->setControlPoint(2, 4, 3);
    lines.addLine(3)->setControlPoint(2, 1, 1);
    lines.addDot(4);
    FrameTrace trace(gpu.renderInterface(), gpu.device());
    ASSERT_TRUE(gpu.beginScene());
    lines.render(gpu.renderInterface(), camera, false, 0.02f);
    gpu.endScene();
    const std::vector<FrameTrace::Draw> draws = trace.draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].group, "fieldline");
    EXPECT_EQ(draws[1].group, "glowline") << "own-shader lines after the default batch";
    EXPECT_EQ(draws[0].marker, "paFieldHudLines");
    // The line gives 2 x 3 + 3 = 9 vertices and the dot 2 x 4 + 3 = 11. A strip of 20 vertices
    // makes 18 triangles.
    EXPECT_EQ(draws[0].record->primitiveCount, 9u + 11u - 2u) << "one strip of 20 vertices";
    // The own-shader line adds its 9 vertices to the same frame's buffer, outside the default
    // strip.
    EXPECT_EQ(lines.getImmediate()->getFrameVertexCount(), 20u + 9u);
    EXPECT_FLOAT_EQ(parameter(glow, "LineLength"), 4.0f) << "0, 0, then 4 along the line";

    // M = VP x diag(1, -1, 1, 1) x the depth remap, row vectors.
    const float* vp = camera->getViewProjectionMatrix();
    // With row vectors this negates y and makes z' = 0.5 z + 0.5 w, which moves a depth range of
    // -w to w into 0 to w.
    const float flipDepth[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1};
    float want[16];
    multiplyMatrix(want, vp, flipDepth);
    PShaderInstance* base = lines.getDefaultShaderInstance();
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(parameter(base, "ImmediateModeMatrix", i), want[i]) << i;
        EXPECT_FLOAT_EQ(parameter(glow, "ImmediateModeMatrix", i), want[i]) << i;
    }
    EXPECT_EQ(parameter(base, "ZBias"), 0.0f);
    // The reduced list turns y over once more.
    lines.render(nullptr, camera, true, 0.02f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(parameter(base, "ImmediateModeMatrix", i), i % 4 == 1 ? -want[i] : want[i]) << i;
}

TEST_F(FieldHudLines, DisabledOrDisposedDrawsNothing)
{
    HeadlessBackEnd gpu;
    CRenderInterface* none = nullptr;
    CFieldHudLines hud(none, shaders, "fieldline");
    hud.getRenderer()->addLine(3);
    FrameTrace trace(gpu.renderInterface(), gpu.device());
    // The line exists and would give vertices, so the switch alone has to keep the trace empty,
    // down to the debug marker.
    hud.enabled = false;
    EXPECT_FALSE(hud.isVisible());
    ASSERT_TRUE(gpu.beginScene());
    hud.draw(none, camera, false);
    gpu.endScene();
    EXPECT_TRUE(trace.draws().empty());
    EXPECT_TRUE(trace.markers().empty()) << "no marker while disabled";
    hud.enabled = true;
    EXPECT_TRUE(hud.isVisible());
    // Visibility needs the renderer as well as the switch: after dispose it is false although
    // enabled is still true. Drawing and disposing once more must do nothing.
    hud.dispose();
    EXPECT_FALSE(hud.isVisible());
    hud.draw(none, camera, false);
    hud.dispose();
}

TEST_F(FieldHudLines, ScriptsGetErrorsForMisuse)
{
    lua_State* L = sceneLuaState();
    // Scripts receive pointers to objects this test owns, so the globals are cleared before those
    // objects go.
    luaPushObjectPointer(L, &g_CDatabaseClassInfo, shaders);
    lua_setglobal(L, "hudShaders");
    CRenderInterface unopened; // no back end: shaders are made, not prepared
    luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, &unopened);
    lua_setglobal(L, "hudInterface");
    // Bad arguments have to raise a script error: an empty gradient, a position function that
    // returns a string, a negative point count. After hud:dispose() the script still holds the
    // line and the dot, and using either must raise an error instead of reaching a shape that is
    // gone. A second dispose is silent.
    const char* script = R"(
        local hud = native.CFieldHudLines(hudInterface, hudShaders, "fieldline")
        local line = hud:addLine(3)
        line.width = 0.2
        assert(math.abs(line.width - 0.2) < 1e-6)
        line:setColourGradientEx({native.vec4(1, 0, 0, 1), native.vec4(0, 0, 1, 1)}, function(f) return 1 - f end)
        assert(not pcall(function() line:setColourGradient({}) end))
        assert(not pcall(function() line:setColourGradientEx({native.vec4(1, 1, 1, 1)}, function() return "x" end) end))
        local glow = hud:instanceShader(hudShaders, "glowline")
        assert(glow ~= nil and hud:instanceShader(hudShaders, "none") == nil)
        line.customShaderInstance = glow
        local dot = hud:addDot(6)
        dot.position = native.vec2(1, 2)
        assert(dot.position.y == 2)
        assert(not pcall(function() hud:addLine(-1) end))
        hud:dispose()
        local ok, message = pcall(function() line:setControlPoint(0, 1, 1) end)
        assert(not ok, "a line after dispose")
        assert(not pcall(function() return dot.radius end), "a dot after dispose")
        ok, message = pcall(function() hud:addLine(2) end)
        assert(not ok and message:find("after dispose"), message)
        hud:dispose()
    )";
    EXPECT_EQ(tvtest::runLua(L, script), "");
    // Collection comes first, so the script's leftover objects are finalised while the shaders and
    // the interface they were made from still exist.
    EXPECT_EQ(tvtest::runLua(L, "collectgarbage() hudShaders = nil hudInterface = nil"), "");
}

} // namespace

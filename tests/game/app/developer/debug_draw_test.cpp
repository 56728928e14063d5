// The scripts' debug drawing: arguments are converted as scripts rely on,
// and without a debug renderer nothing is drawn or kept.
#include "engine/core/base/paDebugDraw.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "game/app/developer/paDebugDrawLua.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

// Drives the debug drawing functions from a Lua script and checks what reaches the engine side.
// The renderer is one shared pointer: a test installs a RecordingRenderer before it runs its
// script, the bindings turn the Lua arguments into calls on it, and each draw call is flattened
// into one Shape, appended in call order. The checks then go by index, so the calls in the script
// and the list of expected kinds have to change together. With no renderer installed, the same
// script must still run to its end.
class paLuaTableScope;
// The frame value class's registration (its header's type name meets other
// tests' names in the unity build).
void luaRegisterFrame(paLuaTableScope& scope);

namespace {

// One record serves all kinds of shape, so fields are shared: `number` holds a radius, a text or
// axis size or a distribution's scale, and `flag` a sphere's solidity or a distribution's switch.
// Records are filled by position in braces, with trailing fields left to their defaults, so the
// member order matters to each add() call.
struct Shape {
    std::string kind;
    vec3 a, b;
    vec4 colour;
    float number = 0.0f;
    paDebugDuration duration;
    bool flag = false;
};

// Keeps every shape it is handed.
class RecordingRenderer final : public paDebugRenderer {
public:
    std::vector<Shape> shapes;
    // Kept apart from the shapes, so that expire calls do not shift the shapes' indices.
    std::vector<float> expiries;

    void expire(float seconds) override { expiries.push_back(seconds); }
    void render(CRenderInterface*, const float*, CTextManager*) override { add(Shape{"render", {}, {}, {}, 0.0f, {}, false}); }
    void box(const vec3& lo, const vec3& hi, const vec4& c, paDebugDuration d) override
    {
        add({"box", lo, hi, c, 0.0f, d});
    }
    void line(LineKind kind, const vec3& a, const vec3& b, const vec4& c, paDebugDuration d) override
    {
        // Indexed by the value of LineKind, so the names must stay in the order of its
        // enumerators.
        static const char* const kNames[] = {"line", "arrow", "rectangle"};
        add({kNames[int(kind)], a, b, c, 0.0f, d});
    }
    void texturedRectangle(const vec3& a, const vec3& b, CTexture2*, paDebugDuration d) override
    {
        add({"textured", a, b, {}, 0.0f, d});
    }
    void line2(const vec2& a, const vec2& b, const vec4& c, paDebugDuration d) override
    {
        // Flat points are widened with z = 0 to fit the record.
        add({"line2", vec3(a.x, a.y, 0.0f), vec3(b.x, b.y, 0.0f), c, 0.0f, d});
    }
    void cylinder(bool cone, const vec3& a, const vec3& b, float r, const vec4& c, paDebugDuration d) override
    {
        add({cone ? "cone" : "cylinder", a, b, c, r, d});
    }
    void circle(bool disk, const vec3& centre, float r, const vec3& n, const vec4& c, paDebugDuration d) override
    {
        // The normal goes into `b`, the field that holds the far end for other shapes.
        add({disk ? "disk" : "circle", centre, n, c, r, d});
    }
    void capsule(const vec3& a, const vec3& b, float r, const vec3&, const vec4& c, paDebugDuration d) override
    {
        add({"capsule", a, b, c, r, d});
    }
    void sphere(const vec3& centre, float r, const vec4& c, paDebugDuration d, bool solid) override
    {
        add({"sphere", centre, {}, c, r, d, solid});
    }
    void text(const char* t, const vec3& p, const vec4& c, float size, paDebugDuration d) override
    {
        add({std::string("text ") + t, p, {}, c, size, d});
    }
    void triangle(const vec3& a, const vec3& b, const vec3&, const vec4& c, paDebugDuration d) override
    {
        add({"triangle", a, b, c, 0.0f, d});
    }
    void distribution(const vec2& from, const vec2&, float, float, const vec2* marker, const vec4& c, float scale,
                      bool flag, paDebugDuration d) override
    {
        // The marker is a pointer that may be null, so its values are copied and z tells the cases
        // apart: 1 when a marker came, 0 when none did.
        add({"distribution", vec3(from.x, from.y, 0.0f), marker ? vec3(marker->x, marker->y, 1.0f) : vec3(0, 0, 0), c,
             scale, d, flag});
    }
    void axis(const vec3& p, const float m[16], float size, paDebugDuration d) override
    {
        // Only the first three matrix elements are kept, enough to recognise an unrotated axis.
        add({"axis", p, vec3(m[0], m[1], m[2]), {}, size, d});
    }

private:
    void add(Shape s) { shapes.push_back(s); }
};

// Three expire calls, then seventeen draws. `done` is set last, so it is true only if no call
// before it raised an error. The box mixes a vec3 with a plain table on purpose, and optional
// arguments appear absent, as nil and with a value.
const char* const kEveryFunction = R"(
    local n = native
    local V3, V2 = n.vec3, n.vec2
    local c = {r = 0.5}
    n.debugExpire()
    n.debugExpire(nil)
    n.debugExpire(2)
    n.debugDrawBox(V3(1, 2, 3), {2, 4, 6}, c, 1.5)
    n.debugDrawRectangle(V3(0, 0, 0), V3(1, 1, 0), c)
    n.debugDrawLine3(V3(0, 0, 0), V3(1, 0, 0), c, nil)
    n.debugDrawLine2(V2(0, 0), V2(1, 1), c)
    n.debugDrawArrow3(V3(0, 0, 0), V3(0, 1, 0), c)
    n.debugDrawCylinder(V3(0, 0, 0), V3(0, 1, 0), 0.5, c)
    n.debugDrawCone(V3(0, 0, 0), V3(0, 1, 0), 0.5, c)
    n.debugDrawCircle(V3(0, 0, 0), 1, V3(0, 1, 0), c)
    n.debugDrawDisk(V3(0, 0, 0), 1, V3(0, 1, 0), c)
    n.debugDrawCapsule(V3(0, 0, 0), V3(0, 1, 0), 0.2, V3(1, 0, 0), c)
    n.debugDrawSphere(V3(0, 0, 0), 1, c)
    n.debugDrawSolidSphere(V3(0, 0, 0), 1, c, 3)
    n.debugDrawText("hello", V3(0, 0, 0), c)
    n.debugDrawTriangle(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), c)
    n.debugDrawDistribution(V2(0, 0), V2(10, 4), 1, 2, 0.25, c)
    n.debugDrawDistribution(V2(0, 0), V2(10, 4), 1, 2, nil, c, 3, true, 9)
    n.debugDrawAxis(V3(1, 1, 1), n.quat(0, 0, 0, 1), 2)
    done = true
)";

class DebugDraw : public ::testing::Test {
protected:
    // The recorder is a local of the test body and is gone by now, so the shared pointer is
    // cleared before another test can draw through it. This also runs when an ASSERT has left the
    // body early.
    void TearDown() override { setDebugRenderer(nullptr); }
    tvtest::LuaState L{luaRegisterVec2, luaRegisterVec3, luaRegisterQuat, luaRegisterFrame, luaRegisterDebugDraw};
};

TEST_F(DebugDraw, WithoutARendererEveryFunctionReturnsNothing)
{
    ASSERT_EQ(debugRenderer(), nullptr);
    ASSERT_EQ(tvtest::runLua(L, std::string("counts = {}\n") + kEveryFunction), "");
    EXPECT_TRUE(tvtest::globalBoolean(L, "done"));
    // select('#') counts the returned values, which tells "nothing" (0) from a returned nil (1).
    ASSERT_EQ(tvtest::runLua(L, "count = select('#', native.debugDrawSphere(native.vec3(0, 0, 0), 1, {}))"), "");
    EXPECT_EQ(tvtest::globalNumber(L, "count", -1), 0);
}

TEST_F(DebugDraw, ArgumentsAreConvertedAsScriptsRelyOn)
{
    RecordingRenderer recorder;
    setDebugRenderer(&recorder);
    ASSERT_EQ(tvtest::runLua(L, kEveryFunction), "");
    // Absent and nil both mean FLT_MAX, while a given number passes through unchanged.
    ASSERT_EQ(recorder.expiries.size(), 3u);
    EXPECT_EQ(recorder.expiries[0], FLT_MAX);
    EXPECT_EQ(recorder.expiries[1], FLT_MAX);
    EXPECT_EQ(recorder.expiries[2], 2.0f);

    const std::vector<std::string> kinds = {"box",     "rectangle", "line",   "line2",       "arrow",
                                            "cylinder", "cone",     "circle", "disk",        "capsule",
                                            "sphere",   "sphere",   "text hello", "triangle", "distribution",
                                            "distribution", "axis"};
    // An ASSERT, because the fixed indices below would read past the end of a shorter list.
    ASSERT_EQ(recorder.shapes.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(recorder.shapes[i].kind, kinds[i]) << i;

    const Shape& box = recorder.shapes[0];
    // The script gives a centre and full sizes, the renderer gets corners: centre (1, 2, 3) less
    // half of {2, 4, 6} is (0, 0, 0), and plus half is (2, 4, 6).
    EXPECT_EQ(box.a.x, 0.0f);
    EXPECT_EQ(box.a.y, 0.0f);
    EXPECT_EQ(box.a.z, 0.0f);
    EXPECT_EQ(box.b.x, 2.0f);
    EXPECT_EQ(box.b.y, 4.0f);
    EXPECT_EQ(box.b.z, 6.0f);
    EXPECT_TRUE(box.duration.supplied);
    EXPECT_EQ(box.duration.seconds, 1.5f);
    // {r = 0.5}: the missing fields count as 1.
    EXPECT_EQ(box.colour.x, 0.5f);
    EXPECT_EQ(box.colour.y, 1.0f);
    EXPECT_EQ(box.colour.z, 1.0f);
    EXPECT_EQ(box.colour.w, 1.0f);
    // An absent or nil duration is 0 and not supplied.
    EXPECT_FALSE(recorder.shapes[1].duration.supplied);
    EXPECT_FALSE(recorder.shapes[2].duration.supplied);
    EXPECT_EQ(recorder.shapes[2].duration.seconds, 0.0f);
    // Both sphere functions record the same kind, so only the flag separates the plain one at 10
    // from the solid one at 11.
    EXPECT_FALSE(recorder.shapes[10].flag);
    EXPECT_TRUE(recorder.shapes[11].flag);
    EXPECT_EQ(recorder.shapes[11].duration.seconds, 3.0f);
    EXPECT_EQ(recorder.shapes[12].number, 0.5f); // the text's default size
    // The marker along the first axis: 0 + (10 - 0) x 0.25.
    EXPECT_EQ(recorder.shapes[14].b.x, 2.5f);
    EXPECT_EQ(recorder.shapes[14].b.z, 1.0f);
    // The first distribution call ends at the colour, so its scale is the default 1; the second
    // passes 3.
    EXPECT_EQ(recorder.shapes[14].number, 1.0f);
    EXPECT_EQ(recorder.shapes[15].b.z, 0.0f); // no marker
    EXPECT_EQ(recorder.shapes[15].number, 3.0f);
    EXPECT_TRUE(recorder.shapes[15].flag);
    EXPECT_EQ(recorder.shapes[16].b.x, 1.0f); // identity rotation: the x axis first
}

TEST_F(DebugDraw, WrongArgumentsAreLuaErrors)
{
    RecordingRenderer recorder;
    setDebugRenderer(&recorder);
    // The expected texts are fragments, so the rest of a message may change freely. A call that
    // succeeds gives an empty error, which contains none of them.
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"native.debugDrawSphere(1, 1, {})", "vec3 expected"},
        {"native.debugDrawSphere(native.vec3(0, 0, 0), 1, 'red')", "table expected"},
        {"native.debugDrawSphere(native.vec3(0, 0, 0), 1, {g = 'x'})", "\"g\" must be a number"},
        {"native.debugDrawBox(native.vec3(0, 0, 0), {1, 2}, {})", "numbers at 1, 2 and 3"},
        {"native.debugDrawAxis(native.vec3(0, 0, 0), native.vec3(0, 0, 0), 1)", "quat expected"},
        {"native.debugDrawLine3(native.vec3(0, 0, 0), native.vec3(1, 0, 0), {}, 'soon')", "number expected"},
    };
    for (const auto& c : cases) {
        const std::string error = tvtest::runLua(L, c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " -> " << error;
    }
    // Arguments are checked before anything is drawn: even a bad last argument, such as the
    // duration 'soon', leaves no shape behind.
    EXPECT_TRUE(recorder.shapes.empty());
}

} // namespace

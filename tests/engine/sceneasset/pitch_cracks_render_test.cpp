// Pitch cracks on the recording device: the quads a crack shape gives (the
// corners, texture quarters and alphas), the bytes the draw reads from
// "vbo" and "ibo", rebuilding only when the shape's change index moves, the
// 64-quad limit, and the scene the renderer makes and gives back.
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/marks/CPitchCrackRenderer.h"
#include "engine/sceneasset/marks/IPitchCracksGeometry.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "platform/gfx/resources.h"
#include "tests/engine/sceneasset/frame_renderer_fixture.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::HeadlessBackEnd;
using tvtest::render::SceneKit;
namespace gfx = plat::gfx;

// A crack shape as the match holds one: cracks of points with an alpha each.
class FakeCracks final : public IPitchCracksGeometry {
public:
    // A point on the pitch plane. It has no height of its own, as the quads lift every corner to y
    // = 0.01. Its alpha goes unchanged to the two corners at its end of a segment.
    struct Point {
        float x, z, alpha;
    };
    // Appends the crack's points to one flat list and notes where they begin and how many there
    // are. Cracks of 5, 1 and 7 points get starts 0, 5 and 6 with counts 5, 1 and 7. An empty
    // crack is kept with count 0.
    void addCrack(const std::vector<Point>& crack)
    {
        // Must be read before the insert below, while the size is still the index of this crack's
        // first point.
        starts.push_back(int32_t(points.size()));
        counts.push_back(int32_t(crack.size()));
        points.insert(points.end(), crack.begin(), crack.end());
        // Tells a renderer that has already built its quads to build them again. Tests that edit
        // the fields directly have to move this index themselves.
        ++changeIndex;
    }
    int32_t geometryChangeIndex() const override { return changeIndex; }
    float geometryHalfWidth() const override { return halfWidth; }
    int32_t geometryCrackCount() const override { return int32_t(starts.size()); }
    int32_t geometryFirstPoint(int32_t crack) const override { return starts[size_t(crack)]; }
    int32_t geometryPointCount(int32_t crack) const override { return counts[size_t(crack)]; }
    int32_t geometryTotalPoints() const override { return int32_t(points.size()); }
    vec2 geometryPoint(int32_t point) const override { return vec2(points[size_t(point)].x, points[size_t(point)].z); }
    float geometryAlpha(int32_t point) const override { return points[size_t(point)].alpha; }

    // The points of all cracks, end to end. A point number in the interface is an index into this
    // list, not one within a crack.
    std::vector<Point> points;
    // Parallel lists with one entry a crack, so they must be resized together. The number of
    // cracks is taken from starts alone.
    std::vector<int32_t> starts, counts;
    int32_t changeIndex = 0;
    // Distance from a crack's centre line to either side, so a quad is twice this wide: 0.04 here.
    float halfWidth = 0.02f;
};

// What the renderer holds: a view that reads the test's shape.
class FakeView final : public IPitchCracksGeometry {
public:
    // Keeps a bare pointer and copies nothing, so edits to the shape show through the view at
    // once. The shape must outlive the view.
    explicit FakeView(const FakeCracks* s) : shape(s) {}
    int32_t geometryChangeIndex() const override { return shape->geometryChangeIndex(); }
    float geometryHalfWidth() const override { return shape->geometryHalfWidth(); }
    int32_t geometryCrackCount() const override { return shape->geometryCrackCount(); }
    int32_t geometryFirstPoint(int32_t crack) const override { return shape->geometryFirstPoint(crack); }
    int32_t geometryPointCount(int32_t crack) const override { return shape->geometryPointCount(crack); }
    int32_t geometryTotalPoints() const override { return shape->geometryTotalPoints(); }
    vec2 geometryPoint(int32_t point) const override { return shape->geometryPoint(point); }
    float geometryAlpha(int32_t point) const override { return shape->geometryAlpha(point); }
    const FakeCracks* shape;
};
// The caller owns the view but not the shape behind it. Each init call is given a fresh view,
// while the test keeps the shape and can go on changing it.
std::unique_ptr<IPitchCracksGeometry> viewOf(const FakeCracks& shape) { return std::make_unique<FakeView>(&shape); }

// The quad of segment i from a to b, worked out afresh from the corner,
// texture and alpha rules (not through the renderer's code).
std::vector<float> expectedQuad(int i, FakeCracks::Point a, FakeCracks::Point b, double hw)
{
    double dx = double(b.x) - a.x, dz = double(b.z) - a.z;
    // The length is also the guard for two points in one place: with length 0 the direction
    // becomes (0, 0) instead of a division by zero. The end push and the side offset then vanish
    // too.
    const double len = std::sqrt(dx * dx + dz * dz);
    dx = len > 0 ? dx / len : 0;
    dz = len > 0 ? dz / len : 0;
    // The side direction is the segment's direction turned by a quarter: a segment along +x, (1,
    // 0), gets (0, 1), so its first side lies at +z. e is how far each end is pushed out along the
    // segment.
    const double nx = -dz, nz = dx, e = 0.1;
    // Each segment shows a quarter of the texture's width, and every second run of four is
    // mirrored. Segment 1 goes from 0.25 to 0.5. Segment 5 has the same i % 4 but lies in a
    // mirrored run, so it goes from 0.5 to 0.25.
    const double u0 = (i / 4) % 2 ? (i % 4) * 0.25 + 0.25 : (i % 4) * 0.25;
    const double u1 = (i / 4) % 2 ? (i % 4) * 0.25 : (i % 4) * 0.25 + 0.25;
    // The other texture axis turns over every eight segments: 0 to 1 along segments 0-7, 1 to 0
    // along 8-15.
    const double w0 = (i / 8) % 2 ? 1 : 0, w1 = 1 - w0;
    const double ax = a.x - e * dx, az = a.z - e * dz, bx = b.x + e * dx, bz = b.z + e * dz;
    // Six floats a corner: position, two texture coordinates and alpha. The corners go from a to b
    // on the first side and back from b to a on the other, so corners 0 and 3 carry a's alpha and
    // corners 1 and 2 carry b's.
    return {float(ax + hw * nx), 0.01f, float(az + hw * nz), float(u0), float(w0), a.alpha,
            float(bx + hw * nx), 0.01f, float(bz + hw * nz), float(u0), float(w1), b.alpha,
            float(bx - hw * nx), 0.01f, float(bz - hw * nz), float(u1), float(w1), b.alpha,
            float(ax - hw * nx), 0.01f, float(az - hw * nz), float(u1), float(w0), a.alpha};
}

// Every vertex float of a shape's quads, then zeros to the 256 vertices.
std::vector<float> expectedVertexData(const FakeCracks& shape)
{
    std::vector<float> out;
    // Counts segments across all cracks and is not reset at a new crack, since the texture quarter
    // depends on the running number.
    int i = 0;
    for (size_t c = 0; c < shape.starts.size(); ++c)
        for (int32_t s = 0; s + 1 < shape.counts[c]; ++s, ++i) {
            // Segments past the limit add nothing, so a crack can be cut in the middle.
            if (i >= CPitchCrackRenderer::kQuadCapacity)
                continue;
            // Segment s of a crack joins its points s and s + 1. The loop condition stops one
            // point early, so a crack of one point, or none, gives no segment.
            const size_t a = size_t(shape.starts[c] + s);
            const std::vector<float> q = expectedQuad(i, shape.points[a], shape.points[a + 1], shape.halfWidth);
            out.insert(out.end(), q.begin(), q.end());
        }
    // Pads to 256 vertices of 6 floats, 1536 in all, so a comparison also covers the part of the
    // buffer behind the last quad.
    out.resize(size_t(CPitchCrackRenderer::kVertexCapacity) * 6, 0.0f);
    return out;
}

// The size check comes first because the loop indexes both lists by the same k. A failed ASSERT
// leaves only this helper, and the calling test goes on. In the message, float 13 is reported as
// vertex 2, float 1.
void expectFloats(const std::vector<float>& got, const std::vector<float>& want, const std::string& when)
{
    ASSERT_EQ(got.size(), want.size()) << when;
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_NEAR(got[k], want[k], 1e-6f) << when << ": vertex " << k / 6 << " float " << k % 6;
}

// Runs the renderer's quad builder without a device. The buffer starts at full capacity and is
// then cut to the vertex count the builder returns, so the size of the result shows how many quads
// were made. The segment count is optional.
std::vector<paCrackVertex> quadsOf(const FakeCracks& shape, int32_t* segments = nullptr)
{
    std::vector<paCrackVertex> out(CPitchCrackRenderer::kVertexCapacity);
    out.resize(size_t(CPitchCrackRenderer::buildQuads(shape, out.data(), CPitchCrackRenderer::kVertexCapacity,
                                                      segments)));
    return out;
}

// A crack of n points along x from x0, alphas rising by 0.1.
std::vector<FakeCracks::Point> straight(int n, float x0 = 0.0f, float z = 0.0f)
{
    // With n = 5 the points lie at x0 to x0 + 4 with alphas 0 to 0.4, which makes four segments of
    // length 1. n = 1 gives a lone point and no segment.
    std::vector<FakeCracks::Point> out;
    for (int k = 0; k < n; ++k)
        out.push_back({x0 + float(k), z, 0.1f * float(k)});
    return out;
}

// The renderer over a shader database "fx_cracks" whose "fx_cracks_crack"
// group the back end can draw, on a strict recording device, with material
// groups to join.
class PitchCracks : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        gpu = std::make_unique<HeadlessBackEnd>();
        // The shader database is registered as a ready asset under its file key, so a renderer's
        // init can find it without a file on disk.
        auto* shaders = new CDatabase(CDatabase::kLoadBind);
        shaders->adoptDatabase(PDatabase::create("shaders/fx_cracks.shader.pc.zada", nullptr));
        manager->addReadyAsset("shaders/fx_cracks.shader.pc.zada#Database", shaders);
        kit = std::make_unique<SceneKit>(SceneKit::Adopt{shaders->getHandle()});
        // The virtual call reaches a derived fixture's override, because SetUp runs after
        // construction is complete. This is what lets one fixture leave the group out.
        group = withGroup() ? kit->contractGroup("fx_cracks_crack") : nullptr;
        camera = kit->camera();
        kit->settle();
        textures = std::make_unique<paTextureManager>(nullptr, nullptr, nullptr, nullptr, gpu->device());
        groups = new CMaterialGroups(&notifier, nullptr);
    }
    void TearDown() override
    {
        // Things go in roughly the reverse order of their making. The texture manager was made on
        // the back end's device, so it has to go before the back end.
        groups->dispose();
        textures.reset();
        kit.reset();
        gpu.reset();
        SceneAssetTest::TearDown();
    }
    // The draws of one frame, keeping the vertex and index bytes the draw
    // read.
    std::vector<FrameTrace::Draw> frame(FrameTrace& trace, CPitchCrackRenderer& cracks)
    {
        // Forgets what earlier frames recorded, so the draws returned belong to this frame alone.
        trace.restart();
        EXPECT_TRUE(gpu->beginScene());
        cracks.draw(gpu->renderInterface(), camera);
        std::vector<FrameTrace::Draw> draws = trace.draws();
        // The buffers are captured only when there is exactly one draw. After a frame without
        // draws, the members below still hold the values of an earlier frame, so tests check the
        // draw count first.
        if (draws.size() == 1) {
            const gfx::StreamSnapshot& s = draws[0].record->streams[0];
            vertexBuffer = s.buffer;
            stride = s.stride;
            if (s.buffer) {
                // Takes everything from the stream's offset to the buffer's end, not just the
                // vertices the draw uses. That way the zeros after the last quad are compared too.
                drawnFloats.resize((s.buffer->length() - s.offset) / sizeof(float));
                std::memcpy(drawnFloats.data(), s.buffer->bytes() + s.offset, drawnFloats.size() * sizeof(float));
            }
            const gfx::IndexBuffer* ib = draws[0].record->indices;
            drawnIndices.assign(reinterpret_cast<const uint16_t*>(ib->bytes()),
                                reinterpret_cast<const uint16_t*>(ib->bytes() + ib->length()));
        }
        gpu->endScene();
        return draws;
    }
    // Whether overallAlpha's value reached the draw's constants.
    static bool hasConstant(const FrameTrace::Draw& d, float value)
    {
        // The comparison is exact, so the value must arrive as the very same float. It searches
        // all pixel constants and does not tell which one matched.
        for (float k : d.record->pixelConstants)
            if (k == value)
                return true;
        return false;
    }

    std::unique_ptr<SceneKit> kit;
    PShaderGroup* group = nullptr;
    PCameraNode* camera = nullptr;
    std::unique_ptr<HeadlessBackEnd> gpu;
    std::unique_ptr<paTextureManager> textures;
    // Overridden to leave the database without the crack group. SetUp asks it once, before any
    // renderer exists.
    virtual bool withGroup() const { return true; }

    paAssetNotifier notifier{"scenes"};
    CMaterialGroups* groups = nullptr; // lifetime: its dispose ends it
    // The buffer of the last captured draw, not owned. Tests compare its generation between frames
    // to see whether vertices were written.
    const gfx::Buffer* vertexBuffer = nullptr;
    uint32_t stride = 0;
    std::vector<float> drawnFloats;
    std::vector<uint16_t> drawnIndices;
};

// Checks the builder against numbers written out by hand, with no drawing. The later tests rely on
// expectedVertexData instead.
TEST_F(PitchCracks, PartExamples)
{
    // (0, 0)-(1, 0) at half width 0.02: each end pushed out 0.1, the sides
    // 0.02 either way in z.
    FakeCracks one;
    one.addCrack({{0, 0, 0.25f}, {1, 0, 0.75f}});
    const std::vector<paCrackVertex> q = quadsOf(one);
    ASSERT_EQ(q.size(), 4u);
    const float corners[4][3] = {{-0.1f, 0.01f, 0.02f}, {1.1f, 0.01f, 0.02f}, {1.1f, 0.01f, -0.02f}, {-0.1f, 0.01f, -0.02f}};
    // Each alpha belongs to an end of the segment: corners 0 and 3 lie at the first point, corners
    // 1 and 2 at the second. The values are copied, not computed, so they are compared exactly.
    const float alphas[4] = {0.25f, 0.75f, 0.75f, 0.25f};
    for (int v = 0; v < 4; ++v) {
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(q[size_t(v)].position[c], corners[v][c]) << "corner " << v;
        EXPECT_EQ(q[size_t(v)].texture[2], alphas[v]) << "corner " << v;
    }

    // Texture quarters by running segment number, across cracks: a crack of
    // 5 points (segments 0-3), one of 1 point (none), then 6 more points.
    FakeCracks many;
    many.addCrack(straight(5));
    many.addCrack(straight(1, 0, 7));
    many.addCrack(straight(7, 0, 3));
    int32_t segments = 0;
    const std::vector<paCrackVertex> m = quadsOf(many, &segments);
    EXPECT_EQ(segments, 10);
    ASSERT_EQ(m.size(), 40u) << "4 + 0 + 6 quads";
    struct Row {
        int i;
        float u0, u1, w0, w1;
    };
    // Rows on both sides of each change in the pattern: 3 to 4, where the mirrored run starts, and
    // 8, where the other axis turns over while the first is back to normal. All values are
    // multiples of a quarter, which floats hold exactly, so equality is fair.
    const Row rows[] = {{0, 0, 0.25f, 0, 1}, {3, 0.75f, 1, 0, 1}, {4, 0.25f, 0, 0, 1},
                        {5, 0.5f, 0.25f, 0, 1}, {8, 0, 0.25f, 1, 0}, {9, 0.25f, 0.5f, 1, 0}};
    for (const Row& r : rows) {
        const paCrackVertex* v = &m[size_t(4 * r.i)];
        EXPECT_EQ(v[0].texture[0], r.u0) << "segment " << r.i;
        EXPECT_EQ(v[1].texture[0], r.u0) << "segment " << r.i;
        EXPECT_EQ(v[2].texture[0], r.u1) << "segment " << r.i;
        EXPECT_EQ(v[3].texture[0], r.u1) << "segment " << r.i;
        EXPECT_EQ(v[0].texture[1], r.w0) << "segment " << r.i;
        EXPECT_EQ(v[1].texture[1], r.w1) << "segment " << r.i;
        EXPECT_EQ(v[2].texture[1], r.w1) << "segment " << r.i;
        EXPECT_EQ(v[3].texture[1], r.w0) << "segment " << r.i;
    }
    // Vertex 16 is the first corner of quad 4, at z = 3 + 0.02. The lone point at z = 7 took no
    // segment number.
    EXPECT_EQ(m[16].position[2], 3.02f) << "segment 4 starts the third crack (z = 3)";

    // Two points in one place: the quad folds to that point, no NaN.
    FakeCracks still;
    still.addCrack({{2, 3, 1}, {2, 3, 1}});
    // Exact equality serves two ends: any push or width left over would move the corner, and a NaN
    // compares unequal to everything.
    for (const paCrackVertex& v : quadsOf(still)) {
        EXPECT_EQ(v.position[0], 2.0f);
        EXPECT_EQ(v.position[2], 3.0f);
    }
}

TEST_F(PitchCracks, VertexBytes)
{
    // Two cracks, of 5 and 2 points, at angles, with alphas of their own.
    FakeCracks shape;
    // The first segment, (0, 0) to (0.3, 0.4), has length 0.5 and direction (0.6, 0.8). With the
    // half width 0.03 set below, its first corner is x = -0.06 - 0.024 = -0.084 and z = -0.08 +
    // 0.018 = -0.062.
    shape.addCrack({{0, 0, 0.2f}, {0.3f, 0.4f, 0.5f}, {0.9f, 0.4f, 0.9f}, {1.0f, -0.5f, 0.6f}, {0.2f, -1, 0.1f}});
    shape.addCrack({{-3, 2, 0.8f}, {-2, 4, 0.3f}});
    // Differs from the default 0.02, so a renderer with a fixed width would fail here.
    shape.halfWidth = 0.03f;
    CPitchCrackRenderer cracks;
    cracks.init(manager, textures.get(), viewOf(shape), &shape, groups, nullptr);
    FrameTrace trace(gpu->renderInterface(), gpu->device());
    const std::vector<FrameTrace::Draw> draws = frame(trace, cracks);
    ASSERT_EQ(draws.size(), 1u);
    const FrameTrace::Draw& d = draws[0];
    EXPECT_EQ(d.group, "fx_cracks_crack");
    EXPECT_EQ(d.record->kind, gfx::DrawRecord::Kind::Indexed);
    EXPECT_EQ(d.record->primitive, gfx::Primitive::TriangleList);
    EXPECT_EQ(d.record->primitiveCount, 10u) << "two triangles for each of the 5 segments";
    EXPECT_EQ(cracks.indexData()->getCount(), 30u) << "6S";
    // Six floats of 4 bytes: position, texture coordinates and alpha.
    EXPECT_EQ(stride, 24u);
    ASSERT_EQ(drawnFloats.size(), size_t(CPitchCrackRenderer::kVertexCapacity) * 6);
    expectFloats(drawnFloats, expectedVertexData(shape), "vbo");
    // All 64 quads' indices were written once; the draw reads its 6S.
    ASSERT_GE(drawnIndices.size(), 30u);
    // The index data's own local copy, which holds all 64 quads although only 30 indices count for
    // this draw.
    const auto* all = static_cast<const uint16_t*>(cracks.indexData()->getLocalBuffer());
    EXPECT_EQ(cracks.indexData()->getCapacity(), uint32_t(CPitchCrackRenderer::kIndexCapacity));
    // Quad q uses vertices 4q to 4q + 3 as two triangles sharing a diagonal: quad 2 gives 8, 9, 10
    // and 10, 11, 8. The last quad ends at vertex 255, well within 16 bits.
    for (size_t q = 0; q < 64; ++q) {
        const uint16_t b = uint16_t(4 * q);
        const uint16_t want[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
        for (size_t k = 0; k < 6; ++k) {
            ASSERT_EQ(all[6 * q + k], want[k]) << "quad " << q;
            if (q < 5)
                ASSERT_EQ(drawnIndices[6 * q + k], want[k]) << "drawn quad " << q;
        }
    }
    EXPECT_TRUE(hasConstant(d, 0.7f)) << "overallAlpha";
    // Disposed before TearDown, which ends the texture manager and the material groups this
    // renderer was given.
    cracks.dispose();
}

TEST_F(PitchCracks, UnchangedChangeIndexWritesNoVertices)
{
    FakeCracks shape;
    shape.addCrack(straight(3));
    CPitchCrackRenderer cracks;
    cracks.init(manager, textures.get(), viewOf(shape), &shape, groups, nullptr);
    FrameTrace trace(gpu->renderInterface(), gpu->device());
    ASSERT_EQ(frame(trace, cracks).size(), 1u);
    ASSERT_NE(vertexBuffer, nullptr);
    // The buffer's write count after the first build. An equal value later means no vertices were
    // written in between.
    const uint32_t written = vertexBuffer->generation();
    for (int f = 0; f < 3; ++f) {
        const std::vector<FrameTrace::Draw> draws = frame(trace, cracks);
        ASSERT_EQ(draws.size(), 1u) << "drawn every frame";
        EXPECT_EQ(vertexBuffer->generation(), written) << "frame " << f << " wrote vertices";
        EXPECT_TRUE(hasConstant(draws[0], 0.7f)) << "overallAlpha every frame";
    }
    EXPECT_EQ(cracks.rebuildCount(), 1);
    // The points change without a new index: the quads stay as they were.
    shape.points[0].x = 5;
    // The view reads the edited point at once, so only the unmoved change index keeps the renderer
    // from using it.
    frame(trace, cracks);
    EXPECT_EQ(vertexBuffer->generation(), written);
    // A new index rebuilds them.
    shape.changeIndex += 7;
    // The index jumps by 7 rather than 1, so the rebuild has to follow from any difference, not
    // from a step of one.
    frame(trace, cracks);
    EXPECT_NE(vertexBuffer->generation(), written);
    EXPECT_EQ(cracks.rebuildCount(), 2);
    // The expected data is now worked out from the moved point: the first segment runs from x = 5
    // back to x = 1, and its first corner is at x = 5.1, z = -0.02.
    expectFloats(drawnFloats, expectedVertexData(shape), "after the change");
    cracks.dispose();
}

TEST_F(PitchCracks, SixtyFourQuadsAtMost)
{
    // 70 segments: the first 64 are written and drawn, the rest dropped.
    FakeCracks shape;
    // 41 points give 40 segments and 31 give 30. The limit therefore falls inside the second
    // crack, which keeps its first 24.
    shape.addCrack(straight(41));
    shape.addCrack(straight(31, 0, 5));
    CPitchCrackRenderer cracks;
    cracks.init(manager, textures.get(), viewOf(shape), &shape, groups, nullptr);
    FrameTrace trace(gpu->renderInterface(), gpu->device());
    std::vector<FrameTrace::Draw> draws = frame(trace, cracks);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].record->primitiveCount, 128u);
    expectFloats(drawnFloats, expectedVertexData(shape), "70 segments");
    // Down to one crack of 2 segments: 12 indices, the rest zeroed.
    shape.points.resize(3);
    // The lists are edited by hand here instead of through addCrack, so the change index has to be
    // moved by hand as well.
    shape.starts = {0};
    shape.counts = {3};
    ++shape.changeIndex;
    draws = frame(trace, cracks);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].record->primitiveCount, 4u);
    // 8 vertices are filled and the other 248 must be zero again. Quads left over from the 64
    // drawn before would show up here.
    expectFloats(drawnFloats, expectedVertexData(shape), "2 segments");
    // No segment at all: nothing to draw.
    shape.counts = {1};
    // The three points stay in the list, but the crack's count is now 1. Segments come from the
    // counts, so none is left.
    ++shape.changeIndex;
    EXPECT_TRUE(frame(trace, cracks).empty());
    cracks.dispose();
}

TEST_F(PitchCracks, SceneMadeAndGivenBack)
{
    FakeCracks shape;
    shape.addCrack(straight(2));
    // A stage without a pool: enough to hold light-map receivers.
    auto* shadows = new CShadowStage(nullptr, manager, 64, 64, 2, false, 2); // dispose ends it
    CPitchCrackRenderer cracks;
    cracks.init(manager, textures.get(), viewOf(shape), &shape, groups, shadows);
    // Databases are found by name across the program, which is why a second renderer below can
    // collide with this one.
    PDatabase* database = PDatabase::findByName("paPitchCracks");
    ASSERT_NE(database, nullptr);
    for (const char* id : {"si", "vbo", "ibo", "rn", "root", "ri"})
        EXPECT_NE(database->findObject(id), nullptr) << id;
    PShaderInstance* si = cracks.shaderInstance();
    ASSERT_NE(si, nullptr);
    EXPECT_EQ(si->getShaderGroup(), group);
    const int32_t mask = si->findParameter("pitch_crack_msk", 0, nullptr);
    ASSERT_GE(mask, 0);
    const PShaderParameterValue* value = si->getValues().getValue(mask);
    ASSERT_NE(value, nullptr);
    // The cast takes the texture to its paReleasable base before the comparison, so both sides
    // mean the same address even if that base does not lie at the start of the object.
    EXPECT_EQ(value->value.texture.texture, static_cast<paReleasable*>(cracks.crackTexture()));
    EXPECT_EQ(groups->groupInstanceCount("environment"), 1);
    ASSERT_EQ(shadows->lightmapReceivers().size(), 1u);
    EXPECT_EQ(shadows->lightmapReceivers()[0].instance, si);
    // Room for 64 quads of 4 vertices, whatever the shape needs: this one has a single segment.
    EXPECT_EQ(cracks.vertexData()->getElementCount(), 256u);
    // A second renderer finds the scene database taken and draws nothing.
    {
        CPitchCrackRenderer other;
        other.init(manager, textures.get(), viewOf(shape), &shape, groups, nullptr);
        FrameTrace trace(gpu->renderInterface(), gpu->device());
        EXPECT_TRUE(frame(trace, other).empty());
        // Checked while the second renderer still exists, so its failed init must not have taken
        // or replaced the first one's database.
        EXPECT_EQ(frame(trace, cracks).size(), 1u) << "the first renderer keeps its scene";
    }
    cracks.dispose();
    EXPECT_EQ(PDatabase::findByName("paPitchCracks"), nullptr);
    EXPECT_EQ(cracks.shaderInstance(), nullptr);
    EXPECT_EQ(cracks.shape(), nullptr);
    EXPECT_TRUE(shadows->lightmapReceivers().empty()) << "the stage no longer writes into the destroyed instance";
    // Drawing a disposed renderer does nothing; a new init builds again.
    FrameTrace trace(gpu->renderInterface(), gpu->device());
    EXPECT_TRUE(frame(trace, cracks).empty());
    // Works only because dispose gave the database name back. If it were still taken, this
    // renderer would draw nothing, like the second one above.
    cracks.init(manager, textures.get(), viewOf(shape), &shape, groups, nullptr);
    EXPECT_EQ(frame(trace, cracks).size(), 1u);
    cracks.dispose();
    // The stage goes last, since the renderer's dispose takes its receiver out of it.
    shadows->dispose();
}

// "fx_cracks" without "fx_cracks_crack".
class PitchCracksWithoutGroup : public PitchCracks {
protected:
    bool withGroup() const override { return false; }
};

TEST_F(PitchCracksWithoutGroup, NothingIsDrawn)
{
    FakeCracks shape;
    shape.addCrack(straight(4));
    CPitchCrackRenderer cracks;
    cracks.init(manager, textures.get(), viewOf(shape), &shape, groups, nullptr);
    // The instance is made even when its shader group is missing, so the empty frame below comes
    // from the missing group and not from a failed init.
    ASSERT_NE(cracks.shaderInstance(), nullptr);
    EXPECT_EQ(cracks.shaderInstance()->getShaderGroup(), nullptr) << "\"si\" stays without a group";
    FrameTrace trace(gpu->renderInterface(), gpu->device());
    EXPECT_TRUE(frame(trace, cracks).empty());
    // Without a group the instance does not join "environment", where the full fixture counts 1.
    EXPECT_EQ(groups->groupInstanceCount("environment"), 0);
    cracks.dispose();
}

// The frame renderer draws the real cracks once a view, through its camera.
class PitchCracksInTheFrame : public frametest::FrameRendererTest {};

TEST_F(PitchCracksInTheFrame, DrawnOnceAFrame)
{
    // This test stands on the frame renderer's fixture, not on PitchCracks, so it registers the
    // shader database and its group itself.
    auto* shaders = new CDatabase(CDatabase::kLoadBind);
    shaders->adoptDatabase(PDatabase::create("shaders/fx_cracks.shader.pc.zada", nullptr));
    manager->addReadyAsset("shaders/fx_cracks.shader.pc.zada#Database", shaders);
    SceneKit kit(SceneKit::Adopt{shaders->getHandle()});
    kit.contractGroup("fx_cracks_crack");
    FakeCracks shape;
    shape.addCrack(straight(4, -1.0f, 3.0f));
    CPitchCrackRenderer cracks;
    // Both the material groups and the shadow stage are null here. Init takes that and the cracks
    // are still drawn.
    cracks.init(manager, textures.get(), viewOf(shape), &shape, nullptr, nullptr);
    frametest::Doubles d(&log);
    frametest::linkAll(*renderer, d);
    renderer->pitchCracks.set(&cracks, &cracks);
    FrameTrace trace(renderInterface->getBackEnd(), renderInterface->getDevice());
    frame();
    std::vector<FrameTrace::Draw> drawn;
    // The trace holds the draws of the whole frame, so the crack draws are picked out by their
    // group name.
    for (const FrameTrace::Draw& draw : trace.draws())
        if (draw.group == "fx_cracks_crack")
            drawn.push_back(draw);
    ASSERT_EQ(drawn.size(), 1u);
    // Four points make three segments, and so six triangles.
    EXPECT_EQ(drawn[0].record->primitiveCount, 6u);
    EXPECT_TRUE(drawn[0].colour[0].bound());
    // Every frame draws them, without rebuilding.
    trace.restart();
    // The restart above dropped the first frame's draws, so the count of 1 below is for this frame
    // alone.
    frame();
    const std::vector<FrameTrace::Draw> again = trace.draws();
    EXPECT_EQ(std::count_if(again.begin(), again.end(),
                            [](const FrameTrace::Draw& draw) { return draw.group == "fx_cracks_crack"; }),
              1);
    EXPECT_EQ(cracks.rebuildCount(), 1);
    // The frame renderer belongs to the fixture and outlives this test body, so it must let go of
    // the local cracks before they are disposed.
    renderer->pitchCracks.clear();
    cracks.dispose();
}

} // namespace

// Blend spaces: the triangulation against brute-force checks, the locate
// walk, the pull onto an edge, the weights, the limits and the Lua surface.
#include "engine/animation/blending/CDelaunayBlender.h"
#include "engine/animation/blending/COldDelaunayBlender.h"
#include "engine/animation/blending/detail/paDelaunayQuery.h"
#include "engine/animation/blending/paDelaunayTriangulation.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Double precision holds each float coordinate exactly, so the checks below judge the very points
// that a single-precision blender was given.
struct Pt {
    double x, y;
};

// Twice the signed area of triangle o, a, b: positive for a counter-clockwise turn, zero on one
// line, negative for a clockwise turn. For (0,0), (1,0), (0,1) it gives 1 * 1 - 0 * 0 = 1.
double cross(const Pt& o, const Pt& a, const Pt& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Andrew's monotone chain: the hull counter-clockwise, collinear points out.
std::vector<Pt> convexHull(std::vector<Pt> p)
{
    // The chain needs the points from left to right. Ties in x are broken by y, so that points on
    // a vertical line also come in order along it.
    std::sort(p.begin(), p.end(), [](const Pt& a, const Pt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Each of the two passes pushes a point at most once, so twice the input size is room enough.
    std::vector<Pt> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        // Drop the last point while it does not make a strict left turn towards the new one. The
        // <= also takes out points in the middle of a straight side and repeated points.
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    // The upper side runs back from the last point but one, since the last is already on the
    // chain. t = k + 1 stops the popping at that last point, so the finished lower side is never
    // undone. The size must not be zero here, as size() - 1 is unsigned.
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    // The second pass ends by pushing the starting point again, so the last entry goes. The
    // corners of a unit square leave k at 5 and give four hull points.
    h.resize(k > 0 ? k - 1 : 0);
    return h;
}

// Shoelace formula: the signed triangles from the origin to each side add up to twice the area,
// positive for a counter-clockwise outline. For the unit square the terms are 0, 1, 1 and 0, so
// the area is 1.
double polygonArea(const std::vector<Pt>& poly)
{
    double a = 0;
    for (size_t i = 0; i < poly.size(); ++i)
        a += cross({0, 0}, poly[i], poly[(i + 1) % poly.size()]);
    return a / 2;
}

// Even-odd rule: each side that a ray from q towards larger x crosses flips the answer. It works
// for outlines that are not convex and for either direction of travel, which the segment outlines
// in the double test need.
bool insidePolygon(const std::vector<Pt>& poly, const Pt& q)
{
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing side is tested first. The two
    // strict > tests differ only when the side spans q.y, which rules out horizontal sides and
    // with them a division by zero. They also count a corner level with q for just one of two
    // sides that pass through its height.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].y > q.y) != (poly[j].y > q.y) &&
            q.x < (poly[j].x - poly[i].x) * (q.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            inside = !inside;
    return inside;
}

// The in-circle determinant of d against the counter-clockwise a, b, c:
// positive when d lies strictly inside their circumcircle.
double inCircle(const Pt& a, const Pt& b, const Pt& c, const Pt& d)
{
    // Moving d to the origin leaves a 3 by 3 determinant of x, y and squared length. With a =
    // (1,0), b = (0,1), c = (-1,0) and d at the centre (0,0) it is 1 - 0 + 1 = 2, so inside; a d
    // equal to one of the corners gives 0.
    const double ax = a.x - d.x, ay = a.y - d.y, bx = b.x - d.x, by = b.y - d.y, cx = c.x - d.x, cy = c.y - d.y;
    return (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
           (cx * cx + cy * cy) * (ax * by - bx * ay);
}

// The structural checks every triangulation passes: counter-clockwise
// triangles, neighbour k across the edge opposite corner k (both ways), -1
// exactly where no other triangle has the edge, each edge listed once, and
// the per-point lists.
template <class V>
void checkStructure(const V& view, const std::vector<Pt>& p, const std::string& why)
{
    // A failed ASSERT leaves this helper but not the test that called it, so the later checks
    // still run. The why text names the random set to look at.
    const int32_t n = view.triangleCount();
    for (int32_t t = 0; t < n; ++t) {
        const Pt a = p[size_t(view.corner(t, 0))], b = p[size_t(view.corner(t, 1))], c = p[size_t(view.corner(t, 2))];
        // Strictly greater, so a flat triangle fails here as well as a clockwise one.
        ASSERT_GT(cross(a, b, c), 0) << why << " triangle " << t;
        for (int32_t k = 0; k < 3; ++k) {
            // Both triangles run counter-clockwise, so they pass along a shared edge in opposite
            // directions and the search looks for e1 followed by e0. With triangles {0,1,2} and
            // {2,1,3}, corner 0 of the first faces edge 1-2, which the second lists as 2-1: each
            // must name the other there.
            const int32_t e0 = view.corner(t, (k + 1) % 3), e1 = view.corner(t, (k + 2) % 3);
            int32_t other = -1;
            for (int32_t u = 0; u < n; ++u)
                for (int32_t j = 0; j < 3; ++j)
                    if (u != t && view.corner(u, (j + 1) % 3) == e1 && view.corner(u, (j + 2) % 3) == e0)
                        other = u;
            ASSERT_EQ(view.neighbour(t, k), other) << why << " triangle " << t << " edge " << k;
        }
    }
    // Every side appears in the edge list exactly once.
    std::vector<std::pair<int32_t, int32_t>> sides;
    // An inner side is met twice, once from each triangle. Putting the smaller index first makes
    // both copies equal, so unique can drop one.
    for (int32_t t = 0; t < n; ++t)
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = view.corner(t, k), b = view.corner(t, (k + 1) % 3);
            sides.emplace_back(std::min(a, b), std::max(a, b));
        }
    std::sort(sides.begin(), sides.end());
    sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
    std::vector<std::pair<int32_t, int32_t>> edges;
    // These pairs are taken as they come, neither reordered nor made unique. The comparison
    // therefore also demands the smaller index first in each edge and fails on an edge listed
    // twice.
    for (int32_t e = 0; e < view.edgeCount(); ++e)
        edges.emplace_back(view.edge(e, 0), view.edge(e, 1));
    std::sort(edges.begin(), edges.end());
    ASSERT_EQ(edges, sides) << why;
    // Count the triangles that use point i from the corners alone, then hold the stored list
    // against it. A point that no triangle uses, such as one outside a closed outline, must have a
    // count of 0.
    for (size_t i = 0; i < p.size(); ++i) {
        int32_t uses = 0;
        for (int32_t t = 0; t < n; ++t)
            for (int32_t k = 0; k < 3; ++k)
                uses += view.corner(t, k) == int32_t(i);
        ASSERT_EQ(view.pointTriangleCount(int32_t(i)), uses) << why;
        for (int32_t m = 0; m < uses; ++m) {
            const int32_t t = view.pointTriangle(int32_t(i), m);
            ASSERT_TRUE(view.corner(t, 0) == int32_t(i) || view.corner(t, 1) == int32_t(i) ||
                        view.corner(t, 2) == int32_t(i))
                << why;
        }
    }
}

// Delaunay: no point strictly inside any triangle's circumcircle, and the
// triangles cover the convex hull.
template <class V>
void checkDelaunay(const V& view, const std::vector<Pt>& p, const std::string& why)
{
    double area = 0;
    for (int32_t t = 0; t < view.triangleCount(); ++t) {
        const Pt a = p[size_t(view.corner(t, 0))], b = p[size_t(view.corner(t, 1))], c = p[size_t(view.corner(t, 2))];
        area += cross(a, b, c) / 2;
        // The triangle's own corners are tested too and come out at about zero. The small
        // tolerance lets them pass, along with points that lie on the circle but for rounding.
        for (size_t i = 0; i < p.size(); ++i)
            ASSERT_LE(inCircle(a, b, c, p[i]), 1e-9) << why << " triangle " << t << " point " << i;
    }
    // A gap would make the sum fall short of the hull and an overlap would push it above, so equal
    // areas stand for full cover.
    ASSERT_NEAR(area, polygonArea(convexHull(p)), 1e-9) << why;
}

// The coordinates lie in [0, 1) and start as floats, so the casts back to float in the tests lose
// nothing.
std::vector<Pt> randomPoints(std::mt19937& random, int32_t count)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f); // single-precision values, as scripts give
    std::vector<Pt> p(static_cast<size_t>(count));
    // A braced list is evaluated from left to right, so x is drawn before y and a given seed keeps
    // giving the same points.
    for (Pt& q : p)
        q = {unit(random), unit(random)};
    return p;
}

// Weights of queries inside the hull sum to 1 and reproduce the point.
template <class Interpolate>
void checkWeights(std::mt19937& random, const std::vector<Pt>& p, const std::vector<Pt>& region, Interpolate interpolate,
                  const std::string& why)
{
    // The queries come from the same unit square as the points. Some fall outside the region, and
    // those are skipped after the call, whatever it returned.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t q = 0; q < 20; ++q) {
        const Pt query{unit(random), unit(random)};
        int32_t corners[3];
        double weights[3];
        const int32_t t = interpolate(query, corners, weights);
        bool inside = insidePolygon(region, query);
        if (!inside) // near the outline either answer is right
            continue;
        // This also guards the reads below, since the corners and weights mean nothing after a -1.
        ASSERT_GE(t, 0) << why << " query " << query.x << ", " << query.y;
        // Weights are right when the corners weighted by them give back the query. For corners
        // (0,0), (1,0), (0,1), weights 0.5, 0.25, 0.25 give (0.25, 0.25). The corners index p, not
        // region.
        double x = 0, y = 0, sum = 0;
        for (int32_t k = 0; k < 3; ++k) {
            sum += weights[k];
            x += weights[k] * p[size_t(corners[k])].x;
            y += weights[k] * p[size_t(corners[k])].y;
        }
        // The tolerance is wide because the float blender's weights pass through here too.
        ASSERT_NEAR(sum, 1.0, 1e-5) << why;
        ASSERT_NEAR(x, query.x, 1e-5) << why;
        ASSERT_NEAR(y, query.y, 1e-5) << why;
    }
}

TEST(Delaunay, FloatBlenderAgainstBruteForce)
{
    // A fixed seed repeats the same run, so a set number in a failure message can be found again.
    std::mt19937 random(91);
    // Three points are the fewest that make a triangle, and nine the most this blender takes.
    std::uniform_int_distribution<int32_t> counts(3, 9);
    int32_t built = 0;
    for (int32_t set = 0; set < 500; ++set) {
        const std::vector<Pt> p = randomPoints(random, counts(random));
        const std::string why = "set " + std::to_string(set);
        CDelaunayBlender blender;
        for (const Pt& q : p)
            ASSERT_TRUE(blender.addPoint(float(q.x), float(q.y)));
        // A refusal is allowed, but it has to be justified: the same points go through the general
        // triangulation, which must succeed and must exceed one of the blender's two limits,
        // either on triangles in all or on triangles round one point.
        if (!blender.build()) {
            // Only a triangulation beyond the fixed arrays is refused.
            std::vector<double> xy;
            for (const Pt& q : p)
                xy.insert(xy.end(), {q.x, q.y});
            DelaunayTriangulation whole;
            ASSERT_EQ(buildDelaunayTriangulation(&whole, xy.data(), int32_t(p.size()), nullptr, 0), kDelaunay_Built);
            bool beyond = whole.triangleCount > CDelaunayBlender::kMaxTriangles;
            for (size_t i = 0; i < p.size(); ++i)
                beyond = beyond || whole.pointTriangleCount[i] > CDelaunayBlender::kMaxTrianglesPerPoint;
            ASSERT_TRUE(beyond) << why;
            // A refused build must leave no triangles behind.
            EXPECT_EQ(blender.getTriangleCount(), 0);
            continue;
        }
        ++built;
        checkStructure(blender.view(), p, why);
        checkDelaunay(blender.view(), p, why);
        // The shared check works in doubles, so this adapter narrows the query and widens the
        // three weights.
        checkWeights(random, p, convexHull(p), [&](const Pt& q, int32_t corners[3], double weights[3]) {
            float w[3];
            const int32_t t = blender.interpolate(vec2(float(q.x), float(q.y)), -1, corners, w);
            std::copy(w, w + 3, weights);
            return t;
        }, why);
    }
    // Without this floor a blender that refused far too often could pass while hardly any set was
    // checked.
    EXPECT_GT(built, 400);
}

TEST(Delaunay, DoubleBlenderAgainstBruteForce)
{
    std::mt19937 random(1291);
    std::uniform_int_distribution<int32_t> counts(3, 100);
    for (int32_t set = 0; set < 500; ++set) {
        const std::vector<Pt> p = randomPoints(random, counts(random));
        const std::string why = "set " + std::to_string(set) + " of " + std::to_string(p.size());
        std::vector<double> xy;
        for (const Pt& q : p)
            xy.insert(xy.end(), {q.x, q.y});
        COldDelaunayBlender blender;
        // Null segments ask for the plain triangulation, which covers the whole hull and is
        // checked against it.
        ASSERT_EQ(blender.initialise(xy.data(), int32_t(p.size()), nullptr, 0), kDelaunay_Built) << why;
        checkStructure(blender.view(), p, why);
        checkDelaunay(blender.view(), p, why);
        checkWeights(random, p, convexHull(p), [&](const Pt& q, int32_t corners[3], double weights[3]) {
            return blender.interpolate(q.x, q.y, -1, corners, weights);
        }, why);

        // A closed outline through some of the points, in angle order round
        // their centre: every side becomes an edge and only the inside stays.
        std::vector<int32_t> ring;
        // Every second point, up to 50 of them. Three or four points yield only 0 and 2, too few
        // for an outline, so it takes at least five points to go on to the segment half.
        for (int32_t i = 0; i < int32_t(p.size()) && ring.size() < 50; i += 2)
            ring.push_back(i);
        if (ring.size() < 3)
            continue;
        Pt centre{0, 0};
        for (int32_t i : ring)
            centre = {centre.x + p[size_t(i)].x / double(ring.size()), centre.y + p[size_t(i)].y / double(ring.size())};
        // Sorting by angle round the mean of the ring gives an outline that does not cross itself,
        // which matters because crossing segments are refused. Rising angles run
        // counter-clockwise, so polygonArea is positive below. The outline may still have inward
        // corners.
        std::sort(ring.begin(), ring.end(), [&](int32_t a, int32_t b) {
            return std::atan2(p[size_t(a)].y - centre.y, p[size_t(a)].x - centre.x) <
                   std::atan2(p[size_t(b)].y - centre.y, p[size_t(b)].x - centre.x);
        });
        std::vector<int32_t> segments;
        std::vector<Pt> outline;
        // Segments are a flat list of index pairs, and the modulo closes the ring: the order 0, 2,
        // 4 becomes 0-2, 2-4, 4-0.
        for (size_t s = 0; s < ring.size(); ++s) {
            segments.push_back(ring[s]);
            segments.push_back(ring[(s + 1) % ring.size()]);
            outline.push_back(p[size_t(ring[s])]);
        }
        // The same blender is initialised again, so this also shows that nothing of the first
        // triangulation stays behind.
        ASSERT_EQ(blender.initialise(xy.data(), int32_t(p.size()), segments.data(), int32_t(segments.size())),
                  kDelaunay_Built)
            << why;
        // checkDelaunay is not repeated here: a forced edge can leave a point inside a
        // circumcircle, and the triangles fill the outline instead of the hull.
        checkStructure(blender.view(), p, why + " with segments");
        const DelaunayTriangulation& d = blender.getTriangulation();
        // Edges store the smaller index first, so each segment is put in that order before the
        // search.
        for (size_t s = 0; s < segments.size(); s += 2) {
            bool found = false;
            for (int32_t e = 0; e < d.edgeCount; ++e)
                found = found || (d.edges[e][0] == std::min(segments[s], segments[s + 1]) &&
                                  d.edges[e][1] == std::max(segments[s], segments[s + 1]));
            ASSERT_TRUE(found) << why << " segment " << s / 2;
        }
        double area = 0;
        for (int32_t t = 0; t < d.triangleCount; ++t) {
            const Pt a = p[size_t(d.triangles[t][0])], b = p[size_t(d.triangles[t][1])], c = p[size_t(d.triangles[t][2])];
            area += cross(a, b, c) / 2;
            // The centroid lies strictly inside its triangle, so it tells on which side of the
            // outline the triangle is without touching a border.
            ASSERT_TRUE(insidePolygon(outline, {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3})) << why;
        }
        ASSERT_NEAR(area, polygonArea(outline), 1e-9) << why << ": the inside is covered";
        // Now the outline is the region: a query inside the hull but outside the outline has no
        // triangle to land in and is skipped.
        checkWeights(random, p, outline, [&](const Pt& q, int32_t corners[3], double weights[3]) {
            return blender.interpolate(q.x, q.y, -1, corners, weights);
        }, why + " with segments");
    }
}

// One input with its expected outcome. The segments are index pairs in a flat list, so {0, 2, 1,
// 3} means 0-2 and 1-3.
struct BuildRow {
    const char* why;
    std::vector<Pt> points;
    std::vector<int32_t> segments;
    paDelaunayResult result;
};

// Each row of the table runs as a test of its own, so one failing row does not hide the others.
class DelaunayBuild : public testing::TestWithParam<BuildRow> {};

// Degenerate and refused input gives no triangles and -1 for every query,
// in both blenders, and never stops the program.
TEST_P(DelaunayBuild, RefusesWithNoTriangles)
{
    const BuildRow& row = GetParam();
    std::vector<double> xy;
    for (const Pt& q : row.points)
        xy.insert(xy.end(), {q.x, q.y});
    COldDelaunayBlender old;
    // For rows with no points or no segments the count is 0 and data() may be null, so the blender
    // has to go by the count.
    EXPECT_EQ(old.initialise(xy.data(), int32_t(row.points.size()), row.segments.data(), int32_t(row.segments.size())),
              row.result)
        << row.why;
    // The row that builds is there for its result code alone; the rest of the test is about
    // refusals.
    if (row.result == kDelaunay_Built)
        return;
    EXPECT_EQ(old.getTriangulation().triangleCount, 0) << row.why;
    EXPECT_EQ(old.getContainingTriangle(0.5, 0.5), -1) << row.why;
    int32_t corners[3];
    double weights[3];
    // Even with a high index allowed, which would pull an outside point onto an edge, there is no
    // edge to pull it onto.
    EXPECT_EQ(old.interpolate(0.5, 0.5, 100, corners, weights), -1) << row.why;
    // CDelaunayBlender is given points alone and holds nine at most, so rows with segments stop
    // here.
    if (!row.segments.empty() || row.points.size() > 9)
        return;
    CDelaunayBlender blender;
    for (const Pt& q : row.points)
        blender.addPoint(float(q.x), float(q.y));
    EXPECT_FALSE(blender.build()) << row.why;
    float w[3];
    EXPECT_EQ(blender.interpolateWeights(vec2(0.5f, 0.5f), corners, w), -1) << row.why;
}

// In the crossing row the two segments are the diagonals of a unit square and meet at (0.5, 0.5).
// In the last row 0-2 runs along y = 0 straight over point 1 at (1,0), which counts as a crossing
// too. Index 3 names no point when there are three, as indices start at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DelaunayBuild,
    testing::Values(BuildRow{"no points", {}, {}, kDelaunay_Degenerate},
                    BuildRow{"two points", {{0, 0}, {1, 1}}, {}, kDelaunay_Degenerate},
                    BuildRow{"collinear", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {}, kDelaunay_Degenerate},
                    BuildRow{"one point three times", {{1, 1}, {1, 1}, {1, 1}}, {}, kDelaunay_Degenerate},
                    BuildRow{"two distinct points repeated", {{0, 0}, {1, 0}, {0, 0}, {1, 0}}, {}, kDelaunay_Degenerate},
                    BuildRow{"a repeated corner is left out",
                             {{0, 0}, {1, 0}, {0, 1}, {0, 0}}, {}, kDelaunay_Built},
                    BuildRow{"a segment to no point", {{0, 0}, {1, 0}, {0, 1}}, {0, 3}, kDelaunay_BadSegment},
                    BuildRow{"a segment from a point to itself", {{0, 0}, {1, 0}, {0, 1}}, {1, 1},
                             kDelaunay_BadSegment},
                    BuildRow{"crossing segments", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 2, 1, 3},
                             kDelaunay_CrossingSegments},
                    BuildRow{"a segment through a point", {{0, 0}, {1, 0}, {2, 0}, {1, 1}}, {0, 2},
                             kDelaunay_CrossingSegments}));

// Points a hair off one line pass the exact test and reach qhull, which
// refuses them through its own error return: a failure, its message kept,
// the program running on (and, under the sanitizers, nothing leaked).
TEST(Delaunay, QhullsOwnErrorsComeBackAsAFailure)
{
    // 1e-300 is not zero in double, so the four points are not exactly collinear and get as far as
    // qhull.
    const double nearlyOnALine[] = {0, 0, 1, 1e-300, 2, 0, 3, 0};
    paDelaunayMesh mesh;
    char message[256];
    const paDelaunayResult result = qhullDelaunayTriangles(nearlyOnALine, 4, &mesh, message, int32_t(sizeof(message)));
    EXPECT_EQ(result, kDelaunay_QhullFailed);
    EXPECT_EQ(mesh.count, 0);
    // The text is qhull's own, so this looks for one word of it and not the full message.
    EXPECT_NE(std::strstr(message, "flat"), nullptr) << message;
    CDelaunayBlender blender;
    // Narrowed to float, 1e-300 becomes 0, so this blender sees four points exactly on one line
    // and must refuse them as well.
    for (int32_t i = 0; i < 4; ++i)
        blender.addPoint(float(nearlyOnALine[2 * i]), float(nearlyOnALine[2 * i + 1]));
    EXPECT_FALSE(blender.build());
}

// A hand-made triangle list for the shared queries: what no build makes,
// but a walk or a weight must survive.
struct FakeView {
    using T = float;
    // corners and neighbours run in parallel, one entry per triangle, and nothing checks that they
    // agree. That freedom is what lets a test set up lists that contradict each other.
    std::vector<vec2> points;
    std::vector<std::array<int32_t, 3>> corners, neighbours;
    int32_t triangleCount() const { return int32_t(corners.size()); }
    int32_t corner(int32_t t, int32_t k) const { return corners[size_t(t)][size_t(k)]; }
    int32_t neighbour(int32_t t, int32_t k) const { return neighbours[size_t(t)][size_t(k)]; }
    float x(int32_t i) const { return points[size_t(i)].x; }
    float y(int32_t i) const { return points[size_t(i)].y; }
    // A box from -10 to 10, wide enough to hold the points and queries used with this view.
    float bounds(int32_t j) const { return j % 2 == 0 ? -10.0f : 10.0f; }
    // With no edges there is nothing to pull an outside point onto, so the queries are left with
    // the walk and the scan.
    int32_t edgeCount() const { return 0; }
    int32_t edge(int32_t, int32_t) const { return 0; }
    int32_t pointTriangleCount(int32_t) const { return 0; }
    int32_t pointTriangle(int32_t, int32_t) const { return 0; }
};

TEST(Delaunay, AWalkThatCyclesEndsAndAFlatTriangleGivesNoWeights)
{
    // Two triangles that name each other across the side the point lies
    // beyond: the walk would go round for ever; it gives up and scans.
    FakeView cycle;
    // Triangle 0 sits at the origin and triangle 1 at (5,5), each naming the other across all
    // three sides. (3,3) is in neither. (5.2, 5.2) is in triangle 1, since its offsets 0.2 + 0.2
    // stay below 1.
    cycle.points = {vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(5, 5), vec2(6, 5), vec2(5, 6)};
    cycle.corners = {{0, 1, 2}, {3, 4, 5}};
    cycle.neighbours = {{1, 1, 1}, {0, 0, 0}};
    EXPECT_EQ(delaunayLocate(cycle, 3.0f, 3.0f, 0), -1);
    EXPECT_EQ(delaunayLocate(cycle, 5.2f, 5.2f, 0), 1) << "the scan finds it";

    FakeView flat;
    // All three corners lie on y = x, so the triangle's area is 0 and dividing by it for the
    // weights would give no usable number.
    flat.points = {vec2(0, 0), vec2(1, 1), vec2(2, 2)};
    flat.corners = {{0, 1, 2}};
    flat.neighbours = {{-1, -1, -1}};
    int32_t corners[3] = {-1, -1, -1};
    // 7 cannot come from weights that lie between 0 and 1, so finding it afterwards shows that the
    // array was left alone.
    double weights[3] = {7, 7, 7};
    EXPECT_EQ(delaunayInterpolate<float>(flat, 1.0f, 1.0f, -1, 0, corners, weights), -1);
    EXPECT_EQ(weights[0], 7.0) << "no NaN written";
}

TEST(Delaunay, NinePointsNeedingThirteenTrianglesAreRefused)
{
    // Three on the hull, six inside: 2n - 2 - h = 13 triangles.
    CDelaunayBlender blender;
    // With n = 9 and h = 3 the count is 18 - 2 - 3 = 13, whichever way the points are joined, so
    // the refusal does not depend on the exact positions inside.
    const float inside[6][2] = {{0.0f, 0.3f}, {0.25f, -0.15f}, {-0.25f, -0.15f},
                                {0.05f, 0.05f}, {-0.1f, 0.0f}, {0.08f, -0.07f}};
    blender.addPoint(0.0f, 2.0f);
    blender.addPoint(-2.0f, -1.5f);
    blender.addPoint(2.0f, -1.5f);
    for (const auto& q : inside)
        blender.addPoint(q[0], q[1]);
    EXPECT_FALSE(blender.build());
    // After the refusal the blender acts as an empty one: no triangles, and a query in the middle
    // of the points finds nothing.
    EXPECT_EQ(blender.getTriangleCount(), 0);
    EXPECT_EQ(blender.getContainingTriangle(vec2(0, 0)), -1);
    EXPECT_FALSE(blender.addPoint(3, 3)) << "a tenth point";
}

TEST(Delaunay, IntoMapSetsTheThreeCornersOrNothing)
{
    CDelaunayBlender blender;
    // Four corners on one circle: either diagonal is a valid triangulation, so the checks below
    // must not depend on which one is chosen.
    for (const auto& q : {vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 1)})
        blender.addPoint(q.x, q.y);
    ASSERT_TRUE(blender.build());
    paHashMap<paBlendWeightSlot> map;
    // (5,5) is outside and -1 gives no highest index, so the point is not pulled onto an edge and
    // the map stays empty.
    EXPECT_EQ(blender.interpolateIntoMap(vec2(5, 5), map, -1), -1);
    EXPECT_EQ(map.getCount(), 0);
    // (0.25, 0.5) lies on neither diagonal, so it is strictly inside one triangle whichever way
    // the square is split. Split from 0 to 2, it falls in 0, 2, 3 with weights 0.5, 0.25 and 0.25.
    const int32_t t = blender.interpolateIntoMap(vec2(0.25f, 0.5f), map, -1);
    ASSERT_GE(t, 0);
    EXPECT_EQ(map.getCount(), 3);
    float sum = 0;
    for (auto it = map.begin(); it != map.end(); ++it)
        sum += it->weight;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    // The blender remembers the triangle it found last.
    EXPECT_EQ(blender.getCurrentTriangle(), t);
}

// Runs scripts against the animation classes, which they reach through the native table. The
// scripts check themselves with assert, and each test expects an empty string back.
class DelaunayLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override { animtest::registerAnimationScripting(scope); }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
};

TEST_F(DelaunayLua, QueriesOfBothBlenders)
{
    // Both blenders run the same script and must agree. A square gives 2 * 4 - 2 - 4 = 2 triangles
    // and 5 edges, four sides and a diagonal. Lua lists the points from 1 but the weight keys
    // count from 0, so outside[0] and outside[1] belong to (0,0) and (1,0). The query (0.5, -1) is
    // pulled up to (0.5, 0), halfway between them.
    EXPECT_EQ(run(R"lua(
        local square = {{x = 0, y = 0}, {x = 1, y = 0}, {x = 1, y = 1}, {x = 0, y = 1}}
        for _, make in ipairs({native.CDelaunayBlender, native.COldDelaunayBlender}) do
            local b = make()
            b:initialise(square)
            local triangles, edges = {}, {}
            b:getTriangles(triangles) b:getEdges(edges)
            assert(#triangles == 2 and #edges == 5, #triangles .. " " .. #edges)
            -- The centre lies on the diagonal, which triangle 0 has: the walk stops there.
            local w = {}
            assert(b:interpolate(native.vec2(0.5, 0.5), w) == 0)
            local sum, n = 0, 0
            for i, v in pairs(w) do sum = sum + v n = n + 1 assert(i >= 0 and i <= 3) end
            assert(n == 3 and math.abs(sum - 1) < 1e-6, sum)
            -- Outside: -1 and nothing written without a highest index.
            local outside = {}
            assert(b:getContainingTriangle(native.vec2(0.5, -1)) == -1)
            assert(b:interpolate(native.vec2(0.5, -1), outside) == -1 and next(outside) == nil)
            -- With one, pulled onto the bottom edge: half at each of its ends.
            assert(b:interpolate(native.vec2(0.5, -1), outside, 3) >= 0)
            assert(math.abs(outside[0] - 0.5) < 1e-6 and math.abs(outside[1] - 0.5) < 1e-6)
            for i, v in pairs(outside) do assert(i <= 1 or math.abs(v) < 1e-6) end
            b:debugRender(native.vec2(0, 0), true)
            -- A second initialise starts again; collinear points give -1 everywhere.
            b:initialise({{x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 2}})
            triangles = {} b:getTriangles(triangles)
            assert(#triangles == 0 and b:getContainingTriangle(native.vec2(1, 1)) == -1)
            assert(b:interpolate(native.vec2(1, 1), {}, 2) == -1)
        end
    )lua"),
              "");
}

// With 4 as the highest index, the point nearest to (0.5, -3) is the fifth point itself at (0.5,
// -0.5), which takes the whole weight. With 3, edges that end at index 4 are out, and the nearest
// one left is the square's bottom side: the pull ends at (0.5, 0), half from each end, although
// that side lies inside the hull here.
TEST_F(DelaunayLua, TheHighestIndexExcludesEdges)
{
    // A square with a fifth point below it: far below, the nearest edges are
    // the fifth point's, unless the highest index leaves them out.
    EXPECT_EQ(run(R"lua(
        local b = native.CDelaunayBlender()
        b:initialise({{x = 0, y = 0}, {x = 1, y = 0}, {x = 1, y = 1}, {x = 0, y = 1}, {x = 0.5, y = -0.5}})
        local all, square = {}, {}
        assert(b:interpolate(native.vec2(0.5, -3), all, 4) >= 0)
        assert(math.abs(all[4] - 1) < 1e-6, all[4])
        assert(b:interpolate(native.vec2(0.5, -3), square, 3) >= 0)
        assert(math.abs(square[0] - 0.5) < 1e-6 and math.abs(square[1] - 0.5) < 1e-6)
        assert(square[4] == nil or math.abs(square[4]) < 1e-6)
    )lua"),
              "");
}

TEST_F(DelaunayLua, LimitsAndScriptErrors)
{
    // The two blenders treat too many points differently: one raises an error at ten, the other
    // drops those after the hundredth. As 37 and 101 share no factor, the first 100 x values all
    // differ, so no point is left out as a repeat and the highest index in use is 99. In the
    // outline case the fourth point (1,1) lies outside the segments, which leaves one triangle.
    EXPECT_EQ(run(R"lua(
        local points = {}
        for i = 1, 10 do points[i] = {x = i, y = i * i} end
        local ok, message = pcall(native.CDelaunayBlender().initialise, native.CDelaunayBlender(), points)
        assert(not ok and message:find("at most 9"), message)
        ok, message = pcall(native.CDelaunayBlender().initialise, native.CDelaunayBlender(), {{x = 1}})
        assert(not ok and message:find("no number y"), message)
        -- 120 points: the first 100 are used.
        local many = {}
        for i = 1, 120 do many[i] = {x = (i * 37) % 101, y = (i * 53) % 103} end
        local old = native.COldDelaunayBlender()
        old:initialise(many)
        local edges, highest = {}, -1
        old:getEdges(edges)
        for _, e in ipairs(edges) do highest = math.max(highest, e[1], e[2]) end
        assert(highest == 99, highest)
        -- Segments: the triangle's outline keeps it; crossing ones are an error.
        old:initialise({{x = 0, y = 0}, {x = 1, y = 0}, {x = 0, y = 1}, {x = 1, y = 1}}, {{0, 1}, {1, 2}, {2, 0}})
        local triangles = {} old:getTriangles(triangles)
        assert(#triangles == 1, #triangles)
        ok, message = pcall(old.initialise, old, {{x = 0, y = 0}, {x = 1, y = 0}, {x = 1, y = 1}, {x = 0, y = 1}},
                            {{0, 2}, {1, 3}})
        assert(not ok and message:find("cross"), message)
        ok, message = pcall(old.initialise, old, {{x = 0, y = 0}, {x = 1, y = 0}, {x = 0, y = 1}}, {{0, 7}})
        assert(not ok and message:find("no point"), message)
    )lua"),
              "");
}

} // namespace

#include "engine/animation/blending/paDelaunayTriangulation.h"

#include <cstring>

namespace {

// Twice the signed area of a, b, c: positive when counter-clockwise.
double delaunayOrient(const double* p, int32_t a, int32_t b, int32_t c)
{
    return (p[2 * b] - p[2 * a]) * (p[2 * c + 1] - p[2 * a + 1]) -
           (p[2 * b + 1] - p[2 * a + 1]) * (p[2 * c] - p[2 * a]);
}

// The triangle across edge k of triangle t (the edge opposite corner k), and
// which of its edges that is; -1 when none. Edges match by their two ends.
void delaunayLinkNeighbours(const paDelaunayMesh& mesh, int32_t (*neighbours)[3])
{
    for (int32_t t = 0; t < mesh.count; ++t)
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = mesh.corners[t][(k + 1) % 3];
            const int32_t b = mesh.corners[t][(k + 2) % 3];
            neighbours[t][k] = -1;
            for (int32_t u = 0; u < mesh.count && neighbours[t][k] < 0; ++u) {
                if (u == t)
                    continue;
                for (int32_t j = 0; j < 3; ++j)
                    if (mesh.corners[u][(j + 1) % 3] == b && mesh.corners[u][(j + 2) % 3] == a) {
                        neighbours[t][k] = u;
                        break;
                    }
            }
        }
}

bool delaunayHasEdge(const paDelaunayMesh& mesh, int32_t a, int32_t b)
{
    for (int32_t t = 0; t < mesh.count; ++t)
        for (int32_t k = 0; k < 3; ++k)
            if ((mesh.corners[t][k] == a && mesh.corners[t][(k + 1) % 3] == b) ||
                (mesh.corners[t][k] == b && mesh.corners[t][(k + 1) % 3] == a))
                return true;
    return false;
}

bool delaunayIsSegment(const int32_t* segments, int32_t segmentCount, int32_t a, int32_t b)
{
    for (int32_t s = 0; s < segmentCount; ++s)
        if ((segments[2 * s] == a && segments[2 * s + 1] == b) || (segments[2 * s] == b && segments[2 * s + 1] == a))
            return true;
    return false;
}

// Whether segments a-b and c-d cross at a point inside both (touching at a
// shared end is no crossing).
bool delaunayProperCross(const double* p, int32_t a, int32_t b, int32_t c, int32_t d)
{
    if (a == c || a == d || b == c || b == d)
        return false;
    const double o1 = delaunayOrient(p, a, b, c);
    const double o2 = delaunayOrient(p, a, b, d);
    const double o3 = delaunayOrient(p, c, d, a);
    const double o4 = delaunayOrient(p, c, d, b);
    return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

// Whether point c lies on segment a-b strictly between its ends.
bool delaunayOnSegment(const double* p, int32_t a, int32_t b, int32_t c)
{
    if (c == a || c == b || delaunayOrient(p, a, b, c) != 0.0)
        return false;
    const double dx = p[2 * b] - p[2 * a];
    const double dy = p[2 * b + 1] - p[2 * a + 1];
    const double along = (p[2 * c] - p[2 * a]) * dx + (p[2 * c + 1] - p[2 * a + 1]) * dy;
    return along > 0 && along < dx * dx + dy * dy;
}

// The triangle with the directed side c -> d, and the index of the corner
// opposite it; -1 when none.
int32_t delaunayFindSide(const paDelaunayMesh& mesh, int32_t c, int32_t d, int32_t* corner)
{
    for (int32_t t = 0; t < mesh.count; ++t)
        for (int32_t k = 0; k < 3; ++k)
            if (mesh.corners[t][(k + 1) % 3] == c && mesh.corners[t][(k + 2) % 3] == d) {
                *corner = k;
                return t;
            }
    return -1;
}

// Makes a-b an edge by flipping the edges that cross it (Sloan's method): a
// crossing edge whose quadrilateral is convex is flipped, and its new
// diagonal goes to the back of the queue when it still crosses; one whose
// quadrilateral is not convex waits at the back. False when no progress is
// possible within the bound.
bool delaunayInsertSegment(paDelaunayMesh& mesh, const double* p, int32_t a, int32_t b)
{
    constexpr int32_t kQueue = 3 * DelaunayTriangulation::kMaxTriangles;
    int32_t queue[kQueue][2];
    int32_t head = 0;
    int32_t size = 0;
    for (int32_t t = 0; t < mesh.count; ++t)
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t c = mesh.corners[t][(k + 1) % 3];
            const int32_t d = mesh.corners[t][(k + 2) % 3];
            if (c < d && delaunayProperCross(p, a, b, c, d) && size < kQueue) {
                queue[(head + size) % kQueue][0] = c;
                queue[(head + size) % kQueue][1] = d;
                ++size;
            }
        }
    int32_t idle = 0; // turns since the last flip
    while (size > 0) {
        if (idle > size)
            return false;
        const int32_t c = queue[head][0];
        const int32_t d = queue[head][1];
        head = (head + 1) % kQueue;
        --size;
        int32_t k = 0;
        int32_t j = 0;
        const int32_t t = delaunayFindSide(mesh, c, d, &k);
        const int32_t u = delaunayFindSide(mesh, d, c, &j);
        if (t < 0 || u < 0)
            return false;
        const int32_t apexT = mesh.corners[t][k];
        const int32_t apexU = mesh.corners[u][j];
        // The quadrilateral apexT, c, apexU, d is convex when both new
        // triangles keep a positive area.
        if (delaunayOrient(p, apexT, c, apexU) <= 0 || delaunayOrient(p, apexU, d, apexT) <= 0) {
            queue[(head + size) % kQueue][0] = c;
            queue[(head + size) % kQueue][1] = d;
            ++size;
            ++idle;
            continue;
        }
        mesh.corners[t][0] = apexT;
        mesh.corners[t][1] = c;
        mesh.corners[t][2] = apexU;
        mesh.corners[u][0] = apexU;
        mesh.corners[u][1] = d;
        mesh.corners[u][2] = apexT;
        idle = 0;
        if (delaunayProperCross(p, a, b, apexT, apexU)) {
            queue[(head + size) % kQueue][0] = apexT;
            queue[(head + size) % kQueue][1] = apexU;
            ++size;
        }
    }
    return delaunayHasEdge(mesh, a, b);
}

// Removes the triangles reachable from a hull edge that is no segment,
// crossing only edges that are no segments.
void delaunayRemoveOutside(paDelaunayMesh& mesh, int32_t (*neighbours)[3], const int32_t* segments,
                           int32_t segmentCount)
{
    bool outside[DelaunayTriangulation::kMaxTriangles] = {};
    int32_t stack[DelaunayTriangulation::kMaxTriangles];
    int32_t top = 0;
    auto crossable = [&](int32_t t, int32_t k) {
        return !delaunayIsSegment(segments, segmentCount, mesh.corners[t][(k + 1) % 3], mesh.corners[t][(k + 2) % 3]);
    };
    for (int32_t t = 0; t < mesh.count; ++t)
        for (int32_t k = 0; k < 3; ++k)
            if (neighbours[t][k] < 0 && crossable(t, k) && !outside[t]) {
                outside[t] = true;
                stack[top++] = t;
            }
    while (top > 0) {
        const int32_t t = stack[--top];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t u = neighbours[t][k];
            if (u >= 0 && !outside[u] && crossable(t, k)) {
                outside[u] = true;
                stack[top++] = u;
            }
        }
    }
    int32_t kept = 0;
    for (int32_t t = 0; t < mesh.count; ++t)
        if (!outside[t]) {
            memmove(mesh.corners[kept], mesh.corners[t], sizeof(mesh.corners[t]));
            ++kept;
        }
    mesh.count = kept;
    delaunayLinkNeighbours(mesh, neighbours);
}

paDelaunayResult delaunayInsertSegments(paDelaunayMesh& mesh, int32_t (*neighbours)[3], const double* points,
                                        int32_t count, const int32_t* segments, int32_t segmentCount)
{
    for (int32_t s = 0; s < segmentCount; ++s) {
        const int32_t a = segments[2 * s];
        const int32_t b = segments[2 * s + 1];
        if (a < 0 || b < 0 || a >= count || b >= count || a == b)
            return kDelaunay_BadSegment;
        for (int32_t c = 0; c < count; ++c)
            if (delaunayOnSegment(points, a, b, c))
                return kDelaunay_CrossingSegments;
        for (int32_t r = 0; r < s; ++r)
            if (delaunayProperCross(points, a, b, segments[2 * r], segments[2 * r + 1]))
                return kDelaunay_CrossingSegments;
    }
    for (int32_t s = 0; s < segmentCount; ++s)
        if (!delaunayInsertSegment(mesh, points, segments[2 * s], segments[2 * s + 1]))
            return kDelaunay_CrossingSegments;
    delaunayLinkNeighbours(mesh, neighbours);
    delaunayRemoveOutside(mesh, neighbours, segments, segmentCount);
    return kDelaunay_Built;
}

} // namespace

paDelaunayResult buildDelaunayTriangulation(DelaunayTriangulation* out, const double* points, int32_t count,
                                            const int32_t* segments, int32_t segmentCount, int32_t maxTriangles)
{
    out->pointCount = count > 0 ? count : 0;
    out->points = points;
    out->bounds[0] = DBL_MAX;
    out->bounds[1] = -DBL_MAX;
    out->bounds[2] = DBL_MAX;
    out->bounds[3] = -DBL_MAX;
    out->triangleCount = 0;
    out->edgeCount = 0;
    if (count > DelaunayTriangulation::kMaxPoints) {
        out->pointCount = 0;
        return kDelaunay_TooManyPoints;
    }
    for (int32_t i = 0; i < count; ++i) {
        out->pointTriangleCount[i] = 0;
        out->pointTriangleStart[i] = 0;
    }

    paDelaunayMesh mesh;
    paDelaunayResult result = qhullDelaunayTriangles(points, count, &mesh, nullptr, 0);
    if (result != kDelaunay_Built)
        return result;
    delaunayLinkNeighbours(mesh, out->neighbours);
    if (segmentCount > 0) {
        result = delaunayInsertSegments(mesh, out->neighbours, points, count, segments, segmentCount);
        if (result != kDelaunay_Built)
            return result;
    }
    if (mesh.count > maxTriangles)
        return kDelaunay_TooManyTriangles;

    for (int32_t i = 0; i < count; ++i) {
        const double x = points[2 * i];
        const double y = points[2 * i + 1];
        out->bounds[0] = x < out->bounds[0] ? x : out->bounds[0];
        out->bounds[1] = x > out->bounds[1] ? x : out->bounds[1];
        out->bounds[2] = y < out->bounds[2] ? y : out->bounds[2];
        out->bounds[3] = y > out->bounds[3] ? y : out->bounds[3];
    }
    out->triangleCount = mesh.count;
    memcpy(out->triangles, mesh.corners, sizeof(mesh.corners[0]) * size_t(mesh.count));
    // The per-point lists: counted first, then filled in triangle order.
    for (int32_t t = 0; t < mesh.count; ++t)
        for (int32_t k = 0; k < 3; ++k)
            ++out->pointTriangleCount[mesh.corners[t][k]];
    int32_t start = 0;
    for (int32_t i = 0; i < count; ++i) {
        out->pointTriangleStart[i] = start;
        start += out->pointTriangleCount[i];
        out->pointTriangleCount[i] = 0;
    }
    for (int32_t t = 0; t < mesh.count; ++t)
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t i = mesh.corners[t][k];
            out->pointTriangles[out->pointTriangleStart[i] + out->pointTriangleCount[i]++] = t;
        }
    // The edges, each once, in the order the triangles first reach them.
    for (int32_t t = 0; t < mesh.count; ++t)
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t u = out->neighbours[t][k];
            if (u >= 0 && u < t)
                continue;
            if (out->edgeCount == DelaunayTriangulation::kMaxEdges) { // only a malformed mesh gets here
                out->triangleCount = 0;
                out->edgeCount = 0;
                return kDelaunay_TooManyTriangles;
            }
            const int32_t a = mesh.corners[t][(k + 1) % 3];
            const int32_t b = mesh.corners[t][(k + 2) % 3];
            out->edges[out->edgeCount][0] = a < b ? a : b;
            out->edges[out->edgeCount][1] = a < b ? b : a;
            ++out->edgeCount;
        }
    return kDelaunay_Built;
}

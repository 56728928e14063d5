#pragma once
// The triangulation of a blend space: the Delaunay triangles of up to 100
// points in a plane, their neighbours, the triangles at each point and the
// edges, all as 0-based indices. qhull computes the triangles; segments, when
// given, are made edges by flips and the triangles outside them removed.
// Built once per blend space, on the main thread.
#include <cfloat>
#include <cstdint>

struct DelaunayTriangulation {
    static constexpr int32_t kMaxPoints = 100;
    static constexpr int32_t kMaxTriangles = 2 * kMaxPoints; // a planar triangulation has at most 2n - 5
    static constexpr int32_t kMaxEdges = 3 * kMaxPoints;     // and at most 3n - 6 edges

    int32_t pointCount = 0;
    const double* points = nullptr; // x, y pairs; the caller's
    double bounds[4] = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX}; // minimum x, maximum x, minimum y, maximum y
    int32_t triangleCount = 0;
    int32_t triangles[kMaxTriangles][3];  // counter-clockwise corners
    int32_t neighbours[kMaxTriangles][3]; // neighbour k lies across the edge opposite corner k; -1 none
    int32_t pointTriangleCount[kMaxPoints];
    int32_t pointTriangleStart[kMaxPoints]; // into pointTriangles, in triangle order
    int32_t pointTriangles[3 * kMaxTriangles];
    int32_t edgeCount = 0;
    int32_t edges[kMaxEdges][2]; // each edge once, lower index first
};

// The outcome of a build; anything but Built leaves no triangles.
enum paDelaunayResult : int32_t {
    kDelaunay_Built = 0,
    kDelaunay_TooManyPoints,   // more than kMaxPoints
    kDelaunay_Degenerate,      // fewer than three distinct points, or all on one line
    kDelaunay_QhullFailed,     // qhull answered an error (its message is kept)
    kDelaunay_BadSegment,      // an index outside the points, or both ends one point
    kDelaunay_CrossingSegments, // two segments cross, or a segment runs through a point
    kDelaunay_TooManyTriangles, // more than the caller's limit
};

// A triangle list while it is built: corners only, counter-clockwise.
struct paDelaunayMesh {
    int32_t count = 0;
    int32_t corners[DelaunayTriangulation::kMaxTriangles][3];
};

// qhull's Delaunay triangles of the points ("d Qbb Qc Qz Qt"), counter-
// clockwise, zero-area ones dropped. Repeated points are left out of the
// triangles. On a failure qhull's first message line goes to `message` (may
// be null) and the mesh is empty. qhull's state is freed on every path.
paDelaunayResult qhullDelaunayTriangles(const double* points, int32_t count, paDelaunayMesh* mesh, char* message,
                                        int32_t messageSize);

// Builds `out` over the caller's points (which must outlive it). Segments
// are pairs of point indices; with any, each becomes an edge and the
// triangles reachable from a hull edge without crossing a segment are
// removed, so only the region the segments enclose stays (none when they
// enclose nothing). Segments that cross, or that run through another point,
// are refused: they would need points the blend space cannot index.
paDelaunayResult buildDelaunayTriangulation(DelaunayTriangulation* out, const double* points, int32_t count,
                                            const int32_t* segments, int32_t segmentCount,
                                            int32_t maxTriangles = DelaunayTriangulation::kMaxTriangles);

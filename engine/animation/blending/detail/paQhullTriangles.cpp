// The one call into qhull. qhull reports an error by a longjmp back into
// qh_new_qhull's own setjmp, which then returns the code: no frame of ours
// lies between, so nothing of ours is skipped. After it returns, only the
// facet lists are read (nothing that can raise a qhull error, whose handler
// would then exit the process), and the state is freed on every path.
// Built outside the unity batches: qhull's headers define a few hundred
// macros (True, False, FORALLfacets, ...) that would reach other sources.
#include "engine/animation/blending/paDelaunayTriangulation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace {

// qhull's messages go to a memory stream; the first line is handed back.
void qhullCopyMessage(FILE* stream, char** buffer, size_t* size, char* message, int32_t messageSize)
{
    if (stream)
        fflush(stream);
    if (!message || messageSize <= 0)
        return;
    message[0] = '\0';
    if (!*buffer || *size == 0)
        return;
    int32_t n = 0;
    while (n < messageSize - 1 && size_t(n) < *size && (*buffer)[n] != '\n' && (*buffer)[n] != '\0') {
        message[n] = (*buffer)[n];
        ++n;
    }
    message[n] = '\0';
}

double qhullArea2(const double* p, const int32_t c[3])
{
    const double* a = p + 2 * c[0];
    const double* b = p + 2 * c[1];
    const double* d = p + 2 * c[2];
    return (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
}

// Whether the points span an area: two distinct points and a third off
// their line. qhull refuses the others with several error codes.
bool qhullSpansArea(const double* p, int32_t count)
{
    int32_t b = 1;
    while (b < count && p[2 * b] == p[0] && p[2 * b + 1] == p[1])
        ++b;
    for (int32_t c = b + 1; c < count; ++c)
        if ((p[2 * b] - p[0]) * (p[2 * c + 1] - p[1]) - (p[2 * b + 1] - p[1]) * (p[2 * c] - p[0]) != 0.0)
            return true;
    return false;
}

} // namespace

paDelaunayResult qhullDelaunayTriangles(const double* points, int32_t count, paDelaunayMesh* mesh, char* message,
                                        int32_t messageSize)
{
    mesh->count = 0;
    if (message && messageSize > 0)
        message[0] = '\0';
    if (count < 3)
        return kDelaunay_Degenerate;
    if (count > DelaunayTriangulation::kMaxPoints)
        return kDelaunay_TooManyPoints;
    if (!qhullSpansArea(points, count))
        return kDelaunay_Degenerate;

    // qhull takes a writable array; it is copied so the caller's stays const.
    coordT coords[2 * DelaunayTriangulation::kMaxPoints];
    double scale = 0.0;
    for (int32_t i = 0; i < 2 * count; ++i) {
        coords[i] = points[i];
        const double magnitude = points[i] < 0 ? -points[i] : points[i];
        scale = magnitude > scale ? magnitude : scale;
    }

    char* buffer = nullptr;
    size_t size = 0;
    FILE* errors = open_memstream(&buffer, &size);
    if (!errors)
        return kDelaunay_QhullFailed;

    qhT state;
    qhT* qh = &state;
    qh_zero(qh, errors);
    char options[] = "qhull d Qbb Qc Qz Qt";
    const int exitCode = qh_new_qhull(qh, 2, count, coords, False, options, nullptr, errors);

    paDelaunayResult result = kDelaunay_Built;
    if (exitCode != qh_ERRnone) {
        result = kDelaunay_QhullFailed;
    } else {
        // Zero-area triangles (which "Qt" may make of cocircular points) are
        // dropped; the neighbours are linked afterwards from the edges.
        const double minArea = 1e-12 * (scale > 1.0 ? scale * scale : 1.0);
        facetT* facet;
        FORALLfacets {
            if (facet->upperdelaunay)
                continue;
            int32_t corners[3];
            int32_t k = 0;
            bool valid = true;
            vertexT* vertex;
            vertexT** vertexp;
            FOREACHvertex_(facet->vertices)
            {
                const int id = qh_pointid(qh, vertex->point);
                if (k >= 3 || id < 0 || id >= count) {
                    valid = false;
                    break;
                }
                corners[k++] = id;
            }
            if (!valid || k != 3)
                continue;
            double area = qhullArea2(points, corners);
            if (area < 0) {
                const int32_t swap = corners[0];
                corners[0] = corners[1];
                corners[1] = swap;
                area = -area;
            }
            if (area <= minArea)
                continue;
            if (mesh->count >= DelaunayTriangulation::kMaxTriangles) {
                result = kDelaunay_TooManyTriangles;
                break;
            }
            memcpy(mesh->corners[mesh->count++], corners, sizeof(corners));
        }
        if (result == kDelaunay_Built && mesh->count == 0)
            result = kDelaunay_Degenerate;
    }
    qhullCopyMessage(errors, &buffer, &size, message, messageSize);

    qh_freeqhull(qh, !qh_ALL);
    int currentLong = 0;
    int totalLong = 0;
    qh_memfreeshort(qh, &currentLong, &totalLong);
    fclose(errors);
    free(buffer);
    if (result != kDelaunay_Built)
        mesh->count = 0;
    return result;
}

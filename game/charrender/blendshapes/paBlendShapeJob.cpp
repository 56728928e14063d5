/*
 * Applies weighted shape deltas to a chunk of vertices, as a job or as a plain call. The job entry
 * passes two checks to begin, one for buffer sizes and one for the records inside them, and the
 * body runs only when begin returns true. The body brings the input chunk into the output and
 * hands over to blendShapeChunk, which clips each shape's ranges to the chunk and changes the
 * vertices one by one. Chunks that share no vertices can be blended in any order or at the same
 * time.
 */
#include "game/charrender/blendshapes/paBlendShapeJob.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/scalar/paHalf.h"
#include "game/charrender/blendshapes/paBlendShapeFile.h"

#include <algorithm>
#include <cstring>

namespace {

// Settles buffer counts and sizes only. blendShapeJobContents copies the parameters and walks the
// arrays by these sizes, so it needs this check to have passed.
bool blendShapeJobShape(const paKernelArgs& a)
{
    if (!a.counts(4, 1) || !a.record(a.in(0), int32_t(sizeof(paBlendShapeJobParams)), "the parameters") ||
        !a.copyStep(a.in(3), a.out(0), "the vertex chunk"))
        return false;
    paBlendShapeJobParams params;
    memcpy(&params, a.in(0).data, sizeof(params));
    if (params.shapeCount < 0 || a.in(1).size != int64_t(params.shapeCount) * int32_t(sizeof(paBlendShapeActive)))
        return a.fault()->set("%s: %d active shapes in %d bytes", a.jobName(), params.shapeCount, a.in(1).size);
    if (a.in(2).size % paBlendShapeFile::kRangeSize != 0)
        return a.fault()->set("%s: a range array of %d bytes", a.jobName(), a.in(2).size);
    if (params.stride < paBlendShapeFile::kMinStride || params.vertexCount < 0 || params.firstVertex < 0 ||
        a.in(3).size != int64_t(params.stride) * params.vertexCount)
        return a.fault()->set("%s: %d vertices of %d bytes in a chunk of %d bytes", a.jobName(), params.vertexCount,
                              params.stride, a.in(3).size);
    if (a.param(0) == 0 || a.param(1) < 0)
        return a.fault()->set("%s: no file", a.jobName());
    return true;
}

// Every range a shape names is in the range array, and its deltas in the file.
bool blendShapeJobContents(const paKernelArgs& a)
{
    paBlendShapeJobParams params;
    memcpy(&params, a.in(0).data, sizeof(params));
    const int64_t rangeTotal = a.in(2).size / paBlendShapeFile::kRangeSize;
    const uint8_t* ranges = static_cast<const uint8_t*>(a.in(2).data);
    for (int32_t i = 0; i < params.shapeCount; ++i) {
        paBlendShapeActive shape;
        memcpy(&shape, static_cast<const uint8_t*>(a.in(1).data) + int64_t(i) * sizeof(shape), sizeof(shape));
        if (shape.firstRange < 0 || shape.rangeCount < 0 || int64_t(shape.firstRange) + shape.rangeCount > rangeTotal)
            return a.fault()->set("%s: shape %d names ranges outside the array", a.jobName(), i);
        int64_t deltas = 0;
        for (int32_t r = 0; r < shape.rangeCount; ++r) {
            int32_t range[2];
            memcpy(range, ranges + (int64_t(shape.firstRange) + r) * paBlendShapeFile::kRangeSize, 8);
            if (range[0] < 0 || range[1] < 0)
                return a.fault()->set("%s: shape %d has a negative range", a.jobName(), i);
            deltas += range[1];
        }
        // The deltas of a shape's ranges lie end to end, so the summed vertex count gives their
        // end: offset 1000 with ranges of 4 and 6 vertices ends at 1000 + 10 x 28 = 1280, which
        // must not pass the file size in parameter word 1.
        if (shape.deltaOffset < 0 || shape.deltaOffset + deltas * int64_t(sizeof(paBlendShapeDelta)) > a.param(1))
            return a.fault()->set("%s: shape %d's deltas leave the file", a.jobName(), i);
    }
    return true;
}

// Works on the first 12 bytes and leaves the rest of the vertex alone. The result is rounded back
// to halves after each shape, so with several shapes on one vertex their order can change the last
// bits.
void blendShapeVertex(uint8_t* vertex, float weight, const uint8_t* deltaBytes)
{
    paBlendShapeDelta d;
    memcpy(&d, deltaBytes, sizeof(d));
    uint16_t h[6];
    memcpy(h, vertex, sizeof(h));
    const vec3 p(halfToFloat(h[0]) + weight * d.dx, halfToFloat(h[1]) + weight * d.dy,
                 halfToFloat(h[2]) + weight * d.dz);
    const quat turn = slerpQ(weight, quat::identity(), quat(d.qx, d.qy, d.qz, d.qw));
    const vec3 n = turn.transform(vec3(halfToFloat(h[3]), halfToFloat(h[4]), halfToFloat(h[5])));
    h[0] = floatToHalf(p.x);
    h[1] = floatToHalf(p.y);
    h[2] = floatToHalf(p.z);
    h[3] = floatToHalf(n.x);
    h[4] = floatToHalf(n.y);
    h[5] = floatToHalf(n.z);
    memcpy(vertex, h, sizeof(h));
}

void blendShapeJobBody(const paKernelArgs& a)
{
    // The blend edits the output in place, so the input's vertices have to be there first.
    paKernelArgs::copyOver(a.in(3), a.out(0));
    paBlendShapeJobParams params;
    memcpy(&params, a.in(0).data, sizeof(params));
    blendShapeChunk(params, static_cast<const paBlendShapeActive*>(a.in(1).data),
                    static_cast<const uint8_t*>(a.in(2).data), reinterpret_cast<const uint8_t*>(a.param(0)),
                    static_cast<uint8_t*>(a.out(0).data));
}

void blendShapeJobEntry(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    const paKernelArgs a(*job);
    if (a.begin(&blendShapeJobShape, &blendShapeJobContents))
        blendShapeJobBody(a);
}

} // namespace

// Native-only: the file's address comes as a parameter word.
paJobType g_blendShapeJobType(&blendShapeJobEntry, "BlendShape_job_");

void blendShapeChunk(const paBlendShapeJobParams& params, const paBlendShapeActive* shapes, const uint8_t* ranges,
                     const uint8_t* file, uint8_t* chunk)
{
    const int64_t chunkFirst = params.firstVertex;
    const int64_t chunkEnd = chunkFirst + params.vertexCount;
    for (int32_t i = 0; i < params.shapeCount; ++i) {
        paBlendShapeActive shape;
        memcpy(&shape, &shapes[i], sizeof(shape));
        const uint8_t* deltas = file + shape.deltaOffset;
        for (int32_t r = 0; r < shape.rangeCount; ++r) {
            int32_t range[2];
            memcpy(range, ranges + (int64_t(shape.firstRange) + r) * paBlendShapeFile::kRangeSize, 8);
            // Chunk vertices 100 to 199 and range {90, 20} give lo 100 and hi 110. Vertex 100 is
            // then the chunk's vertex 0 but takes delta 10, as deltas count from the range's first
            // vertex. Without overlap hi is not above lo and the loop does nothing.
            const int64_t lo = std::max<int64_t>(range[0], chunkFirst);
            const int64_t hi = std::min<int64_t>(int64_t(range[0]) + range[1], chunkEnd);
            for (int64_t v = lo; v < hi; ++v)
                blendShapeVertex(chunk + (v - chunkFirst) * params.stride, shape.weight,
                                 deltas + (v - range[0]) * int64_t(sizeof(paBlendShapeDelta)));
            // Advanced by the whole range, even where it was clipped or missed the chunk, since
            // the next range's deltas follow all of this one's.
            deltas += int64_t(range[1]) * int64_t(sizeof(paBlendShapeDelta));
        }
    }
}

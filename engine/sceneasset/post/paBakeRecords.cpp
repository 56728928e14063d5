/*
 * Computes the matrices and shader values used to bake sun, ambient and light-node lighting. For
 * the sun and ambient light, a box is bounded in light space, the bounds are cut into tiles, and
 * each tile becomes a record with its own projection; light nodes get a single perspective
 * projection instead. The parameter functions then turn a light or a finished record into shader
 * vectors, and the last two functions place sub-tiles and dilation quarters in the accumulation
 * target. Matrices follow the row-vector convention, with translation in elements 12 to 14.
 */
#include "engine/sceneasset/post/paBakeRecords.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/scene/views/PCameraNode.h"

#include <algorithm>

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPhi = 1.618034f;
// Six of the icosahedron's vertices, one of each opposite pair.
const vec3 kAoAxes[6] = {{0.0f, 1.0f, kPhi}, {0.0f, -1.0f, kPhi}, {1.0f, kPhi, 0.0f},
                         {-1.0f, kPhi, 0.0f}, {kPhi, 0.0f, 1.0f},  {kPhi, 0.0f, -1.0f}};
const vec3 kSunInnerMin{-100.0f, 0.0f, -100.0f};
const vec3 kSunInnerMax{100.0f, 50.0f, 100.0f};

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Builds a view rotation whose columns are right, up and forward, so a transformed point's z is
// its distance along the direction. For direction (0, -1, 0) the first hint is (-1, 0, 0), which
// gives right (0, 0, 1) and up (-1, 0, 0).
void lookFromOrigin(float out[16], const vec3& direction)
{
    const vec3 forward = safenormalize3(direction, vec3(0.0f, 0.0f, 1.0f));
    const vec3 hints[3] = {vec3(direction.y, direction.z, direction.x), vec3(0.0f, 1.0f, 0.0f),
                           vec3(1.0f, 0.0f, 0.0f)};
    vec3 right(1.0f, 0.0f, 0.0f);
    for (const vec3& hint : hints) {
        // A hint along the direction leaves no right axis (all three
        // components equal, say): the next one serves.
        const vec3 r = cross3(hint, forward);
        if (lengthSqr3(r) > 1e-12f) {
            right = normalize3(r);
            break;
        }
    }
    const vec3 up = cross3(forward, right);
    const float m[16] = {right.x, up.x, forward.x, 0.0f, right.y, up.y, forward.y, 0.0f,
                         right.z, up.z, forward.z, 0.0f, 0.0f,    0.0f, 0.0f,      1.0f};
    std::copy(m, m + 16, out);
}

// Appends nx * ny tiles at *at and advances it, with v running fastest: a 2x2 grid starts with u 0
// to 0.5 and v 0 to 0.5, then the same u with v 0.5 to 1. Reaching end stops the writing, so the
// last direction may get only part of its tiles.
void writeTiles(paBakeRecord* records, int32_t* at, int32_t end, const paLightBounds& bounds, int32_t nx, int32_t ny,
                const vec3& direction)
{
    for (int32_t i = 0; i < nx; ++i)
        for (int32_t j = 0; j < ny && *at < end; ++j) {
            paBakeRecord& r = records[(*at)++];
            makeTileProjection(r.matrix, bounds, float(i) / float(nx), float(i + 1) / float(nx), float(j) / float(ny),
                               float(j + 1) / float(ny));
            r.direction = direction;
        }
}

} // namespace

// Turns about x, then y, then z, with angles in radians. With z a quarter turn and the others 0,
// row 0 is (0, 1, 0): the x axis lands on y.
void eulerRotationMatrix(float out[16], float x, float y, float z)
{
    const float sx = paSin(x), cx = paCos(x), sy = paSin(y), cy = paCos(y), sz = paSin(z), cz = paCos(z);
    const float m[16] = {cz * cy, sz * cy, -sy, 0.0f,
                         cz * sy * sx - sz * cx, sz * sy * sx + cz * cx, cy * sx, 0.0f,
                         cz * sy * cx + sz * sx, sz * sy * cx - cz * sx, cy * cx, 0.0f,
                         0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(m, m + 16, out);
}

paLightBounds lightSpaceBounds(const vec3& direction, const vec3& boxMin, const vec3& boxMax)
{
    paLightBounds b;
    lookFromOrigin(b.view, direction);
    b.min = vec3(100.0f, 100.0f, 100.0f);
    b.max = vec3(-100.0f, -100.0f, -100.0f);
    // Each bit of corner picks the maximum on one axis: corner 5, binary 101, is (max x, min y,
    // max z).
    for (int32_t corner = 0; corner < 8; ++corner) {
        const vec3 p((corner & 1) ? boxMax.x : boxMin.x, (corner & 2) ? boxMax.y : boxMin.y,
                     (corner & 4) ? boxMax.z : boxMin.z);
        const vec3 q = transformPoint(b.view, p);
        b.min = vec3(std::min(b.min.x, q.x), std::min(b.min.y, q.y), std::min(b.min.z, q.z));
        b.max = vec3(std::max(b.max.x, q.x), std::max(b.max.y, q.y), std::max(b.max.z, q.z));
    }
    return b;
}

// Maps one tile of the light rectangle to -1..1 in x and y, and the full depth range to 0..1. The
// bounds need a non-zero extent on each axis, because all three extents are divided by.
void makeTileProjection(float out[16], const paLightBounds& bounds, float uLo, float uHi, float vLo, float vHi)
{
    // Widens the tile by 1/128 of its size on each side, so neighbours overlap slightly. A tile
    // from 0 to 0.5 covers about -0.004 to 0.504, and lerp extrapolates past the bounds for it.
    const float mu = (uHi - uLo) / 128.0f, mv = (vHi - vLo) / 128.0f;
    const float x0 = lerp(bounds.min.x, bounds.max.x, uLo - mu), x1 = lerp(bounds.min.x, bounds.max.x, uHi + mu);
    const float y0 = lerp(bounds.min.y, bounds.max.y, vLo - mv), y1 = lerp(bounds.min.y, bounds.max.y, vHi + mv);
    const float w = x1 - x0, h = y1 - y0, d = bounds.max.z - bounds.min.z;
    const vec3 centre((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, (bounds.min.z + bounds.max.z) * 0.5f);
    float toCentre[16], scale[16], toDepth[16];
    makeTranslationMatrix(toCentre, vec3(-centre.x, -centre.y, -centre.z));
    makeScaleMatrix(scale, vec3(2.0f / w, 2.0f / h, 1.0f / d));
    makeTranslationMatrix(toDepth, vec3(0.0f, 0.0f, 0.5f));
    // The order matters: centring first lets the scale give -0.5..0.5 in depth, which the last
    // step shifts to 0..1. With depths -30 to 70 the centre is 20, so -30 becomes -0.5 and then 0.
    multiplyMatrix(out, bounds.view, toCentre);
    multiplyMatrix(out, out, scale);
    multiplyMatrix(out, out, toDepth);
}

int32_t bakeSubTilesPerSide(const paBakeQuality& q)
{
    // lowQuality is not consulted here, so on its own it still gives 4.
    return q.fast || q.midQuality || q.noSuperSampling ? 2 : 4;
}

int32_t bakePassesPerRecord(const paBakeQuality& q)
{
    const int32_t n = bakeSubTilesPerSide(q);
    // Two passes for each sub-tile, matching the pass / 2 in bakeSubTile, plus one more: 9 passes
    // for n = 2 and 33 for n = 4.
    return 1 + 2 * n * n;
}

int32_t sunBakeRecords(paBakeRecord* records, int32_t capacity, const vec3& direction, const vec3& fieldMin,
                       const vec3& fieldMax, int32_t nx, int32_t ny, const paBakeQuality& q)
{
    if (q.lowQuality || q.midQuality || q.fast) {
        nx = std::max(1, nx / 4);
        ny = std::max(1, ny / 4);
    }
    // The 8 are the outer tiles around the inner rectangle. An 8x8 grid with fast set shrinks to
    // 2x2 and needs 12 records, or 4 with lowQuality. Too small a capacity returns -1 before
    // anything is written.
    const int32_t needed = q.lowQuality ? nx * ny : nx * ny + 8;
    if (capacity < needed)
        return -1;
    const paLightBounds field = lightSpaceBounds(direction, fieldMin, fieldMax);
    int32_t at = 0;
    if (q.lowQuality) {
        writeTiles(records, &at, needed, field, nx, ny, direction);
        return at;
    }
    const paLightBounds inner = lightSpaceBounds(direction, kSunInnerMin, kSunInnerMax);
    // Both bounds come from the same direction and so share a view, which makes their coordinates
    // comparable. Clipping the inner rectangle to the field keeps the splits in order: a field of
    // -200 to 200 with an inner range of -100 to 100 gives u = 0, 0.25, 0.75, 1.
    const float ix0 = std::max(inner.min.x, field.min.x), ix1 = std::min(inner.max.x, field.max.x);
    const float iy0 = std::max(inner.min.y, field.min.y), iy1 = std::min(inner.max.y, field.max.y);
    const float fw = field.max.x - field.min.x, fh = field.max.y - field.min.y;
    const float u[4] = {0.0f, (ix0 - field.min.x) / fw, (ix1 - field.min.x) / fw, 1.0f};
    const float v[4] = {0.0f, (iy0 - field.min.y) / fh, (iy1 - field.min.y) / fh, 1.0f};
    for (int32_t column = 0; column < 3; ++column)
        for (int32_t row = 0; row < 3; ++row) {
            if (column == 1 && row == 1)
                continue; // the inner rectangle's own tiles follow
            paBakeRecord& r = records[at++];
            makeTileProjection(r.matrix, field, u[column], u[column + 1], v[row], v[row + 1]);
            r.direction = direction;
        }
    // Only x and y are narrowed. View and depth range stay those of the whole field, so geometry
    // outside the inner box that casts onto it still falls within the depth range.
    paLightBounds middle = field;
    middle.min.x = ix0;
    middle.max.x = ix1;
    middle.min.y = iy0;
    middle.max.y = iy1;
    writeTiles(records, &at, needed, middle, nx, ny, direction);
    return at;
}

// Here directions counts records, not distinct directions: 64 with a 2x2 grid gives 16 light
// directions of 4 tiles each, and a divisor of 16. gridX and gridY must be at least 1, since the
// loop advances only as tiles are written.
int32_t aoBakeRecords(paBakeRecord* records, int32_t capacity, const vec3& fieldMin, const vec3& fieldMax,
                      int32_t gridX, int32_t gridY, int32_t directions, const paBakeQuality& q, int32_t* divisor)
{
    if (q.lowQuality) {
        gridX = std::max(1, gridX / 2);
        gridY = std::max(1, gridY / 2);
        directions = std::max(1, directions / 2);
    }
    // The fixed seed makes the same inputs give the same set of directions on each bake.
    Random random(42);
    if (divisor)
        *divisor = std::max(1, directions / std::max(1, gridX * gridY));
    directions = std::max(0, std::min(directions, capacity));
    int32_t e = 0;
    while (e < directions) {
        const float x = random.nextFloatInRange(0.0f, kTwoPi);
        const float y = random.nextFloatInRange(0.0f, kTwoPi);
        const float z = random.nextFloatInRange(0.0f, kTwoPi);
        float rotation[16];
        eulerRotationMatrix(rotation, x, y, z);
        for (const vec3& a : kAoAxes) {
            if (e >= directions)
                break;
            // Rotates the axis as a row vector. The result keeps the axis's length of about 1.9,
            // and the record stores it so; lookFromOrigin normalises its own copy.
            vec3 d = matrixRow(rotation, 0) * a.x + matrixRow(rotation, 1) * a.y + matrixRow(rotation, 2) * a.z;
            // Every sixteenth stays as drawn: some light from below.
            if (d.y < 0.0f && e % 16 != 0)
                d = vec3(-d.x, -d.y, -d.z);
            const paLightBounds field = lightSpaceBounds(d, fieldMin, fieldMax);
            writeTiles(records, &e, directions, field, gridX, gridY, d);
        }
    }
    return directions;
}

float aoBakeTint(float scale, int32_t divisor)
{
    const float v = scale / float(std::max(1, divisor));
    // The floor is one step of an eight-bit channel, below which a contribution could round away
    // to nothing. Scale 1 with divisor 16 gives 0.0625, while divisor 512 is raised from about
    // 0.002 to 0.0039.
    return v <= 1.0f / 255.0f ? 1.0f / 255.0f : v;
}

void lightNodeBakeRecord(float out[16], const float world[16], float outerConeDegrees)
{
    constexpr float kDegrees = 3.14159265358979f / 180.0f;
    static const float kDepthBias[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                         0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f};
    float inverse[16], projection[16];
    copyAffineInverse(inverse, world);
    // The cone angle is the full opening, used as the field of view of a square projection.
    buildPerspectiveMatrix(projection, outerConeDegrees * kDegrees, 1.0f, 0.01f, 20000.0f);
    multiplyMatrix(out, inverse, projection);
    // Remaps clip depth to half of z plus half of w, so z = -w becomes 0 and z = w stays w.
    multiplyMatrix(out, out, kDepthBias);
}

paBakeLightParameters bakeLightNodeParameters(const paBakeLight& light)
{
    constexpr float kHalfDegrees = 3.14159265358979f / 360.0f;
    const float* w = light.world;
    const vec3 axis = safenormalize3(vec3(w[8], w[9], w[10]), vec3(0.0f, 0.0f, 1.0f));
    // The cone angles are full openings, hence the half-degree factor. Outer 60 and inner 40 give
    // cosines 0.866 and 0.940 and a factor of about 13.6, so (cosine - outer) * factor runs from 0
    // at the outer edge to 1 at the inner. The inner angle must be the smaller one, or the factor
    // is infinite or negative.
    const float outer = paCos(light.outerConeDegrees * kHalfDegrees);
    const float inner = paCos(light.innerConeDegrees * kHalfDegrees);
    paBakeLightParameters p;
    p.direction = vec4(axis.x, axis.y, axis.z, 0.0f);
    p.angleFactors = vec4(outer, 1.0f / (inner - outer), 0.0f, 0.0f);
    p.attenFactors = vec4(light.attenuation[0], light.attenuation[1], light.attenuation[2], 0.0f);
    p.position = vec4(w[12], w[13], w[14], w[15]);
    p.tint = vec4(light.colour.x * 0.25f, light.colour.y * 0.25f, light.colour.z * 0.25f, light.colour.w * 0.25f);
    p.colour = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    return p;
}

paBakeLightParameters bakeDirectionalParameters(const float record[16], bool sun, const vec4& sunShadowColour,
                                                float aoTint)
{
    // The record's third column is the light's forward axis scaled by one over the depth range.
    // Normalising removes the scale, and the sign change makes the vector point back towards the
    // light.
    const vec3 column = safenormalize3(vec3(-record[2], -record[6], -record[10]), vec3(0.0f, 1.0f, 0.0f));
    paBakeLightParameters p;
    p.direction = vec4(column.x, column.y, column.z, 0.0f);
    // Read like the pair in bakeLightNodeParameters, even a cosine of -1 gives (-1 + 2) * 10000,
    // far above 1, so no cone edge shows.
    p.angleFactors = vec4(-2.0f, 10000.0f, 0.0f, 0.0f);
    p.attenFactors = vec4(1.0f, 0.0f, 0.0f, 0.0f);
    p.position = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    p.tint = sun ? vec4(1.0f, 1.0f, 1.0f, 1.0f) : vec4(aoTint, aoTint, aoTint, aoTint);
    p.colour = sun ? sunShadowColour : vec4(0.0f, 0.0f, 0.0f, 0.0f);
    return p;
}

paBakeSubTile bakeSubTile(int32_t n, int32_t pass)
{
    // Passes 2t and 2t + 1 share sub-tile t. With n = 4, pass 13 is t = 6: row 1, col 2, offset
    // (-0.25, -0.25), placed a quarter of the target along x and half along y. The row drives x
    // and the column y, and the second offset counts columns from the far end.
    const int32_t t = pass / 2;
    paBakeSubTile s;
    s.row = t / n;
    s.col = t % n;
    const float fn = float(n);
    s.scaleOffset = vec4(fn, fn, -float(s.row) / fn, -float(n - s.col - 1) / fn);
    s.size = kBakeAccumulationSize / n;
    s.x = kBakeAccumulationSize * s.row / n;
    s.y = kBakeAccumulationSize * s.col / n;
    return s;
}

paBakeDilationQuarter bakeDilationQuarter(int32_t quarter)
{
    // As in bakeSubTile, the row drives x and the column y, with the second offset reversed.
    // Quarter 1 reads from offset (0, 0) and lands at x 0, y d.size; quarter 2 reads from (0.5,
    // 0.5) and lands at x d.size, y 0.
    const int32_t col = quarter % 2, row = quarter / 2;
    paBakeDilationQuarter d;
    d.offset[0] = float(row) / 2.0f;
    d.offset[1] = float(1 - col) / 2.0f;
    d.scale[0] = d.scale[1] = 0.5f;
    d.size = kBakeAccumulationSize / 2;
    d.x = d.size * row;
    d.y = d.size * col;
    return d;
}

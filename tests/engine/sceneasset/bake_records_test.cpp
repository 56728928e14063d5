// The light matrices of a light-map bake: how many records and passes each
// mode and quality gives, what the tiles map to, the ambient-occlusion
// directions drawn from seed 42 and the tint's floor.
#include "engine/core/math/paMatrix.h"
#include "engine/sceneasset/post/paBakeRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The box is 300 by 32 by 300 units. The expected counts and tiles below are worked out for this
// field together with the 10 x 10 and 4 x 4 arguments, so changing it can change the table as
// well.
const vec3 kFieldMin(-150.0f, -2.0f, -150.0f);
const vec3 kFieldMax(150.0f, 30.0f, 150.0f);
// Not of unit length: it is about 0.99 long, so a check against a normalised direction has to
// divide by the length first.
const vec3 kSun(0.3f, 0.8f, 0.5f);

// The order of the four flags matters at the call sites, which pass bare booleans: low, mid, fast,
// then no super-sampling. All false is the full-quality bake.
paBakeQuality quality(bool low, bool mid, bool fast, bool noSuper)
{
    paBakeQuality q;
    q.lowQuality = low;
    q.midQuality = mid;
    q.fast = fast;
    q.noSuperSampling = noSuper;
    return q;
}

// A row vector through a record.
vec4 project(const float m[16], const vec3& p)
{
    // Translation sits in elements 12 to 14 and w comes from 3, 7, 11 and 15. The result is not
    // divided by w: the sun tile checks compare x, y and z as they come, and the light node check
    // reads the sign of w.
    return vec4(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14], p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15]);
}

TEST(BakeRecords, Table)
{
    enum Mode { Sun, Ao };
    struct Case {
        const char* name;
        Mode mode;
        paBakeQuality q;
        int32_t records, passes;
    };
    // Passes are records times 33 plus 4, or records times 9 plus 4 for fast, mid and no
    // super-sampling. Full sun is 108 * 33 + 4 = 3568 and fast sun is 12 * 9 + 4 = 112. Low
    // quality keeps the 33 and saves on records instead.
    const Case cases[] = {
        {"full sun", Sun, quality(false, false, false, false), 108, 3568},
        {"fast sun", Sun, quality(false, false, true, false), 12, 112},
        {"mid sun", Sun, quality(false, true, false, false), 12, 112},
        {"low sun", Sun, quality(true, false, false, false), 4, 4 * 33 + 4},
        {"sun without super-sampling", Sun, quality(false, false, false, true), 108, 108 * 9 + 4},
        {"full ambient occlusion", Ao, quality(false, false, false, false), 128, 4228},
        {"low ambient occlusion", Ao, quality(true, false, false, false), 64, 2116},
        {"fast ambient occlusion", Ao, quality(false, false, true, false), 128, 128 * 9 + 4},
    };
    // More room than the largest case needs (128), so the capacity does not shape any count in the
    // table.
    std::vector<paBakeRecord> records(200);
    for (const Case& c : cases) {
        int32_t divisor = 0;
        // The ambient-occlusion call uses a 1 x 1 grid, where each direction gives one record.
        // That is why the divisor must equal the record count below; sun cases leave it at 0.
        const int32_t n = c.mode == Sun
                              ? sunBakeRecords(records.data(), 200, kSun, kFieldMin, kFieldMax, 10, 10, c.q)
                              : aoBakeRecords(records.data(), 200, kFieldMin, kFieldMax, 1, 1, 128, c.q, &divisor);
        EXPECT_EQ(n, c.records) << c.name;
        EXPECT_EQ(bakePassCount(c.q, n), c.passes) << c.name;
        if (c.mode == Ao)
            EXPECT_EQ(divisor, c.records) << c.name << ": one grid cell";
        // A refused call would return -1 and skip this loop, so the count check above has to catch
        // it.
        for (int32_t i = 0; i < n; ++i)
            for (float v : records[size_t(i)].matrix)
                ASSERT_TRUE(std::isfinite(v)) << c.name << ", record " << i;
    }
}

TEST(BakeRecords, LowQualitySunTilesCoverTheField)
{
    std::vector<paBakeRecord> records(4);
    // Low quality turns the 10 x 10 arguments into four tiles, while 4 x 4 gives a single one in
    // LightParameters.
    ASSERT_EQ(sunBakeRecords(records.data(), 4, kSun, kFieldMin, kFieldMax, 10, 10, quality(true, false, false, false)),
              4);
    const paLightBounds field = lightSpaceBounds(kSun, kFieldMin, kFieldMax);
    // Tile (i, j) is the quarter i across, j up of the field's light-space
    // rectangle: its middle maps to the centre, its far corner just inside
    // the edge (the 1/128 margin), and the box's depth spans 0 to 1.
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 2; ++j) {
            const float* m = records[size_t(i * 2 + j)].matrix;
            const float w = field.max.x - field.min.x, h = field.max.y - field.min.y;
            // The fraction is 0.25 for tile 0 and 0.75 for tile 1, the middles of the two halves
            // of the rectangle.
            const vec3 middleLight(field.min.x + w * (0.25f + 0.5f * float(i)), field.min.y + h * (0.25f + 0.5f * float(j)),
                                   (field.min.z + field.max.z) * 0.5f);
            // The expected points are picked in light space, but a record takes world positions,
            // so they go back through the inverse of the field's view first.
            float inverse[16];
            ASSERT_TRUE(invertAffineMatrix(inverse, field.view));
            const vec4 middle = project(m, transformPoint(inverse, middleLight));
            EXPECT_NEAR(middle.x, 0.0f, 1e-4f) << i << j;
            EXPECT_NEAR(middle.y, 0.0f, 1e-4f) << i << j;
            EXPECT_NEAR(middle.z, 0.5f, 1e-4f) << i << j;
            // The far corner lies at fraction 0.5 for tile 0 and 1.0 for tile 1, so neighbouring
            // tiles meet there without a gap.
            const vec3 cornerLight(field.min.x + w * 0.5f * float(i + 1), field.min.y + h * 0.5f * float(j + 1),
                                   field.max.z);
            const vec4 corner = project(m, transformPoint(inverse, cornerLight));
            // The margin adds 1/128 of the tile on each side, so a half-width of 1/2 becomes
            // 65/128. The corner then lands at (64/128) / (65/128) = 64/65 instead of 1.
            EXPECT_NEAR(corner.x, 64.0f / 65.0f, 1e-4f);
            EXPECT_NEAR(corner.y, 64.0f / 65.0f, 1e-4f);
            // Depth has no such margin: the far side of the box maps to exactly 1.
            EXPECT_NEAR(corner.z, 1.0f, 1e-4f);
        }
}

TEST(BakeRecords, SunRecordsThatDoNotFitWriteNothing)
{
    std::vector<paBakeRecord> records(108);
    // A marker value, which shows that the refused call left the buffer alone.
    records[0].matrix[0] = 42.0f;
    // Default quality needs 108 records. One short is refused as a whole with -1, not filled as
    // far as it goes.
    EXPECT_EQ(sunBakeRecords(records.data(), 107, kSun, kFieldMin, kFieldMax, 10, 10, paBakeQuality{}), -1);
    EXPECT_EQ(records[0].matrix[0], 42.0f);
    EXPECT_EQ(sunBakeRecords(records.data(), 108, kSun, kFieldMin, kFieldMax, 10, 10, paBakeQuality{}), 108);
}

TEST(BakeRecords, AmbientOcclusionFlipsAllButEverySixteenth)
{
    std::vector<paBakeRecord> a(128), b(128);
    int32_t divisor = 0;
    ASSERT_EQ(aoBakeRecords(a.data(), 128, kFieldMin, kFieldMax, 1, 1, 128, paBakeQuality{}, &divisor), 128);
    // The same call again, to compare with the first: the directions are pseudo-random but must
    // not depend on earlier calls.
    ASSERT_EQ(aoBakeRecords(b.data(), 128, kFieldMin, kFieldMax, 1, 1, 128, paBakeQuality{}, &divisor), 128);
    for (int32_t e = 0; e < 128; ++e) {
        // Directions 0, 16, 32 and so on are exempt and may point below the horizon; the others
        // must have y of at least 0.
        if (e % 16 != 0)
            EXPECT_GE(a[size_t(e)].direction.y, 0.0f) << e;
        for (int32_t k = 0; k < 16; ++k)
            ASSERT_EQ(a[size_t(e)].matrix[k], b[size_t(e)].matrix[k]) << "seed 42 each time";
    }
    // The capacity bounds the directions; the divisor still counts them all.
    EXPECT_EQ(aoBakeRecords(a.data(), 20, kFieldMin, kFieldMax, 1, 1, 128, paBakeQuality{}, &divisor), 20);
    // Unlike the sun builder, this one fills what fits, so the returned count (20) and the divisor
    // (128) can differ. A tint taken from the divisor is therefore that of the full set.
    EXPECT_EQ(divisor, 128);
    // A 2 x 2 grid writes four tiles per direction.
    EXPECT_EQ(aoBakeRecords(a.data(), 128, kFieldMin, kFieldMax, 2, 2, 128, paBakeQuality{}, &divisor), 128);
    // The divisor counts directions, not records: 128 records over 2 x 2 tiles are 32 directions.
    EXPECT_EQ(divisor, 32);
    // The tiles of one direction lie next to each other: records 0 to 3 share the first, and
    // record 4 starts the second.
    EXPECT_EQ(a[0].direction.x, a[3].direction.x);
    EXPECT_NE(a[0].direction.x, a[4].direction.x);
}

TEST(BakeRecords, TintFloorsAtOne255th)
{
    // The tint is scale / divisor, raised to 1/255 when smaller: 1/1000 and 0/1 both end there.
    // There is no upper limit (2/1 stays 2), and a divisor of 0 gives the scale itself.
    const struct {
        float scale;
        int32_t divisor;
        float tint;
    } rows[] = {{1.0f, 128, 1.0f / 128.0f}, {1.0f, 255, 1.0f / 255.0f}, {1.0f, 1000, 1.0f / 255.0f},
                {0.0f, 1, 1.0f / 255.0f},   {2.0f, 1, 2.0f},                {1.0f, 0, 1.0f}};
    for (const auto& row : rows)
        EXPECT_EQ(aoBakeTint(row.scale, row.divisor), row.tint) << row.scale << " / " << row.divisor;
}

TEST(BakeRecords, MatrixHelpers)
{
    float m[16];
    // The third angle turns about z. With row vectors the sine is positive in the first row and
    // negative in the second.
    eulerRotationMatrix(m, 0.0f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(m[0], std::cos(0.5f));
    EXPECT_FLOAT_EQ(m[1], std::sin(0.5f));
    EXPECT_FLOAT_EQ(m[4], -std::sin(0.5f));
    EXPECT_FLOAT_EQ(m[10], 1.0f);
    eulerRotationMatrix(m, 0.0f, 0.4f, 0.0f);
    // The second angle turns about y, which puts the negative sine in the first row's z.
    EXPECT_FLOAT_EQ(m[2], -std::sin(0.4f));
    // A direction whose up hint is itself still gets a view.
    const paLightBounds b = lightSpaceBounds(vec3(1.0f, 1.0f, 1.0f), kFieldMin, kFieldMax);
    for (float v : b.view)
        EXPECT_TRUE(std::isfinite(v));
    // The view only rotates, so the vector keeps its length, the square root of 3, and all of it
    // falls on z.
    const vec3 forward = transformVector(b.view, vec3(1.0f, 1.0f, 1.0f));
    EXPECT_NEAR(forward.x, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.z, std::sqrt(3.0f), 1e-5f) << "the view looks along the direction";
}

TEST(BakeRecords, SubTilesFillTheirSquareOfTheAccumulation)
{
    struct Row {
        int32_t n, pass, row, col;
        ::vec4 scaleOffset;
        int32_t x, y, size;
    };
    // Two passes share a sub-tile, so its index is pass / 2, the row is index / n and the column
    // index % n. For n = 4 and pass 13 the index is 6, row 1, column 2. The size is 2048 / 4 =
    // 512, x is row * 512 = 512 and y is column * 512 = 1024. The offsets are -row / n = -0.25 and
    // (column + 1) / n - 1 = -0.25.
    const Row rows[] = {
        {2, 0, 0, 0, ::vec4(2, 2, 0.0f, -0.5f), 0, 0, 1024},      // light pass of sub-tile 0
        {2, 1, 0, 0, ::vec4(2, 2, 0.0f, -0.5f), 0, 0, 1024},      // its accumulate pass
        {2, 2, 0, 1, ::vec4(2, 2, 0.0f, 0.0f), 0, 1024, 1024},
        {2, 7, 1, 1, ::vec4(2, 2, -0.5f, 0.0f), 1024, 1024, 1024},
        {4, 0, 0, 0, ::vec4(4, 4, 0.0f, -0.75f), 0, 0, 512},
        {4, 13, 1, 2, ::vec4(4, 4, -0.25f, -0.25f), 512, 1024, 512},
        {4, 31, 3, 3, ::vec4(4, 4, -0.75f, 0.0f), 1536, 1536, 512},
    };
    for (const Row& r : rows) {
        const paBakeSubTile t = bakeSubTile(r.n, r.pass);
        EXPECT_EQ(t.row, r.row) << r.n << "/" << r.pass;
        EXPECT_EQ(t.col, r.col) << r.n << "/" << r.pass;
        EXPECT_EQ(t.scaleOffset.x, r.scaleOffset.x);
        EXPECT_EQ(t.scaleOffset.z, r.scaleOffset.z) << r.n << "/" << r.pass;
        EXPECT_EQ(t.scaleOffset.w, r.scaleOffset.w) << r.n << "/" << r.pass;
        EXPECT_EQ(t.x, r.x);
        EXPECT_EQ(t.y, r.y);
        EXPECT_EQ(t.size, r.size);
    }
    // The quarter number is 2 * (x half) + (y half). The second offset runs against y: the
    // quarters at y = 0 read from 0.5 and those at y = 1024 from 0.
    const struct {
        int32_t quarter;
        float offset[2];
        int32_t x, y;
    } quarters[] = {{0, {0.0f, 0.5f}, 0, 0}, {1, {0.0f, 0.0f}, 0, 1024}, {2, {0.5f, 0.5f}, 1024, 0},
                    {3, {0.5f, 0.0f}, 1024, 1024}};
    for (const auto& q : quarters) {
        const paBakeDilationQuarter d = bakeDilationQuarter(q.quarter);
        EXPECT_EQ(d.offset[0], q.offset[0]) << q.quarter;
        EXPECT_EQ(d.offset[1], q.offset[1]) << q.quarter;
        EXPECT_EQ(d.scale[0], 0.5f);
        EXPECT_EQ(d.x, q.x) << q.quarter;
        EXPECT_EQ(d.y, q.y) << q.quarter;
        EXPECT_EQ(d.size, 1024);
    }
}

TEST(BakeRecords, LightParameters)
{
    paBakeLight light{};
    setIdentityMatrix(light.world);
    light.world[8] = 0.0f;
    // The third row of the world matrix gives the direction, here (0, 0, 2), which must come out
    // as (0, 0, 1).
    light.world[10] = 2.0f; // a scaled axis comes out normalised
    light.world[12] = 5.0f;
    light.world[13] = 6.0f;
    light.world[14] = 7.0f;
    light.innerConeDegrees = 60.0f;
    light.outerConeDegrees = 90.0f;
    light.colour = ::vec4(4.0f, 8.0f, 2.0f, 1.0f);
    light.attenuation[0] = 1.0f;
    light.attenuation[1] = 0.5f;
    light.attenuation[2] = 0.25f;
    const paBakeLightParameters p = bakeLightNodeParameters(light);
    EXPECT_EQ(p.direction.z, 1.0f);
    // The cone angles are full angles in degrees. Half of the outer 90 is 45 degrees, or 0.785398
    // radians.
    EXPECT_NEAR(p.angleFactors.x, std::cos(0.785398f), 1e-6f);
    // One over the cosine range between the half angles: 1 / (cos 30 - cos 45) is about 6.29. The
    // outer cone's cosine is the larger angle's, so it is the smaller number and the factor is
    // positive.
    EXPECT_NEAR(p.angleFactors.y, 1.0f / (std::cos(0.523599f) - std::cos(0.785398f)), 1e-4f);
    EXPECT_EQ(p.attenFactors.z, 0.25f);
    EXPECT_EQ(p.position.x, 5.0f);
    EXPECT_EQ(p.position.w, 1.0f);
    EXPECT_EQ(p.tint.y, 2.0f) << "a quarter of the colour";
    EXPECT_EQ(p.colour.x, 0.0f);

    std::vector<paBakeRecord> records(1);
    ASSERT_EQ(sunBakeRecords(records.data(), 1, kSun, kFieldMin, kFieldMax, 4, 4, quality(true, false, false, false)),
              1);
    const ::vec4 shade(0.1f, 0.2f, 0.3f, 1.0f);
    const paBakeLightParameters sun = bakeDirectionalParameters(records[0].matrix, true, shade, 0.5f);
    const float len = std::sqrt(kSun.x * kSun.x + kSun.y * kSun.y + kSun.z * kSun.z);
    EXPECT_NEAR(sun.direction.x, -kSun.x / len, 1e-5f) << "away from the light along its view";
    EXPECT_NEAR(sun.direction.y, -kSun.y / len, 1e-5f);
    // No cosine is as low as -2, so this outer limit leaves no direction outside the cone, unlike
    // the cos 45 of the node light above.
    EXPECT_EQ(sun.angleFactors.x, -2.0f);
    EXPECT_EQ(sun.angleFactors.y, 10000.0f);
    // With the flag true the tint is 1 although 0.5 was passed, and the shade goes into the
    // colour. With it false, the passed tint is used and the colour's w is 0.
    EXPECT_EQ(sun.tint.x, 1.0f);
    EXPECT_EQ(sun.colour.y, 0.2f);
    const paBakeLightParameters ao = bakeDirectionalParameters(records[0].matrix, false, shade, aoBakeTint(1.0f, 512));
    // 1/512 is below the floor, so aoBakeTint has already raised it to 1/255.
    EXPECT_EQ(ao.tint.w, 1.0f / 255.0f);
    EXPECT_EQ(ao.colour.w, 0.0f);

    // A light node's record: its own position lands on the near plane's
    // centre line, a point ahead of it inside the depth range.
    float record[16];
    // Back to the origin without the scaled axis, so that points on the z axis lie on the light's
    // own axis.
    setIdentityMatrix(light.world);
    lightNodeBakeRecord(record, light.world, 90.0f);
    const ::vec4 ahead = project(record, vec3(0.0f, 0.0f, 100.0f));
    const ::vec4 behind = project(record, vec3(0.0f, 0.0f, -100.0f));
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-5f);
    // In a perspective record w changes sign between the two sides of the light. The check accepts
    // either side as the front.
    EXPECT_TRUE(ahead.w > 0.0f || behind.w > 0.0f) << "one side is in front";
    for (float v : record)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace

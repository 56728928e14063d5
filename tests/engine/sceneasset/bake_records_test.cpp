// The light matrices of a light-map bake: how many records and passes each
// mode and quality gives, what the tiles map to, the ambient-occlusion
// directions drawn from seed 42 and the tint's floor.
#include "engine/core/math/paMatrix.h"
#include "engine/sceneasset/post/paBakeRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const vec3 kFieldMin(-150.0f, -2.0f, -150.0f);
const vec3 kFieldMax(150.0f, 30.0f, 150.0f);
const vec3 kSun(0.3f, 0.8f, 0.5f);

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
    std::vector<paBakeRecord> records(200);
    for (const Case& c : cases) {
        int32_t divisor = 0;
        const int32_t n = c.mode == Sun
                              ? sunBakeRecords(records.data(), 200, kSun, kFieldMin, kFieldMax, 10, 10, c.q)
                              : aoBakeRecords(records.data(), 200, kFieldMin, kFieldMax, 1, 1, 128, c.q, &divisor);
        EXPECT_EQ(n, c.records) << c.name;
        EXPECT_EQ(bakePassCount(c.q, n), c.passes) << c.name;
        if (c.mode == Ao)
            EXPECT_EQ(divisor, c.records) << c.name << ": one grid cell";
        for (int32_t i = 0; i < n; ++i)
            for (float v : records[size_t(i)].matrix)
                ASSERT_TRUE(std::isfinite(v)) << c.name << ", record " << i;
    }
}

TEST(BakeRecords, LowQualitySunTilesCoverTheField)
{
    std::vector<paBakeRecord> records(4);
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
            const vec3 middleLight(field.min.x + w * (0.25f + 0.5f * float(i)), field.min.y + h * (0.25f + 0.5f * float(j)),
                                   (field.min.z + field.max.z) * 0.5f);
            float inverse[16];
            ASSERT_TRUE(invertAffineMatrix(inverse, field.view));
            const vec4 middle = project(m, transformPoint(inverse, middleLight));
            EXPECT_NEAR(middle.x, 0.0f, 1e-4f) << i << j;
            EXPECT_NEAR(middle.y, 0.0f, 1e-4f) << i << j;
            EXPECT_NEAR(middle.z, 0.5f, 1e-4f) << i << j;
            const vec3 cornerLight(field.min.x + w * 0.5f * float(i + 1), field.min.y + h * 0.5f * float(j + 1),
                                   field.max.z);
            const vec4 corner = project(m, transformPoint(inverse, cornerLight));
            EXPECT_NEAR(corner.x, 64.0f / 65.0f, 1e-4f);
            EXPECT_NEAR(corner.y, 64.0f / 65.0f, 1e-4f);
            EXPECT_NEAR(corner.z, 1.0f, 1e-4f);
        }
}

TEST(BakeRecords, SunRecordsThatDoNotFitWriteNothing)
{
    std::vector<paBakeRecord> records(108);
    records[0].matrix[0] = 42.0f;
    EXPECT_EQ(sunBakeRecords(records.data(), 107, kSun, kFieldMin, kFieldMax, 10, 10, paBakeQuality{}), -1);
    EXPECT_EQ(records[0].matrix[0], 42.0f);
    EXPECT_EQ(sunBakeRecords(records.data(), 108, kSun, kFieldMin, kFieldMax, 10, 10, paBakeQuality{}), 108);
}

TEST(BakeRecords, AmbientOcclusionFlipsAllButEverySixteenth)
{
    std::vector<paBakeRecord> a(128), b(128);
    int32_t divisor = 0;
    ASSERT_EQ(aoBakeRecords(a.data(), 128, kFieldMin, kFieldMax, 1, 1, 128, paBakeQuality{}, &divisor), 128);
    ASSERT_EQ(aoBakeRecords(b.data(), 128, kFieldMin, kFieldMax, 1, 1, 128, paBakeQuality{}, &divisor), 128);
    for (int32_t e = 0; e < 128; ++e) {
        if (e % 16 != 0)
            EXPECT_GE(a[size_t(e)].direction.y, 0.0f) << e;
        for (int32_t k = 0; k < 16; ++k)
            ASSERT_EQ(a[size_t(e)].matrix[k], b[size_t(e)].matrix[k]) << "seed 42 each time";
    }
    // The capacity bounds the directions; the divisor still counts them all.
    EXPECT_EQ(aoBakeRecords(a.data(), 20, kFieldMin, kFieldMax, 1, 1, 128, paBakeQuality{}, &divisor), 20);
    EXPECT_EQ(divisor, 128);
    // A 2 x 2 grid writes four tiles per direction.
    EXPECT_EQ(aoBakeRecords(a.data(), 128, kFieldMin, kFieldMax, 2, 2, 128, paBakeQuality{}, &divisor), 128);
    EXPECT_EQ(divisor, 32);
    EXPECT_EQ(a[0].direction.x, a[3].direction.x);
    EXPECT_NE(a[0].direction.x, a[4].direction.x);
}

TEST(BakeRecords, TintFloorsAtOne255th)
{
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
    eulerRotationMatrix(m, 0.0f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(m[0], std::cos(0.5f));
    EXPECT_FLOAT_EQ(m[1], std::sin(0.5f));
    EXPECT_FLOAT_EQ(m[4], -std::sin(0.5f));
    EXPECT_FLOAT_EQ(m[10], 1.0f);
    eulerRotationMatrix(m, 0.0f, 0.4f, 0.0f);
    EXPECT_FLOAT_EQ(m[2], -std::sin(0.4f));
    // A direction whose up hint is itself still gets a view.
    const paLightBounds b = lightSpaceBounds(vec3(1.0f, 1.0f, 1.0f), kFieldMin, kFieldMax);
    for (float v : b.view)
        EXPECT_TRUE(std::isfinite(v));
    const vec3 forward = transformVector(b.view, vec3(1.0f, 1.0f, 1.0f));
    EXPECT_NEAR(forward.x, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.z, std::sqrt(3.0f), 1e-5f) << "the view looks along the direction";
}

} // namespace

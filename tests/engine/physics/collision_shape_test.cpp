#include "engine/physics/paTextSink.h"
#include "tests/engine/physics/physics_test_support.h"

#include <string>
#include <vector>

namespace {

using physicstest::ShapePool;

struct LineCollector : paTextSink {
    std::vector<std::string> lines;
    void writeLine(const char* text) override { lines.emplace_back(text); }
};

// Handles by pool capacity: (sequence << indexBits) | slot, never 0, new on reuse.
TEST(CollisionShapeHandles, SequenceAndSlot)
{
    struct Case {
        int32_t capacity;
        uint32_t firstSequence; // pinned before the first creation
        std::vector<uint32_t> expected; // handles of create-release rounds on one slot
    };
    const Case cases[] = {
        // Capacity 1: no index bits, the handle is the sequence.
        {1, 1, {1, 2, 3}},
        // Capacity 4: two index bits; slot 0 each time.
        {4, 1, {1u << 2, 2u << 2, 3u << 2}},
        // The sequence wraps past its mask to 1, never 0.
        {4, 0x3FFFFFFEu, {0x3FFFFFFEu << 2, 0x3FFFFFFFu << 2, 1u << 2}},
        {1, 0xFFFFFFFEu, {0xFFFFFFFEu, 0xFFFFFFFFu, 1u}},
    };
    for (const Case& c : cases) {
        ShapePool pool(c.capacity);
        collisionShapesSetNextSequence(c.firstSequence);
        std::vector<uint32_t> seen;
        uint32_t previous = 0;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            paCollisionShape* shape = makeSphereShape(0.5f);
            seen.push_back(shape->m_handle);
            EXPECT_EQ(shapeFromHandle(shape->m_handle), shape);
            shapeDecRef(shape);
            EXPECT_EQ(shapeFromHandle(seen.back()), nullptr) << "a released handle resolves";
            if (previous)
                EXPECT_EQ(shapeFromHandle(previous), nullptr) << "an older handle resolves after reuse";
            previous = seen.back();
        }
        EXPECT_EQ(seen, c.expected) << "capacity " << c.capacity;
    }
}

TEST(CollisionShapeHandles, DistinctSlotsAndStaleLookups)
{
    ShapePool pool(4);
    paCollisionShape* a = makeSphereShape(1.0f);
    paCollisionShape* b = makeCapsuleShape(1.0f, 0.1f);
    EXPECT_NE(a->m_handle & 3, b->m_handle & 3);
    EXPECT_EQ(shapeFromHandle(0), nullptr);
    EXPECT_EQ(shapeFromHandle(a->m_handle ^ 0x100), nullptr);
    const uint32_t stale = a->m_handle;
    shapeDecRef(a);
    paCollisionShape* c = makePlaneShape(vec3(0, 1, 0));
    EXPECT_EQ(shapeFromHandle(stale), nullptr);
    EXPECT_EQ(shapeFromHandle(c->m_handle), c);
    shapeDecRef(b);
    shapeDecRef(c);
}

TEST(CollisionShapeKinds, InertiaAndCapsuleLength)
{
    ShapePool pool;
    paCollisionShape* sphere = makeSphereShape(0.5f);
    paCollisionShape* capsule = makeCapsuleShape(2.0f, 0.25f);
    paCollisionShape* stubby = makeCapsuleShape(0.1f, 0.3f);
    const vec4 s = shapeComputeInertia(sphere, 2.0f);
    EXPECT_FLOAT_EQ(s.x, 0.2f);
    EXPECT_FLOAT_EQ(s.z, 0.2f);
    const vec4 c = shapeComputeInertia(capsule, 3.0f);
    EXPECT_FLOAT_EQ(c.x, 3.0f * (4.0f / 12.0f + 0.0625f / 4.0f));
    EXPECT_FLOAT_EQ(c.y, c.x);
    EXPECT_FLOAT_EQ(c.z, 3.0f * 0.0625f / 2.0f);
    // Shorter than 2r: a capsule of length 2r, its core a point.
    EXPECT_FLOAT_EQ(stubby->capsule.length, 0.6f);
    EXPECT_FLOAT_EQ(stubby->capsuleHalfCore(), 0.0f);
    float m[16];
    physicstest::translation(m, 1, 2, 3);
    const paAabb box = shapeComputeAabb(stubby, m);
    EXPECT_FLOAT_EQ(box.min.x, 0.7f);
    EXPECT_FLOAT_EQ(box.max.z, 3.3f);
    shapeDecRef(sphere);
    shapeDecRef(capsule);
    shapeDecRef(stubby);
}

TEST(CollisionShapeKinds, PlaneBoxes)
{
    constexpr float F = 3.4028235e38f;
    struct Case {
        vec3 normal;
        bool rotated;
        float lo[3], hi[3];
    };
    const Case cases[] = {
        {{0, 1, 0}, false, {-F, -F, -F}, {F, 2, F}},
        {{0, -1, 0}, false, {-F, 2, -F}, {F, F, F}},
        {{1, 0, 0}, false, {-F, -F, -F}, {1, F, F}},
        {{-1, 0, 0}, false, {1, -F, -F}, {F, F, F}},
        {{0, 0, 1}, false, {-F, -F, -F}, {F, F, 3}},
        {{0, 0, -1}, false, {-F, -F, 3}, {F, F, F}},
        {{0, 0.6f, 0.8f}, false, {-F, -F, -F}, {F, F, F}},
        // Any rotation at all: unbounded.
        {{0, 1, 0}, true, {-F, -F, -F}, {F, F, F}},
    };
    ShapePool pool;
    for (const Case& c : cases) {
        paCollisionShape* plane = makePlaneShape(c.normal);
        float m[16];
        if (c.rotated)
            makeAxisAngleMatrix(m, vec3(0, 1, 0), 0.01f);
        else
            setIdentityMatrix(m);
        m[12] = 1;
        m[13] = 2;
        m[14] = 3;
        const paAabb box = shapeComputeAabb(plane, m);
        const float lo[3] = {box.min.x, box.min.y, box.min.z};
        const float hi[3] = {box.max.x, box.max.y, box.max.z};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(lo[k], c.lo[k]) << c.normal.x << "," << c.normal.y << "," << c.normal.z << " axis " << k;
            EXPECT_EQ(hi[k], c.hi[k]) << c.normal.x << "," << c.normal.y << "," << c.normal.z << " axis " << k;
        }
        shapeDecRef(plane);
    }
}

TEST(CollisionShapeKinds, DumpLeavesOutPointersWhenAsked)
{
    ShapePool pool;
    paCollisionShape* shape = makeSphereShape(1.0f);
    shape->m_collisionType = 3;
    shape->m_collisionMask = 0x14;
    shape->m_restitution = 0.5f;
    LineCollector full, bare;
    shapeDump(shape, &full, ">", false);
    shapeDump(shape, &bare, ">", true);
    const std::vector<std::string> expected = {"> paCollisionShape",       ">   m_shapeType: Sphere",
                                               ">   m_collisionType: 3",    ">   m_collisionMask: 0x00000014",
                                               ">   m_friction: 0.4",       ">   m_restitution: 0.5",
                                               ">   m_shapeToParent: ..."};
    EXPECT_EQ(bare.lines, expected);
    ASSERT_EQ(full.lines.size(), expected.size() + 2);
    EXPECT_EQ(full.lines[0], "> paCollisionShape") << "no address";
    char handle[64];
    snprintf(handle, sizeof handle, ">   m_handle: 0x%08X", shape->m_handle);
    EXPECT_EQ(full.lines[2], handle);
    EXPECT_EQ(full.lines[5], ">   m_userData: 0x00000000");
    shapeDecRef(shape);
}

// Native callers that break the pool's contracts stop with a message.
TEST(CollisionShapeDeathTest, PoolContracts)
{
    EXPECT_DEATH(collisionShapesInitialise(12), "not a positive power of two");
    EXPECT_DEATH(
        {
            collisionShapesInitialise(1);
            paCollisionShape* a = makeSphereShape(1);
            (void)a;
            makeSphereShape(1);
        },
        "is full");
    EXPECT_DEATH(
        {
            collisionShapesInitialise(2);
            paCollisionShape* a = makeSphereShape(1);
            shapeDecRef(a);
            shapeDecRef(a);
        },
        "past zero");
}

} // namespace

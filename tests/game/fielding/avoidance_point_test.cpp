// The obstacle avoidance point, case by case.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/malloc/paMemory.h"
#include "game/fielding/control/paAvoidanceSteering.h"
#include "game/sim/objects/CObstacle.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A pool of T records in its own block.
template <class T>
class AvoidancePool {
public:
    AvoidancePool()
    {
        const int32_t size = CIdPool::totalSize(16, int32_t(sizeof(T)));
        m_block = paAllocAligned(size, 16);
        m_pool = ::new (m_block) CIdPool(16, int32_t(sizeof(T)));
    }
    ~AvoidancePool() { paFree(m_block); }
    AvoidancePool(const AvoidancePool&) = delete;
    AvoidancePool& operator=(const AvoidancePool&) = delete;
    void add(const CIdManager& ids, uint8_t id, const T& value)
    {
        *static_cast<T*>(m_pool->insert(id, &ids)) = value;
    }
    const CIdPool* get() const { return m_pool; }

private:
    void* m_block;
    CIdPool* m_pool;
};

struct Body {
    vec2 position;
    vec2 facing;
    float avoidanceRadius;
    bool movable;
    vec2 velocity;
};

struct AvoidanceCase {
    const char* name;
    vec2 target;
    std::vector<Body> others; // ids 1, 2, ... in pool order
    bool valid;
    vec2 point;
};

// The mover is id 0 at the origin, facing +z.
paAvoidanceDetour run(const AvoidanceCase& c, bool withMover = true)
{
    CIdManager ids;
    for (size_t i = 0; i <= c.others.size(); ++i)
        ids.allocateId(0);
    AvoidancePool<CObstacle> obstacles;
    AvoidancePool<CPositionInfo> positions;
    AvoidancePool<CVelocityInfo> velocities;
    CObstacle self{};
    self.avoidanceRadius = 1.0f;
    obstacles.add(ids, 0, self);
    if (withMover)
        positions.add(ids, 0, CPositionInfo{{0.0f, 0.0f}, {0.0f, 1.0f}});
    for (size_t i = 0; i < c.others.size(); ++i) {
        const uint8_t id = uint8_t(i + 1);
        const Body& b = c.others[i];
        CObstacle o{};
        o.avoidanceRadius = b.avoidanceRadius;
        o.movable = b.movable;
        obstacles.add(ids, id, o);
        positions.add(ids, id, CPositionInfo{b.position, b.facing});
        velocities.add(ids, id, CVelocityInfo{b.velocity});
    }
    return computeAvoidancePoint(c.target, 0, 0.0f, obstacles.get(), positions.get(), velocities.get());
}

TEST(AvoidancePoint, EdgeCases)
{
    const vec2 north{0.0f, 1.0f};
    // G = R + 0.5 (1 - 0.1 F).
    const AvoidanceCase cases[] = {
        {"a player 12 m down a 25 m line is beyond the look-ahead", {0, 25}, {{{0, 12}, north, 1.5f, false, {}}},
         false, {}},
        {"a tangent line meets nothing", {0, 20}, {{{1, 5}, north, 1.0f, false, {}}}, false, {}},
        // Standing dead ahead: s = +1; W = (0,5) + (-1,0) = (-1,5); G = 1 + 0.25.
        {"a standing obstacle dead ahead", {0, 20}, {{{0, 5}, north, 1.0f, false, {}}}, true,
         {-1.25f * 5.0f / std::sqrt(26.0f), 5.0f - 1.25f / std::sqrt(26.0f)}},
        {"0.05 m outside the circle", {0, 20}, {{{0, 1.05f}, north, 1.0f, false, {}}}, false, {}},
        {"0.05 m inside the circle", {0, 20}, {{{0, 0.95f}, north, 1.0f, false, {}}}, false, {}},
        // 0.2 m inside, entry ahead at (0, 1.8) on the centre's line: t = -1,
        // q = (-1, 0), G = 1 + 0.5 (1 - 0.08) = 1.46.
        {"0.2 m inside with the entry ahead", {0, 20}, {{{0, 0.8f}, north, 1.0f, false, {}}}, true, {1.46f, 0.8f}},
        {"the nearer of two obstacles wins", {0, 20},
         {{{0, 8}, north, 1.0f, false, {}}, {{0, 5}, north, 1.0f, false, {}}}, true,
         {-1.25f * 5.0f / std::sqrt(26.0f), 5.0f - 1.25f / std::sqrt(26.0f)}},
        {"a target on the player", {0, 0}, {{{0, 0.5f}, north, 1.0f, false, {}}}, false, {}},
        {"an obstacle centred on the player", {0, 20}, {{{0, 0}, north, 1.0f, false, {}}}, false, {}},
    };
    for (const AvoidanceCase& c : cases) {
        const paAvoidanceDetour detour = run(c);
        EXPECT_EQ(detour.valid, c.valid) << c.name;
        EXPECT_NEAR(detour.point.x, c.point.x, 1e-4f) << c.name;
        EXPECT_NEAR(detour.point.y, c.point.y, 1e-4f) << c.name;
    }
}

// A moving obstacle decides the side by its own facing, a standing one by
// where its centre lies from the line.
TEST(AvoidancePoint, MovingObstacleTakesTheSideOfItsFacing)
{
    const AvoidanceCase standing{"", {0, 20}, {{{-0.3f, 5}, {0, 1}, 1.0f, true, {}}}, true, {}};
    const AvoidanceCase moving{"", {0, 20}, {{{-0.3f, 5}, {0, 1}, 1.0f, true, {0, 2}}}, true, {}};
    const paAvoidanceDetour a = run(standing);
    const paAvoidanceDetour b = run(moving);
    ASSERT_TRUE(a.valid && b.valid);
    // Left of the line and standing: passed on its right.
    EXPECT_GT(a.point.x, -0.3f);
    // Facing +z, its left-hand side (-ez, ex) = (-1, 0) does not hold the player: s = +1, its left.
    EXPECT_LT(b.point.x, -0.3f);
}

TEST(AvoidancePoint, PlayersWithoutAPositionArePassedOver)
{
    const AvoidanceCase c{"", {0, 20}, {{{0, 5}, {0, 1}, 1.0f, false, {}}}, true, {}};
    EXPECT_FALSE(run(c, false).valid);
    EXPECT_FALSE(computeAvoidancePoint({0, 20}, 0, 0.0f, nullptr, nullptr, nullptr).valid);
}

} // namespace

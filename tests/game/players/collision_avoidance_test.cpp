#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/field/detail/CCollisionProcess.h"
#include "game/sim/objects/CObstacle.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/game/players/field_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

struct Player {
    uint8_t id;
    CMovablePriority priority;
    bool movable;
    bool collidable;
    float radius;
    vec2 position;
};

struct Push {
    uint8_t id;
    float x, y;
};

// An obstacle and a position pool over the same ids, and a fence of radius 64
// about the origin.
class Field {
public:
    explicit Field(const std::vector<Player>& players)
    {
        obstacles = new (obstacleBytes) CIdPool(8, int32_t(sizeof(CObstacle)));
        positions = new (positionBytes) CIdPool(8, int32_t(sizeof(CPositionInfo)));
        for (int32_t i = 0; i < 8; ++i)
            manager.allocateId(0);
        for (const Player& p : players) {
            CObstacle* o = new (obstacles->insert(p.id, &manager)) CObstacle();
            o->radius = p.radius;
            o->movablePriority = p.priority;
            o->movable = p.movable;
            o->collidable = p.collidable;
            CPositionInfo* at = new (positions->insert(p.id, &manager)) CPositionInfo();
            at->position = p.position;
        }
        boundary.fenceLine = CEllipse(vec2::Zero(), 64.0f, 64.0f);
    }

    std::vector<Push> resolve(float resolveSpeed, float dt)
    {
        std::vector<CCollisionProcess::Impulse> out(CCollisionProcess::kMaxImpulses);
        const int32_t n =
            CCollisionProcess::computeImpulses(*obstacles, *positions, boundary, resolveSpeed, dt, out.data());
        std::vector<Push> pushes;
        for (int32_t i = 0; i < n; ++i)
            pushes.push_back({out[i].id, out[i].displacement.x, out[i].displacement.y});
        return pushes;
    }

    CIdManager manager;
    CBoundaryConfig boundary;
    CIdPool* obstacles;
    CIdPool* positions;

private:
    alignas(16) unsigned char obstacleBytes[512];
    alignas(16) unsigned char positionBytes[512];
};

constexpr CMovablePriority kUmpire = kMovablePriority_Umpire;
constexpr CMovablePriority kFielder = kMovablePriority_Fielder;
constexpr CMovablePriority kBatsman = kMovablePriority_Batsman;
constexpr CMovablePriority kStump = kMovablePriority_Stump;

struct CollisionCase {
    const char* why;
    std::vector<Player> players;
    float resolveSpeed;
    std::vector<Push> expected;
};

class CollisionPushes : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(CollisionPushes, FollowPriorityAndTheFence)
{
    const CollisionCase& c = GetParam();
    Field field(c.players);
    const std::vector<Push> pushes = field.resolve(c.resolveSpeed, 0.1f);
    ASSERT_EQ(pushes.size(), c.expected.size()) << c.why;
    for (size_t i = 0; i < pushes.size(); ++i) {
        EXPECT_EQ(pushes[i].id, c.expected[i].id) << c.why << ", push " << i;
        EXPECT_NEAR(pushes[i].x, c.expected[i].x, 1e-5f) << c.why << ", push " << i;
        EXPECT_NEAR(pushes[i].y, c.expected[i].y, 1e-5f) << c.why << ", push " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollisionPushes,
    ::testing::Values(
        CollisionCase{"two fielders overlapping 0.4 m, 0.1 m a step: 0.05 m each",
                      {{0, kFielder, true, true, 0.5f, {0.0f, 0.0f}}, {1, kFielder, true, true, 0.5f, {0.6f, 0.0f}}},
                      1.0f,
                      {{0, -0.05f, 0.0f}, {1, 0.05f, 0.0f}}},
        CollisionCase{"the overlap bounds the push",
                      {{0, kFielder, true, true, 0.5f, {0.0f, 0.0f}}, {1, kFielder, true, true, 0.5f, {0.0f, 0.96f}}},
                      10.0f,
                      {{0, 0.0f, -0.02f}, {1, 0.0f, 0.02f}}},
        CollisionCase{"an umpire gives way to a fielder",
                      {{0, kUmpire, true, true, 0.5f, {0.0f, 0.0f}}, {1, kFielder, true, true, 0.5f, {0.6f, 0.0f}}},
                      1.0f,
                      {{0, -0.1f, 0.0f}}},
        CollisionCase{"a fielder gives way to a batter, along the line of centres",
                      {{0, kBatsman, true, true, 0.5f, {0.0f, 0.0f}}, {1, kFielder, true, true, 0.5f, {0.36f, 0.48f}}},
                      1.0f,
                      {{1, 0.06f, 0.08f}}},
        CollisionCase{"a batter against a stump moves along x only",
                      {{0, kStump, false, true, 0.3f, {0.0f, 0.0f}}, {1, kBatsman, true, true, 0.5f, {0.36f, 0.48f}}},
                      1.0f,
                      {{1, 0.1f, 0.0f}}},
        CollisionCase{"a batter on the other side moves the other way",
                      {{0, kBatsman, true, true, 0.5f, {0.0f, 0.0f}}, {1, kStump, false, true, 0.3f, {0.36f, 0.48f}}},
                      1.0f,
                      {{0, -0.1f, 0.0f}}},
        CollisionCase{"a fixed stump leaves the whole push to the fielder",
                      {{0, kStump, false, true, 0.3f, {0.0f, 0.0f}}, {1, kFielder, true, true, 0.5f, {0.36f, 0.48f}}},
                      1.0f,
                      {{1, 0.06f, 0.08f}}},
        CollisionCase{"two players on one spot part along x",
                      {{2, kFielder, true, true, 0.5f, {1.0f, 1.0f}}, {5, kFielder, true, true, 0.5f, {1.0f, 1.0f}}},
                      1.0f,
                      {{2, -0.05f, 0.0f}, {5, 0.05f, 0.0f}}},
        CollisionCase{"neither movable: no push",
                      {{0, kFielder, false, true, 0.5f, {0.0f, 0.0f}}, {1, kFielder, false, true, 0.5f, {0.6f, 0.0f}}},
                      1.0f,
                      {}},
        CollisionCase{"a record not collidable takes no part",
                      {{0, kFielder, true, false, 0.5f, {0.0f, 0.0f}}, {1, kFielder, true, true, 0.5f, {0.6f, 0.0f}}},
                      1.0f,
                      {}},
        CollisionCase{"touching discs do not overlap",
                      {{0, kFielder, true, true, 0.5f, {0.0f, 0.0f}}, {1, kFielder, true, true, 0.5f, {1.0f, 0.0f}}},
                      1.0f,
                      {}},
        CollisionCase{"0.005 m past the fence clearance raises nothing",
                      {{3, kFielder, true, true, 0.5f, {63.505f, 0.0f}}},
                      1.0f,
                      {}},
        CollisionCase{"past the fence clearance, the player is brought back whole",
                      {{3, kFielder, true, true, 0.5f, {0.0f, -64.5f}}, {4, kFielder, false, true, 0.5f, {70.0f, 0.0f}}},
                      1.0f,
                      {{3, 0.0f, 1.0f}}},
        CollisionCase{"pairs come first, in slot order, then the fence",
                      {{0, kFielder, true, true, 0.5f, {0.0f, 63.9f}},
                       {1, kFielder, true, true, 0.5f, {0.0f, 63.3f}},
                       {2, kUmpire, true, true, 0.5f, {0.6f, 63.0f}}},
                      1.0f,
                      {{0, 0.0f, 0.05f}, {1, 0.0f, -0.05f}, {2, 0.0894427f, -0.0447214f}, {0, 0.0f, -0.4f}}}));

TEST(CollisionPushes, ObstaclesWithoutAPositionTakeNoPart)
{
    Field field({{0, kFielder, true, true, 0.5f, {0.0f, 0.0f}}, {1, kFielder, true, true, 0.5f, {0.6f, 0.0f}}});
    CIdPool* positions = field.positions;
    positions->removeAt(1, positions->positionOf(1));
    EXPECT_TRUE(field.resolve(1.0f, 0.1f).empty());
}

} // namespace

// The match state's record: a new record's values, the computed sides and
// ends, innings scores and overs, umpires, bat-state slots, ball states,
// pool data and the packed user ids.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/panet/transport/UserId.h"
#include "game/characters/CBatStateLink.h"
#include "game/metagame/records/CAssetIdMap.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/players/stamina/CConfidenceInfo.h"
#include "game/players/stamina/CStaminaFunction.h"
#include "tests/game/rules/match_state_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

using matchstatetest::newMatchState;

TEST(MatchStateRecord, ANewRecordHoldsItsDefaults)
{
    auto m = newMatchState();
    EXPECT_FALSE(m->isCareerMatch());
    EXPECT_EQ(m->getFieldingSide(), 0);
    EXPECT_EQ(m->getNonStrikerEnd(), 0);
    EXPECT_EQ(m->getActiveNewBallEnd(), 0);
    EXPECT_STREQ(m->podiumText, "COMPETITION");
    for (int32_t award = 0; award < kCricketAwardCount; ++award) {
        EXPECT_EQ(m->getNumberOfTimesEarnedAward(1, award), 0);
        EXPECT_EQ(m->getNumberOfTimesEarnedAward(2, award), 0);
    }
    EXPECT_EQ(m->weatherForecast.region, 4);
    EXPECT_EQ(m->weatherForecast.firstDay, 1) << "day 0 would read before the weather's data";
    EXPECT_EQ(m->weatherForecast.days, 6);
    EXPECT_EQ(m->difficulty, 1);
    EXPECT_EQ(m->keeperAssetId, -1);
    EXPECT_EQ(m->strikerAssetId, -1);
    EXPECT_EQ(m->homeOfflineId, -1);
    for (const CBatState& bat : m->batStates) {
        EXPECT_EQ(bat.assetId, -1);
        EXPECT_EQ(bat.cherryCount, 0);
    }
    EXPECT_EQ(m->timeOfCreation, 1797249600);
    EXPECT_TRUE(m->validate().ok()) << m->validate().field;
    // Two records built alike are alike to the byte: no stray padding.
    auto other = newMatchState();
    EXPECT_EQ(memcmp(m.get(), other.get(), sizeof(CMatchState)), 0);
}

struct SidesRow {
    uint8_t battingSide;
    int8_t strikerEnd;
    bool differentBallEachEnd;
    int32_t fieldingSide;
    int32_t nonStrikerEnd;
    int32_t activeNewBallEnd;
};

TEST(MatchStateRecord, FieldingSideAndEnds)
{
    const SidesRow rows[] = {
        {1, 1, false, 2, -1, 0}, {2, 1, true, 1, -1, -1}, {0, -1, true, 0, 1, 1}, {2, 0, false, 1, 0, 0},
    };
    auto m = newMatchState();
    for (const SidesRow& row : rows) {
        m->battingSide = row.battingSide;
        m->strikerEnd = row.strikerEnd;
        m->matchType.useDifferentBallFromEachEnd = row.differentBallEachEnd;
        EXPECT_EQ(m->getFieldingSide(), row.fieldingSide);
        EXPECT_EQ(m->getNonStrikerEnd(), row.nonStrikerEnd);
        EXPECT_EQ(m->getActiveNewBallEnd(), row.activeNewBallEnd);
    }
}

struct OversRow {
    uint16_t closure; // 0: no over cap
    int32_t perBowler;
};

TEST(MatchStateRecord, OversPerBowlerIsAnIntegerFifth)
{
    const OversRow rows[] = {{50, 10}, {20, 4}, {5, 1}, {6, 1}, {0, 9999}};
    auto m = newMatchState();
    for (const OversRow& row : rows) {
        m->matchType.innings[0].compulsoryClosureOversA = row.closure;
        m->matchType.bowlersHaveOverCap = row.closure != 0;
        EXPECT_EQ(m->getMaxOversPerBowler(0), row.perBowler) << row.closure;
    }
}

TEST(MatchStateRecord, ScoresAndInningsBySide)
{
    auto m = newMatchState();
    m->innings[0].battingSide = 1;
    m->innings[0].runsEarnedByRunning = 200;
    m->innings[1].battingSide = 2;
    m->innings[1].runsEarnedByRunning = 90;
    m->innings[2].battingSide = 1;
    m->innings[2].runsEarnedByRunning = 150;
    m->matchProgression.currentInnings = 2;
    struct Row {
        int32_t side, last, score, count;
    };
    const Row rows[] = {{1, 3, 350, 2}, {2, 1, 0, 0}, {1, 0, 0, 0}, {2, 4, 90, 1}, {1, 99, 350, 2}, {1, -5, 0, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(m->getScoreToInnings(row.side, row.last), row.score) << row.side << " " << row.last;
        EXPECT_EQ(m->getNumInningsForSide(row.side, row.last), row.count) << row.side << " " << row.last;
    }
    EXPECT_EQ(m->getScoreForMatch(1), 200);
    m->matchProgression.currentInnings = 1000;
    EXPECT_EQ(m->getScoreForMatch(1), 350) << "a progression from a peer reads no further than innings 4";

    m->matchType.inningsPerSide = 1;
    m->innings[1].oversLostToStoppage = 7;
    m->innings[2].oversLostToStoppage = 9;
    EXPECT_EQ(m->getOversLostToStoppageForInnings(1), 7);
    EXPECT_EQ(m->getOversLostToStoppageForInnings(2), 0) << "beyond the match's innings";
    EXPECT_EQ(m->getOversLostToStoppageForInnings(-1), 0);
}

TEST(MatchStateRecord, UmpiresAppendAtTheNextIndexUpToTwo)
{
    auto m = newMatchState();
    CUmpire* first = m->registerUmpire(5);
    ASSERT_EQ(first, &m->umpires.items[0]);
    EXPECT_EQ(m->umpires.count, 1);
    strcpy(first->name, "Dickie");
    EXPECT_EQ(m->registerUmpire(0), first);
    EXPECT_NE(m->registerUmpire(1), nullptr);
    EXPECT_EQ(m->registerUmpire(2), nullptr) << "a third umpire has no room";
    EXPECT_EQ(m->umpires.count, 2);
    EXPECT_EQ(m->getUmpire(2), nullptr);
    EXPECT_EQ(m->getUmpire(-1), nullptr);
    m->umpires.count = 9; // from a peer: bounded by the capacity
    EXPECT_EQ(m->getUmpire(5), nullptr);
}

TEST(MatchStateRecord, BatStatesKeepTheirOwnersSlot)
{
    auto m = newMatchState();
    CBatStateLink link;
    EXPECT_EQ(m->assignBatState(700, &link), 0);
    EXPECT_EQ(link.getBatStateSlot(), 0);
    EXPECT_EQ(m->assignBatState(701, nullptr), 1);
    EXPECT_EQ(m->assignBatState(700, &link), 0) << "the same player, the same slot";
    for (int32_t id = 702; id < 726; ++id)
        EXPECT_GE(m->assignBatState(id, nullptr), 0);
    EXPECT_EQ(m->assignBatState(999, &link), -1) << "the 27th player gets none";
    EXPECT_EQ(link.getBatStateSlot(), CBatStateLink::kNoSlot);
}

TEST(MatchStateRecord, BallStatesGoOutAndBack)
{
    auto m = newMatchState();
    CBallEntity entity;
    entity.activeBall = 1;
    entity.ballStates[0].degradation = vec2(0.25f, 0.5f);
    entity.ballStates[1].highestDegradation = vec2(0.75f, 1.0f);
    m->storeBallState(entity);
    EXPECT_EQ(m->ballIndex, 1);
    CBallEntity back;
    m->loadBallState(&back);
    EXPECT_EQ(back.activeBall, 1);
    EXPECT_EQ(back.ballStates[0].degradation.x, 0.25f);
    EXPECT_EQ(back.ballStates[0].degradation.y, 0.5f);
    EXPECT_EQ(back.ballStates[1].highestDegradation.x, 0.75f);
}

TEST(MatchStateRecord, UserIdsArePackedWithTheirValidFlag)
{
    auto m = newMatchState();
    UserId id = UserId::fromPlatformId(0x1122334455667788ull);
    m->setHomeUserId(id);
    EXPECT_EQ(m->homeUserId.valid, 1);
    EXPECT_EQ(m->getHomeUserId(), id);
    EXPECT_TRUE(m->getHomeUserId().isValid());
    EXPECT_FALSE(m->getAwayUserId().isValid());
    EXPECT_EQ(m->awayUserId.valid, 0);
}

// Pools of the player simulation in a test's own memory.
struct Pools {
    CIdManager ids;
    std::vector<uint8_t> injuryBytes, blockedBytes, staminaBytes, confidenceBytes;
    CIdPool* injury;
    CIdPool* blocked;
    CIdPool* stamina;
    CIdPool* confidence;

    template <class T>
    static CIdPool* make(std::vector<uint8_t>& bytes)
    {
        bytes.assign(size_t(CIdPool::totalSize(32, int32_t(sizeof(T)))) + 16, 0);
        void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(bytes.data()) + 15) & ~uintptr_t(15));
        return ::new (aligned) CIdPool(32, int32_t(sizeof(T)));
    }
    Pools()
    {
        for (int i = 0; i < 30; ++i)
            ids.allocateId(0);
        injury = make<int32_t>(injuryBytes);
        blocked = make<int32_t>(blockedBytes);
        stamina = make<CStaminaFunction>(staminaBytes);
        confidence = make<CConfidenceInfo>(confidenceBytes);
    }
};

TEST(MatchStateRecord, PoolDataStoredAndRetrieved)
{
    Pools pools;
    CAssetIdMap map;
    map.add(makeMatchPlayerId(1, 7), 3);
    map.add(makeMatchPlayerId(2, 4), 9);
    *static_cast<int32_t*>(pools.injury->insert(3, &pools.ids)) = 0x102; // the low byte is kept
    *static_cast<int32_t*>(pools.blocked->insert(3, &pools.ids)) = 12;
    (::new (pools.stamina->insert(3, &pools.ids)) CStaminaFunction())->base = 0.4f;
    ::new (pools.confidence->insert(9, &pools.ids)) CConfidenceInfo{0.5f, 0.6f, 0.7f};

    auto m = newMatchState();
    ASSERT_TRUE(m->storePoolData(pools.injury, pools.blocked, pools.stamina, pools.confidence, map));
    ASSERT_EQ(m->poolData.count, 2);
    EXPECT_FLOAT_EQ(m->getStoredStamina(1, 7), 0.4f);
    EXPECT_FLOAT_EQ(m->getStoredStamina(2, 4), 1.0f) << "no stamina function reads 1";
    EXPECT_FLOAT_EQ(m->getStoredStamina(2, 5), 0.0f) << "no entry reads 0";

    static_cast<CStaminaFunction*>(pools.stamina->find(3))->base = 0.9f;
    static_cast<CConfidenceInfo*>(pools.confidence->find(9))->confidence = 0.0f;
    *static_cast<int32_t*>(pools.injury->find(3)) = 0;
    // An entry the map passed back lacks is skipped.
    m->poolData.items[m->poolData.count++].id = makeMatchPlayerId(2, 20);
    CAssetIdMap same = map;
    m->retrievePoolData(pools.injury, pools.blocked, pools.stamina, pools.confidence, same);
    EXPECT_FLOAT_EQ(static_cast<CStaminaFunction*>(pools.stamina->find(3))->base, 0.4f);
    EXPECT_FLOAT_EQ(static_cast<CConfidenceInfo*>(pools.confidence->find(9))->confidence, 0.5f);
    EXPECT_EQ(*static_cast<int32_t*>(pools.injury->find(3)), 2);

    // A 25th player finds no room.
    CAssetIdMap many;
    for (int32_t i = 0; i < 25; ++i)
        many.add(makeMatchPlayerId(1, i), uint8_t(i));
    EXPECT_FALSE(m->storePoolData(pools.injury, pools.blocked, pools.stamina, pools.confidence, many));
    EXPECT_EQ(m->poolData.count, 24);
}

} // namespace

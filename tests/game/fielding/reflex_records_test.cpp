// The reflex records as other jobs and scripts read them: a query result's
// maps (also as a pool element a script's pool made), the weight's tables
// and the best result's name.
#include "engine/core/text/paPermanentNames.h"
#include "game/fielding/reflex/CReflexBestResult.h"
#include "game/fielding/reflex/CReflexQueryResult.h"
#include "tests/game/fielding/fielding_jobs_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace {

// The tests below overwrite a result with memset and compare two with memcmp, which makes sense
// only for a type that is plain bytes.
static_assert(std::is_trivially_copyable_v<CReflexQueryResult>, "a query result copies as bytes");

TEST(ReflexRecords, ResetEmptiesBothMapsAndZeroesEveryByte)
{
    auto* q = new CReflexQueryResult();
    CReflexPlaneHits hit;
    hit.priority = 3;
    q->setHit(paPermanentNames::idOf("DiveLeft"), hit);
    q->setResult(paPermanentNames::idOf("DiveLeft"), CReflexAnimationWeight());
    q->position = vec2(1.0f, 2.0f);
    q->disposalId = CGuid(9);
    // Shows that the hit was really stored; without this, the empty maps after reset would prove
    // nothing.
    ASSERT_EQ(q->findHit(paPermanentNames::idOf("DiveLeft"))->priority, 3);
    q->reset();
    // A newly constructed result is the reference for the byte comparison, so reset has to leave
    // the same bytes as the constructor, including those of slots the maps no longer count.
    auto* fresh = new CReflexQueryResult();
    EXPECT_EQ(q->hits.getCount(), 0);
    EXPECT_EQ(q->findResult(paPermanentNames::idOf("DiveLeft")), nullptr);
    EXPECT_EQ(memcmp(q, fresh, sizeof(CReflexQueryResult)), 0); // the stale slot bytes went too
    delete q;
    delete fresh;
}

TEST(ReflexRecords, MapsWrittenAsOtherBytesAreNotSound)
{
    auto* q = new CReflexQueryResult();
    EXPECT_TRUE(q->hits.isSound() && q->results.isSound());
    // Both maps now hold bytes that no insert wrote, and isSound has to notice it from the
    // contents alone. Deleting q afterwards is fine, because a trivially copyable type has a
    // trivial destructor that reads none of them.
    memset(q, 0xff, sizeof(CReflexQueryResult));
    EXPECT_FALSE(q->hits.isSound());
    EXPECT_FALSE(q->results.isSound());
    delete q;
}

class ReflexRecordsScript : public fieldingtest::FieldingJobsLuaTest {};

// Checks defaults through the Lua accessors, whose arrays count from 1: indices[3] is the last C++
// entry. Unused animation entries read as -1 and not 0, since 0 is a valid animation index. An
// unset id or name reads as nil, so a script can test it directly.
TEST_F(ReflexRecordsScript, RecordsReadAsTheirTables)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local w = CReflexAnimationWeight()
        assert(#w.anims == 3 and w.anims[1] == -1 and w.indices[3] == -1 and w.weights[2] == 0)
        assert(w.interceptTime == Time.LargeNegativeTime(), tostring(w.interceptTime))
        assert(next(w.animWeightMap) == nil)
        w.success = true
        w.planePriority = -10
        assert(w.success and w.planePriority == -10)

        local h = CReflexPlaneHits()
        assert(h.worldHit.x == 0 and h.localHit.y == 0 and h.hitTime == Time.FromMicroseconds(0))
        h.localHit = vec2(0.5, 1)
        assert(h.localHit.x == 0.5)

        local q = CReflexQueryResult()
        assert(next(q:getHits()) == nil and next(q:getResults()) == nil)
        assert(q.disposalId == nil and q.position.x == 0)
        assert(CReflexQueryResult.getFetchSize() % 16 == 0)

        local b = CReflexBestResult()
        assert(b.name == nil and CReflexBestResult.getFetchSize() == 32)

        -- a pool's elements are whole records, maps included
        InitIdPoolType(CReflexQueryResult)
        local pool = CIdPool[CReflexQueryResult](4)
        local manager = CIdManager()
        local element = pool:acquire(3, manager)
        assert(next(element:getHits()) == nil and element.disposalId == nil)
    )lua"),
              "");
}

TEST_F(ReflexRecordsScript, QueryTablesHoldCopiesByPlaneName)
{
    CReflexQueryResult q;
    CReflexPlaneHits hit;
    hit.localHit = vec2(0.25f, 1.5f);
    hit.priority = -7;
    q.setHit(paPermanentNames::idOf("Slide"), hit);
    CReflexAnimationWeight w;
    // The three entries cover the cases of animWeightMap: animation 4 with 0.75 is kept, 6 is
    // dropped for its weight of -0.25, and -1 is dropped although its weight is 0.5, because it
    // names no animation. The plain arrays still show 4 and 6 as stored.
    w.anims[0] = 4;
    w.anims[1] = 6;
    w.anims[2] = -1;
    w.weights[0] = 0.75f;
    w.weights[1] = -0.25f;
    w.weights[2] = 0.5f;
    q.setResult(paPermanentNames::idOf("Slide"), w);
    g_CReflexQueryResultClassInfo.push(L, &g_CReflexQueryResultClassInfo, &q);
    lua_setglobal(L, "q");
    // getHits builds its table from copies, so writing (9, 9) to the first table changes neither q
    // nor the table of the next call, which still reads 1.5.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local hits = q:getHits()
        assert(hits.Slide.localHit.y == 1.5)
        hits.Slide.localHit = vec2(9, 9)
        assert(q:getHits().Slide.localHit.y == 1.5, "a copy")
        local w = q:getResults().Slide
        assert(w.anims[1] == 4 and w.anims[2] == 6 and w.weights[1] == 0.75)
        local map = w.animWeightMap
        assert(map[4] == 0.75 and map[6] == nil and map[-1] == nil, "only entries weighing at least 0")
    )lua"),
              "");
}

} // namespace

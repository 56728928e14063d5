// A script holds an attempt the way a match script does: it takes the
// fielder's record out of the side's pool, marks an attempt in use through
// its handle, puts the record back and runs the interception jobs on it.
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "tests/game/fielding/fielding_jobs_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

class InterceptionScript : public fieldingtest::FieldingJobsLuaTest {};

// The script offers no gather: the knowledge job reads a zeroed buffer in the place of the gather
// record. Both attempts start valid, so what separates them afterwards is the in-use mark on the
// first. The job leaves that attempt alone and clears the second one's flag.
TEST_F(InterceptionScript, AnAttemptHeldThroughItsHandleOutlastsTheStep)
{
    // The size goes in as a Lua global before the script runs, because the script needs it twice:
    // to allocate the zeroed buffer and to bind it with an explicit byte count.
    lua_pushinteger(L, CPlayerGatherKnowledge::kFetchSize);
    lua_setglobal(L, "gatherSize");
    // An empty string from runLua means the script finished, so a failed assert in it shows its
    // message in the mismatch. Each record is bound as the previous state and as the output, so
    // the job updates it in place. The script waits before it deletes the job and puts the record
    // back, since until then a worker may still be writing it. The job parameter is the fielder's
    // position in the list, counted from 0, and not his id.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local ids = CIdManager()
        local side = CIdList(ids)
        local first, second = ids:allocateId(0), ids:allocateId(0)
        side:insert(first)
        side:insert(second)
        InitIdPoolType(CPlayerInterceptionKnowledge)
        local pool = CIdPool[CPlayerInterceptionKnowledge](4)
        for _, id in side:iter() do pool:insert(id, CPlayerInterceptionKnowledge(), ids) end
        -- No class makes a gather record for scripts yet: zero bytes stand in.
        local noGather = CKnowledgeBuffer(gatherSize)
        local clock, info = CTimeKnowledge(), CBallInfo()
        local queue = manager:getDefaultJobQueue(0)

        -- Each fielder's record out of the pool, his gather marked valid and,
        -- for the first only, in use; the job then clears the other's.
        local records = {}
        for _, id in side:iter() do
            local k = pool:get(id)
            local gather = k:getGather()
            gather.valid = true
            if id == first then gather.inUse = true end
            records[id] = k
        end
        local index = 0
        for _, id in side:iter() do
            local job = manager:createJob()
            job:bind("paInterceptionKnowledge_job_")
            job:addParam(index)
            job:addInputs({side, side, CPositionInfo()})
            job:addInput(noGather, gatherSize)
            job:addInputs({CReflexQueryResult(), CReflexBestResult(), CInterceptInfo(), CBallKnowledge(), info,
                           CSetCatchName(), clock, records[id]})
            job:addOutput(records[id])
            job:push(queue, 1)
            job:waitJob()
            manager:deleteJob(job)
            pool:set(id, records[id])
            index = index + 1
        end
        local held, dropped = pool:get(first):getGather(), pool:get(second):getGather()
        assert(held.inUse and held.valid, "in use: left as it was")
        assert(not dropped.inUse and not dropped.valid, "no gather on offer")

        -- The arbitration runs over the pool as it is.
        local arbitrated = CIdPool[CPlayerInterceptionKnowledge](4)
        local job = manager:createJob()
        job:bind("paInterceptionArbitration_job_")
        job:addInputs({clock, side, info, CRuleDict(), pool})
        job:addOutput(arbitrated)
        job:push(queue, 1)
        job:waitJob()
        manager:deleteJob(job)
        assert(arbitrated:count() == 2 and not arbitrated:get(first):getGather().blocked)
    )lua"),
              "");
}

} // namespace

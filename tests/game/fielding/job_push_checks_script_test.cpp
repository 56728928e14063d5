// Scripts that push the fielding kernels with buffers the kernels refuse: a
// wrong count, a narrowed input, a wrong output size or a record that is no
// pool gives a Lua error naming the fault, nothing is queued, and the same
// script goes on to push a sound job that runs.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaClass.h"
#include "tests/game/players/field_lua_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class FieldingJobPushChecks : public playertest::FieldLuaTest {
protected:
    void SetUp() override
    {
        FieldLuaTest::SetUp();
        const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
        manager.reset(new CJobManager(configs, 64, 16));
        paJobType::registerAll();
        lua_getglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaRegisterCJobManager(scope);
        }
        luaPushObjectPointer(L, &g_CJobManagerClassInfo, manager.get());
        lua_setglobal(L, "manager");
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            queue = manager:getDefaultJobQueue(0)
            -- Runs build(job) on a fresh job, pushes it and returns the
            -- error, or nil once the job has run; the job goes back either way.
            -- In a list, the job follows one that leading(job) builds: a sound
            -- job with outputs of its own, since the jobs of a list run at once.
            function pushed(build, asList)
                local job, list
                if asList then
                    list = manager:createJobList(2, "checks")
                    leading(list:getJob(0))
                    job = list:getJob(1)
                else
                    job = manager:createJob()
                end
                build(job)
                local ok, err = pcall(function()
                    if asList then list:push(queue, 2) else job:push(queue, 2) end
                end)
                if list then
                    if ok then
                        queue:pushSync(2)
                        manager:deleteJob(queue:pushNotifyJob(2))
                    end
                    manager:deleteJobList(list)
                else
                    if ok then job:waitJob() end
                    manager:deleteJob(job)
                end
                return not ok and err or nil
            end
        )lua"),
                  "");
    }
    void TearDown() override
    {
        FieldLuaTest::TearDown();
        manager.reset();
    }

    // Runs each case's script, which builds the job from the globals set by
    // `setup`; a case with an empty message must push and run.
    struct Case {
        const char* label;
        const char* build; // the body of function(job)
        const char* message;
    };
    void runCases(const char* setup, const Case* cases, size_t n)
    {
        ASSERT_EQ(tvtest::runLua(L, setup), "");
        for (size_t i = 0; i < n; ++i)
            for (const char* asList : {"false", "true"}) {
                const Case& c = cases[i];
                const std::string script = std::string("err = pushed(function(job) ") + c.build + " end, " + asList +
                                           ")\nreturn tostring(err)";
                const std::string result = tvtest::evalLua(L, "(function() " + script + " end)()");
                if (*c.message == '\0')
                    EXPECT_EQ(result, "nil") << c.label << (asList[0] == 't' ? " in a list" : "");
                else
                    EXPECT_NE(result.find(c.message), std::string::npos)
                        << c.label << (asList[0] == 't' ? " in a list" : "") << ": " << result;
            }
        EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize()) << "every job went back";
    }

    std::unique_ptr<CJobManager> manager;
};

TEST_F(FieldingJobPushChecks, BackupKnowledgeBuffersAreCheckedAtThePush)
{
    const char* setup = R"lua(
        field = CBoundaryConfig()
        field.pitchLength = 20
        field.closeInfieldDistance = 15
        field.infieldDistance = 27
        info = CBallInfo()
        info.ownerId = 4
        info.position = vec2(0, 40)
        rules = CRuleDict()
        rules:set("strikerEnd", 1)
        rules:set("fieldingActive", true)
        out = CBackupKnowledge()
        function backupInputs(job)
            job:bind("paBackupKnowledge_job_")
            job:addInputs({field, CFielderSelectionKnowledge(), info, CBallKnowledge(), rules})
        end
        function sound(job) backupInputs(job) job:addInput(out) job:addOutput(out) end
        lead = CBackupKnowledge()
        function leading(job) backupInputs(job) job:addInput(lead) job:addOutput(lead) end
    )lua";
    const Case cases[] = {
        {"sound", "sound(job)", ""},
        {"five inputs", "backupInputs(job) job:addOutput(out)",
         "paBackupKnowledge_job_: 5 inputs and 1 outputs, where it takes 6 and 1"},
        {"no output", "backupInputs(job) job:addInput(out)", "6 inputs and 0 outputs"},
        {"narrowed input", "backupInputs(job) job:addInput(out, 40) job:addOutput(out)",
         "the previous backup knowledge has 40 bytes where its fetch size is 64"},
        {"narrowed ball information",
         "job:bind('paBackupKnowledge_job_') job:addInputs({field, CFielderSelectionKnowledge()}) "
         "job:addInput(info, 100) job:addInputs({CBallKnowledge(), rules, out}) job:addOutput(out)",
         "the ball information has 100 bytes where its fetch size is 192"},
        {"output of another record", "backupInputs(job) job:addInput(out) job:addOutput(field)",
         "the backup knowledge output has 72 bytes where its fetch size is 64"},
        {"reserved input never set", "backupInputs(job) job:reserveInput(64) job:addOutput(out)",
         "the previous backup knowledge has 64 bytes"},
    };
    runCases(setup, cases, std::size(cases));
    // The sound pushes ran: the other end's segment is there.
    EXPECT_EQ(tvtest::evalLua(L, "out.nonStrikerEndBackup ~= nil"), "true");
}

TEST_F(FieldingJobPushChecks, AttributeUpdateBuffersAreCheckedAtThePush)
{
    const char* setup = R"lua(
        ids = CIdManager()
        players = CIdList(ids)
        for _, T in ipairs({CPlayerAttributeModifiers, CAttributes, CDerivedAttributes}) do InitIdPoolType(T) end
        modifiers = CIdPool[CPlayerAttributeModifiers](8)
        base = CIdPool[CAttributes](8)
        current = CIdPool[CAttributes](8)
        derived = CIdPool[CDerivedAttributes](8)
        currentOut = CIdPool[CAttributes](8)
        derivedOut = CIdPool[CDerivedAttributes](8)
        smallDerivedOut = CIdPool[CDerivedAttributes](4)
        team = CTeamAttributeModifiers()
        global = CGlobalAttributeModifiers()
        config = CPlayerAttributeModifiersConfig()
        function updateInputs(job, derivedInput)
            job:bind("paPlayerAttributeUpdate_job_")
            job:addInputs({players, modifiers, team, global, base, config, current})
            if derivedInput then job:addInput(derivedInput) end
        end
        function sound(job) updateInputs(job, derived) job:addOutputs({currentOut, derivedOut}) end
        leadCurrent = CIdPool[CAttributes](8)
        leadDerived = CIdPool[CDerivedAttributes](8)
        function leading(job) updateInputs(job, derived) job:addOutputs({leadCurrent, leadDerived}) end
    )lua";
    const Case cases[] = {
        {"sound", "sound(job)", ""},
        {"seven inputs", "updateInputs(job) job:addOutputs({currentOut, derivedOut})",
         "paPlayerAttributeUpdate_job_: 7 inputs and 2 outputs, where it takes 8 and 2"},
        {"one output", "updateInputs(job, derived) job:addOutput(currentOut)", "8 inputs and 1 outputs"},
        {"narrowed pool", "updateInputs(job) job:addInput(derived, 100) job:addOutputs({currentOut, derivedOut})",
         "the derived attributes pool is not a pool (100 bytes)"},
        {"pool narrowed past its header",
         "updateInputs(job) job:addInput(derived, 200) job:addOutput(currentOut) job:addOutput(derivedOut, 200)",
         "the derived attributes pool has 200 bytes where its fetch size is 544"},
        {"output of another size", "updateInputs(job, derived) job:addOutputs({currentOut, smallDerivedOut})",
         "the derived attributes output has"},
        {"pool of another record", "updateInputs(job, current) job:addOutputs({currentOut, currentOut})",
         "the derived attributes pool holds 52-byte records, not 48"},
        {"not a pool", "updateInputs(job, config) job:addOutputs({currentOut, config})",
         "the derived attributes pool holds"},
    };
    runCases(setup, cases, std::size(cases));
}

TEST_F(FieldingJobPushChecks, UmpireJobBuffersAreCheckedAtThePush)
{
    const char* setup = R"lua(
        ids = CIdManager()
        umpires = CIdList(ids)
        for _ = 1, 2 do umpires:insert(ids:allocateId(0)) end
        lonely = CIdList(ids)
        lonely:insert(ids:allocateId(0)) -- an umpire without records
        for _, T in ipairs({CPositionInfo, CVelocityInfo, CUmpireBallKnowledge, CFlowchartMask, CObstacle}) do
            InitIdPoolType(T)
        end
        info = CBallInfo()
        info.ownerId = 1
        info.position = vec2(3, 4)
        positions = CIdPool[CPositionInfo](4)
        velocities = CIdPool[CVelocityInfo](4)
        knowledge = CIdPool[CUmpireBallKnowledge](4)
        masks = CIdPool[CFlowchartMask](4)
        ends = CIdPool[CObstacle](4) -- any record that begins with a 32-bit end
        rules = CRuleDict()
        rules:set("strikerEnd", 1)
        rules:set("ballIsDead", true)
        for _, id in umpires:iter() do
            local p = CPositionInfo(); p:set(vec2(0, id), vec2(0, 1)); positions:insert(id, p, ids)
            velocities:insert(id, CVelocityInfo(), ids)
            knowledge:insert(id, CUmpireBallKnowledge(), ids)
            masks:insert(id, CFlowchartMask(), ids)
            ends:insert(id, CObstacle(), ids)
        end
        positionsOut, velocitiesOut = CIdPool[CPositionInfo](4), CIdPool[CVelocityInfo](4)
        knowledgeOut, masksOut = CIdPool[CUmpireBallKnowledge](4), CIdPool[CFlowchartMask](4)
        smallOut = CIdPool[CUmpireBallKnowledge](2)
        function ball(job, list, out)
            job:bind("paUmpireBallKnowledge_job_")
            job:addInputs({list or umpires, info, positions, knowledge})
            job:addOutput(out or knowledgeOut)
        end
        function moves(job)
            job:bind("paUmpirePositionVelocityUpdate_job_")
            job:addInputs({umpires, positions, velocities, positions, velocities})
            job:addOutputs({positionsOut, velocitiesOut})
        end
        function flowchart(job, list, out)
            job:bind("paUmpirePopulateFlowchart_job_")
            job:addInputs({list or umpires, info, rules, positions, ends, masks})
            job:addOutput(out or masksOut)
        end
        lonelyKnowledge, lonelyMasks = CIdPool[CUmpireBallKnowledge](4), CIdPool[CFlowchartMask](4)
        leadOut = CIdPool[CUmpireBallKnowledge](4)
        function leading(job) ball(job, nil, leadOut) end
    )lua";
    const Case cases[] = {
        {"sound ball knowledge", "ball(job)", ""},
        {"an umpire without records", "ball(job, lonely, lonelyKnowledge)", ""},
        {"ball knowledge output of another size", "ball(job, nil, smallOut)", "the umpire ball knowledge"},
        {"narrowed ball information",
         "job:bind('paUmpireBallKnowledge_job_') job:addInput(umpires) job:addInput(info, 100) "
         "job:addInputs({positions, knowledge}) job:addOutput(knowledgeOut)",
         "the ball information has 100 bytes where its fetch size is 192"},
        {"three inputs", "job:bind('paUmpireBallKnowledge_job_') job:addInputs({umpires, info, positions}) "
                         "job:addOutput(knowledgeOut)",
         "paUmpireBallKnowledge_job_: 3 inputs and 1 outputs, where it takes 4 and 1"},
        {"sound positions and velocities", "moves(job)", ""},
        {"velocities in place of positions",
         "job:bind('paUmpirePositionVelocityUpdate_job_') "
         "job:addInputs({umpires, velocities, velocities, positions, velocities}) "
         "job:addOutputs({positionsOut, velocitiesOut})",
         "the umpire position pool holds 8-byte records, not 16"},
        {"sound flowchart", "flowchart(job)", ""},
        {"an umpire without an end", "flowchart(job, lonely, lonelyMasks)", ""},
        {"narrowed rules",
         "job:bind('paUmpirePopulateFlowchart_job_') job:addInputs({umpires, info}) job:addInput(rules, 64) "
         "job:addInputs({positions, ends, masks}) job:addOutput(masksOut)",
         "the rules has 64 bytes"},
        {"a mask pool of another record",
         "job:bind('paUmpirePopulateFlowchart_job_') job:addInputs({umpires, info, rules, positions, ends, "
         "velocities}) job:addOutput(velocitiesOut)",
         "the umpire mask pool holds"},
    };
    runCases(setup, cases, std::size(cases));
    // The sound pushes ran.
    EXPECT_EQ(tvtest::evalLua(L, R"lua((function()
        local holder, other = knowledgeOut:get(1), knowledgeOut:get(0)
        assert(holder.hasBall and holder.distanceFromBall == 0, "umpire 1 holds the ball")
        assert(not other.hasBall and other.distanceFromBall == 5, tostring(other.distanceFromBall))
        assert(positionsOut:get(1) ~= nil and knowledgeOut:get(2) == nil)
        local flags = debugUmpireFlowchart(masksOut:get(0))
        assert(flags.ballIsDead and flags.isBowlersEndUmpire and not flags.isSquareLegUmpire)
        local map = {}
        CUmpireFlowchart.fillIndexMap(map)
        assert(map.stayInCurrent == 1 and map.newBallTaken == 10)
        return "ok"
    end)())lua"),
              "ok");
}

} // namespace

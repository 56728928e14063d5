// Scripts that push the fielding kernels with buffers the kernels refuse: a
// wrong count, a narrowed input, a wrong output size or a record that is no
// pool gives a Lua error naming the fault, nothing is queued, and the same
// script goes on to push a sound job that runs.
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/gather/CGatherUnitJobData.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "tests/game/fielding/flowchart_lua_recipe.h"
#include "tests/game/fielding/gather_lua_fixture.h"
#include "tests/game/fielding/reflex_lua_fixture.h"
#include "tests/game/fielding/roles_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A kernel of the per-fielder kind: it writes one record of a pool that its
// parameter word 0 addresses, found through the pool's header alone (input
// 0): the step clock of the id in parameter word 1 gets dt 1.5.
bool aliasedWriteShape(const paKernelArgs& a)
{
    // The count check comes first and stops the rest when it fails: with no header bound, the
    // error is about 0 inputs where 1 is taken, and input 0 is never looked at. The two zeros
    // given to poolParam are the parameter word and the input that must name the same pool.
    return a.counts(1, 0) && a.poolParam(0, 0, "the clock pool");
}
// The second half of the check looks inside the buffer. The record size is compared with the 16
// bytes of a CTimeKnowledge, so a pool of 64-byte backup records is refused even though its
// address and its header agree with each other.
bool aliasedWriteContents(const paKernelArgs& a)
{
    return a.aliasedPool(0, CTimeKnowledge::kFetchSize, "the clock pool");
}
// The kernel has no outputs to bind. Its result goes straight into the pool that parameter word 0
// addresses, which is why the word has to be checked against the bound header before anything is
// written.
void aliasedWriteKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    const paKernelArgs a(*job);
    // The two checks registered for the push are given to begin as well, and the kernel returns
    // before the write when it reports false.
    if (!a.begin(&aliasedWriteShape, &aliasedWriteContents))
        return;
    // The id is cut to 8 bits before the lookup. An id that has no record in the pool gives a null
    // pointer and the kernel writes nothing; the leading job of the pool test relies on this,
    // since its clock pool is empty and it asks for id 3.
    if (auto* clock = paFindPoolRecord<CTimeKnowledge>(a.paramPool(0), uint8_t(a.param(1))))
        clock->dt = 1.5f;
}
// The name is what scripts hand to job:bind, and the last argument is the check that runs at the
// push. It is built from the same two functions that the kernel passes to begin, so a change to
// either one applies in both places.
paJobType g_aliasedWriteJobType(&aliasedWriteKernel, "paTestAliasedPoolWrite_job_",
                                &paKernelJobCheck<aliasedWriteShape, aliasedWriteContents>);

// Shared base of the push tests. A test supplies Lua source that builds its records and a table of
// cases; runCases turns each case into a job, pushes it and compares the error. The gather and
// reflex fixtures further down derive from this class and add the records of their own stages.
class FieldingJobPushChecks : public fieldingtest::ReachLuaTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the script below uses its Lua state and the
        // manager global.
        ReachLuaTest::SetUp();
        // These helpers are Lua globals, looked up when they are called. A test can therefore
        // replace leading with a job of its own, and the roles stage script can replace the empty
        // roleRecipe, without touching pushed or recipeWith. In recipeWith the pool alias is bound
        // after the listed inputs, so it takes the next index: the path job has inputs 0 to 2 and
        // its pool header is input 3. When a push is refused, pushed skips the wait, as nothing
        // was queued, but still hands the job or list back.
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
            -- The job of the named stage recipe (reach or role stage) with input
            -- `at` (0-based) replaced, narrowed to size when given, or left out
            -- when record is false; other outputs when given.
            function recipeWith(job, name, at, record, size, outputs)
                local s, f = reachRecipe(name) or roleRecipe(name), fielding[1]
                job:bind(s.name)
                for _, word in ipairs(s.params and s.params(f) or {}) do job:addParam(word) end
                for i, input in ipairs(s.inputs(f)) do
                    if i - 1 ~= at then job:addInput(input)
                    elseif record == false then
                    elseif size then job:addInput(record, size)
                    else job:addInput(record) end
                end
                if s.alias then job:addIdPoolAliasInput(s.alias) end
                if outputs then job:addOutputs(outputs) elseif s.outputs then job:addOutputs(s.outputs(f)) end
            end
            -- A path job into a pool of its own: it writes nothing the others read.
            function leading(job)
                if not leadPaths then
                    leadPaths = CIdPool[CPlayerBallPathKnowledge](32)
                    leadPaths:insert(1, CPlayerBallPathKnowledge(), m)
                end
                job:bind("paPlayerBallPathKnowledge_job_")
                job:addParam(1)
                job:addParam(leadPaths)
                job:addInputs({path, everyone, positions})
                job:addIdPoolAliasInput(leadPaths)
            end
            roleRecipe = function() end
        )lua"),
                  "");
    }
    // Runs each case's script, which builds the job from the globals set by
    // `setup`; a case with an empty message must push and run.
    struct Case {
        // Names the case in a failure message; runCases adds whether the job was pushed in a list.
        const char* label;
        const char* build; // the body of function(job)
        // A part of the error text that must appear. It may leave out the job's name or a number
        // that the table does not pin down, and an empty string asks for no error at all.
        const char* message;
    };
    // Setup runs once and the cases then share its Lua globals, so a sound case leaves its results
    // behind for the later cases and for the checks after the call. Tests that must show that
    // refusals changed nothing call this twice: first with the refused cases, then with an empty
    // setup and the sound ones, which keeps the same records.
    void runCases(const char* setup, const Case* cases, size_t n)
    {
        // A fatal assertion leaves only the function it stands in. If the setup script fails, no
        // case runs, but the test that called this goes on to its own expectations and may report
        // further failures that follow from the first.
        ASSERT_EQ(tvtest::runLua(L, setup), "");
        // Each case is pushed twice, alone and then as the second job of a list behind a sound
        // one. A table of seven cases therefore makes fourteen pushes, and a sound case has to
        // give the same result when it runs a second time.
        for (size_t i = 0; i < n; ++i)
            for (const char* asList : {"false", "true"}) {
                const Case& c = cases[i];
                // The case's text becomes the body of a Lua function on a single line, with the
                // closing end right behind it. A Lua line comment inside a case would swallow that
                // end. The error goes through tostring, so a push that succeeded comes back as the
                // text nil.
                const std::string script = std::string("err = pushed(function(job) ") + c.build + " end, " + asList +
                                           ")\nreturn tostring(err)";
                // The statements are wrapped in a function that is called at once, because evalLua
                // is given an expression to evaluate.
                const std::string result = tvtest::evalLua(L, "(function() " + script + " end)()");
                if (*c.message == '\0')
                    EXPECT_EQ(result, "nil") << c.label << (asList[0] == 't' ? " in a list" : "");
                else
                    EXPECT_NE(result.find(c.message), std::string::npos)
                        << c.label << (asList[0] == 't' ? " in a list" : "") << ": " << result;
            }
        // A job that was refused, or one of a list that was never queued, must be returned like
        // one that ran. The count is taken after the whole table, so a failure here tells that
        // some case kept a job, but not which one.
        EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize()) << "every job went back";
    }
};

// The backup job takes five shared inputs and then its previous record, which a sound job also
// binds as the output. The cases spoil one of these at a time: the number of buffers, the size of
// an input, the size of the output, or the buffer itself.
TEST_F(FieldingJobPushChecks, BackupKnowledgeBuffersAreCheckedAtThePush)
{
    // The function backupInputs stops before the sixth input, so a case can leave the previous
    // record out, narrow it or reserve it without setting it. The leading job writes to its own
    // record, lead, because in a list it may run at the same time as the job that writes out.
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
    // The sizes in the messages come from the records: out has 64 bytes and is cut to 40, the ball
    // information has 192 and is cut to 100, and the boundary configuration bound as the output
    // has 80. The reserved input has the right size, 64 bytes, so a size check alone would accept
    // it; it is refused because no buffer was set.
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
         "the backup knowledge output has 80 bytes where its fetch size is 64"},
        {"reserved input never set", "backupInputs(job) job:reserveInput(64) job:addOutput(out)",
         "the previous backup knowledge has no buffer"},
    };
    // The sound case stands in the same table as the refused ones, so this test does not compare
    // the record before and after the refusals. It checks afterwards that the sound push left a
    // result.
    runCases(setup, cases, std::size(cases));
    // The sound pushes ran: the other end's segment is there.
    EXPECT_EQ(tvtest::evalLua(L, "out.nonStrikerEndBackup ~= nil"), "true");
}

// This job takes pools where the backup job takes plain records, so a buffer can be wrong in more
// ways: too short to hold a pool header, too short for the pool that the header describes, holding
// records of another size, or being no pool at all.
TEST_F(FieldingJobPushChecks, AttributeUpdateBuffersAreCheckedAtThePush)
{
    // The function updateInputs binds seven inputs and adds the eighth, the previous derived
    // attributes, only when it is given one. The cases use that gap to leave the pool out or to
    // bind a narrowed one. The leading job reads the same inputs but has two output pools of its
    // own, so it shares no written memory with the job under test.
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
    // The two narrowed pools fail at different depths. At 100 bytes the buffer is shorter than a
    // pool header of 144 bytes, so it cannot be read as a pool. At 200 bytes the header is there
    // and the pool's full size, 544 bytes, is what the buffer falls short of. Eight records of 48
    // bytes take 384 of those 544. Binding the pool of current attributes instead is refused by
    // its record size, 52 bytes against 48.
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

// A kernel that writes into a pool through a parameter word takes the pool
// only as the header bound by addIdPoolAliasInput, and the word must address
// that pool: a narrowed record or another pool would let it write anywhere.
TEST_F(FieldingJobPushChecks, APoolParameterMustBeTheAliasedPool)
{
    // Both clock pools have the same type, the same capacity and a record for id 3. When a job
    // names one pool and binds the header of the other, the address is the only thing that can
    // tell them apart. The leading job's own pool has no record at all, so that job passes the
    // checks and writes nothing.
    const char* setup = R"lua(
        ids = CIdManager()
        InitIdPoolType(CTimeKnowledge)
        InitIdPoolType(CBackupKnowledge)
        clocks = CIdPool[CTimeKnowledge](4)
        clocks:insert(3, CTimeKnowledge(), ids)
        other = CIdPool[CTimeKnowledge](4)
        other:insert(3, CTimeKnowledge(), ids)
        backups = CIdPool[CBackupKnowledge](4)
        rules = CRuleDict()
        function aliased(job, word, pool)
            job:bind("paTestAliasedPoolWrite_job_")
            job:addParam(word)
            job:addParam(3)
            if pool then job:addIdPoolAliasInput(pool) end
        end
        function sound(job) aliased(job, clocks, clocks) end
        leadClocks = CIdPool[CTimeKnowledge](4)
        function leading(job) aliased(job, leadClocks, leadClocks) end
    )lua";
    // The cases vary the parameter word and the bound header separately. A plain input of the
    // first 144 bytes of the right pool is refused too, because it was not bound as an alias, and
    // so is an alias that setInput afterwards replaces with a record. In the last case word and
    // header agree, and the pool is refused because its records have 64 bytes and not 16.
    const Case bad[] = {
        {"no pool", "aliased(job, clocks)", "paTestAliasedPoolWrite_job_: 0 inputs and 0 outputs, where it takes 1 and 0"},
        {"another pool's address", "aliased(job, other, clocks)",
         "paTestAliasedPoolWrite_job_: parameter 0 is not the pool whose header is input 0 (the clock pool)"},
        {"the header as a plain input", "aliased(job, clocks) job:addInput(clocks, 144)",
         "the clock pool (input 0) is not a pool's header bound by addIdPoolAliasInput"},
        {"a record narrowed to a header", "aliased(job, rules) job:addInput(rules, 144)",
         "the clock pool (input 0) is not a pool's header bound by addIdPoolAliasInput"},
        {"the alias replaced by a record", "aliased(job, rules, clocks) job:setInput(0, rules)",
         "is not a pool's header bound by addIdPoolAliasInput"},
        {"a pool of other records", "aliased(job, backups, backups)",
         "paTestAliasedPoolWrite_job_: the clock pool holds 64-byte records, not 16"},
    };
    runCases(setup, bad, std::size(bad));
    // Read before any sound push: the records of id 3 in both pools must still have their initial
    // step of 0, including the pool that was named by the word but not bound.
    EXPECT_EQ(tvtest::evalLua(L, "clocks:get(3).dt .. ' ' .. other:get(3).dt"), "0 0") << "nothing ran";
    const Case good[] = {{"sound", "sound(job)", ""}};
    // The empty setup keeps the pools that the refused cases used. Running the setup again would
    // build new ones, and the check below could no longer show that the same buffers work once
    // they are bound correctly.
    runCases("", good, std::size(good));
    // Only the pool that the parameter addresses changes. The sound case runs twice, alone and in
    // a list, but the kernel stores the fixed value 1.5, so the second run leaves the same result
    // as the first.
    EXPECT_EQ(tvtest::evalLua(L, "clocks:get(3).dt .. ' ' .. other:get(3).dt"), "1.5 0");
}

// The refused cases and the sound push are kept apart here, so that the output pool can be read
// between them. The table has no sound case; the sound push is made directly at the end of the
// test.
TEST_F(FieldingJobPushChecks, MovementAttributesBuffersAreCheckedAtThePush)
{
    // The two pools are given different accelerations so that a copy can be seen: the previous
    // pool has the default 0 and the output pool starts at -1. With no one listed on either side
    // the job updates no player, and a sound run must turn the -1 into 0. The id has to be
    // allocated before the records are inserted, since the pools are filled under it.
    const char* setup = R"lua(
        ids = CIdManager()
        for _, T in ipairs({CAttributes, CDerivedAttributes, CMovementAttributes}) do InitIdPoolType(T) end
        sides = CSidePair[CIdList](ids) -- no one listed: the sound push copies the previous pool
        playerId = ids:allocateId(0)
        current = CIdPool[CAttributes](8)
        derived = CIdPool[CDerivedAttributes](8)
        movement = CIdPool[CMovementAttributes](8)
        movementOut = CIdPool[CMovementAttributes](8)
        smallOut = CIdPool[CMovementAttributes](4)
        ranges = CMovementRangesConfig()
        local a = CAttributes()
        a.acceleration = 1
        current:insert(playerId, a, ids)
        local d = CDerivedAttributes()
        d.sprint_speed = 9
        derived:insert(playerId, d, ids)
        movement:insert(playerId, CMovementAttributes(), ids)
        local m = CMovementAttributes()
        m.acceleration = -1
        movementOut:insert(playerId, m, ids)
        function movementInputs(job)
            job:bind("paPlayerMovementAttributesUpdate_job_")
            job:addInputs({sides, current, derived, ranges})
        end
        function sound(job) movementInputs(job) job:addInput(movement) job:addOutput(movementOut) end
        lead = CIdPool[CMovementAttributes](8)
        function leading(job) movementInputs(job) job:addInput(movement) job:addOutput(lead) end
    )lua";
    // The pool of another record is bound as input and output together, so the two agree with each
    // other and the refusal has to come from the record size, 52 bytes against 128. The narrowed
    // ranges are only 8 bytes short, 248 of 256, which shows that the size must match and need not
    // be far off to be refused.
    const Case cases[] = {
        {"four inputs", "movementInputs(job) job:addOutput(movementOut)",
         "paPlayerMovementAttributesUpdate_job_: 4 inputs and 1 outputs, where it takes 5 and 1"},
        {"narrowed ranges",
         "job:bind('paPlayerMovementAttributesUpdate_job_') job:addInputs({sides, current, derived}) "
         "job:addInput(ranges, 248) job:addInput(movement) job:addOutput(movementOut)",
         "the movement ranges has 248 bytes where its fetch size is 256"},
        {"output of another size", "movementInputs(job) job:addInput(movement) job:addOutput(smallOut)",
         "the movement attributes output has"},
        {"pool of another record", "movementInputs(job) job:addInput(current) job:addOutput(current)",
         "the movement attributes pool holds 52-byte records, not 128"},
        {"a side pair of other elements",
         "job:bind('paPlayerMovementAttributesUpdate_job_') job:addInputs({CSidePair[CSide](), current, derived, "
         "ranges, movement}) job:addOutput(movementOut)",
         "the side pair of player lists"},
    };
    runCases(setup, cases, std::size(cases));
    // Refused pushes changed nothing; then a sound one runs.
    EXPECT_EQ(tvtest::evalLua(L, "movementOut:get(playerId).acceleration"), "-1");
    // Calls the fixture's pushed directly with the whole function sound as the builder, outside a
    // list. It is asserted, since the comparison below has no meaning unless this job ran.
    ASSERT_EQ(tvtest::evalLua(L, "pushed(sound, false)"), "nil");
    EXPECT_EQ(tvtest::evalLua(L, "movementOut:get(playerId).acceleration"), "0") << "the previous pool copied over";
}

// The ball's two jobs: the rings are checked against their own headers, every
// other argument against its fetch size.
const char* kBallJobsSetup = R"lua(
    config = CBallKnowledgeConfig()
    config.heldTime = 0.25
    field = CBoundaryConfig()
    field.pitchLength = 20
    clock = CTimeKnowledge()
    info = CBallInfo()
    info.position = vec2(1, 2)
    rules = CRuleDict()
    rules:set("strikerEnd", 1)
    rings = CBallTrajectoryKnowledge()
    high = CBallTrajectory(nil, 64)
    low = CBallTrajectory(nil, 16)
    physics = CPhysicsState()
    path = CBallKnowledge()
    stumps = CBallStumpKnowledge()
    function pathInputs(job)
        job:bind("paBallKnowledge_job_")
        job:addInputs({config, field, clock, info, rules, rings, high, low, physics})
    end
    function stumpInputs(job)
        job:bind("paBallStumpKnowledge_job_")
        job:addInputs({field, clock, rules, info, rings, high})
    end
)lua";

// Ten inputs, of which the high and low rings have no fixed size. Each ring is measured against
// what its own header says, while the other records are compared with the size of their type.
TEST_F(FieldingJobPushChecks, BallKnowledgeBuffersAreCheckedAtThePush)
{
    // The Lua source is joined from the shared setup and this test's own functions, and the order
    // matters to the reader: sound and leading use pathInputs and path from the shared part. A
    // sound job updates path in place, and the leading job does the same with a record of its own.
    const std::string setup = std::string(kBallJobsSetup) + R"lua(
        function sound(job) pathInputs(job) job:addInput(path) job:addOutput(path) end
        lead = CBallKnowledge()
        function leading(job) pathInputs(job) job:addInput(lead) job:addOutput(lead) end
    )lua";
    // A ring is checked in steps. Cut to 32 bytes it has less than its 48-byte header, so no
    // stated size can be read. Cut to 256 bytes the header is whole and states 576. That figure
    // fits 48 bytes plus 33 for each of the 16 entries asked for in the setup: 48 + 16 × 33 = 576.
    // The path record bound as a ring is long enough but is refused for its contents. The second
    // case shows that the previous record and the output may be different buffers.
    const Case cases[] = {
        {"sound", "sound(job)", ""},
        {"apart from its input", "pathInputs(job) job:addInput(CBallKnowledge()) job:addOutput(path)", ""},
        {"nine inputs", "pathInputs(job) job:addOutput(path)",
         "paBallKnowledge_job_: 9 inputs and 1 outputs, where it takes 10 and 1"},
        {"narrowed configuration",
         "job:bind('paBallKnowledge_job_') job:addInput(config, 32) "
         "job:addInputs({field, clock, info, rules, rings, high, low, physics, path}) job:addOutput(path)",
         "the ball knowledge configuration has 32 bytes where its fetch size is 48"},
        {"narrowed trajectory knowledge",
         "job:bind('paBallKnowledge_job_') job:addInputs({config, field, clock, info, rules}) "
         "job:addInput(rings, 8) job:addInputs({high, low, physics, path}) job:addOutput(path)",
         "the trajectory knowledge has 8 bytes where its fetch size is 16"},
        {"ring narrowed below its header",
         "job:bind('paBallKnowledge_job_') job:addInputs({config, field, clock, info, rules, rings}) "
         "job:addInput(high, 32) job:addInputs({low, physics, path}) job:addOutput(path)",
         "the high-resolution ring has 32 bytes, less than its 48-byte header"},
        {"ring narrowed below its stated size",
         "job:bind('paBallKnowledge_job_') job:addInputs({config, field, clock, info, rules, rings, high}) "
         "job:addInput(low, 256) job:addInputs({physics, path}) job:addOutput(path)",
         "the low-resolution ring has 256 bytes where its header states 576"},
        {"a record that is no ring",
         "job:bind('paBallKnowledge_job_') job:addInputs({config, field, clock, info, rules, rings, path, low, "
         "physics, path}) job:addOutput(path)",
         "the high-resolution ring is no trajectory ring"},
        {"narrowed physics state",
         "job:bind('paBallKnowledge_job_') job:addInputs({config, field, clock, info, rules, rings, high, low}) "
         "job:addInput(physics, 1024) job:addInput(path) job:addOutput(path)",
         "the physics state has 1024 bytes where its fetch size is 1312"},
        {"output of another record", "pathInputs(job) job:addInput(path) job:addOutput(stumps)",
         "the ball knowledge output has 1600 bytes where its fetch size is 2624"},
    };
    runCases(setup.c_str(), cases, std::size(cases));
    // The sound pushes ran: a ball nobody threw is one node.
    EXPECT_EQ(tvtest::evalLua(L, "path.length"), "1");
}

// The stump job shares the setup of the path job but takes only the high ring, and its record is
// the seventh input. Note the order of its inputs: the rules come before the ball information
// here, the other way round from the path job.
TEST_F(FieldingJobPushChecks, BallStumpKnowledgeBuffersAreCheckedAtThePush)
{
    // Sound jobs write stumps in place, and the leading job has its own stump record, so the two
    // jobs of a list never write to the same one.
    const std::string setup = std::string(kBallJobsSetup) + R"lua(
        function sound(job) stumpInputs(job) job:addInput(stumps) job:addOutput(stumps) end
        lead = CBallStumpKnowledge()
        function leading(job) stumpInputs(job) job:addInput(lead) job:addOutput(lead) end
    )lua";
    // The ring built for 64 entries states 48 + 64 × 33 = 2160 bytes, so a buffer of 1024 is long
    // enough for the header but not for the ring. The last case binds the right record as the
    // output but cuts it by 16 bytes, 1584 of 1600: the output is measured by itself, even though
    // the same record is bound whole as the input.
    const Case cases[] = {
        {"sound", "sound(job)", ""},
        {"no output", "stumpInputs(job) job:addInput(stumps)", "7 inputs and 0 outputs"},
        {"narrowed clock",
         "job:bind('paBallStumpKnowledge_job_') job:addInput(field) job:addInput(clock, 8) "
         "job:addInputs({rules, info, rings, high, stumps}) job:addOutput(stumps)",
         "the step clock has 8 bytes where its fetch size is 16"},
        {"narrowed ring",
         "job:bind('paBallStumpKnowledge_job_') job:addInputs({field, clock, rules, info, rings}) "
         "job:addInput(high, 1024) job:addInput(stumps) job:addOutput(stumps)",
         "the high-resolution ring has 1024 bytes where its header states 2160"},
        {"a record that is no ring",
         "job:bind('paBallStumpKnowledge_job_') job:addInputs({field, clock, rules, info, rings, physics, stumps}) "
         "job:addOutput(stumps)",
         "the high-resolution ring is no trajectory ring"},
        {"output narrower than its input", "stumpInputs(job) job:addInput(stumps) job:addOutput(stumps, 1584)",
         "the ball stump knowledge output has 1584 bytes where its fetch size is 1600"},
    };
    runCases(setup.c_str(), cases, std::size(cases));
    // The setup puts the ball at (1, 2) with nothing in the rings, and the expected closest
    // position has the ball's own x of 1. The stump record was built without a position, so the
    // value shows that a sound push ran.
    EXPECT_EQ(tvtest::evalLua(L, "stumps.strikerEndClosestPosition.x"), "1");
}

// Three umpire jobs share one set of pools: the ball knowledge, the copy of positions and
// velocities, and the flowchart masks. The table mixes sound and refused pushes, and the script at
// the end reads the output pools of the sound ones.
TEST_F(FieldingJobPushChecks, UmpireJobBuffersAreCheckedAtThePush)
{
    // The positions are chosen for round distances. Umpire 0 stands at (0, 0) and the ball lies at
    // (3, 4), which is 5 away, while umpire 1 owns the ball and must get distance 0 although he
    // stands at (0, 1). The third id is listed in lonely but has no record in any pool. His
    // outputs and the masks made from the umpires' own ends go to separate pools, so those pushes
    // do not overwrite the results that are read at the end.
    const char* setup = R"lua(
        ids = CIdManager()
        umpires = CIdList(ids)
        for _ = 1, 2 do umpires:insert(ids:allocateId(0)) end
        lonely = CIdList(ids)
        lonely:insert(ids:allocateId(0)) -- an umpire without records
        for _, T in ipairs({CPositionInfo, CVelocityInfo, CUmpireBallKnowledge, CFlowchartMask, CObstacle,
                            CUmpireEnd}) do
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
        umpireEnds = CIdPool[CUmpireEnd](4) -- the game's: umpire 0 at the bowler's end (-1), 1 at the striker's
        endMasksOut = CIdPool[CFlowchartMask](4)
        rules = CRuleDict()
        rules:set("strikerEnd", 1)
        rules:set("ballIsDead", true)
        for _, id in umpires:iter() do
            local p = CPositionInfo(); p:set(vec2(0, id), vec2(0, 1)); positions:insert(id, p, ids)
            velocities:insert(id, CVelocityInfo(), ids)
            knowledge:insert(id, CUmpireBallKnowledge(), ids)
            masks:insert(id, CFlowchartMask(), ids)
            ends:insert(id, CObstacle(), ids)
            local e = CUmpireEnd()
            e.umpireEnd = id == 0 and -1 or 1
            umpireEnds:insert(id, e, ids)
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
        function flowchart(job, list, out, endPool)
            job:bind("paUmpirePopulateFlowchart_job_")
            job:addInputs({list or umpires, info, rules, positions, endPool or ends, masks})
            job:addOutput(out or masksOut)
        end
        lonelyKnowledge, lonelyMasks = CIdPool[CUmpireBallKnowledge](4), CIdPool[CFlowchartMask](4)
        leadOut = CIdPool[CUmpireBallKnowledge](4)
        function leading(job) ball(job, nil, leadOut) end
    )lua";
    // An umpire who is listed but has no records is not an error; those pushes must run. The
    // refusals use the velocity pool in two ways: in the place of the positions, where 8-byte
    // records meet a job that takes 16, and as input and output of the flowchart job, where both
    // sides agree and only the record size is wrong.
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
        {"the umpires' own ends", "flowchart(job, nil, endMasksOut, umpireEnds)", ""},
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
    // The order of the table matters for the checks below only through the sound cases, since a
    // refused push queues nothing. The leading job runs with the sound cases too, but writes to
    // leadOut, which is not read afterwards.
    runCases(setup, cases, std::size(cases));
    // The sound pushes ran.
    EXPECT_EQ(tvtest::evalLua(L, R"lua((function()
        local holder, other = knowledgeOut:get(1), knowledgeOut:get(0)
        assert(holder.hasBall and holder.distanceFromBall == 0, "umpire 1 holds the ball")
        assert(not other.hasBall and other.distanceFromBall == 5, tostring(other.distanceFromBall))
        assert(positionsOut:get(1) ~= nil and knowledgeOut:get(2) == nil)
        local flags = debugUmpireFlowchart(masksOut:get(0))
        assert(flags.ballIsDead and flags.isBowlersEndUmpire and not flags.isSquareLegUmpire)
        local bowlersEnd, squareLeg = debugUmpireFlowchart(endMasksOut:get(0)), debugUmpireFlowchart(endMasksOut:get(1))
        assert(bowlersEnd.isBowlersEndUmpire and not bowlersEnd.isSquareLegUmpire and bowlersEnd.ballIsDead)
        assert(squareLeg.isSquareLegUmpire and not squareLeg.isBowlersEndUmpire and squareLeg.ballIsDead)
        assert(umpireEnds:getFetchSize() > 0 and CUmpireEnd().umpireEnd == 0)
        local map = {}
        CUmpireFlowchart.fillIndexMap(map)
        assert(map.stayInCurrent == 1 and map.newBallTaken == 10)
        return "ok"
    end)())lua"),
              "ok");
}

// The per-fielder ball jobs and the side's lists (kReachStageScript's
// recipes): a narrowed record, a pool of other records, a side pair of other
// elements, or a parameter word that is not the aliased pool is a Lua error
// naming the job, nothing runs and no output changes; the sound jobs run.
TEST_F(FieldingJobPushChecks, PlayerBallJobBuffersAreCheckedAtThePush)
{
    // The stage script has to run before the setup below, which takes its recipes, its pools and
    // the list of fielders from it.
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kReachStageScript), "");
    // The function untouched adds up the lengths of the result lists, so a single number shows
    // whether any job wrote. It includes the leading job's pool, which is made the first time a
    // list is built: when the second job of a list is refused, the sound job in front of it must
    // not have run either. Before that pool exists, its term counts as 0.
    const char* setup = R"lua(
        function recipe(job, name) build(job, reachRecipe(name), fielding[1]) end
        otherPaths = CIdPool[CPlayerBallPathKnowledge](32)
        otherInterceptions = CIdPool[CPlayerBallInterceptionKnowledge](32)
        otherWaits = CIdPool[CPlayerBallWaitKnowledge](32)
        function untouched()
            return #paths:get(0).closestDistances + #collectOut[0].distances + #interceptions:get(0).interceptions +
                   #waits:get(0).waits + #teamWaits:get(1).sprintWaits + #teamCollects:get(1).withinBoundsSprintCollects +
                   (leadPaths and #leadPaths:get(1).closestDistances or 0)
        end
    )lua";
    // Jobs that write through a parameter bind the pool's header as their last input, so the index
    // in the message depends on the job: 3 for the path, 15 for the interception and 7 for the
    // wait. The pools named otherPaths, otherInterceptions and otherWaits have the right type and
    // capacity and differ only in address. For the side jobs the wrong side pairs are bound as
    // input and output alike, so that only the element size, 1120 against 1392 bytes, gives them
    // away.
    const Case bad[] = {
        {"path: a narrowed path", "recipeWith(job, 'paPlayerBallPathKnowledge_job_', 0, path, 2608)",
         "paPlayerBallPathKnowledge_job_: the ball knowledge has 2608 bytes where its fetch size is 2624"},
        {"path: another pool's address", "recipe(job, 'paPlayerBallPathKnowledge_job_') job:setParam(1, otherPaths)",
         "paPlayerBallPathKnowledge_job_: parameter 1 is not the pool whose header is input 3 (the path pool)"},
        {"collect: a narrowed selection",
         "recipeWith(job, 'paPlayerBallCollectDistanceKnowledge_job_', 14, selection, 16)",
         "paPlayerBallCollectDistanceKnowledge_job_: the fielder selection has 16 bytes where its fetch size is 20"},
        {"collect: a pool of other records",
         "recipeWith(job, 'paPlayerBallCollectDistanceKnowledge_job_', 5, velocities)",
         "paPlayerBallCollectDistanceKnowledge_job_: the position pool holds 8-byte records, not 16"},
        {"interception: a narrowed rule dictionary",
         "recipeWith(job, 'paPlayerBallInterceptionKnowledge_job_', 14, rules, 1536)",
         "paPlayerBallInterceptionKnowledge_job_: the rule dictionary has 1536 bytes where its fetch size is 1552"},
        {"interception: another pool's address",
         "recipe(job, 'paPlayerBallInterceptionKnowledge_job_') job:setParam(1, otherInterceptions)",
         "paPlayerBallInterceptionKnowledge_job_: parameter 1 is not the pool whose header is input 15 (the interception pool)"},
        {"wait: a pool of other records", "recipeWith(job, 'paPlayerBallWaitKnowledge_job_', 6, paths)",
         "paPlayerBallWaitKnowledge_job_: the interception pool holds 656-byte records, not 1296"},
        {"wait: another pool's address", "recipe(job, 'paPlayerBallWaitKnowledge_job_') job:setParam(1, otherWaits)",
         "paPlayerBallWaitKnowledge_job_: parameter 1 is not the pool whose header is input 7 (the wait pool)"},
        {"side collects: a narrowed clock", "recipeWith(job, 'paTeamBallCollectDistanceKnowledge_job_', 0, clock, 8)",
         "paTeamBallCollectDistanceKnowledge_job_: the step clock has 8 bytes where its fetch size is 16"},
        {"side collects: side pairs of wait records",
         "job:bind('paTeamBallCollectDistanceKnowledge_job_') job:addInputs({clock, sides, paths, collects, teamWaits}) "
         "job:addOutput(teamWaits)",
         "paTeamBallCollectDistanceKnowledge_job_: the previous side pairs holds 1120-byte elements, not 1392"},
        {"side waits: a pool of other records", "recipeWith(job, 'paTeamBallWaitKnowledge_job_', 2, paths)",
         "paTeamBallWaitKnowledge_job_: the first pool holds 656-byte records, not 1296"},
        {"side waits: side pairs of collect records",
         "job:bind('paTeamBallWaitKnowledge_job_') job:addInputs({clock, sides, interceptions, waits, teamCollects}) "
         "job:addOutput(teamCollects)",
         "paTeamBallWaitKnowledge_job_: the previous side pairs holds 1392-byte elements, not 1120"},
    };
    runCases(setup, bad, std::size(bad));
    // Asked before the sound cases run, as these fill the same pools and would hide a write from a
    // refused job.
    EXPECT_EQ(tvtest::evalLua(L, "untouched()"), "0") << "no job ran";
    // The order follows the data. The wait job takes the interception pool as input 6, and the two
    // side jobs take the pools of the per-fielder jobs, so these stand behind the jobs whose pools
    // they read.
    const Case good[] = {
        {"path", "recipe(job, 'paPlayerBallPathKnowledge_job_')", ""},
        {"collect", "recipe(job, 'paPlayerBallCollectDistanceKnowledge_job_')", ""},
        {"interception", "recipe(job, 'paPlayerBallInterceptionKnowledge_job_')", ""},
        {"wait", "recipe(job, 'paPlayerBallWaitKnowledge_job_')", ""},
        {"side collects", "recipe(job, 'paTeamBallCollectDistanceKnowledge_job_')", ""},
        {"side waits", "recipe(job, 'paTeamBallWaitKnowledge_job_')", ""},
    };
    runCases("", good, std::size(good));
    // The per-fielder lists must have one entry for each node of the ball's path, so their lengths
    // are compared with path.length and not with a number. The record of id 1 in leadPaths was
    // written by the job in front of the list, which shows that the first job of an accepted list
    // runs as well.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(#paths:get(0).closestDistances == path.length and #leadPaths:get(1).closestDistances == path.length)
        assert(#collectOut[0].distances == path.length)
        assert(#interceptions:get(0).interceptions == path.length and #waits:get(0).waits == path.length)
    )lua"),
              "");
}

// The role jobs are built from the recipes of two stage scripts. The cases replace, narrow or
// leave out one input of a recipe, then the six sound jobs run on the same records.
TEST_F(FieldingJobPushChecks, RoleJobBuffersAreCheckedAtThePush)
{
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kReachStageScript), "");
    // This script brings the real roleRecipe, in the place of the empty one from the fixture.
    // Without it recipeWith would find no recipe for the job names used below.
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kRolesStageScript), "");
    // The function untouched combines list lengths with flags turned into 0 or 1, so any result
    // from a role job makes the sum differ from 0. The pool otherBackups is there for its address,
    // and waitPairs for its element size.
    const char* setup = R"lua(
        function role(job, name) build(job, roleRecipe(name), fielding[1]) end
        otherBackups = CIdPool[CPlayerBackupKnowledge](32)
        waitPairs = CSidePair[CTeamBallWaitKnowledge]()
        function untouched()
            return #costs:get(1).primaryFielders + #costs:get(1).strikerEndStumpGuards +
                   (selected.active and 1 or 0) + (backups:get(0).strikerEndGuard.distance ~= 0 and 1 or 0) +
                   (hitOut[0].willGetHit and 1 or 0)
        end
    )lua";
    // Leaving an input out moves the later ones down by one, but the message is about the count, 6
    // where 7 are taken, since that is checked before the contents. Where the costs are replaced
    // by waitPairs, the outputs are replaced as well: input and output then match each other, and
    // the refusal rests on the elements of 1120 bytes against 864. The fielder selection only
    // reads the costs, so its case keeps the recipe's outputs.
    const Case bad[] = {
        {"will-get-hit: a narrowed ball knowledge config",
         "recipeWith(job, 'paPlayerWillGetHitKnowledge_job_', 6, ballConfig, 32)",
         "paPlayerWillGetHitKnowledge_job_: the ball knowledge configuration has 32 bytes where its fetch size is 48"},
        {"will-get-hit: an input short", "recipeWith(job, 'paPlayerWillGetHitKnowledge_job_', 6, false)",
         "paPlayerWillGetHitKnowledge_job_: 6 inputs and 1 outputs, where it takes 7 and 1"},
        {"player backup: another pool's address",
         "role(job, 'paPlayerBackupKnowledge_job_') job:setParam(1, otherBackups)",
         "paPlayerBackupKnowledge_job_: parameter 1 is not the pool whose header is input 12 (the player backup pool)"},
        {"player backup: a narrowed backup knowledge", "recipeWith(job, 'paPlayerBackupKnowledge_job_', 3, lines, 48)",
         "paPlayerBackupKnowledge_job_: the backup knowledge has 48 bytes where its fetch size is 64"},
        {"side fielders: side pairs of wait records for the costs",
         "recipeWith(job, 'paTeamFielderKnowledge_job_', 14, waitPairs, nil, {waitPairs})",
         "paTeamFielderKnowledge_job_: the previous side pairs of fielding costs holds 1120-byte elements, not 864"},
        {"side fielders: a narrowed configuration",
         "recipeWith(job, 'paTeamFielderKnowledge_job_', 0, selectionConfig, 224)",
         "paTeamFielderKnowledge_job_: the selection configuration has 224 bytes where its fetch size is 240"},
        {"stump guards: side pairs of wait records for the costs",
         "recipeWith(job, 'paTeamStumpGuardKnowledge_job_', 12, waitPairs, nil, {waitPairs})",
         "paTeamStumpGuardKnowledge_job_: the previous side pairs of fielding costs holds 1120-byte elements, not 864"},
        {"stump guards: a pool of other records", "recipeWith(job, 'paTeamStumpGuardKnowledge_job_', 5, velocities)",
         "paTeamStumpGuardKnowledge_job_: the position pool holds 8-byte records, not 16"},
        {"side backups: a pool of other records", "recipeWith(job, 'paTeamBackupKnowledge_job_', 4, positions)",
         "paTeamBackupKnowledge_job_: the player backup pool holds 16-byte records, not 112"},
        {"side backups: an input short", "recipeWith(job, 'paTeamBackupKnowledge_job_', 3, false)",
         "paTeamBackupKnowledge_job_: 5 inputs and 1 outputs, where it takes 6 and 1"},
        {"selection: side pairs of wait records for the costs",
         "recipeWith(job, 'paFielderSelection_job_', 6, waitPairs)",
         "paFielderSelection_job_: the side pairs of fielding costs holds 1120-byte elements, not 864"},
        {"selection: a narrowed boundary", "recipeWith(job, 'paFielderSelection_job_', 12, ground, 64)",
         "paFielderSelection_job_: the boundary has 64 bytes where its fetch size is 80"},
        {"selection: a narrowed previous selection", "recipeWith(job, 'paFielderSelection_job_', 7, previous, 16)",
         "paFielderSelection_job_: the previous selection has 16 bytes where its fetch size is 20"},
    };
    runCases(setup, bad, std::size(bad));
    // A value other than 0 here would mean that a refused job, or the sound job in front of it in
    // a list, wrote to one of the role records.
    EXPECT_EQ(tvtest::evalLua(L, "untouched()"), "0") << "no job ran";
    // The selection comes last, after the jobs for the side's fielders and stump guards, because
    // it takes the side pairs of fielding costs as an input.
    const Case good[] = {
        {"will-get-hit", "role(job, 'paPlayerWillGetHitKnowledge_job_')", ""},
        {"player backup", "role(job, 'paPlayerBackupKnowledge_job_')", ""},
        {"side fielders", "role(job, 'paTeamFielderKnowledge_job_')", ""},
        {"stump guards", "role(job, 'paTeamStumpGuardKnowledge_job_')", ""},
        {"side backups", "role(job, 'paTeamBackupKnowledge_job_')", ""},
        {"selection", "role(job, 'paFielderSelection_job_')", ""},
    };
    runCases("", good, std::size(good));
    // Both cost lists of side 1 must have eleven entries, one for each fielder of the side, and
    // the selection must have become active. Before the sound cases the same lists were empty and
    // the flag was off, as untouched showed.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(#costs:get(1).primaryFielders == 11 and #costs:get(1).strikerEndStumpGuards == 11)
        assert(selected.active)
    )lua"),
              "");
}

// The gather jobs (gather_lua_fixture.h's recipes), and the unit job with
// the stand-ins a script can give it: a wrong count, a narrowed record, a
// pool parameter that is not the aliased pool, an output of another record
// or a record that is no units map is a Lua error naming the job; nothing
// runs and no record changes; the sound jobs run.
class GatherJobPushChecks : public FieldingJobPushChecks {
protected:
    // The base set-up comes first because it provides the Lua state. The globals are installed
    // before the scripts, and the scripts run in the order reach stage, gather library, gather
    // stage, so that each can use what the earlier ones left behind.
    void SetUp() override
    {
        FieldingJobPushChecks::SetUp();
        // The returned ring is kept in the fixture, so it lives as long as the scripts of the test
        // can use it.
        ring = fieldingtest::installGatherGlobals(L);
        // The script binds a buffer of exactly the size of a units map, and takes that size from
        // the C++ type through this global.
        lua_pushinteger(L, lua_Integer(sizeof(CGatherUnitsMap)));
        lua_setglobal(L, "unitsMapBytes");
        ASSERT_EQ(tvtest::runLua(L, fieldingtest::kReachStageScript), "");
        ASSERT_EQ(tvtest::runLua(L, fieldingtest::kGatherLibraryScript), "");
        ASSERT_EQ(tvtest::runLua(L, fieldingtest::kGatherStageScript), "");
    }
    void TearDown() override
    {
        // The base is torn down before the ring is released, so nothing in the base's own clean-up
        // can meet a ring that is already gone. Keep this order when adding to either step.
        FieldingJobPushChecks::TearDown();
        ring.reset();
    }
    fieldingtest::GatherTestRing ring;
};

TEST_F(GatherJobPushChecks, GatherJobBuffersAreCheckedAtThePush)
{
    // The function gatherWith first lays the arguments out in one list, made of the inputs, the
    // pool alias and then the tail, so that the index given to it counts in the job's own order.
    // For the data job the alias is input 8 and the unit job data in the tail is input 9. An index
    // of -1 matches nothing and leaves the inputs as they are. The function untouched adds 100
    // when the number of units in the library has changed, which sets that apart from writes to
    // the fielders' records.
    const char* setup = R"lua(
        function gather(job, name) buildGather(job, gatherRecipe(name), gatherFielders[1]) end
        -- The recipe's arguments in the job's input order, `at` (0-based)
        -- replaced by record (narrowed to size when given) or left out when
        -- record is false; other outputs when given.
        function gatherWith(job, name, at, record, size, outputs)
            local recipe, f = gatherRecipe(name), gatherFielders[1]
            if recipe.before then recipe.before(f) end
            job:bind(recipe.name)
            for _, word in ipairs(recipe.params(f)) do job:addParam(word) end
            local args = {}
            for _, input in ipairs(recipe.inputs(f)) do args[#args + 1] = input end
            if recipe.alias then args[#args + 1] = "alias" end
            for _, input in ipairs(recipe.tail and recipe.tail(f) or {}) do args[#args + 1] = input end
            for i, input in ipairs(args) do
                if i - 1 == at then
                    if record == false then elseif size then job:addInput(record, size) else job:addInput(record) end
                elseif input == "alias" then job:addIdPoolAliasInput(recipe.alias)
                elseif type(input) == "table" then job:addInput(input[1], input[2])
                else job:addInput(input) end
            end
            if outputs then job:addOutputs(outputs) elseif recipe.outputs then job:addOutputs(recipe.outputs(f)) end
        end
        function unitJob(job, list, map, data, out)
            job:bind("paGatherUnitJobData_job_")
            job:addParam(0)
            job:addInput(list[1], list[2])
            job:addInput(map[1], map[2])
            job:addInput(data[1], data[2])
            job:addOutput(out)
        end
        otherGathers = CIdPool[CPlayerGatherKnowledge](32)
        unitsBefore = 0
        for _ in pairs(unitData:getUnits()) do unitsBefore = unitsBefore + 1 end
        function untouched()
            local n = 0
            for id = 0, 1 do
                local k = gathers:get(id)
                n = n + (k.bestUnit and 1 or 0)
                for _ in pairs(k:getUnits()) do n = n + 1 end
                for _ in pairs(gatherOut[id] and gatherOut[id]:getUnits() or {}) do n = n + 1 end
            end
            local units = 0
            for _ in pairs(unitData:getUnits()) do units = units + 1 end
            return n + (units == unitsBefore and 0 or 100)
        end
    )lua";
    // Several cases pass the size check on purpose to reach the check behind it. A gather record
    // bound with the full size of the unit job data is refused for a count that its lists cannot
    // hold. For the unit job, 100 bytes are no whole number of animations, while 64 bytes pass,
    // and the units map is then refused for its words. Where the size of a record is not fixed in
    // the table, the expected text stops before the number.
    const Case bad[] = {
        {"data: an input short", "gatherWith(job, 'paGatherData_job_', 9, false)",
         "paGatherData_job_: 9 inputs and 0 outputs, where it takes 10 and 0"},
        {"data: a narrowed unit job data", "gatherWith(job, 'paGatherData_job_', 9, unitData, 4096)",
         "paGatherData_job_: the unit job data has 4096 bytes where its fetch size is"},
        {"data: another pool's address", "gather(job, 'paGatherData_job_') job:setParam(1, otherGathers)",
         "paGatherData_job_: parameter 1 is not the pool whose header is input 8 (the gather knowledge pool)"},
        {"data: a record that is no unit job data",
         "gatherWith(job, 'paGatherData_job_', 9, gathers:get(0), CGatherUnitJobData.getFetchSize())",
         "paGatherData_job_: the unit job data holds a count beyond its lists"},
        {"interception: a narrowed gather knowledge",
         "gatherWith(job, 'paGatherInterception_job_', 11, gathers:get(0), 1000)",
         "paGatherInterception_job_: the gather knowledge has 1000 bytes where its fetch size is"},
        {"interception: an output of another record",
         "gatherWith(job, 'paGatherInterception_job_', -1, nil, nil, {clock})", "paGatherInterception_job_: "},
        {"interception: an input short", "gatherWith(job, 'paGatherInterception_job_', 12, false)",
         "paGatherInterception_job_: 14 inputs and 1 outputs, where it takes 15 and 1"},
        {"selection: a narrowed clock", "gatherWith(job, 'paGatherSelection_job_', 4, clock, 8)",
         "paGatherSelection_job_: the step clock has 8 bytes where its fetch size is 16"},
        {"selection: an input short", "gatherWith(job, 'paGatherSelection_job_', 13, false)",
         "paGatherSelection_job_: 13 inputs and 1 outputs, where it takes 14 and 1"},
        {"unit job: an input short",
         "job:bind('paGatherUnitJobData_job_') job:addParam(0) job:addInputs({unitData, unitData}) "
         "job:addOutput(unitData)",
         "paGatherUnitJobData_job_: 2 inputs and 1 outputs, where it takes 3 and 1"},
        {"unit job: part of an animation", "unitJob(job, {unitData, 100}, {unitData, unitsMapBytes}, {unitData}, unitData)",
         "paGatherUnitJobData_job_: the animation list has 100 bytes"},
        {"unit job: a record that is no units map",
         "unitJob(job, {unitData, 64}, {unitData, unitsMapBytes}, {unitData}, unitData)",
         "paGatherUnitJobData_job_: the units map's words are not those of a units map"},
        {"unit job: a narrowed unit job data",
         "unitJob(job, {unitData, 64}, {unitData, unitsMapBytes}, {unitData, 4096}, unitData)",
         "paGatherUnitJobData_job_: the unit job data has 4096 bytes where its fetch size is"},
    };
    runCases(setup, bad, std::size(bad));
    // The sum covers the gather records of ids 0 and 1, the copies written by the selection and
    // the units of the library, so it has to be read before the data job lays out its first units.
    EXPECT_EQ(tvtest::evalLua(L, "untouched()"), "0") << "no job ran";
    // The data job goes first because it lays out the units that the later jobs work on. The unit
    // job has no sound case, as the script has no units map to bind.
    const Case good[] = {
        {"data", "gather(job, 'paGatherData_job_')", ""},
        {"interception", "gather(job, 'paGatherInterception_job_')", ""},
        {"selection", "gather(job, 'paGatherSelection_job_')", ""},
    };
    runCases("", good, std::size(good));
    // Two different units are looked up in two different places: Scoop in the pool record that the
    // data job wrote through its parameter, and Dive in the separate output record of the
    // selection.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(gathers:get(0):getUnits().Scoop ~= nil, "the data job laid out the primary's units")
        assert(gatherOut[0]:getUnits().Dive ~= nil, "the selection ran on the laid-out copy")
    )lua"),
              "");
}

// The two prediction jobs: the trajectory against its own header, every
// other argument against its fetch size; refused pushes leave the outputs.
const char* kPredictionJobsSetup = R"lua(
    ids = CIdManager()
    for id = 0, 3 do ids:allocateId(0) end
    for _, T in ipairs({CDerivedAttributes, CPositionInfo, CPlayerBallCollectDistanceKnowledge,
                        CPlayerCommittedCollect}) do InitIdPoolType(T) end
    field = CBoundaryConfig()
    field.pitchLength = 20
    field.closeInfieldDistance = 15
    field.infieldDistance = 27
    field.outfieldDistance = 45
    field.boundaryLine = CEllipse(vec2(0, 0), 60, 65)
    throws = CThrowConfig()
    throws.minPersonUrgentThrowSpeed = 10
    throws.closeInfieldMaxPersonUrgentThrowSpeed = 20
    clock = CTimeKnowledge()
    clock.time = Time.FromMicroseconds(5000000)
    rules = CRuleDict()
    rules:set("strikerEnd", 1)
    rules:set("fieldingSide", 1)
    rules:set("fieldingActive", true)
    info = CBallInfo()
    info.ownerId = 2
    clean = CCleanHitInfo()
    clean.cleanHit = true
    high = CBallTrajectory(nil, 64)
    path = CBallKnowledge()
    selection = CFielderSelectionKnowledge()
    derived = CIdPool[CDerivedAttributes](8)
    positions = CIdPool[CPositionInfo](8)
    collects = CIdPool[CPlayerBallCollectDistanceKnowledge](8)
    committed = CIdPool[CPlayerCommittedCollect](8)
    local d = CDerivedAttributes()
    d.arm_speed = 1
    derived:insert(2, d, ids)
    local p = CPositionInfo()
    p.position = vec2(0, 15)
    positions:insert(2, p, ids)
    teamWaits = CSidePair[CTeamBallWaitKnowledge]()
    sides = CSidePair[CIdList](ids)
    local fielders = CIdList(ids)
    fielders:insert(2)
    sides:get(1):copy(fielders)
    stumps = CBallStumpKnowledge()
    score = CScorePredictionKnowledge()
    score.possibleSingle = true
    function scoreInputs(job, ring)
        job:bind("paScorePrediction_job_")
        job:addInputs({clock, field, clean, ring or high, rules, selection})
    end
    function returnInputs(job, throwConfig)
        job:bind("paBallReturnKnowledge_job_")
        job:addInputs({clock, field, throwConfig or throws, path, clock, rules, info, derived, positions, clock,
                       clock})
    end
    function returnTail(job, out) job:addInputs({out, teamWaits, sides, collects, committed}) job:addOutput(out) end
)lua";

// The score job takes six inputs and its previous record. The setup starts that record with
// possibleSingle set, so that a run can be seen by the flag being cleared.
TEST_F(FieldingJobPushChecks, ScorePredictionBuffersAreCheckedAtThePush)
{
    // A sound job binds score as the previous record and as the output. The function scoreInputs
    // accepts another record in the place of the ring, which lets a case test the ring check
    // without writing out all the inputs.
    const std::string setup = std::string(kPredictionJobsSetup) + R"lua(
        function sound(job) scoreInputs(job) job:addInput(score) job:addOutput(score) end
        lead = CScorePredictionKnowledge()
        function leading(job) scoreInputs(job) job:addInput(lead) job:addOutput(lead) end
    )lua";
    // The clean hit information is cut to 2 of its 16 bytes. The path record bound as the ring is
    // large, so its size does not give it away; it is refused because it does not have the
    // contents of a ring. The boundary configuration bound as the output has 80 bytes against 16.
    const Case bad[] = {
        {"six inputs", "scoreInputs(job) job:addOutput(score)",
         "paScorePrediction_job_: 6 inputs and 1 outputs, where it takes 7 and 1"},
        {"narrowed clean hit",
         "job:bind('paScorePrediction_job_') job:addInputs({clock, field}) job:addInput(clean, 2) "
         "job:addInputs({high, rules, selection, score}) job:addOutput(score)",
         "the clean hit information has 2 bytes where its fetch size is 16"},
        {"a record that is no ring", "scoreInputs(job, path) job:addInput(score) job:addOutput(score)",
         "the ball's trajectory is no trajectory ring"},
        {"output of another record", "scoreInputs(job) job:addInput(score) job:addOutput(field)",
         "the score prediction output has 80 bytes where its fetch size is 16"},
    };
    runCases(setup.c_str(), bad, std::size(bad));
    // The flag is still the one set by the setup. This is a stronger check than looking for an
    // empty record, because a job that cleared the output before it refused would be caught.
    EXPECT_EQ(tvtest::evalLua(L, "tostring(score.possibleSingle)"), "true") << "nothing ran";
    const Case good[] = {{"sound", "sound(job)", ""}};
    runCases("", good, std::size(good));
    // Both flags change: the single that was set beforehand is gone and a four has become
    // possible. An output that was left alone would read true for the first flag.
    EXPECT_EQ(tvtest::evalLua(L, "tostring(score.possibleSingle) .. ' ' .. tostring(score.possibleFour)"),
              "false true");
}

// This job has the longest list of the two prediction jobs, sixteen inputs. The step clock is
// bound four times, at inputs 0, 4, 9 and 10, and the previous stump record is input 11, directly
// before the pools and pairs of the tail.
TEST_F(FieldingJobPushChecks, BallReturnBuffersAreCheckedAtThePush)
{
    // The function returnTail binds the same record as the previous state and as the output, so
    // sound jobs add to stumps in place while the leading job adds to a record of its own.
    const std::string setup = std::string(kPredictionJobsSetup) + R"lua(
        function sound(job) returnInputs(job) returnTail(job, stumps) end
        lead = CBallStumpKnowledge()
        function leading(job) returnInputs(job) returnTail(job, lead) end
    )lua";
    // Eleven inputs from returnInputs and four more make the fifteen of the first case; the
    // committed collects are the one left out. The throw configuration is cut by 4 bytes, 64 of
    // 68. The position pool is bound in the place of the derived attributes and refused for its
    // 16-byte records. The pair of player lists goes where the ball waits belong and is refused as
    // a pair of other elements.
    const Case bad[] = {
        {"fifteen inputs", "returnInputs(job) job:addInputs({stumps, teamWaits, sides, collects}) job:addOutput(stumps)",
         "paBallReturnKnowledge_job_: 15 inputs and 1 outputs, where it takes 16 and 1"},
        {"narrowed throw configuration",
         "job:bind('paBallReturnKnowledge_job_') job:addInputs({clock, field}) job:addInput(throws, 64) "
         "job:addInputs({path, clock, rules, info, derived, positions, clock, clock}) returnTail(job, stumps)",
         "the throw configuration has 64 bytes where its fetch size is 68"},
        {"a pool of other records",
         "job:bind('paBallReturnKnowledge_job_') job:addInputs({clock, field, throws, path, clock, rules, info, "
         "positions, positions, clock, clock}) returnTail(job, stumps)",
         "the derived attributes pool holds 16-byte records, not 48"},
        {"a side pair of other elements",
         "returnInputs(job) job:addInputs({stumps, sides, sides, collects, committed}) job:addOutput(stumps)",
         "the side pairs of ball waits"},
        {"output of another record", "returnInputs(job) job:addInputs({stumps, teamWaits, sides, collects, "
         "committed}) job:addOutput(score)", "the ball stump knowledge output has 16 bytes"},
    };
    runCases(setup.c_str(), bad, std::size(bad));
    // No return time has been recorded yet, so the smoothed value is 0. It must be read before the
    // sound case, which writes an entry to the same record.
    EXPECT_EQ(tvtest::evalLua(L, "stumps:getSmoothedReturnTime(CStump.StrikerEnd, clock.time)"), "0")
        << "nothing ran";
    const Case good[] = {{"sound", "sound(job)", ""}};
    runCases("", good, std::size(good));
    // The setup gives the ball to fielder 2, who stands at (0, 15) with a position and an arm
    // speed in the pools. The test asks only for a time other than 0, so it does not depend on the
    // throw model's exact result.
    EXPECT_NE(tvtest::evalLua(L, "stumps:getSmoothedReturnTime(CStump.StrikerEnd, clock.time)"), "0")
        << "the holder's throw added an entry";
}

// The player flowchart job: each of its 32 inputs against its fetch size,
// the pools against their records, the output against the mask pool;
// refused pushes change no mask.
TEST_F(FieldingJobPushChecks, PlayerFlowchartBuffersAreCheckedAtThePush)
{
    // The leading job swaps both the previous masks, input 31, and the output for leadMasks.
    // Replacing only the output would be enough to keep the two jobs apart, but with both replaced
    // the pool is updated in place. The pool shortTimes has records of 4 bytes, half of what a
    // Time needs.
    const std::string setup = std::string(fieldingtest::kFlowchartJobScript) + R"lua(
        leadMasks = CIdPool[CFlowchartMask](8)
        function leading(job) flowchartJob(job, 31, leadMasks, nil, leadMasks) end
        smallMasks = CIdPool[CFlowchartMask](4)
        shortTimes = CIdPool[CPlayerFieldingPosition](8) -- records smaller than a Time
        function maskWords(id) local t = debugPlayerFlowchart(fc.masks:get(id)) return t end
    )lua";
    // The index counts from 0, so leaving out input 31 drops the last of the 32. Some records are
    // only slightly too short, such as 40 of 44 bytes or 2 of 3, so a check that allowed rounding
    // would let them through. The velocity pool is bound as the previous masks and as the output
    // together; the two agree, and only the record size of 8 against 16 shows that these are no
    // masks.
    const Case bad[] = {
        {"31 inputs", "flowchartJob(job, 31, false)",
         "paPlayerPopulateFlowchart_job_: 31 inputs and 1 outputs, where it takes 32 and 1"},
        {"a narrowed configuration", "flowchartJob(job, 1, fc.config, 16)",
         "paPlayerPopulateFlowchart_job_: the flowchart configuration has 16 bytes where its fetch size is 32"},
        {"a narrowed ball configuration", "flowchartJob(job, 2, fc.ball, 40)",
         "the ball configuration has 40 bytes where its fetch size is 44"},
        {"a narrowed stumps entity", "flowchartJob(job, 9, fc.stumps, 2)",
         "the stumps entity has 2 bytes where its fetch size is 3"},
        {"a narrowed appeal set", "flowchartJob(job, 20, fc.sets[5], 8)",
         "the appeal set has 8 bytes where its fetch size is 16"},
        {"a narrowed batting entity", "flowchartJob(job, 24, fc.batting, 200)",
         "the batting entity has 200 bytes where its fetch size is 216"},
        {"a narrowed selection", "flowchartJob(job, 30, fc.selection, 16)",
         "the fielder selection has 16 bytes where its fetch size is 20"},
        {"a position pool for the fielding positions", "flowchartJob(job, 14, fc.positions)",
         "the fielding position pool holds 16-byte records, not 4"},
        {"input times smaller than a Time", "flowchartJob(job, 15, shortTimes)",
         "the input time pool holds 4-byte records, not 8"},
        {"a velocity pool for the masks", "flowchartJob(job, 31, fc.velocities, nil, fc.velocities)",
         "the mask pool holds 8-byte records, not 16"},
        {"an output of another size", "flowchartJob(job, nil, nil, nil, smallMasks)", "the masks"},
        {"a rule dictionary for the side lists", "flowchartJob(job, 4, fc.rules)", "the side pair of player lists"},
    };
    runCases(setup.c_str(), bad, std::size(bad));
    // Player 4 is the striker in the records of the script, so his flag is the first thing a run
    // would set. Reading false here shows that the masks were not written.
    EXPECT_EQ(tvtest::evalLua(L, "tostring(maskWords(4).isStriker)"), "false") << "no job ran";
    const Case good[] = {{"sound", "flowchartJob(job)", ""}};
    runCases("", good, std::size(good));
    // Three players are checked for different flags, among them player 1 for what he must not
    // have: he is no striker although player 4 is. A job that gave all masks the same flags would
    // fail here.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(maskWords(4).isStriker and maskWords(4).isSlip and not maskWords(1).isStriker)
        assert(maskWords(2).isBowler and maskWords(1).ballSpeedFast)
    )lua"),
              "");
}

// The interception jobs. No script class makes a gather knowledge record yet:
// a knowledge buffer narrowed to its fetch size stands in (zero bytes, an
// empty record).
TEST_F(FieldingJobPushChecks, InterceptionJobBuffersAreCheckedAtThePush)
{
    // The script cannot ask a class for this size, so it arrives as a global. It must be set
    // before runCases runs the setup, which allocates the buffer with it.
    lua_pushinteger(L, CPlayerGatherKnowledge::kFetchSize);
    lua_setglobal(L, "gatherSize");
    // The function knowledgeInputs treats input 4, counted from 1, on its own, because the raw
    // buffer has to be bound with an explicit size. A count of 11 stops before the previous
    // record. The attempt starts out valid so that a run can be seen: with an empty gather record
    // the job has nothing to offer and clears the flag. Three fielders have records in attempts,
    // and attemptsOut starts empty.
    const char* setup = R"lua(
        ids = CIdManager()
        side = CIdList(ids)
        local keeper = ids:allocateId(0)
        side:insert(keeper)
        for _ = 1, 2 do side:insert(ids:allocateId(0)) end
        gatherBytes = CKnowledgeBuffer(gatherSize)
        clock = CTimeKnowledge()
        info = CBallInfo()
        rules = CRuleDict()
        rules:set("keeperId", keeper)
        InitIdPoolType(CPlayerInterceptionKnowledge)
        InitIdPoolType(CPositionInfo)
        attempts = CIdPool[CPlayerInterceptionKnowledge](4)
        for _, id in side:iter() do attempts:insert(id, CPlayerInterceptionKnowledge(), ids) end
        attemptsOut = CIdPool[CPlayerInterceptionKnowledge](4)
        smallOut = CIdPool[CPlayerInterceptionKnowledge](2)
        positions = CIdPool[CPositionInfo](4)
        knowledge = CPlayerInterceptionKnowledge()
        knowledge:getGather().valid = true -- the job clears it: no gather is offered
        function knowledgeInputs(job, count, previous)
            job:bind("paInterceptionKnowledge_job_")
            job:addParam(1)
            local inputs = {side, side, CPositionInfo(), gatherBytes, CReflexQueryResult(), CReflexBestResult(),
                            CInterceptInfo(), CBallKnowledge(), info, CSetCatchName(), clock, previous or knowledge}
            for i = 1, count or #inputs do
                if i == 4 then job:addInput(gatherBytes, gatherSize) else job:addInput(inputs[i]) end
            end
        end
        function arbitrationInputs(job, pool)
            job:bind("paInterceptionArbitration_job_")
            job:addInputs({clock, side, info, rules, pool or attempts})
        end
        lead = CPlayerInterceptionKnowledge()
        function leading(job) knowledgeInputs(job, nil, lead) job:addOutput(lead) end
    )lua";
    // The output checks compare with the input here: a record of 4 bytes is refused against a
    // previous state of 168, and a pool of capacity 2 against one of capacity 4. So the output
    // must have the size of what it replaces, and a pool of the right records is still refused
    // when its capacity differs. The position pool is bound on both sides and is refused for its
    // records of 16 bytes.
    const Case bad[] = {
        {"eleven inputs", "knowledgeInputs(job, 11) job:addOutput(knowledge)",
         "paInterceptionKnowledge_job_: 11 inputs and 1 outputs, where it takes 12 and 1"},
        {"narrowed reflex query result",
         "job:bind('paInterceptionKnowledge_job_') job:addParam(0) job:addInputs({side, side, CPositionInfo()}) "
         "job:addInput(gatherBytes, gatherSize) job:addInput(CReflexQueryResult(), 100) "
         "job:addInputs({CReflexBestResult(), CInterceptInfo(), CBallKnowledge(), info, CSetCatchName(), clock, "
         "knowledge}) job:addOutput(knowledge)",
         "the reflex query result has 100 bytes where its fetch size is"},
        {"a gather knowledge of another size",
         "job:bind('paInterceptionKnowledge_job_') job:addParam(0) job:addInputs({side, side, CPositionInfo()}) "
         "job:addInput(gatherBytes, 128) job:addInputs({CReflexQueryResult(), CReflexBestResult(), "
         "CInterceptInfo(), CBallKnowledge(), info, CSetCatchName(), clock, knowledge}) job:addOutput(knowledge)",
         "the gather knowledge has 128 bytes"},
        {"output of another record", "knowledgeInputs(job) job:addOutput(CSetCatchName())",
         "the interception knowledge has 4 bytes, its input 168"},
        {"four arbitration inputs", "job:bind('paInterceptionArbitration_job_') "
         "job:addInputs({clock, side, info, rules}) job:addOutput(attemptsOut)",
         "paInterceptionArbitration_job_: 4 inputs and 1 outputs, where it takes 5 and 1"},
        {"narrowed ball information", "job:bind('paInterceptionArbitration_job_') job:addInputs({clock, side}) "
         "job:addInput(info, 100) job:addInputs({rules, attempts}) job:addOutput(attemptsOut)",
         "the ball information has 100 bytes where its fetch size is 192"},
        {"a pool of other records", "arbitrationInputs(job, positions) job:addOutput(positions)",
         "the previous interception knowledge pool holds 16-byte records, not 168"},
        {"an output pool of another capacity", "arbitrationInputs(job) job:addOutput(smallOut)",
         "the interception knowledge pool has"},
    };
    runCases(setup, bad, std::size(bad));
    // One string covers both jobs: true means that the knowledge job did not clear the attempt,
    // and 0 that the arbitration copied no record.
    EXPECT_EQ(tvtest::evalLua(L, "tostring(knowledge:getGather().valid) .. ' ' .. attemptsOut:count()"), "true 0")
        << "nothing ran";
    // The knowledge case updates its record in place, while the arbitration reads attempts and
    // writes to attemptsOut. The two cases share no output, so their results can be checked
    // together afterwards.
    const Case good[] = {
        {"sound knowledge", "knowledgeInputs(job) job:addOutput(knowledge)", ""},
        {"sound arbitration", "arbitrationInputs(job) job:addOutput(attemptsOut)", ""},
    };
    runCases("", good, std::size(good));
    // The attempt was cleared and the three records of the side arrived in the output pool.
    // Clearing a flag and copying a pool give the same result when repeated, so the second push of
    // each case, in a list, does not change the answer.
    EXPECT_EQ(tvtest::evalLua(L, "tostring(knowledge:getGather().valid) .. ' ' .. attemptsOut:count()"), "false 3");
}

} // namespace

namespace {

// The reflex jobs, on the records of the reflex stage script: fielder 0's
// knowledge and selection, the side's sort, and the plane job, which no
// script can bind sound records to (the library's buffers stay native).
class ReflexJobPushChecks : public FieldingJobPushChecks {
protected:
    // The world is pushed into the Lua state before the stage script, which builds on it, and the
    // helpers come last because they use the script's own functions. The leading job works on
    // fielder 1 and writes rQueries[1]. The knowledge cases below use fielder 0 and rQueries[0],
    // so the two jobs of a list write different records.
    void SetUp() override
    {
        FieldingJobPushChecks::SetUp();
        fieldingtest::pushReflexWorld(L, ring.get());
        ASSERT_EQ(tvtest::runLua(L, fieldingtest::kReflexStageScript), "");
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            function leading(job)
                job:bind("paReflexKnowledge_job_")
                job:addParam(1)
                job:addInputs(knowledgeInputs(1))
                job:addOutput(rQueries[1])
            end
            planeData = reflexService:getReflexPlane(1)
            blenders = reflexService:getReflexPlaneDelaunay(1)
        )lua"),
                  "");
    }

    // Made when the fixture object is constructed, which is before SetUp hands its pointer to the
    // scripts, and destroyed with the object, which is after TearDown. The pointer therefore stays
    // good for the whole life of the Lua state.
    Ring ring = fieldingtest::makeDriveRing(fieldingtest::kHighResCapacity, fieldingtest::kHighResCapacity);
};

// The knowledge job reads fifteen inputs for one fielder and writes one query result. Refusals and
// the sound run are kept in separate calls, and the facing of the result is read after each.
TEST_F(ReflexJobPushChecks, KnowledgeBuffersAreCheckedAtThePush)
{
    // The index counts from 1 here, unlike in recipeWith. With an index and no record the input is
    // left out, and with no index at all the comparison matches nothing, so the inputs are bound
    // unchanged.
    const char* setup = R"lua(
        -- inputs of fielder 0 with input `at` (1-based) replaced, narrowed to `size` when given
        function knowledge(job, at, record, size)
            job:bind("paReflexKnowledge_job_")
            job:addParam(0)
            for i, input in ipairs(knowledgeInputs(0)) do
                if i ~= at then job:addInput(input) elseif size then job:addInput(record, size)
                elseif record then job:addInput(record) end
            end
        end
        function sound(job) knowledge(job) job:addOutput(rQueries[0]) end
    )lua";
    // Index 15 without a record drops the plane data and leaves fourteen inputs. With a size of
    // 1024 the same input is there but too short. A flag bound with 0 bytes is refused as well:
    // the input counts as present, but it has nothing that could be read.
    const Case bad[] = {
        {"fourteen inputs", "knowledge(job, 15) job:addOutput(rQueries[0])",
         "paReflexKnowledge_job_: 14 inputs and 1 outputs, where it takes 15 and 1"},
        {"narrowed plane data", "knowledge(job, 15, planeData, 1024) job:addOutput(rQueries[0])",
         "the plane data has 1024 bytes where its fetch size is"},
        {"narrowed placement", "knowledge(job, 8, rPositions[0], 8) job:addOutput(rQueries[0])",
         "the position has 8 bytes where its fetch size is 16"},
        {"a record that is no ring", "knowledge(job, 11, rPhysics) job:addOutput(rQueries[0])",
         "the trajectory is no trajectory ring"},
        {"a flag of no bytes", "knowledge(job, 10, rTestPlanes, 0) job:addOutput(rQueries[0])", "the reflex flag"},
        {"output of another record", "knowledge(job) job:addOutput(rBestOut[0])",
         "the query result output has 32 bytes where its fetch size is"},
    };
    runCases(setup, bad, std::size(bad));
    // The facing of an unused query result has a y of 0, which a sound run replaces with the
    // fielder's own.
    EXPECT_EQ(tvtest::evalLua(L, "rQueries[0].facing.y"), "0") << "nothing ran";
    const Case good[] = {{"sound", "sound(job)", ""}};
    runCases("", good, std::size(good));
    EXPECT_NE(tvtest::evalLua(L, "rQueries[0].facing.y"), "0");
}

// The selection needs results to choose from, so a whole reflex step is run first and a fielder is
// picked from what it produced.
TEST_F(ReflexJobPushChecks, SelectionBuffersAreCheckedAtThePush)
{
    // The loop takes the first even id between 0 and 10 whose best result has a name, and the
    // assert stops the setup if there is none, since the later checks would then mean nothing. His
    // output is replaced by an empty record, because the step that was just run may already have
    // written a name to it. The functions read chosen when they are called, so the cases need no
    // id of their own.
    const char* setup = R"lua(
        runReflexStep()
        chosen = nil
        for id = 0, 10 do if rBests:get(id).name and id % 2 == 0 then chosen = id break end end
        assert(chosen, "a fielder of scale 1 with a reflex")
        rBestOut[chosen] = CReflexBestResult()
        function selection(job, at, record, size)
            job:bind("paPlayerReflexSelection_job_")
            job:addParam(chosen)
            for i, input in ipairs(selectionInputs(chosen)) do
                if i ~= at then job:addInput(input) elseif size then job:addInput(record, size)
                elseif record then job:addInput(record) end
            end
        end
        function sound(job) selection(job) job:addOutputs({rQueries[chosen], rBestOut[chosen]}) end
    )lua";
    // The job has two outputs and both are checked: one case leaves out the second, another
    // replaces it with the step clock, 16 bytes where a best result has 32. The pair of CSide
    // elements is refused where a pair of player lists is due.
    const Case bad[] = {
        {"seven inputs", "selection(job, 8) job:addOutputs({rQueries[chosen], rBestOut[chosen]})",
         "paPlayerReflexSelection_job_: 7 inputs and 2 outputs, where it takes 8 and 2"},
        {"one output", "selection(job) job:addOutput(rQueries[chosen])", "8 inputs and 1 outputs"},
        {"narrowed triangulations",
         "selection(job, 5, blenders, 100) job:addOutputs({rQueries[chosen], rBestOut[chosen]})",
         "the triangulations has 100 bytes where its fetch size is"},
        {"a side pair of other elements",
         "selection(job, 7, CSidePair[CSide]()) job:addOutputs({rQueries[chosen], rBestOut[chosen]})",
         "the side pair of player lists"},
        {"output of another record", "selection(job) job:addOutputs({rQueries[chosen], rClock})",
         "the best result output has 16 bytes where its fetch size is 32"},
    };
    runCases(setup, bad, std::size(bad));
    // The record was emptied in the setup, so a name here could only come from one of the refused
    // pushes.
    EXPECT_EQ(tvtest::evalLua(L, "tostring(rBestOut[chosen].name)"), "nil") << "nothing ran";
    const Case good[] = {{"sound", "sound(job)", ""}};
    runCases("", good, std::size(good));
    // The same field as above must now have a name. The reflex step gave this fielder a reflex, so
    // a sound selection has one to pick.
    EXPECT_NE(tvtest::evalLua(L, "tostring(rBestOut[chosen].name)"), "nil");
}

// The sort copies a side's best results into another pool and ranks them there, so input and
// output must have the same size.
TEST_F(ReflexJobPushChecks, SortBuffersAreCheckedAtThePush)
{
    // The pool sorted is made with capacity 32, which must match rBests for the sound case to be
    // accepted, and small with capacity 4 for the case that must fail.
    const char* setup = R"lua(
        sorted = CIdPool[CReflexBestResult](32)
        small = CIdPool[CReflexBestResult](4)
        function sortInputs(job) job:bind("paReflexSort_job_") job:addInputs({rEveryone, rRules, rBall}) end
        function sound(job) sortInputs(job) job:addInput(rBests) job:addOutput(sorted) end
    )lua";
    // The sizes follow from the capacities. Four records of 32 bytes are 128 of the 288 bytes of
    // the small pool, and 32 records are 1024 of the 1200 bytes of the input. The case with
    // rScales binds the same pool on both sides, so it fails on its 4-byte records and not on a
    // difference in size.
    const Case bad[] = {
        {"three inputs", "sortInputs(job) job:addOutput(sorted)",
         "paReflexSort_job_: 3 inputs and 1 outputs, where it takes 4 and 1"},
        {"a pool of other records", "sortInputs(job) job:addInput(rScales) job:addOutput(rScales)",
         "the best result pool holds 4-byte records, not 32"},
        {"output of another size", "sortInputs(job) job:addInput(rBests) job:addOutput(small)",
         "the best result pool has 288 bytes, its input 1200"},
        {"narrowed ball information",
         "job:bind('paReflexSort_job_') job:addInputs({rEveryone, rRules}) job:addInput(rBall, 100) "
         "job:addInput(rBests) job:addOutput(sorted)",
         "the ball information has 100 bytes where its fetch size is 192"},
    };
    runCases(setup, bad, std::size(bad));
    // The output pool was made empty, so a refused sort that had already begun its copy would show
    // up as a count above 0.
    EXPECT_EQ(tvtest::evalLua(L, "sorted:count()"), "0") << "nothing ran";
    const Case good[] = {{"sound", "sound(job)", ""}};
    runCases("", good, std::size(good));
    EXPECT_EQ(tvtest::evalLua(L, "sorted:count()"), "11") << "the pool copied over, then ranked";
}

// All the cases here are refusals. Other records of the reflex stage are bound with sizes picked
// to pass one check and fail at the next, and the plane data of the library must come through
// unchanged.
TEST_F(ReflexJobPushChecks, ThePlaneJobRefusesBuffersThatAreNotTheLibrarys)
{
    // The radius is kept before the first push for comparison at the end. The function planeJob
    // binds a query result as the animation list and the rule dictionary as the settings, each cut
    // to the size the case asks for; the output is left to the case.
    const char* setup = R"lua(
        before = planeData:getPlanes().Slide.radius
        function planeJob(job, list, settings, data)
            job:bind("paReflexPlaneJobData_job_")
            job:addParam(3)
            job:addInput(rQueries[2], list)
            job:addInput(rRules, settings)
            job:addInput(data)
        end
    )lua";
    // The sizes lead from check to check. A list of 100 bytes is no whole number of 64-byte
    // animations, while 128 bytes are two of them. The settings then have the full 1320 bytes but
    // not the contents of a settings map, or are cut to 1000 and refused for their size.
    const Case bad[] = {
        {"part of an animation", "planeJob(job, 100, 1320, planeData) job:addOutput(planeData)",
         "the animation list has 100 bytes, not a whole number of 64-byte animations"},
        {"settings that are no settings map", "planeJob(job, 128, 1320, planeData) job:addOutput(planeData)",
         "the plane settings do not hold a settings map"},
        {"narrowed settings", "planeJob(job, 128, 1000, planeData) job:addOutput(planeData)",
         "the plane settings has 1000 bytes where its fetch size is 1320"},
        {"plane data of another record", "planeJob(job, 128, 1320, rQueries[3]) job:addOutput(rQueries[3])",
         "the plane data has"},
    };
    runCases(setup, bad, std::size(bad));
    // Most of these cases bind planeData as the output, so a job that had run would have rebuilt
    // its planes. The comparison is made inside Lua, which avoids rounding the number to text.
    EXPECT_EQ(tvtest::evalLua(L, "planeData:getPlanes().Slide.radius == before"), "true") << "nothing ran";
}

// The stroke and field-placing jobs: the influence map, the shot angles and
// hotspots over it, and the fielder ball prediction of a strike.
const char* kPlacingJobsSetup = R"lua(
    maps = CSidePair[CHeatMap](32, 32, 2)
    otherMaps = CSidePair[CHeatMap](16, 16, 2)
    -- Two maps of 512 x 512 exceed the 32 blocks of 16 KB a job's inputs hold.
    hugeMaps = CSidePair[CHeatMap](512, 512, 2)
    control = CInfluenceMapJobControl()
    influence = CFielderInfluenceMapConfig()
    influence.strength = 1
    rules:set("strikerId", 12)
    strikes = CBattingKnowledge()
    strikes:addStrike({shotName = "drive", lowDirection = vec2(0, 1), highDirection = vec2(1, 0),
                       minRange = 4, maxRange = 40, intersectionPoint = vec3(0, 0.5, 2)})
    outStrikes = CBattingKnowledge()
    ring = CBallTrajectory(nil, 64)
    function influenceInputs(job, previous)
        job:bind("paFielderInfluenceMap_job_")
        job:addInputs({rules, clock, control, influence, sides, positions, previous or maps})
    end
    function strikeInputs(job, name)
        job:bind(name)
        job:addInputs({ground, positions, rules, maps, strikes})
    end
    -- The prediction job with its inputs first to last (1-based) of the 17.
    function predictionInputs(job, word, first, last)
        local t = {clock, CBallKnowledgeConfig(), ground, CThrowConfig(), rules, ring, sides, positions,
                   velocities, states, motions, units, movement, config, derived, strikes, positions}
        job:bind("paFielderBallPrediction_job_")
        job:addParam(0)
        job:addParam(word or strikes)
        for i = first or 1, last or #t do job:addInput(t[i]) end
    end
    function sound(job) strikeInputs(job, "paInfluenceMapShotAngle_job_") job:addOutput(outStrikes) end
    leadStrikes = CBattingKnowledge()
    function leading(job) strikeInputs(job, "paInfluenceMapHotspot_job_") job:addOutput(leadStrikes) end
)lua";

// Four jobs over the influence maps and the batting knowledge are refused in turn, and then the
// shot angle job runs. In a list it stands behind a hotspot job that reads the same maps and
// strikes but writes to leadStrikes.
TEST_F(FieldingJobPushChecks, PlacingJobBuffersAreCheckedAtThePush)
{
    // The placing setup takes the rules, the clock, the ground, the sides and the position pool
    // from this script, so it has to run first.
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kReachStageScript), "");
    // The huge maps fail in an unusual way. A job's inputs hold 32 × 16384 = 524288 bytes, and two
    // maps of 512 × 512 cells reach that number with a single byte for each cell, before any
    // header. The input is not taken, so the push reports 6 inputs where 7 are due. For the
    // prediction job, parameter 1 must address the batting knowledge that is also bound as an
    // input; the address of outStrikes, a record of the same type, is refused.
    const Case bad[] = {
        {"influence: six inputs",
         "job:bind('paFielderInfluenceMap_job_') job:addInputs({rules, clock, control, influence, sides, positions}) "
         "job:addOutput(maps)",
         "paFielderInfluenceMap_job_: 6 inputs and 1 outputs, where it takes 7 and 1"},
        {"influence: narrowed configuration",
         "job:bind('paFielderInfluenceMap_job_') job:addInputs({rules, clock, control}) job:addInput(influence, 4) "
         "job:addInputs({sides, positions, maps}) job:addOutput(maps)",
         "the influence configuration has 4 bytes where its fetch size is 8"},
        {"influence: maps of another size out", "influenceInputs(job) job:addOutput(otherMaps)",
         "the influence maps has 912 bytes, its input 3408"},
        {"influence: maps beyond a job's inputs", "influenceInputs(job, hugeMaps) job:addOutput(hugeMaps)",
         "paFielderInfluenceMap_job_: 6 inputs and 1 outputs, where it takes 7 and 1"},
        {"influence: a side pair of lists as the maps", "influenceInputs(job, sides) job:addOutput(sides)",
         "the previous influence maps: map 0 is not a heat map"},
        {"shot angle: four inputs",
         "job:bind('paInfluenceMapShotAngle_job_') job:addInputs({ground, positions, rules, maps}) "
         "job:addOutput(outStrikes)",
         "paInfluenceMapShotAngle_job_: 4 inputs and 1 outputs, where it takes 5 and 1"},
        {"shot angle: narrowed strikes",
         "job:bind('paInfluenceMapShotAngle_job_') job:addInputs({ground, positions, rules, maps}) "
         "job:addInput(strikes, 9216) job:addOutput(outStrikes)",
         "the batting knowledge has 9216 bytes where its fetch size is 9232"},
        {"shot angle: no pool", "job:bind('paInfluenceMapShotAngle_job_') job:addInputs({ground, outStrikes, rules, "
         "maps, strikes}) job:addOutput(outStrikes)", "the player identity pool has a bad header"},
        {"hotspot: maps that are no heat maps",
         "job:bind('paInfluenceMapHotspot_job_') job:addInputs({ground, positions, rules, sides, strikes}) "
         "job:addOutput(outStrikes)", "the influence maps: map 0 is not a heat map"},
        {"hotspot: output of another record", "strikeInputs(job, 'paInfluenceMapHotspot_job_') job:addOutput(rules)",
         "the batting knowledge has 1552 bytes, its input 9232"},
        {"prediction: sixteen inputs", "predictionInputs(job, strikes, 1, 16)",
         "paFielderBallPrediction_job_: 16 inputs and 0 outputs, where it takes 17 and 0"},
        {"prediction: word 1 addresses another record", "predictionInputs(job, outStrikes)",
         "paFielderBallPrediction_job_: parameter 1 does not address the batting knowledge"},
        {"prediction: narrowed clock", "predictionInputs(job, strikes, 2) job:addInput(clock, 8)",
         "paFielderBallPrediction_job_: the step clock has"},
    };
    runCases(kPlacingJobsSetup, bad, std::size(bad));
    // The heat is scaled by 255 and rounded to the nearest whole number by adding 0.5 before the
    // floor, so the check does not depend on how the fraction prints. The 127 is the value of a
    // map that no job has written, and the count of 0 shows that no strike was copied to the
    // output.
    EXPECT_EQ(tvtest::evalLua(L, "outStrikes.strikeCount .. ' ' .. math.floor(maps:get(2):getheatat(vec2(0, 0)) * 255 + 0.5)"),
              "0 127")
        << "nothing ran";
    // Only the shot angle job needs a case here, because the leading job of the list pushes the
    // hotspot job as a sound one.
    const Case good[] = {{"sound", "sound(job)", ""}};
    runCases("", good, std::size(good));
    // The setup added one strike to the input, and the output had none before this push, so a
    // count of 1 shows that the strikes were carried over. It stays 1 after the second push, in
    // the list, so the job replaces the output's strikes and does not append to them.
    EXPECT_EQ(tvtest::evalLua(L, "outStrikes.strikeCount"), "1") << "the sound job ran";
}

} // namespace

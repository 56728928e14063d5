// Scripts that push the bowler heat-map kernel with buffers it refuses: a
// wrong count, a narrowed input, a wrong output size or a record that is no
// pool gives a Lua error naming the fault, alone or in a list, nothing is
// queued, and the script goes on to push sound jobs that run.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "game/bowling/paBowlerHeatMapJob.h"
#include "tests/game/bowling/bowling_fixture.h"
#include "tests/game/bowling/heat_map_inputs.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

using bowltest::HeatMapInputs;

// Gives Lua a job manager and helpers that build heat-map jobs from the C++ records, so a case
// spells out just the buffers it gets wrong. `sound` fills a job the kernel accepts, and `pushed`
// pushes what a case built, cleans up, and hands back the error or nil.
class BowlerHeatMapPushChecks : public bowltest::BowlingLuaTest {
protected:
    void SetUp() override
    {
        BowlingLuaTest::SetUp();
        const CJobQueueConfig configs[2] = {{2, 0}, {1, 1}};
        manager.reset(new CJobManager(configs, 256, 64));
        // Scripts bind a job to its kernel by name, so the types are registered before a script
        // can ask for one.
        paJobType::registerAll();
        lua_getglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaRegisterCJobManager(scope);
        }
        setGlobal("manager", manager.get(), &g_CJobManagerClassInfo);
        // The pool and the side pair of maps have no script constructor here:
        // the test's own records go in through these.
        lua_pushlightuserdata(L, this);
        // The fixture travels as upvalue 1, which self() reads back. It is a bare pointer, so
        // these functions work only while the fixture exists.
        lua_pushcclosure(L, &nativeInput, 1);
        lua_setglobal(L, "nativeInput");
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &nativeOutput, 1);
        lua_setglobal(L, "nativeOutput");
        // In a list the first 35 jobs are sound and the case's job comes last, so a push that
        // queued jobs while still checking would already have started some. pcall catches the
        // refusal so that the job or list is deleted on both paths, and waiting happens only after
        // a push that succeeded, since a refused one has nothing queued to wait for.
        ASSERT_EQ(run(R"lua(
            queue = manager:getDefaultJobQueue(0)
            function inputs(job, first, last)
                for i = first, last do nativeInput(job, i) end
            end
            function sound(job, g)
                job:bind("paBowlerHeatMap_job_")
                job:addParam(g or 0)
                inputs(job, 0, 5)
                nativeOutput(job)
            end
            -- Builds one job (or a list of 36 whose last one `build` makes),
            -- pushes it and returns the error, or nil once it has run.
            function pushed(build, asList)
                if asList then
                    local list = manager:createJobList(36, "heat map")
                    for g = 0, 34 do sound(list:getJob(g), g) end
                    local job = list:getJob(35)
                    build(job)
                    local ok, err = pcall(function() list:push(queue, 3) end)
                    if ok then
                        queue:pushSync(3)
                        manager:deleteJob(queue:pushNotifyJob(3))
                    end
                    manager:deleteJobList(list)
                    return not ok and err or nil
                end
                local job = manager:createJob()
                build(job)
                local ok, err = pcall(function() job:push(queue, 3) end)
                if ok then job:waitJob() end
                manager:deleteJob(job)
                return not ok and err or nil
            end
        )lua"),
                  "");
    }
    void TearDown() override
    {
        // Lua goes down first because its global `manager` is a view of the job manager released
        // on the next line.
        BowlingLuaTest::TearDown();
        manager.reset();
    }

    static BowlerHeatMapPushChecks* self(lua_State* L)
    {
        return static_cast<BowlerHeatMapPushChecks*>(lua_touserdata(L, lua_upvalueindex(1)));
    }
    // nativeInput(job, i [, size]): the records' input i.
    static int nativeInput(lua_State* L)
    {
        CJob* job = static_cast<CJob*>(luaToVoidPointer(L, 1));
        // The vector is a temporary, but its pointers lead into `records`, so the job can keep
        // them after this call. The index counts from 0 and is not checked here.
        const CJobBuffer buffer = self(L)->records.inputs()[size_t(luaL_checkinteger(L, 2))];
        // A size argument changes only the stated length, not the pointer. That is how a case
        // narrows a real record, such as the pool to 100 bytes.
        job->addInput(buffer.data, int32_t(luaL_optinteger(L, 3, buffer.size)));
        return 0;
    }
    // nativeOutput(job [, size]): the records' output.
    static int nativeOutput(lua_State* L)
    {
        CJob* job = static_cast<CJob*>(luaToVoidPointer(L, 1));
        const CJobBuffer buffer = self(L)->records.output();
        job->addOutput(buffer.data, int32_t(luaL_optinteger(L, 2, buffer.size)));
        return 0;
    }

    // Shared by the jobs of a test: each one reads these inputs and has this same `out` as its
    // output.
    HeatMapInputs records;
    // Hides the base class's `manager`, which is the asset manager. BowlingLuaTest's own methods
    // still use that one, so the two are created and released separately.
    std::unique_ptr<CJobManager> manager;
};

// Pushes each faulty job alone and as the last of a list, and looks for the kernel's message.
// Afterwards it checks that the output is unchanged and the job pool is full again, then runs a
// sound list to show that the refusals left the manager usable.
TEST_F(BowlerHeatMapPushChecks, ScriptsGetTheKernelsFaultAsALuaError)
{
    struct Case {
        const char* label;
        const char* build; // the body of function(job)
        const char* message;
    };
    // The three pool cases stop at successive checks: 100 bytes are too few for a pool at all, 160
    // pass that but fall short of the size the pool states, and 176 bytes of a knowledge record
    // get as far as header contents that make no sense. Some expected messages end before a
    // number, so they match whatever size follows.
    const Case cases[] = {
        {"five inputs", "job:bind('paBowlerHeatMap_job_') inputs(job, 0, 4) nativeOutput(job)",
         "paBowlerHeatMap_job_: 5 inputs and 1 outputs, where it takes 6 and 1"},
        {"two outputs", "sound(job) job:addOutput(CBowlingKnowledge())", "6 inputs and 2 outputs"},
        {"narrowed rules",
         "job:bind('paBowlerHeatMap_job_') inputs(job, 0, 2) job:addInput(CRuleDict(), 100) inputs(job, 4, 5) "
         "nativeOutput(job)",
         "the rule entity has 100 bytes where its fetch size is"},
        {"narrowed previous knowledge",
         "job:bind('paBowlerHeatMap_job_') inputs(job, 0, 4) job:addInput(CBowlingKnowledge(), 100) "
         "nativeOutput(job)",
         "the previous knowledge has 100 bytes where its fetch size is 640"},
        {"narrowed output", "job:bind('paBowlerHeatMap_job_') inputs(job, 0, 5) nativeOutput(job, 320)",
         "the knowledge output has 320 bytes where its fetch size is 640"},
        {"output of another record", "job:bind('paBowlerHeatMap_job_') inputs(job, 0, 5) job:addOutput(CRuleDict())",
         "the knowledge output has"},
        {"pool narrowed below its header",
         "job:bind('paBowlerHeatMap_job_') inputs(job, 0, 0) nativeInput(job, 1, 100) inputs(job, 2, 5) "
         "nativeOutput(job)",
         "the identity pool is not a pool (100 bytes)"},
        {"pool narrowed past its header",
         "job:bind('paBowlerHeatMap_job_') inputs(job, 0, 0) nativeInput(job, 1, 160) inputs(job, 2, 5) "
         "nativeOutput(job)",
         "the identity pool has 160 bytes where its fetch size is"},
        {"not a pool",
         "job:bind('paBowlerHeatMap_job_') inputs(job, 0, 0) job:addInput(CBowlingKnowledge(), 176) "
         "inputs(job, 2, 5) nativeOutput(job)",
         "the identity pool has a bad header"},
        {"not a side pair",
         "job:bind('paBowlerHeatMap_job_') inputs(job, 0, 1) job:addInput(CBowlingKnowledge()) inputs(job, 3, 5) "
         "nativeOutput(job)",
         "the influence pair has 640 bytes where its fetch size is 96"},
    };
    // A kernel that ran would mark its grid space as determined, so an unchanged copy shows that
    // none did.
    const CBowlingKnowledge before = records.out;
    for (const Case& c : cases)
        for (const char* asList : {"false", "true"}) {
            // tostring turns the nil of an accepted push into "nil", which contains none of the
            // messages, so a fault that goes unnoticed fails the search below.
            const std::string result =
                eval(std::string("tostring(pushed(function(job) ") + c.build + " end, " + asList + "))");
            EXPECT_NE(result.find(c.message), std::string::npos)
                << c.label << (asList[0] == 't' ? " in a list" : "") << ": " << result;
        }
    EXPECT_EQ(memcmp(&records.out, &before, sizeof before), 0) << "a refused job or list ran";
    // Holds only if the error path in `pushed` deletes the single jobs as well as the lists of 36.
    EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize()) << "every job went back";

    // The same script then pushes the whole grid, which runs.
    EXPECT_EQ(eval("tostring(pushed(function(job) sound(job, 35) end, true))"), "nil");
    // `pushed` has already waited for the list, so the output can be read here. Jobs 0 to 34 come
    // from the helper and 35 from the case, which covers the whole grid.
    for (const CGridSpace& space : records.out.gridSpaces)
        EXPECT_EQ(space.heatDetermined, 1);
}

} // namespace

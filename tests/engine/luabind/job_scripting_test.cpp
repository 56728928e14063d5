// The job scripting interface: records created, filled, pushed and waited
// from Lua, with the fetch-size conventions and their errors.
#include "core_lua_support.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/core/jobs/paJobManager.h"
#include "tests/engine/core/jobs/job_test_util.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace {

class JobScripting : public CoreLuaFixture {
protected:
    void SetUp() override
    {
        CoreLuaFixture::SetUp();
        ok(R"lua(
            mgr = native.test.jobManager()
            q = mgr:getDefaultJobQueue(0)
            m = native.CIdManager()
            l = native.CIdList(m)
            s = native.CIdSet()
            buffer = native.CDataBuffer(48) -- a userdata without getFetchSize
            job = mgr:createJob("label")
        )lua");
    }
    CJob* job() { return global<CJob>("job"); }
};

TEST_F(JobScripting, SizesComeFromGetFetchSizeUnlessGiven)
{
    ok(R"lua(
        assert(job:addInput(m) == 0)
        assert(job:addInput(l, 64) == 1)     -- an explicit size may narrow getFetchSize
        assert(job:addInput(l, 2.6) == 2)
        job:addInputs({s, l})
        assert(job:addOutput(s) == 0)
        job:addOutputs({l})
        assert(job:addIdPoolAliasInput((function()
            native.InitIdPoolType(native.CTestRecord)
            pool = native.CIdPool[native.CTestRecord](10)
            return pool
        end)()) == 5)
    )lua");
    const CJob* j = job();
    ASSERT_EQ(j->inputCount, 6);
    const int32_t sizes[] = {272, 64, 3, 16, 144, 144};
    void* const data[] = {global<void>("m"), global<void>("l"), global<void>("l"),
                          global<void>("s"), global<void>("l"), global<void>("pool")};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(j->inputs[i].size, sizes[i]) << i;
        EXPECT_EQ(j->inputs[i].data, data[i]) << i;
    }
    ASSERT_EQ(j->outputCount, 2);
    EXPECT_EQ(j->outputs[0].size, 16);
    EXPECT_EQ(j->outputs[0].data, global<void>("s"));
    EXPECT_EQ(j->outputs[1].size, 144);
}

// A record smaller than its fetch size: the slot takes the fetch size, and a
// script's value holds every byte of it, the bytes past the record zero.
TEST_F(JobScripting, ASlotOverAScriptsValueStaysInsideItsStorage)
{
    ok(R"lua(
        made = native.CTestFetchRecord()
        made.a, made.c = -1, -1
        assert(native.CTestFetchRecord.getFetchSize() == 16)
        assert(job:addInput(made) == 0)
        assert(job:addOutput(made) == 0)
    )lua");
    const CJob* j = job();
    EXPECT_EQ(j->inputs[0].size, 16);
    EXPECT_EQ(j->outputs[0].size, 16);
    lua_getglobal(L, "made");
    EXPECT_GE(luaInlineInstanceBytes(L, -1), 16);
    const uint8_t* bytes = static_cast<const uint8_t*>(j->inputs[0].data);
    for (int32_t i = 12; i < 16; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    lua_settop(L, 0);
}

// setInput's size, like addInput's, becomes the slot's; without one the
// slot keeps the size reserved.
TEST_F(JobScripting, SetInputTakesAGivenSize)
{
    ok(R"lua(
        job:reserveInput(16)
        job:reserveInput(144)
        job:reserveInput(16)
        job:setInput(0, l, 64)  -- wider than reserved, within the fetch size
        job:setInput(1, l, 24)  -- narrower
        job:setInput(2, l)
    )lua");
    const CJob* j = job();
    const int32_t sizes[] = {64, 24, 16};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(j->inputs[i].size, sizes[i]) << i;
        EXPECT_EQ(j->inputs[i].data, global<void>("l")) << i;
    }
    EXPECT_NE(run("job:setInput(0, l, 145)").find("size 145 is outside 0 to 144"), std::string::npos);
    EXPECT_EQ(j->inputs[0].size, 64) << "a refused size changes nothing";
}

TEST_F(JobScripting, ErrorsNameTheirPositions)
{
    struct Case {
        const char* code;
        const char* error; // a fragment of the message
        int inputs;        // inputs on the job afterwards
        int outputs;
    };
    const Case cases[] = {
        {"job:addInputs({s, nil, l})", "nil input at position 2", 1, 0},
        {"job:addInputs({s, l, buffer, s})", "getFetchSize not implemented for argument 3", 2, 0},
        {"job:addOutputs({s, nil, s})", "nil input at position 2", 0, 1},
        {"job:addOutputs({buffer})", "getFetchSize not implemented for argument 1", 0, 0},
        {"job:addInput(buffer)", "getFetchSize not implemented for argument 2", 0, 0},
        {"job:addOutput(buffer)", "getFetchSize not implemented for argument 2", 0, 0},
        // A kernel touches every byte of a slot: a size may not pass the object.
        {"job:addInput(buffer, 3)", "getFetchSize not implemented for argument 2", 0, 0},
        {"job:addInput(l, 145)", "size 145 is outside 0 to 144", 0, 0},
        {"job:addOutput(s, 2^31)", "size 2147483648 is outside 0 to 16", 0, 0},
        {"job:addParam(native.CIdSet.__classinfo)", "param expected, got userdata", 0, 0},
        {"job:addParam(newproxy())", "void expected, got userdata", 0, 0},
        {"job:addInput(7)", "void expected, got number", 0, 0},
        {"job:addInputs({})", nullptr, 0, 0},
        {"job:addInputs({s, l, nil})", nullptr, 2, 0},
        {"job:addParam('x')", "param expected, got string", 0, 0},
        {"job:addParam(true)", "param expected, got boolean", 0, 0},
        {"job:setParam(0, {})", "param expected, got table", 0, 0},
    };
    for (const Case& c : cases) {
        ok("job = mgr:createJob()");
        const std::string error = run(c.code);
        if (c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " -> " << error;
        else
            EXPECT_EQ(error, "") << c.code;
        EXPECT_EQ(job()->inputCount, c.inputs) << c.code;
        EXPECT_EQ(job()->outputCount, c.outputs) << c.code;
    }
    // The messages are ordinary Lua errors with the script's position.
    EXPECT_EQ(run("job:addInputs({s, nil, l})"), "test:1: nil input at position 2");
}

TEST_F(JobScripting, ParameterWords)
{
    ok(R"lua(
        job:addParam(2.6)
        job:addParam(-1)
        job:addParam(s)
        job:setParam("not a number", 9) -- the index reads as 0
        job:setParam(3, 1.5)            -- rounds to even: 2
    )lua");
    const CJob* j = job();
    EXPECT_EQ(j->paramCount, 3);
    EXPECT_EQ(j->params[0], 9);
    EXPECT_EQ(j->params[1], -1);
    EXPECT_EQ(j->params[2], reinterpret_cast<paJobWord>(global<void>("s")));
    EXPECT_EQ(j->params[3], 2);
    ok("job = mgr:createJob(); job:addParam(2.6)");
    EXPECT_EQ(job()->params[0], 3);
}

TEST_F(JobScripting, LimitsRaiseLuaErrors)
{
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"for i = 1, 5 do job:addParam(i) end", "a job takes at most 4 parameters"},
        {"job:setParam(4, 1)", "parameter 4 is outside 0 to 3"},
        {"job:setParam(-1, 1)", "parameter -1 is outside 0 to 3"},
        {"job:setInput(32, s)", "input slot 32 is outside 0 to 31"},
        // A reserved size is the script's word: the object set there must hold it.
        {"job:reserveInput(64) job:setInput(0, s)", "input slot 0 holds 64 bytes, more than the object's fetch size 16"},
        {"job:reserveInput(16) job:setInput(0, buffer)", "getFetchSize not implemented for argument 3"},
        {"job:bind('noSuchType_job_')", "no job type is named \"noSuchType_job_\""},
        {"job:push(q, 0)", "a job without a type cannot be pushed"},
        {"mgr:getDefaultJobQueue(2)", "job queue 2 is outside 0 to 1"},
        {"mgr:createJobList(-1)", "job list size -1 is outside"},
        {"mgr:createJobList(2):getJob(2)", "job index 2 is outside 0 to 1"},
    };
    for (const Case& c : cases) {
        ok("job = mgr:createJob()");
        const std::string error = run(c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " -> " << error;
    }
    EXPECT_EQ(job()->getState(), CJob::kReset); // never pushed
}

TEST_F(JobScripting, TagsOutsideTheQueueRaiseLuaErrors)
{
    ok("job:bind('testScriptSets_job_'); job:addOutput(s); list = mgr:createJobList(1, 'list')");
    const char* const calls[] = {
        "job:push(q, 16)",          "job:push(q, -1)",           "q:pushJob(job, 99)",
        "q:pushJobList(list, 16)",  "list:push(q, -2)",          "q:pushReleaseTag(16)",
        "q:pushReleaseTag(0)",      "q:pushNotifyJob(16)",       "q:pushNotifyJob(-1)",
        "q:pushSync(16)",           "q:pushSync(-1)",            "q:pushSync(31)",
    };
    for (const char* call : calls) {
        const std::string error = run(call);
        EXPECT_NE(error.find("is outside"), std::string::npos) << call << " -> " << error;
    }
    EXPECT_EQ(job()->getState(), CJob::kReset);
    EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize() - 1); // no release or notify job was made
}

TEST_F(JobScripting, SmallAnswers)
{
    ok(R"lua(
        assert(mgr.freeJobs == 0)
        assert(job:setStackSize(65536) == true)
        text = job:pointerAsString()
    )lua");
    char expected[32];
    snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(job())));
    EXPECT_EQ(eval("text"), expected);
    EXPECT_EQ(eval("#text"), "16");
    EXPECT_EQ(eval("text:match('^[0-9a-f]+$') ~= nil"), "true");
}

TEST_F(JobScripting, ScriptRunsATestKernel)
{
    ok(R"lua(
        local a = native.CIdSet()
        a:insert(1); a:insert(2)
        job:bind("testScriptSets_job_")
        assert(job:addInput(a) == 0)
        assert(job:addOutput(s) == 0)
        job:addParam(5)
        job:addParam(100.4)
        job:push(q, 0)
        job:waitJob()
        assert(tostring(s) == "[1][2][5][100]", tostring(s))
        job:dispose(mgr)

        -- A list on an allocated tag, waited for through the tag's release job.
        local tag = q:allocateTag()
        assert(tag >= 1 and tag <= 15)
        local list = mgr:createJobList(3, nil)
        local outs = {}
        for i = 0, 2 do
            outs[i] = native.CIdSet()
            local j = list:getJob(i)
            j:bind("testScriptSets_job_")
            j:addParam(10 + i)
            j:addOutput(outs[i])
        end
        list:push(q, tag)
        q:pushSync(tag)
        local release = q:pushReleaseTag(tag)
        release:waitJob()
        for i = 0, 2 do assert(tostring(outs[i]) == "[" .. (10 + i) .. "]") end
        mgr:deleteJob(release)
        list:dispose(mgr)

        -- The same through the other entry points, waited for with a notify job.
        local list2 = mgr:createJobList(1)
        local single = mgr:createJob()
        local o1, o2 = native.CIdSet(), native.CIdSet()
        list2:getJob(0):bind("testScriptSets_job_"); list2:getJob(0):addParam(3); list2:getJob(0):addOutput(o1)
        single:bind("testScriptSets_job_"); single:addParam(4); single:addOutput(o2)
        q:pushJobList(list2, 0)
        q:pushJob(single, 0)
        q:pushSync(0)
        local notify = q:pushNotifyJob(0)
        notify:waitJob()
        assert(tostring(o1) == "[3]" and tostring(o2) == "[4]")
        mgr:deleteJob(notify)
        mgr:deleteJob(single)
        mgr:deleteJobList(list2)
    )lua");
    // Every record went back to the pool.
    EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize());
    // The allocated tag was freed by its release job.
    for (int32_t tag = 1; tag <= CJobQueue::kAllocatableTags; ++tag)
        EXPECT_EQ(manager->getDefaultJobQueue(0)->getTagWord(tag), 0) << tag;
}

// pushSync takes its tag modulo 32: 33 holds tag 1 back, 32 holds tag 0.
TEST_F(JobScripting, PushSyncTakesTheTagModulo32)
{
    struct Case {
        int syncTag;
        bool holdsTag1;
    };
    const Case cases[] = {{33, true}, {1, true}, {32, false}, {2, false}};
    for (const Case& c : cases) {
        jobtest::Gate gate;
        CJob* gateJob = manager->createJob();
        static paJobType gateType(&jobtest::gateKernel, "testScriptGate_job_");
        gateJob->setTypeWithParam(&gateType, reinterpret_cast<paJobWord>(&gate));
        manager->getDefaultJobQueue(0)->pushJob(gateJob, 1);
        ASSERT_TRUE(jobtest::waitUntil([&] { return gate.started.load() == 1; }));
        ok("job = mgr:createJob(); job:bind('testScriptSets_job_'); s = native.CIdSet(); job:addOutput(s); "
           "q:pushSync(" + std::to_string(c.syncTag) + "); job:push(q, 1)");
        CJob* j = job();
        if (c.holdsTag1) {
            EXPECT_TRUE(tvtest::holdsFor([&] { return j->getState() == CJob::kInFlight; }, std::chrono::milliseconds(30)))
                << c.syncTag << " did not hold tag 1 back";
        } else {
            EXPECT_TRUE(jobtest::waitUntil([&] { return j->getState() == CJob::kDone; })) << c.syncTag;
        }
        gate.open = true;
        ok("job:waitJob(); mgr:deleteJob(job)");
        manager->deleteJob(gateJob);
    }
}

// Markers wait until work wakes the scheduler: a script pushing only
// markers runs out of entries and gets a Lua error, and work pushed after it
// still runs.
TEST_F(JobScripting, PushSyncFloodIsALuaError)
{
    ok("flood = select(2, pcall(function() for i = 1, 1e6 do q:pushSync(1) end end))");
    EXPECT_NE(eval("flood").find("pushSync: the queue's incoming entries are all taken"), std::string::npos)
        << eval("flood");
    ok("job = mgr:createJob(); job:bind('testScriptSets_job_'); s = native.CIdSet(); job:addOutput(s); "
       "job:push(q, 2)");
    EXPECT_TRUE(jobtest::waitUntil([&] { return job()->getState() == CJob::kDone; }));
    ok("job:waitJob(); mgr:deleteJob(job)");
}

// Records a script gives back take its userdata with them: any later use is
// an argument error naming the class, never a touch of the freed or reused
// record.
TEST_F(JobScripting, GivenBackRecordsLeaveNoUsableHandle)
{
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"local j = mgr:createJob(); j:dispose(mgr); j:dispose(mgr)", "CJob"},
        {"local j = mgr:createJob(); mgr:deleteJob(j); mgr:deleteJob(j)", "CJob"},
        {"local j = mgr:createJob(); mgr:deleteJob(j); j:bind('testScriptSets_job_')", "CJob"},
        {"local r = q:pushNotifyJob(0); r:waitJob(); r:dispose(mgr); r:waitJob()", "CJob"},
        {"l = mgr:createJobList(2); l:dispose(mgr); l:dispose(mgr)", "CJobList"},
        {"l = mgr:createJobList(2); mgr:deleteJobList(l); mgr:deleteJobList(l)", "CJobList"},
        {"l = mgr:createJobList(2); l:dispose(mgr); l:getJob(0)", "CJobList"},
        {"l = mgr:createJobList(2); local j = l:getJob(1); l:dispose(mgr); j:addParam(1)", "CJob"},
        {"l = mgr:createJobList(2); local j = l:getJob(1); mgr:deleteJobList(l); mgr:deleteJob(j)", "CJob"},
        {"l = mgr:createJobList(2); mgr:deleteJob(l:getJob(0))", "not one of the manager's own records"},
        {"l = mgr:createJobList(1); l:getJob(0):dispose(mgr)", "not one of the manager's own records"},
    };
    const int32_t freeBefore = manager->getFreeJobCount();
    for (const Case& c : cases) {
        const std::string error = run(c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " -> " << error;
        ok("if l then pcall(l.dispose, l, mgr) end l = nil"); // a list the case kept
        fullGc();
        EXPECT_EQ(manager->getFreeJobCount(), freeBefore) << c.code;
    }
}

// Running out of job records is a Lua error for scripts, and a record given
// back and handed to its next owner is reached only through the new handle.
TEST_F(JobScripting, OutOfRecordsIsALuaErrorAndAReusedRecordHasANewHandle)
{
    ok(R"lua(
        local jobs = {}
        while #jobs < 1000 do
            local ok, result = pcall(mgr.createJob, mgr)
            if not ok then
                failure = result
                break
            end
            jobs[#jobs + 1] = result
        end
        first = jobs[1]
        address = first:pointerAsString()
        first:dispose(mgr)
        reused = mgr:createJob()
        assert(reused ~= first)
        assert(reused:pointerAsString() == address, "the only free record is the one given back")
        expectError(function() first:bind("testScriptSets_job_") end, "CJob")
        reused:bind("testScriptSets_job_")
        count = #jobs
    )lua");
    EXPECT_NE(eval("failure").find("all 64 job records are in use"), std::string::npos) << eval("failure");
    EXPECT_EQ(eval("count"), "63"); // the fixture holds one
    for (const char* code : {"q:pushNotifyJob(0)", "q:pushReleaseTag(q:allocateTag())", "mgr:createJob()"})
        EXPECT_NE(run(code).find("all 64 job records are in use"), std::string::npos) << code;
    EXPECT_EQ(manager->getDefaultJobQueue(0)->getTagCounter(0), 0) << "nothing was pushed";
}

// A list that a script pushed is disposed only once its jobs have run, and a
// list longer than the queue's entries is refused before it is pushed.
// A job's kernel reads its record while it runs, so a script cannot change
// the record between its checked push and the end of the run.
class JobScriptingInFlight : public JobScripting {};

TEST_F(JobScriptingInFlight, AJobInFlightCannotBeChanged)
{
    jobtest::Gate gate;
    static paJobType gateType(&jobtest::gateKernel, "testScriptChangeGate_job_");
    ok("held = mgr:createJob()");
    CJob* held = global<CJob>("held");
    held->setTypeWithParam(&gateType, reinterpret_cast<paJobWord>(&gate));
    ok("held:push(q, 0)");
    ASSERT_TRUE(jobtest::waitUntil([&] { return gate.started.load() == 1; }));
    const char* changes[] = {
        "held:addInput(m)",
        "held:addOutput(s)",
        "held:addInputs({m})",
        "held:addOutputs({s})",
        "held:reserveInput(16)",
        "held:reserveOutput(16)",
        "held:setInput(0, m)",
        "held:addParam(1)",
        "held:setParam(0, 1)",
        "held:bind('testScriptSets_job_')",
        "native.InitIdPoolType(native.CTestRecord) held:addIdPoolAliasInput(native.CIdPool[native.CTestRecord](2))",
    };
    for (const char* change : changes) {
        const std::string error = run(change);
        EXPECT_NE(error.find("job \"testScriptChangeGate_job_\" is in flight: wait for it before changing it"),
                  std::string::npos)
            << change << ": " << error;
    }
    EXPECT_EQ(held->inputCount, 0);
    EXPECT_EQ(held->outputCount, 0);
    EXPECT_EQ(held->getParam(0), reinterpret_cast<paJobWord>(&gate));
    gate.open = true;
    // Done, it is still a record native code bound to a native-only type.
    const std::string error = run("held:waitJob(); held:addInput(m)");
    EXPECT_NE(error.find("job \"testScriptChangeGate_job_\" is native-only: scripts cannot change it"),
              std::string::npos)
        << error;
    ok("held:dispose(mgr)");
    EXPECT_EQ(gate.finished.load(), 1);
}

// Kernels that take an address or a size on trust are native-only: binding
// one from a script is a Lua error naming the type, and a record native code
// bound to one (the signal records the queue hands out) cannot be changed.
// Unchecked, the signal kernel would clear the word at a reserved output's
// null address.
TEST_F(JobScripting, NativeOnlyTypesAreNeitherBoundNorChangedByScripts)
{
    EXPECT_NE(run("job:bind('paJobRaiseSignal_job_')")
                  .find("job type \"paJobRaiseSignal_job_\" is native-only: scripts cannot bind it"),
              std::string::npos);
    EXPECT_EQ(job()->entry, nullptr);
    ok("notify = q:pushNotifyJob(0); notify:waitJob()");
    const char* changes[] = {
        "notify:setParam(0, 1)",     "notify:addParam(1)",       "notify:reserveOutput(4)",
        "notify:addOutput(s)",       "notify:addInput(s)",       "notify:addInputs({s})",
        "notify:reserveInput(16)",   "notify:setInput(0, s)",    "notify:bind('testScriptSets_job_')",
    };
    for (const char* change : changes) {
        const std::string error = run(change);
        EXPECT_NE(error.find("job \"paJobRaiseSignal_job_\" is native-only: scripts cannot change it"),
                  std::string::npos)
            << change << ": " << error;
    }
    const CJob* notify = global<CJob>("notify");
    EXPECT_EQ(notify->getParam(0), 0);
    EXPECT_EQ(notify->outputCount, 0);
    // Pushed again as native code left it, it only marks a point.
    ok("notify:push(q, 0); notify:waitJob(); notify:dispose(mgr)");
}

// A slot's size comes from the getFetchSize the class was bound with: one a
// script stores in the class table later changes nothing.
TEST_F(JobScripting, AReplacedGetFetchSizeHasNoEffect)
{
    ok(R"lua(
        native.CIdSet.getFetchSize = function() return 4096 end
        native.CIdList.getFetchSize = function() return 4096 end
        assert(s:getFetchSize() == 4096)
        job:bind('testScriptSets_job_')
        job:addOutput(s)
        job:addInput(s)
        job:addInputs({s, l})
    )lua");
    const CJob* j = job();
    ASSERT_EQ(j->outputCount, 1);
    EXPECT_EQ(j->outputs[0].size, CIdSet::kFetchSize);
    ASSERT_EQ(j->inputCount, 3);
    EXPECT_EQ(j->inputs[0].size, CIdSet::kFetchSize);
    EXPECT_EQ(j->inputs[1].size, CIdSet::kFetchSize);
    EXPECT_EQ(j->inputs[2].size, 144);
    EXPECT_NE(run("job:addOutput(s, 4096)").find("size 4096 is outside 0 to 16"), std::string::npos);
    ok("job:push(q, 0); job:waitJob()");
}

TEST_F(JobScripting, DisposingAPushedListWaitsForItsJobs)
{
    jobtest::Gate gate;
    static paJobType gateType(&jobtest::gateKernel, "testScriptListGate_job_");
    ok("list = mgr:createJobList(1)");
    global<CJobList>("list")->getJob(0)->setTypeWithParam(&gateType, reinterpret_cast<paJobWord>(&gate));
    std::thread opener([&] {
        if (jobtest::waitUntil([&] { return gate.started.load() == 1; }))
            gate.open = true;
    });
    ok("list:push(q, 0); list:dispose(mgr)");
    EXPECT_EQ(gate.finished.load(), 1) << "the list was freed while its job ran";
    opener.join();
    const std::string error = run("local l = mgr:createJobList(257); l:push(q, 0)");
    EXPECT_NE(error.find("a job list of 257 jobs does not fit the queue's 256 entries"), std::string::npos) << error;
}

// A chain of rounds: each round runs only once the rounds before it have,
// and what an earlier round writes is there for a later one to read.
TEST_F(JobScriptingInFlight, PushJobListsHoldsEachRoundForTheOneBefore)
{
    jobtest::Gate gate;
    static paJobType gateType(&jobtest::gateKernel, "testScriptChainGate_job_");
    ok(R"lua(
        held = mgr:createJobList(1)
        first, second, third = mgr:createJobList(2), mgr:createJobList(1), mgr:createJobList(1)
        a, b, c, d = native.CIdSet(), native.CIdSet(), native.CIdSet(), native.CIdSet()
        local function sets(list, index, param, inputs, output)
            local j = list:getJob(index)
            j:bind("testScriptSets_job_")
            j:addParam(param)
            j:addInputs(inputs)
            j:addOutput(output)
        end
        sets(first, 0, 1, {}, a)
        sets(first, 1, 2, {}, b)
        sets(second, 0, 3, {a, b}, c)   -- reads both of the first round's records
        sets(third, 0, 4, {c}, d)
    )lua");
    global<CJobList>("held")->getJob(0)->setTypeWithParam(&gateType, reinterpret_cast<paJobWord>(&gate));
    ok("q:pushJobLists({{held, first}, {second}, {third}}, 5)");
    ASSERT_TRUE(jobtest::waitUntil([&] { return gate.started.load() == 1; }));
    CJob* second = global<CJobList>("second")->getJob(0);
    EXPECT_TRUE(tvtest::holdsFor([&] { return second->getState() == CJob::kInFlight; }, std::chrono::milliseconds(30)))
        << "the second round ran while the first was held";
    gate.open = true;
    ok(R"lua(
        q:pushSync(5)
        local notify = q:pushNotifyJob(5)
        mgr:deleteJob(notify)
        assert(tostring(c) == "[1][2][3]", tostring(c))
        assert(tostring(d) == "[1][2][3][4]", tostring(d))
        for _, list in ipairs({held, first, second, third}) do mgr:deleteJobList(list) end
    )lua");
    EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize() - 1); // the fixture's job
}

// Every job of every round is checked before anything is pushed: a refused
// job in a later round leaves the earlier rounds unpushed too.
TEST_F(JobScripting, PushJobListsChecksEveryRoundFirst)
{
    ok(R"lua(
        good, bad = mgr:createJobList(1), mgr:createJobList(1)
        good:getJob(0):bind("testScriptSets_job_")
        good:getJob(0):addOutput(s)
        bad:getJob(0):bind("testScriptSets_job_")
        bad:getJob(0):addOutput(l) -- not a CIdSet
    )lua");
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"q:pushJobLists({{good}, {bad}}, 0)", "output 0 must be a CIdSet"},
        {"q:pushJobLists({{good}, {mgr:createJobList(1)}}, 0)", "a job without a type cannot be pushed"},
        {"q:pushJobLists({{good}, s}, 0)", "round 2 is not a table of job lists"},
        {"q:pushJobLists({{good}, {good, s}}, 0)", "round 2, entry 2 is not a job list"},
        {"q:pushJobLists({{good}}, 16)", "tag 16 is outside 0 to 15"},
        {"local r = {} for i = 1, 65 do r[i] = {good} end q:pushJobLists(r, 0)", "more than 64 job lists"},
    };
    for (const Case& c : cases) {
        const std::string error = run(c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " -> " << error;
        EXPECT_EQ(global<CJobList>("good")->getJob(0)->getState(), CJob::kReset) << c.code << ": pushed";
        EXPECT_EQ(manager->getDefaultJobQueue(0)->getTagCounter(0), 0) << c.code;
    }
    ok("q:pushJobLists({}, 0); q:pushJobLists({{}, {good}}, 0); good:dispose(mgr); bad:dispose(mgr)");
    EXPECT_EQ(eval("tostring(s)"), "");
}

} // namespace

/*
 * Checks how queued points of an action sequence fall due, run and give back what they hold. A Lua
 * chunk fills a script copy of the sequence, commit() stores it in the pool, and step() then
 * advances the pool records from C++ and runs what fell due. Scripts must call reload() to see
 * what a step changed. Sequence records sit in a pool inside the game state while the state
 * records, with each queue's index, sit in a pool that Lua owns. The state's reference count is
 * the measure of whether clearing, copying and failed adds balance their references.
 */
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/core/ids/CIdPool.h"
#include "game/movement/sequences/CActionSequence.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shares one Lua state and one game state per test. Record 0 of both pools is the pair under test;
// the globals seq and st are copies of it, and log collects the names that note() functions write
// when they run.
class ActionSequence : public tvtest::SimStateLuaTest {
protected:
    void SetUp() override
    {
        SimStateLuaTest::SetUp();
        // Ids 0 and 1 are allocated up front because the pools acquire records by id: 0 serves seq
        // and st, 1 is spare for a second sequence. The objectId must be set before any point is
        // added, since adding to a sequence without one is an error. The final commit() puts that
        // objectId into the pool record too.
        ASSERT_EQ(tvtest::runLua(L, R"(
            for _, T in ipairs({CActionSequence, CSequenceState, CSequenceFunctionHandle}) do InitIdPoolType(T) end
            ids = CIdManager()
            for i = 0, 1 do ids:allocateId(0) end
            -- The sequences live in the state; their states need not.
            local at = CGameEntityManager.allocFromGameState(CIdPool[CActionSequence], 2, state, "actionSequencePool")
            local members = {}
            CGameEntityManager.decorate(members, state, CIdPool[CActionSequence], nil, "sequences", at)
            sequences = members.sequences(state)
            states = CIdPool[CSequenceState](2)
            seq = sequences:acquire(0, ids)
            seq.objectId = 0
            st = states:acquire(0, ids)
            -- Scripts hold copies: stored back, read again.
            function commit() sequences:set(0, seq); states:set(0, st) end
            function reload() seq = sequences:get(0); st = states:get(0) end
            log = {}
            commit()
            function note(name) return function(...) log[#log + 1] = name end end
        )"),
                  "");
    }

    // Looks the pool up by the name SetUp allocated it under, with the record size as the second
    // argument.
    CIdPool* sequences() const { return state->findPool("actionSequencePool", int32_t(sizeof(CActionSequence))); }
    CIdPool* states() const
    {
        // The pool belongs to Lua, so the pointer stays good after the pop only because the global
        // "states" still refers to it.
        lua_getglobal(L, "states");
        CIdPool* pool = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
        lua_pop(L, 1);
        return pool;
    }

    // One step of a queue as the processes run it: at most 4 points fall
    // due, the first with its condition's time, then each one is run.
    std::vector<Time> step(int32_t queue, float dt, Time now)
    {
        CSequenceContext context;
        context.L = L;
        context.state = state;
        context.dt = dt;
        context.now = now;
        std::vector<CSequenceFunction*> due;
        std::vector<Time> times;
        CSequenceConditionOut out;
        // Collecting ends before anything runs, so a function that edits the sequence cannot alter
        // which points fell due in this step. Conditions, by contrast, are tested inside advance
        // and can change the sequence during this loop.
        while (due.size() < 4) {
            CSequenceFunction* function =
                CActionSequence::advance(*state, *sequences(), *states(), 0, queue, context, &out);
            if (!function)
                break;
            due.push_back(function);
            times.push_back(out.valid ? out.time : now);
            // From the second point on, the time handed to advance starts as now and valid, so the
            // time of an earlier condition does not carry over to a later point.
            out = CSequenceConditionOut{now, true};
        }
        for (size_t i = 0; i < due.size(); ++i) {
            CSequenceRunContext run;
            run.step = context;
            run.time = times[i];
            due[i]->run(run);
            // Gives back one hold per function that advance returned, and only after the run, so
            // the function outlives its own call even if the sequence is cleared meanwhile.
            due[i]->drop();
        }
        return times;
    }
};

Time us(int64_t n) { return Time{n}; }

TEST_F(ActionSequence, BarePointsFallDueFourPerStepInOrder)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        seq:update(state, {note("a"), note("b"), note("c"), note("d"), note("e")})
        assert(seq:queueCount(0) == 5)
        commit()
    )"),
              "");
    EXPECT_EQ(step(0, 0.1f, us(1000)).size(), 4u);
    EXPECT_EQ(tvtest::runLua(L, R"(assert(table.concat(log) == "abcd", table.concat(log)))"), "");
    // The fifth point was due already but exceeded the limit of 4, so it waits for this step. The
    // third step finds nothing, and the index rests at 5, one past the last point.
    EXPECT_EQ(step(0, 0.1f, us(2000)).size(), 1u);
    EXPECT_EQ(step(0, 0.1f, us(3000)).size(), 0u);
    EXPECT_EQ(tvtest::runLua(L, R"(reload(); assert(table.concat(log) == "abcde", table.concat(log)); assert(st:index(0) == 5))"),
              "");
}

TEST_F(ActionSequence, FirstTimeConditionedPointRunsWithItsConditionTime)
{
    // now + dt = 1.1 s: a condition at exactly that time holds and its time is
    // the function's; one microsecond later does not hold.
    ASSERT_EQ(tvtest::runLua(L, R"(
        seq:addUpdate(state, {CSequenceConditionTime(Time.FromSeconds(1.1)), function(id, o, s, m, dt, t) ran = t end})
        seq:addUpdate(state, {CSequenceConditionTime(Time.FromSeconds(1.1000015)), note("late")})
        commit()
    )"),
              "");
    // 1.1000015 s is 1100001.5 microseconds, so the second condition lies past 1100000 whether the
    // conversion rounds or cuts off.
    const std::vector<Time> times = step(0, 0.1f, Time::fromSeconds(1.0));
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0].microseconds, 1100000);
    EXPECT_EQ(tvtest::runLua(L, R"(assert(ran == Time.FromSeconds(1.1)); assert(#log == 0))"), "");
}

TEST_F(ActionSequence, LuaConditionHoldsOnlyForATrueFirstResult)
{
    // Lua truth decides, so 0 counts as true, an empty body counts as nil, and a false second
    // result is ignored.
    const struct {
        const char* body;
        bool holds;
    } cases[] = {{"return nil", false}, {"return false", false}, {"", false},
                 {"return true", true},  {"return 0", true},      {"return 1, false", true}};
    for (const auto& c : cases) {
        // Both records are cleared because clearing the sequence leaves the index alone. After
        // "return true" the index is 1; without st:clear() the single new point of the "return 0"
        // case would lie behind it and never fall due.
        ASSERT_EQ(tvtest::runLua(L, std::string("reload(); seq:clear(state); st:clear(); seq:addUpdate(state, {function() ") +
                                        c.body + " end, note('x')}); commit()"),
                  "");
        EXPECT_EQ(step(0, 0.1f, us(0)).size(), c.holds ? 1u : 0u) << c.body;
    }
}

TEST_F(ActionSequence, CommandConditions)
{
    CSequenceContext context;
    context.dt = 0.1f;
    context.now = Time::fromSeconds(2.0);
    CBlendCommand* command = new CBlendCommand(paString::fromCString("wave"));
    // This hold spans the whole test, so the command outlives the conditions made in the inner
    // blocks and is given up after they are destroyed.
    command->hold();
    {
        // Finished: an event condition holds at once, at now + dt.
        command->state = kBlendCommand_Finished;
        CSequenceConditionAnimationEvent event(command, 5.0f);
        CSequenceConditionOut out;
        EXPECT_TRUE(event.test(context, &out));
        EXPECT_EQ(out.time.microseconds, 2100000);
    }
    {
        // A wane on a blend command with time 6 leads by 6 frames: it holds
        // at 7/30 s left (plus rounding), not at 8/30.
        command->state = kBlendCommand_Playing;
        command->params.playrate = 1.0f;
        command->duration = 2.0f;
        CSequenceConditionAnimationWane wane(command, false, 0.0f);
        CSequenceConditionOut out;
        command->time = 2.0f - 8.0f / 30.0f;
        EXPECT_FALSE(wane.test(context, &out));
        // The extra 1e-5 s puts the time just past the 7/30 boundary, so float rounding of the
        // subtraction cannot decide the result.
        command->time = 2.0f - 7.0f / 30.0f + 1e-5f;
        EXPECT_TRUE(wane.test(context, &out));
        EXPECT_TRUE(out.valid);
        // A command not yet playing answers FLT_MAX: the wane waits.
        command->state = kBlendCommand_Submitted;
        // The time is still the one that held just above; the state alone has changed, so the
        // refusal comes from the state.
        EXPECT_FALSE(wane.test(context, &out));
        CSequenceConditionAnimationEnd end(command);
        EXPECT_FALSE(end.test(context, &out));
    }
    command->drop();
}

TEST_F(ActionSequence, ClearReleasesPointsAndLeavesTheStateAlone)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        seq:update(state, {note("a"), {CSequenceConditionTime(Time.FromSeconds(50)), note("b")}})
        seq:animate(state, {note("c")})
        commit()
    )"),
              "");
    // One reference for each function and one for the condition: a, b with its condition, and c
    // make 4.
    EXPECT_EQ(state->referenceCount(), 4);
    // Passes "a" and stops at "b", whose 50 s lie far beyond now + dt = 0.1 s. That leaves the
    // index at 1 for the check after the clear.
    step(0, 0.1f, us(0));
    ASSERT_EQ(tvtest::runLua(L, R"(
        reload()
        assert(st:index(0) == 1)
        seq:clear(state)
        seq:animate(state, {note("x"), note("y")})
        assert(seq:queueCount(0) == 0 and seq:queueCount(1) == 2)
        assert(st:index(0) == 1, "the state is cleared separately")
        assert(seq:getUpdateQueueIndex() == 0 and seq:getAnimateQueueIndex() == 1 and seq:getAnimateArmsQueueIndex() == 2)
    )"),
              "");
    // The first four references are gone and the functions x and y account for these two. The
    // count lives in the game state, so it is right even though seq was not committed again.
    EXPECT_EQ(state->referenceCount(), 2);
}

TEST_F(ActionSequence, ScriptErrorsChangeNothing)
{
    // Each failing call sits in a pcall so the chunk can go on and inspect the sequence
    // afterwards. The loose sequence uses the spare id 1 and is left without an objectId on
    // purpose.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local points = {}
        for i = 1, 64 do points[i] = note("p") end
        seq:animateArms(state, points)
        local ok, message = pcall(function() seq:addAnimateArms(state, note("65th")) end)
        assert(not ok and tostring(message):find("at most 64"), tostring(message))
        ok, message = pcall(function() seq:addUpdate(state, {nil, 42}) end)
        assert(not ok and seq:queueCount(0) == 0, tostring(message))
        -- a sequence that names no object has no guids for its points
        local loose = sequences:acquire(1, ids)
        ok, message = pcall(function() loose:addUpdate(state, note("q")) end)
        assert(not ok and tostring(message):find("names no object"), tostring(message))
        assert(loose.objectId == nil and seq.objectId == 0)
        assert(seq:queueCount(2) == 64)
    )"),
              "");
    // Exactly the 64 accepted points are counted, so none of the three refused adds left a
    // reference behind.
    EXPECT_EQ(state->referenceCount(), 64);
}

TEST_F(ActionSequence, ClosureClearingItsOwnSequenceIsClean)
{
    // The condition clears the sequence it belongs to: the point is not
    // passed and nothing the clear released is touched.
    ASSERT_EQ(tvtest::runLua(L, R"(
        seq:addUpdate(state, {function()
            local own = sequences:get(0)
            own:clear(state)
            sequences:set(0, own)
            return true
        end, note("never")})
        seq:addUpdate(state, note("gone"))
        commit()
    )"),
              "");
    // The condition returns true, yet nothing falls due, because its point was gone by the time it
    // answered. The closure works on a fresh copy and stores it back; without that set the pool
    // record would still list the released points.
    EXPECT_EQ(step(0, 0.1f, us(0)).size(), 0u);
    EXPECT_EQ(state->referenceCount(), 0);
    EXPECT_EQ(tvtest::runLua(L, "reload(); assert(#log == 0 and st:index(0) == 0 and seq:queueCount(0) == 0)"), "");
}

TEST_F(ActionSequence, EveryStateCopyHoldsItsOwnReferences)
{
    ASSERT_EQ(tvtest::runLua(L, "seq:update(state, {{CSequenceConditionTime(Time.FromSeconds(1)), note('a')}}); commit()"),
              "");
    CGameEntityManager* copy = CGameEntityManager::copy(*state);
    // The copied state has its own pool under the same name, so this record is a different one
    // from the original that is looked up below.
    CActionSequence* copied = findPoolRecord<CActionSequence>(
        copy->findPool("actionSequencePool", int32_t(sizeof(CActionSequence))), 0);
    ASSERT_NE(copied, nullptr);
    copied->clear(*copy);
    EXPECT_EQ(copy->referenceCount(), 0);
    // The function and its condition make 2. Clearing the copy took its own count to 0 and must
    // not lower this one.
    ASSERT_EQ(state->referenceCount(), 2);
    const CActionSequence* original = findPoolRecord<CActionSequence>(sequences(), 0);
    EXPECT_NE(findSequenceFunction(*state, original->queues[0].points[0].function), nullptr);
    EXPECT_NE(findSequenceCondition(*state, original->queues[0].points[0].condition), nullptr);
    delete copy;
    // Run after the copy is deleted, to show the original's function and condition still work: now
    // + dt is exactly the 1 s the condition asks for.
    EXPECT_EQ(step(0, 1.0f, us(0)).size(), 1u);
}

TEST_F(ActionSequence, TheIdleFunctionWritesItsRequest)
{
    // The first pair is written with its flag even when absent; the other
    // values only when given, so what the request held stays otherwise.
    ASSERT_EQ(tvtest::runLua(L, "idle = CSequenceFunctionAnimateIdle('rest', nil, vec2(1, 2), nil, vec3(4, 5, 6), 'left')"),
              "");
    lua_getglobal(L, "idle");
    const CSequenceFunction* idle =
        static_cast<const CSequenceFunction*>(luaToClassInstance(L, &g_CSequenceFunctionClassInfo, -1));
    // The global "idle" keeps the object alive after the pop, so the pointer can be used for the
    // rest of the test.
    lua_pop(L, 1);
    ASSERT_NE(idle, nullptr);
    EXPECT_FALSE(idle->movement());
    CSequenceIdleRequest request;
    // Both first values are filled in beforehand and both are nil in the call. The pair's flag
    // must turn false, while the vector must keep its flag and its 7s.
    request.firstPair = vec2{9, 9};
    request.hasFirstPair = true;
    request.firstVector = vec3{7, 7, 7};
    request.hasFirstVector = true;
    idle->writeIdleRequest(&request);
    EXPECT_TRUE(request.idleGroupName.equals("rest"));
    EXPECT_TRUE(request.shouldIdle);
    EXPECT_FALSE(request.hasFirstPair);
    EXPECT_TRUE(request.hasSecondPair);
    EXPECT_EQ(request.secondPair.y, 2.0f);
    EXPECT_TRUE(request.hasFirstVector);
    EXPECT_EQ(request.firstVector.x, 7.0f);
    EXPECT_TRUE(request.hasSecondVector);
    EXPECT_EQ(request.secondVector.z, 6.0f);
    EXPECT_TRUE(request.hasExtraName);
    EXPECT_TRUE(request.extraName.equals("left"));
    // Other kinds ask nothing.
    CSequenceIdleRequest untouched;
    CSequenceFunctionAnimateMovement().writeIdleRequest(&untouched);
    EXPECT_FALSE(untouched.shouldIdle);
}

TEST_F(ActionSequence, AnIdleGroupNameOver47BytesIsALuaError)
{
    // The selection context holds 47 bytes; a longer name is refused where
    // it is given rather than never matching a group.
    EXPECT_EQ(tvtest::runLua(L, "CSequenceFunctionAnimateIdle(string.rep('g', 47))"), "");
    const std::string error = tvtest::runLua(L, "CSequenceFunctionAnimateIdle(string.rep('g', 48))");
    EXPECT_NE(error.find("longer than 47 bytes"), std::string::npos) << error;
}

// Runs the function of the light userdata at 1 as the processes do.
int runHeldThunk(lua_State* L)
{
    CSequenceRunContext run;
    run.step.L = L;
    // A Lua error raised in the function leaves through this call, so the return below is reached
    // only when the run succeeds.
    runSequenceFunctionHeld(*static_cast<CSequenceFunction*>(lua_touserdata(L, 1)), run);
    return 0;
}

TEST_F(ActionSequence, AFailingFunctionLetsTheRunsHoldGo)
{
    ASSERT_EQ(tvtest::runLua(L, "fails = function() error('boom') end"), "");
    lua_getglobal(L, "fails");
    CSequenceFunctionUpdateClosure* function = new CSequenceFunctionUpdateClosure(L, -1);
    lua_pop(L, 1);
    // Brings the use count to 1, the test's own hold. The run adds another, so a count of 1 after
    // the failure shows that the run's hold was released although the error cut the call short.
    function->hold();
    lua_pushcfunction(L, &runHeldThunk);
    lua_pushlightuserdata(L, function);
    // The protected call catches the error and leaves its message on the stack, where it is read
    // and then popped.
    ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("boom"), std::string::npos);
    lua_pop(L, 1);
    EXPECT_EQ(function->useCount(), 1) << "the error reached the caller past the run's hold";
    function->drop();
}

} // namespace

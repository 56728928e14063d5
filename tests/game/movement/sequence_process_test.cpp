/*
 * Drives the action sequences of two objects through Lua and checks order, timing, the movement
 * flag and failures in the middle of a run. A new context makes build call the action's hooks,
 * which fill queue 0 (update), 1 (animate) and 2 (arms). For one queue at a time, advance then
 * puts the points that are due into the function pool, and run, animate or arms calls them. select
 * reads the same pool after the animate queue has been advanced and sets the movement flag. Since
 * the queues share that pool, it has to be emptied before another queue is advanced.
 */
#include "tests/game/movement/sequence_fixture.h"

#include <gtest/gtest.h>

namespace {

// The scene with sequence_objects.lua's sequenceObjects.
class SequenceProcessScene : public movetest::SequenceScene {
protected:
    // The base opens L, so it goes first. A failed ASSERT there returns only from the base's own
    // SetUp, so HasFatalFailure() is checked before the script file is run on L.
    void SetUp() override
    {
        SequenceScene::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(tvtest::runLuaFile(L, TV_TEST_SUPPORT_DIR "/../game/movement/scripts/sequence_objects.lua"), "");
    }
};

// Two objects whose sequences live in the state, driven through the six
// processes as a step script would, with one pool of functions due for all
// three queues.
class SequenceProcesses : public SequenceProcessScene {
protected:
    void SetUp() override
    {
        SequenceProcessScene::SetUp();
        if (HasFatalFailure())
            return;
        // The argument table has keys 0 to 2, one pool type per queue, and the results become
        // globals such as contexts, build and advance. stepQueue empties the shared pool first, or
        // a process would run functions left by another queue. act gives each object a new guid,
        // so its context counts as changed, and stores the context back with set. animateStep
        // moves now only after both players have stepped, so the queue, the process and the
        // players see one time.
        ASSERT_EQ(tvtest::runLua(L, R"(
            for name, value in pairs(sequenceObjects({[0] = "sequenceFunctionPool", "sequenceFunctionPool",
                                                      "sequenceFunctionPool"})) do
                _G[name] = value
            end
            functions = due[0]
            log = {}
            now = Time.FromSeconds(10)
            function stepQueue(q)
                functions:clear()
                advance[q]:update(list, ids, state, objects, 0.1, now)
            end
            -- A new action for both objects whose sequences initSequence builds.
            function act(initSequence)
                local action = {__type_id = 1, initSequence = initSequence}
                for id = 0, 1 do
                    local c = contexts:get(id)
                    c:setAction(guids:alloc(), action, state)
                    contexts:set(id, c)
                end
                build:update(list, ids, {}, state, objects, now)
            end
            -- Advances and runs an animate queue, then steps both players.
            function animateStep(q, dt)
                stepQueue(q)
                local process = q == 1 and animate or arms
                process:update(list, state, dt, now)
                for id = 0, 1 do players[id]:update(dt, now) end
                now = now + Time.FromSeconds(dt)
            end
        )"),
                  "");
    }
};

class SequenceProcessScript : public SequenceProcessScene {};

TEST_F(SequenceProcessScript, SixProcessesOverTwoObjectsThroughAContextChange)
{
    EXPECT_EQ(tvtest::runLuaFile(L, TV_TEST_SUPPORT_DIR "/../game/movement/scripts/sequence_processes.lua"), "");
}

// Time is moved by hand. With now at 10 and a step of 0.1 the queue reaches 10.1, so the point
// conditioned on 10.2 stays; at 10.15 the step reaches 10.25, the point falls due and is handed
// 10.2, not 10.15. A point with no condition gets the time passed to the update, which is why the
// arms function sees 11.
TEST_F(SequenceProcesses, AContextChangeRebuildsAndTheQueuesRunInOrder)
{
    // Object 0 is handed mine as its request list and object 1 gets others. Both hooks run for one
    // object before the next one starts. Clearing object 0's context puts its update index back to
    // 0, while object 1 keeps index 2 for the two update points it has passed.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local hooks = {}
        local action = {__type_id = 1}
        function action:initSequenceContext(params, guid, id) hooks[#hooks + 1] = "context" .. id .. params.tag end
        function action:initSequence(sequence, params, id, animation, st, time)
            hooks[#hooks + 1] = "sequence" .. id
            sequence:update(st, {function(i, o, s, m, dt, t, requests)
                log[#log + 1] = string.format("u%d:%s", i, requests == mine and "mine" or "other")
            end, {CSequenceConditionTime(Time.FromSeconds(10.2)), function(i, o, s, m, dt, t)
                assert(t == Time.FromSeconds(10.2), "the first point runs at its condition's time")
                log[#log + 1] = "late" .. i
            end}})
            assert(animation == players[id], "the hook gets the object, not its record")
            sequence:animate(st, {function(a) log[#log + 1] = "a" .. id .. tostring(a == players[id]) end,
                                  CSequenceFunctionAnimateMovement()})
            sequence:addAnimateArms(st, function(animation, t) armsAt = t end)
        end
        for id = 0, 1 do
            local c = contexts:get(id)
            c:setAction(guids:alloc(), action, state)
            contexts:set(id, c)
        end
        build:update(list, ids, {tag = "!"}, state, objects, now)
        assert(table.concat(hooks, ",") == "context0!,sequence0,context1!,sequence1", table.concat(hooks, ","))
        -- an unchanged context calls nothing again
        build:update(list, ids, {tag = "?"}, state, objects, now)
        assert(#hooks == 4)

        stepQueue(0)
        assert(functions:get(0).count == 1, "the time condition holds only from 10.2")
        run:update(list, state, objects, 0.1, now, mine, others)
        assert(table.concat(log, ",") == "u0:mine,u1:other", table.concat(log, ","))
        now = Time.FromSeconds(10.15)
        log = {}
        stepQueue(0)
        run:update(list, state, objects, 0.1, now, mine, others)
        assert(table.concat(log, ",") == "late0,late1", table.concat(log, ","))

        stepQueue(1)
        assert(functions:get(1).count == 2)
        select:update(list, ids, state)
        assert(movement:get(0).update == true, "the last function hands over to the movement controller")
        log = {}
        animate:update(list, state, 0.1, now)
        assert(table.concat(log, ",") == "a0true,a1true", table.concat(log, ","))
        functions:clear()
        select:update(list, ids, state)
        assert(movement:get(1).update == true, "no functions and an unchanged context keep the flag")
        stepQueue(2)
        arms:update(list, state, 0.1, Time.FromSeconds(11))
        assert(armsAt == Time.FromSeconds(11), "an unconditional first point runs at the update's time")

        -- a zero context empties the sequence and the state, calling no hook
        local c = contexts:get(0)
        c:clearAction(state)
        contexts:set(0, c)
        build:update(list, ids, {tag = "0"}, state, objects, now)
        assert(#hooks == 4)
        assert(sequences:get(0):queueCount(0) == 0 and sequences:get(0):queueCount(1) == 0)
        assert(states:get(0):index(0) == 0 and states:get(1):index(0) == 2)
    )"),
              "");
}

TEST_F(SequenceProcesses, FivePointsFallDueFourThenOneAndARecordIsReused)
{
    // A step takes four of the five points, so 5 is left for the next. The second advance is
    // called without clearing the pool: the record of object 0 then holds point 5 alone, and as
    // the first four were never run the log shows only 0:5. Object 1 was given no action and has
    // no record.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local action = {__type_id = 1}
        function action:initSequence(sequence, params, id, animation, st)
            local points = {}
            for i = 1, 5 do points[i] = function() log[#log + 1] = id .. ":" .. i end end
            sequence:update(st, points)
        end
        local c = contexts:get(0)
        c:setAction(guids:alloc(), action, state)
        contexts:set(0, c)
        build:update(list, ids, {}, state, objects, now)
        stepQueue(0)
        assert(functions:get(0).count == 4 and functions:get(1) == nil)
        -- the record left from the step before is reused, not doubled
        advance[0]:update(list, ids, state, objects, 0.1, now)
        assert(functions:get(0).count == 1 and functions:count() == 1)
        run:update(list, state, objects, 0.1, now, mine, others)
        assert(table.concat(log, ",") == "0:5", table.concat(log, ","))
    )"),
              "");
}

TEST_F(SequenceProcesses, CommandFunctionsDriveThePlayerAnimation)
{
    // Each case builds the queue from fresh commands of the object's player
    // and runs steps of 0.1 s; the names are what the player shows after
    // each step (body for the animate queue, blend for the arms queue). A
    // queued arms command waits for a playing one (the blend channel starts
    // one queued in the same step first), so it falls due in step 2.
    const struct {
        // Lua source for the list of points, pasted into the script; in it, a is the player of the
        // object being built and now the current time.
        const char* points;
        int queue;
        // One name per step, split by commas, so the number of steps is the commas plus one: a
        // lone comma means two steps that both show no blend animation.
        const char* expected;
    } cases[] = {
        {"{CSequenceFunctionAnimateCommand(a:createBodyCommand('walk'))}", 1, "walk,walk"},
        {"{CSequenceFunctionAnimateCommand(a:createBodyCommand('turn')), "
         "CSequenceFunctionQueueCommand(a:createBodyCommand('walk'))}",
         1, "turn,turn,turn,walk,walk,walk,walk"},
        {"{CSequenceFunctionAnimateArmsCommand(a:createBlendCommand('wave'))}", 2, "wave,wave"},
        {"{CSequenceFunctionAnimateArmsCommand(a:createBlendCommand('wave', {time = 0})), "
         "{CSequenceConditionTime(now + Time.FromSeconds(0.15)), "
         "CSequenceFunctionQueueArmsCommand(a:createBlendCommand('nod'))}}",
         2, "wave,wave,wave,wave,wave,wave,wave,wave,wave,nod,nod,nod,nod,nod,nod"},
        {"{CSequenceFunctionAnimateArmsCommand(a:createBlendCommand('wave')), CSequenceFunctionAnimateArmsStop(0)}", 2,
         ","},
    };
    for (const auto& c : cases) {
        // The cases share players and clock, so both players are reset first and times are given
        // relative to now. Step 1 looks at player 1, step 2 at player 0 and so on, which checks
        // both with one list of names. In the case with nod, its condition time of 0.15 s lies in
        // step 2, yet wave is expected through step 9 and nod from step 10.
        ASSERT_EQ(tvtest::runLua(L, std::string(R"(
            for id = 0, 1 do players[id]:resetTo(vec2(0, 0), vec2(0, 1)) end
            local queue = )") + std::to_string(c.queue) +
                                        R"(
            act(function(self, sequence, params, id, a, st)
                local points = )" + c.points + R"(
                if queue == 1 then sequence:animate(st, points) else sequence:animateArms(st, points) end
            end)
            local expected = ")" + c.expected + R"("
            local seen = {}
            local _, commas = expected:gsub(",", "")
            for step = 1, commas + 1 do
                animateStep(queue, 0.1)
                local a = players[step % 2]
                seen[#seen + 1] = queue == 1 and a:getBodyAnimName() or a:getBlendAnimName()
            end
            assert(table.concat(seen, ",") == expected, table.concat(seen, ","))
        )"),
                  "")
            << c.points;
    }
}

TEST_F(SequenceProcesses, FullyBlendedWaitsForTheBodyChannelToStopBlending)
{
    // The second sequence reuses the commands in turns, which the first never got to play.
    // wasBlending is read before the step because the queue advances before the players do, so it
    // is the state the condition judges. The count of blending steps keeps the test from passing
    // without a blend, and the loop gives up after 20 steps of 1/30 s, about 0.67 s.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local turns = {}
        act(function(self, sequence, params, id, a, st)
            turns[id] = a:createBodyCommand("turn")
            sequence:animate(st, {CSequenceFunctionAnimateCommand(a:createBodyCommand("walk")),
                                  {CSequenceConditionAnimationFullyBlended(turns[id]), function() end},
                                  CSequenceFunctionAnimateCommand(turns[id]),
                                  {CSequenceConditionAnimationFullyBlended(turns[id]), function() fullAt = now end}})
        end)
        animateStep(1, 0.1)
        -- walk plays alone, but the condition names turn: the queue stops there
        assert(states:get(0):index(1) == 1 and players[0]:getBlendCommand() == nil)
        -- once turn plays it holds only when the walk no longer blends in
        local a = players[0]
        act(function(self, sequence, params, id, a, st)
            sequence:animate(st, {CSequenceFunctionAnimateCommand(turns[id]),
                                  {CSequenceConditionAnimationFullyBlended(turns[id]), function() fullAt = now end}})
        end)
        local blending = 0
        for i = 1, 20 do
            if fullAt then break end
            local wasBlending = a:getBlendCommand() ~= nil
            animateStep(1, 1 / 30)
            if wasBlending then blending = blending + 1 end
            assert(fullAt == nil or not wasBlending, "it held while the walk still blended")
        end
        assert(blending > 0, "the turn never blended from the walk")
        assert(fullAt ~= nil, "it never held")
    )"),
              "");
}

TEST_F(SequenceProcesses, TheMovementFlagFollowsTheLastDueFunction)
{
    // flag before; the animate points (or none); then a context change
    // (new, zero or none) and a lock with no functions.
    const struct {
        bool before;
        const char* points;
        // Empty leaves the context alone, new gives it another guid and action, and zero clears
        // it. The change comes after build, so the sequence is not rebuilt for it.
        const char* context;
        bool locked;
        // The last due function decides: a movement function turns the flag on, a command or an
        // idle turns it off. With none due the old value stays, except that a new or locked
        // context turns it off; a zeroed context keeps it.
        bool after;
    } cases[] = {
        {false, "{CSequenceFunctionAnimateMovement()}", "", false, true},
        {true, "{CSequenceFunctionAnimateMovement(), CSequenceFunctionAnimateCommand(a:createBodyCommand('walk'))}", "",
         false, false},
        {true, "{CSequenceFunctionAnimateCommand(a:createBodyCommand('walk')), CSequenceFunctionAnimateMovement()}", "",
         false, true},
        {true, "{CSequenceFunctionAnimateIdle('rest')}", "", false, false},
        {true, "nil", "", false, true},
        {false, "nil", "", false, false},
        {true, "nil", "", true, false},
        {true, "nil", "new", false, false},
        {true, "nil", "zero", false, true},
    };
    for (const auto& c : cases) {
        // The first select takes note of the context act has just made, so that it counts as
        // unchanged unless the case changes it. The flag is written after that, since this select
        // may alter it. The lock is lifted at the end because the next case uses the same context
        // records.
        ASSERT_EQ(tvtest::runLua(L, std::string(R"(
            local context, locked = ')") + c.context + "', " + (c.locked ? "true" : "false") + R"(
            local none = true
            act(function(self, sequence, params, id, a, st)
                local points = )" + c.points + R"(
                if points then sequence:animate(st, points) none = false end
            end)
            select:update(list, ids, state)
            local m = movement:get(0)
            m.update = )" + (c.before ? "true" : "false") + R"(
            movement:set(0, m)
            local ctx = contexts:get(0)
            if context == "new" then ctx:setAction(guids:alloc(), {__type_id = 1}, state) end
            if context == "zero" then ctx:clearAction(state) end
            ctx.locked = locked
            contexts:set(0, ctx)
            stepQueue(1)
            if none then functions:clear() end
            select:update(list, ids, state)
            assert(movement:get(0).update == )" + (c.after ? "true" : "false") + R"(, "the flag")
            ctx = contexts:get(0)
            ctx.locked = false
            contexts:set(0, ctx)
        )"),
                  "")
            << c.points << " " << c.context << " locked " << c.locked;
    }
}

TEST_F(SequenceProcesses, APlayerThatGoesMidRunIsNotTouched)
{
    // The process reaches a player through its record in animations, so replacing players[0] means
    // storing the new record too. In the second run collectgarbage() shows that p alone keeps the
    // player alive, and calling __gc by hand then ends it in the middle of the run. Unlike
    // dispose(), this raises no error: the log holds only 1, and a later rebuild hands the hook
    // nil for object 0.
    EXPECT_EQ(tvtest::runLua(L, R"(
        -- object 0's closure disposes its player: the command after it is the
        -- script's error; object 0's second closure lets its player go (the
        -- value it was handed is the player's own, which holds it until its
        -- finaliser runs): what follows is skipped, object 1 still runs.
        local walks = {}
        act(function(self, sequence, params, id, a, st)
            walks[id] = a:createBodyCommand("walk")
            sequence:animate(st, {function(p) if id == 0 then p:dispose() end end,
                                  CSequenceFunctionAnimateCommand(walks[id])})
        end)
        stepQueue(1)
        local ok, message = pcall(function() animate:update(list, state, 0.1, now) end)
        assert(not ok and tostring(message):find("not initialised"), tostring(message))

        players[0] = newPlayer("again")
        animations:set(0, players[0].record)
        act(function(self, sequence, params, id, a, st)
            walks[id] = a:createBodyCommand("walk")
            sequence:animate(st, {function(p)
                                      if id == 0 then
                                          players[0] = nil
                                          collectgarbage()
                                          assert(p:isInitialised(), "held by the value handed over")
                                          getmetatable(p).__gc(p)
                                      end
                                  end,
                                  CSequenceFunctionAnimateCommand(walks[id]), function() log[#log + 1] = id end})
        end)
        stepQueue(1)
        log = {}
        animate:update(list, state, 0.1, now)
        assert(table.concat(log, ",") == "1", table.concat(log, ","))
        assert(animations:get(0).isLive == false)
        players[1]:update(0.1, now)
        assert(players[1]:getBodyAnimName() == "walk")

        -- the hook of a rebuilt sequence gets nil for a record whose player is gone
        local given = {}
        act(function(self, sequence, params, id, a, st) given[id] = a == nil and "nil" or a.name end)
        assert(given[0] == "nil" and given[1] == "p1", tostring(given[0]) .. tostring(given[1]))
    )"),
              "");
}

TEST_F(SequenceProcesses, AnArgumentDisposedByScriptCodeIsALuaError)
{
    // Script code the process runs for object 0 disposes an object the
    // update was handed; object 1 would use it next.
    const struct {
        // Body of object 0's hook, pasted in. It queues a function or a condition that disposes an
        // argument, or disposes it right in the hook, in which case call is empty because the
        // build itself has to fail.
        const char* build;
        const char* call;
        const char* error;
    } cases[] = {
        {"sequence:update(st, {function() others:dispose() end})",
         "stepQueue(0) run:update(list, state, objects, 0.1, now, mine, others)", "CRequestList used after"},
        {"sequence:update(st, {function() objects:dispose() end})",
         "stepQueue(0) run:update(list, state, objects, 0.1, now, mine, others)", "CGameObjectManager used after"},
        {"sequence:update(st, {{function() objects:dispose() return false end, function() end}})", "stepQueue(0)",
         "CGameObjectManager used after"},
        {"objects:dispose()", "", "CGameObjectManager used after"},
    };
    for (const auto& c : cases) {
        // New objects are made for each case, since the one before has disposed one of its own.
        // The script has no pcall, so the error ends it and runLua returns the text.
        const std::string error = tvtest::runLua(L, std::string(R"(
            objects, mine, others = CGameObjectManager(), CRequestList(), CRequestList()
            act(function(self, sequence, params, id, a, st)
                if id == 0 then )") + c.build + R"( end
            end)
            )" + c.call);
        // If nothing fails the text is empty and the search finds nothing, so a missing error
        // fails the test too.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.build << ": " << error;
    }
}

// The pcall lets the script examine the message, where boom0 shows that the failure came from
// object 0, whose function runs first.
TEST_F(SequenceProcesses, AFunctionThatClearsItsOwnRecordsAndFailsReachesTheCaller)
{
    // The function clears its own point and record, then fails: the run
    // touches nothing the clear let go (ASan) and the error reaches the caller.
    EXPECT_EQ(tvtest::runLua(L, R"(
        act(function(self, sequence, params, id, a, st)
            sequence:update(st, {function()
                local s = sequences:get(id)
                s:clear(state)
                sequences:set(id, s)
                functions:clear()
                error("boom" .. id)
            end})
        end)
        stepQueue(0)
        local ok, message = pcall(function() run:update(list, state, objects, 0.1, now, mine, others) end)
        assert(not ok and tostring(message):find("boom0"), tostring(message))
    )"),
              "");
}

} // namespace

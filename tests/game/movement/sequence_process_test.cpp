#include "tests/game/movement/sequence_fixture.h"

#include <gtest/gtest.h>

namespace {

// Two objects whose sequences live in the state, driven through the six
// processes as a step script would.
class SequenceProcesses : public movetest::SequenceScene {
protected:
    void SetUp() override
    {
        SequenceScene::SetUp();
        ASSERT_EQ(tvtest::runLua(L, R"(
            for _, T in ipairs({CActionSequence, CSequenceState, CSequenceFunctionHandle, CActionContext,
                                CMovementControllerContext, CPlayerAnimationRecord}) do
                InitIdPoolType(T)
            end
            ids = CIdManager()
            for i = 0, 1 do ids:allocateId(0) end
            list = CIdList(ids)
            list:insert(0)
            list:insert(1)
            local members = {}
            for name, T in pairs({actionContextPool = CActionContext, actionSequencePool = CActionSequence,
                                  sequenceFunctionPool = CSequenceFunctionHandle}) do
                local at = CGameEntityManager.allocFromGameState(CIdPool[T], 2, state, name)
                CGameEntityManager.decorate(members, state, CIdPool[T], nil, name, at)
            end
            contexts = members.actionContextPool(state)
            sequences = members.actionSequencePool(state)
            functions = members.sequenceFunctionPool(state)
            states = CIdPool[CSequenceState](2)
            animations = CIdPool[CPlayerAnimationRecord](2)
            movement = CIdPool[CMovementControllerContext](2)
            players = {}
            for id = 0, 1 do
                contexts:insert(id, CActionContext(), ids)
                sequences:acquire(id, ids)
                states:acquire(id, ids)
                players[id] = newPlayer("p" .. id)
                animations:insert(id, players[id].record, ids)
                movement:acquire(id, ids)
            end
            guids = CGuidManager.create(1, LargeInt(0))
            authority = CIdSet()
            authority:insert(0)
            mine, others = CRequestList(), CRequestList()

            build = CSequenceProcess()
            build.playerAnimationPool, build.actionSequencePool, build.sequenceStatePool = animations, sequences, states
            advance = {}
            for q = 0, 2 do
                advance[q] = CAdvanceSequencePointProcess(q)
                advance[q].actionSequencePool, advance[q].playerAnimationPool = sequences, animations
                advance[q].sequenceStatePool, advance[q].sequenceFunctionPool = states, functions
            end
            select = CSelectUpdateMovementControllerProcess()
            select.sequenceFunctionPool, select.movementControllerContextPool = functions, movement
            run = CSequenceUpdateProcess(ids)
            run.sequenceFunctionPool, run.authoritySet = functions, authority
            animate = CSequenceAnimateProcess(ids)
            animate.sequenceFunctionPool, animate.playerAnimationPool = functions, animations
            arms = CSequenceAnimateArmsProcess(ids)
            arms.sequenceFunctionPool, arms.playerAnimationPool = functions, animations

            objects = CGameObjectManager()
            log = {}
            now = Time.FromSeconds(10)
            function stepQueue(q)
                functions:clear()
                advance[q]:update(list, ids, state, objects, 0.1, now)
            end
        )"),
                  "");
    }
};

TEST_F(SequenceProcesses, AContextChangeRebuildsAndTheQueuesRunInOrder)
{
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

} // namespace

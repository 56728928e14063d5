-- The six sequence processes over a two-object pool, called each step in a
-- step script's order, through one action-context change: both objects
-- take up "field" at the start, object 1 changes to "throw" at step 4.
-- Run by sequence_process_test.cpp over a scene with the globals state,
-- newPlayer (an initialised CPlayerAnimation) and sequenceObjects
-- (sequence_objects.lua) and the clips walk, turn, wave and nod.

local o = sequenceObjects({[0] = "updateFunctionPool", "animateFunctionPool", "armsFunctionPool"})
local ids, list, contexts, due, states = o.ids, o.list, o.contexts, o.due, o.states
local movement, players, guids = o.movement, o.players, o.guids
local mine, others, objects = o.mine, o.others, o.objects
local build, advance, select, animate, arms, run = o.build, o.advance, o.select, o.animate, o.arms, o.run

local start = Time.FromSeconds(100)
local now = start
local dt = 0.1
local log = {}
local function note(text) log[#log + 1] = text end

-- The actions: tables the entity manager holds under the context guid.
local field = {__type_id = 1}
function field:initSequenceContext(params, guid, id, object, st, objs, time)
    assert(time == now and st == state)
    note("field context " .. id .. params.tag)
end
function field:initSequence(sequence, params, id, animation, st, time)
    assert(animation == players[id], "the hook is given the player animation")
    assert(sequence.objectId == id)
    note("field sequence " .. id)
    sequence:update(st, {
        function(i, object, s, objs, stepDt, t, requests)
            note(string.format("update %d %s", i, requests == mine and "mine" or "others"))
        end,
        {CSequenceConditionTime(start + Time.FromSeconds(0.25)), function(i, object, s, objs, stepDt, t)
            assert(t == start + Time.FromSeconds(0.25), "the first point of a step runs at its condition's time")
            note("settled " .. i)
        end},
    })
    sequence:animate(st, {CSequenceFunctionAnimateCommand(animation:createBodyCommand("walk")),
                          CSequenceFunctionAnimateMovement()})
    sequence:animateArms(st, {CSequenceFunctionAnimateArmsCommand(animation:createBlendCommand("wave"))})
end

local throw = {__type_id = 1}
function throw:initSequence(sequence, params, id, animation, st)
    note("throw sequence " .. id)
    local turn = animation:createBodyCommand("turn")
    sequence:update(st, {function(i) note("throw " .. i) end})
    sequence:animate(st, {CSequenceFunctionAnimateCommand(turn),
                          {CSequenceConditionAnimationEnd(turn), CSequenceFunctionAnimateIdle("rest")}})
    sequence:animateArms(st, {function(a, t)
        assert(a == players[id] and t == now)
        a:stopBlendCommand(0)
    end})
end

local function setAction(id, action)
    local c = contexts:get(id)
    c:setAction(guids:alloc(), action, state)
    contexts:set(id, c)
end

-- One simulation step in the scripts' order.
local function step(tag)
    build:update(list, ids, {tag = tag}, state, objects, now)
    for q = 0, 2 do
        due[q]:clear()
        advance[q]:update(list, ids, state, objects, dt, now)
    end
    select:update(list, ids, state)
    run:update(list, state, objects, dt, now, mine, others)
    animate:update(list, state, dt, now)
    arms:update(list, state, dt, now)
    for id = 0, 1 do players[id]:update(dt, now) end
    now = now + Time.FromSeconds(dt)
end

local function expectLog(expected)
    local got = table.concat(log, ",")
    assert(got == expected, "\n  got:      " .. got .. "\n  expected: " .. expected)
    log = {}
end

local function show(id)
    local a = players[id]
    return string.format("%s/%s/%s", a:getBodyAnimName(), a:getBlendAnimName(), tostring(movement:get(id).update))
end

-- Step 1: both take up the action; everything unconditional falls due.
setAction(0, field)
setAction(1, field)
step("!")
expectLog("field context 0!,field sequence 0,field context 1!,field sequence 1,update 0 mine,update 1 others")
assert(show(0) == "walk/wave/true" and show(1) == "walk/wave/true", show(0) .. " " .. show(1))
assert(due[0]:get(0).count == 1 and due[1]:get(1).count == 2 and due[2]:get(0).count == 1)

-- Steps 2 and 3: nothing changes until the time point, which falls due in
-- the step that reaches it.
step("?")
expectLog("")
step("?")
expectLog("settled 0,settled 1")
assert(states:get(0):index(0) == 2 and states:get(1):index(1) == 2)

-- Step 4: object 1's context changes; object 0's does not.
setAction(1, throw)
step("#")
expectLog("throw sequence 1,throw 1")
assert(show(0) == "walk/wave/true", "no functions and an unchanged context keep the flag: " .. show(0))
assert(show(1) == "turn//false", "the new sequence starts again at its first points: " .. show(1))
assert(due[1]:get(0) == nil and due[1]:get(1).count == 1)

-- The turn ends: the idle point falls due in a later step.
for _ = 1, 6 do step("#") end
assert(states:get(1):index(1) == 2, "the idle point waits for the turn's end")
expectLog("")

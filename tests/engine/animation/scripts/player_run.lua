-- Four players driven as the game drives them: each made and initialised from
-- a script, a walk played and a turn queued behind it, an arm gesture executed
-- some steps in, the listeners registered; then one step a frame (update,
-- the listeners, the group kicked and synchronised). Run by
-- player_animation_run_test.cpp, which gives the globals
--   skeleton    the packed set (CAnimationSet)
--   jobs        the job manager (CJobManager)
--   sceneNodes  one CNode per player: the root of its copy of the skeleton model
--   dispatch    dispatch(player, owner, microseconds): the native event dispatch
--               at the end of a step, as the character animation calls it
--   digest      digest(...): feeds numbers and strings into the run's digest
-- and calls setup() once, step(i) for i = 0 .. 59, then finish().

local kStart = 100000000 -- microseconds
-- Steps of 1/40 s: whole microseconds, so the clips' ends and the turn's
-- start fall on step boundaries.
local kDt = 1 / 40

-- Where each player stands; the arm gesture starts three steps later for each.
local placings = {
    {position = vec2(0, 0), facing = vec2(0, 1)},
    {position = vec2(5, 0), facing = vec2(1, 0)},
    {position = vec2(-3, 4), facing = vec2(0, -1)},
    {position = vec2(2, -6), facing = vec2(-1, 0)},
}

players = {}
owners = {}
calls = {}
group = nil

local function record(i, a, kind, name, command, when, player, owner)
    assert(player == a, "the listener's fourth argument is the player animation")
    assert(owner == owners[i], "the listener's fifth argument is the owner")
    calls[#calls + 1] = {player = i, kind = kind, name = name, anim = command.anim,
                         at = Time.ToMicroseconds(when)}
    digest(i, kind, name, command.anim, Time.ToMicroseconds(when))
end

function setup()
    local provider = CAnimationProvider()
    provider:addAnimationSet(skeleton)
    local classes = CJointClassSet()
    classes:registerJointClass(skeleton, "arm")
    classes:setJointWeight(skeleton, "arm", "rightarm", 1)
    local controllers = CBodyAnimationControllerSet()
    group = CAnimationNetworkInstanceGroup(jobs)
    for i, placing in ipairs(placings) do
        local a = CPlayerAnimation()
        a:initialise("player" .. i, sceneNodes[i], placing.position, placing.facing, provider, nil, nil,
                     controllers, classes, 1.0)
        a:addToAnimationNetworkInstanceGroup(group)
        owners[i] = {id = i}
        a:registerAnimationEventListener(function(name, command, when, player, owner)
            record(i, a, "event", name, command, when, player, owner)
        end, "FootPlant")
        a:registerAnimationEventListener(function(name, command, when, player, owner)
            record(i, a, "event", name, command, when, player, owner)
        end, "release")
        a:registerOnceOffAnimationEventListener(function(name, command, when, player, owner)
            record(i, a, "once", name, command, when, player, owner)
        end, "pivot")
        a:registerOnceOffAnimationTimeListener(function(command, when, player, owner)
            record(i, a, "time", "", command, when, player, owner)
        end, 0.5)
        players[i] = a
    end
end

-- The step's start in microseconds.
function stepStart(i)
    return kStart + i * 25000
end

-- One frame; answers player 1's position, facing, body and blend clip names.
function step(i)
    local now = Time.FromMicroseconds(stepStart(i))
    for k, a in ipairs(players) do
        if i == 0 then
            a:playBodyCommand(a:createBodyCommand("walk"))
            a:queueBodyCommand(a:createBodyCommand("turn"))
        end
        if i == 10 + 3 * (k - 1) then
            a:executeBlendCommand(a:createBlendCommand("wave"))
        end
    end
    local first
    for k, a in ipairs(players) do
        local p, v, f = a:update(kDt, now)
        assert(v ~= nil, "a frame's step gives a velocity")
        digest(k, p.x, p.y, f.x, f.y, v.x, v.y)
        dispatch(a, owners[k], Time.ToMicroseconds(a.poseTime))
        if k == 1 then
            first = {p.x, p.y, f.x, f.y, a:getBodyAnimName(), a:getBlendAnimName()}
        end
    end
    group:kickInstanceProcessing()
    group:syncInstanceProcessing()
    return unpack(first)
end

function finish()
    for _, a in ipairs(players) do
        a:removeFromAnimationNetworkInstanceGroup(group)
    end
    group:kickInstanceProcessing()
    group:syncInstanceProcessing()
    assert(group:getInstanceCount() == 0)
    for _, a in ipairs(players) do
        a:dispose()
    end
    players, group = {}, nil
    collectgarbage()
    collectgarbage()
end

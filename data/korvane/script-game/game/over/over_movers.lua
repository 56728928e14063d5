-- The bodies the movement controller moves: a body sent to a ground point
-- gets a go-to command through a movement request applied to the over's
-- game state, the controller turns it into a movement state each frame
-- (its starts and turns from the fielders' units, its gaits through the
-- "Move" lean controller), and the bodies' animation process moves him by
-- his animation's root.
--
--     local OverMovers = import("game.over.over_movers").OverMovers
--     local movers = OverMovers.new(bodies, fielding, guid)
--                                    -- bodies: the over's OverIdles; guid(): a guid of the state's own
--     movers:send(id, target, speed, facing, now)  -- go to target at speed (m/s); facing: the
--                                    -- facing to arrive with, nil to face his way there
--     movers:step(now)               -- each frame, after the networks' sync, before the bodies' animation
--     movers:arrived(id)             -- true once he stands at his target, stopped
--     movers:planned(id, from, facing, target, arrival, cap, velocity)
--                                    -- the planner's seconds for the move (velocity: his at
--                                    -- `from`, nil standing)
--     movers:velocity(id)            -- his body's ground velocity
--     movers:release(id)             -- the over places him again
--
-- What a copy of the state must carry lives in the game state: the command
-- queues and their config, the command and state contexts, the desired
-- facings and velocities and the controllers' idle records. Positions,
-- velocities and attachments are the bodies' own records (bodyPositionPool
-- and its kin), which the animation process writes. The controllers' state
-- handles stay outside it: they name objects of this run.

local N = native
local class = import("core.foundation.class").class

OverMovers = class()

local kCapacity = 32
local kFrameSeconds = 1 / 60
-- Within this of his target he has arrived (the command's own stop is 0.2 m).
local kArrived = 0.25

local kInState = {
    {"movementCommandQueuePool", "CMovementCommandQueue"},
    {"predictedPosPool", "vec2"},
    {"moveTargetInfoPool", "CMoveTargetInfo"},
    {"obstaclePool", "CObstacle"},
    {"movementControllerContextPool", "CMovementControllerContext"},
    {"movementAttributesPool", "CMovementAttributes"},
    {"movementCommandContextPool", "CMovementCommandContext"},
    {"movementStateContextPool", "CMovementStateContext"},
    {"desiredFacingPool", "vec2"},
    {"desiredVelocityPool", "vec2"},
    {"idleSelectionContextPool", "CIdleSelectionContext"},
    {"idleAnimateChannelsPool", "CIdleAnimateChannels"},
}
-- The bodies' records the controller reads as its own.
local kBodyPools = {{"positionInfoPool", "bodyPositionPool"}, {"velocityInfoPool", "bodyVelocityPool"},
                    {"attachmentInfoPool", "bodyAttachmentPool"}}

local kPoolTypesReady = false

-- bodies: the over's OverIdles (the players' animations, their records);
-- fielding: its OverFielding (the movement records and config); guid: a
-- function answering a fresh guid of the state's guid manager (a command is
-- held in the state under its guid, beside the state's other objects).
function OverMovers:init(bodies, fielding, guid)
    if not kPoolTypesReady then
        for _, m in ipairs(kInState) do N.InitIdPoolType(N[m[2]]) end
        for _, T in ipairs({N.CMovementController, N.CMoveTargetInfo, N.CObstacle}) do N.InitIdPoolType(T) end
        kPoolTypesReady = true
    end
    self.bodies, self.fielding = bodies, fielding
    local state, ids = bodies.state, bodies.ids
    self.state, self.ids = state, ids
    local members = {}
    for _, m in ipairs(kInState) do
        local at = N.CGameEntityManager.allocFromGameState(N.CIdPool[N[m[2]]], kCapacity, state, m[1])
        N.CGameEntityManager.decorate(members, state, N.CIdPool[N[m[2]]], nil, m[1], at)
    end
    local at = N.CGameEntityManager.allocFromGameState(N.CMovementCommandQueueConfig, state,
                                                       "movementCommandQueueConfig")
    N.CGameEntityManager.decorate(members, state, N.CMovementCommandQueueConfig, nil, "queueConfig", at)
    self.members = members
    -- A request counts from the frame it is applied in.
    members.queueConfig(state).validityDelay = 0
    self.controllers = N.CIdPool[N.CMovementController](kCapacity)
    -- Each body's records, made whole: where he stands, still.
    for i = 1, bodies.all.count do
        local id = bodies.all:at(i)
        local p = bodies:bodyRecords("bodyPositionPool"):get(id)
        for _, m in ipairs(kInState) do
            local pool = members[m[1]](state)
            if m[1] == "predictedPosPool" then
                pool:insert(id, p.position, ids)
            elseif m[1] == "desiredFacingPool" then
                pool:insert(id, p.facing, ids)
            elseif m[1] == "desiredVelocityPool" then
                pool:insert(id, N.vec2(0, 0), ids)
            elseif m[1] == "movementControllerContextPool" then
                local c = N.CMovementControllerContext()
                c.update = true
                pool:insert(id, c, ids)
            elseif m[1] == "movementAttributesPool" then
                pool:insert(id, OverMovers.moving(fielding:movementOf(id)), ids)
            elseif m[1] == "movementCommandQueuePool" then
                pool:insert(id, N.CMovementCommandQueue(), ids)
            else
                pool:acquire(id, ids)
            end
        end
        self.controllers:insert(id, N.CMovementController(), ids)
    end
    -- The planner's movement config, with the gaits' unit for moving.
    local config = fielding:makeMovementConfig(true)
    self.config = config
    local p = N.CMovementControllerUpdateProcess()
    p.movementConfig, p.ballPosition = config, N.CBallPosition()
    p.playerAnimationPool, p.movementControllerPool = bodies.animations, self.controllers
    self.process = p
    -- Who moves (sent and not released), in the order sent; each one's goal.
    self.moving, self.goals = {}, {}
    self.guid = guid
    -- Wall seconds in the controller (its commands and steps) and in the
    -- planner's queries, for the speed figures only: they reach no state.
    self.clock, self.movementWall, self.plannerWall = N.CTimer(), 0, 0
end

-- A body's movement record for the controller: his own, with how he slows,
-- turns as he runs and starts (Scenario decision: no record holds these;
-- beyond the turn range he plays a turn, below it he leans round).
local kMoving = {deceleration = 6, deceleration_lowspeed = 4, start_face_playrate = 1, stop_playrate = 1,
                 idle_turnrate = 540, walk_turnrate = 360, jog_turnrate = 300, run_turnrate = 240,
                 sprint_turnrate = 200, idle_turn_playrate = 1, walk_turn_playrate = 1, jog_turn_playrate = 1,
                 run_turn_playrate = 1, sprint_turn_playrate = 1, idle_turnrange = 45, walk_turnrange = 90,
                 jog_turnrange = 90, run_turnrange = 100, sprint_turnrange = 100, max_turn_outspeed = 6}
local kMovingNames = {}
for name in pairs(kMoving) do kMovingNames[#kMovingNames + 1] = name end
table.sort(kMovingNames)

function OverMovers.moving(m)
    for _, name in ipairs(kMovingNames) do m[name] = kMoving[name] end
    return m
end

function OverMovers:pool(name) return self.members[name](self.state) end

-- Body id goes to `target` (a ground point) at `speed` m/s, stopping there
-- facing `facing`; from now his body is the controller's.
function OverMovers:send(id, target, speed, facing, now)
    local bodies = self.bodies
    bodies:sync()
    local started = self.clock:getElapsed()
    local from = bodies:bodyRecords("bodyPositionPool"):get(id)
    local command = N.CMoveToTarget(id, nil, target, from.position,
                                    N.safenormalize2(target - from.position, from.facing))
    command.stopAtTarget = true
    command.speed = speed
    if facing ~= nil then command.facing = facing end
    local requests = N.CRequestList()
    requests:add(N.CMovementRequest(id, self.guid(), command))
    N.CSimulation.applyRequests(requests, N.Time.FromMicroseconds(now), self.state, {}, nil, 0, false)
    requests:dispose()
    if self.goals[id] == nil then self.moving[#self.moving + 1] = id end
    self.goals[id] = {target = target, from = from.position, at = now}
    bodies:drive(id, true)
    self.movementWall = self.movementWall + self.clock:getElapsed() - started
end

-- One frame: the controller's step for each body it moves.
function OverMovers:step(now)
    if #self.moving == 0 then return end
    local started = self.clock:getElapsed()
    local p, list = self.process, N.CIdList(self.ids)
    for _, m in ipairs(kInState) do
        if m[1] ~= "movementCommandQueuePool" then p[m[1]] = self:pool(m[1]) end
    end
    for _, m in ipairs(kBodyPools) do p[m[1]] = self.bodies:bodyRecords(m[2]) end
    local predicted, positions = self:pool("predictedPosPool"), self.bodies:bodyRecords("bodyPositionPool")
    for _, id in ipairs(self.moving) do
        list:insert(id)
        -- Where he will be is where he is: no prediction pulls him.
        predicted:set(id, positions:get(id).position)
    end
    p:update(list, self.ids, {}, self.state, self.bodies.objects, kFrameSeconds, N.Time.FromMicroseconds(now))
    self.movementWall = self.movementWall + self.clock:getElapsed() - started
end

-- The locomotion planner's seconds for body id, at `from` facing `facing`
-- (moving at `velocity`, nil standing), to reach `target` moving at
-- `arrival` (a velocity), no faster than `cap` m/s: his movement record and
-- config as the controller moves him, and the fielders' motions and units.
function OverMovers:planned(id, from, facing, target, arrival, cap, velocity)
    local started = self.clock:getElapsed()
    local at = N.CPositionInfo()
    at:set(from, facing)
    local v = N.CVelocityInfo()
    if velocity ~= nil then v.velocity = velocity end
    local f = self.fielding
    local seconds = N.timeToReachAccurate(target, facing, arrival, 0, at, v,
                                          self:pool("movementAttributesPool"):get(id), self.config,
                                          N.CMovementStateContext(), f.motions, f.units, 1, cap)
    self.plannerWall = self.plannerWall + self.clock:getElapsed() - started
    return seconds
end

-- Body id's ground velocity, as his body moved in the last step.
function OverMovers:velocity(id) return self.bodies:bodyRecords("bodyVelocityPool"):get(id).velocity end

-- Where body id stands (ground point) and faces.
function OverMovers:position(id) return self.bodies:bodyRecords("bodyPositionPool"):get(id) end


-- He stands within kArrived of his goal, no longer moving (his body's
-- speed below kStill: the controller may still be turning him to face).
local kStill = 0.3
function OverMovers:arrived(id)
    local goal = self.goals[id]
    if goal == nil then return true end
    -- Read into records of its own: it is asked about every mover every frame.
    local scratch = self.scratch
    if scratch == nil then
        scratch = {position = N.CPositionInfo(), velocity = N.CVelocityInfo()}
        self.scratch = scratch
    end
    local at = self.bodies:bodyRecords("bodyPositionPool"):getInto(id, scratch.position).position
    local v = self.bodies:bodyRecords("bodyVelocityPool"):getInto(id, scratch.velocity).velocity
    return N.distance2(at, goal.target) <= kArrived and N.length2(v) <= kStill
end

-- The over places body id again: the controller lets him go.
function OverMovers:release(id)
    if self.goals[id] == nil then return end
    self.goals[id] = nil
    for n, other in ipairs(self.moving) do
        if other == id then table.remove(self.moving, n) break end
    end
    -- His controller starts afresh when he is next sent: the state it was
    -- in played a command his body no longer plays.
    local contexts = self:pool("movementStateContextPool")
    local context, c = contexts:get(id), self.controllers:get(id)
    c:reset(context)
    self.controllers:set(id, c)
    contexts:set(id, context)
    self.bodies:drive(id, false)
end

-- Lets go of the controllers' states before the pools go.
function OverMovers:dispose()
    for i = 1, self.bodies.all.count do
        local id = self.bodies.all:at(i)
        local c = self.controllers:get(id)
        c:reset(N.CMovementStateContext())
        self.controllers:set(id, c)
    end
    self.process = nil
end

-- The fielders of the scripted over (tests/game/rules/ball_over.lua), moved
-- by the movement controller's process on every simulation step: go-to
-- commands are queued in the game state through movement requests, the
-- controller turns them into movement states, and the player animation
-- process moves each fielder by his animation's root.
--
-- What a copy of the state must carry lives in the game state: the command
-- queues and their config, positions, velocities, the command and state
-- contexts, the desired facings and velocities, the idle records and the
-- controllers' flags. The player animations and the controllers' state
-- handles stay outside it: they name objects of this run (addresses and pool
-- slots) and are not part of what two runs compare.
--
-- Needs the globals of the movement controller's scene: sceneNode, provider,
-- motionBlob, unitBlob, controllers, config (a CMovementConfig) and
-- attributes (CMovementAttributes).

local kCapacity = 16
local kHandHeight, kHandReach = 1.2, 0.4

local inState = {
    {"movementCommandQueuePool", CMovementCommandQueue},
    {"positionInfoPool", CPositionInfo},
    {"velocityInfoPool", CVelocityInfo},
    {"predictedPosPool", vec2},
    {"moveTargetInfoPool", CMoveTargetInfo},
    {"obstaclePool", CObstacle},
    {"movementControllerContextPool", CMovementControllerContext},
    {"movementAttributesPool", CMovementAttributes},
    {"attachmentInfoPool", CAttachmentInfo},
    {"movementCommandContextPool", CMovementCommandContext},
    {"movementStateContextPool", CMovementStateContext},
    {"desiredFacingPool", vec2},
    {"desiredVelocityPool", vec2},
    {"idleSelectionContextPool", CIdleSelectionContext},
    {"idleAnimateChannelsPool", CIdleAnimateChannels},
}

local Fielding = {}
Fielding.__index = Fielding

-- A fielder's records made whole: where he stands, facing the batter.
local function fresh(name, place, facing)
    if name == "positionInfoPool" then
        local p = CPositionInfo()
        p:set(place, facing)
        return p
    elseif name == "predictedPosPool" then
        return place
    elseif name == "desiredFacingPool" then
        return facing
    elseif name == "desiredVelocityPool" then
        return vec2(0, 0)
    elseif name == "movementControllerContextPool" then
        local c = CMovementControllerContext()
        c.update = true
        return c
    elseif name == "movementAttributesPool" then
        return attributes
    elseif name == "movementCommandQueuePool" then
        return CMovementCommandQueue()
    end
    return nil
end

-- The fielders `places` (id -> ground position) in the game state `state`,
-- whose layout is not yet shared.
function newFielding(state, places)
    local self = setmetatable({state = state, members = {}, ids = CIdManager(), players = {}, gameObjects = {}, places = places, seen = {}}, Fielding)
    for _, T in ipairs({vec2, CPositionInfo, CVelocityInfo, CMoveTargetInfo, CObstacle, CMovementControllerContext,
                        CMovementAttributes, CAttachmentInfo, CMovementCommandContext, CMovementStateContext,
                        CPlayerAnimationRecord, CMovementController, CIdleSelectionContext, CIdleAnimateChannels,
                        CIKTargetInfo, CMovementCommandQueue}) do
        InitIdPoolType(T)
    end
    local order = {}
    for id in pairs(places) do order[#order + 1] = id end
    table.sort(order)
    local top = order[#order]
    for _ = 0, top do self.ids:allocateId(0) end
    self.list = CIdList(self.ids)
    for _, id in ipairs(order) do self.list:insert(id) end
    self.order = order

    for _, m in ipairs(inState) do
        local at = CGameEntityManager.allocFromGameState(CIdPool[m[2]], kCapacity, state, m[1])
        CGameEntityManager.decorate(self.members, state, CIdPool[m[2]], nil, m[1], at)
    end
    local at = CGameEntityManager.allocFromGameState(CMovementCommandQueueConfig, state, "movementCommandQueueConfig")
    CGameEntityManager.decorate(self.members, state, CMovementCommandQueueConfig, nil, "queueConfig", at)
    self.members.queueConfig(state).validityDelay = 1000

    local animations = CIdPool[CPlayerAnimationRecord](kCapacity)
    self.animations = animations
    self.controllers = CIdPool[CMovementController](kCapacity)
    local ik = CIdPool[CIKTargetInfo](kCapacity)
    self.objects = CGameObjectManager()
    local Object = {raiseEvent = function() end}
    Object.__index = Object
    for _, id in ipairs(order) do
        local place = places[id]
        -- Facing the batter's end.
        local facing = vec2(0, 1)
        local player = CPlayerAnimation()
        player:initialise("fielder" .. id, sceneNode, place, facing, provider, motionBlob, unitBlob, controllers,
                          CJointClassSet(), 1.0)
        self.players[id] = player
        animations:insert(id, player.record, self.ids)
        self.controllers:insert(id, CMovementController(), self.ids)
        ik:insert(id, CIKTargetInfo(), self.ids)
        for _, m in ipairs(inState) do
            local pool = self.members[m[1]](state)
            local value = fresh(m[1], place, facing)
            if value ~= nil then pool:insert(id, value, self.ids) else pool:acquire(id, self.ids) end
        end
        -- The manager holds the objects weakly: the fielding keeps them.
        local o = setmetatable({}, Object)
        CGameObject.init(o, id)
        self.objects:addGameObject(id, o)
        self.gameObjects[id] = o
    end

    self.process = CMovementControllerUpdateProcess()
    self.process.movementConfig = config
    self.process.ballPosition = CBallPosition()
    self.process.playerAnimationPool = animations
    self.process.movementControllerPool = self.controllers
    self.animate = CPlayerAnimationProcess(self.ids)
    self.animate.playerAnimationPool = animations
    self.animate.ikTargetInfoPool = ik
    return self
end

-- A pool of the game state, viewed afresh: a view dies when the block moves.
function Fielding:pool(name) return self.members[name](self.state) end

-- The processes read the state's pools through views taken for this step.
function Fielding:bind()
    for _, m in ipairs(inState) do
        if m[1] ~= "movementCommandQueuePool" then self.process[m[1]] = self:pool(m[1]) end
    end
    for _, name in ipairs({"positionInfoPool", "velocityInfoPool", "attachmentInfoPool"}) do
        self.animate[name] = self:pool(name)
    end
end

-- One simulation step of dt seconds ending at `now` (a Time).
function Fielding:step(now, dt)
    self:bind()
    -- Where each fielder will be is where he is: no prediction runs here.
    local predicted, positions = self:pool("predictedPosPool"), self:pool("positionInfoPool")
    for _, id in ipairs(self.order) do predicted:set(id, positions:get(id).position) end
    self.process:update(self.list, self.ids, {}, self.state, self.objects, dt, now)
    self.animate:update(self.list, self.objects, dt, now)
    for _, id in ipairs(self.order) do self.seen[self:stateName(id)] = true end
end

-- Sends fielder `id` to the ground point `target` from `now` (a Time),
-- under the command guid `guid`: a movement request applied to the state.
function Fielding:goTo(id, target, now, guid, stop)
    local from = self:position(id)
    local command = CMoveToTarget(id, nil, target, from, safenormalize2(target - from, self:facing(id)))
    command.stopAtTarget = stop ~= false
    local requests = CRequestList()
    requests:add(CMovementRequest(id, guid, command))
    CSimulation.applyRequests(requests, now, self.state, {}, nil, 0, false)
    requests:dispose()
end

function Fielding:position(id) return self:pool("positionInfoPool"):get(id).position end
function Fielding:facing(id) return self:pool("positionInfoPool"):get(id).facing end
function Fielding:stateName(id) return self.controllers:get(id):getCurrentMovementStateName() end

-- Where fielder `id` holds a ball: at chest height, a little ahead of him.
function Fielding:hand(id)
    local p, f = self:position(id), self:facing(id)
    return vec3(p.x + f.x * kHandReach, kHandHeight, p.y + f.y * kHandReach)
end

-- Lets go of the controllers' states before the pools go.
function Fielding:dispose()
    for _, id in ipairs(self.order) do
        local c = self.controllers:get(id)
        c:reset(CMovementStateContext())
        self.controllers:set(id, c)
    end
    self.process, self.animate = nil, nil
end

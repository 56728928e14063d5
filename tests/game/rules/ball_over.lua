-- An over of six deliveries, played the way the match scripts play the
-- ball's frame. Each delivery: the bowler holds the ball, releases it, it
-- flies and bounces; the batter hits it (the flight starts again from a
-- state this script makes); a fielder catches it, runs with it and throws it
-- back to the bowler. The ball entity records who holds the ball and each
-- disposal, the physics entity each disposal's state, and the two disposal
-- histories each release, hit and throw.
--
-- Needs delivery_scene.lua. newOver(state, hooks) builds the over in the
-- game state `state` (a CGameEntityManager whose layout is not yet shared);
-- over:frame() plays one display frame and answers true once the sixth
-- throw is back in the bowler's hand (or that of an earlier delivery, when
-- newOver is given how many to bowl). The optional hooks are called with
-- the ball object: jobsKicked(ball, now) after kickJobs, when the knowledge
-- jobs start; jobsWait() after the physics update, when they are waited
-- for; frameEnd(ball, now) at the end of the frame. With hooks.fielding
-- (tests/game/movement/scripts/over_fielders.lua) the fielders move: each
-- stands near where his delivery's shot comes down, is sent after the ball
-- once it is hit, catches it where he got to, and carries it in his hand
-- as he runs on before the throw; without it the carry is scripted.

local kFrame = 16667  -- a display frame, in microseconds
local kStep = 8333    -- a step of the 120 Hz simulation
local kStart = 1000000
local kInfoType = 7   -- the disposal tables' serialisable type

local BOWLER, BATTER = 1, 11
local FIELDERS = {3, 4, 5, 6, 7, 8}
-- Per delivery: the bowler's line (x of the release velocity) and the
-- bat's answer (the velocity the ball leaves the bat with).
local kLines = {0, 0.15, -0.1, 0.3, -0.25, 0.05}
local kShots = {vec3(-5, 6, -12), vec3(4, 5.5, -11), vec3(-2, 6.5, -14), vec3(6, 5, -9), vec3(-7, 5.5, -8),
                vec3(1, 7, -12)}
local kHitLine = 8.2       -- the batter meets the ball when it gets this far down the pitch
local kCatchHeight = 1.5   -- a fielder takes it on the way down below this
local kCarry = 300000      -- the fielder runs with it this long before throwing
local kThrowFlight = 600000
local kThrowTarget = vec3(0.3, 1.6, -9.5) -- the bowler's hands at the end of his follow-through
local kReleasePoint = vec3(0.02, 2.2, -8.5)

local kFielderOffset = vec2(1.5, 1) -- where each fielder stands from his shot's estimated catch
local kRetarget = 0.25     -- a fielder is sent again when the estimate moves this far

local function T(us) return Time.FromMicroseconds(us) end
local function us(t) return Time.ToMicroseconds(t) end

-- The first simulation step after `after` of a flight seeded at `seed`: a
-- catch falls on a step, so the simulation reaches it exactly.
local function stepAfter(seed, after)
    return seed + (math.floor((after - seed) / kStep) + 1) * kStep
end

-- Where a ball leaving `from` with velocity v comes down through the catch
-- height, on the ground (x, z), without the air's drag; one that never gets
-- that high is taken as it starts down from the top of its flight.
local function catchEstimate(from, v)
    local a, b, c = -4.905, v.y, from.y - kCatchHeight
    local d = b * b - 4 * a * c
    local t = math.max(b / 9.81, 0)
    if d >= 0 then t = math.max((-b - math.sqrt(d)) / (2 * a), 0) end
    return vec2(from.x + v.x * t, from.z + v.z * t)
end

-- Where each delivery's fielder stands at the start of the over.
function fieldingPlaces()
    local places = {}
    for n, f in ipairs(FIELDERS) do
        places[f] = catchEstimate(vec3(0, 0.2, kHitLine), kShots[n]) + kFielderOffset
    end
    return places
end

local Over = {}
Over.__index = Over

-- The ball object, made and set up in this one place.
local function makeBall(tasks)
    local ball = CBallObject()
    ball:initialise({ballPredictionTask = tasks.prediction, lowResBallPredictionTask = tasks.lowRes,
                     physicsSimulationTask = tasks.simulation, predictionBufferCapacity = 512,
                     predictionSimulationBufferCapacity = 512, lookAheadPerFrame = 0.1,
                     lowResLookAheadPerFrame = 0.2, pos = kReleasePoint, scale = 1,
                     majorDiameter = 0.072})
    return ball
end

-- A held ball goes where the holder's hand is: here the hand is the
-- script's, and the ball is put there before the frame.
local function placeInHand(ball, hand)
    ball:setTransform(hand, ball.orientation)
end

function newOver(state, hooks, deliveries)
    local self = setmetatable({state = state, hooks = hooks or {}, now = kStart, deliveries = {},
                               length = deliveries or 6}, Over)
    local members = {}
    for _, m in ipairs({{CGuidManager, "guids", 1}, {CPhysicsEntity, "physicsEntity"},
                        {CBallEntity, "ballEntity"}, {CPitchEntity, "pitchEntity"}}) do
        local at
        if m[3] then
            at = CGameEntityManager.allocFromGameState(m[1], m[3], state, m[2])
        else
            at = CGameEntityManager.allocFromGameState(m[1], state, m[2])
        end
        CGameEntityManager.decorate(members, state, m[1], nil, m[2], at)
    end
    self.members = members
    self:pitch().appliedDecayState = wornPitchDecay()

    local scene, params = makeDeliveryScene()
    self.scene = scene
    self.tasks = {simulation = CPhysicsSimulationTask(120, params), prediction = CBallPredictionTask(240),
                  lowRes = CBallPredictionTask(240)}
    self.tasks.simulation.priority = CPhysicsTask.PRIORITY_CRITICAL
    for _, k in ipairs({"simulation", "prediction", "lowRes"}) do scene.physicsProcess:addTask(self.tasks[k]) end
    self.ball = makeBall(self.tasks)
    self.bowling = CBowlingDisposalHistory()
    self.batting = CBattingDisposalHistory()
    assert(self:ballEntity():hasAuthority(1, state), "this machine flies the ball")
    self:startDelivery(1)
    return self
end

-- Views of the game state's records, taken afresh: a view dies when the block moves.
function Over:physics() return self.members.physicsEntity(self.state) end
function Over:ballEntity() return self.members.ballEntity(self.state) end
function Over:pitch() return self.members.pitchEntity(self.state) end
function Over:guids() return self.members.guids(self.state) end

function Over:dispose()
    if self.hooks.fielding then self.hooks.fielding:dispose() end
    for _, k in ipairs({"simulation", "prediction", "lowRes"}) do
        self.scene.physicsProcess:removeTask(self.tasks[k])
    end
    self.ball:dispose()
    self.scene:dispose()
end

-- A disposal: its state in the physics entity, its table in the ball entity.
function Over:recordDisposal(physicsState, by)
    local id = self:guids():alloc()
    local at = physicsState.time
    self:physics():addPhysicsState(id, physicsState, nil)
    assert(self:ballEntity():addDisposalInfo(id, {__type_id = kInfoType, disposalTime = at, objectId = by}, self.state))
    return id
end

-- An entry of a history, from the disposal's state.
local function fillEntry(entry, id, s, horizon)
    entry.id = id
    entry.time = s.time
    entry.endTime = s.time + T(horizon)
    entry.timeScale, entry.targetTimeScale = s.timeScale, s.targetTimeScale
    entry.targetTimeScaleChangeRate = s.targetTimeScaleChangeRate
    entry.ballPhysicsObject:copy(s:getObjectState("ball"))
    entry.ballParams:copy(s.ballState)
    return entry
end

-- The state a flight starts from: the ball's own, at `now`, leaving `from`
-- with velocity v and no spin.
function Over:flightFrom(now, from, v, kind)
    local s = CPhysicsState()
    s:copy(self.ball.physicsState)
    s.time = T(now)
    s.position = from
    s.velocity = v
    s.angularVelocity = vec3(0, 0, 0)
    s.ownerId = nil
    s.ballState.bounceCount = 0
    s.ballState.disposalType = kind
    return s
end

function Over:startDelivery(n)
    local d = {number = n, fielder = FIELDERS[n], phase = "held", carried = 0, carriedSingleSample = true,
               handGap = 0}
    self.deliveries[n] = d
    self.delivery = d
    d.start = self.now
    d.release = self.now + 50000
    -- The bowler at the top of his action: the ball is put in his hand and
    -- held still there until the release.
    self.ball:resetTo3(kReleasePoint, nil)
    if n == 1 then assert(self:ballEntity():setOwnerId(BOWLER, T(self.now), self.state)) end
end

-- What happens before the ball's frame at `now`.
function Over:direct(now)
    local d = self.delivery
    if d.phase == "held" and now >= d.release then
        local s = deliveryRelease(self.scene, T(d.release))
        s.velocity = vec3(kLines[d.number], -3.0, 33)
        d.releaseId = self:recordDisposal(s, BOWLER)
        local entry = fillEntry(CBallDisposalWithDegradationHistoryEntry(), d.number, s, 1500000)
        entry.pitchDecayState:copyFrom(self:pitch().appliedDecayState)
        entry.pitchCracksState:copyFrom(self:pitch().appliedCrackState)
        assert(self.bowling:pushHead(entry))
        d.phase = "bowled"
    elseif d.phase == "caught" then
        local hand
        if self.hooks.fielding then
            hand = self.hooks.fielding:hand(d.fielder)
        else
            hand = d.catchPoint + d.run * ((now - d.catchTime) * 1e-6)
        end
        if now - d.catchTime >= kCarry then
            local toTarget = kThrowTarget - hand
            local flight = kThrowFlight * 1e-6
            local v = toTarget / flight + vec3(0, 4.9 * flight, 0)
            placeInHand(self.ball, hand)
            d.throwTime = now
            d.throwId = self:recordDisposal(self:flightFrom(now, hand, v, "throw"), d.fielder)
            assert(self.batting:pushHead(fillEntry(CBallDisposalHistoryEntry(), 100 * d.number + 2,
                                                   self:physics():getPhysicsState(T(now)), 1000000)))
            d.receiveTime = stepAfter(now, now + kThrowFlight - kStep)
            d.phase = "thrown"
        else
            placeInHand(self.ball, hand)
            d.hand = hand
        end
    end
end

-- What the frame showed, and what it decides for the next one.
function Over:observe(now)
    local d = self.delivery
    local ball = self.ball
    if self.hooks.fielding and d.phase == "hit" and ball.velocity.z < 0 then self:chase(d, now) end
    for _, e in ball:iterCollisionEvents() do
        if e.colliderType == CPhysicsEnum.Ground then
            -- Each landing scuffs the ball.
            self:ballEntity().activeBallState:calculateDegradation(ball.orientation, vec3(1, 0, 0), 0.02)
        end
    end
    if d.phase == "bowled" and ball.pos3.z >= kHitLine then
        d.bouncesBeforeHit = ball:getBounceCount()
        d.hitTime = now
        d.hitId = self:recordDisposal(self:flightFrom(now, ball.pos3, kShots[d.number], "hitbat"), BATTER)
        assert(self.batting:pushHead(fillEntry(CBallDisposalHistoryEntry(), 100 * d.number + 1,
                                               self:physics():getPhysicsState(T(now)), 1500000)))
        d.phase = "hit"
    elseif d.phase == "hit" and now - d.hitTime > 200000 and ball.velocity.y < 0 and ball.height < kCatchHeight then
        -- Taken on the step after this frame's; the next frame flies the
        -- ball only up to it.
        d.catchTime = stepAfter(d.hitTime, now + 4000)
        assert(self:ballEntity():setOwnerId(d.fielder, T(d.catchTime), self.state))
        d.phase = "catching"
    elseif d.phase == "catching" then
        d.reachedAtCatch = us(ball.physicsState.time)
        d.catchPoint = ball.physicsState.position
        -- The fielder runs toward the bowler's end as he gets rid of it.
        local ground = (kThrowTarget - d.catchPoint):tovec2norm()
        d.run = vec3(ground.x, 0, ground.y) * 4
        local fielding = self.hooks.fielding
        if fielding then
            local at = fielding:position(d.fielder)
            local caught = vec2(d.catchPoint.x, d.catchPoint.z)
            d.fielderGap = distance2(at, caught)
            d.fielderStartGap = distance2(fielding.places[d.fielder], caught)
            fielding:goTo(d.fielder, at + ground * 6, T(now), self:guids():alloc())
        end
        d.phase = "caught"
    elseif d.phase == "caught" and d.hand then
        -- Carried: the simulated ball was driven to the hand, and each
        -- prediction holds one sample, where the simulated ball was.
        d.carried = d.carried + 1
        for _, ring in ipairs({ball:getBallTrajectory(), ball:getLowResBallTrajectory()}) do
            d.carriedSingleSample = d.carriedSingleSample and ring.sampleCount == 1
        end
        d.handGap = math.max(d.handGap, distance3(ball.physicsState.position, d.hand))
    elseif d.phase == "thrown" and now + kFrame >= d.receiveTime then
        assert(self:ballEntity():setOwnerId(BOWLER, T(d.receiveTime), self.state))
        d.phase = "received"
    elseif d.phase == "received" and now >= d.receiveTime + 100000 then
        d.degradation = self:ballEntity().activeBallState.degradation
        d.phase = "done"
        if d.number == self.length then return true end
        self:startDelivery(d.number + 1)
    end
    return false
end

-- The fielder goes where the ball in the air will come down, sent again
-- when that estimate moves.
function Over:chase(d, now)
    local at = catchEstimate(self.ball.pos3, self.ball.velocity)
    if not d.chasing or distance2(at, d.chasing) > kRetarget then
        d.chasing = at
        d.sent = (d.sent or 0) + 1
        self.hooks.fielding:goTo(d.fielder, at, T(now), self:guids():alloc())
    end
end

-- One display frame of the ball, in the order the frame needs.
function Over:frame()
    self.now = self.now + kFrame
    local now = self.now
    local hooks = self.hooks
    if hooks.fielding then
        -- The simulation's two steps of this frame.
        hooks.fielding:step(T(now - kStep), kStep * 1e-6)
        hooks.fielding:step(T(now), (kFrame - kStep) * 1e-6)
    end
    self:direct(now)
    local ball, physics, ballEntity = self.ball, self:physics(), self:ballEntity()
    ball:kickJobs(physics, ballEntity, self:pitch(), nil, T(now))
    if hooks.jobsKicked then hooks.jobsKicked(ball, now) end
    self.scene.physicsProcess:update()
    if hooks.jobsWait then hooks.jobsWait() end
    ball:applyJobResults(ballEntity)
    ball:updatePosition(physics, ballEntity, nil, 0, T(now))
    ball:advanceTail(T(now))
    local finished = self:observe(now)
    if hooks.frameEnd then hooks.frameEnd(ball, now) end
    return finished
end

-- One over, computer against computer, frame by frame: the bowler chooses
-- and releases each delivery, the ball flies, swings and bounces in the
-- physics scene, the batter plays a stroke (or leaves, or misses), the ball
-- is fielded and returned or reaches the boundary, the batters run, and the
-- umpire calls dead ball; the scorer (game.over.over_scorer) writes it into
-- the match state. Each event is one line to the given `say` function.
--
--     local OverPlay = import("game.over.over_play").OverPlay
--     local play = OverPlay.new(match, say, nil, library, overs)
--                       -- library: OverFielding.loadLibrary(), once ready(); overs: how
--                       -- many the innings plays (default 1; it ends early when ten are out)
--     repeat until play:frame()   -- true once the over's last ball is dead
--     play:dispose()
--
-- In lock-step, OverPlay.new(match, say, owns, library) makes the decisions of the
-- side it owns; play:advance() plays until a decision waits for the values
-- a solid package brings (play:deliver(values)), see OverPlay:uniforms;
-- play:lockstep(machine) does both through a lock-step machine's step.
--
-- The game state of the over (ball, physics and pitch entities, the runners)
-- lives in a lock-step simulation's solid state; play:digest() is its
-- SHA-256 with the scorecard's figures, taken after each delivery.
--
-- Where the game leaves a decision to its scripts and no record decides it
-- yet, this file decides from the records' own figures with the match's
-- seeded generator, and says so beside it ("Scenario decision").

local N = native
local class = import("core.foundation.class").class
local Scorer = import("game.over.over_scorer").Scorer
local OverFielding = import("game.over.over_fielding").OverFielding
local OverBowling = import("game.over.over_bowling").OverBowling
local OverBatting = import("game.over.over_batting").OverBatting
local OverStriker = import("game.over.over_striker").OverStriker
local OverIdles = import("game.over.over_idles").OverIdles
local OverBowler = import("game.over.over_bowler").OverBowler
local OverMovers = import("game.over.over_movers").OverMovers
local OverRunners = import("game.over.over_runners").OverRunners
local OverTakes = import("game.over.over_takes").OverTakes

OverPlay = class()

local kFrame = 16667        -- a display frame, in microseconds
local kStart = 1000000
local kInfoType = 7         -- the disposal tables' serialisable type
local kStumpsZ = 10.06      -- the striker's stumps
local kCreaseZ = 8.84       -- the striker's popping crease
local kBowlerCreaseZ = -8.84
local kHitLine = 8.3        -- the batter aims to meet the ball this far down the pitch
local kPassLine = 8.8       -- a ball this far down has passed the bat's reach
local kReadLine = 5.0       -- he has chosen his stroke and set his feet by here (Scenario decision)
local kKeeperZ = 12.0       -- the keeper takes a ball that gets this far
local kWideLine = 1.0       -- beyond this from middle stump at the crease, off side: wide
local kLegWideLine = 0.8    -- down the leg side, past the batter's pads: wide
local kBoundary = 65        -- the rope's radius about the pitch's middle
local kPitchLength = 20.12
local kReach = 1.2          -- a chaser within this of the point he ran for has reached it
-- Scenario decision: for the first second after the stroke the bowler is
-- still coming out of his follow-through, off balance, and gets his hands
-- only to a ball in the air that comes at his body (the catches at his
-- chest and waist), not to one a set fielder would stretch for (with every
-- catch his, every straight hit within a metre of him was a chance, and he
-- took one wicket in twelve). A skier he has run under he takes as anyone.
local kFollowThroughTime = 1000000
local kCatchFrom = 4        -- a catch is run for where the ball lands this far from the bat
local kLegalBalls = 6
OverPlay.kFollowThrough = N.vec2(2.2, -4.8)
OverPlay.kBowlerCreaseZ = kBowlerCreaseZ
local kAllOut = 10
-- The bowler's run-up (Scenario decision: no record holds a run-up's
-- length, the speed a bowler reaches his delivery stride at or the
-- stride's length): metres from his mark to where his back foot lands,
-- that speed (m/s), and the stride from back foot to front, by type.
local kRunUps = {Fast = {20, 7.0, 1.8}, FastMedium = {17, 6.5, 1.7}, Medium = {13, 6.0, 1.6},
                 OffSpin = {6, 4.0, 1.2}, LegSpin = {5, 3.5, 1.1}}
local kFootLine = 0.3       -- his feet land on the line of his hand
local kMarkFromCrease = 0.1 -- he measures his mark to land his heel this far behind the line
local kSpinners = {OffSpin = true, LegSpin = true}

-- The bowler's lines and lengths, as the bowling outcome numbers them
-- (game.over.over_bowling chooses them): lines 1 to 5 from wide of off to
-- wide down the leg side, lengths 1 to 3 full, good, short.
local kLineNames = {"wide of off stump", "outside off stump", "at the stumps", "on the legs",
                    "wide down the leg side"}
local kLengthNames = {"full", "good length", "short"}

local function T(us) return N.Time.FromMicroseconds(us) end

-- owns: in lock-step, the side whose decisions this machine makes
-- ("fielding" or "batting"); nil plays alone. library: the fielders'
-- movement library (OverFielding.loadLibrary), loaded.
-- setup: what a test configuration changes, nil for none: overstep (metres
-- every delivery's front foot lands further on), balls (deliveries played
-- before the play ends, whatever the over's count), pad (every ball full at
-- middle stump, the striker playing forward and missing with his front pad
-- in its line), charge (the striker advances at every ball, wide of off
-- stump, and is beaten), bye (every ball outside off stump, the striker
-- leaving it, the keeper missing it too), legbye (every ball full
-- on the legs, pitched outside leg stump, the striker playing forward and
-- missing with his front pad in its line, the keeper missing what comes
-- to him).
function OverPlay:init(match, say, owns, library, overs, setup)
    self.match = match
    self.setup = setup or {}
    self.overs = overs or 1
    self.overNumber = 1
    self.say = say or function() end
    -- Each side's decisions draw from its own generator: in lock-step a
    -- machine draws only for the side it owns (see OverPlay:uniforms).
    self.randoms = {fielding = N.Random(match.seed * 7919 + 17), batting = N.Random(match.seed * 104729 + 3)}
    self.now = kStart
    self.balls = {}
    self.legal = 0          -- this over's legal balls
    self.legalBalls = 0     -- the innings'
    self.digests = {}
    self.scorer = Scorer.new(match, self.say)

    -- The over's game state: the simulation's solid state.
    self.sim = N.CSimulation()
    local state = self.sim.solidState
    self.state = state
    local members = {}
    for _, m in ipairs({{N.CGuidManager, "guids", 1}, {N.CPhysicsEntity, "physicsEntity"},
                        {N.CBallEntity, "ballEntity"}, {N.CPitchEntity, "pitchEntity"},
                        {N.CRunnersEntity, "runners"}}) do
        local at
        if m[3] then
            at = N.CGameEntityManager.allocFromGameState(m[1], m[3], state, m[2])
        else
            at = N.CGameEntityManager.allocFromGameState(m[1], state, m[2])
        end
        N.CGameEntityManager.decorate(members, state, m[1], nil, m[2], at)
    end
    self.members = members
    local decay = N.CPitchDecayState()
    decay:resize(N.vec2(1.525, 10.06))
    decay:fill(match.pitchWear)
    self:pitch().appliedDecayState = decay

    self:makeScene()
    self.striker = OverStriker.new(self.scene, library.batBlob)
    self:makeKnowledge()
    self.fielders = {}
    self.runnerAt = {}
    for _, f in ipairs(match.fielders) do
        self.fielders[#self.fielders + 1] = {id = f.id, position = f.position, home = f.home, at = f.home}
    end
    -- Once he has bowled, the bowler fields from where his follow-through
    -- leaves him: off the pitch on the off side, 4 m past his crease
    -- (Scenario decision).
    self.fielders[#self.fielders + 1] = {id = match.state.activeBowlerAssetId, position = "Bowler",
                                         home = OverPlay.kFollowThrough, at = OverPlay.kFollowThrough}
    self.fielding = OverFielding.new(match, library, self.knowledge)
    self.bowlerType = match:bowlerOf(match.state.activeBowlerAssetId).type
    self.bowling = OverBowling.new(match, self.fielding, self.knowledge, self.fielders)
    self.batting = OverBatting.new(match, self.fielding)
    self.bodies = OverIdles.new(match, self.fielding, state, match.seed, self.ball, library.bodies)
    self.bowlerBody = OverBowler.new(self.bodies)
    self.movers = OverMovers.new(self.bodies, self.fielding, function() return self:guids():alloc() end)
    self.bodies.movers = self.movers
    local movers = self.movers
    self.runnerBodies = OverRunners.new(self.bodies, movers, function(...) return movers:planned(...) end)
    self.striker:takeBodies(self.bodies)
    self.takes = OverTakes.new(self.bodies)
    -- The fielders' moves under way: by body id, and in the order begun.
    self.moves, self.open = {}, {}
    if owns ~= nil then self.link = {owns = owns, inbox = {}, outbox = {}} end
end

-- Views of the game state's records, taken afresh: a view dies when the block moves.
function OverPlay:physics() return self.members.physicsEntity(self.state) end
function OverPlay:ballEntity() return self.members.ballEntity(self.state) end
function OverPlay:pitch() return self.members.pitchEntity(self.state) end
function OverPlay:guids() return self.members.guids(self.state) end
function OverPlay:runners() return self.members.runners(self.state) end

-- How far the ball's predictions run ahead each frame (seconds). Scenario
-- decision: at 0.1 s a frame a drive's path reaches the fielders only as
-- the ball nears them, so the selection sends the one nearest the bat; at
-- 0.5 s the path to the rope is known within a few frames of the stroke,
-- about a fielder's reaction time.
local kLookAhead, kLowResLookAhead = 0.5, 1.0
local kGroundDamping = 0.988 -- a 1/30 s step's, on the ground (see makeScene)
local kSimulationRate = 120   -- the ball's physics steps a second
-- A loose ball's roll is flown once, from when it goes loose, this far on
-- (seconds) at the simulation's step, into a ring of its own: the
-- predictions' rings hold about a second ahead, the batters' reckoning
-- (OverPlay:meets) needs the roll seconds on. Ten seconds hold the longest
-- reckoning begun a few seconds after the ball went loose; a rolling ball
-- writes a sample each step and another at each touch of the ground.
local kRollAhead = 10
local kRollCapacity = 4096
local kTasks = {"simulation", "prediction", "lowRes", "roll"}

-- The physics scene: the ball, the pitch's and the air's numbers, the
-- striker's stumps and bails; the weather's air density.
function OverPlay:makeScene()
    local scene = N.CPhysicsScene(N.CIdManager(), nil, nil)
    N.createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16, friction = 0.5,
                                      restitution = 0.5})
    local p = N.CPhysicsSceneParams()
    p.airMassDensity, p.ballDragCoefficient = 1.2, 0.45
    p.pitchWidth, p.pitchLength = 3.05, kPitchLength
    p.pitchFrictionPristine, p.pitchFrictionDegraded = 0.3, 0.6
    p.pitchRestitutionPristine, p.pitchRestitutionDegraded = 0.7, 0.5
    p.pitchMaxDegradation = 1
    p.groundFriction, p.groundRestitution = 0.5, 0.5
    -- Scenario decision: no record holds the outfield's rolling resistance.
    -- A damping of 0.988 a 1/30 s step keeps 70% of a rolling ball's speed a
    -- second, so a ball along the ground at v m/s rolls about 2.8 v metres: a
    -- drive at 25 m/s reaches the rope from the bat, a push at 8 m/s stops
    -- inside the ring.
    p.ballLinearDampingInAir, p.ballLinearDampingOnGround = 0.999, kGroundDamping
    p.swingStartSpeed, p.swingEndSpeed, p.swingAmount = 20, 35, 1.5
    p.minimumStumpDislodgementImpactSpeed, p.maximumStumpDislodgementImpactAngle = 5, 60
    scene.params = p
    for k = 0, 2 do
        scene:createStump(nil, 1, k, N.vec2((k - 1) * 0.1143, kStumpsZ), nil, 0.711, 0.2, 0.018, 0.3, 0.5)
    end
    for b = 0, 1 do scene:createBail(1, b, N.vec2(b * 0.11 - 0.055, kStumpsZ), nil, 0.72, 0.008, 0.11, 0.02, 0.3) end
    self.scene = scene
    self.tasks = {simulation = N.CPhysicsSimulationTask(kSimulationRate, p), prediction = N.CBallPredictionTask(240),
                  lowRes = N.CBallPredictionTask(240), roll = N.CBallPredictionTask(kSimulationRate)}
    self.tasks.simulation.priority = N.CPhysicsTask.PRIORITY_CRITICAL
    for _, k in ipairs(kTasks) do scene.physicsProcess:addTask(self.tasks[k]) end
    self.rollRing = N.CBallTrajectory(nil, kRollCapacity)
    local ball = N.CBallObject()
    ball:initialise({ballPredictionTask = self.tasks.prediction, lowResBallPredictionTask = self.tasks.lowRes,
                     physicsSimulationTask = self.tasks.simulation, predictionBufferCapacity = 512,
                     predictionSimulationBufferCapacity = 512, lookAheadPerFrame = kLookAhead,
                     lowResLookAheadPerFrame = kLowResLookAhead, pos = N.vec3(0.3, 2.2, -8.5), scale = 1,
                     majorDiameter = 0.072})
    self.ball = ball
end

-- The fielding side's knowledge of the ball, which the knowledge jobs
-- write on the job manager's workers every frame the ball is live: the
-- ball's path of up to 80 nodes and its crossings of the stumps.
function OverPlay:makeKnowledge()
    local config = N.CBallKnowledgeConfig()
    config.minimumDistancePerPathNode = 1
    config.maximumTimePerPathNode = 0.1
    config.stationaryThreshold = 0.1
    config.verySlowThreshold = 1
    config.veryFastThreshold = 20
    config.heldTime = 0.25
    config.minChestHeight = 0.5
    config.maxChestHeight = 1.8
    local field = N.CBoundaryConfig()
    field.boundaryLine = N.CEllipse(N.vec2(0, 0), kBoundary, kBoundary)
    field.pitchLength = kPitchLength
    -- The popping creases stand this far in front of the stumps.
    field.creaseLength = kStumpsZ - kCreaseZ
    local rules = N.CRuleDict()
    rules:set("strikerEnd", 1)
    local rings = N.CBallTrajectoryKnowledge()
    rings.isValid = true
    self.knowledge = {config = config, field = field, clock = N.CTimeKnowledge(), info = N.CBallInfo(),
                      rules = rules, rings = rings, physics = N.CPhysicsState(), path = N.CBallKnowledge(),
                      stumps = N.CBallStumpKnowledge(), jobs = N.getJobManager(), pushed = 0, wall = 0}
    self.knowledge.queue = self.knowledge.jobs:getDefaultJobQueue(0)
end

-- The frame's knowledge jobs, pushed once the ball's frame is done (the
-- rings do not change until the next one) and waited for.
function OverPlay:knowledgeJobs(now, disposalId, kind, disposalTime)
    local k = self.knowledge
    -- The jobs' wall time, for the speed figures only: it reaches no state.
    local stopwatch = N.CTimer()
    local ball = self.ball
    k.clock.time = T(now)
    k.clock.dt = kFrame * 1e-6
    local info = k.info
    info.disposalId = disposalId
    info.disposalType = kind
    info.disposalTime = T(disposalTime)
    info.position = N.vec2(ball.pos3.x, ball.pos3.z)
    info.height = ball.pos3.y
    k.physics:copy(ball.physicsState)
    k.trajectory = ball:getBallTrajectory()
    local manager = k.jobs
    local pathJob = manager:createJob()
    pathJob:bind("paBallKnowledge_job_")
    pathJob:addInputs({k.config, k.field, k.clock, info, k.rules, k.rings, ball:getBallTrajectory(),
                       ball:getLowResBallTrajectory(), k.physics, k.path})
    pathJob:addOutput(k.path)
    local stumpJob = manager:createJob()
    stumpJob:bind("paBallStumpKnowledge_job_")
    stumpJob:addInputs({k.field, k.clock, k.rules, info, k.rings, ball:getBallTrajectory(), k.stumps})
    stumpJob:addOutput(k.stumps)
    pathJob:push(k.queue, 1)
    stumpJob:push(k.queue, 1)
    -- The fielding side's knowledge and roles from the path they write,
    -- and of the batters' running: what it lays out that they do not read
    -- is laid out while they run.
    local d = self.delivery
    self.fielding:prepare(function(id) return self:fielderAt(id) end,
                          {runners = self:runners(), desiredRuns = self:desiredRuns(d), cleanHit = d.hitId ~= nil,
                           ballEntity = self:ballEntity()})
    -- Disposing waits by running ready jobs: the two take microseconds and
    -- a parked worker's wake far longer, so this thread takes what is left.
    manager:deleteJob(pathJob)
    manager:deleteJob(stumpJob)
    k.pushed = k.pushed + 2
    self.fielding:step(self.state)
    k.wall = k.wall + stopwatch:getElapsed()
end

-- A fielder's or a running batter's ground point and velocity for the
-- knowledge jobs; nil for one who is neither.
function OverPlay:fielderAt(id)
    for _, f in ipairs(self.fielders) do
        if f.id == id then return f.at, f.velocity end
    end
    local r = self.runnerAt[id]
    if r ~= nil then return r.at, r.velocity end
end

function OverPlay:dispose()
    self.bodies:sync()
    self.movers:dispose()
    self.bodies:dispose()
    self.fielding:dispose()
    self.striker:dispose()
    for _, k in ipairs(kTasks) do self.scene.physicsProcess:removeTask(self.tasks[k]) end
    self.ball:dispose()
    self.scene:dispose()
    self.sim:dispose()
end

-- A disposal: its state in the physics entity, its table in the ball entity.
function OverPlay:recordDisposal(physicsState, by)
    local id = self:guids():alloc()
    self:physics():addPhysicsState(id, physicsState, nil)
    assert(self:ballEntity():addDisposalInfo(id, {__type_id = kInfoType, disposalTime = physicsState.time,
                                                  objectId = by}, self.state))
    return id
end

-- The state a flight starts from: the ball's own at `now`, leaving `from`
-- with velocity v and the given spin.
function OverPlay:flightFrom(now, from, v, kind, spin)
    local s = N.CPhysicsState()
    if kind == "bowl" then self.scene:writeToPhysicsState(s) else s:copy(self.ball.physicsState) end
    s.time = T(now)
    s.position = from
    s.velocity = v
    s.angularVelocity = spin or N.vec3(0, 0, 0)
    s.ownerId = nil
    local b = s.ballState
    b.bounceCount = 0
    b.disposalType = kind
    if kind == "bowl" then
        b.enableDrag = true
        b.friction, b.restitution = 0.5, 0.5
        b.magnusScale = 0.02
    end
    return s
end

-- ---- the bowler -------------------------------------------------------------------------

function OverPlay:startDelivery()
    local ms = self.match.state
    local d = {number = #self.balls + 1, phase = "runup", start = self.now, bowler = ms.activeBowlerAssetId,
               striker = ms.strikerAssetId, nonStriker = ms.nonStrikerAssetId, bounces = 0, runs = 0, calls = {},
               signals = {}, movers = {}, goals = {}}
    self.balls[#self.balls + 1] = d
    self.delivery = d
    -- Where each umpire's body stands as the run-up starts, and his walk to it.
    d.umpiresAt, d.walks = {}, {}
    local u = self.fielding.umpire
    for i = 1, u.list.count do
        local id = u.list:at(i)
        d.umpiresAt[i] = {id = id, name = self.fielding.umpireOf[id].name, at = self.movers:position(id).position,
                          place = self.fielding:umpirePlace(id).position}
        if self.walks ~= nil and self.walks[id] ~= nil then d.walks[#d.walks + 1] = self.walks[id] end
    end
    self.walks = {}
    self.bodies:live(self.now, d)
    -- The bowler fields from his follow-through; the others stand where
    -- their bodies are, on their way back to their places or at them.
    for _, f in ipairs(self.fielders) do
        if f.position == "Bowler" then f.at, f.velocity, f.speed = f.home, nil, nil end
        f.onBody = nil
    end
    self.chaser = nil
    self.runnerAt = {}
    self.fielding:reset()
    self.striker:reset()
    self:runners():reset()
    self:chooseDelivery(d)
    self.ball:resetTo3(N.vec3(0.3, 2.2, -8.5), nil)
    assert(self:ballEntity():setOwnerId(d.bowler, T(self.now), self.state))
    self:runUp(d, self:uniforms("fielding", 1)[1])
end

-- The run-up from the bowler's mark at his type's speed (within 5% of it by
-- the draw u), then the delivery stride, aimed to land his front foot where
-- the delivery's choice decided (d.heelPast past the popping crease; the
-- test configuration's overstep further on). His body runs it
-- (game.over.over_bowler); the locomotion planner's time to where his back
-- foot lands stands beside the time his body took.
function OverPlay:runUp(d, u)
    local r = kRunUps[self.bowlerType]
    local speed = r[2] * (0.95 + 0.1 * u)
    local heel = kBowlerCreaseZ + d.heelPast + (self.setup.overstep or 0)
    d.mark = N.vec2(kFootLine, kBowlerCreaseZ - kMarkFromCrease - r[3] - r[1])
    d.backFoot = N.vec2(kFootLine, heel - r[3])
    d.aim = N.vec2(kFootLine, heel)
    d.planned = self.fielding:plannedTime(d.bowler, d.mark, N.vec2(0, 1), d.backFoot, N.vec2(0, speed), speed)
    assert(d.planned > 0 and d.planned < 60, "the planner gave the run-up no time it could take")
    d.strideTime = r[3] / speed
    self.bowlerBody:start(d, self.fielding.idOf[d.bowler], d.mark, speed, kSpinners[self.bowlerType] == true, d.aim,
                          self.now)
end

-- The front foot lands (d.frontFoot: his skeleton's foot joint there): a
-- no-ball unless some of it is behind the popping crease; the umpire at
-- the bowler's end calls it and signals.
function OverPlay:footFall(d)
    d.footDown = true
    d.noBall = d.frontFoot.y >= kBowlerCreaseZ
    if d.noBall then
        d.noBallCaller = self:umpireAt(-1)
        self:signal(d, d.noBallCaller, "NoBall")
    end
end

-- The name of the umpire at end e (-1 the bowler's, +1 square leg).
function OverPlay:umpireAt(e)
    local name = self.fielding:umpireAtEnd(e)
    assert(name ~= nil, "no umpire stands at end " .. tostring(e))
    return name
end

-- An umpire's signal, one of the rules' (native.EUmpireSignalTypes names).
function OverPlay:signal(d, umpire, what)
    assert(N.EUmpireSignalTypes[what] ~= nil, "no umpire signal is called " .. tostring(what))
    d.signals[#d.signals + 1] = {umpire = umpire, signal = what}
    self.bodies:signal(d, umpire, what, self.now)
end

-- What the umpires signal once the ball is dead and scored: a dismissal
-- (the square-leg umpire for a run out at the keeper's end), a wide, byes
-- or leg byes, a boundary.
function OverPlay:signalScore(d)
    if d.dismissal ~= nil and d.dismissal ~= 0 then
        -- The square-leg umpire judges what happens at the striker's end.
        local e = ((d.how == "run out" and d.throwEnd == "keeper") or d.how == "stumped") and 1 or -1
        self:signal(d, self:umpireAt(e), "Out")
    end
    if d.wide then self:signal(d, self:umpireAt(-1), "Wide") end
    if d.extrasKind == "bye" or d.extrasKind == "legbye" then
        self:signal(d, self:umpireAt(-1), d.extrasKind == "bye" and "Bye" or "LegBye")
    end
    if d.how == "boundary" then self:signal(d, self:umpireAt(-1), d.boundary == 6 and "Six" or "Four") end
    for _, s in ipairs(d.signals) do
        if s.signal ~= "NoBall" then self.say(string.format("    %s signals %s", s.umpire, s.signal)) end
    end
end

-- The bowler's choice through the field's influence map, the bowler heat
-- map of the striker's strokes and the bowling outcome (game.over.over_bowling).
function OverPlay:chooseDelivery(d)
    self.bowling:choose(d, self.now, self:uniforms("fielding", OverBowling.kDraws))
    -- The test configurations' deliveries: full at middle stump, wide of
    -- off stump to a batter coming down the pitch, outside off stump past
    -- a batter who misses it, or full on the legs at the pad; fair, on a
    -- straight seam.
    local setup = self.setup
    local aim = setup.pad and {0, 7.2} or setup.charge and {0.35, 6.5} or setup.bye and {0.8, 6.5}
                or setup.legbye and {-0.35, 7.2}
    if aim then
        d.line, d.length = setup.pad and 3 or setup.legbye and 4 or 2, 1
        d.zone = self.bowling:outcome(d):getBowlingZoneIndex(d.line, d.length)
        d.aimX, d.aimZ, d.heelPast, d.swing = aim[1], aim[2], -0.1, 0
    end
end

-- The release: the velocity that lands the ball on its aim, ignoring the
-- air (the scene's drag and swing then move it off it).
function OverPlay:release(d, now)
    local from = N.vec3(0.3, 2.2, -8.5)
    local t = (d.aimZ - from.z) / d.speed
    local v = N.ballLaunchVelocity(from, N.vec3(d.aimX, 0, d.aimZ), t)
    local s = self:flightFrom(now, from, v, "bowl", N.vec3(-30, 0, 0))
    s.ballState.swingDirection = d.swing
    d.releaseId = self:recordDisposal(s, d.bowler)
    d.releaseAt = now
    d.phase = "bowled"
    d.kmh = math.floor(d.speed * 3.6 + 0.5)
    d.label = string.format("%d.%d", self.scorer:overNumber(), self.legal + 1)
    self.say(string.format("%s %s to %s: %s, %s, %d km/h%s", d.label, self.match:name(d.bowler),
                           self.match:name(d.striker), kLengthNames[d.length], kLineNames[d.line], d.kmh,
                           d.noBall and string.format("; no-ball, called by %s: the front foot lands %.2f m past "
                                                      .. "the popping crease", d.noBallCaller,
                                                      d.frontFoot.y - kBowlerCreaseZ) or ""))
end

-- ---- the batter -------------------------------------------------------------------------

-- The stroke from the batting records (game.over.over_batting): its name,
-- the velocity he aims the ball to leave the bat with (nil for a leave)
-- and how his bat errs.
function OverPlay:chooseStroke(d, at, mustMiss)
    return self.batting:stroke(d, at, self.ball, self:uniforms("batting", OverBatting.kDraws), mustMiss)
end

-- Scenario decision: no record says when a batter comes down the pitch;
-- against spin he does so at a share kAdvanceShare of the balls (a draw of
-- his side's).
local kAdvanceShare = 1 / 30
local kSpin = {OffSpin = true, LegSpin = true}

-- The batter reads the ball as it comes: where it will reach the bat (its
-- trajectory record's crossing of the hit line), whether he comes down
-- the pitch, the stroke, his feet for it and his bat's swing through the
-- ball's line; his pads are in the ball's way if the bat misses it.
function OverPlay:read(d, now)
    local u = self:uniforms("batting", 4)
    d.advance = self.setup.charge or (kSpin[self.bowlerType] == true and u[1] < kAdvanceShare)
    -- Down the pitch he meets it further on.
    local hitLine = d.advance and kHitLine - OverStriker.kAdvance or kHitLine
    local trajectory = self.ball:getBallTrajectory()
    local through = trajectory:getTimeCrossedPlane(T(now), trajectory:getHeadTime(), N.vec3(0, 0, hitLine),
                                                   N.vec3(0, 0, 1))
    local at = through ~= nil and trajectory:getPos3At(through) or self.ball.pos3
    local velocity = through ~= nil and trajectory:getVelocity3At(through) or self.ball.velocity
    local setup = self.setup
    -- A batter beaten with his pad in the ball's line played outside it.
    local beaten = (setup.pad or setup.legbye) and "inside" or (setup.charge or setup.bye) and "outside" or nil
    local stroke, aim, err = self:chooseStroke(d, at, beaten)
    if setup.bye then stroke, aim = "leave", nil end
    d.stroke = stroke
    local record = self.batting.records[#self.batting.records]
    d.pitch = record.pitch
    -- Off the front foot to a ball of a good length or fuller.
    d.forward = setup.pad or setup.legbye or math.floor(record.grid / 6) <= 2
    if aim ~= nil then
        self.striker:swing(d, at, velocity, aim, err, through ~= nil and N.Time.ToMicroseconds(through) or now,
                           record.shot)
    end
    self.striker:play(d, self.fielding.idOf[d.striker], record.shot, now)
    d.padsUp = true
end

-- The bat met the ball (c, game.over.over_striker's contact): the ball
-- leaves it from where the contact puts it at `now`. A ball the bat
-- reaches is no wide; off anything but the face it is an edge.
function OverPlay:struck(d, c, now)
    d.atBat = c.ball
    d.wide, d.legal = false, not d.noBall
    if c.part ~= "face" then d.stroke = "edge" end
    self.batting:connected(true)
    -- Its direction on the ground for the watcher and the result (degrees,
    -- 0 straight down the ground, the off side positive): it reaches no state.
    d.angle = math.deg(math.atan2(c.velocity.x, -c.velocity.z))
    d.hitVelocity, d.hitAt = c.velocity, c.at
    d.contact = {what = "bat", part = c.part, point = c.point, bat = c}
    d.hitId = self:recordDisposal(self:flightFrom(now, c.at, c.velocity, "hitbat", c.spin), d.striker)
    d.hitTime = now
    d.bounces = 0
    d.phase = "hit"
end

-- The ball came off his pad: it flies on from the state the pad left it in
-- at `now`, a disposal of its own as a stroke's is, so that the
-- predictions (which fly the ball alone, through where his pads stood)
-- and the fielding knowledge over them follow where it went rather than
-- the delivery's path.
function OverPlay:deflected(d, now)
    local s = self.ball.physicsState
    d.padId = self:recordDisposal(self:flightFrom(now, s.position, s.velocity, "hitbatter", s.angularVelocity),
                                  d.striker)
    d.padTime = now
end

-- Where the ball's path, as its trajectory record has it now, crosses the
-- plane of the striker's stumps (x across, y height), or nil.
function OverPlay:pathAtStumps(now)
    local trajectory = self.ball:getBallTrajectory()
    local through = trajectory:getTimeCrossedPlane(T(now), trajectory:getHeadTime(), N.vec3(0, 0, kStumpsZ),
                                                   N.vec3(0, 0, 1))
    if through == nil then return nil end
    local p = trajectory:getPos3At(through)
    return N.vec2(p.x, p.y)
end

-- ---- the field --------------------------------------------------------------------------

-- The fielder who goes for the ball: the one whose controller the
-- behaviour stage chose to be "Chase" this frame, the primary fielder of
-- the side's fielder selection (the decision records choose him, and may
-- send another as the ball runs on). When the selection names no fielder
-- for half a second of the ball's path, the nearest to where the path ends
-- goes (Scenario decision, so that every ball ends; the delivery says so).
local kSelectionPatience = 500000

function OverPlay:chooseChaser(d, now)
    local catcher = self:catcher(d, now)
    if catcher ~= nil then return catcher, "catch" end
    local chosen = self.fielding:chaser()
    if chosen ~= nil then
        for _, f in ipairs(self.fielders) do
            if f.id == chosen then return f, "selection" end
        end
    end
    if self.chaser ~= nil or now - d.pathAt < kSelectionPatience then return self.chaser, d.chosenBy end
    local path = self.knowledge.path
    local last = path.length > 0 and path.path[path.length].position or self.ball.pos3
    local best, nearest
    for _, f in ipairs(self.fielders) do
        local gap = N.distance2(N.vec2(last.x, last.z), f.at)
        if nearest == nil or gap < nearest then best, nearest = f, gap end
    end
    return best, "scenario"
end

-- The fielder who goes for a catch: for a ball in the air that comes down
-- through his hands' height beyond kCatchFrom of the bat, the one nearest
-- where it does (Scenario decision: the selection plans the ball on
-- the ground, and no record plans a catch, so without this the fielder it
-- sends for where the ball will roll to stands under no skier); nil when
-- the ball has bounced, stays below his hands or comes down near the bat.
function OverPlay:catcher(d, now)
    if d.hitId == nil or d.bounces ~= 0 then return nil end
    local land, high = self:catchPoint(now)
    if not high or N.distance2(land, N.vec2(d.hitAt.x, d.hitAt.z)) <= kCatchFrom then return nil end
    local best, nearest
    for _, f in ipairs(self.fielders) do
        local gap = N.distance2(land, f.at)
        if nearest == nil or gap < nearest then best, nearest = f, gap end
    end
    return best
end

-- A running fielder's pace after one step of 1/rate s, as the batters
-- reckon it (OverPlay:meets): he gathers pace as his movement record says
-- (slower below its threshold), up to his sprint (the figures
-- OverFielding:paceOf gives).
local function paceAfter(speed, rate, top, accel, accelLow, threshold)
    return math.min(speed + (speed < threshold and accelLow or accel) / rate, top)
end

-- The chaser runs at the ball and takes it with his hands: from where he
-- stands he plays the gather or catch clip whose hand meets the ball at its
-- take event (game.over.over_takes), and has it when his hand's joint is
-- within reach of the ball as his skeleton is posed then (a catch when it
-- has not bounced since the bat); then he throws it to the end the runners
-- are coming to. The keeper takes a ball that passes the bat.
-- He stops this short of a ball he runs at (metres): his hands take it
-- ahead of his feet.
local kStandOff = 0.7
-- Scenario decision: a chase whose takes have all missed this long after
-- the ball went (microseconds) ends as it did before hands decided, the
-- ball his within kReach of his feet, so that every ball ends; the take's
-- record says so.
local kTakeLimit = 20000000
-- A chaser's goal that moves is sent to him again only once it is this far
-- (metres) from the point he runs for: every command is a request in the
-- game state and a fresh leg the controller plans anew, and the goal
-- shifts by centimetres a frame as the gather and the selection are
-- re-chosen; a point that moves less is within what his take makes up
-- (he plays the clip whose hand meets the ball from where he stands).
local kResend = 0.5
-- He stands at a point within this (metres), as an umpire stands at his place.
local kAtPlace = 0.3

function OverPlay:field(d, now)
    local f = self.chaser
    local ball = self.ball
    local p = ball.pos3
    local target = N.vec2(p.x, p.z)
    -- He runs to where his best gather meets the ball, else to where the
    -- selection says the ball will be fielded; once there, or without
    -- either point, at the ball (he keeps after it once he has reached
    -- the point, which may lag behind a ball that runs on).
    local gather = self.fielding:gatherOf(f.id)
    local goal = gather ~= nil and gather.at or self.fielding:fieldedPosition()
    -- A ball in the air that comes down beyond the bowler's reach: he runs
    -- to where the ball's trajectory record says it lands, to catch it
    -- (Scenario decision: the gathers and the interception knowledge plan
    -- a ball on the ground, and no record plans a catch).
    -- He waits under the ball where it comes down through his hands'
    -- height, kHands: at the bounce point itself it has passed the height
    -- he takes it at a metre or two before.
    local land = d.hitId ~= nil and d.bounces == 0 and self:catchPoint(now) or nil
    if land ~= nil and N.distance2(land, N.vec2(d.hitAt.x, d.hitAt.z)) > kCatchFrom then goal = land end
    d.goals[f.id] = d.goals[f.id] or goal
    if goal ~= nil and N.distance2(goal, f.at) < kReach then d.reachedGoal = true end
    if goal == nil or d.reachedGoal then goal = target end
    -- (see kTakeLimit)
    if now - (d.hitTime or d.looseTime) > kTakeLimit and N.distance2(f.at, target) <= kReach + kStandOff then
        self.takes:stop()
        self:hasBall(d, f, now, {fielder = f, clip = "none", joint = "none", by = "scenario", ball = p,
                                 gap = N.distance2(f.at, target), reach = kReach + kStandOff, taken = true})
        return
    end
    local take = self.takes:current()
    if take ~= nil then
        -- He plays his take where he stands.
        self.fielding:commit(f.id, T(math.max(take.due, now + kFrame)))
        return
    end
    -- He moves once he has read the stroke: his reaction time from his
    -- anticipation (Scenario decision: no record holds one; 0.45 s at no
    -- anticipation to 0.2 s at the most); then his body runs through the
    -- movement controller at his sprint (OverPlay:sendFielder).
    local waits = math.max((d.hitTime or d.looseTime) + math.floor(self:reactionTime(f.id) * 1e6) - now, 0)
    if waits == 0 and self:startTake(d, f, now) then return end
    -- At the ball itself he stops short of it, for his hands.
    local atBall = goal == target
    local gap = goal - f.at
    local dist = N.length2(gap)
    local room = atBall and math.max(dist - kStandOff, 0) or dist
    local top = self.fielding:paceOf(f.id)
    if waits == 0 and room > 0 then
        local aim = atBall and f.at + gap * (room / dist) or goal
        local m = self.moves[self:bodyOf(f)]
        if m == nil and room > kAtPlace or m ~= nil and (m.kind ~= "chase" or N.distance2(m.leg.target, aim) > kResend) then
            self:sendFielder(d, f, aim, top, "chase", now)
        end
    end
    -- He commits to meeting the ball when he gets there, at his top speed
    -- from here.
    self.fielding:commit(f.id, T(now + kFrame + waits + math.floor(room / top * 1e6)))
end

-- A ball this high (its centre, m) or rising or falling this fast (m/s) is in the air.
local kRolling, kRollingLift, kGravity = 0.05, 0.1, 9.81

-- Whether the ball is in the air since the bat: a chance when he takes it.
function OverPlay:aloft(d, p)
    return d.hitId ~= nil and d.bounces == 0 and p.y > 0.1
end

-- The take clip whose hand meets the ball from where he stands, started
-- when one does: the catches for a ball in the air since the bat (for the
-- bowler still in his follow-through, only one at his body), else the
-- gathers for the ball's pace along the ground.
function OverPlay:startTake(d, f, now)
    local ball = self.ball
    local p, v = ball.pos3, ball.velocity
    local ground = N.length2(N.vec2(v.x, v.z))
    -- Where the ball will be: along its velocity, falling while in the air
    -- (a quarter of a second ahead the air's drag and the ground's damping
    -- move it a few centimetres; a bounce on the way makes the take miss).
    local aloft = p.y > kRolling or math.abs(v.y) > kRollingLift
    local function ballAt(us)
        local t = (us - now) * 1e-6
        local y = aloft and p.y + v.y * t - 0.5 * kGravity * t * t or p.y
        return N.vec3(p.x + v.x * t, math.max(y, 0), p.z + v.z * t)
    end
    local kind = "gather"
    if self:aloft(d, p) then
        local recovering = f.position == "Bowler" and now - d.hitTime < kFollowThroughTime
        kind = recovering and "body" or "catch"
    end
    local id = self:bodyOf(f)
    -- Where his body is as the take begins ends his run there.
    local at, v = self.movers:position(id).position, self.movers:velocity(id)
    if self.takes:start(f, f.at, ballAt, now, kind, ground, kFrame) == nil then return false end
    local m = self.moves[id]
    if m ~= nil then self:endMove(m, now, "take", at, v) end
    -- The take's clip moves him now: the controller lets him go.
    self.movers:release(id)
    self.bodies:drive(id, true)
    return true
end

-- After the bodies' step: a take whose event fired, judged from his hands.
function OverPlay:settleTake(d, now)
    local t = self.takes:settle(self.ball, now)
    if t == nil then return end
    t.by = "hands"
    d.takes = d.takes or {}
    d.takes[#d.takes + 1] = t
    if t.taken then
        self:hasBall(d, t.fielder, now, t)
    else
        self.say(string.format("    %s (%s) plays %s and misses it by %.2f m", self.match:name(t.fielder.id),
                               t.fielder.position, t.clip, t.gap or -1))
    end
end

-- Fielder f has the ball (take t: his hand, or the scenario's stand-in).
function OverPlay:hasBall(d, f, now, t)
    local p = self.ball.pos3
    d.fielder = f
    d.take = t
    d.takenFrom, d.reach = t.gap, t.reach
    d.takenAt = now
    -- The decision that sent him: the selection record's primary as he takes it.
    d.primaryAtTake = self.fielding:primary()
    d.controllerAtTake = self.fielding:controllerOf(f.id)
    d.fielderChosenBy = d.chosenBy
    d.takenPoint = p
    if self:aloft(d, p) then
        -- A chance: taken when his reflex records say the ball crosses
        -- one of his planes where his hands take it, dropped when they
        -- name a plane it crosses elsewhere. Where they gave him no
        -- answer, the seeded generator stands in (Scenario decision: no
        -- catching skill is read yet).
        local reflex = self.fielding:reflexOf(f.id)
        d.reflex = reflex
        local taken
        if reflex ~= nil then
            taken = reflex.success
        else
            taken = self:uniforms("fielding", 1)[1] < 0.8
        end
        d.chance = taken and "held" or "dropped"
        if taken then
            d.caught = true
            self.say(string.format("    caught by %s (%s)%s", self.match:name(f.id), f.position,
                                   reflex and " with a reflex (" .. reflex.plane .. ")" or ""))
            self:deadBall(d, now, "caught")
            return
        end
        self.say(string.format("    %s (%s) drops it%s", self.match:name(f.id), f.position,
                               reflex and " (his reflex, " .. reflex.plane .. ", misses)" or ""))
    end
    -- On the ground he takes it with the best gather his records give.
    d.gather = self.fielding:gatherOf(f.id)
    assert(self:ballEntity():setOwnerId(f.id, T(now), self.state))
    self:throwIn(d, now, f)
end

-- The keeper's fielder record.
function OverPlay:keeper()
    for _, f in ipairs(self.fielders) do
        if f.position == "WicketKeeper" then return f end
    end
    error("the field has no keeper")
end

-- The keeper standing up (this close behind the stumps) breaks the wicket
-- with the ball in his gloves: his hands go from where his body has them
-- as he takes it to the bails at kGlovePace; the striker out of his
-- ground turns and makes it back kTurnBack after the ball beat him, at
-- kBackPace (Scenario decision: no record times either). He is stumped
-- when the bails come off before he is back, off any ball but a no-ball.
-- d.stumping keeps the times and where the gloves and the bails were.
local kKeeperUp = 2.5
local kKeeperTakes = 0.3  -- the ball reaches his gloves this far in front of him
local kGlovePace = 5.0
local kBails = N.vec3(0, 0.72, kStumpsZ)  -- the striker's end's bails, on the stumps' tops
local kTurnBack, kBackPace = 0.25, 3.0

function OverPlay:stumps(d, now, keeper)
    local up = keeper.at.y < kStumpsZ + kKeeperUp
    d.keeperUp = up
    -- His ground as his body stands as the keeper has the ball.
    self.striker:ground(d, self.fielding.idOf[d.striker])
    if not up or d.outOfGround == nil or d.noBall then return false end
    local id = self.fielding.idOf[keeper.id]
    local skeleton = self.bodies:posed(id)
    local gloves = (skeleton:getJointFrame("LeftHand").t + skeleton:getJointFrame("RightHand").t) * 0.5
    local broken = (now - d.passedAt) * 1e-6 + N.length3(kBails - gloves) / kGlovePace
    local back = kTurnBack + d.outOfGround / kBackPace
    d.stumping = {broken = broken, back = back, out = broken < back, keeper = keeper.id, gloves = gloves,
                  bails = kBails}
    self.say(string.format("    %s takes it and breaks the wicket: %s, %.2f m out of his ground",
                           self.match:name(keeper.id), broken < back and "stumped" or "he is back in time",
                           d.outOfGround))
    return broken < back
end

-- Whether the keeper takes a ball that has passed the bat, at `p`: where
-- its path reaches him (or, short of him, where it is) lies within his
-- reach across and below his jump. Standing back he has read the line
-- from the bowler's hand and goes across with it; standing up he has only
-- a lunge. Within his gloves' width of him he takes it; further across he
-- dives, and misses from one in ten at the gloves' edge to one in two at
-- full stretch (a draw of the fielding side's). Scenario decision: no
-- record holds a keeper's reach or his taking. A ball he does not take
-- runs on past him.
local kKeeperReach = {gloves = 0.6, back = 1.8, up = 1.0, height = 2.4, miss = {0.1, 0.5}}

function OverPlay:keeperTakes(d, keeper, p)
    local trajectory = self.ball:getBallTrajectory()
    local through = trajectory:getTimeCrossedPlane(T(self.now), trajectory:getHeadTime(),
                                                   N.vec3(0, 0, keeper.at.y), N.vec3(0, 0, 1))
    local at = through ~= nil and trajectory:getPos3At(through) or p
    local reach = keeper.at.y < kStumpsZ + kKeeperUp and kKeeperReach.up or kKeeperReach.back
    local gap = math.abs(at.x - keeper.at.x)
    d.keeperGap = gap
    -- The test configurations of byes and leg byes: he misses everything.
    if self.setup.bye or self.setup.legbye then return false end
    if gap > reach or at.y > kKeeperReach.height then return false end
    if gap <= kKeeperReach.gloves then return true end
    local stretch = (gap - kKeeperReach.gloves) / (reach - kKeeperReach.gloves)
    d.keeperDived = true
    return self:uniforms("fielding", 1)[1] >= N.lerp1(stretch, kKeeperReach.miss[1], kKeeperReach.miss[2])
end

-- A ball that beat the bat and the keeper, or came off the pad after a
-- shot, is live: the field chases it as it would a stroke, no catch off
-- it, and the batters may run: byes, or leg byes off the pad.
function OverPlay:loose(d, now, offPad)
    d.unstruck = offPad and "legbye" or "bye"
    d.looseAt, d.looseTime = self.ball.pos3, now
    -- Its roll from here, flown on the next frame's physics update before
    -- the batters first call: the ground as the ball meets it (bumps,
    -- friction, damping), the fielders and batters left out. The ring is
    -- emptied first: an earlier loose ball's roll would take its room.
    local s = self.ball.physicsState
    self.rollRing:reset(s.ballState.ddy)
    self.tasks.roll:initPhysicsState(s, nil, self.rollRing, nil, N.CBallPredictionTask.DEFAULT_PREDICTION_MASK)
    self.tasks.roll:setTargetHorizon(T(now + kRollAhead * 1000000))
    d.padsUp = false
    d.phase = "hit"
    if d.wide then self.say("    wide, called by the umpire") end
    self.say(offPad and "    off the pad, the ball runs on"
             or d.keeperDived and "    the keeper dives and misses it" or "    the ball beats the keeper")
end

-- ---- the fielders' bodies ---------------------------------------------------------------

-- Fielders walk in with the bowler and back to their places between balls
-- (Scenario decision: no record says how far or how fast; a tenth of his
-- way to the striker, a few steps at most, at a walk).
local kWalkIn, kWalkInShare, kWalkPace = 2.5, 0.1, 1.5
local kStriker = N.vec2(0, kCreaseZ)
-- Below this ground speed (m/s) his body is still, for the knowledge jobs.
local kStill = 0.05

-- Fielder record f's body (knowledge id).
function OverPlay:bodyOf(f) return self.fielding.idOf[f.id] end

-- Fielder f goes to `target` at `speed` m/s through the movement
-- controller, arriving facing `facing` (nil: his way there). A move is one
-- record on the delivery d, of a kind ("chase", "walkin", "walkback"): a
-- further command of the same kind is its next leg; another kind ends it.
-- Each leg keeps where his body was, its facing and velocity as the
-- command went, for the planner's time of that leg.
function OverPlay:sendFielder(d, f, target, speed, kind, now, facing)
    local id = self:bodyOf(f)
    local movers = self.movers
    local m = self.moves[id]
    local at, v = movers:position(id), movers:velocity(id)
    if m ~= nil and m.kind ~= kind then
        self:endMove(m, now, "cut", at.position, v)
        m = nil
    end
    if m == nil then
        -- A fresh move gets a fresh controller: one that has stood him at
        -- his last target takes no further command.
        movers:release(id)
        m = {id = f.id, body = id, kind = kind, from = at.position, facing = at.facing, start = now, legs = 0}
        self.moves[id] = m
        self.open[#self.open + 1] = m
        d.movers[#d.movers + 1] = m
    end
    -- A walk starts facing its way: he turns where he stands (the
    -- controller starts no body that walks away from where it faces).
    if kind ~= "chase" and N.length2(v) < kStill then
        at = self:faceWay(id, target)
        m.facing = at.facing
    end
    m.legs = m.legs + 1
    m.leg = {from = at.position, facing = at.facing, velocity = v, start = now, target = target, speed = speed,
             arrive = facing}
    m.ended = nil
    movers:send(id, target, speed, facing, now)
    f.onBody = true
end

-- Body id, standing, turns where he stands to face `target`; answers his
-- position record.
function OverPlay:faceWay(id, target)
    local bodies = self.bodies
    bodies:sync()
    local p = bodies:bodyRecords("bodyPositionPool"):get(id)
    return bodies:resetTo(id, p.position, N.safenormalize2(target - p.position, p.facing))
end

-- Move m ends `now` with his body at `at` moving at `v` (how: "arrived",
-- "take" or "cut"): the time his body took, and the locomotion planner's
-- for the move from standing where he set off, and for its last leg from
-- where and how he was moving when it was sent, to where he ended, at the
-- velocity he had there.
function OverPlay:endMove(m, now, how, at, v)
    local movers, leg = self.movers, m.leg
    m.to, m.ended, m.last = at, how, now
    m.took = (now - m.start) * 1e-6
    local way = m.to - m.from
    local facing = N.safenormalize2(way, m.facing)
    m.planned = movers:planned(m.body, m.from, facing, m.to, N.vec2(0, 0), leg.speed)
    leg.to, leg.ended, leg.took = at, how, (now - leg.start) * 1e-6
    leg.arrival = how == "take" and v or N.vec2(0, 0)
    leg.planned = movers:planned(m.body, leg.from, leg.facing, at, leg.arrival, leg.speed, leg.velocity)
    self.moves[m.body] = nil
    for n, other in ipairs(self.open) do
        if other == m then table.remove(self.open, n) break end
    end
end

-- Each frame before the play's decisions: every fielder whose body the
-- controller or his clips move stands where his body is (the bowler from
-- when he leaves his stride to chase; the over places the others), the
-- fielders walk in once the run-up's first step has placed every body, and
-- a move whose body has stopped at its target ends there, the over placing
-- him again. A fielder back at his place between balls idles again.
function OverPlay:followBodies(d, now)
    local movers = self.movers
    for _, m in ipairs({unpack(self.open)}) do
        if movers:arrived(m.body) then
            self:endMove(m, now, "arrived", movers:position(m.body).position, movers:velocity(m.body))
            -- The over places him there: a controller left holding a body
            -- that has arrived restarts its gait every few frames.
            movers:release(m.body)
            if m.kind == "walkback" and d.phase == "dead" then self.bodies:idle(m.body, d) end
        end
    end
    local driven, scratch = self.bodies.driven, self.scratch
    if scratch == nil then
        -- Records the frame's reads are copied into: every fielder is read every frame.
        scratch = {position = N.CPositionInfo(), velocity = N.CVelocityInfo()}
        self.scratch = scratch
    end
    local positions, velocities = self.bodies:bodyRecords("bodyPositionPool"), self.bodies:bodyRecords("bodyVelocityPool")
    for _, f in ipairs(self.fielders) do
        local id = self:bodyOf(f)
        if driven[id] and (f.position ~= "Bowler" or f.onBody) then
            f.at = positions:getInto(id, scratch.position).position
            local v = velocities:getInto(id, scratch.velocity).velocity
            local speed = N.length2(v)
            f.velocity, f.speed = speed > kStill and v or nil, speed
        end
    end
    -- Between balls no knowledge job places them: the bodies the over
    -- places stand where their records are.
    if d.phase == "runup" or d.phase == "dead" then
        self.fielding:place(function(id) return self:fielderAt(id) end)
    end
    if d.phase == "runup" and d.fieldAt == nil and now > d.start then self:walkIn(d, now) end
end

-- As the bowler runs in, every fielder but the keeper and the bowler walks
-- in towards the striker from his place; one not back at it yet walks on
-- back to it.
function OverPlay:walkIn(d, now)
    -- Where each stands as the run-up starts, and his place.
    d.fieldAt = {}
    for _, f in ipairs(self.fielders) do
        if f.position ~= "Bowler" then
            d.fieldAt[#d.fieldAt + 1] = {id = f.id, at = self.movers:position(self:bodyOf(f)).position, place = f.home}
        end
    end
    for _, f in ipairs(self.fielders) do
        local m = self.moves[self:bodyOf(f)]
        -- One still walking back to his place walks on to it.
        if f.position ~= "Bowler" and f.position ~= "WicketKeeper" and (m == nil or m.kind ~= "walkback") then
            local toStriker = kStriker - f.home
            local way = N.safenormalize2(toStriker, N.vec2(0, 1))
            local step = math.min(kWalkIn, N.length2(toStriker) * kWalkInShare)
            self:sendFielder(d, f, f.home + way * step, kWalkPace, "walkin", now, way)
        end
    end
end

-- The ball is dead: the moves still under way end where the bodies are;
-- unless the play has ended, every fielder away from his place (the
-- bowler goes to his mark with the next run-up) walks back to it. d: the
-- dead delivery, whose moves the walks are.
function OverPlay:walkBack(d, now)
    local movers = self.movers
    for _, m in ipairs({unpack(self.open)}) do
        self:endMove(m, now, "cut", movers:position(m.body).position, movers:velocity(m.body))
    end
    for _, f in ipairs(self.fielders) do
        local id = self:bodyOf(f)
        if f.position == "Bowler" or self.finished then
            movers:release(id)
            self.bodies:drive(id, false)
        else
            local at = movers:position(id).position
            if N.distance2(at, f.home) > kAtPlace then
                self.bodies:toMovement(id)
                -- He faces his way there; his idle turns him to the ball
                -- once he stands there.
                self:sendFielder(d, f, f.home, kWalkPace, "walkback", now)
            else
                movers:release(id)
                self.bodies:drive(id, false)
            end
        end
        f.onBody = nil
    end
end

-- Where a ball in the air comes down through the hands' height (a ground
-- point), from the trajectory record: the crossing of that height after
-- its highest point, else where it bounces; nil when it does neither.
local kHands = 1.4

function OverPlay:catchPoint(now)
    local trajectory = self.ball:getBallTrajectory()
    local bounce = trajectory:getNextBounceTime(T(now))
    if bounce == nil then return nil end
    local top = trajectory:getNextDescent(T(now)) or T(now)
    local through = trajectory:getTimeCrossedPlane(top, bounce, N.vec3(0, kHands, 0), N.vec3(0, 1, 0))
    if through ~= nil then return trajectory:getPos2At(through), true end
    return trajectory:getNextBouncePos(T(now)), false
end

-- A fielder's reaction time to a stroke, in seconds.
function OverPlay:reactionTime(id)
    -- The bowler, still in his follow-through, is the slowest to turn.
    if id == self.match.state.activeBowlerAssetId then return 0.5 end
    local a = self.match.attributes[id]
    return N.lerp1((a and a.anticipation or 50) / 99, 0.45, 0.2)
end

-- The fielder returns the ball as the return-throw choice rates the eight
-- throws (either end's stumps or its stump guard, urgent or not) against
-- the batters' running: the end, the target and the ground speed are its.
local kThrowTargets = {stumps = "at the stumps", guard = "to the stump guard"}

-- He takes the ball, sets himself and lets it go kRelease after he took
-- it: from a quarter of a second for a throw of 10 m or less to 0.55 s for
-- one of 50 m or more (Scenario decision: no record times a fielder's
-- release; the return knowledge the batters' call reads allows as much
-- before a throw leaves the hand, and a ball thrown the frame it was taken
-- came back up to half a second sooner than the call could know, which
-- ran out batters on close singles). The throw's end, target and speed
-- are chosen as he takes it; the ball waits in his hand.
local kRelease = {near = 10, far = 50, time = {0.25, 0.55}}
-- The throw's clip, the seconds into it of its "release" at play rate 1,
-- and the hand the ball leaves.
local kThrowClip, kThrowEvent, kThrowHand = "throw", 0.4, "RightHand"
local kReleaseGrace = 250000 -- microseconds

-- The seconds from his taking the ball to its leaving his hand, for a
-- throw of `length` metres.
function OverPlay:releaseTime(length)
    local share = math.min(math.max((length - kRelease.near) / (kRelease.far - kRelease.near), 0), 1)
    return N.lerp1(share, kRelease.time[1], kRelease.time[2])
end

-- The ground speed of the throw fielder `id` would make from `at`.
function OverPlay:throwSpeed(id, at) return self.fielding:returnThrow(id, at).speed end

function OverPlay:throwIn(d, now, f)
    local throw = self.fielding:returnThrow(f.id, f.at)
    local keeperEnd = throw.strikerEnd
    local target = keeperEnd and N.vec3(0, 1.2, kStumpsZ) or N.vec3(0, 1.2, -kStumpsZ)
    local from = N.vec3(f.at.x, 1.8, f.at.y)
    local flat = N.vec2(target.x - from.x, target.z - from.z)
    local length = N.length2(flat)
    if d.reckoned ~= nil and d.taken == nil then d.taken = self:reckonedAgainst(d.reckoned, now) end
    self.ball:resetTo3(from, nil)
    d.throwEnd = keeperEnd and "keeper" or "bowler"
    d.throwGuard = throw.guard
    d.throwTarget = throw.target
    d.throwFrom = length
    d.throwFlight = length / throw.speed + 0.1
    d.thrower, d.throwStart, d.throwTo = f.id, from, target
    d.letGo = now + math.floor(self:releaseTime(length) * 1e6)
    d.receiveAt = d.letGo + math.floor(d.throwFlight * 1e6)
    d.phase = "held"
    d.heldAt = now
    -- His body turns to where the throw goes and plays the throw, its pace
    -- steered so that its release falls when the ball is due to leave his
    -- hand; the over no longer places him.
    local id = self:bodyOf(f)
    self:listenForRelease(id)
    self:faceWay(id, N.vec2(target.x, target.z))
    self.bodies:drive(id, true)
    local player = self.bodies.players[id]
    d.throwBody, d.releaseFired = id, false
    d.throwCommand = player:createBodyCommand(kThrowClip, {playrate = kThrowEvent / self:releaseTime(length)})
    player:playBodyCommand(d.throwCommand)
    local how = d.gather and string.format("gathers it (%s, %s)", d.gather.unit, d.gather.animation) or "fields it"
    local struck = d.hitAt or d.looseAt
    self.say(string.format("    %s (%s) %s %d m from the bat and throws %s at the %s's end (%s, %s)",
                           self.match:name(f.id), f.position, how,
                           math.floor(N.distance2(f.at, N.vec2(struck.x, struck.z)) + 0.5),
                           kThrowTargets[throw.target], d.throwEnd, throw.urgent and "urgent" or "not urgent",
                           throw.outcome))
end

-- The throw clip's "release" on body id: the ball leaves his hand in the
-- frame it fires.
function OverPlay:listenForRelease(id)
    self.releasing = self.releasing or {}
    if self.releasing[id] then return end
    self.releasing[id] = true
    -- Called by the animation process with each release event of his body.
    self.bodies.players[id]:registerAnimationEventListener(function(name, command, time)
        local d = self.delivery
        if d ~= nil and d.throwBody == id and command ~= nil and command.anim == kThrowClip then d.releaseFired = true end
    end, "release")
end

-- After the bodies' step: the throw's release fired, the ball leaves from
-- where his throwing hand's joint is, posed for this frame (a clip that
-- gave none kReleaseGrace after it was due lets it go from where the hand
-- is then).
function OverPlay:settleThrow(d, now)
    if not d.releaseFired and now < d.letGo + kReleaseGrace then return end
    d.throwStart = self.bodies:jointAt(d.throwBody, kThrowHand)
    d.throwJoint = d.releaseFired and kThrowHand or "none"
    d.receiveAt = now + math.floor(d.throwFlight * 1e6)
    self:letGo(d, now)
end

-- The throw leaves his hand.
function OverPlay:letGo(d, now)
    local v = N.ballLaunchVelocity(d.throwStart, d.throwTo, d.throwFlight)
    d.throwId = self:recordDisposal(self:flightFrom(now, d.throwStart, v, "throw"), d.thrower)
    d.throwAt = now
    d.phase = "thrown"
end

-- When the throw that has reached its end breaks the wicket there, with
-- the batter running to it short of his crease: a throw to the stumps hits
-- them as it arrives or not (Scenario decision: no record holds a
-- fielder's aim; the chance falls from 0.32 within 10 m of the stumps to
-- 0.06 from 50 m, a draw of the fielding side's), and one caught over them
-- breaks the wicket kRemoveBails after it arrives (the keeper's or the
-- stump guard's hands to the bails); nil when neither. Whether he is out
-- is where his body is then (OverPlay:judgeRunOut).
local kSentBack = 0.15          -- the share of a run after which a batter cannot go back
local kRemoveBails = 0.35       -- seconds
local kDirectHit = {near = 10, far = 50, chance = {0.32, 0.06}}

function OverPlay:breaksTheWicket(d, now)
    if d.throwTarget ~= "stumps" then return now + math.floor(kRemoveBails * 1e6) end
    local from = math.min(math.max((d.throwFrom - kDirectHit.near) / (kDirectHit.far - kDirectHit.near), 0), 1)
    d.directHit = self:uniforms("fielding", 1)[1] < N.lerp1(from, kDirectHit.chance[1], kDirectHit.chance[2])
    return d.directHit and now or nil
end

-- The batter running to the end the ball is at (the keeper's: +z), his
-- knowledge id, or nil when neither runs there.
function OverPlay:runnerTo(d)
    local z = d.throwEnd == "keeper" and 1 or -1
    for _, id in ipairs(self.runnerBodies:ids()) do
        if self.runnerBodies.running[id].crease * z > 0 then return id end
    end
end

-- The wicket is broken at the end the ball is at: the batter running to it
-- is run out when his body is short of the popping crease then (his
-- leading foot, OverRunners:short). d.runOut keeps the judgement.
function OverPlay:judgeRunOut(d, now)
    local id = self:runnerTo(d)
    if id == nil then return false end
    local short, foot, joint = self.runnerBodies:short(id)
    local leg = self.runnerBodies.running[id]
    d.runOut = {id = id, short = short, foot = foot, joint = joint, crease = leg.crease, at = now,
                out = short > 0, direct = d.directHit == true}
    if short > 0 then d.out = self.fielding.matchIdOf[id] end
    return short > 0
end

-- ---- the runners ------------------------------------------------------------------------

-- The batters' call, re-made every frame the ball is live after the bat has
-- struck it, from the records the knowledge jobs wrote this frame: the
-- side's running (how soon both batters can make the next run's far
-- creases) against the ball's return knowledge (how soon the ball can be
-- back at each set of stumps, smoothed). At their creases they start a run
-- when both batters make it to both ends before the ball, by the margin;
-- reaching the far crease they turn when the same holds for the run after
-- it, else they stop there. A throw that arrives at the end a batter runs to
-- while he is short of it runs him out (OverPlay:observe).
-- Scenario decision: no record makes the call. Its margin covers what the
-- records do not see, a throw that beats its rated speed; the smoothed
-- return lags a ball running away from the field as much as one running
-- to it, and the fielder's reaction before he moves is his own, so 0.035 s
-- (at 0.5 s a ball to a ring fielder was never a single and dot balls
-- were seven in ten; once a fielder took time to let the ball go, 0.07 s
-- left no run out in 1,449 runs and catches 72% of the wickets; a throw
-- in flight counts from where it will land).
-- The return knowledge counts a fielder
-- committed to a collect as throwing from where he stands; the batters add
-- the time until that collect, which his committed-collect record holds.
local kCallMargin = 0.035
OverPlay.kCallMargin = kCallMargin
-- Turning for another run they keep more in hand (Scenario decision): the
-- fielder is on the ball by then and a throw beats a turn more often than
-- the records' return says; at the start's margin one turn in forty for a
-- second run ended in a run out.
local kTurnMargin = 0.2
OverPlay.kTurnMargin = kTurnMargin
local kOrdinals = {"second", "third", "fourth", "fifth", "sixth"}

-- The call for the next run ("start": from the creases, the one-run times;
-- "turn": at the crease they reach, the two-run times), kept in d.calls as
-- {kind, need (seconds to the striker's and the non-striker's crease), back
-- (the ball's smoothed return to each), wait (to the committed collect), go}.
function OverPlay:runningCall(d, now, kind)
    local team, stumps = self.fielding:teamRunning(), self.knowledge.stumps
    local need
    if kind == "turn" then
        need = {team.timeForTwoRunsToStrikerCrease, team.timeForTwoRunsToNonStrikerCrease}
    else
        need = {team.timeForOneRunToStrikerCrease, team.timeForOneRunToNonStrikerCrease}
    end
    local back = {stumps:getSmoothedReturnTime(N.CStump.StrikerEnd, T(now)),
                  stumps:getSmoothedReturnTime(N.CStump.NonStrikerEnd, T(now))}
    -- A throw in the hand or the air is back at its end when it lands
    -- there, and a ball held over the stumps is back already: the smoothed record lags
    -- both.
    if d.phase == "thrown" or d.phase == "held" then
        local at = d.throwEnd == "keeper" and 1 or 2
        back[at] = d.received ~= nil and 0 or math.min(back[at], (d.receiveAt - now) / 1e6)
    end
    -- The committed collect's time, or sooner the ball's own time to reach
    -- the fielder going for it, at its pace along the ground: a ball hit
    -- at a fielder is his before his plan says.
    local wait = self.fielding:committedWait(T(now))
    local chaser = self.chaser
    if chaser ~= nil and d.phase == "hit" then
        local v = self.ball.velocity
        local ground = math.max(N.length2(N.vec2(v.x, v.z)), 1)
        wait = math.min(wait, N.distance2(N.vec2(self.ball.pos3.x, self.ball.pos3.z), chaser.at) / ground)
    end
    -- A ball the bat did not strike is no stroke the records plan a return
    -- of: past the keeper they still hold the delivery's path, his to take
    -- (a return of nought). The batters call, off the pad as past the
    -- keeper, as soon as they see where it goes, reckoning for each fielder
    -- his run to where he meets the ball on its way, his release and the
    -- throw he would make from there, and the soonest.
    if d.unstruck ~= nil and d.phase == "hit" then
        back, wait = {math.huge, math.huge}, 0
        local path = self:rollPath(now)
        d.reckoned = d.reckoned or {at = now, path = path}
        for _, f in ipairs(self.fielders) do
            local run, at = self:meets(d, f, now, path)
            local speed = self:throwSpeed(f.id, at)
            for e, z in ipairs({kStumpsZ, -kStumpsZ}) do
                local length = N.distance2(at, N.vec2(0, z))
                back[e] = math.min(back[e], run + self:releaseTime(length) + length / speed + 0.1)
            end
        end
    end
    local margin = kind == "turn" and kTurnMargin or kCallMargin
    local go = need[1] + margin < back[1] + wait and need[2] + margin < back[2] + wait
    return {kind = kind, need = need, back = back, wait = wait, go = go, runTime = team.strikerTimeToCompleteOneRun}
end

-- The loose ball's ground point now and each 1/30 s on, up to kMeetLimit
-- seconds, as its roll (flown when it went loose) has it: what the batters
-- see of where it goes. Past the roll's last sample it lies where that
-- leaves it.
local kMeetLimit = 6
local kStepsPerSecond = 30

function OverPlay:rollPath(now)
    local ring, path = self.rollRing, {}
    local last = N.vec2(self.ball.pos3.x, self.ball.pos3.z)
    for step = 0, kMeetLimit * kStepsPerSecond do
        last = ring:getPos2At(T(now + math.floor(step * 1000000 / kStepsPerSecond))) or last
        path[step + 1] = last
    end
    return path
end

-- The batters' first reckoning of a loose ball (its path from when they
-- first called) against the ball as it is taken `now`, for the delivery's
-- record: the seconds since that call, where the path had the ball then
-- (between its 1/30 s points) and where the ball is. It reaches no state.
function OverPlay:reckonedAgainst(reckoned, now)
    local s = math.min((now - reckoned.at) * 1e-6 * kStepsPerSecond, kMeetLimit * kStepsPerSecond)
    local i = math.floor(s)
    local a = reckoned.path[i + 1]
    local b = reckoned.path[i + 2] or a
    local p = self.ball.pos3
    return {seconds = (now - reckoned.at) * 1e-6, reckoned = a + (b - a) * (s - i), actual = N.vec2(p.x, p.z)}
end

-- How soon the fielder f has the ball within kReach as it runs along
-- path (OverPlay:rollPath), while he waits out his reaction time from
-- when it went loose and then gathers pace to his sprint: seconds and the
-- ground point. Alike for a ball off the pad
-- and one past the keeper; steps are quotients and sums only (FMA).
function OverPlay:meets(d, f, now, path)
    local top, accel, accelLow, threshold = self.fielding:paceOf(f.id)
    local react = math.max(d.looseTime + math.floor(self:reactionTime(f.id) * 1e6) - now, 0) / 1e6
    local speed, covered = f.speed or 0, 0
    for step = 0, kMeetLimit * kStepsPerSecond do
        local at = path[step + 1]
        if N.distance2(at, f.at) - kReach <= covered or step == kMeetLimit * kStepsPerSecond then
            return step / kStepsPerSecond, at
        end
        if step / kStepsPerSecond >= react then
            speed = paceAfter(speed, kStepsPerSecond, top, accel, accelLow, threshold)
            covered = covered + speed / kStepsPerSecond
        end
    end
end

function OverPlay:run(d, now)
    local arrived = false
    local bodies = self.runnerBodies
    if d.running or d.runs > 0 or d.legs then
        bodies:step(d, now)
    end
    if d.running then
        -- A run is made once both batters' bodies are over the far creases.
        if not d.turning and bodies:made() then
            d.runs = d.runs + 1
            local r = self:runners()
            r.strikerCount, r.nonStrikerCount = d.runs, d.runs
            local call = self:runningCall(d, now, "turn")
            d.calls[#d.calls + 1] = call
            arrived = true
            if call.go then
                d.turning = true
                self.say(string.format("    they turn for a %s run", kOrdinals[d.runs] or "further"))
            else
                d.running = false
            end
        end
        -- Turned about, they set off on the next.
        if d.turning and bodies:ready() then
            d.turning = false
            d.runStart = now
            self:setOff(d, now)
        end
    end
    -- At their creases (the records have them there from the next frame
    -- after they stop): a refusal is kept until the next call that changes
    -- it, so the delivery records the last one.
    -- Scenario decision: a run starts only while the ball is still loose;
    -- once a fielder has it and the throw is in the air, batters at their
    -- creases stay there.
    if not d.running and not arrived and d.phase == "hit" then
        local call = self:runningCall(d, now, "start")
        local last = d.calls[#d.calls]
        if call.go then
            d.calls[#d.calls + 1] = call
            d.running, d.runStart = true, now
            -- The run takes the slower batter's complete run, as the records give it.
            d.runTime = math.max(call.runTime, self.fielding:teamRunning().nonStrikerTimeToCompleteOneRun)
            self:setOff(d, now)
        elseif last ~= nil and last.kind == "wait" then
            d.calls[#d.calls] = call
            call.kind = "wait"
        else
            call.kind = "wait"
            d.calls[#d.calls + 1] = call
        end
    end
    self:placeRunners(d)
end

-- Both batters' bodies set off on the next run, at the pace the records
-- give the slower one's complete run (Scenario decision: no record holds a
-- batter's running speed; the records' time for the run is over the
-- distance between the creases).
function OverPlay:setOff(d, now)
    local speed = 2 * kCreaseZ / d.runTime
    local ids = self.fielding.idOf
    self.runnerBodies:setOff(d, ids[d.striker], ids[d.nonStriker], speed, now)
end

-- The runs the batters want from the ball: those made and the one they are on.
function OverPlay:desiredRuns(d)
    return (d.runs or 0) + (d.running and 1 or 0)
end

-- Where the batters are on their run, for the fielding side's knowledge:
-- each on the line between the popping creases, the striker starting at
-- his (+z) end; on the first half of a run leaving the crease behind him,
-- then approaching the one ahead. The runners' record says so.
function OverPlay:placeRunners(d)
    local r = self:runners()
    local e = N.CStump
    local outward = d.runs % 2 == 0 -- the striker runs from his end to the bowler's
    local ids = self.fielding.idOf
    local positions = self.bodies:bodyRecords("bodyPositionPool")
    local velocities = self.bodies:bodyRecords("bodyVelocityPool")
    local at = positions:get(ids[d.striker]).position
    local z = at.y
    -- How far on the run is, by the striker's body between the creases.
    local frac = math.min(math.max((outward and kCreaseZ - z or z + kCreaseZ) / (2 * kCreaseZ), 0), 1)
    d.runnerProgress = d.running and frac or 0
    local state = not d.running and N.CRunnerState.AtCrease or frac < 0.5 and N.CRunnerState.Leaving
                  or N.CRunnerState.Approaching
    -- The crease each is at or safest at, and the one he left.
    local strikerAt = z > 0 and e.StrikerEnd or e.NonStrikerEnd
    local strikerFrom = outward and e.StrikerEnd or e.NonStrikerEnd
    local other = {[e.StrikerEnd] = e.NonStrikerEnd, [e.NonStrikerEnd] = e.StrikerEnd}
    r.strikerState, r.nonStrikerState = state, state
    r.strikerCrease, r.nonStrikerCrease = strikerAt, other[strikerAt]
    r.strikerLastCrease, r.nonStrikerLastCrease = strikerFrom, other[strikerFrom]
    self.runnerAt = {[d.striker] = {at = at, velocity = velocities:get(ids[d.striker]).velocity},
                     [d.nonStriker] = {at = positions:get(ids[d.nonStriker]).position,
                                       velocity = velocities:get(ids[d.nonStriker]).velocity}}
end

-- ---- the umpire -------------------------------------------------------------------------

-- The scenario says the ball is dead from what happened (Scenario
-- decision: no record decides when: a catch, the stumps broken, the ball
-- with the keeper or past him, at the rope, or returned); the umpires'
-- stage answers (game.over.over_fielding): the umpire whose controller
-- its flowchart makes "DeadBall" calls it, and the delivery keeps what
-- each umpire's records held before and after.
function OverPlay:deadBall(d, now, how)
    d.phase = "dead"
    d.dead = now
    d.how = how
    if how == "caught" then d.runs = 0 end
    if how == "run out" then
        -- The batter running to the end the ball reached is out
        -- (OverPlay:judgeRunOut named him); the runs completed stand.
        self.say(string.format("    run out: the throw beats %s to the %s's end", self.match:name(d.out),
                               d.throwEnd))
    end
    self.bowlerBody:stop()
    self.runnerBodies:stop()
    self.striker:stop()
    self.takes:stop()
    d.umpiresLive = self.fielding:umpires()
    local call = self.fielding:callDeadBall(self.state)
    assert(call ~= nil, "no umpire called dead ball")
    d.call, d.umpires = call, self.fielding:umpires()
    self.say(string.format("    dead ball, called by %s (%s)", call.name, call.place))
    self.scorer:score(d, self.ball)
    self:signalScore(d)
    self.bodies:deadBall(d, now)
    -- The bowler's record of the zone, which his next choice reads.
    self.bowling:bowled(d)
    -- A batter in for one out takes over the bowler's plan against him.
    local ms = self.match.state
    local batters = {ms.strikerAssetId, ms.nonStrikerAssetId}
    for n, id in ipairs(batters) do
        if id ~= d.striker and id ~= d.nonStriker then
            local other = batters[3 - n]
            self.bowling:batterIn(d.bowler, other == d.striker and d.nonStriker or d.striker, id, other)
        end
    end
    if d.legal then self.legal, self.legalBalls = self.legal + 1, self.legalBalls + 1 end
    self.digests[#self.digests + 1] = self:digest()
    local allOut = self.scorer.innings.wicketsTaken >= kAllOut
    if self.setup.balls ~= nil and #self.balls >= self.setup.balls then
        self.finished = true
    elseif self.legal >= kLegalBalls or allOut then
        if self.legal >= kLegalBalls then self.scorer:endOver(d) end
        if allOut or self.overNumber >= self.overs then
            self.finished = true
        else
            self:newOver()
        end
    end
    self:walkBack(d, now)
end

-- The next over: the next bowler of the turn takes the ball and the one
-- who bowled takes his place in the field, which is set for the new
-- bowler's type.
function OverPlay:newOver()
    self.overNumber = self.overNumber + 1
    self.legal = 0
    local match, ms = self.match, self.match.state
    local old, new = ms.activeBowlerAssetId, match:bowlerForOver(self.overNumber)
    for _, f in ipairs(match.fielders) do
        if f.id == new.id then f.id = old end
    end
    ms:setActiveBowlerAssetId(new.id)
    self.fielding:changeBowler(old, new.id)
    self.fielding:changeUmpireEnds()
    self.bowlerType = new.type
    match:placeField(new.type)
    for n, f in ipairs(match.fielders) do
        -- Each walks to his new place from where his body is (OverPlay:walkBack).
        self.fielders[n].id, self.fielders[n].home = f.id, f.home
    end
    self.fielders[#self.fielders].id = new.id
    self.bowling:setField(self.fielders)
    self.scorer:newOver()
end

-- ---- the sides' decisions ---------------------------------------------------------------

local kUnit = 16777216 -- a draw is a whole number below 2^24, read as a fraction of it

-- n draws of 0 to 1 for a decision of a side ("fielding" or "batting"). Alone
-- the over draws them from the side's generator. In lock-step (link set) the
-- machine that owns the side draws them and sends them, and every machine
-- waits (the play's coroutine yields) until they come back in a solid
-- package, so both machines take the same values at the same point.
function OverPlay:uniforms(side, n)
    local link = self.link
    local u = {}
    if link == nil then
        for i = 1, n do u[i] = self.randoms[side]:randomInteger(kUnit) / kUnit end
        return u
    end
    if link.owns == side then
        for i = 1, n do link.outbox[#link.outbox + 1] = self.randoms[side]:randomInteger(kUnit) end
    end
    while #link.inbox < n do coroutine.yield() end
    for i = 1, n do u[i] = table.remove(link.inbox, 1) / kUnit end
    return u
end

-- Lock-step: plays frames until a decision waits for its values or the over
-- ends; answers the draws to send (whole numbers) and whether it has ended.
function OverPlay:advance()
    if self.thread == nil then
        self.thread = coroutine.create(function() repeat until self:frame() end)
    end
    if coroutine.status(self.thread) ~= "dead" then
        local ok, err = coroutine.resume(self.thread)
        if not ok then error(err, 0) end
    end
    return self:takeDraws(), self:ended()
end

-- The over has ended: its last ball is dead and the umpires' signals of
-- it have been given.
function OverPlay:ended() return self.finished == true and self.bodies:quiet() ~= nil end

-- Lock-step: the draws the machine's decisions made since the last call.
function OverPlay:takeDraws()
    local out = self.link.outbox
    self.link.outbox = {}
    return out
end

-- Lock-step: the draws of a solid package, in order.
function OverPlay:deliver(values)
    for _, v in ipairs(values) do self.link.inbox[#self.link.inbox + 1] = v end
end

-- Lock-step through a machine (native.COverLockstepMachine, joined): sends
-- the draws in the machine's step and hands the play the draws of the
-- packages that became solid.
function OverPlay:exchange(machine, draws)
    for _, v in ipairs(draws) do machine:send(v) end
    machine:step()
    local values = {}
    local v = machine:takeDraw()
    while v ~= nil do
        values[#values + 1] = v
        v = machine:takeDraw()
    end
    self:deliver(values)
end

-- Lock-step: plays on to the next decision and exchanges its draws through
-- the machine; true once the over has ended.
function OverPlay:lockstep(machine)
    local draws, ended = self:advance()
    self:exchange(machine, draws)
    return ended
end

-- ---- the frame --------------------------------------------------------------------------

function OverPlay:direct(now)
    if self.delivery == nil then self:startDelivery() end
    local d = self.delivery
    if d.phase == "runup" then self.bowlerBody:direct(d, now) end
    if d.phase == "runup" and d.footDown and d.release ~= nil and now >= d.release then
        self:release(d, now)
    elseif d.phase == "dead" and not self.finished then
        -- The bowler runs in once the umpires have given their signals and
        -- stand at their places.
        local quiet = self.bodies:quiet()
        if quiet ~= nil and self:umpiresPlaced(now) and self:fieldersOnTheirWay(d, now)
           and now >= math.max(d.dead, quiet) + 500000 then
            self:startDelivery()
        end
    end
end

-- The bowler runs in only once each fielder walking back to his place is
-- on his way: moving towards it (he may first turn about), or there. One
-- whose body has not set off within kSetOffLimit does not hold the over up
-- (Scenario decision: no record says how long a bowler waits).
local kSetOffLimit = 3000000
local kOnHisWay = 0.5 -- m/s towards his place

function OverPlay:fieldersOnTheirWay(d, now)
    local movers = self.movers
    for _, m in ipairs(self.open) do
        if m.kind == "walkback" and now - m.start < kSetOffLimit then
            local at, v = movers:position(m.body).position, movers:velocity(m.body)
            local way = m.leg.target - at
            local dist = N.length2(way)
            if dist > kAtPlace and N.dot2(v, way) < kOnHisWay * dist then return false end
        end
    end
    return true
end

-- ---- the umpires' walks -----------------------------------------------------------------

-- An umpire walks to his place between balls at a walk (Scenario decision:
-- no record holds an umpire's pace), and is at it within this (metres).
local kUmpireWalk = 1.5
local kUmpireAt = 0.3
-- A walk that has not brought him there in this long (microseconds) is an
-- error: the controller lost him.
local kUmpireWalkLimit = 60000000

-- Each umpire away from his place walks to it (through the movement
-- controller), once his signals are given; true once both stand there,
-- released to the over. self.walks keeps each walk for the next delivery.
function OverPlay:umpiresPlaced(now)
    local u, movers = self.fielding.umpire, self.movers
    local placed = true
    self.walks = self.walks or {}
    for i = 1, u.list.count do
        local id = u.list:at(i)
        local place = self.fielding:umpirePlace(id)
        local walk = self.walks[id]
        if walk == nil then
            local at = movers:position(id).position
            if N.distance2(at, place.position) > kUmpireAt then
                self.bodies:toMovement(id)
                -- He faces his way there; the over turns him to the game once he stands there.
                movers:send(id, place.position, kUmpireWalk, nil, now)
                local way = N.safenormalize2(place.position - at, place.facing)
                walk = {id = id, name = self.fielding.umpireOf[id].name, from = at, to = place.position, start = now,
                        planned = movers:planned(id, at, way, place.position, way * kUmpireWalk, kUmpireWalk)}
                self.walks[id] = walk
            end
        end
        if walk ~= nil and walk.arrived == nil then
            if movers:arrived(id) then
                walk.arrived, walk.at = now, movers:position(id).position
                walk.took = (now - walk.start) * 1e-6
                movers:release(id)
            else
                assert(now - walk.start < kUmpireWalkLimit,
                       string.format("umpire %s never reached his place", walk.name))
                placed = false
            end
        end
    end
    return placed
end

function OverPlay:observe(now)
    local d = self.delivery
    local ball = self.ball
    local p = ball.pos3
    for _, e in ball:iterCollisionEvents() do
        if e.colliderType == N.CPhysicsEnum.Ground then
            d.bounces = d.bounces + 1
            self:ballEntity().activeBallState:calculateDegradation(ball.orientation, N.vec3(1, 0, 0), 0.02)
        elseif (e.colliderType == N.CPhysicsEnum.Stump or e.colliderType == N.CPhysicsEnum.Bail)
            and d.phase == "passed" then
            d.bowled = true
        elseif d.padsUp and d.padContact == nil and d.phase ~= "hit" and self.striker:padOf(e) ~= nil then
            d.padContact = {pad = self.striker:padOf(e), contactPosition = e.contactPosition,
                            collisionTime = e.collisionTime}
            d.padContact.shin = self.striker:shinOf(d.padContact.pad)
        end
    end
    if d.phase == "bowled" and d.stroke == nil and p.z >= kReadLine then self:read(d, now) end
    if d.phase == "bowled" and d.stroke ~= nil and (p.z >= kPassLine or d.padContact ~= nil) then
        d.atBat = p
        -- A ball is wide when it passes the crease beyond the off side's
        -- guide line or past where his pads stand on the leg side
        -- (Scenario decision: the lines' places), unless it strikes him.
        d.wide = (p.x > kWideLine or p.x < -kLegWideLine) and d.padContact == nil
        d.legal = not d.wide and not d.noBall
        if d.swung then
            d.stroke = "plays and misses"
            self.batting:connected(false)
        end
        self.say("    " .. d.stroke .. (d.advance and ", down the pitch" or ""))
        d.passedAt = now
        d.phase = "passed"
    end
    if (d.phase == "bowled" or d.phase == "passed") and d.padsUp and d.padContact == nil then
        d.atStumps = self:pathAtStumps(now)
    end
    if d.phase == "passed" and d.padContact ~= nil and d.lbw == nil then
        d.padsUp = false
        -- A ball that strikes him is no wide.
        d.wide, d.legal = false, not d.noBall
        local c = d.padContact
        d.contact = {what = "pad", part = c.pad, point = c.contactPosition}
        local lbw = self.striker:judge(d, c, c.pad, self.fielding.idOf[d.striker])
        self.say(string.format("    it strikes the %s pad; the fielders appeal for lbw: %s", c.pad:sub(1, -4),
                               lbw.out and "out" or "not out"))
        if lbw.out then
            self:deadBall(d, now, "lbw")
            return
        end
        self:deflected(d, now)
    end
    if d.phase == "passed" then
        local keeper = self:keeper()
        local takeZ = math.min(kKeeperZ, keeper.at.y - kKeeperTakes)
        -- Off the pad the batters may run only when he offered a shot (the
        -- laws' leg bye; no stroke here is an evasion).
        local offPad = d.padContact ~= nil
        local mayRun = not offPad or d.lbw.shot
        if d.bowled then
            self.say("    bowled: the ball hits the stumps")
            self:deadBall(d, now, "bowled")
        elseif p.z >= takeZ or (ball.velocity.z < 1 and p.z > kCreaseZ and not (offPad and mayRun)) then
            if mayRun and not self:keeperTakes(d, keeper, p) then
                self:loose(d, now, offPad)
                return
            end
            assert(self:ballEntity():setOwnerId(self.match.state.keeperAssetId, T(now), self.state))
            if d.wide then self.say("    wide, called by the umpire") end
            if self:stumps(d, now, keeper) then
                self:deadBall(d, now, "stumped")
            else
                self:deadBall(d, now, "keeper")
            end
        elseif offPad and mayRun and ball.velocity.z < 1 then
            -- Off the pad away from the keeper, after a shot: loose.
            self:loose(d, now, true)
            return
        elseif offPad and N.length3(ball.velocity) < 1 then
            -- Off the pad with no shot offered, the ball stops short of the
            -- keeper: dead where it lies, no leg bye.
            self:deadBall(d, now, "padded")
        end
    elseif d.phase == "hit" and self.chaser == nil then
        self:run(d, now)
        -- The stroke's path, once the knowledge job has it, and the fielder
        -- selection over it decide the chase.
        local path = self.knowledge.path
        -- (A ball past the bat keeps its delivery's path only while it
        -- comes on to the keeper: its chase goes on without it.)
        -- A ball off the pad may have none to begin with.
        if d.unstruck ~= nil then d.pathAt = d.pathAt or now end
        local over = d.hitId or d.padId or d.releaseId
        if (path.length > 0 and path.disposalId == over) or (d.unstruck and d.pathAt) then
            d.pathAt = d.pathAt or now
            local chaser, by = self:chooseChaser(d, now)
            if chaser ~= nil then
                self.chaser, d.chosenBy = chaser, by
                self.say(string.format("    %s, towards %s; %s goes for it (%s); the field expects %s",
                                       d.unstruck and "loose" or d.stroke,
                                       chaser.position, self.match:name(chaser.id),
                                       by == "selection" and "the fielder selection" or by == "catch" and "under it, for the catch" or "nearest, the scenario's choice",
                                       self.fielding:expects()))
            end
        end
    elseif d.phase == "hit" then
        self:run(d, now)
        -- The selection may send another fielder as the ball runs on.
        local chaser, by = self:chooseChaser(d, now)
        -- Not while the one who goes plays his take.
        if chaser ~= self.chaser and self.takes:current() == nil then
            self.chaser, d.chosenBy, d.reachedGoal = chaser, by, nil
            self.say(string.format("    the fielder selection sends %s (%s) instead", self.match:name(chaser.id),
                                   chaser.position))
        end
        if N.length2(N.vec2(p.x, p.z)) >= kBoundary then
            -- Six only off the bat, before it bounces.
            d.boundary = d.hitId ~= nil and d.bounces == 0 and 6 or 4
            self.say(string.format("    %s: the ball reaches the rope", d.boundary == 6 and "six" or "four"))
            self:deadBall(d, now, "boundary")
        else
            self:field(d, now)
        end
    elseif d.phase == "held" then
        self:run(d, now)
    elseif d.phase == "thrown" then
        self:run(d, now)
        if d.received == nil and now >= d.receiveAt then
            local holder = d.throwGuard or (d.throwEnd == "keeper" and self.match.state.keeperAssetId or d.bowler)
            assert(self:ballEntity():setOwnerId(holder, T(now), self.state))
            d.received = now
            if d.running and not d.turning and d.runnerProgress <= kSentBack then
                -- Just set off: they go back to their creases.
                d.running, d.runnerProgress = false, 0
                self.runnerBodies:goBack(d, now)
                self:placeRunners(d)
            elseif d.running and self:runnerTo(d) ~= nil and self.runnerBodies:short(self:runnerTo(d)) > 0 then
                d.bailsOff = self:breaksTheWicket(d, now)
            end
        end
        if d.bailsOff ~= nil and now >= d.bailsOff and d.runOut == nil then
            if self:judgeRunOut(d, now) then
                self:deadBall(d, now, "run out")
                return
            end
        end
        -- The ball is back: dead once the batters have made their ground
        -- (they turn for no further run with the ball held).
        if d.received ~= nil and not d.running and (d.bailsOff == nil or d.runOut ~= nil) then
            self:deadBall(d, now, "returned")
        end
    end
end

-- One display frame, in the order the ball's frame needs. True once the
-- over's last ball is dead.
function OverPlay:frame()
    self.now = self.now + kFrame
    local now = self.now
    self:direct(now)
    local d = self.delivery
    self:followBodies(d, now)
    -- The swinging bat against the ball's path over this frame, before it flies it.
    if d.phase == "bowled" and d.swung and d.padContact == nil then
        local c = self.striker:sweep(self.ball, now)
        if c ~= nil then self:struck(d, c, now) end
    end
    local ball, physics, ballEntity = self.ball, self:physics(), self:ballEntity()
    self.striker:update(self.fielding.idOf[d.striker], d.padsUp == true and (d.phase == "bowled" or d.phase == "passed"))
    -- Wall time of the ball's physics, for the speed figures only.
    local stopwatch = N.CTimer()
    ball:kickJobs(physics, ballEntity, self:pitch(), nil, T(now))
    self.scene.physicsProcess:update()
    ball:applyJobResults(ballEntity)
    ball:updatePosition(physics, ballEntity, nil, 0, T(now))
    ball:advanceTail(T(now))
    self.physicsWall = (self.physicsWall or 0) + stopwatch:getElapsed()
    if d.phase ~= "dead" and d.phase ~= "runup" then
        local kind = d.throwId and "throw" or d.hitId and "hitbat" or d.padId and "hitbatter" or "bowl"
        self:knowledgeJobs(now, d.throwId or d.hitId or d.padId or d.releaseId, kind,
                           d.throwAt or d.hitTime or d.padTime or d.releaseAt)
        self:observe(now)
    end
    self.striker:steer(now)
    self.bodies:step(d, now)
    self.striker:settle(d, now)
    -- His feet as his body has them while the ball comes to him.
    if d.stroke ~= nil and (d.phase == "bowled" or d.phase == "passed") then
        self.striker:ground(d, self.fielding.idOf[d.striker])
    end
    if d.phase == "runup" and self.bowlerBody:settle(d, now) then self:footFall(d) end
    if d.phase == "hit" then self:settleTake(d, now) end
    if d.phase == "held" then self:settleThrow(d, now) end
    return self:ended()
end

-- The over's state after a delivery: the game-state block's SHA-256 and
-- the scorecard's figures.
function OverPlay:digest()
    self.bodies:stamp()
    return self.state:digest() .. " " .. self.scorer:figures()
end

-- Simulated seconds so far.
function OverPlay:seconds() return (self.now - kStart) * 1e-6 end

-- The fielding side's knowledge and its choice of fielders, every frame the
-- ball is live, through the fielding knowledge jobs on the job manager's
-- workers, stage after stage in the order their records force: each
-- fielder's path, collect and interception knowledge, then his waits, then
-- the side's collect and wait lists; each fielder's will-get-hit and backup
-- knowledge with the batters' running knowledge, the side's fielder cost
-- list with its running and the ball's return times to each set of stumps,
-- the stump-guard and backup cost lists, then the fielder selection, whose
-- record (`selected`) names the primary fielder who goes for the ball, his
-- backup and the stump guards; then the score prediction and the gathers
-- of the primary fielder and his backup (every fielder's record laid out,
-- then their reach into each gather and the best of them), after the
-- reflexes of the fielders the ball passes near (the knowledge, selection
-- and sort jobs over the authored library game.over.over_reflexes); then
-- the behaviour stage: the players' flowchart conditions (the job, then
-- the flags process), the behaviour tables and each player's controller
-- from the fielders' behaviour table ("Gather" for the primary fielder
-- offered a gather, else "Chase", then "Guard", "Backup", "Watch"; "Bat"
-- for the batters); and the umpires' stage beside it: each umpire's place
-- and his knowledge of the ball, his condition mask from his end and the
-- rules (the umpire flowchart job), merged with the players' masks, and his
-- controller from the umpires' behaviour table ("DeadBall" for the
-- bowler's-end umpire once the rule "ballIsDead" holds, else "BowlersEnd"
-- or "SquareLeg").
--
--     local OverFielding = import("game.over.over_fielding").OverFielding
--     local library = OverFielding.loadLibrary()      -- library.ready() once loaded (the bodies' rig and clips too)
--     local fielding = OverFielding.new(match, library, knowledge)
--     fielding:prepare(fielderAt, batting)
--                         -- while the ball's own jobs run (it writes nothing they read): where
--                         -- everyone stands; batting: the runners' record, the runs they want,
--                         -- whether the bat struck the ball, the ball entity
--     fielding:step(state)               -- after the ball's own jobs; state: the game state
--     fielding:primary()                 -- the match id the selection chose, or nil
--     fielding:chaser()                  -- the fielder whose controller is "Chase" or "Gather", or nil
--     fielding:gatherOf(id)              -- the best gather the records give him, or nil
--     fielding:reflexOf(id)              -- his reflex records' last answer ({plane, success}), or nil
--     fielding:expects()                 -- the score prediction in words ("a possible four")
--     fielding:teamRunning()             -- the batting side's running record
--     fielding:committedWait(now)        -- seconds to the soonest committed collect still to come, or 0
--     fielding:commit(id, time)          -- the chaser's committed collect
--     fielding:returnThrow(id, at)       -- how the holder (match id, at a vec2) returns the ball
--     fielding:callDeadBall(state)       -- sets "ballIsDead"; the umpire who calls it, or nil
--     fielding:umpires()                 -- each umpire's records as the stage last left them
--     fielding:umpireAtEnd(e)            -- the umpire standing at end e (-1, +1), or nil
--     fielding:plannedTime(id, from, facing, target, arrival, cap)
--                                        -- the locomotion planner's seconds to get there
--     fielding:dispose()
--
-- `knowledge` is the over's ball knowledge (game.over.over_play): the step
-- clock, the ball's info, its path, its stump crossings, the rules, the
-- boundary, the path's configuration and the ball's trajectory ring, which
-- the ball's jobs have written this frame.
--
-- Players' knowledge ids: the fielding side 0 to 10 (the match's fielders
-- in field order, then the bowler), the batting side 11 to 21 (striker,
-- non-striker, then the rest); the umpires 22 and 23 in the match's order.

local N = native
local class = import("core.foundation.class").class
local GatherLibrary = import("game.over.over_gathers").GatherLibrary
local ReflexLibrary = import("game.over.over_reflexes").ReflexLibrary
local Recipes = import("game.over.fielding_recipes").FieldingRecipes
local OverIdles = import("game.over.over_idles").OverIdles

OverFielding = class()

-- The fielders' movement library as the game's data holds it
-- (data/korvane/animation): what the time to reach plays for a start or a
-- turn.
local kUnitsBlob = "animation/fielder.units"
local kMotionSetBlob = "animation/fielder.motions"
local kBatBlob = "collision/bat"
local kTag = 3        -- the job queue's tag the stages push on
local kSide = 11      -- players a side

-- Starts loading the movement library, the striker's bat (the collision
-- set kBatBlob) and the bodies' rig and clips (OverIdles.loadLibrary);
-- answers {unitsBlob, motionsBlob, batBlob, bodies, ready()}, ready() true
-- once all have arrived. A blob the data does not hold is a Lua error.
function OverFielding.loadLibrary()
    local units = N.getAnimUnitManager():load(kUnitsBlob)
    local motions = N.getMotionSetManager():load(kMotionSetBlob)
    local bat = N.getCollisionBlobLoader():load(kBatBlob)
    assert(units ~= nil, "the game data holds no " .. kUnitsBlob)
    assert(motions ~= nil, "the game data holds no " .. kMotionSetBlob)
    assert(bat ~= nil, "the game data holds no " .. kBatBlob)
    local bodies = OverIdles.loadLibrary()
    local library = {unitsBlob = units, motionsBlob = motions, batBlob = bat, bodies = bodies}
    function library.ready()
        return units.data ~= nil and motions.data ~= nil and bat:isLoaded() and bodies.ready()
    end
    return library
end

local kPoolTypes = {"CPositionInfo", "CVelocityInfo", "CPlayerCommittedCollect", "CDerivedAttributes",
                    "CMovementAttributes", "CMovementStateContext", "CPlayerBallPathKnowledge",
                    "CPlayerBallCollectDistanceKnowledge", "CPlayerBallInterceptionKnowledge",
                    "CPlayerBallWaitKnowledge", "CPlayerBackupKnowledge", "CCatchBallEntity",
                    "CPlayerWillGetHitKnowledge", "CPlayerFieldingPosition", "CTimeKnowledge", "CFlowchartMask",
                    "CPlayerGatherKnowledge", "CPlayerInterceptionKnowledge", "CGamerContext", "CPermanentName",
                    "CBehaviourTableHandle", "CRunningKnowledge", "CReflexBestResult"}
local kPoolTypesReady = false
-- The records every player starts with as they are made.
local kFreshRecords = {"CVelocityInfo", "CPlayerCommittedCollect", "CMovementStateContext",
                       "CPlayerBallPathKnowledge", "CPlayerBallCollectDistanceKnowledge",
                       "CPlayerBallInterceptionKnowledge", "CPlayerBallWaitKnowledge", "CPlayerBackupKnowledge",
                       "CCatchBallEntity", "CPlayerWillGetHitKnowledge", "CTimeKnowledge", "CFlowchartMask",
                       "CGamerContext", "CBehaviourTableHandle", "CRunningKnowledge"}

function OverFielding:init(match, library, knowledge)
    assert(library.ready(), "the fielders' movement library has not arrived")
    self.match = match
    self.knowledge = knowledge
    self.units = library.unitsBlob.data
    self.motions = library.motionsBlob.data
    -- Their containers, which a body's animation takes.
    self.unitsBlob, self.motionsBlob = library.unitsBlob, library.motionsBlob
    local ms = match.state
    if not kPoolTypesReady then
        for _, name in ipairs(kPoolTypes) do N.InitIdPoolType(N[name]) end
        N.InitIdPoolType(N.CScaleInfo)
        for _, name in ipairs({"CUmpireEnd", "CUmpireStartInfo", "CUmpireBallKnowledge"}) do
            N.InitIdPoolType(N[name])
        end
        kPoolTypesReady = true
    end

    -- Knowledge ids for the match's players.
    local ids = N.CIdManager()
    self.ids = ids
    self.idOf, self.matchIdOf = {}, {}
    local function give(matchId)
        local id = ids:allocateId(0)
        self.idOf[matchId], self.matchIdOf[id] = id, matchId
    end
    for _, f in ipairs(match.fielders) do give(f.id) end
    give(ms.activeBowlerAssetId)
    local battingFirst = ms.strikerAssetId
    give(ms.strikerAssetId)
    give(ms.nonStrikerAssetId)
    for i = 0, kSide - 1 do
        local id = battingFirst + i
        if self.idOf[id] == nil then give(id) end
    end
    local everyone, lists = N.CIdList(ids), {N.CIdList(ids), N.CIdList(ids)}
    for id = 0, 2 * kSide - 1 do
        everyone:insert(id)
        lists[id < kSide and 1 or 2]:insert(id)
    end
    self.everyone = everyone
    local sides = N.CSidePair[N.CIdList](ids)
    sides:get(1):copy(lists[1])
    sides:get(2):copy(lists[2])
    self.sides = sides
    self.fieldingSide = lists[1]
    -- The umpires after the players.
    self.umpireList, self.umpireOf = N.CIdList(ids), {}
    for _, umpire in ipairs(match.umpires) do
        local id = ids:allocateId(0)
        self.umpireList:insert(id)
        self.umpireOf[id] = umpire
    end

    -- The rules the jobs read, beside the ball's.
    local rules = knowledge.rules
    rules:set("fieldingSide", 1)
    rules:set("fieldingActive", true)
    rules:set("keeperId", self.idOf[ms.keeperAssetId])
    rules:set("bowlerId", self.idOf[ms.activeBowlerAssetId])
    rules:set("battingActive", true)
    -- The field's rings: 15 m about each set of stumps, the 30-yard circle,
    -- the rope.
    local field = knowledge.field
    field.creaseLength = 1.22
    field.closeInfieldDistance, field.infieldDistance, field.outfieldDistance = 15, 27.43, 65
    knowledge.config.interceptStrafeDistance = 2

    self:makeRecords()
    self:makeGathers()
    self:makeBehaviour()
    self:makeUmpires()
    self:makeStages()
end

-- What a gather and a reflex animation share, from the authored animation
-- (game.over.over_gathers, game.over.over_reflexes): its names, where the
-- hand is at the event frame (facing +z) and the branch frames.
local function authorAnimation(anim, a, unitName)
    anim.animName, anim.animUName = a.name, unitName
    anim.jointPosition = N.vec3(a.hand[1], a.hand[2], a.hand[3])
    anim.originFacing = N.vec3(0, 0, 1)
    anim.eventFrame, anim.throwBranchFrame, anim.turnBranchFrame = a.frames.event, a.frames.throw, a.frames.turn
end

-- The gather library for the players' one scale, built by its unit job on
-- the workers' queue 1 and waited for; the records the gather jobs read
-- besides (no training, no person controls a fielder, no fielding input).
function OverFielding:makeGathers()
    local service = N.CGatherService(self.knowledge.jobs)
    service:initialise()
    for _, u in ipairs(GatherLibrary.units) do
        local unit = service:createAnimationUnit(u.name)
        unit.minBallSpeed, unit.minimumDistanceFromAStump = u.minBallSpeed, u.minimumDistanceFromAStump
        unit.maximumDistanceFromTargetStump = u.maximumDistanceFromTargetStump
        unit.maximumDistanceToStart = u.maximumDistanceToStart
        unit.rotationMethod = N.CGatherRotationMethod[u.rotation]
        local priorities = {}
        for state, value in pairs(u.priorities) do
            local key = N.CGatherState[state]
            assert(key ~= nil, "a gather priority for no state: " .. tostring(state))
            priorities[key] = value
        end
        unit.priorities = priorities
        unit.disallowIfBallDead, unit.isDive = u.disallowIfBallDead, u.isDive
        for _, a in ipairs(u.animations) do
            local _, anim = service:createAnimation()
            authorAnimation(anim, a, u.name)
            anim.rotationAngle = a.angle
            anim.inSpeed, anim.hand = a.inSpeed, a.side
            anim.endFrame = a.frames.finish
        end
    end
    local scales = N.CIdPool[N.CScaleInfo](32)
    local one = N.CScaleInfo()
    one.scale = 1
    for id = 0, kSide - 1 do scales:insert(id, one, self.ids) end
    -- No footprints: they sample a posed skeleton, which the game data does
    -- not hold yet (see game.over.over_gathers).
    service:beginCreateAnimUnitData(scales, 0, {})
    service:endCreateAnimUnitData()
    self:makeReflexes(scales)
    -- The interception records besides: no set catch, and the reflexes
    -- are not offered to it (they decide the catch, see OverFielding:reflexes),
    -- so a fielder's reflex results, intercept records and set catch stay
    -- empty and his gather is the attempt he may be offered.
    self.gather = {service = service, units = service:getAnimUnitData(1), training = N.CTrainingEntity(),
                   gamers = N.CGamerControlState(), inputs = N.CFieldingInputEntity(), best = {},
                   reflexQuery = N.CReflexQueryResult(), reflexBest = N.CReflexBestResult(),
                   intercepts = N.CInterceptInfo(), setCatch = N.CSetCatchName(), going = N.CIdList(self.ids),
                   nobody = N.CIdList(self.ids), noAttempts = N.CPlayerInterceptionKnowledge(), records = {},
                   attempts = {}}
    for id = 0, kSide - 1 do
        self.gather.records[id] = N.CPlayerGatherKnowledge()
        self.gather.attempts[id] = N.CPlayerInterceptionKnowledge()
    end
end

-- The reflex library (game.over.over_reflexes) fitted for the players' one
-- scale on the workers, and each fielder's reflex records.
local kReflexSeed = 20261215

function OverFielding:makeReflexes(scales)
    local service = N.CReflexService(self.knowledge.jobs)
    for _, plane in ipairs(ReflexLibrary.planes) do
        local s = service:createReflexPlane(plane.name)
        s.priority = plane.priority
        s.discSizeMinRadius, s.discSizeRatio, s.discSizeBuffer = plane.discSizeMinRadius, plane.discSizeRatio,
            plane.discSizeBuffer
        s.disallowIfNotCaughtOnFull, s.disallowIfBowled = plane.disallowIfNotCaughtOnFull, plane.disallowIfBowled
        for _, a in ipairs(plane.animations) do
            local _, anim = service:createReflexAnimation()
            authorAnimation(anim, a, plane.name)
        end
    end
    service:createPlaneData(scales, kReflexSeed)
    local r = {service = service, planes = service:getReflexPlane(1), blenders = service:getReflexPlaneDelaunay(1),
               queries = {}, best = {}, bests = N.CIdPool[N.CReflexBestResult](32), near = N.CIdList(self.ids),
               nobody = N.CIdList(self.ids), answers = {}, noBest = N.CReflexBestResult(),
               -- The two flag records the reflex knowledge reads by their first
               -- byte: the keeper does not wait for a plane's earliest event
               -- (zero), every plane is tested (a time of 1 us sets it).
               keeperWaits = N.CTimeKnowledge(), testPlanes = N.CTimeKnowledge()}
    r.testPlanes.time = N.Time.FromMicroseconds(1)
    for id = 0, kSide - 1 do
        r.queries[id], r.best[id] = N.CReflexQueryResult(), N.CReflexBestResult()
        r.bests:insert(id, N.CReflexBestResult(), self.ids)
    end
    self.reflex = r
end

-- A player's derived and movement attributes (by knowledge id): his running and
-- sprinting pace from his run speed attribute. Scenario decision: the speed
-- configuration's ranges are not authored, so a run is 4.5 m/s at no run
-- speed to 6.5 at the most and a sprint 5.5 to 7.5 (the default player's 5
-- and 6.5 about halfway); the rest are the default player's.
local kRunSpeed, kSprintSpeed = {4.5, 6.5}, {5.5, 7.5}

-- His movement takes the sprint as its top speed, reached at 4 m/s^2 above
-- 3 m/s and 2 below (the default player's).
function OverFielding:attributesOf(id)
    local a = self.match.attributes[self.matchIdOf[id]]
    local pace = (a and a.runSpeed or 50) / 99
    local derived = N.CDerivedAttributes()
    derived.walk_speed, derived.jog_speed = 1.5, 3
    derived.run_speed = N.lerp1(pace, kRunSpeed[1], kRunSpeed[2])
    derived.sprint_speed = N.lerp1(pace, kSprintSpeed[1], kSprintSpeed[2])
    derived.player_reach, derived.reach_height = 1.2, 2.2
    derived.arm_speed = 1
    local movement = N.CMovementAttributes()
    N.updateMovementAttributes(0.5, 0.5, derived.sprint_speed, N.CMovementRangesConfig(), movement)
    movement.acceleration, movement.acceleration_lowspeed = 4, 2
    movement.lowspeed_acceleration_threshold = 3
    return derived, movement
end

-- A fielder's top speed (m/s) and his acceleration above and below the
-- movement record's threshold, for the over's chase.
function OverFielding:paceOf(matchId)
    local id = self.idOf[matchId]
    local m = self.pools.CMovementAttributes:get(id)
    return self.pools.CDerivedAttributes:get(id).sprint_speed, m.acceleration, m.acceleration_lowspeed,
           m.lowspeed_acceleration_threshold
end

-- The locomotion planner's time (seconds) for player matchId, standing at
-- `from` facing `facing`, to reach `target` moving at `arrival` (a vec2
-- velocity), no faster than `cap` m/s: his movement records and the
-- fielders' motions and units.
function OverFielding:plannedTime(matchId, from, facing, target, arrival, cap)
    local id = self.idOf[matchId]
    assert(id ~= nil, "the planner was asked about a player of neither side")
    return self:plannedTimeOf(id, from, facing, target, arrival, cap)
end

-- The same by knowledge id, for a player or an umpire (an umpire's
-- movement records are a player's of middling pace).
function OverFielding:plannedTimeOf(id, from, facing, target, arrival, cap)
    -- Wall seconds in the planner, for the speed figures only: they reach no state.
    self.plannerClock = self.plannerClock or N.CTimer()
    local started = self.plannerClock:getElapsed()
    local p = self.pools
    local at = N.CPositionInfo()
    at:set(from, facing)
    local seconds = N.timeToReachAccurate(target, facing, arrival, 0, at, N.CVelocityInfo(), self:movementOf(id),
                                          self.movementConfig,
                                          p.CMovementStateContext:get(id) or N.CMovementStateContext(), self.motions,
                                          self.units, 1, cap)
    self.plannerWall = (self.plannerWall or 0) + self.plannerClock:getElapsed() - started
    return seconds
end

-- Knowledge id's movement record (an umpire's a player's of middling pace).
function OverFielding:movementOf(id)
    local m = self.pools.CMovementAttributes:get(id)
    if m ~= nil then return m end
    local _, movement = self:attributesOf(id)
    return movement
end

-- The players' movement: how a start or a turn is planned, with the
-- library's units; `moving` adds the gaits' unit a body moves with, for the
-- movement controller (the planner's config has none).
function OverFielding:makeMovementConfig(moving)
    local config = N.CMovementConfig()
    config.strafeFacingCosa, config.strafeMovedirCosa, config.strafeMinSpeed = -0.5, 0.9, 1
    config.turnrange_speed_bracket = N.vec4(2, 4, 6, 8)
    config.turnrate_speed_bracket = N.vec4(2, 4, 6, 8)
    config.strafe_min_distance_from_target, config.strafe_max_distance_from_target = 2, 4
    config.movement_distance_for_min_strafe_distance, config.movement_distance_for_max_strafe_distance = 20, 5
    local units = N.CMovementAnimationUnits()
    local names = {"StartFace_L", "StartFace_R", "Turn", "StrafeStart"}
    if moving then
        -- A body the controller moves runs on at his gait, turning as he
        -- goes, from a standing start; he does not flicker between states
        -- (Scenario decision: no record holds the controller's figures).
        names = {"StartFace_L", "StartFace_R", "Turn", "Move"}
        config.minimumMovingToStrafingSwitchTime, config.minimumMovingToIdlingSwitchTime = 0.5, 0.5
        config.stop_velocity, config.idle_velocity, config.freezeTime = 1, 0.3, 0.05
        config.strafeMinSpeed = 100
    end
    for _, name in ipairs(names) do
        local ref = N.CAnimUnitRef()
        ref:set(self.units, 0, name)
        assert(ref.animUnitIndex >= 0, "the fielders' units have no " .. name)
        units[name] = ref.animUnitIndex
    end
    if moving then units.AdjustMove = units.Move end
    config:setAnimUnits(units)
    return config
end

-- Every player's records, in pools by knowledge id.
function OverFielding:makeRecords()
    local ids = self.ids
    local pools = {}
    for _, name in ipairs(kPoolTypes) do pools[name] = N.CIdPool[N[name]](32) end
    self.pools = pools
    self.at, self.velocityAt = {}, {}
    self.hitOut, self.collectOut = {}, {}
    -- Where the batting side's others stand, in the pavilion; the values a
    -- frame's placing copies in, made once (it places everyone every frame).
    self.pavilion = {}
    for id = 0, 2 * kSide - 1 do self.pavilion[id] = N.vec2(-40 - id, -60) end
    self.still, self.toStriker = N.vec2(0, 0), N.vec2(0, 1)
    for id = 0, 2 * kSide - 1 do
        local p = N.CPositionInfo()
        p.position, p.facing = N.vec2(0, 0), N.vec2(0, 1)
        self.at[id], self.velocityAt[id] = p, N.CVelocityInfo()
        pools.CPositionInfo:insert(id, p, ids)
        local derived, movement = self:attributesOf(id)
        pools.CDerivedAttributes:insert(id, derived, ids)
        pools.CMovementAttributes:insert(id, movement, ids)
        pools.CPermanentName:insert(id, N.CPermanentName("Field"), ids)
        for _, name in ipairs(kFreshRecords) do pools[name]:insert(id, N[name](), ids) end
        if id < kSide then
            pools.CPlayerGatherKnowledge:insert(id, N.CPlayerGatherKnowledge(), ids)
            pools.CPlayerInterceptionKnowledge:insert(id, N.CPlayerInterceptionKnowledge(), ids)
        end
        self.hitOut[id] = N.CPlayerWillGetHitKnowledge()
        self.collectOut[id] = N.CPlayerBallCollectDistanceKnowledge()
    end
    self.movementConfig = self:makeMovementConfig()
    -- The selection's tuning (guards stand 2 to 6 m from the stumps; the
    -- keeper's first claim lasts a second).
    local selection = N.CFielderSelectionKnowledgeConfig()
    selection.guardDistance = N.CRange(2, 6)
    selection.timeToDisableKeeperPriority = 1
    selection.becomeSupportAtInterceptDistance = 20
    -- Scenario decision: the bowler, off balance in his follow-through, is
    -- sent only for a ball two seconds nearer him than any other fielder.
    selection.bowlerPrimaryFielderPenalty = 2
    self.selectionConfig = selection
    self.backupLines = N.CBackupKnowledge()
    self.costs = N.CSidePair[N.CFielderCostKnowledge]()
    self.teamCollects = N.CSidePair[N.CTeamBallCollectDistanceKnowledge]()
    self.teamWaits = N.CSidePair[N.CTeamBallWaitKnowledge]()
    self.previous = N.CFielderSelectionKnowledge()
    self.selected = N.CFielderSelectionKnowledge()
    -- The return stage's records: the ground speeds of a throw by its kind
    -- and length (stumps or a team-mate, urgent or not: the least, at the
    -- close infield's edge, the infield's and the rope), the batting side's
    -- running, the score prediction and the clean-hit flag it reads.
    local throws = N.CThrowConfig()
    throws.minStumpsUrgentThrowSpeed, throws.closeInfieldMaxStumpsUrgentThrowSpeed = 12, 22
    throws.infieldMaxStumpsUrgentThrowSpeed, throws.outfieldMaxStumpsUrgentThrowSpeed = 30, 34
    throws.minPersonUrgentThrowSpeed, throws.closeInfieldMaxPersonUrgentThrowSpeed = 10, 20
    throws.infieldMaxPersonUrgentThrowSpeed, throws.outfieldMaxPersonUrgentThrowSpeed = 28, 32
    throws.minStumpsNonUrgentThrowSpeed, throws.closeInfieldMaxStumpsNonUrgentThrowSpeed = 7, 9
    throws.infieldMaxStumpsNonUrgentThrowSpeed, throws.outfieldMaxStumpsNonUrgentThrowSpeed = 18, 21
    throws.minPersonNonUrgentThrowSpeed, throws.closeInfieldMaxPersonNonUrgentThrowSpeed = 5, 6
    throws.infieldMaxPersonNonUrgentThrowSpeed, throws.outfieldMaxPersonNonUrgentThrowSpeed = 30, 34
    throws.nonUrgentRunOutTimePenalty = 1.5
    self.throws = throws
    self.team = N.CTeamRunningKnowledge()
    self.score = N.CScorePredictionKnowledge()
    self.clean = N.CCleanHitInfo()
end

-- The fielding side's behaviour table: each controller and the flowchart
-- conditions that choose it, first match wins.
local kFieldBehaviour = {{"Gather", "isPrimaryFielder", "hasAutoGatherResult"}, {"Chase", "isPrimaryFielder"}, {"Guard", "isStumpGuard"}, {"Backup", "isBackupFielder"},
                         {"Backup", "isSupportFielder"}, {"Backup", "isStumpBackup"}, {"Bat", "isBatter"},
                         {"Watch"}}

-- A flowchart from the pool, its predicates a behaviour table's rules: the
-- controller, then the conditions of the flowchart kind (its index map).
local function buildFlowchart(flowcharts, kind, rules)
    local map = {}
    kind.fillIndexMap(map)
    local chart = flowcharts:alloc()
    for _, rule in ipairs(rules) do
        local p = chart:addPredicate(rule[1])
        for i = 2, #rule do chart:setCondition(p, map[rule[i]], true) end
    end
    return chart
end

-- The behaviour stage's records and processes. The reflexes are not
-- offered to the interception knowledge, so the pool the flags process
-- reads holds no reflex: no fielder's controller is chosen for one.
function OverFielding:makeBehaviour()
    local ids, pools, match = self.ids, self.pools, self.match
    for id = 0, kSide - 1 do
        local place = N.CPlayerFieldingPosition()
        local f = match.fielders[id + 1]
        if f ~= nil then place.position = f.fp end
        pools.CPlayerFieldingPosition:insert(id, place, ids)
    end
    for id = kSide, 2 * kSide - 1 do pools.CPlayerFieldingPosition:insert(id, N.CPlayerFieldingPosition(), ids) end
    local config = N.CPlayerFlowchartConfig()
    config.ballSpeedLow, config.ballSpeedFast = 1, 20
    config.manualSlideTime, config.gamerAutoReturnTime = 0.3, 3
    local ballSize = N.CBallConfig()
    ballSize.majorDiameter = 0.072
    self.chart = {config = config, ballSize = ballSize, runners = N.CRunnersEntity(), stumpsHit = N.CStumpsEntity(),
                  encourage = N.CEncourageEntity(), intention = N.CRunnersIntention(), bowling = N.CBowlingEntity(),
                  batting = N.CBattingEntity(), appeal = N.CAppealEntity(), catch = N.CCatchBallEntity(),
                  sets = {N.CIdSet(), N.CIdSet(), N.CIdSet(), N.CIdSet(), N.CIdSet(), N.CIdSet()}}
    local flags = N.CPopulateFlowchartFlagsProcess(ids)
    flags.flowchartConditionInstancePool = pools.CFlowchartMask
    flags.playerGatherKnowledgePool = pools.CPlayerGatherKnowledge
    flags.playerInterceptionKnowledgePool = pools.CPlayerInterceptionKnowledge
    flags.ballCollectDistanceKnowledgePool = pools.CPlayerBallCollectDistanceKnowledge
    flags.playerBallWaitKnowledgePool = pools.CPlayerBallWaitKnowledge
    flags.gamerContextPool = pools.CGamerContext
    flags.stayInCurrentSet, flags.preferCurrentSet, flags.obeySwitchingGracePeriodSet = N.CIdSet(), N.CIdSet(),
        N.CIdSet()
    flags.config = config
    local tables, flowcharts = N.CBehaviourTablePool(3), N.CFlowchartPool(2)
    local ai, human, umpire = tables:alloc(), tables:alloc(), tables:alloc()
    ai:insertFlowchart("Field", buildFlowchart(flowcharts, N.CPlayerFlowchart, kFieldBehaviour))
    human:insertController("Field", "Watch")
    local tableSelect = N.CBehaviourTableSelectProcess(ids)
    tableSelect.umpireTable, tableSelect.humanTable, tableSelect.aiTable = umpire, human, ai
    tableSelect.gamerContextPool, tableSelect.behaviourTableHandlePool = pools.CGamerContext,
        pools.CBehaviourTableHandle
    tableSelect.behaviourTablePool = tables
    local wanted = N.CIdPool[N.CPermanentName](32)
    local choose = N.CControllerSelectProcess(ids)
    choose.behaviourTableHandlePool, choose.flowchartConditionInstancePool = pools.CBehaviourTableHandle,
        pools.CFlowchartMask
    choose.behaviourNamePool, choose.behaviourTablePool = pools.CPermanentName, tables
    choose.flowchartPool, choose.controllerNamePool = flowcharts, wanted
    -- The players' masks from their flowchart job, merged with the umpires'
    -- into the pool the flags and the choice read.
    local merge = N.CFlowchartConditionInstanceMergeProcess(ids)
    self.playerMasks = N.CIdPool[N.CFlowchartMask](32)
    for id = 0, 2 * kSide - 1 do self.playerMasks:insert(id, N.CFlowchartMask(), ids) end
    merge.playerFlowchartConditionInstancePool = self.playerMasks
    merge.flowchartConditionInstancePool = pools.CFlowchartMask
    self.behaviour = {flags = flags, tables = tables, flowcharts = flowcharts, tableSelect = tableSelect,
                      choose = choose, wanted = wanted, merge = merge, umpireTable = umpire}
end

-- The umpires' behaviour table: each controller and the umpire flowchart
-- conditions that choose it, first match wins.
local kUmpireBehaviour = {{"DeadBall", "isBowlersEndUmpire", "ballIsDead"}, {"BowlersEnd", "isBowlersEndUmpire"},
                          {"SquareLeg", "isSquareLegUmpire"}, {"Watch"}}

-- The umpires' records: each one's end (from his start info in the match),
-- his place and stillness (the records his position job reads), his
-- position, velocity and knowledge of the ball (their own pools: the
-- fielding jobs read the players' alone) and his condition mask; and his
-- behaviour ("Umpire", the umpires' table, whose flowchart is above).
function OverFielding:makeUmpires()
    local ids, pools, b, ms = self.ids, self.pools, self.behaviour, self.match.state
    local function pool(name) return N.CIdPool[N[name]](32) end
    local u = {list = self.umpireList, ends = pool("CUmpireEnd"), places = pool("CUmpireStartInfo"),
               still = pool("CVelocityInfo"), positions = pool("CPositionInfo"), velocities = pool("CVelocityInfo"),
               ball = pool("CUmpireBallKnowledge"), masks = pool("CFlowchartMask"), pushed = 0}
    for i = 1, u.list.count do
        local id = u.list:at(i)
        local place = ms:getUmpireStartInfo(self.umpireOf[id].umpireEnd)
        local umpireEnd = N.CUmpireEnd()
        umpireEnd.umpireEnd = place.umpireEnd
        u.ends:insert(id, umpireEnd, ids)
        u.places:insert(id, place, ids)
        u.still:insert(id, N.CVelocityInfo(), ids)
        u.positions:insert(id, N.CPositionInfo(), ids)
        u.velocities:insert(id, N.CVelocityInfo(), ids)
        u.ball:insert(id, N.CUmpireBallKnowledge(), ids)
        u.masks:insert(id, N.CFlowchartMask(), ids)
        pools.CPermanentName:insert(id, N.CPermanentName("Umpire"), ids)
        pools.CBehaviourTableHandle:insert(id, N.CBehaviourTableHandle(), ids)
    end
    b.umpireTable:insertFlowchart("Umpire", buildFlowchart(b.flowcharts, N.CUmpireFlowchart, kUmpireBehaviour))
    b.merge.umpireFlowchartConditionInstancePool = u.masks
    -- The choice covers the players and the umpires.
    local chosen = N.CIdList(ids)
    chosen:copy(self.everyone)
    for i = 1, u.list.count do chosen:insert(u.list:at(i)) end
    b.chosen = chosen
    self.umpire = u
    self.knowledge.rules:set("ballIsDead", false)
end

-- Each player's flowchart flags, each player's and umpire's behaviour
-- table and controller, from the masks merged.
function OverFielding:decide(state)
    local b = self.behaviour
    b.merge:update()
    b.flags:update(self.everyone, self.knowledge.clock.time)
    b.tableSelect:update(self.everyone, self.umpireList)
    b.choose:update(b.chosen, self.ids, state)
end

-- The ball is dead: the scenario sets the rule from what happened (no
-- record decides when; Scenario decision), and the umpires' stage answers
-- it: their flowchart job on the workers, the merge and their controllers.
-- Answers the umpire whose controller is then "DeadBall" ({id, name,
-- umpireEnd, controller, conditions}), or nil when none is.
function OverFielding:callDeadBall(state)
    self.knowledge.rules:set("ballIsDead", true)
    local recipe = self.umpireChart
    recipe.list:push(self.knowledge.queue, kTag)
    self:wait()
    self.knowledge.pushed = self.knowledge.pushed + recipe.count
    self.umpire.pushed = self.umpire.pushed + recipe.count
    self:decide(state)
    for _, umpire in ipairs(self:umpires()) do
        if umpire.controller == "DeadBall" then return umpire end
    end
end

-- Each umpire as the stage last left him: {id, name, umpireEnd, place (where
-- his conditions say he stands: "bowler's end" or "square leg"), controller,
-- conditions (the names of his mask's conditions that hold, in bit order),
-- distance (his knowledge of the ball: how far it is from him)}, in the
-- match's order; and how many umpire jobs have run.
function OverFielding:umpires()
    local u, out = self.umpire, {}
    local names = {}
    N.CUmpireFlowchart.fillIndexMap(names)
    local byBit = {}
    for name, bit in pairs(names) do byBit[bit] = name end
    for i = 1, u.list.count do
        local id = u.list:at(i)
        local holds = N.debugUmpireFlowchart(self.pools.CFlowchartMask:get(id))
        local conditions = {}
        for bit = 1, #byBit do
            if holds[byBit[bit]] then conditions[#conditions + 1] = byBit[bit] end
        end
        local controller = self.behaviour.wanted:get(id)
        local place = holds.isBowlersEndUmpire and "bowler's end" or holds.isSquareLegUmpire and "square leg"
                      or "off the field"
        out[i] = {id = id, name = self.umpireOf[id].name, umpireEnd = u.ends:get(id).umpireEnd, place = place,
                  controller = controller ~= nil and controller.name or "none", conditions = conditions,
                  distance = u.ball:get(id).distanceFromBall}
    end
    return out, u.pushed
end

-- The name of the umpire whose end record says he stands at end e (-1 the
-- bowler's, +1 square leg), or nil.
-- The over is up: the umpires change ends, as the bowling does (the one
-- who stood at the bowler's end stands at square leg, and the other at
-- the bowler's end), each with the start info of his new end.
function OverFielding:changeUmpireEnds()
    local u, ms = self.umpire, self.match.state
    for i = 1, u.list.count do
        local id = u.list:at(i)
        local e = -u.ends:get(id).umpireEnd
        local umpireEnd = N.CUmpireEnd()
        umpireEnd.umpireEnd = e
        u.ends:set(id, umpireEnd)
        u.places:set(id, ms:getUmpireStartInfo(e))
        self.umpireOf[id].umpireEnd = e
    end
end

-- Where umpire id (a knowledge id) stands at his end: the start info's
-- ground point and facing.
function OverFielding:umpirePlace(id) return self.umpire.places:get(id) end

function OverFielding:umpireAtEnd(e)
    local u = self.umpire
    for i = 1, u.list.count do
        local id = u.list:at(i)
        if u.ends:get(id).umpireEnd == e then return self.umpireOf[id].name end
    end
end

-- The stages as job recipes (game.over.fielding_recipes): the reach and
-- role stages, with the umpires' and the batters' jobs beside them, then
-- the gathers, the reflexes and the behaviour stage.
function OverFielding:makeStages()
    local k, p = self.knowledge, self.pools
    local clock, path, info, rules, ground = k.clock, k.path, k.info, k.rules, k.field
    local everyone, sides = self.everyone, self.sides
    local positions, velocities, committed = p.CPositionInfo, p.CVelocityInfo, p.CPlayerCommittedCollect
    local derived, collects = p.CDerivedAttributes, p.CPlayerBallCollectDistanceKnowledge
    local running = p.CRunningKnowledge
    local selected = self.selected
    local teamCollects, teamWaits = self.teamCollects, self.teamWaits
    local hitOut, at = self.hitOut, self.at
    local records = {clock = clock, path = path, info = info, rules = rules, ground = ground, everyone = everyone,
                     sides = sides, config = self.movementConfig, positions = positions, velocities = velocities,
                     committed = committed, derived = derived, movement = p.CMovementAttributes,
                     states = p.CMovementStateContext, motions = self.motions, units = self.units,
                     selection = selected, paths = p.CPlayerBallPathKnowledge, collects = collects,
                     collectOut = self.collectOut, interceptions = p.CPlayerBallInterceptionKnowledge,
                     waits = p.CPlayerBallWaitKnowledge, teamCollects = teamCollects, teamWaits = teamWaits,
                     positionOf = function(f) return at[f.id] end, ballConfig = k.config, hitOut = hitOut,
                     selectionConfig = self.selectionConfig, lines = self.backupLines,
                     backups = p.CPlayerBackupKnowledge, costs = self.costs, previous = self.previous,
                     selected = selected, flags = p.CCatchBallEntity}
    local reach, roles = Recipes.reach(records), Recipes.roles(records)
    local umpires = self.umpire
    -- The umpires stand where their start infos place them, and know
    -- where the ball is from them.
    table.insert(reach[1], {name = "paUmpirePositionVelocityUpdate_job_", umpires = true,
                            inputs = function() return {umpires.list, umpires.places, umpires.still,
                                                        umpires.positions, umpires.velocities} end,
                            outputs = function() return {umpires.positions, umpires.velocities} end})
    table.insert(reach[2], {name = "paUmpireBallKnowledge_job_", umpires = true,
                            inputs = function() return {umpires.list, info, umpires.positions, umpires.ball} end,
                            outputs = function() return {umpires.ball} end})
    -- Stored at the frame's next wait: only the flowcharts read the pool,
    -- so the role stages need not stop for it.
    local willGetHit = Recipes.find(roles, "paPlayerWillGetHitKnowledge_job_")
    willGetHit.late = true
    willGetHit.after = function(f)
        p.CPlayerWillGetHitKnowledge:set(f.id, hitOut[f.id])
    end
    -- Each batter's running (the batting side's jobs do nothing for the
    -- others), beside the will-get-hit jobs: it reads none of their records.
    table.insert(roles[1], {name = "paRunningKnowledge_job_", batters = true, alias = running,
                            params = function(f) return {f.index, running} end,
                            inputs = function() return {ground, everyone, rules, positions, derived, derived,
                                                        self.chart.runners, self.chart.intention} end})
    -- The side's running, and the ball's return times to each set of
    -- stumps, which the stump knowledge keeps in its ring (no job before the
    -- flowcharts reads it), beside the fielder costs. Inputs 0, 9 and 10 of
    -- the return job are only checked or not read: the clock stands in.
    table.insert(roles[2], {name = "paTeamRunningKnowledge_job_",
                            inputs = function() return {rules, running, self.team} end,
                            outputs = function() return {self.team} end})
    table.insert(roles[2], {name = "paBallReturnKnowledge_job_",
                            inputs = function() return {clock, ground, self.throws, path, clock, rules, info, derived,
                                                        positions, clock, clock, k.stumps, teamWaits, sides, collects,
                                                        committed} end,
                            outputs = function() return {k.stumps} end})
    -- The roles the selection holds from one step to the next are those it
    -- gave over the same ball's path: a record made over another disposal
    -- (the delivery's, before the stroke) or over a path of no disposal
    -- yet (the stroke's first frame) is fed back empty, so no fielder
    -- carries a role, its bonus or the keeper's hold penalty into a ball it
    -- was not chosen for. Kept before any of this frame's jobs run: only the
    -- selection job writes `selected` and the path is made before the frame,
    -- so the copy is the same here as just before it, and the stages before
    -- it can be chained to it.
    local empty = N.CFielderSelectionKnowledge()
    Recipes.find(roles, "paFielderSelection_job_").atStart = function()
        local over = path.disposalId
        self.previous:copy(over ~= nil and over == self.selectedOver and selected or empty)
        self.selectedOver = over
    end
    -- Each umpire's conditions from his end and the rules; the per-umpire
    -- pool it is handed beside them (not read) is his start info's.
    local umpireChart = {name = "paUmpirePopulateFlowchart_job_", umpires = true,
                         inputs = function() return {umpires.list, info, rules, umpires.places, umpires.ends,
                                                     umpires.masks} end,
                         outputs = function() return {umpires.masks} end}
    self.umpireChart = umpireChart
    local later = {
        -- Every fielder's gather record laid out (the data job leaves all
        -- but the primary fielder's and his backup's empty), then their
        -- gathers;
        -- and the score prediction from the selection (its own previous record).
        {
            {name = "paGatherData_job_", perFielder = true, lazy = true, alias = p.CPlayerGatherKnowledge,
             params = function(f) return {f.index, p.CPlayerGatherKnowledge} end,
             inputs = function() return {rules, self.gather.training, everyone, sides, clock, k.trajectory, path,
                                         selected} end,
             extra = function() return {self.gather.units} end},
            {name = "paScorePrediction_job_", fresh = true,
             inputs = function() return {clock, ground, self.clean, k.trajectory, rules, selected, self.score} end,
             outputs = function() return {self.score} end},
        },
        -- The reflexes and the gathers read nothing of each other's records,
        -- and the flowcharts none of theirs: one stage, one wait.
        {name = "scripts", run = function() self:reactions() end, finish = function() self:reacted() end,
         {name = "paPlayerPopulateFlowchart_job_",
          inputs = function()
              local c = self.chart
              return {clock, c.config, c.ballSize, ground, sides, info, k.stumps, rules, c.runners, c.stumpsHit,
                      c.encourage, c.intention, positions, velocities, p.CPlayerFieldingPosition, p.CTimeKnowledge,
                      c.sets[1], c.sets[2], c.sets[3], c.sets[4], c.sets[5], c.sets[6],
                      p.CPlayerWillGetHitKnowledge, c.bowling, c.batting, c.appeal, c.catch, teamCollects, teamWaits,
                      path, selected, self.playerMasks}
          end,
          outputs = function() return {self.playerMasks} end},
         umpireChart},
    }
    self.stages = {}
    for _, part in ipairs({reach, roles, later}) do
        for _, stage in ipairs(part) do self.stages[#self.stages + 1] = stage end
    end
    -- A stage whose end needs nothing of this thread (no recipe of it runs
    -- scripts after it or is bound afresh, and the next one runs no scripts
    -- before it) is chained to the next: a marker on the tag holds the next
    -- stage's jobs until its own have finished, and the workers go on
    -- without waiting for this thread. The order of every record's writes
    -- and reads is the same.
    for n, stage in ipairs(self.stages) do
        local nextStage = self.stages[n + 1]
        local chained = #stage > 0 and nextStage ~= nil and not nextStage.run
        for _, recipe in ipairs(stage) do
            chained = chained and (not recipe.after or recipe.late) and not recipe.fresh
        end
        for _, recipe in ipairs(nextStage or {}) do chained = chained and not recipe.before end
        stage.chained = chained
    end
    -- Per stage, named by its first job kind unless it has a name: jobs
    -- pushed and wall seconds (a chained stage's time is counted with the
    -- stage it is chained to).
    self.stageStats = {}
    for n, stage in ipairs(self.stages) do
        self.stageStats[n] = {name = stage.name or stage[1].name:gsub("_job_$", ""), jobs = 0, wall = 0}
    end
    self.fielding, self.batting = {}, {}
    for i = 0, kSide - 1 do self.fielding[#self.fielding + 1] = {index = i, id = everyone:at(i + 1)} end
    for i = kSide, 2 * kSide - 1 do self.batting[#self.batting + 1] = {index = i, id = everyone:at(i + 1)} end
    -- Each recipe's jobs, bound once: the records stay where they are, so
    -- every frame pushes the same jobs again. The ball's trajectory ring is
    -- there only once the ball has flown: a lazy recipe that reads it is
    -- bound then, a fresh one each frame.
    for _, stage in ipairs(self.stages) do
        for _, recipe in ipairs(stage) do
            if not recipe.fresh and not recipe.lazy then self:bindRecipe(recipe) end
        end
    end
end

function OverFielding:bindRecipe(recipe)
    local fielders = recipe.perFielder and self.fielding or recipe.batters and self.batting or {{}}
    recipe.list = self.knowledge.jobs:createJobList(#fielders)
    for n, f in ipairs(fielders) do
        Recipes.bind(recipe.list:getJob(n - 1), recipe, f)
    end
    recipe.count = #fielders
end

-- A new over's bowler: he takes the bowler's knowledge id, and the one who
-- bowled takes the id of the place in the field he leaves (the ids follow
-- the places, so the records laid out for them stand).
function OverFielding:changeBowler(old, new)
    local a, b = self.idOf[old], self.idOf[new]
    self.idOf[old], self.idOf[new] = b, a
    self.matchIdOf[a], self.matchIdOf[b] = new, old
    for _, id in ipairs({a, b}) do
        local derived, movement = self:attributesOf(id)
        self.pools.CDerivedAttributes:set(id, derived)
        self.pools.CMovementAttributes:set(id, movement)
    end
    self:unbind(self.gather.bound)
    self.gather.bound = nil
end

-- Gives the jobs back; the play is over.
function OverFielding:dispose()
    for _, stage in ipairs(self.stages) do
        for _, recipe in ipairs(stage) do
            if recipe.list ~= nil then self.knowledge.jobs:deleteJobList(recipe.list) end
        end
    end
    self.stages = {}
    self:unbind(self.reflex.bound)
    self:unbind(self.gather.bound)
    self.reflex.bound, self.gather.bound = nil, nil
end

-- Where everyone stands this frame: fielderAt(matchId) answers a fielder's
-- ground point (vec2) and velocity; the batters stand at their creases and
-- the bowler where his follow-through leaves him.
function OverFielding:place(fielderAt)
    local ms = self.match.state
    local positions, velocities = self.pools.CPositionInfo, self.pools.CVelocityInfo
    local toStriker, still = self.toStriker, self.still
    for id = 0, 2 * kSide - 1 do
        local matchId = self.matchIdOf[id]
        local at, v = fielderAt(matchId)
        if at == nil then
            if matchId == ms.strikerAssetId then at = N.vec2(0.4, 9.4)
            elseif matchId == ms.nonStrikerAssetId then at = N.vec2(-0.6, -9.4)
            elseif matchId == ms.activeBowlerAssetId then at = N.vec2(2.2, -4.8)
            else at = self.pavilion[id] end -- the batting side's others
        end
        local p = self.at[id]
        p.position = at
        local way = N.vec2(-at.x, 10.06 - at.y)
        local length = N.length2(way)
        p.facing = length > 0.01 and way * (1 / length) or toStriker
        positions:set(id, p)
        local velocity = self.velocityAt[id]
        velocity.velocity = v or still
        velocities:set(id, velocity)
    end
end

-- The frame's records that the ball's own jobs do not read (the rules,
-- which they do, are set in OverFielding:step), laid out while they run.
function OverFielding:prepare(fielderAt, batting)
    self.chart.runners:copy(batting.runners)
    self.chart.intention.desiredRuns = batting.desiredRuns
    self.clean.cleanHit = batting.cleanHit
    self.ballEntity = batting.ballEntity
    self:place(fielderAt)
end

-- One frame's stages, each pushed on the workers and waited for (or chained
-- to) before the next, which reads what it wrote.
function OverFielding:step(state)
    local ms = self.match.state
    local rules = self.knowledge.rules
    rules:set("strikerId", self.idOf[ms.strikerAssetId])
    rules:set("nonStrikerId", self.idOf[ms.nonStrikerAssetId])
    local manager, queue = self.knowledge.jobs, self.knowledge.queue
    -- Each stage's jobs and wall time, for the speed figures only: they
    -- reach no state.
    local stopwatch, last = N.CTimer(), 0
    local stats = self.stageStats
    for _, stage in ipairs(self.stages) do
        for _, recipe in ipairs(stage) do
            if recipe.atStart then recipe.atStart() end
        end
    end
    -- Late recipes whose jobs are pushed and whose stores wait for the
    -- frame's next wait.
    local late = {}
    for n, stage in ipairs(self.stages) do
        for _, recipe in ipairs(stage) do
            if recipe.before then recipe.before() end
            if recipe.fresh or (recipe.lazy and recipe.list == nil) then self:bindRecipe(recipe) end
            recipe.list:push(queue, kTag)
        end
        -- After the recipes' lists, so that they run beside its first round.
        if stage.run then stage.run() end
        local waited = false
        if stage.chained then
            queue:pushSync(kTag)
        elseif #stage > 0 then
            self:wait()
            waited = true
        end
        if waited and stage.finish then stage.finish() end
        if waited then
            for _, recipe in ipairs(late) do
                for _, f in ipairs(self.fielding) do recipe.after(f) end
            end
            late = {}
        end
        for _, recipe in ipairs(stage) do
            if recipe.after and recipe.late and not waited then
                late[#late + 1] = recipe
            elseif recipe.after then
                for _, f in ipairs(self.fielding) do recipe.after(f) end
            end
            if recipe.fresh then
                manager:deleteJobList(recipe.list)
                recipe.list = nil
            end
            self.knowledge.pushed = self.knowledge.pushed + recipe.count
            if recipe.umpires then self.umpire.pushed = self.umpire.pushed + recipe.count end
            stats[n].jobs = stats[n].jobs + recipe.count
        end
        local now = stopwatch:getElapsed()
        stats[n].wall = stats[n].wall + now - last
        last = now
    end
    self:decide(state)
end

-- Waits for the jobs pushed on the stages' tag.
function OverFielding:wait()
    local queue = self.knowledge.queue
    queue:pushSync(kTag)
    self.knowledge.jobs:deleteJob(queue:pushNotifyJob(kTag))
end

-- The reflexes' and the gathers' jobs as one chain: they read nothing of
-- each other's records, so their rounds go side by side, and each round
-- is held back on the workers until the one before it has run. The stage
-- waits once for all of it (OverFielding:reacted reads the answers).
local kNoJobs = {rounds = {}, count = 0}

function OverFielding:reactions()
    local parts = {self:reflexes(), self:gathers()}
    self.reacting = parts
    local rounds, count = {}, 0
    for _, part in ipairs(parts) do
        for n, round in ipairs(part.rounds) do
            local merged = rounds[n] or {}
            rounds[n] = merged
            for _, list in ipairs(round) do merged[#merged + 1] = list end
        end
        count = count + part.count
    end
    if count == 0 then return end
    self.knowledge.queue:pushJobLists(rounds, kTag)
    self.knowledge.pushed = self.knowledge.pushed + count
end

-- Once the stage's wait is over: each part reads its answers.
function OverFielding:reacted()
    for _, part in ipairs(self.reacting) do
        if part.after then part.after(self, part) end
    end
    self.reacting = nil
end

-- Gives back the job lists of a part's bound chain (nil: none).
function OverFielding:unbind(bound)
    if bound == nil then return end
    for _, round in ipairs(bound.rounds) do
        for _, list in ipairs(round) do self.knowledge.jobs:deleteJobList(list) end
    end
end

-- The gathers of the primary fielder and his backup, once their records
-- are laid out: their reach into each gather and the best of them, and
-- their ways of taking the ball (the interception knowledge: here the
-- gather alone), on records of their own (a pool hands scripts copies)
-- stored back in the pool; then the side's arbitration between the
-- attempts. The jobs are bound while the same fielders go (see
-- OverFielding:bindGathers); their records are copied in each frame.
function OverFielding:gathers()
    local k, p, g = self.knowledge, self.pools, self.gather
    local going, s = {}, self.selected
    if s.active then
        for _, id in ipairs({s.primaryFielder or -1, s.backupFielder or -1}) do
            if id >= 0 and id < kSide and (#going == 0 or going[1] ~= id) then going[#going + 1] = id end
        end
    end
    -- Nobody else's attempts stand: the jobs before the arbitration read
    -- none of the pool, so it is cleared before they run.
    local refreshed, attempts = g.going, p.CPlayerInterceptionKnowledge
    refreshed:copy(g.nobody)
    for _, id in ipairs(going) do refreshed:insert(id) end
    for id = 0, kSide - 1 do
        if not refreshed:contains(id) then attempts:set(id, g.noAttempts) end
    end
    -- With nobody going there is no attempt to arbitrate.
    if #going == 0 then return kNoJobs end
    local records = p.CPlayerGatherKnowledge
    for _, id in ipairs(going) do
        assert(records:getInto(id, g.records[id]) ~= nil and attempts:getInto(id, g.attempts[id]) ~= nil)
    end
    local key, b = table.concat(going, " "), g.bound
    if b == nil or b.key ~= key or not rawequal(b.trajectory, k.trajectory) then b = self:bindGathers(going, key) end
    return {rounds = b.rounds, count = b.count, going = going, after = OverFielding.gathered}
end

-- The gather chain for the fielders `going`: their reach into each gather,
-- its selection, their interception knowledge, their attempts stored in
-- the side's pool on the workers and the arbitration. Kept while the same
-- fielders go and the ball's trajectory ring is the same object: every
-- record it binds stays where it is.
function OverFielding:bindGathers(going, key)
    local k, p, g, manager = self.knowledge, self.pools, self.gather, self.knowledge.jobs
    self:unbind(g.bound)
    g.bound = nil
    local n, trajectory, refreshed, attempts = #going, k.trajectory, g.going, p.CPlayerInterceptionKnowledge
    local b = {key = key, trajectory = trajectory, movement = {}, states = {}, count = 3 * n + 2,
               rounds = {{manager:createJobList(n)}, {manager:createJobList(n)}, {manager:createJobList(n)},
                         {manager:createJobList(1)}, {manager:createJobList(1)}}}
    g.bound = b
    for i, id in ipairs(going) do
        local at, velocity, record, attempt = self.at[id], self.velocityAt[id], g.records[id], g.attempts[id]
        -- His movement records change only with a new bowler, which unbinds;
        -- no stage writes his state record.
        local movement, state = p.CMovementAttributes:get(id), p.CMovementStateContext:get(id)
        b.movement[id], b.states[id] = movement, state
        local job = b.rounds[1][1]:getJob(i - 1)
        job:bind("paGatherInterception_job_")
        job:addParam(id)
        job:addParam(10000000) -- the time to reach's factor 1
        job:addInputs({k.field, self.movementConfig, k.rules, self.everyone, self.sides, k.clock, trajectory, at,
                       velocity, movement, state, record, self.motions, self.units, g.units})
        job:addOutputs({record})
        job = b.rounds[2][1]:getJob(i - 1)
        job:bind("paGatherSelection_job_")
        job:addParam(id)
        job:addInputs({k.field, g.gamers, g.inputs, self.everyone, k.clock, k.info, trajectory, k.rings, k.rules,
                       at, velocity, self.team, g.units, record})
        job:addOutputs({record})
        job = b.rounds[3][1]:getJob(i - 1)
        job:bind("paInterceptionKnowledge_job_")
        job:addParam(id)
        job:addInputs({self.everyone, refreshed, at, record, g.reflexQuery, g.reflexBest, g.intercepts, k.path,
                       k.info, g.setCatch, k.clock, attempt})
        job:addOutputs({attempt})
    end
    -- Each one's attempts go to his id in the pool the arbitration reads.
    local stored = {refreshed}
    for i = 1, refreshed.count do stored[i + 1] = g.attempts[refreshed:at(i)] end
    local job = b.rounds[4][1]:getJob(0)
    job:bind("paIdPoolStore_job_")
    job:addInputs(stored)
    job:addOutputs({attempts})
    job = b.rounds[5][1]:getJob(0)
    job:bind("paInterceptionArbitration_job_")
    job:addInputs({k.clock, self.fieldingSide, k.info, k.rules, attempts})
    job:addOutputs({attempts})
    return b
end

-- The gathers' records stored in their pool, and the best gather of each
-- fielder who went.
function OverFielding:gathered(part)
    local g, records = self.gather, self.pools.CPlayerGatherKnowledge
    for _, id in ipairs(part.going) do
        local record = g.records[id]
        records:set(id, record)
        local unit = record.bestUnit
        if unit ~= nil then
            local result = record:getUnitResult(unit):getAttemptResult()
            if result ~= nil then
                local names = {}
                for name in pairs(result.animations) do names[#names + 1] = name end
                table.sort(names)
                g.best[id] = {unit = unit, animation = table.concat(names, "+"),
                              at = result.interceptionPosition, time = result.interceptTime}
            end
        end
    end
end

-- The reflexes of the fielders the ball passes near (within kReflexNear
-- of it on the ground): each one's plane hits and his best blend of them,
-- then the side's ranking. A fielder's answer is the last one his records
-- gave before the ball reached his plane (a hit the quickest animation of
-- its plane is too late for is no answer): the plane, and whether the ball
-- crosses it where his hands can take it. The jobs are bound while the same
-- fielders are near (see OverFielding:bindReflexes).
local kReflexNear = 15

function OverFielding:reflexes()
    local k, r = self.knowledge, self.reflex
    if k.trajectory == nil or self.ballEntity == nil then return kNoJobs end
    local near, ball = {}, k.info.position
    r.near:copy(r.nobody)
    for id = 0, kSide - 1 do
        if N.distance2(self.at[id].position, ball) <= kReflexNear then
            near[#near + 1] = id
            r.near:insert(id)
        end
    end
    if #near == 0 then return kNoJobs end
    local key, b = table.concat(near, " "), r.bound
    if b == nil or b.key ~= key or not rawequal(b.trajectory, k.trajectory)
            or not rawequal(b.ball, self.ballEntity) then
        b = self:bindReflexes(near, key)
    end
    return {rounds = b.rounds, count = b.count, near = near, after = OverFielding.reflexed}
end

-- The reflex chain for the fielders `near`: their plane hits, their
-- selections, every fielder's best result stored in the side's pool on the
-- workers (none for those not near) and the side's ranking. Kept while the
-- same fielders are near and the ball and its trajectory ring are the same
-- objects.
function OverFielding:bindReflexes(near, key)
    local k, r, manager = self.knowledge, self.reflex, self.knowledge.jobs
    self:unbind(r.bound)
    r.bound = nil
    local n, side = #near, self.fieldingSide
    local b = {key = key, trajectory = k.trajectory, ball = self.ballEntity, count = 2 * n + 2,
               rounds = {{manager:createJobList(n)}, {manager:createJobList(n)}, {manager:createJobList(1)},
                         {manager:createJobList(1)}}}
    r.bound = b
    for i, id in ipairs(near) do
        local job = b.rounds[1][1]:getJob(i - 1)
        job:bind("paReflexKnowledge_job_")
        job:addParam(id)
        job:addInputs({k.field, k.clock, side, r.near, k.clock, k.clock, k.rules, self.at[id], r.keeperWaits,
                       r.testPlanes, k.trajectory, k.physics, k.info, self.ballEntity, r.planes})
        job:addOutput(r.queries[id])
        job = b.rounds[2][1]:getJob(i - 1)
        job:bind("paPlayerReflexSelection_job_")
        job:addParam(id)
        job:addInputs({side, r.near, r.queries[id], r.planes, r.blenders, k.clock, self.sides, k.rules})
        job:addOutputs({r.queries[id], r.best[id]})
    end
    local stored = {side}
    for i = 1, side.count do
        local id = side:at(i)
        stored[i + 1] = r.near:contains(id) and r.best[id] or r.noBest
    end
    local job = b.rounds[3][1]:getJob(0)
    job:bind("paIdPoolStore_job_")
    job:addInputs(stored)
    job:addOutputs({r.bests})
    job = b.rounds[4][1]:getJob(0)
    job:bind("paReflexSort_job_")
    job:addInputs({side, k.rules, k.info, r.bests})
    job:addOutput(r.bests)
    return b
end

-- Each near fielder's answer from the ranked records.
function OverFielding:reflexed(part)
    local r = self.reflex
    for _, id in ipairs(part.near) do
        local best = r.bests:get(id)
        if best.name ~= nil and not best.latePlaneHit then
            r.answers[id] = {plane = best.name, success = best.success, rank = best.rank}
        end
    end
end

-- The answer the reflex records last gave the fielder `matchId` on this
-- delivery ({plane, success, rank}), or nil when they gave none.
function OverFielding:reflexOf(matchId)
    return self.reflex.answers[self.idOf[matchId]]
end

-- The best gather the records gave the fielder `matchId` when he last went
-- for the ball ({unit, animation, at, time}), or nil.
function OverFielding:gatherOf(matchId)
    return self.gather.best[self.idOf[matchId]]
end

-- The match id of the fielder the selection made primary, or nil.
function OverFielding:primary()
    local id = self.selected.primaryFielder
    if id == nil or not self.selected.active then return nil end
    return self.matchIdOf[id]
end

-- The fielder who chases has committed to collecting the ball by `time`
-- (a Time; nil: nobody has). The chase controller would record it; the
-- over runs none, so its chase does (the side's cost lists then keep him).
function OverFielding:commit(matchId, time)
    local committed, none = self.pools.CPlayerCommittedCollect, self.noCommit
    if none == nil then
        none = N.CPlayerCommittedCollect()
        self.noCommit = none
    end
    for id = 0, kSide - 1 do
        local record = none
        if time ~= nil and self.matchIdOf[id] == matchId then
            record = N.CPlayerCommittedCollect()
            record.interceptTime = time
        end
        committed:set(id, record)
    end
end

-- The fielder whose controller the behaviour stage chose to be "Chase" or,
-- once a gather can take the ball, "Gather" (the primary fielder's), as a
-- match id; nil when none.
function OverFielding:chaser()
    for id = 0, kSide - 1 do
        local name = self.behaviour.wanted:get(id)
        if name ~= nil and (name.name == "Chase" or name.name == "Gather") then return self.matchIdOf[id] end
    end
end

-- A player's controller as the behaviour stage chose it ("none" before it has).
function OverFielding:controllerOf(matchId)
    local name = self.behaviour.wanted:get(self.idOf[matchId])
    return name ~= nil and name.name or "none"
end

-- How the fielder `matchId`, holding the ball at ground point `at`, returns
-- it: the best of the eight throws the return-throw choice rates against
-- the batters' running this frame. Answers {strikerEnd (true: the
-- striker's, +z, stumps), target ("stumps" or "guard"), guard (the match
-- id of the selection's stump guard at that end for a throw to him, when
-- he is another), urgent, speed (m/s along the ground), outcome (words)}.
local kOutcomes = {{"PotentialOut", "a chance of a run-out"}, {"RunsPrevented", "runs prevented"},
                   {"RunningDiscouraged", "running discouraged"}, {"BallReturned", "the ball returned"}}

function OverFielding:returnThrow(matchId, at)
    local result = N.CReturnThrowResult()
    local arm = self.pools.CDerivedAttributes:get(self.idOf[matchId]).arm_speed
    N.getSortedThrowResults(self.throws, self.knowledge.field, self.team, 1, at, arm, result)
    local best = result:getBestThrow()
    local strikerEnd = best.pitchEnd == N.CStump.StrikerEnd
    local throw = {strikerEnd = strikerEnd, urgent = best.throwUrgency == N.CThrowUrgency.Urgency_High,
                   speed = best.throwSpeed,
                   target = best.throwTarget == N.CThrowTarget.Target_Stumps and "stumps" or "guard"}
    for _, o in ipairs(kOutcomes) do
        if best.outcome == N.CThrowOutcome[o[1]] then throw.outcome = o[2] end
    end
    if throw.target == "guard" then
        local s = self.selected
        local guard = self.matchIdOf[strikerEnd and s.strikerEndStumpGuard or s.nonStrikerEndStumpGuard]
        if guard ~= matchId then throw.guard = guard end
    end
    return throw
end

-- What the score prediction says of the ball in words: a boundary it is
-- sure of, a possible six, then a single for a ball fielded in the infield,
-- else a possible four.
local kPredictions = {{"definiteSix", "a six"}, {"definiteFour", "a four"}, {"possibleSix", "a possible six"},
                      {"possibleSingle", "a possible single"}, {"possibleFour", "a possible four"}}

function OverFielding:expects()
    for _, p in ipairs(kPredictions) do
        if self.score[p[1]] then return p[2] end
    end
    return "no run"
end

-- Seconds from `now` (Time) to the soonest collect a fielder has committed
-- to that is still to come; 0 without one.
function OverFielding:committedWait(now)
    local committed, record = self.pools.CPlayerCommittedCollect, N.CPlayerCommittedCollect()
    local soonest
    for id = 0, kSide - 1 do
        local at = committed:getInto(id, record).interceptTime
        if at >= now and (soonest == nil or at < soonest) then soonest = at end
    end
    if soonest == nil then return 0 end
    return N.Time.ToSeconds(N.Time.subtract(soonest, now))
end

-- The batting side's running as its job last wrote it (CTeamRunningKnowledge).
function OverFielding:teamRunning() return self.team end

-- Where the selection says the primary fielder will field the ball (vec2), or nil.
function OverFielding:fieldedPosition()
    if not self.selected.active then return nil end
    return self.selected.ballFieldedPosition
end

-- Between deliveries: no fielder holds a role from the last one.
function OverFielding:reset()
    self.selected:copy(N.CFielderSelectionKnowledge())
    self.previous:copy(N.CFielderSelectionKnowledge())
    self.selectedOver = nil
    self:commit(nil)
    self.gather.best = {}
    self.reflex.answers = {}
    self.knowledge.rules:set("ballIsDead", false)
end

-- The computer bowler's choice of each delivery, through the game's records
-- and jobs: the fielding side's influence map (the fielder influence map
-- job, on the workers, from where the fielders stand), the striker's strokes
-- (the shot lookup and the bowl grid of the game data, batting/shots and
-- batting/bowlgrid, copied into the grid shot direction record), the bowler
-- heat map (one job per grid space of the batting grid on the workers: how
-- well the field covers the strokes to a ball there, by the bowler's
-- mentality), the hot-spot zones made from it, and the bowling outcome of the
-- bowler against this striker in the team tactics, which drops the zones
-- that have cost runs. The chosen zone gives the delivery's line, length and
-- release point.
--
--     local OverBowling = import("game.over.over_bowling").OverBowling
--     local bowling = OverBowling.new(match, fielding, knowledge, fielders)
--                        -- fielding: the over's OverFielding (its knowledge ids and
--                        -- side lists); knowledge: the over's ball knowledge (rules,
--                        -- boundary, job manager); fielders: {id, home} as set
--     bowling:choose(d, now, u)   -- u: OverBowling.kDraws draws of 0 to 1 (the fielding side's)
--     bowling:bowled(d)           -- the delivery's runs into the bowling outcome
--     bowling.records[n]          -- what the n-th choice read and chose
--
-- d gets line (1 to 5, wide of off stump to wide down the leg side) and
-- length (1 to 3, full to short) as the bowling outcome numbers them, zone,
-- releasePoint, aimX (x at the stumps), aimZ (where it pitches), speed and
-- swing.

local N = native
local class = import("core.foundation.class").class

OverBowling = class()

local kShots = "batting/shots"
local kBowlGrid = "batting/bowlgrid"
local kTag = 4            -- the job queue's tag the bowler's jobs push on
local kGridSpaces = 36
local kSide = 11

-- The batting grid's six columns (lines, wide of off to wide down the leg
-- side; the off-stump column is stumps or outside off, a coin decides) and
-- six rows (lengths, full to short), each row's weights of the full, good
-- and short release points; the lateral range of each line at the stumps
-- (x, the off side of a right-hander positive) and where a fast ball of each
-- length and release point pitches (z of the bounce, the striker's stumps at
-- 10.06). The computer bowler's line configuration. Wide of off reaches
-- to just inside the wide guide line (1 m off middle stump), so a ball
-- aimed there that strays and is left is a wide now and then (at 0.85,
-- one in sixteen overs).
local kLines = {wideoffside = {min = 0.55, max = 0.95}, offside = {min = 0.22, max = 0.5},
                stumps = {min = -0.1, max = 0.15}, legside = {min = -0.42, max = -0.15},
                widelegside = {min = -0.8, max = -0.5}}
local kPitching = {
    {badfullpitch = {min = 8.0, max = 8.8}, fullpitch = {min = 6.8, max = 8.0}, goodpitch = {min = 6.2, max = 7.0},
     shortpitch = {min = 5.8, max = 6.4}, badshortpitch = {min = 5.4, max = 5.8}},
    {badfullpitch = {min = 5.4, max = 6.0}, fullpitch = {min = 4.6, max = 5.4}, goodpitch = {min = 3.6, max = 4.8},
     shortpitch = {min = 3.0, max = 3.8}, badshortpitch = {min = 2.4, max = 3.0}},
    {badfullpitch = {min = 2.4, max = 3.0}, fullpitch = {min = 1.4, max = 2.4}, goodpitch = {min = 0.2, max = 1.6},
     shortpitch = {min = -1.0, max = 0.4}, badshortpitch = {min = -2.0, max = -1.0}},
}
OverBowling.grid = {Line = {"wideoffside", "offside", "stumps/offside", "stumps", "legside", "widelegside"},
                    Length = {"Full", "Full", "Mid", "Mid", "Short", "Short"},
                    ReleasePoint = {1, 0.2, 0, 0.6, 0.6, 0.1, 0.3, 1, 0.2, 0.2, 1, 0.4, 0.1, 0.6, 0.8, 0, 0.3, 1}}
-- The heat map's tuning: the bowler leans to the stumps and a good length.
OverBowling.boosts = {{"lineBoost_wideoffside", 0}, {"lineBoost_offside", 0.1}, {"lineBoost_stumps", 0.1},
                      {"lineBoost_legside", 0.1}, {"lineBoost_widelegside", 0}, {"lengthBoost_Full", 0},
                      {"lengthBoost_Mid", 0.1}, {"lengthBoost_Short", 0}}

-- The choice keeps the zones within this share of the hottest, and drops
-- (on a coin) a zone that has cost more runs a ball than both limits
-- (Scenario decision: the tactics' own figures are not authored yet).
OverBowling.minShare = 0.3
local kRunRateLimits = {1.5, 2.5}

local kLineCodes = {wideoffside = 1, offside = 2, stumps = 3, legside = 4, widelegside = 5}
local kLengthCodes = {Full = 1, Mid = 2, Short = 3}
OverBowling.kDraws = 9

-- Scenario decision: no record holds a bowler's pace. Each type bowls in its
-- band (km/h, as the release speed), his arm speed placing him in it: at
-- none in the band's lower half, at the most in its upper half.
local kPace = {Fast = {138, 152}, FastMedium = {128, 140}, Medium = {118, 130}, OffSpin = {80, 92},
               LegSpin = {78, 90}}
-- Scenario decision: the bowler misses his aim by up to these metres
-- across and along (at no consistency, at the most), and his front foot
-- lands with its heel on or past the popping crease on these shares of his
-- deliveries, up to kOverBy metres past it, else up to kShortBy behind it.
local kMissAcross = {0.25, 0.08}
local kMissAlong = {0.9, 0.3}
local kOverstep = {0.03, 0.01}
local kOverBy, kShortBy = 0.1, 0.3

local kPoolTypesReady = false

function OverBowling:init(match, fielding, knowledge, fielders)
    self.match = match
    self.fielding = fielding
    self.knowledge = knowledge
    self.records = {}
    if not kPoolTypesReady then
        N.InitIdPoolType(N.CPlayerIdentity)
        N.InitIdPoolType(N.CPositionInfo)
        kPoolTypesReady = true
    end
    local ids = fielding.ids

    -- The strokes of the batting game, from the game data: the shot lookup's
    -- direction windows and the bowl grid's weights per mentality. A lookup
    -- the data does not hold is a Lua error naming it.
    local assets = N.getAssetManager()
    assets:loadBlob(kShots, true)
    assets:loadBlob(kBowlGrid, true)
    local shots, weights = N.CShotLookup(assets, kShots), N.CBowlGridLookup(assets, kBowlGrid)
    self.shots = N.CGridShotDirection()
    self.shots:copyTimingData(shots)
    self.shots:copyMentalityData(weights)

    -- Who the players are, by knowledge id: the default players' identities
    -- (mentality 0). Scenario decision: the default identity names no hand,
    -- and the over's field and strokes are a right-hander's, so every
    -- player bats and bowls right-handed.
    local identities = N.CIdPool[N.CPlayerIdentity](32)
    for id = 0, 2 * kSide - 1 do
        local who = N.CPlayerIdentity()
        who.batRightHanded, who.bowlRightHanded = true, true
        identities:insert(id, who, ids)
    end
    self.identities = identities

    -- The fielding side's influence maps, and where its fielders stand as
    -- the bowler chooses (the field as set; the bowler where his
    -- follow-through leaves him).
    local positions = N.CIdPool[N.CPositionInfo](32)
    for id = 0, kSide - 1 do positions:insert(id, N.CPositionInfo(), ids) end
    self.positions = positions
    self:setField(fielders)
    -- Two pairs of maps of 64 by 64 cells of 4 m (the job writes one pair
    -- from the other); the fielding side's is the second of a pair.
    self.maps = {N.CSidePair[N.CHeatMap](64, 64, 4), N.CSidePair[N.CHeatMap](64, 64, 4)}
    -- Scenario decision: the field has stood where it is set before the
    -- over, so the fielding side's map starts with each fielder's disc of
    -- influence (12 m) on a cold field; the job then fades, blurs and
    -- stamps it before every delivery.
    local map = self.maps[1]:get(2)
    map:zeroMap()
    for _, f in ipairs(fielders) do map:blotEntityInfluenceImmediate(f.home * 0.25, 1, 3) end
    map:generateMinMaxMap()
    self.influence = {clock = N.CTimeKnowledge(), control = N.CInfluenceMapJobControl(),
                      config = N.CFielderInfluenceMapConfig()}
    self.influence.config.strength = 1

    -- The bowler's heat map and the line configuration that turns it into zones.
    local heat = N.CBowlingKnowledge()
    heat.battingGridWidthSections = 6
    for _, boost in ipairs(OverBowling.boosts) do heat[boost[1]] = boost[2] end
    self.heat = heat
    self.previous = N.CBowlingKnowledge()
    local config = N.CBowlingLineConfig()
    config:initFromLua(kLines, {fast = kPitching, spin = kPitching}, OverBowling.grid)
    self.config = config
    -- The bowler's outcomes against each batter.
    self.tactics = N.CTeamTactics()
end

-- Where the fielders stand as the bowler chooses: the field as set.
function OverBowling:setField(fielders)
    for _, f in ipairs(fielders) do
        local p = N.CPositionInfo()
        p.position = f.home
        self.positions:set(self.fielding.idOf[f.id], p)
    end
end

-- The fielder influence map job: fades, blurs and stamps the fielders into
-- the fielding side's map (at most every 0.2 s of the match's time).
function OverBowling:updateInfluence(now)
    local k, i = self.knowledge, self.influence
    i.clock.time = N.Time.FromMicroseconds(now)
    local job = k.jobs:createJob()
    job:bind("paFielderInfluenceMap_job_")
    job:addInputs({k.rules, i.clock, i.control, i.config, self.fielding.sides, self.positions, self.maps[1]})
    job:addOutput(self.maps[2])
    local ok, err = pcall(job.push, job, k.queue, kTag)
    -- Disposing waits for it and runs it here when no worker has taken it,
    -- where a wait would give the processor up until one does.
    k.jobs:deleteJob(job)
    if not ok then error(err, 0) end
    k.pushed = k.pushed + 1
    self.maps[1], self.maps[2] = self.maps[2], self.maps[1]
end

-- The bowler heat map: every heat is stale (the field's map has moved), then
-- one job per grid space on the workers, each writing its own.
function OverBowling:heatMap()
    local k = self.knowledge
    self.heat:reset()
    self.previous:copy(self.heat)
    local manager = k.jobs
    local list = manager:createJobList(kGridSpaces)
    for g = 0, kGridSpaces - 1 do
        local job = list:getJob(g)
        job:bind("paBowlerHeatMap_job_")
        job:addParam(g)
        job:addInputs({k.field, self.identities, self.maps[1], k.rules, self.shots, self.previous})
        job:addOutput(self.heat)
    end
    local ok, err = pcall(list.push, list, k.queue, kTag)
    if ok then
        k.queue:pushSync(kTag)
        manager:deleteJob(k.queue:pushNotifyJob(kTag))
    end
    manager:deleteJobList(list)
    if not ok then error(err, 0) end
    k.pushed = k.pushed + kGridSpaces
end

-- The delivery: the zones of the heat map within minShare of the hottest
-- and not dropped for the runs they have cost, one of them at random; the
-- aim within its line's lateral range and its length and release point's
-- pitching range.
function OverBowling:choose(d, now, u)
    local fielding = self.fielding
    local bowler, striker = fielding.idOf[d.bowler], fielding.idOf[d.striker]
    local rules = self.knowledge.rules
    rules:set("strikerId", striker)
    rules:set("bowlerId", bowler)
    self:updateInfluence(now)
    self:heatMap()
    if self.tactics:getBowlingOutcome(bowler, striker) == nil then self.tactics:addBowlingOutcome(bowler, striker) end
    -- The generators of the choice and of the release points, seeded from
    -- the side's draws.
    local random = N.Random(math.floor(u[1] * 16777216))
    local zones = self.heat:getHotSpotZones(self.config, random, math.floor(u[2] * 16777216))
    zones:sortByHeat()
    local best = zones:getBestHeat()
    zones:filterUnacceptableHotSpots(self.tactics, random, bowler, striker, OverBowling.minShare * best,
                                     kRunRateLimits[1], kRunRateLimits[2])
    local pick = zones:getRandomHotSpot(random)
    assert(pick ~= nil, "the bowler's heat map gave no zone")
    local heats = {}
    for g = 0, kGridSpaces - 1 do heats[g + 1] = self.heat:getGridSpaceHeat(g) end
    self.records[#self.records + 1] = {number = d.number, line = pick.line, length = pick.length,
                                       releasePoint = pick.releasePoint, heat = pick.heat, best = best,
                                       heats = heats}
    d.line, d.length = kLineCodes[pick.line], kLengthCodes[pick.length]
    d.zone = self:outcome(d):getBowlingZoneIndex(d.line, d.length)
    d.releasePoint = pick.releasePoint
    local across, along = kLines[pick.line], kPitching[d.length][pick.releasePoint]
    local a = self.match.attributes[d.bowler]
    local consistency, arm = (a and a.consistency or 50) / 99, (a and a.armSpeed or 50) / 99
    local missAcross, missAlong = N.lerp1(consistency, kMissAcross[1], kMissAcross[2]),
                                  N.lerp1(consistency, kMissAlong[1], kMissAlong[2])
    d.aimX = N.lerp1(u[3], across.min, across.max) + N.lerp1(u[7], -missAcross, missAcross)
    d.aimZ = N.lerp1(u[4], along.min, along.max) + N.lerp1(u[8], -missAlong, missAlong)
    -- Where his front foot's heel lands, in metres past the popping crease
    -- (negative: behind it); the umpire judges the no-ball from it.
    local overstep = N.lerp1(consistency, kOverstep[1], kOverstep[2])
    if u[9] < overstep then
        d.heelPast = (overstep - u[9]) / overstep * kOverBy
    else
        d.heelPast = -(u[9] - overstep) / (1 - overstep) * kShortBy
    end
    -- The pace in the type's band, and the swing: a seeded spread.
    local kind = self.match:bowlerOf(d.bowler).type
    local band = kPace[kind]
    d.bowlerType = kind
    d.speed = N.lerp1(N.lerp1(u[5], arm / 2, arm / 2 + 0.5), band[1], band[2]) / 3.6
    d.swing = N.lerp1(u[6], -0.3, 0.3)
end

-- A new batter in for one out: the bowler's plan against the one out passes
-- to him, as the tactics hand plans on (they hold four bowler and batter
-- pairs at most).
function OverBowling:batterIn(bowler, outgoing, incoming, other)
    local id = self.fielding.idOf
    self.tactics:replaceBatter(id[bowler], id[bowler], id[outgoing], id[incoming], id[other])
end

-- The bowler's outcome against the striker who faced d.
function OverBowling:outcome(d)
    local fielding = self.fielding
    return self.tactics:getBowlingOutcome(fielding.idOf[d.bowler], fielding.idOf[d.striker])
end

-- What the delivery cost, in the zone it was bowled in.
function OverBowling:bowled(d)
    local outcome = self:outcome(d)
    outcome:addBallsBowled(d.zone, 1)
    outcome:addRuns(d.zone, d.offBat + d.extras)
end

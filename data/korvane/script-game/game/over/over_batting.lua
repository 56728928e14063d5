-- The computer batter's stroke, from the batting records: where the ball
-- reaches him places it in a cell of the batting grid, the shot lookup of
-- the game data (batting/shots) names the strokes valid there and gives
-- the stroke's direction windows for an early, an on-time and a late
-- stroke; the stroke and its judgement go into his strike parameters and
-- batting entity records. What he chooses is an aim: the velocity he means
-- the ball to leave the bat with, and how far his bat errs from the ball
-- (across the face, along the blade, in time). Whether the bat meets the
-- ball, and where, is the swinging bat's (game.over.over_striker).
--
--     local OverBatting = import("game.over.over_batting").OverBatting
--     local batting = OverBatting.new(match, fielding)   -- fielding: the over's OverFielding
--     local name, aim, err = batting:stroke(d, at, ball, u, mustMiss)
--                        -- at: the ball at the bat; ball: the ball object (its trajectory
--                        -- holds where it pitched); u: OverBatting.kDraws draws of 0 to 1
--                        -- (the batting side's); aim nil for a leave; err {across, along,
--                        -- early} (metres, metres, seconds the bat arrives early); mustMiss
--                        -- ("inside" or "outside" of the bat, or nil):
--                        -- a test configuration's batter, beaten by every ball he plays at
--     batting.records[n]  -- what the n-th stroke read and chose
--     batting.strike, batting.entity   -- the last stroke's CStrikeParams and CBattingEntity

local N = native
local class = import("core.foundation.class").class

OverBatting = class()

local kShots = "batting/shots"
OverBatting.kDraws = 12

-- Where the ball reaches the batter, as a cell of the batting grid (row x 6
-- + column, as the lookup numbers them). Scenario decision: no record
-- judges the delivery's cell yet, so the batter reads it from the ball's
-- own figures: the column from its line at the crease (x, the off side
-- positive; the bowler's lines, game.over.over_bowling), the row from where
-- it pitched (z, the striker's stumps at 10.06; a full toss is row 0).
local kColumnFrom = {0.55, 0.22, 0.05, -0.15, -0.5} -- columns 0 to 4 from these x up; 5 below
local kRowFrom = {6.6, 5.2, 3.8, 2.2, 0}            -- rows 0 to 4 from these z up; 5 below

-- Scenario decision: no record holds a stroke's power, so each shot's
-- ground speed and lift (m/s) for an average batter are the scenario's;
-- the batter's strength scales the speed (0.85 at none to 1.15 at the
-- most); the bat's swing gives the ball what it meets. An attacking shot
-- (lofted: its share from the batter's strength) goes in the air with the
-- lofted figures, high enough to carry the ring and, hit well, the rope.
local kPower = {Defence = {speed = {1.5, 5}, lift = {0, 0.5}}, Drive = {speed = {13, 26}, lift = {0, 2}},
                Push = {speed = {8, 16}, lift = {0, 1}}, Glance = {speed = {9, 19}, lift = {0, 1.5}},
                Cut = {speed = {14, 25}, lift = {0, 2}}, Pull = {speed = {14, 25}, lift = {0, 3}}}
local kBlocks = {Defence = true, Push = true}
local kLofted = {Drive = true, Cut = true, Pull = true}
local kLoftedPower = {speed = {21, 34}, lift = {10, 18}}
local kLoftedShare = {0.3, 0.65} -- at no strength, at the most
-- Scenario decision: no record says how far a batter's bat errs from the
-- ball. He misjudges a share kMisjudge of his strokes (by column, off to
-- leg; twice as many above 1.2 m): his bat's middle goes kMisjudged metres
-- (a draw) to one side of the ball, kOutsideShare of them to the leg side
-- of it (the ball finds the outside edge, or beats it); otherwise within
-- kJudged of it. Along the blade he errs up to kAlong either way (his
-- bat's middle above the ball, positive), and an early or a late stroke
-- has it kToward below the ball: the ball meets the blade toward the
-- shoulder, where the bat turning about his hands moves slower and its
-- face turns the ball up or down. In time, up to kOnTime on
-- an on-time stroke and kTimed on an early or late one (the bat reaches
-- the ball's line that much before or after it). The bat
-- is 0.108 m across and the ball 0.072, so a bat more than 0.09 m off the
-- ball's line misses it; from 0.054 it takes an edge.
local kMisjudge = {0.42, 0.3, 0.13, 0.13, 0.12, 0.12} -- by column, off to leg
local kMisjudged = {0.045, 0.11}
local kOutsideShare = 0.7
local kJudged = 0.03
local kAlong = 0.06
local kToward = {0.13, 0.19}
local kOnTime = 0.003
local kTimed = {0.004, 0.011}
-- A test configuration's batter who must be beaten plays this far down the
-- leg side of the ball's line ("outside"), or outside its off side
-- ("inside": it passes between bat and pad).
local kBeaten = 0.25

function OverBatting:init(match, fielding)
    self.match = match
    self.fielding = fielding
    self.records = {}
    local assets = N.getAssetManager()
    assets:loadBlob(kShots, true)
    self.lookup = N.CShotLookup(assets, kShots)
    self.strike = N.CStrikeParams()
    self.entity = N.CBattingEntity()
end

-- The cell of the batting grid of a ball at `at` at the crease that pitched
-- at `pitch` (a ground point, nil for a full toss).
function OverBatting.cellOf(at, pitch)
    local column, row = 5, 5
    for i, from in ipairs(kColumnFrom) do
        if at.x >= from then column = i - 1 break end
    end
    if pitch == nil then
        row = 0
    else
        for i, from in ipairs(kRowFrom) do
            if pitch.y >= from then row = i - 1 break end
        end
    end
    return column, row, row * 6 + column
end

-- The stroke to the ball at `at`. The batter plays the shot the lookup
-- gives the cell (its last valid shot there, the one the bowler's heat map
-- reads), in the direction window of his timing. Scenario decisions (no
-- record makes them yet): he leaves one in seven wide of off stump and
-- every ball no shot is valid for; he is early one in four, late one in
-- four.
function OverBatting:stroke(d, at, ball, u, mustMiss)
    -- Where it pitched: the ball's trajectory record's first bounce after the release.
    local pitch = ball:getBallTrajectory():getNextBouncePos(N.Time.FromMicroseconds(d.releaseAt))
    if pitch ~= nil and pitch.y >= at.z then pitch = nil end
    local column, row, g = OverBatting.cellOf(at, pitch)
    local strike, entity = self.strike, self.entity
    strike:clear()
    entity:clear()
    strike.strikerIsRightHanded, strike.ballBowled = true, true
    strike.ballWidthIndex, strike.ballHeightIndex, strike.gridIndex = column, row, g
    entity.valid = true
    entity.strikerId = self.fielding.idOf[d.striker]
    local valid = self.lookup:getValidShots(g)
    strike.validShotsForGridPosition = valid:getCount()
    local record = {number = d.number, grid = g, pitch = pitch}
    self.records[#self.records + 1] = record
    if valid:getCount() == 0 or (column == 0 and u[1] < 0.15) then
        entity.ballLeft = true
        strike.connectionType, entity.connectionType = N.CConnectionType.None, N.CConnectionType.None
        record.stroke = "leave"
        return "leave"
    end
    -- Scenario decision: the batter plays one of the shots the lookup
    -- names for the cell; no record weighs them, and in a T20 game he
    -- attacks: a scoring shot is ten times as likely as a block or a push.
    local total = 0
    for i = 0, valid:getCount() - 1 do total = total + (kBlocks[valid:get(i)] and 1 or 10) end
    local pick, shot = u[7] * total, nil
    for i = 0, valid:getCount() - 1 do
        shot = valid:get(i)
        pick = pick - (kBlocks[shot] and 1 or 10)
        if pick < 0 then break end
    end
    strike.inputShot = shot
    entity.shotName = shot
    record.shot = shot
    local timing = u[3] < 0.25 and "early" or u[3] >= 0.75 and "late" or "ideal"
    local area = self.lookup:getTargetAreas(shot, g + 1)
    if area[timing .. "Start"] == -1 then timing = "ideal" end
    local from, to = area[timing .. "Start"], area[timing .. "End"]
    if from > to then from = from - 360 end
    local angle = N.lerp1(u[4], from, to)
    strike.lookupInputTiming = timing
    entity.inputTiming = timing
    -- Straight back down the ground is -z; positive angles turn to the off side (+x).
    local dir = N.rotateByAngle2(N.vec2(0, -1), angle)
    strike.shotDirection = dir
    local power = kPower[shot]
    assert(power ~= nil, "no power for the shot " .. shot)
    local a = self.match.attributes[d.striker]
    local strength = (a and a.strength or 50) / 99
    record.stroke = string.lower(shot)
    local lofted = kLofted[shot] and u[9] < N.lerp1(strength, kLoftedShare[1], kLoftedShare[2])
    if lofted then
        power = kLoftedPower
        record.stroke = "lofted " .. record.stroke
    end
    local ground = N.lerp1(u[5], power.speed[1], power.speed[2]) * N.lerp1(strength, 0.85, 1.15)
    local up = N.lerp1(u[6], power.lift[1], power.lift[2])
    -- Where his bat errs: across the ball's line (positive to its leg
    -- side), along the blade (its middle above the ball, positive), in time.
    local misjudge = kMisjudge[column + 1]
    if at.y > 1.2 then misjudge = misjudge * 2 end
    local across
    if mustMiss then
        across = mustMiss == "inside" and -kBeaten or kBeaten
    elseif u[2] < misjudge then
        across = N.lerp1(u[8], kMisjudged[1], kMisjudged[2])
        if u[12] >= kOutsideShare then across = -across end
    else
        across = N.lerp1(u[8], -kJudged, kJudged)
    end
    local early = N.lerp1(u[11], -kOnTime, kOnTime)
    if timing ~= "ideal" then
        early = N.lerp1(u[11], kTimed[1], kTimed[2])
        if timing == "late" then early = -early end
    end
    local along = N.lerp1(u[10], -kAlong, kAlong)
    if timing ~= "ideal" then along = -N.lerp1(u[10], kToward[1], kToward[2]) end
    local err = {across = across, along = along, early = early}
    record.timing, record.angle, record.err = timing, angle, err
    local v = dir * ground
    return record.stroke, N.vec3(v.x, up, v.y), err
end

-- What the bat did: whether it met the ball, into the stroke's records.
function OverBatting:connected(met)
    local c = met and N.CConnectionType.Connect or N.CConnectionType.Miss
    self.strike.connectionType, self.entity.connectionType = c, c
    self.entity.connectedWithBall = met
end

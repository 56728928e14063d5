-- The computer batter's stroke, from the batting records: where the ball
-- reaches him places it in a cell of the batting grid, the shot lookup of
-- the game data (batting/shots) names the strokes valid there and gives
-- the stroke's direction windows for an early, an on-time and a late
-- stroke; the stroke and its judgement go into his strike parameters and
-- batting entity records.
--
--     local OverBatting = import("game.over.over_batting").OverBatting
--     local batting = OverBatting.new(match, fielding)   -- fielding: the over's OverFielding
--     local name, velocity = batting:stroke(d, at, ball, u, mustMiss)
--                        -- at: the ball at the bat; ball: the ball object (its trajectory
--                        -- holds where it pitched); u: OverBatting.kDraws draws of 0 to 1
--                        -- (the batting side's); velocity nil for no contact; mustMiss: a
--                        -- test configuration's batter, beaten by every ball he plays at
--     batting.records[n]  -- what the n-th stroke read and chose
--     batting.strike, batting.entity   -- the last stroke's CStrikeParams and CBattingEntity

local N = native
local class = import("core.foundation.class").class

OverBatting = class()

local kShots = "batting/shots"
OverBatting.kDraws = 10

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
-- most), a stroke timed early or late keeps 80% of it. An attacking shot
-- (lofted: its share from the batter's strength) goes in the air with the
-- lofted figures, high enough to carry the ring and, hit well, the rope.
local kPower = {Defence = {speed = {1.5, 5}, lift = {0, 0.5}}, Drive = {speed = {16, 34}, lift = {0, 2}},
                Push = {speed = {8, 16}, lift = {0, 1}}, Glance = {speed = {10, 22}, lift = {0, 1.5}},
                Cut = {speed = {16, 30}, lift = {0, 2}}, Pull = {speed = {16, 30}, lift = {0, 3}}}
local kBlocks = {Defence = true, Push = true}
local kLofted = {Drive = true, Cut = true, Pull = true}
local kLoftedPower = {speed = {22, 36}, lift = {10, 18}}
local kLoftedShare = {0.3, 0.65} -- at no strength, at the most
-- A lofted shot timed early or late is a mishit: it goes up more than out.
local kMishit = {speed = 0.4, lift = 1.15}
-- Scenario decision: the contact's place across the bat's face. One
-- contact in kEdgeShare (more outside off) takes an edge, and where on the
-- edge decides where the ball goes behind the wicket at part of the speed
-- it came with, rising as a ball off the seam does, enough to carry to
-- the keeper and the slip standing back to pace: the
-- outside edge from thick (square enough to run to third man, slower)
-- past the slip to thin (to the keeper standing back and just past him,
-- keeping more pace); the inside edge, the last kInsideEdge of them, fine
-- on the leg side towards fine leg.
local kEdgeShare = {0.08, 0.16} -- at the stumps or the legs, outside off
local kInsideEdge = 0.3
local kEdge = {outside = {angle = {128, 192}, pace = {0.45, 0.85}}, inside = {angle = {192, 212}, pace = {0.35, 0.6}},
               lift = {1.5, 4.5}}
OverBatting.kEdge = kEdge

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
-- every ball no shot is valid for; he misses one in twelve outside off
-- stump, a little more than one in eighteen at the stumps and one in
-- twenty on and outside the legs (one in fifteen at the stumps gave
-- three bowled to every seven caught, one in twenty one to four),
-- twice as many above 1.2 m; he is early one in four, late one in four.
local kMiss = {0.08, 0.08, 0.058, 0.058, 0.05, 0.05} -- by column, off to leg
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
    local miss = kMiss[column + 1]
    if mustMiss or u[2] < (at.y > 1.2 and 2 * miss or miss) then
        strike.connectionType, entity.connectionType = N.CConnectionType.Miss, N.CConnectionType.Miss
        record.stroke = "plays and misses"
        return "plays and misses"
    end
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
    strike.connectionType, entity.connectionType = N.CConnectionType.Connect, N.CConnectionType.Connect
    entity.connectedWithBall = true
    local power = kPower[shot]
    assert(power ~= nil, "no power for the shot " .. shot)
    local a = self.match.attributes[d.striker]
    local strength = (a and a.strength or 50) / 99
    record.stroke = string.lower(shot)
    local edgeShare = kEdgeShare[column <= 1 and 2 or 1]
    if u[8] < edgeShare then
        -- The edge, from where on it the ball met the bat, at the ball's own pace.
        local offset = u[8] / edgeShare
        local edge, along = kEdge.outside, offset / (1 - kInsideEdge)
        if offset >= 1 - kInsideEdge then edge, along = kEdge.inside, (offset - (1 - kInsideEdge)) / kInsideEdge end
        angle = N.lerp1(along, edge.angle[1], edge.angle[2])
        local pace = N.length3(ball.velocity) * N.lerp1(along, edge.pace[1], edge.pace[2])
        local e = N.rotateByAngle2(N.vec2(0, -1), angle) * pace
        record.timing, record.angle, record.stroke = timing, angle, "edge"
        return record.stroke, N.vec3(e.x, N.lerp1(u[6], kEdge.lift[1], kEdge.lift[2]), e.y)
    end
    local lofted = kLofted[shot] and u[9] < N.lerp1(strength, kLoftedShare[1], kLoftedShare[2])
    if lofted then
        power = kLoftedPower
        record.stroke = "lofted " .. record.stroke
    end
    local ground = N.lerp1(u[5], power.speed[1], power.speed[2]) * N.lerp1(strength, 0.85, 1.15)
    local up = N.lerp1(u[6], power.lift[1], power.lift[2])
    if timing ~= "ideal" and lofted then
        ground, up = ground * kMishit.speed, up * kMishit.lift
    elseif timing ~= "ideal" then
        ground = ground * 0.8
    end
    record.timing, record.angle = timing, angle
    local v = dir * ground
    return record.stroke, N.vec3(v.x, up, v.y)
end

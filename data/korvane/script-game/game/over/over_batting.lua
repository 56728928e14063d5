-- The computer batter's stroke, from the batting records: where the ball
-- reaches him places it in a cell of the batting grid, the shot lookup of
-- the game data (batting/shots) names the strokes valid there and gives
-- the stroke's direction windows for an early, an on-time and a late
-- stroke; the stroke and its judgement go into his strike parameters and
-- batting entity records.
--
--     local OverBatting = import("game.over.over_batting").OverBatting
--     local batting = OverBatting.new(match, fielding)   -- fielding: the over's OverFielding
--     local name, velocity = batting:stroke(d, at, ball, u)
--                        -- at: the ball at the bat; ball: the ball object (its trajectory
--                        -- holds where it pitched); u: OverBatting.kDraws draws of 0 to 1
--                        -- (the batting side's); velocity nil for no contact
--     batting.records[n]  -- what the n-th stroke read and chose
--     batting.strike, batting.entity   -- the last stroke's CStrikeParams and CBattingEntity

local N = native
local class = import("core.foundation.class").class

OverBatting = class()

local kShots = "batting/shots"
OverBatting.kDraws = 6

-- Where the ball reaches the batter, as a cell of the batting grid (row x 6
-- + column, as the lookup numbers them). Scenario decision: no record
-- judges the delivery's cell yet, so the batter reads it from the ball's
-- own figures: the column from its line at the crease (x, the off side
-- positive; the bowler's lines, game.over.over_bowling), the row from where
-- it pitched (z, the striker's stumps at 10.06; a full toss is row 0).
local kColumnFrom = {0.55, 0.22, 0.05, -0.15, -0.5} -- columns 0 to 4 from these x up; 5 below
local kRowFrom = {6.6, 5.2, 3.8, 2.2, 0}            -- rows 0 to 4 from these z up; 5 below

-- Scenario decision: no record holds a stroke's power, so each shot's
-- ground speed and lift (m/s) are the scenario's.
local kPower = {Defence = {speed = {4, 9}, lift = {0, 1}}, Drive = {speed = {18, 33}, lift = {0, 9}},
                Push = {speed = {6, 14}, lift = {0, 2}}, Glance = {speed = {10, 20}, lift = {0, 2}},
                Cut = {speed = {18, 28}, lift = {0, 4}}, Pull = {speed = {20, 32}, lift = {2, 10}}}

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
-- record makes them yet): he leaves seven in ten wide of off stump and
-- every ball no shot is valid for; he misses about one in eight (one in
-- five above 1.2 m); he is early one in four, late one in four.
function OverBatting:stroke(d, at, ball, u)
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
    if valid:getCount() == 0 or (column == 0 and u[1] < 0.7) then
        entity.ballLeft = true
        strike.connectionType, entity.connectionType = N.CConnectionType.None, N.CConnectionType.None
        record.stroke = "leave"
        return "leave"
    end
    local shot = valid:get(valid:getCount() - 1)
    strike.inputShot = shot
    entity.shotName = shot
    record.shot = shot
    if u[2] < 0.12 + (at.y > 1.2 and 0.08 or 0) then
        strike.connectionType, entity.connectionType = N.CConnectionType.Miss, N.CConnectionType.Miss
        record.stroke = "plays and misses"
        return "plays and misses"
    end
    local timing = u[3] < 0.25 and "early" or u[3] >= 0.75 and "late" or "ideal"
    local area = self.lookup:getTargetAreas(shot, g + 1)
    if area[timing .. "Start"] == -1 then timing = "ideal" end
    local from, to = area[timing .. "Start"], area[timing .. "End"]
    if from > to then from = from - 360 end
    local angle = from + (to - from) * u[4]
    strike.lookupInputTiming = timing
    entity.inputTiming = timing
    -- Straight back down the ground is -z; positive angles turn to the off side (+x).
    local dir = N.rotateByAngle2(N.vec2(0, -1), angle)
    strike.shotDirection = dir
    strike.connectionType, entity.connectionType = N.CConnectionType.Connect, N.CConnectionType.Connect
    entity.connectedWithBall = true
    local power = kPower[shot]
    assert(power ~= nil, "no power for the shot " .. shot)
    local ground = power.speed[1] + (power.speed[2] - power.speed[1]) * u[5]
    local up = power.lift[1] + (power.lift[2] - power.lift[1]) * u[6]
    record.timing, record.angle, record.stroke = timing, angle, string.lower(shot)
    return record.stroke, N.vec3(dir.x * ground, up, dir.y * ground)
end

-- The batters' running between the wickets as bodies: each run sets both
-- off through the movement controller (game.over.over_movers: a go-to
-- command on through the far popping crease), and as each comes to it his
-- body plays the run's end ("bat_run_turn": he grounds his bat over the
-- crease and turns about); a further run sets him off again from there.
-- Whether a run is made, and whether a batter has made his ground when the
-- wicket is broken, is read from where his body's feet are.
--
--     local OverRunners = import("game.over.over_runners").OverRunners
--     local runners = OverRunners.new(bodies, movers, planned)
--     runners:setOff(d, striker, nonStriker, speed, now)  -- knowledge ids; the next run (d.runs + 1)
--     runners:goBack(d, now)          -- just set off: both back to the creases they left
--     runners:step(d, now)            -- each frame of a run: the run's ends, the creases crossed
--     runners:made()                  -- true once both have crossed the run's far creases
--     runners:ready()                 -- true once both have played the run's end, turned about
--     runners:short(id)               -- metres batter id is short of the crease he runs to (negative: past it)
--     runners:stop()                  -- the ball is dead: the over places both again
--
-- What the delivery gets: d.legs, one record a batter a run: {id, run, from,
-- crease (the z of the one he runs to), start (microseconds), crossed (when
-- his feet crossed it), to (his leading foot then), joint (that foot's),
-- took (seconds from the start to the crossing), planned (the locomotion
-- planner's seconds from standing to the crease at his pace), ends (his
-- run's end played out), back (when he was sent back)}.

local N = native
local class = import("core.foundation.class").class

OverRunners = class()

local kCreaseZ = 8.84
-- He is sent this far past the far popping crease, and runs on through it
-- (his run's end plays before he gets there).
local kRunOn = 3
-- His run's end starts this far short of the popping crease (metres of his
-- root): its root motion takes him 1.15 m on, his bat grounded over the line.
local kEndAt = 0.6
local kEndClip = "bat_run_turn"
-- The batters run on either side of the pitch's middle, off the strip the
-- bowler lands the ball on: the striker on the off side, the non-striker on
-- the leg side (Scenario decision: no record places a runner across the pitch).
local kLane = {striker = 0.4, nonStriker = -0.6}
-- The joints a batter makes his ground with: the skeleton carries no bat (the
-- stroke's bat is a mesh about his hands, only while he plays a stroke), so
-- what of him is grounded over the line is a foot; whichever is further on.
local kFeet = {"LeftFoot", "RightFoot"}

-- planned(id, from, facing, target, arrival, cap): the locomotion
-- planner's seconds for body id's move (OverMovers:planned).
function OverRunners:init(bodies, movers, planned)
    self.bodies, self.movers, self.planned = bodies, movers, planned
    self.running = {}
end

-- The end a run by a batter who started at `fromZ` goes to.
local function farCrease(fromZ) return fromZ > 0 and -kCreaseZ or kCreaseZ end

-- Both batters set off on the next run: each from where his body stands to
-- beyond the far crease, at `speed` m/s. striker, nonStriker: knowledge ids.
function OverRunners:setOff(d, striker, nonStriker, speed, now)
    d.legs = d.legs or {}
    local run = (d.runs or 0) + 1
    self.run, self.speed = run, speed
    for _, r in ipairs({{striker, kLane.striker}, {nonStriker, kLane.nonStriker}}) do
        local id = r[1]
        local at = self.movers:position(id).position
        local crease = farCrease(at.y)
        local way = crease > 0 and 1 or -1
        local leg = {id = id, run = run, from = at, start = now, crease = crease, way = way,
                     planned = self.planned(id, at, N.vec2(0, way), N.vec2(r[2], crease), N.vec2(0, way * speed),
                                            speed)}
        d.legs[#d.legs + 1] = leg
        self.running[id] = leg
        self.movers:send(id, N.vec2(r[2], crease + way * kRunOn), speed, nil, now)
    end
end

-- Just set off, both go back to the creases they left.
function OverRunners:goBack(d, now)
    for _, id in ipairs(self:ids()) do
        local leg = self.running[id]
        leg.back = now
        local crease = -leg.crease
        leg.crease, leg.way = crease, -leg.way
        self.movers:send(id, N.vec2(leg.from.x, crease + leg.way * kRunOn), self.speed, nil, now)
    end
end

-- The running batters' ids, in a fixed order.
function OverRunners:ids()
    local out = {}
    for id in pairs(self.running) do out[#out + 1] = id end
    table.sort(out)
    return out
end

-- Batter id's foot furthest along his run: its ground point, the joint's name.
function OverRunners:leadingFoot(id, way)
    local skeleton = self.bodies:posed(id)
    local best, name
    for _, joint in ipairs(kFeet) do
        local t = skeleton:getJointFrame(joint).t
        if best == nil or t.z * way > best.y * way then best, name = N.vec2(t.x, t.z), joint end
    end
    return best, name
end

-- Metres batter id is short of the crease his run goes to (negative past
-- it), from his leading foot; with the foot's ground point and joint.
function OverRunners:short(id)
    local leg = self.running[id]
    local foot, joint = self:leadingFoot(id, leg.way)
    return (leg.crease - foot.y) * leg.way, foot, joint
end

-- After the bodies' step: a batter near his crease plays his run's end;
-- his feet crossing the line make his ground; once the end has played he
-- stands turned about, to set off again or stay.
function OverRunners:step(d, now)
    for _, id in ipairs(self:ids()) do
        local leg = self.running[id]
        local at = self.movers:position(id).position
        if leg.ending == nil and (leg.crease - at.y) * leg.way <= kEndAt then
            -- The controller lets him go; his own clip carries him on.
            self.movers:release(id)
            self.bodies:drive(id, true)
            self.bodies:sync()
            local player = self.bodies.players[id]
            leg.ending = player:createBodyCommand(kEndClip, nil)
            player:playBodyCommand(leg.ending)
            leg.endAt = now
        end
        if leg.crossed == nil and leg.ending ~= nil then
            local short, foot, joint = self:short(id)
            if short < 0 then
                leg.crossed, leg.to, leg.joint = now, foot, joint
                leg.took = (now - leg.start) * 1e-6
            end
        end
        if leg.ending ~= nil and leg.ends == nil and leg.ending:isFinished() then leg.ends = now end
    end
end

-- Whether both batters' legs of this run have `field` set.
function OverRunners:both(field)
    for _, id in ipairs(self:ids()) do
        if self.running[id][field] == nil then return false end
    end
    return true
end

-- Both batters have crossed the run's far creases.
function OverRunners:made() return self:both("crossed") end

-- Both have played their run's end and stand ready to go again.
function OverRunners:ready() return self:both("ends") end

-- The ball is dead: the over places both again.
function OverRunners:stop()
    for _, id in ipairs(self:ids()) do
        self.movers:release(id)
        self.bodies:drive(id, false)
    end
    self.running = {}
end

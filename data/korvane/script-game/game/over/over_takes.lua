-- A fielder's hands on the ball: he takes it by playing a gather or a catch
-- clip of the libraries (game.over.over_gathers, game.over.over_reflexes),
-- and has it when his hand's joint is within reach of the ball at the
-- clip's "take" event, as his skeleton is posed in that frame.
--
--     local OverTakes = import("game.over.over_takes").OverTakes
--     local takes = OverTakes.new(bodies)      -- bodies: the over's OverIdles
--     takes:start(f, at, ballAt, now, kind, speed)
--                          -- before the bodies' step: the clip whose hand meets the
--                          -- ball at its event, if one does from where he stands
--                          -- (ballAt(us): the ball's point then, or nil); kind
--                          -- "catch" (the reflex clips), "body" (those at his body
--                          -- only) or "gather" (those of the units a ball at
--                          -- `speed` m/s along the ground allows); frame: the
--                          -- bodies' step (microseconds); the take or nil
--     takes:current()      -- the take being played, or nil
--     takes:settle(ball, now)
--                          -- after the bodies' step: the take whose event fired in
--                          -- this frame (or whose clip ended without one), with his
--                          -- hands read; nil otherwise
--     takes:stop()         -- the ball is dead: his body goes back to the over
--
-- A take: {fielder (the over's record), id (knowledge id), clip, kind, at
-- (where he stands), facing, side (1 left, 2 right, nil the nearer),
-- reach, started (microseconds), aimed (the ball's point the choice
-- expected at the event)}; settled, also joint (the hand joint's name),
-- hand (its point), ball (the ball's point), gap (metres between them),
-- taken (gap below reach) and fired (false when the clip gave no event).

local N = native
local class = import("core.foundation.class").class
local GatherLibrary = import("game.over.over_gathers").GatherLibrary
local ReflexLibrary = import("game.over.over_reflexes").ReflexLibrary

OverTakes = class()

-- Scenario decision: no record holds how far from a hand's joint (the
-- wrist) the palm and fingers close on the ball; a hand spans about this.
local kHandReach = 0.3
OverTakes.kHandReach = kHandReach
local kFramesPerSecond = 30 -- the libraries' frames
-- He starts a take once the ball will be this near his hand at its event
-- (metres; the ball's path ahead is reckoned, so some of the reach is
-- kept in hand), or sooner when it would be no nearer a frame later.
local kAim = 0.12
-- The slowest unit's least speed: a slower ball is still picked up.
local kSlowest = 0.5
local kJoints = {"LeftHand", "RightHand"}
-- A clip that has not fired its event this long after its event frame lacks it (microseconds).
local kEventGrace = 500000
-- The clips at his body: the follow-through's bowler gets his hands to no other.
local kAtBody = {catch_chest = true, catch_waist_l = true, catch_waist_r = true}

-- The clips of each kind, from the libraries: name, hand point (x to his
-- right, y up, z ahead), hand, the event in microseconds from the clip's
-- start, and the ground speed of the ball below which a gather unit is not
-- used.
local function clipsOf()
    local gathers, catches = {}, {}
    for _, unit in ipairs(GatherLibrary.units) do
        for _, a in ipairs(unit.animations) do
            gathers[#gathers + 1] = {name = a.name, hand = a.hand, side = a.side, minSpeed = unit.minBallSpeed,
                                     event = math.floor(a.frames.event * 1000000 / kFramesPerSecond)}
        end
    end
    for _, plane in ipairs(ReflexLibrary.planes) do
        for _, a in ipairs(plane.animations) do
            -- A catch takes it in whichever hand is nearer.
            catches[#catches + 1] = {name = a.name, hand = a.hand, minSpeed = 0,
                                     event = math.floor(a.frames.event * 1000000 / kFramesPerSecond)}
        end
    end
    local body = {}
    for _, c in ipairs(catches) do
        if kAtBody[c.name] then body[#body + 1] = c end
    end
    return {gather = gathers, catch = catches, body = body}
end

function OverTakes:init(bodies)
    self.bodies = bodies
    self.clips = clipsOf()
    self.listening = {}
end

-- Where clip c's hand is when he stands at `at` and the ball is at `ball`
-- at its event: he faces so that the hand lies on his line to the ball.
-- Answers the gap (metres) and his facing; nil when the ball is at his feet.
local function aim(c, at, ball)
    local gx, gz = ball.x - at.x, ball.z - at.y
    local dist = math.sqrt(gx * gx + gz * gz)
    local right, up, ahead = c.hand[1], c.hand[2], c.hand[3]
    local flat = math.sqrt(right * right + ahead * ahead)
    if dist < 1e-3 or flat < 1e-3 then return nil end
    local ux, uz = gx / dist, gz / dist
    -- The hand's bearing from his facing, turned back off the line to the ball.
    local cosb, sinb = ahead / flat, right / flat
    local facing = N.vec2(ux * cosb + uz * sinb, uz * cosb - ux * sinb)
    local along, height = dist - flat, ball.y - up
    return math.sqrt(along * along + height * height), facing
end

-- The clip of `kind` whose hand meets the ball nearest at its event, when
-- within reach: he plays it from `at`, facing so.
function OverTakes:start(f, at, ballAt, now, kind, speed, frame)
    if self.take ~= nil then return nil end
    local best, bestGap, bestFacing, bestBall, bestDue
    for _, c in ipairs(self.clips[kind]) do
        if speed == nil or speed >= c.minSpeed or c.minSpeed <= kSlowest then
            -- The body's step of this frame is the clip's first: its event
            -- fires in the frame whose step crosses it.
            local fires = now + (math.ceil(c.event / frame) - 1) * frame
            local ball = ballAt(fires)
            if ball ~= nil then
                local gap, facing = aim(c, at, ball)
                if gap ~= nil and (bestGap == nil or gap < bestGap) then
                    best, bestGap, bestFacing, bestBall, bestDue = c, gap, facing, ball, fires
                end
            end
        end
    end
    if best == nil or bestGap >= kHandReach then return nil end
    -- Within reach but not yet near his hand: he waits for a nearer frame
    -- unless the ball will be no nearer a frame on (it passes his hand).
    if bestGap >= kAim then
        local later = aim(best, at, ballAt(bestDue + frame))
        if later ~= nil and later < bestGap then return nil end
    end
    local bodies = self.bodies
    local id = bodies.fielding.idOf[f.id]
    local player = bodies.players[id]
    assert(player ~= nil, "the fielder has no body")
    self:listen(id, player)
    bodies:drive(id, true)
    bodies:resetTo(id, at, bestFacing)
    player:playBodyCommand(player:createBodyCommand(best.name, nil))
    self.take = {fielder = f, id = id, clip = best.name, kind = kind, at = at, facing = bestFacing, side = best.side,
                 reach = kHandReach, started = now, due = bestDue, aimed = bestBall, expected = bestGap}
    return self.take
end

-- Each body listens once, for the take event only.
function OverTakes:listen(id, player)
    if self.listening[id] then return end
    self.listening[id] = true
    -- Called by the animation process with each take event of his body.
    player:registerAnimationEventListener(function(name, command, time) self:event(id, command) end, "take")
end

function OverTakes:event(id, command)
    local t = self.take
    if t ~= nil and t.id == id and command ~= nil and command.anim == t.clip then t.pending = true end
end

function OverTakes:current() return self.take end

-- After the bodies' step: the take whose event fired, his hands read from
-- his skeleton posed for this frame, against the ball's centre now.
function OverTakes:settle(ball, now)
    local t = self.take
    if t == nil then return nil end
    if not t.pending and now < t.due + kEventGrace then return nil end
    local skeleton = self.bodies:posed(t.id)
    local p = ball.pos3
    for n, joint in ipairs(kJoints) do
        if t.side == nil or t.side == n then
            local h = skeleton:getJointFrame(joint).t
            local gap = N.length3(h - p)
            if t.gap == nil or gap < t.gap then t.joint, t.hand, t.gap = joint, h, gap end
        end
    end
    t.ball, t.fired, t.settled = p, t.pending == true, now
    t.taken = t.fired and t.gap < t.reach
    self:release()
    return t
end

-- His body goes back to the over.
function OverTakes:release()
    if self.take ~= nil then self.bodies:drive(self.take.id, false) end
    self.take = nil
end

function OverTakes:stop() self:release() end

-- The bowler's body through each delivery: from his mark he runs up
-- playing the run-up clip at his pace, then plays his delivery stride; his
-- front foot lands where his skeleton's front foot joint is when the
-- stride's foot-fall event of that foot fires, and the ball leaves his
-- hand at the stride's "release" event.
--
--     local OverBowler = import("game.over.over_bowler").OverBowler
--     local bowler = OverBowler.new(bodies)     -- bodies: the over's OverIdles
--     bowler:start(d, id, mark, speed, spin, aim, now)
--                          -- the run-up from his mark (d: the delivery, id: his
--                          -- knowledge id, aim: where his front foot should land)
--     bowler:direct(d, now)   -- before the bodies' step: the stride starts when he reaches it
--     bowler:settle(d, now)   -- after the bodies' step: the foot-fall's joint, read
--                             -- once the pose of that step is evaluated
--     bowler:stop()           -- the ball is dead: his body goes back to the over
--
-- What the delivery gets: d.footFall (microseconds: the pose's time of the
-- frame the front foot landed in), d.frontFoot (the joint's ground point),
-- d.frontJoint (its name), d.footRoot (his root there), d.release (the
-- release event's time), d.ran (seconds from the mark to the stride's
-- start).

local N = native
local class = import("core.foundation.class").class

OverBowler = class()

local kRunUpClip = "bowl_runup"
-- The run-up clip's root speed at play rate 1 (m/s), as the clip set bakes it.
local kRunUpClipSpeed = 5.5
local kDeliveryClips = {[false] = "bowl_delivery_fast", [true] = "bowl_delivery_spin"}
-- How far his front foot joint lands ahead of where the stride starts, by
-- clip (metres along his run; measured from the baked clips: the stride's
-- root motion to its foot-fall plus the foot ahead of the root there).
local kFootAhead = {bowl_delivery_fast = 3.02, bowl_delivery_spin = 1.89}
-- A right-arm bowler lands on his left foot; the clips' foot-fall events.
local kFrontFoot = {joint = "LeftFoot", event = "leftfoot"}
local kFrameSeconds = 1 / 60 -- the bodies' animation step
-- A stride that has not landed his front foot and let the ball go in this
-- long (microseconds; the longest clip is 2.2 s) lacks its events.
local kStrideLimit = 3000000

function OverBowler:init(bodies)
    self.bodies = bodies
    self.listening = {}
end

-- The run-up starts: his body at the mark facing down the pitch, running
-- at `speed`; the stride starts where its foot-fall lands his front foot
-- on `aim` (a ground point).
function OverBowler:start(d, id, mark, speed, spin, aim, now)
    local bodies = self.bodies
    local player = bodies.players[id]
    assert(player ~= nil, "the bowler has no body")
    self.id, self.delivery, self.player = id, d, player
    self:listen(id, player)
    local clip = kDeliveryClips[spin == true]
    self.clip = clip
    self.strideAt = aim.y - kFootAhead[clip]
    self.started = now
    self.step = speed * kFrameSeconds
    self.phase = "runup"
    bodies:drive(id, true)
    -- From his mark afresh: what he idled on (turning to the ball) is gone,
    -- and his record is there too: the stride waits for the run-up to bring him.
    bodies:resetTo(id, mark, N.vec2(0, 1))
    local run = player:createBodyCommand(kRunUpClip, {playrate = speed / kRunUpClipSpeed})
    player:playBodyCommand(run)
end

-- Each body listens once: the listener keeps to the delivery in hand.
function OverBowler:listen(id, player)
    if self.listening[id] then return end
    self.listening[id] = true
    -- Called by the animation process with each clip event of his body.
    player:registerAnimationEventListener(function(name, command, time) self:event(id, name, command, time) end, "")
end

function OverBowler:event(id, name, command, time)
    if id ~= self.id or self.phase ~= "stride" or command == nil or command.anim ~= self.clip then return end
    local d = self.delivery
    if name == kFrontFoot.event and d.footFall == nil then
        -- The pose that holds it is evaluated after this step.
        self.footPending = true
    elseif name == "release" and d.release == nil then
        d.release = N.Time.ToMicroseconds(time)
    end
end

-- Before the bodies' step: once his run-up has brought him to where the
-- stride starts, the stride.
function OverBowler:direct(d, now)
    if self.phase == "stride" and d == self.delivery and now - self.strideStarted > kStrideLimit then
        error(string.format("the stride %s gave no %s", self.clip,
                            d.footFall == nil and "foot-fall of the front foot" or "release"), 0)
    end
    if self.phase ~= "runup" or d ~= self.delivery then return end
    local at = self.bodies:bodyRecords("bodyPositionPool"):get(self.id).position
    -- The frame nearest the point: half a frame's run short of it is near enough.
    if at.y + 0.5 * self.step < self.strideAt then return end
    self.phase, self.strideStarted = "stride", now
    d.ran = (now - self.started) * 1e-6
    self.bodies:sync()
    self.player:playBodyCommand(self.player:createBodyCommand(self.clip, {disableFootFallMatching = true}))
end

-- After the bodies' step: the front foot that landed in it, read from his
-- skeleton once its pose is evaluated. Answers true in the frame it lands.
function OverBowler:settle(d, now)
    if not self.footPending or d ~= self.delivery then return false end
    self.footPending = false
    local skeleton, at = self.bodies:posed(self.id)
    local foot = skeleton:getJointFrame(kFrontFoot.joint).t
    d.frontFoot, d.frontJoint, d.footRoot, d.footFall = N.vec2(foot.x, foot.z), kFrontFoot.joint, at.position, now
    return true
end

-- The ball is dead: the over places his body again.
function OverBowler:stop()
    if self.id ~= nil then self.bodies:drive(self.id, false) end
    self.phase, self.footPending, self.id, self.delivery, self.player = nil, false, nil, nil, nil
end


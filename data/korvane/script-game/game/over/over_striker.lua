-- The striker's body at the crease: the shins of his animated body (the
-- over's bodies' skeleton, as the last step posed it) carry his pads as player
-- collision shapes of the physics scene, so that a ball that beats the bat
-- meets them where his body has them; his stroke, played by his body (the over's
-- bodies, game.over.over_idles) through his strokes' contact controllers,
-- which bring his animated bat joint to where the swing wants his hands
-- when it meets the ball; his bat, the game data's mesh (collision/bat),
-- hanging from his hands where his body's bat joint has them and turning
-- through the ball's line, which the ball meets where the blade really is; the leg-before-wicket facts of a ball that does,
-- judged by the umpire through the rules' records (CLBWEntity) after the
-- fielding side's appeal (CAppealEntity); and whether he is out of his
-- ground, from his body's feet, when the keeper standing up breaks the wicket.
--
--     local OverStriker = import("game.over.over_striker").OverStriker
--     local striker = OverStriker.new(scene, batSet)  -- batSet: the loaded "collision/bat" set
--     striker:swing(d, at, v, aim, err, time, shot) -- the bat's swing for the stroke (see there)
--     local c = striker:sweep(ball, now)  -- each frame of the swing: the bat's contact, or nil
--     striker:update(id, on)      -- before each physics step: the pads on his body's shins, body id
--     striker:ground(d, id)       -- his feet as his body has them now: d.feet, d.outOfGround
--     striker:takeBodies(bodies)  -- once: his strokes' contact controllers on the over's bodies (OverIdles)
--     striker:play(d, id, shot, now)  -- after swing: his body plays the stroke (shot nil: a leave)
--     striker:steer(now)          -- before the bodies' step: the stroke's pace, to meet the ball on time
--     striker:settle(d, now)      -- after the bodies' step: his bat joint as the pose of that step has it
--     striker:stop()              -- the ball is dead: his body goes back to the over
--     local lbw = striker:judge(d, e) -- a collision event with a pad: the appeal and its decision
--     striker:dispose()

local N = native
local class = import("core.foundation.class").class
local OverIdles = import("game.over.over_idles").OverIdles

OverStriker = class()

local kStumpsZ = 10.06
local kCreaseZ = 8.84
local kStumpHalfSpan = 0.1143 + 0.018 -- middle stump to the outer edge of a side stump
local kStumpTop = 0.72 + 0.02         -- the bails' tops
local kBallRadius = 0.036
-- A ball that passes the stumps' plane within this of their outer edges
-- and below the bails' tops (plus the ball's radius) would have hit them.
OverStriker.kHitting = {line = kStumpHalfSpan + kBallRadius, height = kStumpTop + kBallRadius}

-- The pads are capsules from ankle to knee of each leg of his body (the
-- rig's foot and shin joints), of the pads' radius.
local kPadRadius = 0.075
local kShins = {{pad = "leftpad", ankle = "LeftFoot", knee = "LeftLeg"},
                {pad = "rightpad", ankle = "RightFoot", knee = "RightLeg"}}
-- Scenario decision: no record holds how a batter's feet move for a stroke,
-- so his stroke clips carry it (a right-hander; the off side +x, the bowler
-- -z): at contact a front-foot stroke has strided his front pad to beside
-- the bat on its leg side, his back foot behind the popping crease; a
-- back-foot stroke (the cut, the pull, a defence to a ball short of a good
-- length) has gone back and across, the back pad toward the line behind
-- the bat; a leave stands his pads where his stance has them.
-- Advancing to spin he meets the ball kAdvance further down the pitch, his
-- body going with it.
OverStriker.kAdvance = 1.2

-- The bat's mesh (data/korvane/collision/bat.txt) in its own frame: the
-- origin at the middle of the face at the sweet spot, y up the blade, z
-- out of the face. The ball's shape restitution is the scene's 0.5.
OverStriker.kBlade = {halfWidth = 0.054, toe = -0.16, shoulder = 0.4, back = -0.062, handle = 0.73}
local kBlade = OverStriker.kBlade
local kBallRestitution = 0.5
-- Scenario decision: no record holds how a batter swings, so the over's
-- swing is this. The bat turns about his hands, kHands up the blade from
-- its sweet spot, on an axis across the face, so that at the moment he
-- aims for the sweet spot moves along the face's normal: upright for a
-- straight-bat shot, its handle leaning kLean to the leg side (the toe
-- to the off side, so that the outside edge faces up a little and the
-- inside edge down), flat for a cut or a pull. He aims the face so that
-- a ball met in the middle leaves the bat with the velocity his stroke
-- chose; the response of the engine's contact at each coverage (none, a
-- third, two thirds, all of the ball's cross-section on the blade) is
-- kResponse, low off the edges, which find the ball's own line more than
-- the bat's. The bat is live in the ball's way within kArc radians of the
-- moment he aims for, and kSpan seconds.
local kHands = 0.55
local kLean = N.vec3(-0.5, 1, 0)
local kResponse = N.vec4(0.15, 0.35, 0.55, 1.0)
local kFacing = 0.35
local kArc = 1.4
local kSpan = 0.12
local kFlatBat = {Cut = true, Pull = true}
-- Each frame's sweep is cut into this many windows: the engine holds the
-- bat's turn over a window, and the bat turns some 0.8 radians a frame.
-- A contact found is swept again over a window of kContactWindow about its
-- moment, the bat turned as it is then: the share of the ball's
-- cross-section on the bat is measured along the ball's path within the
-- window, which a short one cuts off.
local kWindows = 8
local kContactWindow = 1 / 120
local kFrameSeconds = 16667e-6

function OverStriker:init(scene, batSet)
    local J = N.CPlayerCollisionJoint
    self.collision = N.CPlayerCollision(scene.physicsWorld)
    local pad = function(from, to)
        return {JointStart = from, JointEnd = to, MedianRadius = kPadRadius, CollisionEnum = N.CPhysicsEnum.BatterTorso}
    end
    self.collision:readConfig({LeftPad = pad(J.LeftFoot, J.LeftLeg), RightPad = pad(J.RightFoot, J.RightLeg)},
                              {friction = 0.5, restitution = 0.3, collisionType = 12 --[[ Bat ]]})
    self.lbw = N.CLBWEntity()
    self.appeal = N.CAppealEntity()
    self.shapes = false
    -- Each pad's shin (ankle, knee) as the last update posed it.
    self.shins = {}
    local instance = batSet:findMeshInstance("bat")
    assert(instance >= 0, "the bat's collision set holds no mesh \"bat\"")
    self.bat = batSet:createShapeFromMeshInstance(instance)
    -- The ball's restitution times the bat's is the contact's; no friction.
    self.bat.restitution, self.bat.friction = 1, 0
    self.ballShape = scene.collisionShapeBall
    assert(self.ballShape.restitution == kBallRestitution, "the ball's restitution is not the swing's")
end

-- Ready for the next ball, the shapes gone.
function OverStriker:reset()
    self:release()
    self.swung = nil
    self.shins = {}
    self.lbw:reset()
    self.appeal:reset()
    self.collision:dispose()
    self.shapes = false
end

-- His feet as body id's last step posed him (ground points x, z of his
-- front (left) and back (right) ankles), kept in d.feet, and d.outOfGround:
-- how far short of the popping crease the foot furthest back is, nil when
-- one is behind it.
function OverStriker:ground(d, id)
    local skeleton = self.bodies:posed(id)
    local front, back = skeleton:getJointFrame("LeftFoot").t, skeleton:getJointFrame("RightFoot").t
    d.feet = {front = N.vec2(front.x, front.z), back = N.vec2(back.x, back.z)}
    local behind = math.max(front.z, back.z)
    d.outOfGround = behind < kCreaseZ and kCreaseZ - behind or nil
    return d.feet
end

-- Before each physics step: his pads in the scene on body id's shins as the
-- last step posed them while `on` (a ball the bat has not met on its way to
-- him), none otherwise.
function OverStriker:update(id, on)
    if on then
        local skeleton = self.bodies:posed(id)
        self.collision:update(id, skeleton, true, true, nil, nil, nil)
        for _, shin in ipairs(kShins) do
            self.shins[shin.pad] = {ankle = skeleton:getJointFrame(shin.ankle).t,
                                    knee = skeleton:getJointFrame(shin.knee).t, joint = shin.knee}
        end
        self.shapes = true
    elseif self.shapes then
        self.collision:dispose()
        self.shapes = false
    end
end

-- A pad's shin as the last update posed it: {ankle, knee, joint (the shin's)}, or nil.
function OverStriker:shinOf(pad) return self.shins[pad] end

-- The pad a collision event met ("leftpad", "rightpad"), or nil.
function OverStriker:padOf(e)
    if e.colliderType ~= N.CPhysicsEnum.BatterTorso then return nil end
    local name = self.collision:findBodyPartName(e.subId)
    return name and string.lower(name) or nil
end

-- Where a point lies across the wicket: "in_line", "outside_off" or
-- "outside_leg" (a right-hander's off side +x); margin widens the line.
local function across(x, margin)
    if x > kStumpHalfSpan + margin then return "outside_off" end
    if x < -(kStumpHalfSpan + margin) then return "outside_leg" end
    return "in_line"
end

-- The ball met his pad (event e) before any bat: the rules' record of the
-- facts, the fielding side's appeal, and the umpire's decision from them,
-- as the laws put it: not out if it pitched outside leg stump, if it struck
-- him outside the line of the stumps (outside off only while he offered
-- no shot), if it would have missed them, or off a no-ball or a wide.
-- d.pitch: where it pitched (nil, a full toss); d.atStumps: where the
-- ball's own path, read before it met him, crosses the stumps' plane (nil
-- when it never does). Answers the judgement, also kept in d.lbw.
function OverStriker:judge(d, e, pad, batterId)
    local lbw = self.lbw
    lbw:reset()
    local shot = d.stroke ~= "leave"
    lbw.hitPadPosition = e.contactPosition
    lbw.collisionTime = e.collisionTime
    lbw.hitPads, lbw.firstCollisionRecorded = true, true
    lbw.ballBounced = d.pitch ~= nil
    if d.pitch ~= nil then lbw.bouncePosition = N.vec3(d.pitch.x, 0, d.pitch.y) end
    lbw.batsmanAttemptedShot, lbw.shotPlayed = shot, shot
    lbw.batsmanIsRightHanded = true
    local hits = false
    if d.atStumps ~= nil then
        local h = OverStriker.kHitting
        hits = math.abs(d.atStumps.x) <= h.line and d.atStumps.y >= 0 and d.atStumps.y <= h.height
        local onStumps = N.vec3(d.atStumps.x, d.atStumps.y, kStumpsZ)
        lbw.predictedStumpHitPositionWithCracks, lbw.predictedStumpHitPositionWithoutCracks = onStumps, onStumps
        lbw.physicsHittingStumpsWithCracks, lbw.physicsHittingStumpsWithoutCracks = hits, hits
        lbw.predictionMade = true
    end
    local _, hitting = lbw:getPredictedStumpHitPosition()
    local point = e.contactPosition
    local pitched = d.pitch == nil and "full_toss" or across(d.pitch.x, kBallRadius)
    local impact = across(point.x, 0)
    local out = pitched ~= "outside_leg" and (impact == "in_line" or (impact == "outside_off" and not shot))
                and hitting and not d.noBall and not d.wide
    -- Scenario decision: the fielding side appeals for every ball that
    -- strikes the pad before the bat.
    local appeal = self.appeal
    appeal:reset()
    appeal.strikerId = batterId
    appeal.possibleLBW, appeal.appealAvailable, appeal.appealMade = true, true, true
    appeal.initialLBWDecisionOut, appeal.finalLBWDecisionOut = out, out
    local info = N.CFallOfWicketInfo()
    info.outId, info.outType, info.outEnd = batterId, 6, 1 -- EDismissalMethod: lbw
    info.appealRequired, info.initialDecisionOut, info.priority = true, out, 1
    appeal:addFallOfWicketInfo(info)
    local given = appeal:getFallOfWicketInfo(true) ~= nil
    d.lbw = {pad = pad, point = point, pitched = pitched, impact = impact, shot = shot, atStumps = d.atStumps,
             hitting = hitting, out = given}
    return d.lbw
end

-- ---- the bat ----------------------------------------------------------------------------

-- The bat's swing for a stroke: the ball crosses the hit line at `at` with
-- velocity v at time `time` (microseconds); he aims for the ball to leave
-- the bat with velocity `aim`, and his bat errs by err (game.over.over_batting:
-- across, the bat's middle to the leg side of the ball's line, along, its
-- middle above the ball along the blade, and early, seconds). shot: the
-- shot's name.
function OverStriker:swing(d, at, v, aim, err, time, shot)
    -- Met in the middle the engine's contact gives v' = (v - k (n.v - s) n) / 2,
    -- k = kResponse's full coverage times (1 + the restitution): the face's
    -- normal n along the aim less half the ball's velocity, turned to face
    -- the ball at least kFacing (the cosine), and the bat's speed s along n
    -- that gives v' the aim's component along it.
    local n = N.normalize3(aim - v * 0.5)
    local back = N.normalize3(-v)
    for _ = 1, 4 do
        if N.dot3(n, back) >= kFacing then break end
        n = N.normalize3(n + back * 0.5)
    end
    local a = N.dot3(n, v)
    local s = (2 * N.dot3(n, aim) - a) / (kResponse.w * (1 + kBallRestitution)) + a
    local y
    if kFlatBat[shot] then
        -- Flat, its handle toward him.
        y = N.normalize3(N.cross3(n, N.vec3(0, 1, 0)))
        if y.z < 0 then y = -y end
    else
        y = N.normalize3(kLean - n * N.dot3(n, kLean))
    end
    local x = N.cross3(y, n)
    local middle = at + x * err.across + y * err.along
    local omega = s / kHands
    self.swung = {turn = N.quat.fromSuppliedMatrix3(x, y, n), axis = x, hands = middle + y * kHands, middle = middle,
                  omega = omega, spin = x * -omega, at = time - err.early / 1e-6, speed = s}
    -- (d.swing, before, was the ball's swing: d.swung says he swung.)
    d.swing, d.swung = self.swung, true
end

-- The bat at `t` (seconds from the moment he aims for): its origin, turn,
-- origin's velocity, angular velocity and his hands; nil outside the live
-- swing. It hangs from his hands where his body's animated bat joint has
-- them (OverStriker:handsAt), nil before his body has posed them; its turn
-- is the swing's.
function OverStriker:batAt(t)
    local w = self.swung
    local angle = -(t * w.omega)
    if math.abs(angle) > kArc or math.abs(t) > kSpan then return nil end
    local hands, handsVelocity = self:handsAt(w.at + t * 1e6)
    if hands == nil then return nil end
    local r = N.quat.fromAxisRot(w.axis, angle)
    local origin = hands + r:transform(w.middle - w.hands)
    return origin, r * w.turn, handsVelocity + N.cross3(w.spin, origin - hands), w.spin, hands
end

-- Where on the bat a point in its frame lies, and for an edge which one.
local function partOf(turn, l)
    if l.y > kBlade.shoulder + 0.001 then return "handle" end
    if l.y < kBlade.toe + 0.001 then return "toe" end
    if math.abs(l.x) >= kBlade.halfWidth - 0.001 then
        local side = turn:transform(N.vec3(l.x > 0 and 1 or -1, 0, 0))
        if math.abs(side.y) > math.abs(side.x) then return side.y > 0 and "top_edge" or "bottom_edge" end
        return side.x > 0 and "outside_edge" or "inside_edge"
    end
    if l.z > -0.001 then return "face" end
    return "back"
end

-- The frame ending at `now` (microseconds), the ball as it starts it
-- (`ball`, the over's CBallObject): the swinging bat against the ball's
-- path, window by window. Answers the contact ({ball, point, origin, turn,
-- local point, part, coverage, velocity, spin, at: the ball at `now`
-- after it}) or nil.
function OverStriker:sweep(ball, now)
    local w = self.swung
    if w == nil or w.done then return nil end
    local p0, v0 = ball.pos3, ball.velocity
    local q0, spin0 = ball.orientation, ball.physicsState.angularVelocity
    local h = kFrameSeconds / kWindows
    local start = now - 16667
    local since = (start - w.at) / 1e6
    local function collide(mid, window)
        local origin, turn, velocity, spin, hands = self:batAt(since + mid)
        if origin == nil then return nil end
        local p, q, v, wv, t, coverage, point, normal =
            N.collideBallAgainstMovingBat(self.ballShape, p0 + v0 * mid, q0, v0, spin0, self.bat, origin, turn,
                                          velocity, spin, kResponse, window)
        if p == nil then return nil end
        -- t from the window's start: the moment in the frame, and the bat's origin then.
        local at = mid - window / 2 + t
        local batOrigin = origin + velocity * (t - window / 2)
        local l = turn:conj():transform(point - batOrigin)
        -- His hands then as the bat had them, and the moment (microseconds), for where his body had them.
        local grip = hands + (velocity - N.cross3(spin, origin - hands)) * (t - window / 2)
        return {ball = p, point = point, origin = batOrigin, turn = turn, l = l, part = partOf(turn, l),
                coverage = coverage, normal = normal, velocity = v, spin = wv, time = at,
                at = p + v * (kFrameSeconds - at), grip = grip, moment = start + at * 1e6}
    end
    for i = 0, kWindows - 1 do
        local mid = N.lerp1(i / kWindows, 0, kFrameSeconds) + h / 2
        local found = collide(mid, h)
        if found ~= nil then
            w.done = true
            return collide(found.time, kContactWindow) or found
        end
    end
    return nil
end

-- ---- the stroke's body ------------------------------------------------------------------

-- His strokes' contact controllers, by the batting records' shot: each
-- plays its clips at five heights of his hands, blended on the height, so
-- that his bat joint (the bat in his right hand) is where the swing wants
-- his hands at the clips' "contact" frame. A leave plays its own clip; a
-- defence off the back foot (d.forward false) plays the back-foot defence.
local kStrokeOf = {Defence = "stroke_defence", Push = "stroke_defence", Drive = "stroke_drive",
                   Glance = "stroke_drive", Cut = "stroke_cut", Pull = "stroke_pull"}
local kBackFoot = {stroke_defence = "stroke_back_defence"}
local kStrokes = {"stroke_defence", "stroke_drive", "stroke_cut", "stroke_pull", "stroke_back_defence"}
local kHeights = {"ground", "low", "mid", "high", "top"}
local kLeaveClip = "stroke_leave"
local kBatJoint = "BatJoint"
local kContactFrame = 9 -- the clips' "contact" event, at 30 frames a second
local kContactSeconds = kContactFrame / 30
-- He faces the off side, the bowler on his left.
local kStrokeFacing = N.vec2(1, 0)
-- The pace his stroke may be played at, to meet the ball on time.
local kRates = {0.25, 6}

-- His strokes' controllers join the bodies' set. The clips are sampled on
-- a body of their own, which never takes the field.
function OverStriker:takeBodies(bodies)
    self.bodies = bodies
    local library = bodies.library
    local skeleton = N.CCharacterSkeleton()
    skeleton:load(library.assets, library.scene, OverIdles.kRig)
    assert(skeleton:isLoaded(), "the rig gave the strokes' sampling body no skeleton")
    local query = N.CPlayerAnimation()
    query:initialise("strokes", skeleton:getRootNode(), N.vec2(0, 0), N.vec2(0, 1), bodies.clips, nil, nil,
                     N.CBodyAnimationControllerSet(), N.CJointClassSet(), 1.0)
    local pose = N.CAnimationPose()
    pose:initialise(query)
    self.query = {skeleton = skeleton, player = query, pose = pose}
    -- Each stroke's bat joint at contact, relative to his root, by height.
    self.samples = {}
    for _, name in ipairs(kStrokes) do
        local blender = N.COneAxisContactBlender.construct(kContactFrame, bodies.clips, kBatJoint, kBatJoint,
                                                           N.getJobManager(), pose, {"y"})
        local controller = N.CContactAnimationController.construct(name, bodies.clips, bodies.controllers, blender, {})
        for _, height in ipairs(kHeights) do controller:addAnimation(name .. "_" .. height, {}, {}, false) end
        controller:finalize()
        bodies.controllers:addBodyAnimationController(name, controller)
        local list = {}
        for _, sample in blender:iterAnimationSamples(0) do list[#list + 1] = sample.jointPosition end
        assert(#list == #kHeights, "the clips of " .. name .. " gave " .. #list .. " samples")
        table.sort(list, function(a, b) return a.y < b.y end)
        self.samples[name] = list
    end
end

-- Where his body stands for the stroke `name` to bring his bat joint onto
-- `target` (a world point): the clips' joint at contact, weighed on the
-- height as the blender weighs them, put on the target across the ground.
-- Scenario decision: no record says where a batter's body stands for a
-- stroke; his stroke's body goes where it brings the bat to the ball, and
-- his feet and pads are where the stroke's clips put them about the bat.
function OverStriker:rootFor(name, target)
    local list = self.samples[name]
    local h = target.y <= list[1].y and list[1] or list[#list]
    for i = 2, #list do
        if target.y > list[i - 1].y and target.y < list[i].y then
            local w = (target.y - list[i - 1].y) / (list[i].y - list[i - 1].y)
            h = list[i - 1] * (1 - w) + list[i] * w
            break
        end
    end
    -- Facing +x, his root's frame has its z along world x and its x along world -z.
    return N.vec2(target.x - h.z, target.z + h.x)
end

-- His body plays the stroke of the batting records' shot: the swing's
-- hands (OverStriker:swing) are the contact controller's target, met at
-- the moment the swing aims for; with no swing, a leave. id: his body.
function OverStriker:play(d, id, shot, now)
    local bodies = self.bodies
    local player = bodies.players[id]
    assert(player ~= nil, "the striker has no body")
    local w = self.swung
    local name = w ~= nil and kStrokeOf[shot] or nil
    if w ~= nil then assert(name ~= nil, "no stroke plays the shot " .. tostring(shot)) end
    if name ~= nil and not d.forward then name = kBackFoot[name] or name end
    bodies:drive(id, true)
    bodies:sync()
    local root = name ~= nil and self:rootFor(name, w.hands) or bodies:bodyRecords("bodyPositionPool"):get(id).position
    bodies:resetTo(id, root, kStrokeFacing)
    local command
    if name ~= nil then
        command = player:createBodyCommand(name, {contactPosition = w.hands, hand = "right",
                                                  playrate = self:rateFor(0, w.at, now)})
    else
        command = player:createBodyCommand(kLeaveClip, nil)
    end
    player:playBodyCommand(command)
    self.stroke = {id = id, name = name or kLeaveClip, command = command, root = root, poses = {},
                   aimed = w and w.hands}
    d.strokeBody = self.stroke
end

-- The pace that brings the clip from `clipTime` (seconds) to its contact
-- frame at `contact` (microseconds), the body's next step being at `now`.
function OverStriker:rateFor(clipTime, contact, now)
    local left = (contact - now) * 1e-6 + kFrameSeconds
    if left <= 0 then return 1 end
    return math.max(kRates[1], math.min(kRates[2], (kContactSeconds - clipTime) / left))
end

-- Before the bodies' step: until the contact frame, the stroke's pace is
-- set afresh so that it comes when the swing aims for.
function OverStriker:steer(now)
    local s, w = self.stroke, self.swung
    if s == nil or w == nil or s.name == kLeaveClip or s.steered then return end
    local clipTime = s.command:getAnimationTime()
    if clipTime >= kContactSeconds or now > w.at then
        s.steered = true
        s.command:setAnimationPlayRate(1)
        return
    end
    s.command:setAnimationPlayRate(self:rateFor(clipTime, w.at, now))
end

-- His body's bat joint at `at` (microseconds) and its velocity: the last
-- two poses of his body carried on; nil before his stroke has two.
function OverStriker:handsAt(at)
    local s = self.stroke
    if s == nil or #s.poses < 2 then return nil end
    local a, b = s.poses[#s.poses - 1], s.poses[#s.poses]
    local v = (b.hands - a.hands) * (1e6 / (b.at - a.at))
    return b.hands + v * ((at - b.at) * 1e-6), v
end

-- After the bodies' step: his bat joint as the pose of that step puts it. The
-- moment the swing aims for and a contact that came in this step get where
-- his body's bat joint was then.
function OverStriker:settle(d, now)
    local s = self.stroke
    if s == nil or s.settled or s.name == kLeaveClip then return end
    local pose = {at = now, hands = self.bodies:jointAt(s.id, kBatJoint)}
    local before = s.poses[#s.poses]
    s.poses[#s.poses + 1] = pose
    if #s.poses > 2 then table.remove(s.poses, 1) end
    -- Between this pose and the one before, as the animation moved it.
    local function between(moment)
        if before == nil or moment < before.at or moment > now then return nil end
        return before.hands + (pose.hands - before.hands) * ((moment - before.at) / (now - before.at))
    end
    local w = self.swung
    if w ~= nil and s.reached == nil then s.reached = between(w.at) end
    local c = d.contact
    if c ~= nil and c.bat ~= nil and c.bat.joint == nil then c.bat.joint = between(c.bat.moment) end
    -- His part in the ball's flight ends with the swing.
    if w == nil or now > w.at + kSpan * 1e6 then s.settled = true end
    if s.settled and s.stopped then self:release() end
end

-- The ball is dead: the over places his body again, once his stroke has
-- settled (a ball dead as it meets him, his swing still comes).
function OverStriker:stop()
    local s = self.stroke
    if s ~= nil and not s.settled and s.name ~= kLeaveClip then
        s.stopped = true
        return
    end
    self:release()
end

function OverStriker:release()
    if self.stroke ~= nil then self.bodies:drive(self.stroke.id, false) end
    self.stroke = nil
end

function OverStriker:dispose()
    self.collision:dispose()
    self.shapes = false
    -- The strokes' sampling body (the bodies, whose set holds the strokes' controllers, went first).
    if self.query ~= nil then
        self.query.player:dispose()
        self.query.skeleton:dispose()
        self.query = nil
    end
    if self.bat ~= nil then
        self.bat:decRef()
        self.bat = nil
    end
end

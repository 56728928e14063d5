-- The bodies between balls: every player on the field and both umpires idle
-- from the dead ball to the next run-up, an emotion shows after a wicket or
-- a boundary, and the umpires give their signals as body commands.
--
--     local OverIdles = import("game.over.over_idles").OverIdles
--     local library = OverIdles.loadLibrary()  -- library.ready() once the rig and the clips arrived
--     local bodies = OverIdles.new(match, fielding, state, seed, ball, library)
--     bodies:deadBall(d, now)          -- after the score: idles, and the emotions of a wicket or a boundary
--     bodies:signal(d, umpire, what, now)
--                                      -- an umpire's signal, as a point of his action sequence
--     bodies:live(now, d)              -- the run-up of d starts: each body back to the movement controller
--     bodies:step(d, now)              -- each frame: the sequences, the idle and emotion selections,
--                                      -- the bodies' animation
--     bodies:stamp()                   -- before a digest: each body's clips into the game state
--     bodies:quiet()                   -- since when no umpire signals (nil while one does)
--     bodies:jointAt(id, name)         -- a joint of a body in the world, as the last step posed it
--     bodies.wall                      -- wall seconds of the frames' body steps (a speed figure)
--     bodies:dispose()
--     OverIdles.unloadLibrary(library)
--
-- Idles: each body's action sequence (game state "actionSequencePool") gets
-- an idle point of his role's group at the dead ball; the points that fall
-- due go to "sequenceFunctionPool", the idle selection contexts take them
-- (CUpdateIdleSelectionContextProcess), and the idle selection chooses each
-- idle from the idle service into the local idle contexts. At the run-up
-- each sequence hands its body to the movement controller and the selection
-- cancels the idles. Emotions: the emotion contexts the scripts set after a
-- wicket or a boundary become the emotion selection contexts
-- (CEmotionSelectProcess), a second idle selection chooses each emotion's
-- animation from the emotion service, and the timeout process ends them.
--
-- Bodies: each player and umpire has a skeleton from the game's rig and a
-- player animation on its clip set (OverIdles.loadLibrary), standing where
-- the over places him and facing as he faces; the bodies' player animation
-- records name those objects, so the idle animate process plays each idle
-- chosen, the emotion animate process each emotion, and an umpire's signal
-- point his signal's clip (a second signal of one call, and his idle, once
-- the one before has ended; the next run-up waits for the signals). Every
-- frame the player animation process advances each body on the field (the
-- batters not in wait off it) and writes his position, velocity,
-- attachment joints and hand targets into the game state, where the digest
-- covers them with each body's clips (bodyAnimationPool); the networks are
-- evaluated on the job manager's workers between frames. The idle and
-- emotion durations are the clips' (loop count times the clip's length).
-- What was chosen is recorded on the delivery: d.idles, d.emotions (each
-- {id, group, anim, at, facing, ball, seconds: where he stood, the facing he
-- was asked, the ball's ground point, the choice's duration}; an emotion on
-- the delivery whose dead ball set it), d.bodySignals ({umpire, id, signal,
-- clip, given: the seconds after the delivery's start its point fell due}),
-- d.played (each body command a body started: {id, clip, at}) and
-- d.batterIds (the striker's and non-striker's ids).
--
-- The choices stay on this machine (the local idle contexts), each drawn
-- from a seed the match's seed gives every body, so a machine in lock-step
-- chooses alike without the idle requests.

local N = native
local class = import("core.foundation.class").class

OverIdles = class()

-- The idle groups of each role and the emotion groups, by clip name. The
-- service sorts each group's names, so a table's order reaches nothing.
local kIdleGroups = {
    fielder = {anims = {field_idle_hands_on_knees = {frequency = 3, maxLoopCount = 2},
                        field_idle_look_around = {frequency = 2}, field_idle_stretch = {frequency = 1},
                        field_idle_clap = {frequency = 1}}},
    bowler = {anims = {bowl_idle_shine_ball = {frequency = 3}, bowl_idle_hands_on_hips = {frequency = 2},
                       bowl_idle_look_at_field = {frequency = 1}}},
    keeper = {anims = {keep_idle_crouch_rise = {frequency = 3}, keep_idle_glove_adjust = {frequency = 2},
                       keep_idle_stretch = {frequency = 1}}},
    batter = {anims = {bat_idle_tap_crease = {frequency = 3}, bat_idle_adjust_gloves = {frequency = 2},
                       bat_idle_look_around = {frequency = 1}}},
    umpire = {anims = {ump_idle_hands_behind = {frequency = 3}, ump_idle_count_balls = {frequency = 2},
                       ump_idle_look_around = {frequency = 1}}},
}
local kEmotionGroups = {
    celebrate = {anims = {emo_celebrate_fist_pump = {frequency = 2}, emo_celebrate_arms_up = {frequency = 2},
                          emo_celebrate_high_five = {frequency = 1}}},
    dejected = {anims = {emo_dejected_head_down = {frequency = 2}, emo_dejected_look_skyward = {frequency = 1}}},
    disappointed = {anims = {emo_disappointed_shake_head = {frequency = 2}, emo_disappointed_hands_on_hips = {frequency = 1}}},
    pleased = {anims = {emo_pleased_fist_pump = {frequency = 2}, emo_pleased_glove_punch = {frequency = 1}}},
    frustrated = {anims = {emo_frustrated_hands_on_head = {frequency = 2}, emo_frustrated_kick_turf = {frequency = 1}}},
}
OverIdles.kIdleGroups, OverIdles.kEmotionGroups = kIdleGroups, kEmotionGroups
-- The clip each signal of the rules plays on the umpire's body.
local kSignalClips = {Out = "ump_signal_out", NotOut = "ump_signal_not_out", Wide = "ump_signal_wide",
                      NoBall = "ump_signal_no_ball", Bye = "ump_signal_bye", LegBye = "ump_signal_leg_bye",
                      Four = "ump_signal_four", Six = "ump_signal_six", DeadBall = "ump_signal_dead_ball"}
OverIdles.kSignalClips = kSignalClips
-- An emotion lasts this long (Scenario decision: no record holds it).
local kEmotionSeconds = 2.5
local kSide = 11
local kAnimateQueue = 1

local kPoolTypesReady = false
-- The bodies whose networks are being evaluated: one group's kick at a time
-- (two plays in one program, as the lock-step pair, take turns).
local gKicked = nil
-- The bodies' rig ("rigs/<name>.rig") and clip set, as the game's data holds them.
local kRig = "cricketer"
OverIdles.kRig = kRig
local kClipSet = "animation/cricketer.set"
local kFrameSeconds = 1 / 60
-- The gaits a body moves with, slowest first (the clip set's).
local kGaits = {"walk", "jog", "run", "sprint"}
-- The umpires' signals of a call hold the next ball at most this long (microseconds).
local kSignalHold = 15000000
-- What the game state carries of each body: what the animation process
-- writes, and his clips (bodyAnimationPool: the body command's clip handle
-- and time fraction, the emotion's clip handle and time; -1 and 0 for none).
local kBodyRecords = {{"CPositionInfo", "bodyPositionPool"}, {"CVelocityInfo", "bodyVelocityPool"},
                      {"CIKTargetInfo", "bodyIKTargetPool"}, {"CAttachmentInfo", "bodyAttachmentPool"},
                      {"vec4", "bodyAnimationPool"}}
-- The animation process's pools, each a view of the game state's records
-- taken afresh every frame (a view dies when the block moves).
local kProcessPools = {{"positionInfoPool", "bodyPositionPool"}, {"velocityInfoPool", "bodyVelocityPool"},
                       {"ikTargetInfoPool", "bodyIKTargetPool"}, {"attachmentInfoPool", "bodyAttachmentPool"}}

local function T(us) return N.Time.FromMicroseconds(us) end

-- A selection's figures (Scenario decision: no record holds them yet).
local function selectionConfig()
    local c = N.CIdleSelectionConfig()
    c.minimumScore, c.idleSelectionLeadTime, c.idleSelectionHoldTime, c.idleWaneTime = 0, 1, 1, 0.5
    c.nearbyIdleWeight, c.recentHistoryWeight, c.baseWeight, c.maxLoopCount = 1, 1, 1, 3
    return c
end

-- Starts loading the bodies' rig and clip set; answers {set, scene, ready()},
-- ready() true once both have arrived. The skeletons' joints go into a scene
-- of their own. A set the data does not hold is a Lua error.
function OverIdles.loadLibrary()
    local assets = N.getAssetManager()
    local set = N.getAnimationManager():load(kClipSet)
    assert(set ~= nil, "the game data holds no " .. kClipSet)
    local scene = assets:createScene(N.getAssetNotifier(), N.getJobManager(), "over_bodies")
    assert(scene ~= nil, "no scene for the bodies' skeletons")
    -- The rig's blob arrives once for every skeleton: this one waits for it.
    local probe = N.CCharacterSkeleton()
    probe:load(assets, scene, kRig)
    local library = {set = set, scene = scene, assets = assets, probe = probe}
    function library.ready() return set:isLoaded() and probe:isLoaded() end
    return library
end

function OverIdles.unloadLibrary(library)
    library.probe:dispose()
    N.getAnimationManager():unload(library.set)
end

local function service(groups)
    local s = N.CIdleService()
    local names = {}
    for name in pairs(groups) do names[#names + 1] = name end
    table.sort(names)
    for _, name in ipairs(names) do s:addGroup(name, groups[name]) end
    return s
end

-- match: the over's match; fielding: its OverFielding (the knowledge ids,
-- the players' and umpires' places); state: the over's game state; seed:
-- the match's seed; ball: the over's ball object.
function OverIdles:init(match, fielding, state, seed, ball, library)
    assert(library ~= nil and library.ready(), "the bodies' rig and clips have not arrived")
    if not kPoolTypesReady then
        for _, T in ipairs({N.CIdleSelectionContext, N.CLocalIdleContext, N.CIdleAnimateChannels, N.CEmotionContext,
                            N.Time, N.CActionSequence, N.CSequenceState, N.CSequenceFunctionHandle,
                            N.CPlayerAnimationRecord, N.CPositionInfo, N.CVelocityInfo, N.CIKTargetInfo,
                            N.CAttachmentInfo, N.vec4, N.CIdleAnimateContext, N.CIdleAnimationCommand}) do
            N.InitIdPoolType(T)
        end
        kPoolTypesReady = true
    end
    self.match, self.fielding, self.state, self.ball = match, fielding, state, ball
    -- The bodies their own clips move (the bowler's run-up and stride), by
    -- id: the over does not place them.
    self.driven = {}
    -- Each idling body's idle command (faces the ball), by id; each
    -- umpire's last signal's body command this delivery, by id.
    self.commands, self.signalling = {}, {}
    local ids = fielding.ids
    self.ids = ids
    -- Everyone: the players, then the umpires; those who idle: the fielding
    -- side, the two batters in and the umpires.
    local all = N.CIdList(ids)
    for id = 0, 2 * kSide - 1 do all:insert(id) end
    for i = 1, fielding.umpireList.count do all:insert(fielding.umpireList:at(i)) end
    self.all = all

    -- What a state copy must carry: the sequences and the functions due.
    local members = {}
    for _, m in ipairs({{N.CActionSequence, "actionSequencePool"}, {N.CSequenceFunctionHandle, "sequenceFunctionPool"}}) do
        local at = N.CGameEntityManager.allocFromGameState(N.CIdPool[m[1]], 32, state, m[2])
        N.CGameEntityManager.decorate(members, state, N.CIdPool[m[1]], nil, m[2], at)
    end
    for _, m in ipairs(kBodyRecords) do
        local at = N.CGameEntityManager.allocFromGameState(N.CIdPool[N[m[1]]], 32, state, m[2])
        N.CGameEntityManager.decorate(members, state, N.CIdPool[N[m[1]]], nil, m[2], at)
    end
    self.members = members
    local function pool(T) return N.CIdPool[T](32) end
    self.states, self.animations, self.positions = pool(N.CSequenceState), pool(N.CPlayerAnimationRecord),
                                                   pool(N.CPositionInfo)
    self.selections, self.channels, self.locals = pool(N.CIdleSelectionContext), pool(N.CIdleAnimateChannels),
                                                  pool(N.CLocalIdleContext)
    self.emotionSelections, self.emotionLocals = pool(N.CIdleSelectionContext), pool(N.CLocalIdleContext)
    self.emotions, self.timeouts = pool(N.CEmotionContext), pool(N.Time)
    local authority = N.CIdSet()
    for i = 1, all.count do
        local id = all:at(i)
        authority:insert(id)
        self:sequences():acquire(id, ids)
        local sequence = self:sequences():get(id)
        sequence.objectId = id
        self:sequences():set(id, sequence)
        self.states:acquire(id, ids)
        self.positions:insert(id, N.CPositionInfo(), ids)
        self.selections:insert(id, N.CIdleSelectionContext(), ids)
        self.channels:insert(id, N.CIdleAnimateChannels(), ids)
        self.emotionSelections:insert(id, N.CIdleSelectionContext(), ids)
        -- Each body's first seeds, from the match's: every machine draws alike.
        for n, locals in ipairs({self.locals, self.emotionLocals}) do
            local l = N.CLocalIdleContext()
            l.randomSeed = (seed * 7919 + id * 104729 + n * 15485863) % 2147483647
            l.idleId = 255
            locals:insert(id, l, ids)
        end
    end
    self.idleService, self.emotionService = service(kIdleGroups), service(kEmotionGroups)
    -- The guids of this machine's choices (they stay on it).
    self.guids = N.CGuidManager.create(1, N.LargeInt(0))
    self.objects = N.CGameObjectManager()

    local advance = N.CAdvanceSequencePointProcess(kAnimateQueue)
    advance.actionSequencePool, advance.playerAnimationPool = self:sequences(), self.animations
    advance.sequenceStatePool, advance.sequenceFunctionPool = self.states, self:due()
    local take = N.CUpdateIdleSelectionContextProcess()
    take.sequenceFunctionPool, take.selectionContextPool, take.animateChannelsPool = self:due(), self.selections,
                                                                                      self.channels
    local animate = N.CSequenceAnimateProcess(ids)
    animate.sequenceFunctionPool, animate.playerAnimationPool = self:due(), self.animations
    local function selection(service, selections, locals)
        local p = N.CIdleSelectionProcess()
        p.config, p.positionInfoPool, p.selectionContextPool = selectionConfig(), self.positions, selections
        p.localIdleContextPool, p.idleService, p.authoritySet = locals, service, authority
        return p
    end
    local emotionSelect = N.CEmotionSelectProcess(ids)
    emotionSelect:addEmotionContextPool(self.emotions)
    emotionSelect.idleSelectionContextPool = self.emotionSelections
    local timeout = N.CEmotionTimeoutProcess(ids)
    timeout.emotionContextPool, timeout.timeoutPool = self.emotions, self.timeouts
    local idleAnimate = N.CIdleAnimateProcess()
    idleAnimate.config, idleAnimate.playerIdleCommands = selectionConfig(), pool(N.CIdleAnimationCommand)
    idleAnimate.playerAnimationPool, idleAnimate.animateChannelsPool = self.animations, self.channels
    idleAnimate.animateContextPool, idleAnimate.selectionContextPool = pool(N.CIdleAnimateContext), self.selections
    idleAnimate.localIdleContextPool, idleAnimate.idleService = self.locals, self.idleService
    for i = 1, all.count do idleAnimate.animateContextPool:insert(all:at(i), N.CIdleAnimateContext(), ids) end
    local emotionAnimate = N.CEmotionAnimateProcess(ids)
    emotionAnimate.localIdleContextPool, emotionAnimate.emotionService = self.emotionLocals, self.emotionService
    emotionAnimate.playerAnimationPool = self.animations
    self.processes = {advance = advance, take = take, animate = animate,
                      idles = selection(self.idleService, self.selections, self.locals), idleAnimate = idleAnimate,
                      emotionSelect = emotionSelect, timeout = timeout,
                      emotions = selection(self.emotionService, self.emotionSelections, self.emotionLocals),
                      emotionAnimate = emotionAnimate, bodies = self:bodyProcess()}
    -- The wall seconds the frames' body steps took, and of them the
    -- animation's (the process, the networks' kick and wait): speed figures only.
    self.wall, self.animationWall = 0, 0
    -- The guid each body's recorded idle and emotion carried.
    self.seen = {idle = {}, emotion = {}}
    -- Records the frame's reads are copied into (getInto): the step reads
    -- every body's records every frame, and a fresh copy each is garbage.
    self.scratch = {position = N.CPositionInfo(), umpire = N.CPositionInfo(), place = N.CUmpireStartInfo(),
                    emotion = N.CEmotionContext(), selection = N.CIdleSelectionContext(),
                    idle = N.CLocalIdleContext(), snapshot = N.CAnimationSnapshot()}
    -- What record reads, by kind: built once, not once a frame.
    self.kinds = {{"idle", self.locals, self.idleService, "idles"},
                  {"emotion", self.emotionLocals, self.emotionService, "emotions"}}
    self:makeBodies(library)
end

-- A body's game object: what his animation raises. A body command that
-- starts is recorded on the delivery.
local Body = {}
Body.__index = Body
function Body:raiseEvent(name, command, time)
    if name == "onBodyCommandStart" then self.bodies:started(self.id, command.anim, time) end
end

-- Each body: a skeleton from the rig, a player animation on the clip set
-- where the over places him, facing as he faces, his records in the game
-- state, and a game object.
function OverIdles:makeBodies(library)
    local provider = N.CAnimationProvider()
    provider:addAnimationSet(library.set)
    self.clips = provider
    local controllers, classes = N.CBodyAnimationControllerSet(), N.CJointClassSet()
    -- The movement controller's gaits (game.over.over_movers): its Move unit
    -- plays through this controller, the gait nearest the speed it asks.
    local lean = N.CMoveLeanBodyAnimationController.construct("Move", provider, nil,
                                                              {animDriveNodeName = "worldroot", minPlayrate = 0.01,
                                                               maxPlayrate = 4})
    lean:parseMetadata({loopCount = 1, looping = true})
    local gaits = {gaits = kGaits, startGaits = {"start"}, slowGaits = {"slow"}}
    for _, gait in ipairs(kGaits) do lean:addAnimation(gait, {gait = gait}, gaits) end
    controllers:addBodyAnimationController("Move", lean)
    -- The bodies' controllers by command name (game.over.over_striker adds his strokes'), and the rig
    -- and clips they were made from.
    self.controllers, self.library = controllers, library
    self.group = N.CAnimationNetworkInstanceGroup(N.getJobManager())
    self.skeletons, self.players, self.gameObjects = {}, {}, {}
    -- Where each body on the field was last forced to stand.
    self.forced, self.up, self.onField = {}, N.vec2(0, 1), {}
    self:place()
    local ids, state = self.ids, self.state
    local fresh = {bodyPositionPool = true, bodyAnimationPool = N.vec4(-1, 0, -1, 0)}
    for i = 1, self.all.count do
        local id = self.all:at(i)
        local skeleton = N.CCharacterSkeleton()
        skeleton:load(library.assets, library.scene, kRig)
        assert(skeleton:isLoaded(), "the rig " .. kRig .. " did not give a skeleton")
        local p = self.positions:get(id)
        local facing = N.safenormalize2(p.facing, N.vec2(0, 1))
        local player = N.CPlayerAnimation()
        player:initialise(string.format("body%d", id), skeleton:getRootNode(), p.position, facing, provider,
                          self.fielding.motionsBlob, self.fielding.unitsBlob, controllers, classes, 1.0)
        self.skeletons[id], self.players[id] = skeleton, player
        self.animations:insert(id, player.record, ids)
        for _, m in ipairs(kBodyRecords) do
            local records = self.members[m[2]](state)
            if m[2] == "bodyPositionPool" then
                local at = N.CPositionInfo()
                at:set(p.position, facing)
                records:insert(id, at, ids)
            elseif fresh[m[2]] ~= nil then
                records:insert(id, fresh[m[2]], ids)
            else
                records:acquire(id, ids)
            end
        end
        -- The manager holds the objects weakly: the bodies keep them.
        local o = setmetatable({bodies = self, id = id}, Body)
        N.CGameObject.init(o, id)
        self.objects:addGameObject(id, o)
        self.gameObjects[id] = o
    end
    local ms = self.match.state
    self:takeField(ms.strikerAssetId, ms.nonStrikerAssetId)
end

-- The bodies on the field (the fielding side, the two batters in, the
-- umpires) are animated; the other batters' bodies wait off it.
function OverIdles:takeField(striker, nonStriker)
    local f = self.fielding
    local batting = {[f.idOf[striker]] = true, [f.idOf[nonStriker]] = true}
    -- Group changes wait for the networks' evaluation.
    self:sync()
    local field, order = N.CIdList(self.ids), {}
    for i = 1, self.all.count do
        local id = self.all:at(i)
        local on = id < kSide or id >= 2 * kSide or batting[id] == true
        local player = self.players[id]
        if on then
            field:insert(id)
            order[#order + 1] = id
            if not self.onField[id] then
                player:addToAnimationNetworkInstanceGroup(self.group)
                self.forced[id] = nil
            end
        elseif self.onField[id] then
            player:removeFromAnimationNetworkInstanceGroup(self.group)
        end
        self.onField[id] = on
    end
    self.field, self.fieldOrder = field, order
end

function OverIdles:bodyProcess()
    local p = N.CPlayerAnimationProcess(self.ids)
    p.playerAnimationPool = self.animations
    return p
end

-- A body command started on body id at time (a Time).
function OverIdles:started(id, clip, time)
    local d = self.delivery
    if d == nil then return end
    d.played = d.played or {}
    d.played[#d.played + 1] = {id = id, clip = clip, at = (N.Time.ToMicroseconds(time) - d.start) * 1e-6}
end

-- Since when (microseconds) no umpire has signalled: nil while a signal
-- is to come or plays.
function OverIdles:quiet() return self.quietSince end

-- Waits for the networks' evaluation the last frame kicked.
function OverIdles:sync()
    if self.kicked then
        self.group:syncInstanceProcessing()
        self.kicked = false
        gKicked = nil
    end
end

-- Each body's clips into the game state, for the digest.
function OverIdles:stamp()
    self:sync()
    local records, clips, snapshot = self:bodyRecords("bodyAnimationPool"), self.clips, self.scratch.snapshot
    for i = 1, self.all.count do
        local id = self.all:at(i)
        local player = self.players[id]
        local command = player:getPrimaryCommand()
        local body = command ~= nil and clips:getAnimationHandle(command.anim) or -1
        snapshot:capture(player)
        local emotion = snapshot.emotionAnim0
        records:set(id, N.vec4(body, command ~= nil and command:getTimeFraction() or 0, emotion.animationId,
                               emotion.animationId >= 0 and emotion.time or 0))
    end
end

-- Views of the game state's pools, taken afresh: a view dies when the block moves.
function OverIdles:sequences() return self.members.actionSequencePool(self.state) end
function OverIdles:due() return self.members.sequenceFunctionPool(self.state) end
function OverIdles:bodyRecords(name) return self.members[name](self.state) end

function OverIdles:dispose()
    self:sync()
    for i = 1, self.all.count do
        local id = self.all:at(i)
        local s = self:sequences():get(id)
        s:clear(self.state)
        self:sequences():set(id, s)
    end
    self.processes.idles:dispose()
    self.processes.emotions:dispose()
    for i = 1, self.all.count do
        local id = self.all:at(i)
        self.players[id]:removeFromAnimationNetworkInstanceGroup(self.group)
        self.players[id]:dispose()
        self.skeletons[id]:dispose()
    end
    self.players, self.skeletons = {}, {}
end

-- A body's role, which names his idle group: nil for a batter not in.
function OverIdles:roleOf(id, d)
    local f = self.fielding
    if f.umpireOf[id] ~= nil then return "umpire" end
    local matchId = f.matchIdOf[id]
    local ms = self.match.state
    if id < kSide then
        if matchId == ms.keeperAssetId then return "keeper" end
        if matchId == ms.activeBowlerAssetId then return "bowler" end
        return "fielder"
    end
    if matchId == d.striker or matchId == d.nonStriker then return "batter" end
end

-- The knowledge id of the umpire of that name.
function OverIdles:umpireId(name)
    for id, u in pairs(self.fielding.umpireOf) do
        if u.name == name then return id end
    end
end

-- Appends points to a body's animate queue (the sequence stored back).
function OverIdles:append(id, points, clear)
    local s = self:sequences():get(id)
    if clear then
        s:clear(self.state)
        local st = self.states:get(id)
        st:clear()
        self.states:set(id, st)
    end
    s:animate(self.state, points)
    self:sequences():set(id, s)
end

-- The ball is dead and scored: every body on the field idles in his role's
-- group; after a wicket or a boundary each player on the field shows the
-- emotion of his side's part in it.
function OverIdles:deadBall(d, now)
    self.delivery = d
    d.idles, d.emotions, d.bodySignals = d.idles or {}, d.emotions or {}, d.bodySignals or {}
    d.batterIds = {self.fielding.idOf[d.striker], self.fielding.idOf[d.nonStriker]}
    for i = 1, self.all.count do self:idle(self.all:at(i), d) end
    local fielding = self.fielding
    local outId = d.dismissal ~= nil and d.dismissal ~= 0 and fielding.idOf[d.out or d.striker] or nil
    local feeling
    if outId ~= nil then
        feeling = {fielding = "celebrate", out = "dejected", batting = "disappointed"}
    elseif d.how == "boundary" then
        feeling = {fielding = "frustrated", batting = "pleased"}
    end
    if feeling ~= nil then
        -- The emotions it chooses, while they last, are this delivery's.
        self.felt = d
        for i = 1, self.all.count do
            local id = self.all:at(i)
            local role = self:roleOf(id, d)
            if role ~= nil and role ~= "umpire" then
                local part = id == outId and "out" or id < kSide and "fielding" or "batting"
                local e = N.CEmotionContext()
                e.emotion = feeling[part]
                local ends = T(now + math.floor(kEmotionSeconds * 1e6))
                if self.emotions:get(id) == nil then
                    self.emotions:insert(id, e, self.ids)
                    self.timeouts:insert(id, ends, self.ids)
                else
                    self.emotions:set(id, e)
                    self.timeouts:set(id, ends)
                end
            end
        end
    end
    self:step(d, now)
end

-- Body id idles in his role's group, facing the ball (nothing for a batter
-- not in): at the dead ball, and again for a fielder back at his place.
function OverIdles:idle(id, d)
    local role = self:roleOf(id, d)
    if role == nil then return end
    -- An umpire signalling idles once his last signal has ended.
    local idle, signal = N.CSequenceFunctionAnimateIdle(role), self.signalling[id]
    self:append(id, {signal ~= nil and {N.CSequenceConditionAnimationEnd(signal), idle} or idle}, false)
    local command = N.CIdleCommand(id, self.state)
    command.faceBall = true
    command.idlePolicy = role
    self.commands[id] = command
end

-- An umpire's signal: a point of his action sequence that plays the
-- signal's clip on his body, which the animate process runs once it falls
-- due (for a body that has a player animation).
function OverIdles:signal(d, umpire, what, now)
    local id = self:umpireId(umpire)
    assert(id ~= nil, "no umpire is called " .. tostring(umpire))
    local clip = kSignalClips[what]
    assert(clip ~= nil, "no clip plays the signal " .. tostring(what))
    d.bodySignals = d.bodySignals or {}
    local s = self:sequences():get(id)
    local at = s:queueCount(kAnimateQueue)
    -- The command is made on his body now (its network not being evaluated),
    -- so that what follows can wait for its end.
    self:sync()
    local command = self.players[id]:createBodyCommand(clip, nil)
    -- Called by the animate process with the umpire's player animation.
    local function play(animation) animation:playBodyCommand(command) end
    -- A second signal of one call follows the first one's end.
    local before = self.signalling[id]
    self:append(id, {before ~= nil and {N.CSequenceConditionAnimationEnd(before), play} or play}, false)
    self.signalling[id] = command
    self.quietSince, self.signalledAt = nil, now
    d.bodySignals[#d.bodySignals + 1] = {umpire = umpire, id = id, signal = what, clip = clip, point = at}
end

-- The run-up starts: each body's sequence hands him to the movement
-- controller, and his idle selection context is cleared, so the selection
-- cancels his idle.
function OverIdles:live(now, d)
    self.delivery = d or self.delivery
    self.commands, self.signalling = {}, {}
    if d ~= nil then self:takeField(d.striker, d.nonStriker) end
    for i = 1, self.all.count do self:toMovement(self.all:at(i)) end
end

-- Body id's sequence hands him to the movement controller, and the
-- selection cancels his idle.
function OverIdles:toMovement(id)
    self:append(id, {N.CSequenceFunctionAnimateMovement()}, true)
    local c = self.selections:get(id)
    c:clear()
    self.selections:set(id, c)
    self.commands[id] = nil
end

-- Where each body stands and faces, for the selections' nearby idles: an
-- idling body faces as his idle command asks (the ball, once it is more
-- than a step from him). No controller turns an idling body: the facing is
-- the command's answer. A body his clips or the movement controller move
-- (driven) stands where his body is.
function OverIdles:place()
    local f, scratch = self.fielding, self.scratch
    local positions, p = self.positions, scratch.position
    local fielders = f.pools.CPositionInfo
    for id = 0, 2 * kSide - 1 do
        -- A body his clips move stands where his body is.
        local from = self.driven[id] and self:bodyRecords("bodyPositionPool") or fielders
        positions:set(id, from:getInto(id, p))
    end
    local u = f.umpire
    for i = 1, u.list.count do
        local id = u.list:at(i)
        local place = self.driven[id] and self:bodyRecords("bodyPositionPool"):getInto(id, scratch.position)
                      or u.places:getInto(id, scratch.place)
        -- Only these two are ever set on it: the rest stays as made.
        p = scratch.umpire
        p.position, p.facing = place.position, place.facing
        positions:set(id, p)
    end
    local ball = self.ball.pos3
    for i = 1, self.all.count do
        local id = self.all:at(i)
        local command = self.commands[id]
        if command ~= nil then
            p = positions:getInto(id, scratch.position)
            p.facing = command:intentFor(id, positions, f.pools.CVelocityInfo, ball)
            positions:set(id, p)
        end
    end
end

-- One frame: the points that fall due, the idle selection contexts they
-- fill, the idle selection; the emotions' timeouts, their selection
-- contexts and selection. New choices are recorded on the delivery.
function OverIdles:step(d, now)
    -- Once a frame: a dead ball steps at once, before the frame's own step.
    if self.stepped == now then return end
    self.stepped = now
    -- Wall time for the speed figures only: it reaches no state.
    local stopwatch = N.CTimer()
    -- The bodies' commands that start are the delivery's the choices are.
    self.delivery = d or self.delivery
    local p, t = self.processes, T(now)
    -- The state's pools afresh: a view dies when the block moves.
    local sequences, due = self:sequences(), self:due()
    p.advance.actionSequencePool, p.advance.sequenceFunctionPool = sequences, due
    p.take.sequenceFunctionPool, p.animate.sequenceFunctionPool = due, due
    self:place()
    -- The networks' evaluation of the last frame is done before a body changes.
    local animationWall = -stopwatch:getElapsed()
    self:sync()
    animationWall = animationWall + stopwatch:getElapsed()
    self:stand()
    -- The bodies the movement controller moves, before the animation moves them.
    if self.movers ~= nil then self.movers:step(now) end
    -- Only what falls due this frame is run and taken.
    self:due():clear()
    p.advance:update(self.all, self.ids, self.state, self.objects, kFrameSeconds, t)
    p.take:update(self.all, self.ids, self.state)
    p.animate:update(self.all, self.state, kFrameSeconds, t)
    p.idles:update(self.all, self.guids, self.ids, self.clips, nil, t)
    p.idleAnimate:update(self.all, self.ids, self.state, t)
    p.timeout:update(t)
    local feeling = N.CIdList(self.ids)
    local emotion, selection = self.scratch.emotion, self.scratch.selection
    for i = 1, self.all.count do
        local id = self.all:at(i)
        if self.emotions:getInto(id, emotion) ~= nil then
            feeling:insert(id)
        elseif self.emotionSelections:getInto(id, selection).shouldIdle then
            -- His emotion timed out: the selection cancels it.
            local c = self.emotionSelections:get(id)
            c:clear()
            self.emotionSelections:set(id, c)
        end
    end
    p.emotionSelect:update(feeling)
    p.emotions:update(self.all, self.guids, self.ids, self.clips, nil, t)
    p.emotionAnimate:update(self.all)
    local bodies = p.bodies
    for _, m in ipairs(kProcessPools) do bodies[m[1]] = self:bodyRecords(m[2]) end
    animationWall = animationWall - stopwatch:getElapsed()
    bodies:update(self.field, self.objects, kFrameSeconds, t)
    animationWall = animationWall + stopwatch:getElapsed()
    -- When the umpires' last signals ended (nil while one is to come or plays).
    local signalling = false
    for i = 1, self.all.count do
        local c = self.signalling[self.all:at(i)]
        signalling = signalling or (c ~= nil and not c:isFinished())
    end
    -- A signal that never ends (a clip the set lacks) holds the next ball no longer than this.
    if signalling and now - self.signalledAt > kSignalHold then signalling = false end
    if signalling then self.quietSince = nil elseif self.quietSince == nil then self.quietSince = now end
    self:record(d, now)
    -- The networks are evaluated on the workers while the next frame's other work runs.
    animationWall = animationWall - stopwatch:getElapsed()
    if gKicked ~= nil then gKicked:sync() end
    self.group:kickInstanceProcessing()
    self.kicked, gKicked = true, self
    local wall = stopwatch:getElapsed()
    self.animationWall = self.animationWall + animationWall + wall
    self.wall = self.wall + wall
end

-- Each body where the over places him, facing as he faces, but for a body
-- his clips or the movement controller move (game.over.over_movers).
function OverIdles:stand()
    local positions, p, forced, up = self.positions, self.scratch.position, self.forced, self.up
    for _, id in ipairs(self.fieldOrder) do
        positions:getInto(id, p)
        local at, facing = p.position, p.facing
        -- Most bodies stand still most frames: only a change is forced.
        local was = forced[id]
        if not self.driven[id] and (was == nil or was[1] ~= at or was[2] ~= facing) then
            local player = self.players[id]
            player:forcePosition(at)
            player:forceFacing(N.safenormalize2(facing, up))
            forced[id] = {at, facing}
        end
    end
end

-- Body id stands at `at` (a ground point) facing `facing` from now, his
-- player animation and his position record alike: what he played before
-- is gone. Answers his position record.
function OverIdles:resetTo(id, at, facing)
    self:sync()
    self.players[id]:resetTo(at, facing)
    local records = self:bodyRecords("bodyPositionPool")
    local p = records:get(id)
    p:set(at, facing)
    records:set(id, p)
    return p
end

-- Body id's skeleton posed in the world as the last step left it, and his
-- position record: the joints are posed about the skeleton's root, so the
-- root goes where his body stands, facing as he faces.
function OverIdles:posed(id)
    self:sync()
    local skeleton = self.skeletons[id]
    local at = self:bodyRecords("bodyPositionPool"):get(id)
    skeleton:setJointFrame("root", N.frame.fromQuatPos(N.quat.fromDir2(at.facing),
                                                       N.vec3(at.position.x, 0, at.position.y)))
    skeleton:getRootNode():forceUpdateGlobalMatrices()
    return skeleton, at
end

-- Where joint `name` of body id is in the world as the last step's pose has it.
function OverIdles:jointAt(id, name) return self:posed(id):getJointFrame(name).t end

-- Body id's clips move him (on), or the over places him again (off): his
-- body is forced to his place afresh.
function OverIdles:drive(id, on)
    self.driven[id] = on or nil
    self.forced[id] = nil
end

function OverIdles:record(d, now)
    if d == nil then return end
    local scratch = self.scratch.idle
    for i = 1, self.all.count do
        local id = self.all:at(i)
        for _, k in ipairs(self.kinds) do
            local l = k[2]:getInto(id, scratch)
            if l.isAnimationActive and l.guid ~= self.seen[k[1]][id] then
                self.seen[k[1]][id] = l.guid
                local into = k[1] == "emotion" and self.felt or d
                into[k[4]] = into[k[4]] or {}
                local list = into[k[4]]
                local p = self.positions:get(id)
                list[#list + 1] = {id = id, group = l.idleGroupName, anim = k[3]:getIdleAnimName(l.idleId),
                                   at = p.position, facing = p.facing,
                                   ball = N.vec2(self.ball.pos3.x, self.ball.pos3.z),
                                   seconds = N.Time.ToSeconds(N.Time.subtract(l.endTime, l.startTime))}
            end
        end
    end
    for _, s in ipairs(d.bodySignals or {}) do
        if s.given == nil and self.states:get(s.id):index(kAnimateQueue) > s.point then
            s.given = (now - d.start) * 1e-6
        end
    end
end

-- The headless over: the engine state of the test configuration
-- "headless_over". It sets up a match, plays one over computer against
-- computer (game.over.over_play), says each event on stderr, writes its
-- result file and ends the program.
--
-- Options (strings): "overseed", the match's seed (default 1); "overs", how
-- many overs the innings plays (default 1, at most 20; it ends early when ten
-- are out); "overresult",
-- the result file to write; "overplays", how many times to play the same
-- over in this process (default 1: each play's digests go to the result).
--
-- The result file: "seed=", "plays=", "deliveries=", "legal=", "score=",
-- "problems=" (the count of records that disagree, each then as a
-- "problem=" line), "simulated=" seconds, "frames=" (60 a simulated second),
-- "knowledgejobs=" pushed, the first play's "wall=" seconds and the
-- knowledge jobs' share of them "knowledgewall=", the bodies' (their idles, emotions, signals and animation)
-- "bodieswall=", and per fielding stage "stage.<n>=<its first job kind, or
-- scripts> jobs=<pushed> wall=<seconds>" (speed figures, the only figures that differ between runs), one "digest.<play>.<ball>=" line per
-- delivery, one "fielded.<ball>=" line per delivery of the first play that
-- a fielder took ("<fielder's id> primary=<the id the fielder selection's
-- record held as he took it, or none> controller=<his controller then>
-- by=<selection or scenario> returned=<1 when he threw it in> throw=<the end
-- the return-throw choice sent it to: keeper or bowler; none> gather=<the gather unit he took it with; none>
-- reflex=<for a catch or a drop the reflex records decided: their plane, then :taken or :missed; none where
-- the seeded stand-in decided or the ball came on the ground> reach=<his distance from the ball on the ground
-- as he took it>/<his reach> goal=<x>,<z> of the first point he ran for, where his gather or the selection
-- said he would meet the ball, or none"; the reach is his hand's, see "take."), one "take.<ball>=" line per
-- delivery of the first play that a fielder took ("<fielder's id> clip=<the gather or catch clip he took it
-- with, or none> joint=<the hand joint nearer the ball at the clip's take event, or none> hand=<x>,<y>,<z> of
-- that joint, or none ball=<x>,<y>,<z> of the ball's centre then gap=<metres between them> reach=<the hand's
-- reach> by=<hands, or scenario where the chase's stand-in took it> tries=<the take clips he played on it>"),
-- one "umpire.<ball>=" line per
-- delivery of the first play ("<how the scenario said the ball died, spaces as _> caller=<the umpire who called
-- dead ball> <umpire>:<his end>:<his controller before the call>><after>:<his conditions after, joined
-- by +>:<how far the ball was from him, his knowledge of it, in metres>" for each umpire), "umpirejobs=" the umpire jobs run,
-- "runningmargin=" the batters' call's margin (seconds), "turnmargin=" its margin to turn for another run, and one "running.<ball>=" line per delivery of the
-- first play ("<how the ball died> <runs completed> " then each call the batters made: "<start, turn or
-- wait>:<their time to the striker's crease>,<to the non-striker's>:<the ball's smoothed return time to
-- the striker's stumps>,<to the non-striker's>:<the time to the fielder's committed collect>:<1 they
-- run, 0 not>"; a wait is the last call that kept them at their creases), one "loose.<ball>=" line per
-- delivery of the first play whose ball went loose (byes, leg byes) and was taken ("<seconds from the
-- batters' first call to the take>:<x>,<z> where that call reckoned the ball would be then:<x>,<z> where
-- it was"), one "ball.<ball>=" line per
-- delivery of the first play ("<over>.<ball> bowler=<name> type=<bowler type> kmh=<release pace>
-- length=<full, good or short> line=<wideoff, off, stumps, legs or wideleg> stroke=<the stroke, spaces as
-- _: leave, plays_and_misses, edge, drive, lofted_drive ...> angle=<the stroke's direction in degrees,
-- 0 straight down the ground, the off side positive; none> fielder=<the position of the fielder who
-- took it; none> how=<how the ball died, spaces as _> runs=<off the bat> extras=<wide, noball, bye, legbye
-- or none>:<runs> out=<bowled, caught, caught_and_bowled, run_out or none> chance=<held, dropped or none>
-- starts=<the runs the batters set off for>"), one "frontfoot.<ball>=" line per delivery of the first play
-- ("<x>,<z> of the bowler's front foot joint as it lands crease=<the popping crease's z> noball=<1 when no part
-- of the foot is behind it> joint=<the skeleton's joint read> root=<x>,<z> of his body's root then aim=<x>,<z>
-- where the run-up aimed it mark=<x>,<z> of his mark planned=<the planner's seconds from the mark to his back
-- foot's landing> took=<the seconds his body took from the mark to the stride> stride=<the planner's stride
-- seconds> landed=<seconds from the delivery's start to the front foot's landing> released=<to the
-- release>"), one "signals.<ball>=" line per delivery of the first play ("<umpire>:<signal>" for
-- each signal given, by the names of EUmpireSignalTypes, or none), one "moved.<ball>=" line per delivery of
-- the first play ("<id>:<x>,<z> where he set off:<x>,<z> where he ended:<the locomotion planner's seconds for
-- that move from standing, through the movement controller's config>:<the seconds his body took>" for each
-- move of a fielder (a chase, a walk in with the bowler, a walk back to his place after that ball's dead
-- ball), or none), one "lastleg.<ball>=" line per delivery of the first play ("<id>:<chase, walkin or
-- walkback>:<x>,<z> where his body was as the move's last command went:<x>,<z> his velocity then:<x>,<z>
-- where it ended:<x>,<z> his velocity there:<the planner's seconds for that leg>:<the seconds his body
-- took>:<the commands the move took>:<arrived (he stopped at its target), take (a take clip began) or cut
-- (another command or the dead ball ended it)>" for each move of the "moved." line), one "fieldat.<ball>=" line
-- per delivery of the first play ("<id>:<x>,<z> where his body stood as the run-up started:<x>,<z> of his
-- place" for each fielder but the bowler), one "throw.<ball>=" line per delivery of the first play ("<the
-- thrower's id> joint=<the hand joint the ball left from at his throw clip's release, or none when the clip
-- gave none> hand=<x>,<y>,<z> of it released=<seconds from his taking the ball to its leaving his hand>
-- planned=<the release time the over allows a throw of that length>", or none), one "contact.<ball>=" line per
-- delivery of the first play ("bat:<part>:<x>,<y>,<z>" of the contact point on the bat, the part face,
-- outside_edge, inside_edge, top_edge, bottom_edge, toe, back or handle, "pad:<leftpad or
-- rightpad>:<x>,<y>,<z>" of the pad's contact point, or none), one "bat.<ball>=" line per delivery of the
-- first play ("ball=<x>,<y>,<z> of the ball's centre as the bat met it origin=<x>,<y>,<z> turn=<x>,<y>,<z>,<w>
-- of the bat's frame then (the mesh's: the origin at the sweet spot, y up the blade, z out of the face)
-- across=<x> along=<y> of the contact point in that frame coverage=<the share of the ball's cross-section
-- on the bat> out=<x>,<y>,<z> the ball's velocity off the bat bat=<the bat's aimed speed, m/s>", "missed" when
-- the swing missed the ball, or none when he played no stroke), one "met.<ball>=" line per delivery
-- ("<joint>:<x>,<y>,<z>" where the ball met him: BatJoint for the bat, LeftLeg or RightLeg for the pad on
-- that shin, and the contact point; none), one "shin.<ball>=" line per delivery ("<LeftLeg or
-- RightLeg>:<x>,<y>,<z> of the ankle:<x>,<y>,<z> of the knee" of the struck pad's shin as the striker's body
-- had it when the ball met it; none), one "stroke.<ball>=" line per delivery ("clip=<the body command his
-- body played: the stroke's contact controller, or stroke_leave> root=<x>,<z> where his body stood for it
-- aimed=<x>,<y>,<z> where the swing wanted his hands at the moment it aims for reached=<x>,<y>,<z> where his
-- body's animated bat joint was then grip=<x>,<y>,<z> his hands as the bat that met the ball hung from them
-- joint=<x>,<y>,<z> where his body's animated bat joint was at that contact", each none where it has none; none
-- when his body played no stroke), one "lbw.<ball>=" line per
-- delivery ("appeal pad=<the pad> point=<x>,<y>,<z> pitched=<in_line, outside_off, outside_leg or full_toss>
-- impact=<in_line, outside_off or outside_leg> shot=<1 when he offered one> stumps=<x>,<height> where the
-- ball's path met the stumps' plane, or none hitting=<1 when that hits them> out=<1 when the appeal was
-- given>", or none when no pad was struck), one "striker.<ball>=" line per delivery ("front=<x>,<z>
-- back=<x>,<z> of his body's ankles as the keeper had the ball, or as it passed or met him
-- advanced=<1 when he came down the pitch> ground=<in, or out:<metres short of the popping crease>>
-- keeper=<up, back, or none when the keeper did not take the ball> stumping=<the seconds from the ball beating him until the wicket was broken>/<until he could be back>:<1 stumped>, or
-- none"), one "stumped.<ball>=" line per delivery ("gloves=<x>,<y>,<z> where the keeper's body had his hands
-- as he took the ball bails=<x>,<y>,<z> the bails he broke", or none when he broke no wicket), one "idles.<ball>=" line per delivery ("<id>:<group>:<clip>:<x>,<z> where he stood:<x>,<z>
-- the facing his idle command asked:<x>,<z> the ball's ground point then:<the idle's seconds, its loop count
-- times its clip's length>" for each idle the idle selection chose between that ball and the
-- next run-up, players by their knowledge ids, umpires after them; none), one "emotions.<ball>=" line
-- per delivery (the same for each emotion the emotion selection chose, its group the emotion; none), one "bodysignals.<ball>=" line per delivery ("<umpire>:<signal>:<clip>:<seconds
-- from the delivery's start to when the point of his action sequence that plays it fell due, or none>:<to when
-- his body started the clip, or none>" for each signal given as a body command; none), one "played.<ball>="
-- line per delivery ("<id>:<clip>:<seconds from the delivery's start>" for each body command a body started
-- from that delivery's dead ball, or its run-up, to the next; none), one "batters.<ball>=<the striker's id> <the
-- non-striker's>" line per delivery, one "runs.<ball>=" line per delivery ("<id>:<run>:<x>,<z> where he set
-- off:<x>,<z> of his leading foot as it crossed the far popping crease, or none:<that crease's z>:<seconds from
-- the delivery's start to his setting off>:<to his crossing, or none>:<the seconds his body took, or
-- none>:<the foot joint read, or none>:<the locomotion planner's seconds to that crease>:<on, or back when
-- he was sent back>" for each batter on each run his body ran; none), one "runout.<ball>=" line per delivery
-- ("<the batter's id> joint=<his foot joint read> foot=<x>,<z> crease=<z> short=<metres short of it, negative
-- past it> out=<1 given out> direct=<1 a direct hit> at=<seconds from the delivery's start to the wicket's
-- breaking>" when the wicket was broken with a batter running to it; none), one "umpiresat.<ball>=" line per
-- delivery ("<umpire>:<x>,<z> where his body stood as the run-up started:<x>,<z> of his place" for each),
-- one "walks.<ball>=" line per delivery ("<umpire>:<x>,<z> from:<x>,<z> his place:<x>,<z> where he
-- stopped:<the locomotion planner's seconds>:<the seconds his body took>" for each umpire who walked to
-- his place before that run-up; none), and "same=" 1 when every play gave the same digests.
-- With "scorecard" (a flag: the innings' configuration "headless_innings") it also holds the first
-- play's digest after each over's last delivery ("overdigest.<over>=", overs from 1) and the
-- innings' scorecard ("card.bat.<n>=", "card.bowl.<n>=", "card.extras=", "card.total=": Scorer:card).
--
-- Test configurations: "overstep" (metres every delivery's front foot lands
-- further on), "overballs" (the play ends after this many deliveries),
-- "overpad" (a flag: every ball full at middle stump, the striker playing
-- forward and missing with his front pad in its line), "overcharge" (a
-- flag: the off-spinner opens, the keeper standing up, and the striker comes
-- down the pitch to every ball, bowled wide of off stump, and is beaten),
-- "overbye" (a flag: the fast bowler opens, every ball outside off stump,
-- the striker leaving it and the keeper missing it: byes), "overlegbye" (a
-- flag: the fast bowler opens, every ball full on the legs, pitched outside leg stump, the striker playing forward
-- and missing with his front pad in its line, the keeper missing what comes
-- to him: leg byes).
--
-- In lock-step ("overhost" or "overjoin", flags): this process plays the
-- over with another one over a LAN session, through the package manager
-- (native.COverLockstepMachine). The host owns the fielding side's
-- decisions, the joiner the batting side's; each plays the same over from
-- the draws of the solid packages and writes its own result file. The
-- session's events go to stderr, one line each ("over: lan: ...").

_BOOT = "newOverState"

local N = native
local class = import("core.foundation.class").class
local OverMatch = import("game.over.over_match").OverMatch
local OverPlay = import("game.over.over_play").OverPlay
local OverFielding = import("game.over.over_fielding").OverFielding
local OverIdles = import("game.over.over_idles").OverIdles

local OverState = class()

-- A delivery's game is bounded: an over that has not ended in this many
-- frames is a fault of the scenario.
local kFrameLimit = 60 * 60 * 10 -- an over's
-- The fielders' movement library, the bat and the bodies' rig and clips arrive within this many engine frames.
local kLoadFrames = 600
local kShapes = 256
-- Lock-step, in engine frames: the session is joined within a minute; once
-- its over has ended the joiner goes on stepping for a second, so that the
-- host gets what it still needs, then leaves; the host waits for the joiner
-- to leave, at most half a minute.
local kJoinFrames = 60 * 60
local kJoinerLingerFrames = 60
local kHostLingerFrames = 60 * 30
local kStepsPerFrame = 4

function newOverState()
    local self = setmetatable({}, OverState)
    N.CLuaState.init(self)
    return self
end

local function say(text)
    io.stderr:write("over: " .. text .. "\n")
end

function OverState:enter(stateMachine, engine, time, options, extra)
    self.options = options or {}
    self.engine = engine
    -- The physics scenes' collision shapes: the pool lives while the state does.
    N.CCollisionShapeFactory.initialise(kShapes)
    self.library = OverFielding.loadLibrary()
    self.waited = 0
end

-- One play of the over; answers the play's result table.
function OverState:playOnce(seed, loud)
    -- Wall time for the speed figures only: it reaches no state.
    local stopwatch = N.CTimer()
    local match = OverMatch.new(seed)
    local overs = tonumber(self.options.overs or "1")
    local o = self.options
    -- Test configurations: an over-stepping bowler, a short play, a ball at
    -- the pad in line, a striker beaten down the pitch to a spinner with the
    -- keeper up, a ball past bat and keeper, one off the pad past the keeper.
    local setup = {overstep = tonumber(o.overstep or "0"), balls = o.overballs and tonumber(o.overballs),
                   pad = o.overpad ~= nil, charge = o.overcharge ~= nil, bye = o.overbye ~= nil,
                   legbye = o.overlegbye ~= nil}
    if setup.charge then match:openWith("OffSpin") end
    -- At pace the ball runs on past a keeper standing back.
    if setup.bye or setup.legbye then match:openWith("Fast") end
    assert(setup.overstep ~= nil, "the option overstep takes metres")
    assert(o.overballs == nil or (setup.balls ~= nil and setup.balls >= 1), "the option overballs takes a count")
    local play = OverPlay.new(match, loud and say or nil, self.owns, self.library, overs, setup)
    self.play = play
    if loud then
        say(string.format("%s v %s, %s; %s won the toss and bat", match:battingHud(), match:fieldingHud(),
                          match.state.matchType.name, match:battingHud()))
    end
    local frames = 0
    repeat
        frames = frames + 1
        assert(frames <= kFrameLimit * overs, "the overs did not end within " .. kFrameLimit * overs .. " frames")
    until play:frame()
    local result = {digests = play.digests, balls = #play.balls, legal = play.legalBalls,
                    score = play.scorer:figures(), problems = play.scorer:check(play.balls),
                    seconds = play:seconds(), frames = frames, jobs = play.knowledge.pushed,
                    jobsWall = play.knowledge.wall, bodiesWall = play.bodies.wall, wall = stopwatch:getElapsed(),
                    animationWall = play.bodies.animationWall, physicsWall = play.physicsWall or 0,
                    plannerWall = play.movers.plannerWall + (play.fielding.plannerWall or 0),
                    movementWall = play.movers.movementWall,
                    fielded = {}, umpired = {},
                    running = {}, loose = {}, margin = OverPlay.kCallMargin, turnMargin = OverPlay.kTurnMargin, deliveries = {}, feet = {}, signals = {}, moves = {},
                    contacts = {}, bodies = {}, runners = {}}
    for i, d in ipairs(play.balls) do result.deliveries[i] = OverState.ballLine(i, d, match) end
    for i, d in ipairs(play.balls) do
        result.feet[i] = string.format("frontfoot.%d=%.4f,%.4f crease=%.2f noball=%d joint=%s root=%.4f,%.4f "
                                       .. "aim=%.4f,%.4f mark=%.4f,%.4f planned=%.6g took=%.6g stride=%.6g "
                                       .. "landed=%.6g released=%.6g", i, d.frontFoot.x, d.frontFoot.y,
                                       OverPlay.kBowlerCreaseZ, d.noBall and 1 or 0, d.frontJoint, d.footRoot.x,
                                       d.footRoot.y, d.aim.x, d.aim.y, d.mark.x, d.mark.y, d.planned, d.ran,
                                       d.strideTime, (d.footFall - d.start) * 1e-6, (d.releaseAt - d.start) * 1e-6)
        local words = {}
        for _, g in ipairs(d.signals) do words[#words + 1] = g.umpire .. ":" .. g.signal end
        result.signals[i] = string.format("signals.%d=%s", i, #words > 0 and table.concat(words, " ") or "none")
        local moves = {}
        for _, m in ipairs(d.movers) do
            moves[#moves + 1] = string.format("%d:%.4f,%.4f:%.4f,%.4f:%.6g:%.6g", m.id, m.from.x, m.from.y, m.to.x,
                                              m.to.y, m.planned, m.took)
        end
        result.moves[#result.moves + 1] = string.format("moved.%d=%s", i, #moves > 0 and table.concat(moves, " ") or "none")
        moves = {}
        for _, m in ipairs(d.movers) do
            local l = m.leg
            moves[#moves + 1] = string.format("%d:%s:%.4f,%.4f:%.4f,%.4f:%.4f,%.4f:%.4f,%.4f:%.6g:%.6g:%d:%s", m.id,
                                              m.kind, l.from.x, l.from.y, l.velocity.x, l.velocity.y, l.to.x, l.to.y,
                                              l.arrival.x, l.arrival.y, l.planned, l.took, m.legs, l.ended)
        end
        result.moves[#result.moves + 1] = string.format("lastleg.%d=%s", i,
                                                        #moves > 0 and table.concat(moves, " ") or "none")
        result.moves[#result.moves + 1] = d.throwAt == nil and string.format("throw.%d=none", i)
                                          or string.format("throw.%d=%d joint=%s hand=%.4f,%.4f,%.4f released=%.6g "
                                                           .. "planned=%.6g", i, d.thrower, d.throwJoint,
                                                           d.throwStart.x, d.throwStart.y, d.throwStart.z,
                                                           (d.throwAt - d.heldAt) * 1e-6, (d.letGo - d.heldAt) * 1e-6)
        moves = {}
        for _, f in ipairs(d.fieldAt or {}) do
            moves[#moves + 1] = string.format("%d:%.4f,%.4f:%.4f,%.4f", f.id, f.at.x, f.at.y, f.place.x, f.place.y)
        end
        result.moves[#result.moves + 1] = string.format("fieldat.%d=%s", i,
                                                        #moves > 0 and table.concat(moves, " ") or "none")
        OverState.contactLines(result.contacts, i, d)
        OverState.bodyLines(result.bodies, i, d)
        OverState.runnerLines(result.runners, i, d)
    end
    result.card = play.scorer:card()
    result.stages = {}
    for n, s in ipairs(play.fielding.stageStats) do
        result.stages[n] = string.format("stage.%d=%s jobs=%d wall=%.4f", n, s.name, s.jobs, s.wall)
    end
    -- Each over's digest is the one after its last delivery (labels "<over>.<ball>", overs from 0).
    result.overDigests = {}
    for i, d in ipairs(play.balls) do
        local over = tonumber((d.label or ""):match("^(%d+)%."))
        if over ~= nil then result.overDigests[over + 1] = play.digests[i] end
    end
    local _, umpireJobs = play.fielding:umpires()
    result.umpireJobs = umpireJobs
    for i, d in ipairs(play.balls) do
        local words = {string.format("umpire.%d=%s caller=%s", i, d.how:gsub(" ", "_"), d.call.name)}
        for n, u in ipairs(d.umpires) do
            words[#words + 1] = string.format("%s:%d:%s>%s:%s:%.1f", u.name, u.umpireEnd,
                                              d.umpiresLive[n].controller, u.controller,
                                              table.concat(u.conditions, "+"), u.distance)
        end
        result.umpired[i] = table.concat(words, " ")
    end
    for i, d in ipairs(play.balls) do
        local words = {string.format("running.%d=%s %d", i, d.how:gsub(" ", "_"), d.runs or 0)}
        for _, c in ipairs(d.calls) do
            words[#words + 1] = string.format("%s:%.6g,%.6g:%.6g,%.6g:%.6g:%d", c.kind, c.need[1], c.need[2],
                                              c.back[1], c.back[2], c.wait, c.go and 1 or 0)
        end
        result.running[i] = table.concat(words, " ")
        local t = d.taken
        if t ~= nil then
            result.loose[#result.loose + 1] = string.format("loose.%d=%.6g:%.4f,%.4f:%.4f,%.4f", i, t.seconds,
                                                            t.reckoned.x, t.reckoned.y, t.actual.x, t.actual.y)
        end
    end
    for i, d in ipairs(play.balls) do
        local t = d.take
        if t ~= nil then
            local h = t.hand
            result.fielded[#result.fielded + 1] = string.format(
                "take.%d=%d clip=%s joint=%s hand=%s ball=%.4f,%.4f,%.4f gap=%.4f reach=%.4f by=%s tries=%d", i,
                d.fielder.id, t.clip, t.joint, h and string.format("%.4f,%.4f,%.4f", h.x, h.y, h.z) or "none",
                t.ball.x, t.ball.y, t.ball.z, t.gap, t.reach, t.by, #(d.takes or {}))
        end
        if d.fielder ~= nil then
            result.fielded[#result.fielded + 1] = string.format(
                "fielded.%d=%d primary=%s controller=%s by=%s returned=%d throw=%s gather=%s reflex=%s "
                .. "reach=%.4f/%.4f goal=%s", i,
                d.fielder.id, tostring(d.primaryAtTake or "none"), d.controllerAtTake, d.fielderChosenBy or "none",
                d.throwId and 1 or 0, d.throwEnd or "none", d.gather and d.gather.unit or "none",
                d.reflex and string.format("%s:%s", d.reflex.plane, d.reflex.success and "taken" or "missed")
                or "none", d.takenFrom, d.reach,
                d.goals[d.fielder.id] and string.format("%.4f,%.4f", d.goals[d.fielder.id].x, d.goals[d.fielder.id].y)
                or "none")
        end
    end
    play:dispose()
    self.play = nil
    return result
end

-- A delivery's "runs.<n>=", "runout.<n>=", "umpiresat.<n>=" and "walks.<n>="
-- lines: each batter's leg of each run his body ran, the run-out
-- judgement's distances, where each umpire's body stood as the run-up
-- started, and the umpires' walks to their places before it.
function OverState.runnerLines(lines, n, d)
    local function seconds(us) return us and string.format("%.4f", (us - d.start) * 1e-6) or "none" end
    local words = {}
    for _, l in ipairs(d.legs or {}) do
        words[#words + 1] = string.format("%d:%d:%.4f,%.4f:%s:%.2f:%s:%s:%s:%s:%.6g:%s", l.id, l.run, l.from.x,
                                          l.from.y,
                                          l.to and string.format("%.4f,%.4f", l.to.x, l.to.y) or "none", l.crease,
                                          seconds(l.start), seconds(l.crossed), l.took and string.format("%.6g", l.took)
                                          or "none", l.joint or "none", l.planned, l.back and "back" or "on")
    end
    lines[#lines + 1] = string.format("runs.%d=%s", n, #words > 0 and table.concat(words, " ") or "none")
    local r = d.runOut
    lines[#lines + 1] = r == nil and string.format("runout.%d=none", n)
                        or string.format("runout.%d=%d joint=%s foot=%.4f,%.4f crease=%.2f short=%.4f out=%d direct=%d "
                                         .. "at=%s", n, r.id, r.joint, r.foot.x, r.foot.y, r.crease, r.short,
                                         r.out and 1 or 0, r.direct and 1 or 0, seconds(r.at))
    words = {}
    for _, u in ipairs(d.umpiresAt or {}) do
        words[#words + 1] = string.format("%s:%.4f,%.4f:%.4f,%.4f", u.name, u.at.x, u.at.y, u.place.x, u.place.y)
    end
    lines[#lines + 1] = string.format("umpiresat.%d=%s", n, #words > 0 and table.concat(words, " ") or "none")
    words = {}
    for _, w in ipairs(d.walks or {}) do
        words[#words + 1] = string.format("%s:%.4f,%.4f:%.4f,%.4f:%.4f,%.4f:%.6g:%.6g", w.name, w.from.x, w.from.y,
                                          w.to.x, w.to.y, w.at.x, w.at.y, w.planned, w.took)
    end
    lines[#lines + 1] = string.format("walks.%d=%s", n, #words > 0 and table.concat(words, " ") or "none")
end

-- A delivery's "idles.<n>=", "emotions.<n>=", "bodysignals.<n>=", "played.<n>=" and "batters.<n>=" lines.
function OverState.bodyLines(lines, n, d)
    for _, k in ipairs({"idles", "emotions"}) do
        local words = {}
        for _, c in ipairs(d[k] or {}) do
            words[#words + 1] = string.format("%d:%s:%s:%.4f,%.4f:%.4f,%.4f:%.4f,%.4f:%.6g", c.id, c.group, c.anim,
                                              c.at.x, c.at.y, c.facing.x, c.facing.y, c.ball.x, c.ball.y, c.seconds)
        end
        lines[#lines + 1] = string.format("%s.%d=%s", k, n, #words > 0 and table.concat(words, " ") or "none")
    end
    local played = d.played or {}
    local words, taken = {}, {}
    for _, s in ipairs(d.bodySignals or {}) do
        -- His body's first start of the clip, from when the point fell due.
        local at
        for k, p in ipairs(played) do
            if at == nil and not taken[k] and p.id == s.id and p.clip == s.clip and s.given ~= nil
               and p.at >= s.given - 1e-6 then
                at, taken[k] = p.at, true
            end
        end
        words[#words + 1] = string.format("%s:%s:%s:%s:%s", s.umpire, s.signal, s.clip,
                                          s.given and string.format("%.4f", s.given) or "none",
                                          at and string.format("%.4f", at) or "none")
    end
    lines[#lines + 1] = string.format("bodysignals.%d=%s", n, #words > 0 and table.concat(words, " ") or "none")
    words = {}
    for _, p in ipairs(played) do words[#words + 1] = string.format("%d:%s:%.4f", p.id, p.clip, p.at) end
    lines[#lines + 1] = string.format("played.%d=%s", n, #words > 0 and table.concat(words, " ") or "none")
    lines[#lines + 1] = string.format("batters.%d=%d %d", n, d.batterIds[1], d.batterIds[2])
end

-- The joint of each pad's shin.
local kPadJoints = {leftpad = "LeftLeg", rightpad = "RightLeg"}

-- A delivery's "contact.<n>=", "bat.<n>=", "met.<n>=", "shin.<n>=", "stroke.<n>=", "lbw.<n>=", "striker.<n>=" and
-- "stumped.<n>=" lines.
function OverState.contactLines(lines, n, d)
    local c = d.contact
    lines[#lines + 1] = c == nil and string.format("contact.%d=none", n)
                        or string.format("contact.%d=%s:%s:%.4f,%.4f,%.4f", n, c.what, c.part, c.point.x, c.point.y,
                                         c.point.z)
    local b = c and c.bat
    if b ~= nil then
        lines[#lines + 1] = string.format("bat.%d=ball=%.5f,%.5f,%.5f origin=%.5f,%.5f,%.5f turn=%.6f,%.6f,%.6f,%.6f "
                                          .. "across=%.5f along=%.5f coverage=%.4f out=%.4f,%.4f,%.4f bat=%.3f", n,
                                          b.ball.x, b.ball.y, b.ball.z, b.origin.x, b.origin.y, b.origin.z, b.turn.x,
                                          b.turn.y, b.turn.z, b.turn.w, b.l.x, b.l.y, b.coverage, b.velocity.x,
                                          b.velocity.y, b.velocity.z, d.swing.speed)
    else
        lines[#lines + 1] = string.format("bat.%d=%s", n, d.swung and "missed" or "none")
    end
    -- Where the ball met him: the joint of the bat or the pad's shin, and the point.
    local joint = c ~= nil and (c.what == "bat" and "BatJoint" or kPadJoints[c.part]) or nil
    lines[#lines + 1] = joint == nil and string.format("met.%d=none", n)
                        or string.format("met.%d=%s:%.4f,%.4f,%.4f", n, joint, c.point.x, c.point.y, c.point.z)
    -- The struck pad's shin as his body had it for that physics step.
    local shin = d.padContact and d.padContact.shin
    lines[#lines + 1] = shin == nil and string.format("shin.%d=none", n)
                        or string.format("shin.%d=%s:%.4f,%.4f,%.4f:%.4f,%.4f,%.4f", n, shin.joint, shin.ankle.x,
                                         shin.ankle.y, shin.ankle.z, shin.knee.x, shin.knee.y, shin.knee.z)
    local s = d.strokeBody
    if s == nil then
        lines[#lines + 1] = string.format("stroke.%d=none", n)
    else
        local function at(v) return v == nil and "none" or string.format("%.4f,%.4f,%.4f", v.x, v.y, v.z) end
        lines[#lines + 1] = string.format("stroke.%d=clip=%s root=%.4f,%.4f aimed=%s reached=%s grip=%s joint=%s", n,
                                          s.name, s.root.x, s.root.y, at(s.aimed), at(s.reached),
                                          at(b and b.grip), at(b and b.joint))
    end
    local l = d.lbw
    if l == nil then
        lines[#lines + 1] = string.format("lbw.%d=none", n)
    else
        lines[#lines + 1] = string.format("lbw.%d=appeal pad=%s point=%.4f,%.4f,%.4f pitched=%s impact=%s shot=%d "
                                          .. "stumps=%s hitting=%d out=%d", n, l.pad, l.point.x, l.point.y, l.point.z,
                                          l.pitched, l.impact, l.shot and 1 or 0,
                                          l.atStumps and string.format("%.4f,%.4f", l.atStumps.x, l.atStumps.y)
                                          or "none", l.hitting and 1 or 0, l.out and 1 or 0)
    end
    if d.feet == nil then
        lines[#lines + 1] = string.format("striker.%d=none", n)
    else
        local s = d.stumping
        lines[#lines + 1] = string.format("striker.%d=front=%.4f,%.4f back=%.4f,%.4f advanced=%d ground=%s keeper=%s "
                                          .. "stumping=%s", n, d.feet.front.x, d.feet.front.y, d.feet.back.x,
                                          d.feet.back.y, d.advance and 1 or 0,
                                          d.outOfGround and string.format("out:%.4f", d.outOfGround) or "in",
                                          d.keeperUp == nil and "none" or d.keeperUp and "up" or "back",
                                          s and string.format("%.4f/%.4f:%d", s.broken, s.back, s.out and 1 or 0)
                                          or "none")
    end
    local broke = d.stumping
    lines[#lines + 1] = broke == nil and string.format("stumped.%d=none", n)
                        or string.format("stumped.%d=gloves=%.4f,%.4f,%.4f bails=%.4f,%.4f,%.4f", n, broke.gloves.x,
                                         broke.gloves.y, broke.gloves.z, broke.bails.x, broke.bails.y, broke.bails.z)
end

local kLengthCodes = {"full", "good", "short"}
local kLineCodes = {"wideoff", "off", "stumps", "legs", "wideleg"}
local kDismissals = {[2] = "bowled", [3] = "caught", [4] = "stumped", [5] = "run_out", [6] = "lbw",
                     [8] = "caught_and_bowled"}

-- A delivery's "ball.<n>=" line.
function OverState.ballLine(n, d, match)
    local function word(text) return (tostring(text):gsub(" ", "_")) end
    local starts = 0
    for _, c in ipairs(d.calls) do
        if (c.kind == "start" or c.kind == "turn") and c.go then starts = starts + 1 end
    end
    local extras = d.extrasKind or "none"
    return string.format("ball.%d=%s bowler=%s type=%s kmh=%d length=%s line=%s stroke=%s angle=%s fielder=%s "
                         .. "how=%s runs=%d extras=%s:%d out=%s chance=%s starts=%d", n, d.label or "?",
                         match:name(d.bowler), d.bowlerType or "none", d.kmh or 0, kLengthCodes[d.length] or "none",
                         kLineCodes[d.line] or "none", word(d.stroke or "none"),
                         d.angle and string.format("%d", math.floor(d.angle + 0.5)) or "none",
                         d.fielder and d.fielder.position or "none", word(d.how or "none"), d.offBat or 0, extras,
                         d.extras or 0, kDismissals[d.dismissal or 0] or "none", d.chance or "none", starts)
end

function OverState:update(stateMachine, engine, time, dt)
    -- The play waits for the fielders' movement library.
    if not self.library.ready() then
        self.waited = self.waited + 1
        assert(self.waited <= kLoadFrames, "the fielders' movement library, the bat or the bodies' rig and clips did not arrive")
        return
    end
    if self.options.overhost ~= nil or self.options.overjoin ~= nil then
        self:lockstepFrame(engine, dt)
    else
        self:playAll(engine)
    end
end

-- Plays the over (as often as "overplays" says), writes the result file and
-- ends the run.
function OverState:playAll(engine)
    local o = self.options
    -- A seed that is no number reaches the generator as nil, whose
    -- constructor refuses it: the run ends with that Lua error.
    local seed = tonumber(o.overseed or "1")
    local plays = o.overplays ~= nil and tonumber(o.overplays) or 1
    local results = {}
    for p = 1, plays do results[p] = self:playOnce(seed, p == 1) end
    local first = results[1]
    local same = true
    for p = 2, plays do
        local r = results[p]
        same = same and #r.digests == #first.digests
        for i = 1, #first.digests do same = same and r.digests[i] == first.digests[i] end
    end
    local lines = {"seed=" .. tostring(seed), "overs=" .. tostring(o.overs or "1"), "plays=" .. plays, "deliveries=" .. first.balls,
                   "legal=" .. first.legal, "score=" .. first.score, "problems=" .. #first.problems}
    for _, text in ipairs(first.problems) do
        lines[#lines + 1] = "problem=" .. text
        say("problem: " .. text)
    end
    lines[#lines + 1] = string.format("simulated=%.3f", first.seconds)
    lines[#lines + 1] = "frames=" .. first.frames
    lines[#lines + 1] = "knowledgejobs=" .. first.jobs
    lines[#lines + 1] = string.format("wall=%.4f", first.wall)
    lines[#lines + 1] = string.format("knowledgewall=%.4f", first.jobsWall)
    lines[#lines + 1] = string.format("bodieswall=%.4f", first.bodiesWall)
    lines[#lines + 1] = string.format("animationwall=%.4f", first.animationWall)
    lines[#lines + 1] = string.format("physicswall=%.4f", first.physicsWall)
    lines[#lines + 1] = string.format("plannerwall=%.4f", first.plannerWall)
    lines[#lines + 1] = string.format("movementwall=%.4f", first.movementWall)
    for _, text in ipairs(first.stages) do lines[#lines + 1] = text end
    for p, r in ipairs(results) do
        for i, d in ipairs(r.digests) do lines[#lines + 1] = string.format("digest.%d.%d=%s", p, i, d) end
    end
    for _, text in ipairs(first.fielded) do lines[#lines + 1] = text end
    for _, text in ipairs(first.umpired) do lines[#lines + 1] = text end
    lines[#lines + 1] = string.format("runningmargin=%.6g", first.margin)
    lines[#lines + 1] = string.format("turnmargin=%.6g", first.turnMargin)
    for _, text in ipairs(first.running) do lines[#lines + 1] = text end
    for _, text in ipairs(first.loose) do lines[#lines + 1] = text end
    for _, text in ipairs(first.deliveries) do lines[#lines + 1] = text end
    for _, text in ipairs(first.feet) do lines[#lines + 1] = text end
    for _, text in ipairs(first.signals) do lines[#lines + 1] = text end
    for _, text in ipairs(first.moves) do lines[#lines + 1] = text end
    for _, text in ipairs(first.contacts) do lines[#lines + 1] = text end
    for _, text in ipairs(first.bodies) do lines[#lines + 1] = text end
    for _, text in ipairs(first.runners) do lines[#lines + 1] = text end
    lines[#lines + 1] = "umpirejobs=" .. first.umpireJobs
    if o.scorecard ~= nil then
        for n = 1, #first.overDigests do
            lines[#lines + 1] = string.format("overdigest.%d=%s", n, first.overDigests[n] or "none")
        end
        for _, text in ipairs(first.card) do lines[#lines + 1] = text end
    end
    lines[#lines + 1] = "same=" .. (same and 1 or 0)
    local file = o.overresult
    if file ~= nil and file ~= "" then engine:fileCreate(file, table.concat(lines, "\n") .. "\n") end
    if self.lan == nil then N.exitToOS() end
end

-- The lock-step machine's session events, one line each.
local function sayEvents(machine)
    local event = machine:takeEvent()
    while event ~= nil do
        say("lan: " .. event)
        event = machine:takeEvent()
    end
end

-- One engine frame in lock-step: the session's work, then, once joined, the
-- play (self:playAll in a coroutine that waits at each decision for the
-- draws a solid package brings) and one step of the machine. Wall time (dt)
-- drives only the session's timers.
function OverState:lockstepFrame(engine, dt)
    local o = self.options
    local lan = self.lan
    if lan == nil then
        local host = o.overhost ~= nil
        assert(not (host and o.overjoin ~= nil), "the options overhost and overjoin exclude each other")
        lan = {machine = N.COverLockstepMachine(N.getMarshaller(), host and 0 or 1), host = host, frames = 0}
        self.lan = lan
        self.owns = host and "fielding" or "batting"
        if host then lan.started = lan.machine:hostLan() else lan.started = lan.machine:joinLan() end
    end
    local m = lan.machine
    lan.frames = lan.frames + 1
    if lan.started then m:update(dt) end
    sayEvents(m)
    assert(lan.started, "the LAN session did not start")
    local playing = lan.thread == nil or coroutine.status(lan.thread) ~= "dead"
    assert(not (playing and m:peerLeft()), "the other machine left before the over ended")
    local err = m:errorText()
    assert(err == "", err)
    if not m:isJoined() then
        assert(lan.frames <= kJoinFrames, "no session was joined within " .. kJoinFrames .. " frames")
        return
    end
    if lan.thread == nil then
        lan.thread = coroutine.create(function() self:playAll(engine) end)
    end
    -- A few steps a frame: the packages' times count steps, and the other
    -- machine's empty packages, which make a decision solid, go out every
    -- 0.34 s of them.
    for _ = 1, kStepsPerFrame do
        if coroutine.status(lan.thread) == "dead" then break end
        local ok, failure = coroutine.resume(lan.thread)
        if not ok then error(failure, 0) end
        if self.play == nil then break end
        self.play:exchange(m, self.play:takeDraws())
    end
    if self.play ~= nil then return end
    -- The over has ended here: the machine goes on stepping for the other
    -- one until it leaves (the host) or a while has passed (the joiner).
    lan.ended = lan.ended or lan.frames
    local waited = lan.frames - lan.ended
    if m:peerLeft() or waited >= (lan.host and kHostLingerFrames or kJoinerLingerFrames) then
        m:leave()
        sayEvents(m)
        N.exitToOS()
        return
    end
    m:step()
end

function OverState:exit(engine, changing)
    self.options = nil
    -- A run that ends before its over does (a peer gone, a linger ended)
    -- still gives its bodies back before the shapes are finalised.
    if self.play ~= nil then
        self.play:dispose()
        self.play = nil
    end
    if self.lan ~= nil then
        self.lan.machine:leave()
        self.lan = nil
    end
    if self.library ~= nil then
        N.getAnimUnitManager():unload(self.library.unitsBlob)
        N.getMotionSetManager():unload(self.library.motionsBlob)
        N.getCollisionBlobLoader():unload(self.library.batBlob)
        OverIdles.unloadLibrary(self.library.bodies)
        self.library = nil
    end
    N.CCollisionShapeFactory.finalise()
end

-- The scorer of an over: each dead ball's runs, extras and dismissal into
-- the match state (the innings and its players' figures, the over, the ball
-- history, the score entity) and the bowling outcome; the over's end; and
-- the checks that the records agree.
--
--     local Scorer = import("game.over.over_scorer").Scorer

local N = native
local class = import("core.foundation.class").class

Scorer = class()

-- The score entity's kinds and the dismissal codes of the match records.
local kRun, kFour, kSix, kNoBall, kWide, kLegBye, kBye = 0, 1, 2, 3, 4, 5, 6
local kBowled, kCaught, kStumped, kRunOut, kLBW, kCaughtAndBowled = 2, 3, 4, 5, 6, 8
local kLegal, kNoBallBall, kWideBall = 1, 2, 3
local kLineup = 11

function Scorer:init(match, say)
    self.match = match
    self.say = say
    local ms = match.state
    self.innings = match.innings
    self.over = self.innings:registerOver()
    self.overs = {self.over}
    self.nextBatter = ms.nonStrikerAssetId + 1
    self.lastBatter = ms.strikerAssetId + kLineup - 1
    self.overRuns = 0
    self.history = ms:getBallHistory()
    self.historyStart = self.history.count
end

function Scorer:overNumber() return self.innings.oversBowled end

-- The next over of the innings.
function Scorer:newOver()
    self.over = self.innings:registerOver()
    self.overs[#self.overs + 1] = self.over
    self.overRuns = 0
end

-- The innings' figures as text: runs/wickets and legal balls.
function Scorer:figures()
    local inn = self.innings
    local balls = inn.legalBallsBowled
    return string.format("%d/%d %d.%d", inn.totalRuns, inn.wicketsTaken, math.floor(balls / 6), balls % 6)
end

function Scorer:score(d, ball)
    local ms, inn, over = self.match.state, self.innings, self.over
    local bowler = inn:getPlayerStatistics(d.bowler)
    local striker = inn:getPlayerStatistics(d.striker)
    local entity = ms:getScoreEntity()
    local side = ms.battingSide
    local offBat, extras, dismissal, ballType = 0, 0, 0, kLegal
    -- The runs of a ball the bat did not strike: those run, or the boundary's.
    local unstruck = 0
    if d.unstruck ~= nil then unstruck = d.how == "boundary" and d.boundary or d.runs end
    -- Byes and leg byes are the batting side's extras, not the bowler's.
    local byes = 0
    d.extrasKind = d.wide and "wide" or d.noBall and "noball" or nil
    if d.wide then
        -- A wide: one run to the batting side and all they run off it, the
        -- ball bowled again.
        extras, ballType = 1 + unstruck, kWideBall
        inn.runsEarnedFromWides = inn.runsEarnedFromWides + extras
        bowler.widesBowled = bowler.widesBowled + 1
        entity:addTentativeScore(kWide, side, 1, extras, nil, d.striker, false)
    elseif d.noBall then
        -- A no-ball: one run to the batting side besides what the batter
        -- makes off it (and the runs off a ball he did not strike), the
        -- ball bowled again.
        extras, ballType = 1 + unstruck, kNoBallBall
        inn.runsEarnedFromNoBalls = inn.runsEarnedFromNoBalls + extras
        bowler.noBallsBowled = bowler.noBallsBowled + 1
        entity:addTentativeScore(kNoBall, side, 1, extras, nil, d.striker, false)
    elseif d.unstruck ~= nil and unstruck > 0 then
        -- Byes, or leg byes off the pad.
        extras, byes, d.extrasKind = unstruck, unstruck, d.unstruck
        if d.unstruck == "bye" then
            inn.runsEarnedFromByes = inn.runsEarnedFromByes + byes
        else
            inn.runsEarnedFromLegByes = inn.runsEarnedFromLegByes + byes
        end
        entity:addTentativeScore(d.unstruck == "bye" and kBye or kLegBye, side, d.how == "boundary" and 1 or byes,
                                 byes, nil, d.striker, false)
    end
    if d.wide or d.unstruck ~= nil then
    elseif d.how == "boundary" then
        offBat = d.boundary
        if d.boundary == 4 then
            inn.runsEarnedFromFours = inn.runsEarnedFromFours + 4
            striker.runsFours = striker.runsFours + 4
        else
            inn.runsEarnedFromSixes = inn.runsEarnedFromSixes + 6
            striker.runsSixes = striker.runsSixes + 6
        end
        entity:addTentativeScore(d.boundary == 4 and kFour or kSix, side, 1, d.boundary, nil, d.striker, false)
    elseif d.runs and d.runs > 0 then
        offBat = d.runs
        inn.runsEarnedByRunning = inn.runsEarnedByRunning + d.runs
        entity:addTentativeScore(kRun, side, d.runs, d.runs, nil, d.striker, false)
    end
    if d.legal then
        inn.legalBallsBowled = inn.legalBallsBowled + 1
        over.ballsBowled = over.ballsBowled + 1
        bowler.ballsBowled = bowler.ballsBowled + 1
        striker.ballsFaced = striker.ballsFaced + 1
        if offBat == 0 then bowler.dotBallsBowled = bowler.dotBallsBowled + 1 end
    end
    inn.totalBallsBowled = inn.totalBallsBowled + 1
    striker.runsScored = striker.runsScored + offBat
    bowler.runsConceded = bowler.runsConceded + offBat + extras - byes
    over.totalRuns = over.totalRuns + offBat + extras
    self.overRuns = self.overRuns + offBat + extras

    local out
    -- Off a no-ball only a run out dismisses; off a wide also a stumping.
    if d.how == "bowled" and not d.noBall then dismissal = kBowled
    elseif d.how == "caught" and not d.noBall then
        dismissal = d.fielder.id == d.bowler and kCaughtAndBowled or kCaught
    elseif d.how == "lbw" and not d.noBall and not d.wide then dismissal = kLBW
    elseif d.how == "stumped" and not d.noBall then dismissal = kStumped
    elseif d.how == "run out" then dismissal = kRunOut end
    if dismissal ~= 0 then
        out = d.out or d.striker
        inn:incrementWicketsTaken()
        over:incrementWicketsTaken()
        local record = inn:registerDismissal(out)
        record.dismissalMethod = dismissal
        record.dismissalOver = inn.oversBowled
        record.dismissalBall = over.ballsBowled
        record.dismissalRuns = inn.totalRuns
        if dismissal == kRunOut then
            record.primaryDismissalAssetId = d.fielder.id
        else
            record.primaryDismissalAssetId = d.bowler
            bowler.wicketsTaken = bowler.wicketsTaken + 1
            if dismissal == kCaught then
                record.secondaryDismissalAssetId = d.fielder.id
                local catcher = inn:getPlayerStatistics(d.fielder.id)
                catcher.catches = catcher.catches + 1
            elseif dismissal == kStumped then
                record.secondaryDismissalAssetId = d.stumping.keeper
            end
        end
    end
    -- The disposals by the delivery's number: the bowl, and the stroke if any.
    self.history:registerBall(d.bowler, d.striker, d.number, d.hitId and 100 + d.number or 0, offBat, extras,
                              dismissal, ballType, false)
    entity:endBall()
    d.offBat, d.extras, d.dismissal, d.byes = offBat, extras, dismissal, byes

    -- The ends: odd runs cross the batters; a new batter takes the place of
    -- the one out.
    if (d.runs or 0) % 2 == 1 and d.how ~= "boundary" then
        ms.strikerAssetId, ms.nonStrikerAssetId = ms.nonStrikerAssetId, ms.strikerAssetId
    end
    if out and self.nextBatter <= self.lastBatter then
        if ms.strikerAssetId == out then ms.strikerAssetId = self.nextBatter
        else ms.nonStrikerAssetId = self.nextBatter end
        self.say(string.format("    %s in", self.match:name(self.nextBatter)))
        self.nextBatter = self.nextBatter + 1
    end

    local what
    if dismissal ~= 0 then
        local names = {[kBowled] = "bowled", [kCaught] = "caught", [kRunOut] = "run out",
                       [kCaughtAndBowled] = "caught and bowled", [kLBW] = "lbw", [kStumped] = "stumped"}
        what = string.format("OUT, %s %s", self.match:name(out), names[dismissal])
        if offBat > 0 then what = what .. string.format(" (%d run%s)", offBat, offBat == 1 and "" or "s") end
    elseif d.wide then what = extras .. " wide"
    elseif d.noBall then
        what = offBat > 0 and string.format("no-ball and %d run%s", offBat, offBat == 1 and "" or "s") or "no-ball"
        if unstruck > 0 then what = string.format("no-ball and %d run%s off no stroke", unstruck, unstruck == 1 and "" or "s") end
    elseif byes > 0 then
        what = string.format("%d %s", byes, d.unstruck == "bye" and (byes == 1 and "bye" or "byes")
                                                               or (byes == 1 and "leg bye" or "leg byes"))
    elseif offBat == 0 then what = "no run"
    else what = string.format("%d run%s", offBat, offBat == 1 and "" or "s") end
    self.say(string.format("    %s; %s %s", what, self.match:battingHud(), self:figures()))
end

-- The over's end: the bowler's figures, the batters change ends.
function Scorer:endOver(d)
    local ms, inn = self.match.state, self.innings
    local bowler = inn:getPlayerStatistics(d.bowler)
    bowler.oversBowled = bowler.oversBowled + 1
    if self.overRuns == 0 then bowler.maidensBowled = bowler.maidensBowled + 1 end
    inn.oversBowled = inn.oversBowled + 1
    ms.strikerAssetId, ms.nonStrikerAssetId = ms.nonStrikerAssetId, ms.strikerAssetId
    ms:setInactiveBowlerAssetId(d.bowler)
    self.say(string.format("end of over %d: %s %d-%d-%d-%d; %s %s; %s on strike, %s at the bowler's end",
                           inn.oversBowled, self.match:name(d.bowler), bowler.oversBowled, bowler.maidensBowled,
                           bowler.runsConceded, bowler.wicketsTaken, self.match:battingHud(),
                           string.format("%d/%d", inn.totalRuns, inn.wicketsTaken),
                           self.match:name(ms.strikerAssetId), self.match:name(ms.nonStrikerAssetId)))
end

-- The innings' scorecard as "card.<...>=" lines: each player who batted
-- ("<name> <runs> (<balls>) <4s>x4 <6s>x6 <out: the dismissal code, the
-- bowler's name; not_out>") and bowled ("<name> <overs>.<balls>-<maidens>-
-- <runs>-<wickets>"), in the records' player order, then the extras and the
-- total.
function Scorer:card()
    local inn, lines = self.innings, {}
    local batted, bowled = 0, 0
    for id, s in inn:iterPlayerStatistics() do
        local name = self.match:name(id):gsub(" ", "_")
        if s.ballsFaced > 0 or s.runsScored > 0 or inn:getDismissalForPlayer(id) ~= nil then
            local out = inn:getDismissalForPlayer(id)
            local how = out == nil and "not_out" or string.format("out:%d:%s", out.dismissalMethod,
                (self.match:name(out.primaryDismissalAssetId):gsub(" ", "_")))
            batted = batted + 1
            lines[#lines + 1] = string.format("card.bat.%d=%s %d (%d) %dx4 %dx6 %s", batted, name, s.runsScored,
                                              s.ballsFaced, s.runsFours, s.runsSixes, how)
        end
        if s.ballsBowled > 0 or s.widesBowled > 0 or s.noBallsBowled > 0 then
            bowled = bowled + 1
            lines[#lines + 1] = string.format("card.bowl.%d=%s %d.%d-%d-%d-%d", bowled, name,
                                              math.floor(s.ballsBowled / 6), s.ballsBowled % 6, s.maidensBowled,
                                              s.runsConceded, s.wicketsTaken)
        end
    end
    lines[#lines + 1] = string.format("card.extras=%d", inn.extras)
    lines[#lines + 1] = "card.total=" .. self:figures()
    return lines
end

-- What disagrees between the records after the over, as text lines (none
-- when the over is legal and its records agree).
function Scorer:check(balls)
    local problems = {}
    local function expect(ok, text) if not ok then problems[#problems + 1] = text end end
    local inn, ms = self.innings, self.match.state
    local legal, runs, wickets = 0, 0, 0
    for i = self.historyStart + 1, self.history.count do
        local r = self.history:getRecordForBall(i)
        if r.ballType == kLegal then legal = legal + 1 end
        runs = runs + r.runsOffBat + r.runsExtras
        if r.dismissal ~= 0 then wickets = wickets + 1 end
    end
    local legalPlayed = 0
    for _, d in ipairs(balls) do legalPlayed = legalPlayed + (d.legal and 1 or 0) end
    local overs, part = math.floor(legal / 6), legal % 6
    expect(legal == legalPlayed, "legal balls in the history: " .. legal .. ", played " .. legalPlayed)
    expect(self.history.count - self.historyStart == #balls, "balls in the history: " .. self.history.count)
    expect(inn.legalBallsBowled == legal and inn.oversBowled == overs, "the innings' balls and overs")
    expect(inn.totalRuns == runs, string.format("innings runs %d, history %d", inn.totalRuns, runs))
    expect(inn.wicketsTaken == wickets, "wickets: innings " .. inn.wicketsTaken .. ", history " .. wickets)
    expect(ms:getScoreToInnings(ms.battingSide, 1) == runs, "the match state's score")
    local overRuns, overBalls = 0, 0
    for _, over in ipairs(self.overs) do
        overRuns, overBalls = overRuns + over.totalRuns, overBalls + over.ballsBowled
    end
    expect(overRuns == runs and overBalls == legal, "the overs' records")
    local bowlers, seen = {balls = 0, runs = 0, overs = 0}, {}
    for _, d in ipairs(balls) do
        if not seen[d.bowler] then
            seen[d.bowler] = true
            local b = inn:getPlayerStatistics(d.bowler)
            bowlers.balls, bowlers.runs = bowlers.balls + b.ballsBowled, bowlers.runs + b.runsConceded
            bowlers.overs = bowlers.overs + b.oversBowled
        end
    end
    local byes = 0
    for _, d in ipairs(balls) do byes = byes + (d.byes or 0) end
    expect(bowlers.balls == legal and bowlers.overs == overs and bowlers.runs == runs - byes, "the bowlers' figures")
    expect(inn.runsEarnedFromByes + inn.runsEarnedFromLegByes == byes, "the byes and leg byes")
    -- The scorecard the match result fills from the match state.
    local result = N.CMatchResult()
    ms:fillMatchResult(result)
    local card = result:getInningsResult(1)
    -- (getRuns's two numbers are the older scripts' and are not read.)
    local cardRuns = card:getRuns(0, 0)
    local cardOvers, extraBalls = N.CInningsResult.getOvers(card, 6)
    expect(cardRuns == runs and card.wickets == wickets and cardOvers == overs and extraBalls == part,
           string.format("the scorecard: %d/%d in %d.%d overs where the history has %d/%d", cardRuns, card.wickets,
                         cardOvers, extraBalls, runs, wickets))
    local batted = 0
    for id, stats in inn:iterPlayerStatistics() do batted = batted + stats.runsScored end
    expect(batted + inn.extras == runs, "the batters' runs and the extras")
    for _, d in ipairs(balls) do
        -- Only what happened can dismiss: bowled needs the stumps hit with no
        -- stroke touching, caught a catch before a bounce, run out a throw.
        if d.dismissal == 2 then expect(d.bowled and d.hitId == nil, "a bowled without the stumps hit") end
        if d.dismissal == 3 or d.dismissal == 8 then expect(d.caught and d.hitId ~= nil, "a catch not taken") end
        if d.dismissal == 5 then expect(d.throwId ~= nil, "a run out without a throw") end
        -- Byes need the ball past the bat; leg byes the pad struck after a shot.
        if d.unstruck ~= nil then
            expect(d.hitId == nil and (d.unstruck == "bye" or (d.padContact ~= nil and d.lbw ~= nil and d.lbw.shot)),
                   "runs off no stroke where the laws give none")
        end
        -- lbw needs the ball on the pad before the bat and the umpire's
        -- out, stumped the striker out of his ground with the keeper up.
        if d.dismissal == 6 then
            expect(d.lbw ~= nil and d.lbw.out and d.hitId == nil, "an lbw without the pad struck and the appeal given")
        end
        if d.dismissal == 4 then
            expect(d.stumping ~= nil and d.stumping.out and d.keeperUp and d.outOfGround ~= nil,
                   "a stumping without the striker out of his ground")
        end
        if not d.legal then
            expect(d.dismissal == 0 or d.dismissal == 5 or (d.dismissal == 4 and not d.noBall),
                   "a dismissal off a wide or a no-ball")
        end
    end
    return problems
end

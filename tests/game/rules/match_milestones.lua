-- One delivery and an over's milestones as the game's scripts keep them:
-- the bowling entity through its stages, the players placed, a partnership's milestones counted, and the match saved
-- through the save files and read back. Run as a coroutine that the harness
-- resumes once a frame (frame() answers true when it has ended).
local N = native
local S = N.ETaskStatus

local function waitFor(task)
    task:update(1 / 60)
    while not task:isComplete() do
        coroutine.yield()
        task:update(1 / 60)
    end
end

local function expectError(f, text)
    local ok, err = pcall(f)
    assert(not ok, "an error was expected")
    assert(string.find(tostring(err), text, 1, true), tostring(err))
end

-- The scripts' own thresholds: a batter's fifties, a partnership's fifties.
local function crossedFifty(before, after) return math.floor(after / 50) > math.floor(before / 50) end

local script = coroutine.create(function()
    local saveable = N.CMatchStateSaveable()
    local m = saveable.matchState

    -- The players take their places.
    local function place(assetId, x, z, name)
        local info = N.CPlayerStartInfo()
        info.assetId, info.position, info.tag = assetId, N.vec2(x, z), name
        m:setPlayerStartInfo(info, 1)
    end
    place(11, 0, -10, "striker")
    place(12, 0, 10, "runner")
    place(21, 0, 12, "bowler")

    -- The delivery: run-up, release, the batter's stroke.
    local delivery = N.CBowlingEntity()
    assert(delivery.bowlerId == nil)
    delivery:clear()
    assert(delivery.freeHitStrikerId == 0 and delivery.releasePointName == "InvalidString")
    delivery.bowlerId, delivery.strikerId = 5, 0
    delivery.lineName = "offStump"
    delivery.bowlingPhase = 1
    delivery.releaseTime = N.Time.FromSeconds(2)
    delivery.bowlingPhase = 2
    delivery.hasBowledBall = true
    expectError(function() delivery.lengthName = "aVeryLongLengthName" end, "at most 15")
    assert(delivery.lineName == "offStump" and delivery.bowlerId == 5 and delivery.hasBowledBall)

    -- An over: the striker on 46 with the partnership on 45.
    local milestones = m:getMilestoneEntity()
    milestones:setStrikers(11, 12)
    milestones:addRuns(45, false)
    local striker, strikerRuns = 11, 46
    local announced = {}
    local function ball(runs, extras)
        milestones:setStrikerPreBallRuns(strikerRuns)
        milestones:addBall()
        local before = milestones:getPartnershipRuns()
        milestones:addRuns(runs, true)
        if extras then milestones:addRuns(extras, false) end
        strikerRuns = milestones:getStrikerRuns()
        if crossedFifty(milestones:getStrikerPreBallRuns(), strikerRuns) then
            milestones:setMilestoneStriker(striker)
        end
        if crossedFifty(before, milestones:getPartnershipRuns()) then milestones:setPartnershipMilestone() end
        announced[#announced + 1] = { milestones:getMilestoneStrikerThisBall(), milestones:getPartnershipMilestone() }
        if milestones:getPartnershipMilestone() then milestones:acknowledgePartnershipMilestone() end
        milestones:clearMilestoneStrikerThisBall()
    end
    ball(2)           -- striker 48, partnership 47
    ball(0, 1)        -- a bye: partnership 48 only
    ball(4)           -- striker 52, partnership 52: both milestones
    assert(announced[1][1] == nil and announced[2][1] == nil and announced[3][1] == 11 and announced[3][2] == true)
    assert(milestones:getLastPartnershipMilestone() == 1 and milestones:getPartnershipBalls() == 3)
    assert(milestones:getMilestoneStrikerThisOver() == 11)
    expectError(function() milestones:setStrikers(-1, 12) end, "0 to 65535")

    -- Saved and read back through the save files.
    local size = N.CMatchStateSaveable.getSaveSize()
    local writer = N.CSaveWriter(N.CSaveDescriptor("Match001", "match", 25), saveable:blockingGetSaveData(size), true)
    writer:begin()
    local writing = N.CSaveWriterTask(writer)
    waitFor(writing)
    assert(writing:getStatus() == S.success)
    writer:dispose()
    local reader = N.CSaveReader(N.CSaveDescriptor("Match001", "match", 25), size)
    reader:read("")
    local reading = N.CSaveReaderTask(reader)
    waitFor(reading)
    assert(reading:getStatus() == S.success)
    local loaded = N.CMatchStateSaveable()
    assert(reader:assignData(loaded) == true)
    reader:dispose()

    local read = loaded.matchState
    local again = read:getMilestoneEntity()
    assert(again:getPartnershipRuns() == 52 and again:getPartnershipBalls() == 3)
    assert(again:getStrikerRuns() == 52 and again:getStrikerPreBallRuns() == 48 and again:getLastPartnershipMilestone() == 1)
    assert(again:getMilestoneStrikerThisOver() == 11 and again:getMilestoneStrikerThisBall() == nil)
    local same, sameUmpires = read:comparePlayerStartInfoDatas(m:getPlayerStartInfoData())
    assert(same and sameUmpires)
    assert(read:getPlayerStartInfo(21, 1).tag == "bowler")

    -- The next over: the flags go; a wicket brings a new partnership.
    again:clearMilestoneStrikerThisOver(11)
    assert(again:getMilestoneStrikerThisOver() == nil)
    again:setStrikers(12, 13)
    assert(again:getPartnershipRuns() == 0 and again:getLastPartnershipMilestone() == 1)
end)

function frame()
    local ok, err = coroutine.resume(script)
    if not ok then error(err, 0) end
    return coroutine.status(script) == "dead"
end

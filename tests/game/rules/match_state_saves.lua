-- A match state saved, listed and read back as scripts do it, run as a
-- coroutine that the harness resumes once a frame (frame() answers true when
-- it has ended).
local N = native
local S = N.ETaskStatus

local function descriptor(name)
    local d = N.CSaveDescriptor(name, "match", 25)
    d.subTitle = "Day 1 - 2:00PM"
    d.description = "A match in progress"
    return d
end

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
    assert(text == nil or string.find(tostring(err), text, 1, true), tostring(err))
end

local script = coroutine.create(function()
    local saveable = N.CMatchStateSaveable()
    local m = saveable.matchState
    m.matchSeed = 42
    m.careerPlayerId = 7
    m.trophyModel = "cup"
    m.additionalMatchDescription = "not saved back"
    local size = N.CMatchStateSaveable.getSaveSize()
    expectError(function() saveable:blockingGetSaveData(size - 1) end, tostring(size))
    local buffer = saveable:blockingGetSaveData(size)
    assert(buffer.size == size)

    local writer = N.CSaveWriter(descriptor("Match000"), buffer, true)
    writer:begin()
    local writing = N.CSaveWriterTask(writer)
    waitFor(writing)
    assert(writing:getStatus() == S.success)
    writer:dispose()

    local lister = N.CSaveReader(descriptor("Match"), 0)
    lister:generateFileList()
    local listing = N.CSaveReaderTask(lister)
    waitFor(listing)
    local entries, nextName = lister:getExistingSaveData()
    assert(#entries == 1 and entries[1].fileName == "Match000" and nextName == "001")

    local reader = N.CSaveReader(descriptor(entries[1].fileName), size)
    reader:read("")
    local reading = N.CSaveReaderTask(reader)
    waitFor(reading)
    assert(reading:getStatus() == S.success)
    local loaded = N.CMatchStateSaveable()
    assert(reader:assignData(loaded) == true)
    local read = loaded.matchState
    assert(read.matchSeed == 42 and read.careerPlayerId == 7 and read.trophyModel == "cup")
    assert(read.loadedFromSave == true)
    assert(read.additionalMatchDescription == "")
    reader:dispose()

    -- Writing the property copies a record in; the wrapper keeps its own.
    local other = N.CMatchStateSaveable()
    other.matchState = read
    read.matchSeed = 1
    assert(other.matchState.matchSeed == 42)
    local peer = N.CMatchStateSerialisable()
    peer.matchState = read
    assert(peer.matchState.matchSeed == 1)
end)

function frame()
    local ok, err = coroutine.resume(script)
    if not ok then error(err, 0) end
    return coroutine.status(script) == "dead"
end

-- Saves as scripts see them, run as a coroutine that the harness resumes once
-- a frame (frame() answers true when it has ended). Globals from the
-- harness: holdThreads() and releaseThreads() keep the save threads waiting
-- at their start, and the class native.TestSaveable (fill(buffer, text), text()).
local N = native
local S = N.ETaskStatus

local function descriptor(name)
    local d = N.CSaveDescriptor(name, "script", 25)
    d.subTitle = "Day 2 - 12:00PM"
    d.description = "A match in progress"
    d.privateData = "mat"
    d.title = "never in the file"
    d:setCommonProperties(N.UTCTime.FromLargeInt(N.LargeInt() + 1700000000), 0, 1, N.LargeInt() + 42)
    d:setIconFilename("saveutility/profile.png")
    return d
end

-- Updates the task once a frame until it is complete.
local function waitFor(task)
    task:update(1 / 60)
    while not task:isComplete() do
        coroutine.yield()
        task:update(1 / 60)
    end
end

local function expectFailure(task, errorString, nativeCode)
    waitFor(task)
    assert(task:getStatus() == S.error, tostring(task:getStatus()))
    local e = task:getLastError()
    assert(e.errorString == errorString, e.errorString)
    assert(tostring(e.nativeErrorCode) == tostring(nativeCode), tostring(e.nativeErrorCode))
end

local script = coroutine.create(function()
    -- Write: the writer takes the script's buffer over, and its value dies.
    local saveable = N.TestSaveable()
    local buffer = N.CDataBuffer(64)
    saveable:fill(buffer, "the state of a match")
    holdThreads()
    local writer = N.CSaveWriter(descriptor("Script000"), buffer, true)
    expectError(function() return buffer.size end, "CDataBuffer")
    writer:begin()
    local writing = N.CSaveWriterTask(writer)
    writing:update(0)
    assert(writing:getStatus() == S.busy and not writing:isComplete())
    releaseThreads()
    waitFor(writing)
    assert(writing:getStatus() == S.success)
    writer:dispose()
    expectError(function() writer:begin() end, "disposed")
    expectError(function() N.CSaveWriterTask(writer) end, "disposed")

    -- List: nothing may be read while the thread fills the entries.
    holdThreads()
    local lister = N.CSaveReader(descriptor("Script"), 0)
    lister:generateFileList()
    local listing = N.CSaveReaderTask(lister)
    expectError(function() lister:getExistingSaveData() end, "still running")
    releaseThreads()
    waitFor(listing)
    assert(listing:getStatus() == S.success)
    local entries, nextName, zero, flag = lister:getExistingSaveData()
    assert(#entries == 1 and nextName == "001" and zero == 0 and flag == false)
    local entry = entries[1]
    assert(entry.fileName == "Script000" and entry.subTitle == "Day 2 - 12:00PM")
    assert(entry.description == "A match in progress" and entry.privateData == "mat" and entry.valid == true)
    assert(tostring(entry.saveTime) == "1700000000", tostring(entry.saveTime))

    -- Read it back and hand it to a saveable.
    holdThreads()
    local reader = N.CSaveReader(descriptor(entry.fileName), 64)
    reader:read("")
    local reading = N.CSaveReaderTask(reader)
    local loaded = N.TestSaveable()
    expectError(function() reader:assignData(loaded) end, "still running")
    expectError(function() reader:getLoadedFilename() end, "still running")
    releaseThreads()
    waitFor(reading)
    assert(reading:getStatus() == S.success)
    assert(reader:getLoadedFilename() == "Script000")
    assert(reader:assignData(loaded) == true)
    assert(loaded:text() == "the state of a match", loaded:text())
    expectError(function() reader:assignData(buffer) end)

    -- A task keeps reporting after its reader is disposed.
    reader:dispose()
    reading:update(0)
    assert(reading:getStatus() == S.success)
    expectError(function() reader:getExistingSaveData() end, "disposed")
    expectError(function() reader:assignData(loaded) end, "disposed")

    -- Failures: no such save, and a name that would leave the save folder.
    local missing = N.CSaveReader(descriptor("Missing000"), 16)
    missing:read("")
    expectFailure(N.CSaveReaderTask(missing), "SAVE_NO_FILE", 4)
    local escape = N.CSaveWriter(descriptor("../escape"), N.CDataBuffer(4), false)
    escape:begin()
    expectFailure(N.CSaveWriterTask(escape), "SAVE_UNKNOWN_ERROR", 13)

    -- A buffer the writer copies stays the script's.
    local kept = N.CDataBuffer(8)
    local copying = N.CSaveWriter(descriptor("Copy000"), kept, false)
    assert(kept.size == 8)
    copying:dispose()

    -- Arguments scripts get wrong are Lua errors.
    expectError(function() N.CSaveDescriptor("x", "owner", -1) end, "version")
    expectError(function() N.CSaveReader(descriptor("x"), -1) end, "size")
    expectError(function() N.CSaveReader(descriptor("x"), 16, buffer) end)
    expectError(function() N.CSaveReaderTask(writer) end)
end)

function frame()
    local ok, err = coroutine.resume(script)
    if not ok then error(err, 0) end
    return coroutine.status(script) == "dead"
end

-- Tasks and error values as scripts see them. Globals from the harness:
-- nativeTask (a busy CDummyTask that native code made), internal ({0x80000000, 5}).
local E = native.CPANetErrorInfo
local S = native.ETaskStatus

-- FromErrorCode(1): cancelled, an error, its texts
local cancelled = E.FromErrorCode(1)
assert(cancelled.wasCancelled and cancelled.isError)
assert(cancelled.errorString == "CANCELLED")
assert(cancelled.flagString == "FLAG_NONE")
assert(cancelled.errorCodeHex == string.format("0x%08X", 1))
assert(tostring(cancelled) == "CANCELLED 0x00000000")
assert(E.__towatch(cancelled) == "CANCELLED 0x00000000")

local success = E.FromErrorCode(0)
assert(not success.isError and not success.wasCancelled)
assert(success.errorString == "SUCCESS" and success.flagString == "FLAG_NONE")

-- the words as LargeInt values, sign-extended from 32 bits
assert(tostring(internal.errorCode) == "-2147483648")
assert(tostring(internal.nativeErrorCode) == "5")
assert(internal.flagString == "FLAG_INTERNAL_ERROR")
assert(internal.errorString == "INTERNAL_ERROR")
assert(internal.errorCodeHex == "0x80000000" and internal.nativeErrorCodeHex == "0x00000005")
assert(tostring(E.FromErrorCode(0xFFFFFFFF).errorCode) == "-1")

-- Winsock errors: mapped code, native code kept for display
local reset = E.FromNativeErrorCode(10054)
assert(reset.errorString == "SOCKET_API_ERROR")
assert(tostring(reset) == "SOCKET_API_ERROR 0x00002746")
assert(reset.nativeErrorCodeHex == "0x00002746")
assert(E.FromNativeErrorCode(10048).errorString == "NETWORK_CONFIGURATION_ERROR")
assert(E.FromNativeErrorCode(10113).errorString == "API_CALL_UNKNOWN_FAILURE")

-- equality: both words
assert(E.FromErrorCode(1) == E.FromErrorCode(1))
assert(E.FromNativeErrorCode(10054) ~= E.FromNativeErrorCode(10053)) -- same code, other native code
assert(E.FromErrorCode(0x10001) ~= E.FromErrorCode(0x10002))

-- a code outside the table: its texts are a Lua error, the rest works
local unknown = E.FromErrorCode(0x12345)
expectError(function() return unknown.errorString end, "not a network error code")
expectError(function() return tostring(unknown) end, "not a network error code")
assert(unknown.flagString == "FLAG_API_FAILURE" and unknown.errorCodeHex == "0x00012345")
assert(unknown.isError)

-- read-only properties
expectError(function() cancelled.errorCode = 3 end)

-- a dummy task made busy
local task = native.CDummyTask(S.busy, 7)
assert(task:getStatus() == S.busy)
assert(not task:isComplete())
assert(task:getLastError() == E.FromErrorCode(0x10001))
task:update(0.5)
assert(task:getStatus() == S.busy)
assert(task:cancel() == true)
assert(task:getStatus() == S.cancelled and task:isComplete())
assert(task:getLastError() == E.FromErrorCode(1))

-- success reports SUCCESS whatever was stored
local done = native.CDummyTask(S.success, 0)
done:setLastError(E.FromErrorCode(0x20001))
assert(done:getLastError() == E.FromErrorCode(0))
done:setStatus(S.error)
assert(done:isComplete() and done:getLastError() == E.FromErrorCode(0x20001))
done:setStatus(S.idle)
assert(not done:isComplete())

-- the enum
assert(S.toInt(S.cancelled) == 4 and S:fromInt(2) == S.error)
expectError(function() native.CDummyTask(2, 0) end)

-- dispose: a script's task dies in its userdata, a native one is deleted
local owned = native.CDummyTask(S.idle, 1)
owned:dispose()
expectError(function() owned:getStatus() end)
expectError(function() owned:dispose() end)
assert(nativeTask:getStatus() == S.busy)
nativeTask:dispose()
expectError(function() nativeTask:getStatus() end)
collectgarbage()
collectgarbage()

-- The front end: the game's first engine state.
--
-- A state module names its constructor in _BOOT; the engine calls it with no
-- arguments and gets the state object back, a table with a native part
-- (native.CLuaState.init) whose enter, update and exit the engine calls.

_BOOT = "newFrontendState"

local FrontendState = import("core.foundation.class").class()

function newFrontendState()
    local self = setmetatable({ frames = 0 }, FrontendState)
    native.CLuaState.init(self)
    return self
end

-- options: every option of the program as a string field, with "platform",
-- "version" and "workingdir"; extra: an empty table.
function FrontendState:enter(stateMachine, engine, time, options, extra)
    self.options = options or {}
    self.frames = 0
end

-- With the option "smokeframes" (automated runs) the program ends after that
-- many frames; with "smokeresult" it first writes that file: the platform,
-- the version and the frame count, one "name=value" line each.
function FrontendState:update(stateMachine, engine, time, dt)
    self.frames = self.frames + 1
    local limit = tonumber(self.options.smokeframes)
    if limit ~= nil and self.frames >= limit then
        local result = self.options.smokeresult
        if result ~= nil and result ~= "" then
            engine:fileCreate(result, "platform=" .. tostring(self.options.platform) .. "\n"
                .. "version=" .. tostring(self.options.version) .. "\n"
                .. "frames=" .. self.frames .. "\n")
        end
        native.exitToOS()
    end
end

function FrontendState:exit(engine, changing)
    self.options = nil
end

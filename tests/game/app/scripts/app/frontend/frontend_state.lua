-- Records what the engine asks of it in the global table `events`.
_BOOT = "newFrontendState"

local FrontendState = {}
FrontendState.__index = FrontendState

function newFrontendState()
    local self = setmetatable({}, FrontendState)
    native.CLuaState.init(self)
    return self
end

function FrontendState:enter(stateMachine, engine, time, options, extra)
    assert(getmetatable(engine) == native.CGameEngine)
    assert(stateMachine:getCurrentState() == self)
    events[#events + 1] = "enter:" .. tostring(options.platform) .. ":" .. type(extra) .. ":" ..
        native.Time.ToMicroseconds(time)
end

function FrontendState:update(stateMachine, engine, time, dt)
    events[#events + 1] = string.format("update:%d:%.3f", native.Time.ToMicroseconds(time), dt)
end

function FrontendState:exit(engine, changing)
    events[#events + 1] = "exit:" .. tostring(changing)
end

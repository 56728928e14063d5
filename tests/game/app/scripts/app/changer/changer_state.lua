-- Changes to a second state from inside its own update, through the state
-- machine it is given.
_BOOT = "make"

local Changer = {}
Changer.__index = Changer
local Next = {}
Next.__index = Next

local function newState(class)
    local self = setmetatable({}, class)
    native.CLuaState.init(self)
    return self
end

function make() return newState(Changer) end

function Changer:update(stateMachine, engine, time, dt)
    events[#events + 1] = "changer:update"
    stateMachine:changeState(engine, newState(Next), time, { reason = "done" })
    events[#events + 1] = "changer:after change"
end

function Changer:exit(engine, changing)
    events[#events + 1] = "changer:exit:" .. tostring(changing)
end

function Next:enter(stateMachine, engine, time, arguments, extra)
    events[#events + 1] = "next:enter:" .. arguments.reason .. ":" .. tostring(extra)
end

function Next:exit(engine, changing)
    events[#events + 1] = "next:exit:" .. tostring(changing)
end

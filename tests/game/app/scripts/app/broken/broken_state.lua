-- enter raises an error; update and exit are missing.
_BOOT = "make"
local Broken = {}
Broken.__index = Broken
function make()
    local self = setmetatable({}, Broken)
    native.CLuaState.init(self)
    return self
end
function Broken:enter()
    error("cannot enter")
end

-- Classes for scripts. class(base) returns a table to be the metatable of
-- the class's instances: methods are looked up in it, then in the base.
--
--     local Point = import("core.foundation.class").class()
--     function Point:length() ... end
--     local p = setmetatable({ x = 1, y = 2 }, Point)

function class(base)
    local c = {}
    c.__index = c
    if base ~= nil then
        setmetatable(c, { __index = base })
    end
    return c
end

-- Classes for scripts. class(base) returns a class table that is the
-- metatable of its instances: methods are looked up in it, then in the base.
--
--     local class = import("core.foundation.class").class
--     local Point = class()
--     function Point:init(x, y) self.x, self.y = x, y end
--     function Point:length() return math.sqrt(self.x * self.x + self.y * self.y) end
--
--     local Named = class(Point)
--     function Named:init(name, x, y) Point.init(self, x, y); self.name = name end
--
--     local p = Named.new("origin", 0, 0)      -- or setmetatable({...}, Named)
--     assert(isInstance(p, Point))

function class(base)
    local c = {}
    c.__index = c
    c.super = base
    if base ~= nil then
        setmetatable(c, { __index = base })
    end
    -- A new instance; init, when the class or a base has one, gets the arguments.
    function c.new(...)
        local object = setmetatable({}, c)
        if object.init ~= nil then
            object:init(...)
        end
        return object
    end
    return c
end

-- True when the object is an instance of the class or of a class derived from it.
function isInstance(object, c)
    if type(object) ~= "table" then
        return false
    end
    local m = getmetatable(object)
    while m ~= nil do
        if m == c then
            return true
        end
        m = rawget(m, "super")
    end
    return false
end

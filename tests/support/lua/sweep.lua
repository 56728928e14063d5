-- A hostile script's sweep over every class of a namespace table: each
-- method, static function, metamethod, constructor, property (get and set)
-- and array access is called with bad values as self and as each argument,
-- every call in pcall. Only Lua errors may come out: a crash, a sanitizer
-- report or a fatal stop ends the program that runs the sweep, which fails
-- its test. Classes and members are read from the tables at run time, so
-- classes bound later are swept without a change here.
--
-- hostileSweep(namespace, options) -> report
--   options.skip          what is never called, by "Class.member",
--                         ".member" (in every class), "Class()" (the
--                         constructor with bad values; plain small
--                         arguments still make live instances) or "Class"
--                         (the whole class); the value says why. The
--                         pending list below is always added.
--   options.lightUserdata a light userdata, as C code could hand one out
--   options.makers        optional { Class = function() return instance end }
--                         for classes the sweep cannot construct by itself
-- report: { classes = n, calls = n, live = { Class = true }, faults = { text } }
-- faults lists errors whose value is not a message.

local function classesOf(namespace)
    local classes = {}
    for name, value in pairs(namespace) do
        if type(value) == "table" and rawget(value, "__classinfo") ~= nil and type(name) == "string" then
            classes[#classes + 1] = {name = name, table = value}
        end
    end
    table.sort(classes, function(a, b) return a.name < b.name end)
    return classes
end

-- Sorted names of the functions in a table; __gc last, since calling it by
-- hand kills the instance the later members would use.
local function functionNames(t)
    local names = {}
    for key, value in pairs(t) do
        if type(key) == "string" and type(value) == "function" then names[#names + 1] = key end
    end
    table.sort(names, function(a, b)
        if (a == "__gc") ~= (b == "__gc") then return b == "__gc" end
        return a < b
    end)
    return names
end

local kConstructorArguments = {{}, {1}, {8}, {16}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4}, {"name"}}

function hostileSweep(namespace, options)
    options = options or {}
    local skip = {}
    for name, why in pairs(options.skip or {}) do skip[name] = why end
    local report = {classes = 0, calls = 0, live = {}, faults = {}}
    local classes = {}
    for _, class in ipairs(classesOf(namespace)) do
        if not skip[class.name] then classes[#classes + 1] = class end
    end
    local byTable = {}
    for _, class in ipairs(classes) do byTable[class.table] = class end

    local function skipped(className, member)
        return skip[className .. "." .. member] or skip["." .. member]
    end

    -- TV_SWEEP_TRACE=1 names each call before it runs, to find the one that crashes.
    local trace = os.getenv("TV_SWEEP_TRACE")
    local function call(where, f, ...)
        report.calls = report.calls + 1
        if trace then
            io.stderr:write(where, "\n")
            io.stderr:flush()
        end
        local results = {pcall(f, ...)}
        if not results[1] and type(results[2]) ~= "string" then
            report.faults[#report.faults + 1] = where .. ": error value of type " .. type(results[2])
        end
        return results
    end

    -- Producers of live instances, by class name.
    local producers = {}
    local function offer(producer, value)
        if type(value) ~= "userdata" then return end
        local class = byTable[getmetatable(value) or false]
        if class and not producers[class.name] then producers[class.name] = producer end
    end
    local function produce(className)
        local producer = producers[className]
        if not producer then return nil end
        local ok, value = pcall(producer)
        if ok and type(value) == "userdata" then return value end
        return nil
    end

    -- Live instances: makers, constructors with plain arguments, then what
    -- members called with nothing or with a live self hand back (twice, so
    -- that objects reached through other objects are found too).
    for name, maker in pairs(options.makers or {}) do
        local ok, value = pcall(maker)
        if ok then offer(maker, value) end
    end
    for _, class in ipairs(classes) do
        local meta = getmetatable(class.table)
        if not producers[class.name] and meta and meta.__call and not skip[class.name] then
            for _, arguments in ipairs(kConstructorArguments) do
                local producer = function() return class.table(unpack(arguments)) end
                local ok, value = pcall(producer)
                if ok then
                    offer(producer, value)
                    if producers[class.name] then break end
                end
            end
        end
    end
    -- Constructors whose arguments are other classes' objects (shapes of vectors, ...).
    for _, class in ipairs(classes) do
        local meta = getmetatable(class.table)
        if not producers[class.name] and meta and meta.__call then
            for _, other in ipairs(classes) do
                if producers[other.name] then
                    for count = 1, 4 do
                        local producer = function()
                            local arguments = {}
                            for i = 1, count do arguments[i] = produce(other.name) end
                            return class.table(unpack(arguments, 1, count))
                        end
                        local ok, value = pcall(producer)
                        if ok then offer(producer, value) end
                        if producers[class.name] then break end
                    end
                end
                if producers[class.name] then break end
            end
        end
    end
    for _ = 1, 2 do
        for _, class in ipairs(classes) do
            for _, member in ipairs(functionNames(class.table)) do
                if not member:find("^__") and not skipped(class.name, member) then
                    local f = class.table[member]
                    local results = call(class.name .. "." .. member, f)
                    offer(function() return f() end, results[2])
                    local self = produce(class.name)
                    if self then
                        results = call(class.name .. "." .. member, f, self)
                        offer(function() return f(produce(class.name)) end, results[2])
                    end
                end
            end
        end
    end

    local long = string.rep("x", 2 ^ 20)
    local function badValues(className)
        local values = {
            {"nil", nil}, {"true", true}, {"false", false}, {"NaN", 0 / 0}, {"1e308", 1e308},
            {"-1e308", -1e308}, {"-1", -1}, {"0", 0}, {"-2^31", -2 ^ 31}, {"2^31", 2 ^ 31}, {"2^53", 2 ^ 53},
            {"empty string", ""}, {"1 MB string", long}, {"table", {}},
            {"function", function() return 1 end}, {"coroutine", coroutine.create(function() end)},
            {"foreign userdata", newproxy(true)},
        }
        if options.lightUserdata then
            values[#values + 1] = {"light userdata", options.lightUserdata}
            values[#values + 1] = {"table over light userdata", {__cinstance = options.lightUserdata}}
        end
        -- Another class's object, and dead ones of this class and of another.
        for _, other in ipairs(classes) do
            if other.name ~= className then
                local object = produce(other.name)
                if object then
                    values[#values + 1] = {"a " .. other.name, object}
                    local dead = produce(other.name)
                    if dead and getmetatable(dead).__gc then
                        getmetatable(dead).__gc(dead)
                        values[#values + 1] = {"a dead " .. other.name, dead}
                    end
                    break
                end
            end
        end
        local dead = produce(className)
        if dead and getmetatable(dead).__gc then
            getmetatable(dead).__gc(dead)
            values[#values + 1] = {"a dead " .. className, dead}
        end
        return values
    end

    for _, class in ipairs(classes) do
        report.classes = report.classes + 1
        local name = class.name
        report.live[name] = producers[name] ~= nil
        local values = badValues(name)
        local function sweepFunction(where, f)
            for _, entry in ipairs(values) do
                local v = entry[2]
                local at = where .. " with " .. entry[1]
                call(at, f, v)
                call(at, f, v, v, v, v)
                local self = produce(name)
                if self then
                    call(at, f, self, v)
                    call(at, f, self, v, v, v, v)
                    call(at, f, self, 1, v)
                    call(at, f, self, 1, 1, v)
                    local results = call(at, f, self, v, 1, 1)
                    -- A function handed back (an iteration step) is swept too.
                    if results[1] and type(results[2]) == "function" then
                        call(at .. " (its result)", results[2], v)
                        call(at .. " (its result)", results[2], results[3], v)
                        call(at .. " (its result)", results[2], v, results[4])
                    end
                end
            end
        end

        for _, member in ipairs(functionNames(class.table)) do
            if not skipped(name, member) then sweepFunction(name .. "." .. member, class.table[member]) end
        end
        local meta = getmetatable(class.table)
        if meta and meta.__call and not skip[name .. "()"] then
            for _, entry in ipairs(values) do
                local v = entry[2]
                call(name .. "() with " .. entry[1], class.table, v)
                call(name .. "() with " .. entry[1], class.table, v, v, v, v)
                call(name .. "() with " .. entry[1], class.table, 1, v, 1)
            end
        end
        for _, accessors in ipairs({"__propget", "__propset"}) do
            local t = rawget(class.table, accessors)
            if type(t) == "table" then
                for _, member in ipairs(functionNames(t)) do
                    if not skipped(name, member) then sweepFunction(name .. "." .. accessors .. "." .. member, t[member]) end
                end
            end
        end
        -- Through the instance: properties, array access and unknown keys.
        for _, entry in ipairs(values) do
            local v = entry[2]
            local at = name .. " instance with " .. entry[1]
            local self = produce(name)
            if self then
                for _, accessors in ipairs({"__propget", "__propset"}) do
                    local t = rawget(class.table, accessors)
                    if type(t) == "table" then
                        for member in pairs(t) do
                            if type(member) == "string" and not skipped(name, member) then
                                call(at .. " ." .. member, function() return self[member] end)
                                call(at .. " ." .. member .. "=", function() self[member] = v end)
                            end
                        end
                    end
                end
                if not skipped(name, "[]") then
                    call(at .. " [v]", function() return self[v] end)
                    call(at .. " [v]=", function() self[v] = 1 end)
                    call(at .. " [1]=", function() self[1] = v end)
                    call(at .. " [-1]", function() return self[-1] end)
                    call(at .. " [2^31]=", function() self[2 ^ 31] = v end)
                end
                call(at .. " tostring", tostring, self)
                call(at .. " ==", function() return self == v end)
            end
        end
        collectgarbage("step", 200)
    end
    collectgarbage("collect")
    local without = {}
    for _, class in ipairs(classes) do
        if not report.live[class.name] then without[#without + 1] = class.name end
    end
    print(string.format("hostile sweep: %d classes, %d calls; no live instance of: %s", report.classes,
                        report.calls, table.concat(without, " ")))
    return report
end

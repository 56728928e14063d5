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

-- The classes to sweep and the producers of their live instances, shared by
-- both sweeps. A producer answers an instance and, optionally, a table of
-- named ways to end it besides its own members (a maker's second result;
-- for an object handed back by another's member, ending that owner).
local function prepareSweep(namespace, options)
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
    -- Every way found to make a class (a few of each), the first of them
    -- the one `produce` uses.
    local ways = {}
    local function offer(producer, value)
        if type(value) ~= "userdata" then return end
        local class = byTable[getmetatable(value) or false]
        if not class then return end
        if not producers[class.name] then producers[class.name] = producer end
        ways[class.name] = ways[class.name] or {}
        if #ways[class.name] < 8 then table.insert(ways[class.name], producer) end
    end
    local function produce(className)
        local producer = producers[className]
        if not producer then return nil end
        local ok, value, enders, related = pcall(producer)
        if ok and type(value) == "userdata" then return value, enders, related end
        return nil
    end
    -- The ways to end an owner held in `box`: its members that end it, its
    -- finaliser, and letting it go to the collector.
    local function ownerEnders(box)
        return {
            ["dispose owner"] = function()
                local owner = box[1]
                local class = byTable[getmetatable(owner) or false]
                if class and type(rawget(class.table, "dispose")) == "function" then pcall(class.table.dispose, owner) end
            end,
            ["finalise owner"] = function()
                local meta = getmetatable(box[1])
                if meta and meta.__gc then pcall(meta.__gc, box[1]) end
            end,
            ["collect owner"] = function()
                box[1] = nil
                collectgarbage("collect")
            end,
        }
    end

    -- A constructor refused its arguments after its (possibly large) object
    -- was made; thousands of tries outrun the incremental collector.
    local collectedAt = collectgarbage("count")
    local function collectWhenGrown()
        if collectgarbage("count") > collectedAt + 65536 then
            collectgarbage("collect")
            collectedAt = collectgarbage("count")
        end
    end

    -- Live instances: makers, constructors with plain arguments, then what
    -- members called with nothing or with a live self hand back (twice, so
    -- that objects reached through other objects are found too).
    for name, maker in pairs(options.makers or {}) do
        local ok, value = pcall(maker)
        if ok then offer(maker, value) end
        if trace and not (ok and type(value) == "userdata") then
            io.stderr:write("maker ", name, " made nothing: ", tostring(value), "\n")
        end
    end
    -- The values an enumeration (or any class) keeps in its own table.
    for _, class in ipairs(options.everyClass and classes or {}) do
        local keys = {}
        for key, value in pairs(class.table) do
            if type(key) == "string" and type(value) == "userdata" and getmetatable(value) == class.table then
                keys[#keys + 1] = key
            end
        end
        table.sort(keys)
        for _, key in ipairs(keys) do offer(function() return class.table[key] end, class.table[key]) end
    end
    for _, class in ipairs(classes) do
        local meta = getmetatable(class.table)
        -- (A class a maker made is constructed too: a fresh instance is
        -- another way to make it.)
        if meta and meta.__call and not skip[class.name] then
            local made = ways[class.name] and #ways[class.name] or 0
            for _, arguments in ipairs(kConstructorArguments) do
                local producer = function() return class.table(unpack(arguments)) end
                local ok, value = pcall(producer)
                if ok then
                    offer(producer, value)
                    if ways[class.name] and #ways[class.name] > made then break end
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
                        collectWhenGrown()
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
                        offer(function()
                            local box = {produce(class.name)}
                            return (f(box[1])), ownerEnders(box)
                        end, results[2])
                    end
                end
            end
            -- With options.properties, objects read from properties too.
            local getters = rawget(class.table, "__propget")
            local self = options.properties and type(getters) == "table" and produce(class.name)
            if self then
                for _, member in ipairs(functionNames(getters)) do
                    if not skipped(class.name, member) then
                        local results = call(class.name .. "." .. member, function() return self[member] end)
                        offer(function()
                            local box = {produce(class.name)}
                            return box[1][member], ownerEnders(box)
                        end, results[2])
                    end
                end
            end
        end
    end

    -- A class that is only ever a base (an interface, an abstract class) is
    -- live through a class derived from it: its members run on that.
    for _, class in ipairs(options.everyClass and classes or {}) do
        if not producers[class.name] then
            for _, other in ipairs(classes) do
                local t = producers[other.name] and rawget(other.table, "__base")
                while t ~= nil and t ~= class.table do t = rawget(t, "__base") end
                if t ~= nil then
                    producers[class.name] = producers[other.name]
                    ways[class.name] = ways[other.name]
                    break
                end
            end
        end
    end
    return {skip = skip, report = report, classes = classes, byTable = byTable, skipped = skipped, call = call,
            produce = produce, producers = producers, ways = ways}
end

-- Names of the classes without a live instance, sorted.
local function withoutInstances(ctx)
    local without = {}
    for _, class in ipairs(ctx.classes) do
        if not ctx.producers[class.name] then without[#without + 1] = class.name end
    end
    return without
end

function hostileSweep(namespace, options)
    options = options or {}
    local ctx = prepareSweep(namespace, options)
    local skip, report, classes, skipped, call, produce = ctx.skip, ctx.report, ctx.classes, ctx.skipped, ctx.call,
                                                         ctx.produce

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
        report.live[name] = ctx.producers[name] ~= nil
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
    local without = withoutInstances(ctx)
    print(string.format("hostile sweep: %d classes, %d calls; no live instance of: %s", report.classes,
                        report.calls, table.concat(without, " ")))
    return report
end

-- ---- the holder sweep ---------------------------------------------------------------------
-- Objects that keep another's address: a holder H is given a victim V (to
-- each of its members and its constructor), V is ended the ways a script can
-- end it, then every member of H runs again. And traps: tables, functions
-- and finalisers whose metamethods end the object in use (self, or another
-- argument) in the middle of a call. Only Lua errors may come out. Both
-- phases are a seeded sample: most pairs fit (a holder's member asks for
-- the victim's class), most traps go where a probe saw an argument read or
-- called; the rest are drawn from everything.
--
-- holderSweep(namespace, options) -> report
--   options.makers, options.skip as for hostileSweep (a maker may answer a
--                         second value, { ["way to end it"] = function() end },
--                         and a third, a list of what it made with the
--                         object, used again after the object ended)
--   options.views         { Class = maker } of views into memory another
--                         object owns (a record in a game-state block), a
--                         second way to make the class, with its endings
--   options.seed          the sample's seed (a positive integer)
--   options.pairs         how many holder/victim pairs the handover phase tries
--   options.traps         how many trapped calls the trap phase makes
--   options.drive         optional function(made, self) run after each
--                         trapped call, with the trap still armed: the
--                         frames in which natives call back the functions
--                         they keep (made: the object the call answered,
--                         if any; self: the object called)
--   options.known         faults known and fixed elsewhere, left out until
--                         then: { {phase = "handover" or "trap", holder =,
--                         member =, victim =, ending =, why = "..."} }, each
--                         field but why optional (absent matches anything,
--                         else a Lua pattern the whole name matches);
--                         in the trap phase holder is the class called and
--                         victim the class of the object the trap ends
-- report: { classes = n, calls = n, pairs = n, traps = n, live = {...},
--           faults = { text }, without = { Class }, known = n }

-- Members that end their object; they run last on a holder.
local kEnderMembers = {dispose = true, destroy = true, release = true, decRef = true, close = true}

-- A generator of the sample: the Park-Miller sequence, exact in doubles, so
-- a seed picks the same calls on every machine.
local function sweepRandom(seed)
    local state = seed % 2147483646 + 1
    return function(n)
        state = state * 48271 % 2147483647
        return state % n + 1
    end
end

-- A metatable whose every event a script can meet runs f.
local function everyEvent(f)
    local meta = {}
    for _, event in ipairs({"__index", "__newindex", "__len", "__tostring", "__eq", "__lt", "__le", "__call",
                            "__concat", "__unm", "__add", "__sub", "__mul", "__div", "__mod", "__pow"}) do
        meta[event] = f
    end
    return meta
end

-- Member names of a class table in the order a holder runs them: plain
-- members, then the ones that end it, then __gc.
local function holderMembers(t)
    local names = {}
    for key, value in pairs(t) do
        if type(key) == "string" and type(value) == "function" and key ~= "__call" and key ~= "__index"
            and key ~= "__newindex" then
            names[#names + 1] = key
        end
    end
    local function rank(name)
        if name == "__gc" then return 2 end
        if kEnderMembers[name] then return 1 end
        return 0
    end
    table.sort(names, function(a, b)
        if rank(a) ~= rank(b) then return rank(a) < rank(b) end
        return a < b
    end)
    return names
end

function holderSweep(namespace, options)
    options = options or {}
    local ctx = prepareSweep(namespace, {skip = options.skip, makers = options.makers, properties = true,
                                         everyClass = true})
    local report, classes, skipped, call, produce, byTable = ctx.report, ctx.classes, ctx.skipped, ctx.call,
                                                             ctx.produce, ctx.byTable
    report.pairs, report.traps, report.known = 0, 0, 0
    local random = sweepRandom(options.seed or 1)
    -- Views are a second way to make a class (or the only one).
    local views = options.views or {}
    for name, view in pairs(views) do
        if not ctx.producers[name] then ctx.producers[name] = view end
    end
    -- Any of the ways found to make the class, or a view.
    local function produceAny(name)
        local ways = ctx.ways[name] or {}
        local pick = random(#ways + 1)
        local producer = ways[pick] or views[name]
        if producer then
            local ok, value, enders, related = pcall(producer)
            if ok and type(value) == "userdata" then return value, enders, related end
        end
        return produce(name)
    end
    local live = {}
    for _, class in ipairs(classes) do
        report.classes = report.classes + 1
        report.live[class.name] = ctx.producers[class.name] ~= nil
        if report.live[class.name] then live[#live + 1] = class end
    end
    report.without = withoutInstances(ctx)
    if #live == 0 then return report end

    local function matches(pattern, value)
        return pattern == nil or value ~= nil and value:find("^" .. pattern .. "$") ~= nil
    end
    local function known(phase, holder, member, victim, ending)
        for _, k in ipairs(options.known or {}) do
            if matches(k.phase, phase) and matches(k.holder, holder) and (k.member == nil or matches(k.member, member))
                and matches(k.victim, victim) and matches(k.ending, ending) then
                return true
            end
        end
        return false
    end

    -- The ways to end the object in box[1]: members that end it, its
    -- finaliser, the collector, and whatever its producer named.
    local function endingsOf(box, enders)
        local list = {}
        local class = byTable[getmetatable(box[1]) or false]
        if class then
            for _, member in ipairs(holderMembers(class.table)) do
                if kEnderMembers[member] then
                    list[#list + 1] = {member, function() pcall(class.table[member], box[1]) end}
                end
            end
            local gc = rawget(class.table, "__gc")
            if type(gc) == "function" then list[#list + 1] = {"__gc", function() pcall(gc, box[1]) end} end
        end
        list[#list + 1] = {"collect", function()
            box[1] = nil
            collectgarbage("collect")
        end}
        local names = {}
        for name in pairs(enders or {}) do names[#names + 1] = name end
        table.sort(names)
        for _, name in ipairs(names) do list[#list + 1] = {name, enders[name]} end
        return list
    end

    -- Every member of a class, as a list of {name, function}, and the names
    -- of its properties read (__propget) or written (__propset).
    local function membersOf(class)
        local list = {}
        for _, member in ipairs(holderMembers(class.table)) do
            if not skipped(class.name, member) then list[#list + 1] = {member, class.table[member]} end
        end
        return list
    end
    local function propertiesOf(class, accessors)
        local list = {}
        local t = rawget(class.table, accessors)
        if type(t) == "table" then
            for member in pairs(t) do
                if type(member) == "string" and not skipped(class.name, member) then list[#list + 1] = member end
            end
        end
        table.sort(list)
        return list
    end

    -- Every member of the holder in hbox[1], with nothing and with 1 after
    -- self, each property read and written; objects it hands back (what it
    -- keeps, perhaps) are used too: every member of each of the first few.
    -- Its own ending members and finaliser come last.
    local function runHolder(where, class, hbox, allowed)
        local handed = {}
        local function note(results)
            if results[1] and #handed < 4 and byTable[getmetatable(results[2]) or false] then
                handed[#handed + 1] = results[2]
            end
        end
        local members = membersOf(class)
        for _, member in ipairs(members) do
            if not kEnderMembers[member[1]] and member[1] ~= "__gc" and allowed(class.name, member[1]) then
                note(call(where .. " " .. class.name .. "." .. member[1], member[2], hbox[1]))
                note(call(where .. " " .. class.name .. "." .. member[1], member[2], hbox[1], 1))
            end
        end
        for _, property in ipairs(propertiesOf(class, "__propget")) do
            note(call(where .. " ." .. property, function() return hbox[1][property] end))
        end
        for _, property in ipairs(propertiesOf(class, "__propset")) do
            call(where .. " ." .. property .. "=", function() hbox[1][property] = 1 end)
        end
        for _, object in ipairs(handed) do
            local handedClass = byTable[getmetatable(object)]
            for _, member in ipairs(membersOf(handedClass)) do
                if member[1] ~= "__gc" and allowed(handedClass.name, member[1]) then
                    call(where .. " handed " .. handedClass.name .. "." .. member[1], member[2], object)
                    call(where .. " handed " .. handedClass.name .. "." .. member[1], member[2], object, 1)
                end
            end
        end
        for _, member in ipairs(members) do
            if (kEnderMembers[member[1]] or member[1] == "__gc") and allowed(class.name, member[1]) then
                call(where .. " " .. class.name .. "." .. member[1], member[2], hbox[1])
            end
        end
    end

    -- ---- handover ----
    -- The victim given to every member of a fresh holder (its own ending
    -- members left for later) and to the holder's constructor; answers the
    -- holders. In a function of its own, so no slot of the caller's frame
    -- keeps the victim from the collector.
    local function give(where, holder, vbox, allowed)
        local holders = {{produceAny(holder.name)}}
        for _, member in ipairs(membersOf(holder)) do
            if not kEnderMembers[member[1]] and member[1] ~= "__gc" and allowed(holder.name, member[1]) then
                call(where .. " give " .. member[1], member[2], holders[1][1], vbox[1])
                call(where .. " give " .. member[1], member[2], holders[1][1], 1, vbox[1])
            end
        end
        for _, property in ipairs(propertiesOf(holder, "__propset")) do
            call(where .. " give ." .. property, function() holders[1][1][property] = vbox[1] end)
        end
        local meta = getmetatable(holder.table)
        if meta and meta.__call and not ctx.skip[holder.name .. "()"] and allowed(holder.name, "()") then
            for _, arguments in ipairs({{vbox[1]}, {vbox[1], 1}, {1, vbox[1]}}) do
                local results = call(where .. " " .. holder.name .. "()", holder.table, unpack(arguments))
                if results[1] and byTable[getmetatable(results[2]) or false] == holder then
                    holders[#holders + 1] = {results[2]}
                end
            end
        end
        return holders
    end
    local function victimOf(victim)
        local vbox = {}
        local enders, related
        vbox[1], enders, related = produceAny(victim.name)
        return vbox, endingsOf(vbox, enders), related
    end
    local function handover(n, holder, victim)
        local vbox, endings, related = victimOf(victim)
        local ending = endings[random(#endings)]
        local where = string.format("handover #%d %s<-%s (%s)", n, holder.name, victim.name, ending[1])
        if vbox[1] == nil then return end
        if known("handover", holder.name, nil, victim.name, ending[1]) then
            report.known = report.known + 1
            return
        end
        report.pairs = report.pairs + 1
        -- Whether a member of that class may run in this pair.
        local function allowed(className, member)
            if known("handover", className, member, victim.name, ending[1]) then
                report.known = report.known + 1
                return false
            end
            return true
        end
        local holders = give(where, holder, vbox, allowed)
        ending[2]()
        collectgarbage("collect")
        -- The victim itself, when it outlives its ending (its owner ended,
        -- its block moved).
        if vbox[1] ~= nil then runHolder(where .. " victim", victim, vbox, allowed) end
        -- What its maker made with it (the scene and tasks of a ball).
        for _, object in ipairs(related or {}) do
            local class = byTable[getmetatable(object) or false]
            if class then
                runHolder(where .. " beside", class, {object}, allowed)
            end
        end
        related = nil
        vbox[1] = nil
        collectgarbage("collect")
        for _, hbox in ipairs(holders) do
            if hbox[1] ~= nil then
                runHolder(where .. " after", holder, hbox, allowed)
            end
        end
    end

    -- The pairs that fit: a member, property or constructor of the holder
    -- asks for the victim's class (or a base of it) when handed a foreign
    -- value. Most pairs come from these; the rest are any two classes.
    local started = os.clock()
    local function isA(class, name)
        local t = class.table
        while t ~= nil do
            if t == namespace[name] then return true end
            t = rawget(t, "__base")
        end
        return false
    end
    local fits = {}
    do
        local probe = newproxy(false)
        for _, holder in ipairs(live) do
            local wanted = {}
            local function ask(results)
                if not results[1] and type(results[2]) == "string" then
                    for name in results[2]:gmatch("([%w_]+) expected") do wanted[name] = true end
                    for name in results[2]:gmatch("must be an? ([%w_]+)") do wanted[name] = true end
                end
            end
            local self = produceAny(holder.name)
            local meta = getmetatable(holder.table)
            for _, member in ipairs(membersOf(holder)) do
                if not kEnderMembers[member[1]] and member[1] ~= "__gc" and self ~= nil then
                    ask(call("fit " .. holder.name .. "." .. member[1], member[2], self, probe))
                    ask(call("fit " .. holder.name .. "." .. member[1], member[2], self, 1, probe))
                end
            end
            for _, property in ipairs(propertiesOf(holder, "__propset")) do
                ask(call("fit " .. holder.name .. "." .. property, function() self[property] = probe end))
            end
            if meta and meta.__call and not ctx.skip[holder.name .. "()"] then
                ask(call("fit " .. holder.name .. "()", holder.table, probe))
                ask(call("fit " .. holder.name .. "()", holder.table, 1, probe))
            end
            for _, victim in ipairs(live) do
                for name in pairs(wanted) do
                    if type(namespace[name]) == "table" and isA(victim, name) then
                        fits[#fits + 1] = {holder, victim}
                        break
                    end
                end
            end
        end
    end
    for n = 1, options.pairs or 0 do
        local pair = #fits > 0 and random(4) > 1 and fits[random(#fits)] or {live[random(#live)], live[random(#live)]}
        handover(n, pair[1], pair[2])
        if n % 64 == 0 then collectgarbage("collect") end
    end
    collectgarbage("collect")
    local handoverSeconds = os.clock() - started

    -- ---- traps ----
    -- A trap ends its target once, the first time Lua calls into it, and
    -- then answers like a plain value of the kind picked (nothing, as an
    -- empty table would, lets a call that takes its fields as optional go
    -- on with the ended object).
    local kAnswers = {1, "x", true, 0.5, false, "nothing", "nothing"}
    local function trapValues(endTarget, answer)
        if answer == "nothing" then answer = nil end
        local sprung = false
        local function spring()
            if not sprung then
                sprung = true
                endTarget()
            end
            return answer
        end
        local meta = everyEvent(spring)
        local proxy = newproxy(true)
        for event, f in pairs(meta) do getmetatable(proxy)[event] = f end
        getmetatable(proxy).__gc = spring
        -- Garbage whose finaliser springs the trap when a collection runs,
        -- perhaps in the middle of the call.
        local loose = newproxy(true)
        getmetatable(loose).__gc = spring
        loose = nil
        -- Disarmed once its call is over, so a finaliser that runs later
        -- ends nothing (a run stays the same for its seed).
        local function disarm() sprung = true end
        -- Aimed again (at what the call made, which a function it keeps
        -- may end when a native calls it back), if it has not sprung.
        local function retarget(f) endTarget = f end
        return {
            {"table", setmetatable({}, meta)},
            {"function", spring},
            {"userdata", proxy},
            {"list", {setmetatable({}, meta), setmetatable({}, meta)}},
        }, disarm, retarget
    end

    local kArguments = {
        function(t) return t end, function(t) return t, t, t end, function(t) return 1, t end,
        function(t) return 1, 1, t end, function(t) return t, 1, 1 end,
    }
    started = os.clock()
    -- options.drive runs the frames after a trapped call: what natives call
    -- back then (frame waits, GPU tasks, listeners) runs with the trap armed.
    local drive = options.drive
    local pause = collectgarbage("setpause", 100)
    local stepmul = collectgarbage("setstepmul", 400)
    -- The calls a trap reaches: a member, property or constructor that runs
    -- a table's metamethods or calls a function handed to it at that place.
    -- Most trapped calls are these; the rest are any member of any class.
    local function choicesOf(class)
        local members = membersOf(class)
        local setters = propertiesOf(class, "__propset")
        local meta = getmetatable(class.table)
        return members, setters, #members + #setters + ((meta and meta.__call) and 1 or 0)
    end
    local function trapCall(where, class, members, setters, pick, self, other, ...)
        if pick <= #members then
            if other ~= nil then return call(where, members[pick][2], self, other, ...) end
            return call(where, members[pick][2], self, ...)
        elseif pick <= #members + #setters then
            local value = ...
            return call(where, function() self[setters[pick - #members]] = value end)
        end
        if other ~= nil then return call(where, class.table, other, ...) end
        return call(where, class.table, ...)
    end
    local reached = {}
    do
        local touched = false
        local function touch()
            touched = true
            return 1
        end
        local recorder = everyEvent(touch)
        local probes = 0
        for _, class in ipairs(live) do
            local members, setters, choices = choicesOf(class)
            for pick = 1, choices do
                if pick > #members or not kEnderMembers[members[pick][1]] and members[pick][1] ~= "__gc" then
                    for shape = 1, #kArguments do
                        for kind, value in ipairs({setmetatable({}, recorder), touch}) do
                            -- Each probe makes an object whose native memory (a
                            -- lock-step machine's queues: megabytes) the collector
                            -- cannot weigh, so the probes collect as the pairs do.
                            probes = probes + 1
                            if probes % 8 == 0 then collectgarbage("collect") end
                            touched = false
                            trapCall("reach " .. class.name, class, members, setters, pick, produceAny(class.name), nil,
                                     kArguments[shape](value))
                            if touched then reached[#reached + 1] = {class, pick, shape, kind} end
                        end
                    end
                end
            end
        end
    end
    for n = 1, options.traps or 0 do
        local aim = #reached > 0 and random(4) > 1 and reached[random(#reached)]
        local class = aim and aim[1] or live[random(#live)]
        local members, setters, choices = choicesOf(class)
        -- The target: self, or another class's object among the arguments.
        local target = random(2) == 1 and class or live[random(#live)]
        local tbox = {}
        local enders, related
        tbox[1], enders, related = produceAny(target.name)
        -- Collection cannot take what the call holds.
        local endings = {}
        for _, e in ipairs(endingsOf(tbox, enders)) do
            if e[1] ~= "collect" then endings[#endings + 1] = e end
        end
        local ending = endings[#endings > 0 and random(#endings) or 1] or {"nothing", function() end}
        local pick = aim and aim[2] or choices > 0 and random(choices) or 0
        local answer = kAnswers[random(#kAnswers)]
        local shape = kArguments[aim and aim[3] or random(#kArguments)]
        local kind = aim and aim[4] or random(4)
        local member = pick == 0 and "(none)" or pick <= #members and members[pick][1] or pick <= #members + #setters
            and ("." .. setters[pick - #members] .. "=") or "()"
        local where = string.format("trap #%d %s %s ending %s by %s", n, class.name, member, target.name, ending[1])
        if pick == 0 or tbox[1] == nil then
            -- nothing to call
        elseif known("trap", class.name, member, target.name, ending[1]) then
            report.known = report.known + 1
        else
            report.traps = report.traps + 1
            local self = target == class and tbox[1] or produceAny(class.name)
            local other = target ~= class and tbox[1] or nil
            local traps, disarm, retarget = trapValues(ending[2], answer)
            local results = trapCall(where, class, members, setters, pick, self, other, shape(traps[kind][2]))
            -- What keeps a function to call later (a frame wait, a GPU task,
            -- a listener) calls it in the frames the driver runs; half the
            -- time the function ends what the call made.
            if drive then
                local made = results[1] and byTable[getmetatable(results[2]) or false] and {results[2]}
                if made and random(2) == 1 then
                    local endings = endingsOf(made)
                    local e = endings[random(#endings)]
                    if e[1] ~= "collect" then
                        retarget(e[2])
                        where = where .. " (then ending what it made by " .. e[1] .. ")"
                    end
                end
                call(where .. " driven", drive, made and made[1], self)
                made = nil
            end
            disarm()
            -- After the trap sprang, the object in use again.
            local again = members[1] and members[random(#members)]
            if self ~= nil and again and not known("trap", class.name, again[1], target.name, ending[1]) then
                call(where .. " then " .. again[1], again[2], self)
            end
            -- And one member of each object its maker made with the target.
            for _, object in ipairs(related or {}) do
                local relatedClass = byTable[getmetatable(object) or false]
                local relatedMembers = relatedClass and membersOf(relatedClass) or {}
                local use = relatedMembers[1] and relatedMembers[random(#relatedMembers)]
                if use and not known("trap", relatedClass.name, use[1], target.name, ending[1]) then
                    call(where .. " beside " .. relatedClass.name .. "." .. use[1], use[2], object)
                end
            end
        end
        tbox[1] = nil
        if n % 64 == 0 then collectgarbage("collect") end
    end
    collectgarbage("setpause", pause)
    collectgarbage("setstepmul", stepmul)
    collectgarbage("collect")
    local trapSeconds = os.clock() - started

    print(string.format("holder sweep (seed %d): %d classes, %d pairs (of %d that fit) in %.1f s, %d trapped " ..
                        "calls (of %d places a trap is reached) in %.1f s, %d calls, %d known faults left out; " ..
                        "no live instance of: %s", options.seed or 1, report.classes, report.pairs, #fits,
                        handoverSeconds, report.traps, #reached, trapSeconds, report.calls, report.known,
                        table.concat(report.without, " ")))
    return report
end

-- The package registry of the scripts.
--
-- The application runs this module first, in an environment table of its own,
-- and then hands that table to addPackage under this module's name; it does
-- the same for core.foundation.class. Every other module reached through
-- import() runs once in a new environment table (reads fall through to the
-- global table, writes stay in it), and import() returns that table.
--
-- reloadAll() runs every registered module again, in load order, each in its
-- own table: the Lua host reloads this way after an error when its error mode
-- says so (reloadPackages in core.foundation.core).

packages = packages or { names = {}, environments = {} }

function addPackage(name, environment)
    if packages.environments[name] == nil then
        packages.names[#packages.names + 1] = name
    end
    packages.environments[name] = environment
end

function newEnvironment()
    local environment = setmetatable({}, { __index = _G })
    environment._ENV = environment
    return environment
end

local function run(name, environment)
    local chunk, message = native.loadPackage(name, false)
    if not chunk then
        error(message, 0)
    end
    setfenv(chunk, environment)
    chunk()
end

function import(name)
    local environment = packages.environments[name]
    if environment == nil then
        environment = newEnvironment()
        addPackage(name, environment)
        run(name, environment)
    end
    return environment
end

function reloadAll()
    local names = packages.names
    for i = 1, #names do
        run(names[i], packages.environments[names[i]])
    end
end

_G.import = import

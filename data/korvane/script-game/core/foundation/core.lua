-- Globals every script may use. Runs in the global table.

-- Runs every script package again. The Lua host calls it after a Lua error
-- when its error mode is "ask" (and the answer was yes) or "reload".
function reloadPackages()
    import("core.foundation.import").reloadAll()
end

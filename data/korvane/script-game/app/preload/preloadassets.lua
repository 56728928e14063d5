-- The front end's assets, requested while start-up runs so that the first
-- screen finds them ready. The front end has no assets of its own yet: the
-- record only remembers how the program was started.

function loadPreloadAssets(engine, standalone)
    return { standalone = standalone }
end

-- At shutdown, with what loadPreloadAssets returned.
function unloadPreloadAssets(assets, engine)
end

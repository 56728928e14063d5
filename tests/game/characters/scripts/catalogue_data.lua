-- A small character catalogue as the scripts hand it over: a few items per
-- category, the named swatches, sponsors, blend shapes and hair presets.
-- Each call builds a fresh table, so a test may break one key of it.
function catalogueData()
    return {
        patch0 = {eyeSpacingMinimumBecomes = 0.2, eyeSpacingMaximumBecomes = 0.8},
        adjustStrength = {Age = 0.5, Scar = 2},
        baseVariations = {count = 3},
        zinc_pattern = {count = 0},
        eyebrow_shapes = {count = 300},
        colourSwatches = {
            zinc = {{r = 255, g = 255, b = 255, a = 0}},
            african = {{r = 60, g = 40, b = 30, a = 0}, {r = 80, g = 50, b = 40, a = 0}},
            african_adjustment = {
                {multiplier = vec4(0.5, 0.6, 0.7, 1)}, {multiplier = vec4(0.9, 0.8, 0.7, 1)}, base = 0.25,
            },
            african_validrandom = {2, 1},
            caucasian = {{r = 230, g = 190, b = 170, a = 0}},
            compressionGearPrimary = {{r = 0, g = 0, b = 0, a = 0}},
            compressionGearSecondary = {{r = 255, g = 0, b = 0, a = 0}, {r = 0, g = 255, b = 0, a = 0}},
            bodyhairColours = {{r = 10, g = 20, b = 30, a = 0}},
            iris = {{r = 0, g = 0, b = 200, a = 0}, {r = 90, g = 60, b = 20, a = 0}},
            pigment = {{r = 40, g = 40, b = 40, a = 0}},
            uniformColours = {
                zero = {r = 0, g = 0, b = 0, a = 0}, one = {r = 1, g = 1, b = 1, a = 1},
                {r = 255, g = 0, b = 0, a = 0}, {r = 0, g = 255, b = 0, a = 0},
            },
            hairRoot = {{r = 5, g = 5, b = 5, a = 0}},
            hairMid = {{r = 10, g = 20, b = 30, a = 0}, {r = 50, g = 60, b = 70, a = 0}, {r = 128, g = 200, b = 64, a = 0}},
            hairTip = {{r = 0, g = 100, b = 250, a = 0}, {r = 20, g = 40, b = 80, a = 0}},
            hairPresets = {
                {root = 1, mid = 3, tip = 2},
                {root = 2, mid = 1, tip = 1, brow = 2, asian = false, african = true},
            },
        },
        gear_sponsor = {basePath = "sponsors/gear", items = {"acme", "zenith"}},
        uniform_sponsor = {basePath = "sponsors/kit", item_setup = {{guid = 0, name = "bank"}}},
        bat_sponsor = {basePath = "sponsors/bat", items = {"willow"}},
        hair = {
            basePath = "hair/short",
            colourSwatch = {r = "hairRoot", g = "hairMid", b = "hairTip", a = "alphaUnused"},
            item_setup = {{guid = 0, name = "h01"}, {guid = 1, name = "h02", variants = 3}},
        },
        pants = {
            basePath = "pants",
            item_setup = {
                {guid = 0, name = "low", highWaistBand = false}, {guid = 1, name = "high", highWaistBand = true},
                {guid = 2, name = "plain"},
            },
        },
        uniformtop = {basePath = "tops", items = {"t1", "t2"}},
        helmets = {basePath = "helmets", items = {"open"}},
        blendShapes = {{"neutral", {0, 1}}, {"eye_spacing", {-1, 1}}},
    }
end

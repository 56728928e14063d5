-- The match an over is played in, set up through the match records: two
-- clubs of eleven with default players, a limited-overs match type, the
-- toss, the field, the pitch and the weather. Seeded: the same seed gives
-- the same match on every machine.
--
--     local OverMatch = import("game.over.over_match").OverMatch
--     local match = OverMatch.new(seed)

local N = native
local class = import("core.foundation.class").class

OverMatch = class()

-- The two clubs, their players numbered from their first id; the first
-- eleven of each lineup play (batting order = lineup order).
local kClubs = {
    {hud = "NTH", first = 100, names = {"Ashby", "Boyce", "Carrow", "Dunmore", "Ellery", "Fairlie", "Gossett",
                                        "Harlow", "Inchley", "Jessop", "Kenward"}},
    {hud = "STH", first = 200, names = {"Lathom", "Marwick", "Norbury", "Ormsby", "Pendle", "Quarles", "Rudge",
                                        "Sallow", "Tarrant", "Upcott", "Vardy"}},
}
local kLineup = 11

-- The field the bowling side sets: the keeper and nine fielders by their
-- fielding position, each placed as the field-placing records place a named
-- position (native.CFielderPosition: a direction from the striker's stumps,
-- straight down the ground at 0 degrees and the off side of a right-handed
-- batter positive, and a kind of distance; the keeper and the slips stand
-- at their bowler type's offset from the stumps). Scenario decision: the
-- presets of the team tactics are authored data the game does not yet hold
-- (the metagame pack is empty), so the scenario names the positions, the
-- same nine for every bowler; the bowler's type moves the keeper and slip
-- up to the stumps for spin and the others deeper for pace. As a T20 side
-- sets it: long off and deep midwicket on the rope for the lofted drives
-- and pulls; fine leg and third man a little outside the ring, squarer
-- than the keeper and the slip, where the glances, the late cuts and the
-- edges that pass those two run; five in the ring, the slip a long stride wide
-- of the keeper so that the edges between them are each one's.
local FP = N.FieldingPosition
local DT = N.CFielderDistanceType
local kKeeperOffsets = {Fast = {0, 15}, FastMedium = {0, 12}, Medium = {0, 9}, OffSpin = {0, 1.2}, LegSpin = {0, 1.2}}
local kSlipOffsets = {Fast = {4.6, 14}, FastMedium = {4.3, 11.5}, Medium = {3.9, 9}, OffSpin = {1.8, 1.6},
                      LegSpin = {1.8, 1.6}}
local kField = {
    {position = "WicketKeeper", type = "SlipDistance", offsets = kKeeperOffsets},
    {position = "Slip1", type = "SlipDistance", offsets = kSlipOffsets},
    {position = "Point", type = "CloseInfieldToInfieldRatio", angle = 95, distance = 0.55},
    {position = "Cover", type = "CloseInfieldToInfieldRatio", angle = 62, distance = 0.6},
    {position = "LongOff", type = "InfieldToOutfieldRatio", angle = 22, distance = 0.85},
    {position = "MidOn", type = "CloseInfieldToInfieldRatio", angle = -18, distance = 0.7},
    {position = "DeepMidwicket", type = "InfieldToOutfieldRatio", angle = -55, distance = 0.6},
    {position = "SquareLeg", type = "CloseInfieldToInfieldRatio", angle = -100, distance = 0.5},
    {position = "FineLeg", type = "InfieldToOutfieldRatio", angle = -145, distance = 0.15},
    {position = "ThirdMan", type = "InfieldToOutfieldRatio", angle = 140, distance = 0.15},
}
local kStumpDistance = 10.06
local kRings = {closeInfield = 15, infield = 27.43, rope = 65}

-- The bowlers: the last five of the fielding side's lineup, one type each,
-- and the players' attributes by their place in the lineup (Scenario
-- decision: the default players are all alike, so the over gives each
-- place the figures of its role: openers and the middle order bat with
-- more strength than the tail, the bowlers' arm speed and consistency by
-- their type, everyone's running and anticipation a little apart).
local kBowlerTypes = {"LegSpin", "OffSpin", "Medium", "FastMedium", "Fast"} -- lineup places 7 to 11
local kBowlerFirst = 7
-- Per lineup place: strength, runSpeed, anticipation, armSpeed, consistency.
local kAttributes = {
    {70, 70, 60, 50, 60}, {75, 65, 60, 50, 60}, {80, 60, 65, 50, 60}, {78, 60, 60, 50, 60},
    {72, 70, 60, 50, 60}, {66, 55, 55, 55, 55}, {50, 55, 55, 60, 70}, {45, 50, 55, 55, 72},
    {40, 55, 60, 75, 62}, {35, 50, 55, 85, 58}, {30, 45, 50, 95, 55},
}
-- The two umpires and where each stands: one behind the stumps at the
-- bowler's end (-z), the other at square leg, level with the striker's
-- popping crease on the leg side (-x). An umpire's end is the end he
-- stands at, by sign as the rule "strikerEnd" names the striker's (+z).
local kUmpires = {
    {name = "Hollins", tag = "BE", umpireEnd = -1, at = {0, -12}, facing = {0, 1}},
    {name = "Pryor", tag = "SL", umpireEnd = 1, at = {-24, 8.84}, facing = {1, 0}},
}

function OverMatch:init(seed)
    self.seed = seed
    self.random = N.Random(seed)
    local ms = N.CMatchState()
    self.state = ms
    self.names = {}
    self.attributes = {}
    for side, c in ipairs(kClubs) do
        local club = N.CMatchClub()
        club.hudName = c.hud
        local lineup = N.CClubLineup()
        for i = 1, kLineup do
            local p = N.CPlayer()
            p.id = c.first + i - 1
            local a, k = p.attributes, kAttributes[i]
            a.strength, a.runSpeed, a.anticipation, a.armSpeed, a.consistency = k[1], k[2], k[3], k[4], k[5]
            self.attributes[p.id] = {strength = k[1], runSpeed = k[2], anticipation = k[3], armSpeed = k[4],
                                     consistency = k[5]}
            club:addPlayer(p)
            lineup:setPlayer(i, p.id)
            self.names[p.id] = c.names[i]
        end
        club.lineup = lineup
        if side == 1 then ms.homeTeamConfig:setMatchClub(club) else ms.awayTeamConfig:setMatchClub(club) end
    end
    local t = ms.matchType
    t.name = "T20"
    ms.matchType = t
    ms.matchSeed = seed
    ms:registerAllPlayers()
    ms:initWeatherForecast()

    -- The toss: the game's coin is the match's seeded generator; the
    -- winner bats (no captain's choice is modelled yet).
    self.tossWinner = self.random:randomInteger(2) + 1
    ms.battingSide = self.tossWinner
    local batting, fielding = kClubs[ms.battingSide], kClubs[ms.fieldingSide]
    self.innings = ms:registerInnings(1)
    self.innings.battingSide = ms.battingSide
    self.innings:startInnings()
    for _, c in ipairs(kClubs) do
        for i = 1, kLineup do self.innings:registerPlayer(c.first + i - 1) end
    end
    ms.strikerAssetId, ms.nonStrikerAssetId = batting.first, batting.first + 1
    -- The bowlers take their overs in turn from an opener the seed picks;
    -- the keeper is the first of the lineup.
    self.bowlers = {}
    for i, kind in ipairs(kBowlerTypes) do
        local id = fielding.first + kBowlerFirst + i - 2
        self.bowlers[i] = {id = id, type = kind}
    end
    self.firstBowler = self.random:randomInteger(#self.bowlers) + 1
    ms:setActiveBowlerAssetId(self.bowlers[self.firstBowler].id)
    ms.keeperAssetId = fielding.first

    -- The field: the keeper is the keeper, the bowler bowls, the others
    -- take the positions in lineup order.
    self.fielders = {}
    local next = 1
    for _, f in ipairs(kField) do
        local id
        if f.position == "WicketKeeper" then
            id = ms.keeperAssetId
        else
            repeat
                next = next + 1
                id = fielding.first + next - 1
            until id ~= ms.activeBowlerAssetId
        end
        self.fielders[#self.fielders + 1] = {id = id, position = f.position, fp = FP[f.position], placing = f}
    end
    self:placeField(self:bowlerOf(ms.activeBowlerAssetId).type)

    -- The umpires, registered with the match and placed by their start infos.
    self.umpires = {}
    for i, u in ipairs(kUmpires) do
        local umpire = ms:registerUmpire(i)
        umpire.name, umpire.number = u.name, i
        local place = N.CUmpireStartInfo()
        place.position, place.facing = N.vec2(u.at[1], u.at[2]), N.vec2(u.facing[1], u.facing[2])
        place.umpireEnd, place.tag = u.umpireEnd, u.tag
        ms:setUmpireStartInfo(place, u.umpireEnd)
        self.umpires[i] = {number = i, name = u.name, umpireEnd = u.umpireEnd}
    end

    -- The pitch, worn evenly to the match seed's wear, and the scene's air.
    self.pitchWear = 0.3 + 0.4 * self.random:randomFloat()
end

-- Each fielder's place for a bowler of the given type, from his position's
-- record (its deep place, which carries the type's depth, where it has one).
function OverMatch:placeField(bowlerType)
    local rope = N.CEllipse(N.vec2(0, 0), kRings.rope, kRings.rope)
    for _, f in ipairs(self.fielders) do
        local placing = f.placing
        local p = N.CFielderPosition()
        p.distanceType = DT[placing.type]
        p.angle, p.distance = placing.angle or 0, placing.distance or 0
        if placing.offsets ~= nil then
            local offsets = {}
            for kind, at in pairs(placing.offsets) do offsets[kind] = N.vec2(at[1], at[2]) end
            p.offsetMap = offsets
        end
        local at, deep, hasDeep = p:calculateFielderPosition(kStumpDistance, kRings.closeInfield, kRings.infield,
                                                              kRings.rope, bowlerType, nil, 1, true,
                                                              N.vec2(0, -1), 1, rope)
        f.home = hasDeep and deep or at
    end
end

-- A test configuration's opener: the first bowler of the type, who takes
-- the ball and the field set for him; the seed's opener takes his place.
function OverMatch:openWith(kind)
    for i, b in ipairs(self.bowlers) do
        if b.type == kind then
            local old = self.state.activeBowlerAssetId
            for _, f in ipairs(self.fielders) do
                if f.id == b.id then f.id = old end
            end
            self.firstBowler = i
            self.state:setActiveBowlerAssetId(b.id)
            self:placeField(kind)
            return
        end
    end
    error("no bowler of the type " .. tostring(kind))
end

-- The bowler record ({id, type}) of a player, or nil.
function OverMatch:bowlerOf(id)
    for _, b in ipairs(self.bowlers) do
        if b.id == id then return b end
    end
end

-- The bowler of the innings' over `n` (from 1): the five in turn from the opener.
function OverMatch:bowlerForOver(n)
    return self.bowlers[(self.firstBowler + n - 2) % #self.bowlers + 1]
end

function OverMatch:name(id) return self.names[id] or tostring(id) end
function OverMatch:battingHud() return kClubs[self.state.battingSide].hud end
function OverMatch:fieldingHud() return kClubs[self.state.fieldingSide].hud end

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
-- fielding position, and where each stands in metres (x across the pitch, +x
-- the off side of a right-handed batter; z along it, the striker's stumps at
-- z = 10.06, the bowler running in from negative z). The presets of the
-- team tactics are authored data the game does not yet hold (the metagame
-- pack is empty), so the scenario names the positions itself.
local FP = N.FieldingPosition
local kField = {
    {position = "WicketKeeper", at = {0, 12.5}},
    {position = "Slip1", at = {1.6, 13.5}},
    {position = "Point", at = {17, 9}},
    {position = "Cover", at = {15, -2}},
    {position = "MidOff", at = {8, -16}},
    {position = "MidOn", at = {-8, -16}},
    {position = "Midwicket", at = {-17, 0}},
    {position = "SquareLeg", at = {-19, 10}},
    {position = "FineLeg", at = {-24, 48}},
    {position = "ThirdMan", at = {30, 46}},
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
    for side, c in ipairs(kClubs) do
        local club = N.CMatchClub()
        club.hudName = c.hud
        local lineup = N.CClubLineup()
        for i = 1, kLineup do
            local p = N.CPlayer()
            p.id = c.first + i - 1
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
    -- The opening bowler is the last of the lineup, the keeper the first.
    ms:setActiveBowlerAssetId(fielding.first + kLineup - 1)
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
        self.fielders[#self.fielders + 1] = {id = id, position = f.position, fp = FP[f.position],
                                             home = N.vec2(f.at[1], f.at[2])}
    end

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

function OverMatch:name(id) return self.names[id] or tostring(id) end
function OverMatch:battingHud() return kClubs[self.state.battingSide].hud end
function OverMatch:fieldingHud() return kClubs[self.state.fieldingSide].hud end

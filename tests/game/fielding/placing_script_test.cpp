// A script sets and reads the field as a match's scripts do: it places the
// fielding side with CFielderPosition, keeps the influence map over a few
// steps, settles the strokes of a delivery on it and reads what the field
// usage learned from where the ball went. Each stage reads what the one
// before wrote, so a record bound wrong anywhere shows at the end.
#include "tests/game/fielding/reach_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

using PlacingScript = fieldingtest::ReachLuaTest;

// Runs the whole chain in one script because the stages feed each other: the placed positions heat
// the influence map, the map settles the strokes, and the same positions become the field the
// usage listener learns on. The two influence maps are swapped after each step, so maps[1] is the
// newest output when the loop ends and is what the later jobs read. The listener first gets
// positions 0 to 64 parked at (-100, -100); then 1 to 11 take the placed spots and 20 stands one
// unit from where the ball came to rest.
TEST_F(PlacingScript, PlaceRunInfluenceSettleStrikesAndLearn)
{
    // Map cells are 4 units wide, so a fielder at x = 30 is looked up in cell floor(30 / 4) = 7.
    // The sector test uses two cross products that must not be positive. For stroke 0, low is (0,
    // 1) and high is (1, 0); a best direction of (0.6, 0.8) gives 0 * 0.8 - 1 * 0.6 = -0.6 and 0.6
    // * 0 - 0.8 * 1 = -0.8, so it lies between them. Learning is measured against the zero-sum map
    // of a new CTeamTactics: the differences must cancel out to within 1e-4, yet some position
    // must have changed and position 20 must have gained.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local queue = manager:getDefaultJobQueue(0)
        local function run(name, inputs, output)
            local job = manager:createJob()
            job:bind(name)
            job:addInputs(inputs)
            job:addOutput(output)
            job:push(queue, 2)
            job:waitJob()
            manager:deleteJob(job)
        end

        -- The field: eleven ring positions between the infield and the rope.
        local ids = CIdManager()
        for id = 0, 21 do ids:allocateId(0) end
        InitIdPoolType(CPositionInfo)
        local positions = CIdPool[CPositionInfo](32)
        local fielders = CIdList(ids)
        local boundary = CEllipse(vec2(0, 0), 60, 65)
        local ground = CBoundaryConfig()
        ground.pitchLength = 20
        ground.creaseLength = 1.22
        ground.boundaryLine = boundary
        local placed = {}
        for i = 0, 10 do
            local p = CFielderPosition()
            p.distanceType = CFielderDistanceType.InfieldToOutfieldRatio
            p.angle = 15 + 30 * i
            p.distance = 0.5
            local at, deep, hasDeep = p:calculateFielderPosition(10, 15, 27, 55, "Fast", false, 1, true,
                                                                 vec2(0, -1), 1, boundary)
            local r = math.sqrt(at.x * at.x + at.y * at.y)
            assert(hasDeep and r > 20 and r < 50, r)
            local info = CPositionInfo()
            info.position = at
            positions:insert(i, info, ids)
            fielders:insert(i)
            placed[i] = at
        end
        local sides = CSidePair[CIdList](ids)
        sides:get(1):copy(fielders)

        -- The influence map over six steps of 0.25 s: every one updates.
        local rules = CRuleDict()
        rules:set("fieldingSide", 1)
        rules:set("strikerId", 12)
        local clock = CTimeKnowledge()
        local config = CFielderInfluenceMapConfig()
        config.strength = 1
        local maps = {CSidePair[CHeatMap](64, 64, 2), CSidePair[CHeatMap](64, 64, 2)}
        for step = 1, 6 do
            clock.time = Time.FromMicroseconds(250000 * step)
            run("paFielderInfluenceMap_job_", {rules, clock, CInfluenceMapJobControl(), config, sides, positions,
                                               maps[1]}, maps[2])
            maps[1], maps[2] = maps[2], maps[1]
        end
        local map = maps[1]:get(2)
        for i = 0, 10 do
            local cell = vec2(math.floor(placed[i].x / 4), math.floor(placed[i].y / 4))
            assert(map:getheatat(cell) == 1, i .. ": " .. map:getheatat(cell))
        end
        assert(map:getheatat(vec2(0, 0)) < 0.45, "the square is cool: " .. map:getheatat(vec2(0, 0)))

        -- The strokes of the delivery: a sector through the field.
        local strikes = CBattingKnowledge()
        for k = 0, 3 do
            local a = math.rad(90 * k)
            strikes:addStrike({shotName = "stroke" .. k, lowDirection = vec2(math.sin(a), math.cos(a)),
                               highDirection = vec2(math.cos(a), -math.sin(a)), minRange = 4, maxRange = 60,
                               intersectionPoint = vec3(0, 0.5, 10)})
        end
        local angles, settled = CBattingKnowledge(), CBattingKnowledge()
        run("paInfluenceMapShotAngle_job_", {ground, positions, rules, maps[1], strikes}, angles)
        run("paInfluenceMapHotspot_job_", {ground, positions, rules, maps[1], angles}, settled)
        local n = 0
        for _, strike in settled:iterStrikes() do
            n = n + 1
            local best, low, high = strike.bestShotDirection, strike.lowDirection, strike.highDirection
            assert(strike.shotDirectionDetermined and best, strike.shotName)
            -- Within the sector from low towards high.
            assert(low.x * best.y - low.y * best.x <= 1e-5 and best.x * high.y - best.y * high.x <= 1e-5,
                   strike.shotName)
        end
        assert(n == 4)

        -- The field usage after a delivery: the lofted ball's path.
        local listener = CAiTacticsFieldUsageListener()
        for i = 0, 64 do listener:addPosition(FieldingPosition:fromInt(i), vec2(-100, -100)) end
        for i = 0, 10 do listener:addPosition(FieldingPosition:fromInt(i + 1), placed[i]) end
        -- Position 20 stood where the ball came to rest.
        local rest = path.lastNode.position
        listener:addPosition(FieldingPosition:fromInt(20), vec2(rest.x + 1, rest.z))
        local usage = CAiTacticsFieldUsageListenerConfig()
        usage.runMinSpeed = 6
        usage.boundaryConfig = ground
        listener:onDisposalEvent(nil, path:getNode(1).time)
        listener:updateDisposal(path, usage)
        listener:updateDisposal(path, usage)
        local tactics = CTeamTactics()
        listener:evaluateDisposal(usage, tactics)
        local zeroSum = tactics:getZeroSumHeatMap():getBenefits()
        local sum, moved = 0, 0
        for position, benefit in pairs(listener:getBenefits()) do
            sum = sum + benefit - zeroSum[position]
            if math.abs(benefit - zeroSum[position]) > 1e-6 then moved = moved + 1 end
        end
        assert(math.abs(sum) < 1e-4, "the learning moves benefit, it makes none: " .. sum)
        assert(moved > 0, "the field learned from the ball")
        local gained = listener:getBenefits()[FieldingPosition:fromInt(20)] - zeroSum[FieldingPosition:fromInt(20)]
        assert(gained > 0, "the position where the ball went gains: " .. gained)
    )lua"),
              "");
}

} // namespace

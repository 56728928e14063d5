/*
 * Holds a Lua script as a C++ string that builds a small, complete set of flowchart records and
 * leaves behind functions to bind a job to them. Running the script once fills the global `fc`;
 * `flowchartInputs()` then lists those records in the job's input order, and `flowchartJob` walks
 * that list to bind them. A test can therefore bind the job correctly, or spoil exactly one input
 * by its place. The records are shared globals, so whatever one call changes in them is there for
 * the next.
 */
#pragma once
// A script's records for "paPlayerPopulateFlowchart_job_": players 1 and 2
// on side 1, player 4 on side 2, each with every per-player record and a
// mask; the globals `fc` (the records) and `flowchartJob(job, at, record,
// size, output)`, which binds the job with input `at` (0-based) replaced by
// record (narrowed to size when given, left out when record is false) and
// the output given, else the mask pool.
namespace fieldingtest {

// The list has 32 entries and its order is the contract with the job: the clock is input 0,
// `positions` 12, the six sets 16 to 21 and the masks 31. It is built anew on each call, so a
// field of `fc` replaced between calls is picked up. With `at` left nil no entry matches and all
// 32 are bound as they stand. With record false the entry is skipped, so 31 are bound and the
// later ones move down one place; at = 12 puts `velocities` where `positions` belongs.
inline constexpr const char* kFlowchartJobScript = R"lua(
    fcIds = CIdManager()
    for _ = 0, 5 do fcIds:allocateId(0) end
    for _, T in ipairs({CPositionInfo, CVelocityInfo, CPlayerFieldingPosition, CTimeKnowledge,
                        CPlayerWillGetHitKnowledge, CFlowchartMask}) do
        InitIdPoolType(T)
    end
    fc = {
        clock = CTimeKnowledge(), config = CPlayerFlowchartConfig(), ball = CBallConfig(),
        ground = CBoundaryConfig(), sides = CSidePair[CIdList](fcIds), info = CBallInfo(),
        crossings = CBallStumpKnowledge(), rules = CRuleDict(), runners = CRunnersEntity(),
        stumps = CStumpsEntity(), encourage = CEncourageEntity(), intention = CRunnersIntention(),
        positions = CIdPool[CPositionInfo](8), velocities = CIdPool[CVelocityInfo](8),
        places = CIdPool[CPlayerFieldingPosition](8), inputs = CIdPool[CTimeKnowledge](8),
        sets = {CIdSet(), CIdSet(), CIdSet(), CIdSet(), CIdSet(), CIdSet()},
        willGetHit = CIdPool[CPlayerWillGetHitKnowledge](8), bowling = CBowlingEntity(),
        batting = CBattingEntity(), appeal = CAppealEntity(), catch = CCatchBallEntity(),
        unread = CSidePair[CIdList](fcIds), path = CBallKnowledge(),
        selection = CFielderSelectionKnowledge(), masks = CIdPool[CFlowchartMask](8),
    }
    fc.clock.time = Time.FromMicroseconds(5000000)
    fc.config.ballSpeedFast = 10
    fc.ground.boundaryLine = CEllipse(vec2(0, 0), 60, 65)
    fc.ground.pitchLength = 20
    fc.info.groundVelocity = vec2(0, 12)
    fc.info.position = vec2(0, 30)
    fc.rules:set("strikerId", 4)
    fc.rules:set("bowlerId", 2)
    local lists = {CIdList(fcIds), CIdList(fcIds)}
    for id, side in pairs({[1] = 1, [2] = 1, [4] = 2}) do
        lists[side]:insert(id)
        local p = CPositionInfo()
        p:set(vec2(id, 40), vec2(0, -1))
        fc.positions:insert(id, p, fcIds)
        fc.velocities:insert(id, CVelocityInfo(), fcIds)
        local place = CPlayerFieldingPosition()
        place.position = FieldingPosition.Slip2
        fc.places:insert(id, place, fcIds)
        fc.inputs:insert(id, CTimeKnowledge(), fcIds)
        fc.willGetHit:insert(id, CPlayerWillGetHitKnowledge(), fcIds)
        fc.masks:insert(id, CFlowchartMask(), fcIds)
    end
    fc.sides:get(1):copy(lists[1])
    fc.sides:get(2):copy(lists[2])
    function flowchartInputs()
        return {fc.clock, fc.config, fc.ball, fc.ground, fc.sides, fc.info, fc.crossings, fc.rules, fc.runners,
                fc.stumps, fc.encourage, fc.intention, fc.positions, fc.velocities, fc.places, fc.inputs,
                fc.sets[1], fc.sets[2], fc.sets[3], fc.sets[4], fc.sets[5], fc.sets[6], fc.willGetHit,
                fc.bowling, fc.batting, fc.appeal, fc.catch, fc.unread, fc.unread, fc.path, fc.selection,
                fc.masks}
    end
    function flowchartJob(job, at, record, size, output)
        job:bind("paPlayerPopulateFlowchart_job_")
        for i, input in ipairs(flowchartInputs()) do
            if i - 1 ~= at then job:addInput(input)
            elseif record == false then
            elseif size then job:addInput(record, size)
            else job:addInput(record) end
        end
        job:addOutput(output or fc.masks)
    end
)lua";

} // namespace fieldingtest

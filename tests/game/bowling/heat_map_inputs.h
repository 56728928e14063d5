#pragma once
// The six input records of the bowler heat-map jobs, filled with a field,
// two shots and a striker and bowler, and the output record.
#include "engine/core/jobs/paJob.h"
#include "game/bowling/CBowlingKnowledge.h"
#include "game/bowling/CGridShotDirection.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "tests/support/fetch_padded.h"

#include <cstdint>
#include <memory>
#include <vector>

class CHeatMap;

namespace bowltest {

// Job buffers are 16-byte aligned.
struct alignas(16) Block16 {
    uint8_t bytes[16];
};

struct HeatMapInputs {
    static constexpr int32_t kMapSide = 32;
    static constexpr uint8_t kStriker = 1;
    static constexpr uint8_t kBowler = 2;

    HeatMapInputs();
    // The map of side 0 or 1 inside the pair.
    CHeatMap* map(int32_t side);
    // Side 1's map is side 0's mirrored about the pitch's long axis.
    void mirrorSideOneFromSideZero();
    void setStrikerRightHanded(bool right);
    // The six input buffers and the output, in job order.
    std::vector<CJobBuffer> inputs();
    CJobBuffer output() { return CJobBuffer{int32_t(sizeof(CBowlingKnowledge)), &out}; }
    // The kernel for every grid space, in order.
    void runSerial();

    tvtest::FetchPadded<CBoundaryConfig> field;
    std::vector<Block16> poolBytes;
    int32_t poolSize = 0;
    std::vector<Block16> pairBytes;
    int32_t pairSize = 0;
    struct {
        CRuleDict dict;
        uint8_t fetchPadding[CRuleDict::kFetchSize - sizeof(CRuleDict)] = {};
    } ruleStorage;
    CRuleDict& rules = ruleStorage.dict;
    std::unique_ptr<CGridShotDirection> shots;
    CBowlingKnowledge previous;
    CBowlingKnowledge out;
};

} // namespace bowltest

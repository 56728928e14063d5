#pragma once
// When and where the ball comes closest to the line of each set of stumps
// ("paBallStumpKnowledge_job_" writes it each step), and a ring of the last
// 64 estimates of when the ball can be back at each end (the ball return
// job adds them; the behaviour flowcharts read them smoothed).
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/running/CStump.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CBallReturnTimes {
    Time made{-1};                // when the entry was added
    Time strikerEndReturn{-1};    // when the ball can be back at the striker's stumps
    Time nonStrikerEndReturn{-1}; // and at the non-striker's
};

struct CBallStumpKnowledge {
    static constexpr int32_t kRingSize = 64;
    static constexpr int32_t kFetchSize = 1600;
    // Entries made this long before now (seconds) end the smoothing.
    static constexpr float kSmoothingAge = 0.33333f;

    Time strikerEndClosestTime{-1};
    vec3 strikerEndClosestPosition;
    Time nonStrikerEndClosestTime{-1};
    vec3 nonStrikerEndClosestPosition;
    CBallReturnTimes returnTimes[kRingSize];
    int32_t head = 0; // the newest entry
    uint8_t hasEntries = 0;
    uint8_t reserved[11] = {};

    // StrikerEnd and NonStrikerEnd their fields; anything else the origin.
    vec3 closestPosition(CStump end) const;
    // Overwrites the slot after head, which becomes the newest.
    void addReturnTimes(Time made, Time strikerEndReturn, Time nonStrikerEndReturn);
    // The newest entry, or null before the first.
    const CBallReturnTimes* newestReturnTimes() const;
    // The average time left, in seconds, over the entries made within the
    // last third of a second and the first older one (newest first, at most
    // 63); a return already past counts 0. 0 before the first entry.
    float getSmoothedReturnTime(CStump end, Time now) const;
    // The slot of the newest entry, or -1 before the first; then the next
    // older one after slot `from`, or -1 once the walk reaches the slot after
    // the head.
    int32_t nextReturnSlot(int32_t from) const;
    int32_t headSlot() const { return head & (kRingSize - 1); }
};

static_assert(offsetof(CBallStumpKnowledge, nonStrikerEndClosestTime) == 24 &&
                  offsetof(CBallStumpKnowledge, returnTimes) == 48 && offsetof(CBallStumpKnowledge, head) == 1584 &&
                  sizeof(CBallStumpKnowledge) == CBallStumpKnowledge::kFetchSize &&
                  std::is_trivially_copyable_v<CBallStumpKnowledge>,
              "ball stump knowledge layout");

PA_LUA_VALUE_CLASS(CBallStumpKnowledge, g_CBallStumpKnowledgeClassInfo);
extern int32_t g_CBallStumpKnowledgeRegistration;
void luaRegisterCBallStumpKnowledge(paLuaTableScope& scope);

#pragma once
// The side's summaries of its fielders' reach of the ball, one per side in a
// side pair, rebuilt each step by "paTeamBallCollectDistanceKnowledge_job_"
// and "paTeamBallWaitKnowledge_job_" (paTeamBallJobs.h). Per band (walk,
// jog, run, sprint) a list of up to 17 fielders, the one who meets the ball
// earliest on its path first.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A fielder who reaches the ball within the field at a band.
struct CPlayerBallCollect {
    uint8_t id = 128; // 128: none
    uint8_t reserved[3] = {};
    float distance = 0.0f;     // the smallest remaining distance over his band's within-bounds segments
    float nodeDistance = 0.0f; // straight from him to that node
    int32_t index = -1;        // that node
    int32_t endIndex = -1;     // the last node of its segment
};

// A fielder who can be at the ball's path in time at a band.
struct CPlayerBallWait {
    uint8_t id = 128;
    uint8_t reserved[3] = {};
    float interceptTime = 0.0f; // his time to reach the wait node
    float waitTime = 0.0f;      // how long he waits there
    int32_t waitIndex = -1;     // the first node of his band's first wait segment
};

using CPlayerBallCollectList = CKnowledgeList<CPlayerBallCollect, 17>;
using CPlayerBallWaitList = CKnowledgeList<CPlayerBallWait, 17>;

struct CTeamBallCollectDistanceKnowledge {
    static constexpr int32_t kFetchSize = 1392;

    // walk, jog, run, sprint
    CPlayerBallCollectList withinBoundsCollects[4];

    CTeamBallCollectDistanceKnowledge()
    {
        knowledgeZero(this);
        for (CPlayerBallCollectList& l : withinBoundsCollects)
            l.setCapacity();
    }
    void reset()
    {
        for (CPlayerBallCollectList& l : withinBoundsCollects)
            l.clear();
    }
};

struct CTeamBallWaitKnowledge {
    static constexpr int32_t kFetchSize = 1120;

    CPlayerBallWaitList waits[4]; // walkWaits, jogWaits, runWaits, sprintWaits

    CTeamBallWaitKnowledge()
    {
        knowledgeZero(this);
        for (CPlayerBallWaitList& l : waits)
            l.setCapacity();
    }
    void reset()
    {
        for (CPlayerBallWaitList& l : waits)
            l.clear();
    }
};

// The first sprint wait of the fielder: true and a copy in *out, or false
// with *out untouched.
bool findSprintWait(const CTeamBallWaitKnowledge& side, uint8_t id, CPlayerBallWait* out);

static_assert(sizeof(CPlayerBallCollect) == 20 && sizeof(CPlayerBallWait) == 16 &&
                  sizeof(CTeamBallCollectDistanceKnowledge) == CTeamBallCollectDistanceKnowledge::kFetchSize &&
                  sizeof(CTeamBallWaitKnowledge) == CTeamBallWaitKnowledge::kFetchSize &&
                  std::is_trivially_copyable_v<CTeamBallCollectDistanceKnowledge> &&
                  std::is_trivially_copyable_v<CTeamBallWaitKnowledge>,
              "side ball knowledge layouts");

PA_LUA_VALUE_CLASS(CPlayerBallCollect, g_CPlayerBallCollectClassInfo);
PA_LUA_VALUE_CLASS(CPlayerBallWait, g_CPlayerBallWaitClassInfo);
PA_LUA_VALUE_CLASS(CTeamBallCollectDistanceKnowledge, g_CTeamBallCollectDistanceKnowledgeClassInfo);
PA_LUA_VALUE_CLASS(CTeamBallWaitKnowledge, g_CTeamBallWaitKnowledgeClassInfo);
extern int32_t g_CTeamBallKnowledgeRegistration;
// "CPlayerBallCollect" and "CPlayerBallWait" (read-only copies), and the two
// side records, constructible, with getFetchSize and their list properties.
void luaRegisterCTeamBallKnowledge(paLuaTableScope& scope);

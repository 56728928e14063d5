#pragma once
// Each fielder's view of the ball's path (CBallKnowledge), one record per
// fielder, rebuilt each step by the per-fielder jobs (paPlayerBallJobs.h):
//   - CPlayerBallPathKnowledge: ground distances to the path's legs and nodes;
//   - CPlayerBallCollectDistanceKnowledge: per node and band, how far he still
//     is when the ball gets there, and the runs of nodes he can reach;
//   - CPlayerBallInterceptionKnowledge: per node and band, his time to get there;
//   - CPlayerBallWaitKnowledge: per node and band, how long he would wait there.
// Bands are walk, jog, run, sprint: a vec4's x, y, z and w, and lists 0 to 3.
// Lists are fixed: a count, a capacity the constructor writes, the entries;
// appending to a full list drops the entry. Construction zeroes the record
// and writes its capacities; reset sets only the counts to 0. Scripts see
// band arguments and node indices 1-based.
//
// The reach folder: the per-fielder records CPlayerBallPathKnowledge,
// CPlayerBallCollectDistanceKnowledge, CPlayerBallInterceptionKnowledge,
// CPlayerBallWaitKnowledge; the side's lists
// CTeamBallCollectDistanceKnowledge, CTeamBallWaitKnowledge (findSprintWait);
// their six jobs (paPlayerBallJobs.h, paTeamBallJobs.h).
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct CInterceptInfo;

// The largest float: a per-node value that was not computed.
constexpr float kPlayerBallNotComputed = 3.4028235e38f;

// A per-node value's component for one of the four speed bands (x to w).
inline float playerBallBandValue(const vec4& v, int32_t band)
{
    return band == 0 ? v.x : band == 1 ? v.y : band == 2 ? v.z : v.w;
}

template <class T, int32_t N>
struct CKnowledgeList {
    static constexpr int32_t kCapacity = N;

    int32_t count;
    int32_t capacity;
    T entries[N];

    // The entries in use: a count outside 0..N (bytes no writer makes) is
    // read clamped.
    int32_t size() const { return count < 0 ? 0 : count > N ? N : count; }
    bool empty() const { return size() == 0; }
    void push(const T& value)
    {
        if (count >= 0 && count < N)
            entries[count++] = value;
    }
    void clear() { count = 0; }
    void setCapacity()
    {
        count = 0;
        capacity = N;
    }
};

// Insertion sort: stable (equal entries keep their order of appending),
// allocates nothing, and the lists are short.
template <class T, int32_t N, class Before>
void knowledgeSortStably(CKnowledgeList<T, N>* list, Before before)
{
    const int32_t n = list->size();
    for (int32_t i = 1; i < n; ++i) {
        const T moving = list->entries[i];
        int32_t j = i;
        while (j > 0 && before(moving, list->entries[j - 1])) {
            list->entries[j] = list->entries[j - 1];
            --j;
        }
        list->entries[j] = moving;
    }
}

using CBallPathSegmentList = CKnowledgeList<CBallPathSegment, 5>;
using CPlayerBallNodeValues = CKnowledgeList<float, CBallKnowledge::kCapacity>;
using CPlayerBallNodeBands = CKnowledgeList<vec4, CBallKnowledge::kCapacity>;

// Zeroes a record (padding included, so that pools compare byte for byte).
template <class R>
void knowledgeZero(R* record)
{
    static_assert(std::is_trivially_copyable_v<R>);
    memset(static_cast<void*>(record), 0, sizeof(R));
}

struct CPlayerBallPathKnowledge {
    static constexpr int32_t kFetchSize = 656;

    // Per node: to the closest point of the leg from the node before (node 0: to itself).
    CPlayerBallNodeValues closestDistances;
    CPlayerBallNodeValues nodeDistances;

    CPlayerBallPathKnowledge()
    {
        knowledgeZero(this);
        closestDistances.setCapacity();
        nodeDistances.setCapacity();
    }
    void reset()
    {
        closestDistances.clear();
        nodeDistances.clear();
    }
};

// What getDistanceInterceptInfo gives: the first and last node of a reach.
struct CPlayerBallDistanceIntercept {
    float startTime = 0.0f; // seconds from the given time
    int32_t startIndex = -1;
    vec3 startPosition;
    float endTime = 0.0f;
    int32_t endIndex = -1;
    vec3 endPosition;
};

struct CPlayerBallCollectDistanceKnowledge {
    static constexpr int32_t kFetchSize = 1584;

    // Per node and band: the distance left when the ball gets there.
    CPlayerBallNodeBands distances;
    CBallPathSegmentList initialArcSegments[2]; // run, sprint
    CBallPathSegmentList withinBoundsSegments[4];
    uint8_t reserved[8]; // to the fetch size

    CPlayerBallCollectDistanceKnowledge()
    {
        knowledgeZero(this);
        distances.setCapacity();
        for (CBallPathSegmentList& l : initialArcSegments)
            l.setCapacity();
        for (CBallPathSegmentList& l : withinBoundsSegments)
            l.setCapacity();
    }
    void reset()
    {
        distances.clear();
        for (CBallPathSegmentList& l : initialArcSegments)
            l.clear();
        for (CBallPathSegmentList& l : withinBoundsSegments)
            l.clear();
    }
    // A sprint segment in the initial arc: the ball can be caught.
    bool hasCollectSegment() const { return !initialArcSegments[1].empty(); }
    // The reach of band (0 walk to 3 sprint) as its first within-bounds
    // segment, or else the current-to-boundary node of the smallest distance
    // in component (0 x to 3 w); times from `time`. False for a band outside
    // 0..3, no reach, or nodes outside the path.
    bool getDistanceInterceptInfo(const CBallKnowledge& path, int32_t band, int32_t component, Time time,
                                  CPlayerBallDistanceIntercept* out) const;
    // Resets the collects of info, then fills the collect segment from the
    // first sprint initial-arc segment and the pick-up, chest and reach
    // segments inside it. speedIndex: the band, 0-based.
    void updatePlayerCollectInfo(const CBallKnowledge& path, CInterceptInfo* info, int32_t speedIndex) const;
};

struct CPlayerBallInterceptionKnowledge {
    static constexpr int32_t kFetchSize = 1296;

    // Per node: x never computed; y jog while the ball is dead; z run and w
    // sprint while it is live; seconds.
    CPlayerBallNodeBands interceptions;
    uint8_t reserved[8]; // to the fetch size

    CPlayerBallInterceptionKnowledge()
    {
        knowledgeZero(this);
        interceptions.setCapacity();
    }
    void reset() { interceptions.clear(); }
};

struct CPlayerBallWaitKnowledge {
    static constexpr int32_t kFetchSize = 1504;

    // Per node and band: the time until the ball arrives less the time to
    // get there; negative when late.
    CPlayerBallNodeBands waits;
    CBallPathSegmentList waitSegments[4];
    int32_t bestWaitIndex;   // the in-bounds node of the largest sprint wait; -1 none
    float bestWaitTime;      // its sprint wait; -largest float for none
    uint8_t reserved[16];    // to the fetch size

    CPlayerBallWaitKnowledge()
    {
        knowledgeZero(this);
        waits.setCapacity();
        for (CBallPathSegmentList& l : waitSegments)
            l.setCapacity();
        bestWaitIndex = -1;
        bestWaitTime = -kPlayerBallNotComputed;
    }
    void reset()
    {
        waits.clear();
        for (CBallPathSegmentList& l : waitSegments)
            l.clear();
    }
    // Resets the waits of info and fills them for band (0 walk to 3
    // sprint): the best wait node when he is late at every in-bounds node,
    // else the band's first segment, else the path's last two nodes. False
    // (info untouched) for a band outside 0..3.
    bool updatePlayerWaitInfo(const CBallKnowledge& path, CInterceptInfo* info, int32_t band) const;
};

static_assert(sizeof(CPlayerBallPathKnowledge) == CPlayerBallPathKnowledge::kFetchSize &&
                  sizeof(CPlayerBallCollectDistanceKnowledge) == CPlayerBallCollectDistanceKnowledge::kFetchSize &&
                  sizeof(CPlayerBallInterceptionKnowledge) == CPlayerBallInterceptionKnowledge::kFetchSize &&
                  sizeof(CPlayerBallWaitKnowledge) == CPlayerBallWaitKnowledge::kFetchSize &&
                  offsetof(CPlayerBallWaitKnowledge, bestWaitIndex) == 1480 &&
                  std::is_trivially_copyable_v<CPlayerBallCollectDistanceKnowledge> &&
                  std::is_trivially_copyable_v<CPlayerBallWaitKnowledge>,
              "per-fielder ball knowledge layouts");

PA_LUA_VALUE_CLASS(CPlayerBallPathKnowledge, g_CPlayerBallPathKnowledgeClassInfo);
PA_LUA_VALUE_CLASS(CPlayerBallCollectDistanceKnowledge, g_CPlayerBallCollectDistanceKnowledgeClassInfo);
PA_LUA_VALUE_CLASS(CPlayerBallInterceptionKnowledge, g_CPlayerBallInterceptionKnowledgeClassInfo);
PA_LUA_VALUE_CLASS(CPlayerBallWaitKnowledge, g_CPlayerBallWaitKnowledgeClassInfo);
extern int32_t g_CPlayerBallKnowledgeRegistration;
// The four records, constructible, each with getFetchSize.
void luaRegisterCPlayerBallKnowledge(paLuaTableScope& scope);

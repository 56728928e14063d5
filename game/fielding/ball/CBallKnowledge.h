#pragma once
// The fielding side's predicted path of the ball: at most 80 path nodes in
// time order, each a position, a time and a set of CBallPathNodeFlags, with
// the disposal they belong to, the initial arc before the first bounce, the
// stretch from now until the ball leaves the field and where it crosses the
// boundary. "paBallKnowledge_job_" rebuilds it each step; every per-fielder
// job reads it instead of the trajectory.
//
// The ball folder: CBallInfo; this path (CBallPathNodeFlags,
// CBallPathSegment) and its configurations CBallKnowledgeConfig,
// CBallTrajectoryKnowledge; the stump crossings CBallStumpKnowledge with
// their return-time ring; the intercept records CInterceptInfo and
// CIntercept; the jobs "paBallKnowledge_job_" and "paBallStumpKnowledge_job_"
// (paBallKnowledgeJob, paBallStumpKnowledgeJob); the check of a trajectory
// ring bound as a job's argument (paBallRingArgument).
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/records/CRecordOptional.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The bit numbers of a node's flag set; exactly one height bit is set.
enum CBallPathNodeFlags : int32_t {
    kBallPathNode_InitialArc = 0,     // before the first bounce of a ball that has not bounced
    kBallPathNode_Stationary = 1,     // ground speed below stationaryThreshold
    kBallPathNode_VerySlow = 2,       // below verySlowThreshold
    kBallPathNode_VeryFast = 3,       // above veryFastThreshold, or no ground velocity
    kBallPathNode_OnPathToStumps = 4, // heading for its target stumps, not yet past them
    kBallPathNode_HeightPickup = 5,   // at most minChestHeight
    kBallPathNode_HeightChest = 6,    // above minChestHeight, at most maxChestHeight
    kBallPathNode_HeightReach = 7,    // above maxChestHeight
    kBallPathNodeFlagCount = 8,
};

constexpr uint8_t ballPathBit(CBallPathNodeFlags flag) { return uint8_t(1u << flag); }

// A node index as scripts read it: 1-based, so none (-1) reads 0.
constexpr int32_t ballPathLuaIndex(int32_t index) { return int32_t(uint32_t(index) + 1u); }

struct CBallPathNode {
    static constexpr int32_t kFetchSize = 32;

    vec3 position;
    Time time;
    uint8_t flags = 0;
    uint8_t reserved[7] = {};

    bool has(CBallPathNodeFlags flag) const { return (flags & ballPathBit(flag)) != 0; }
    vec2 ground() const { return vec2(position.x, position.z); }
};

// Node indices, both inclusive; -1 for none. Scripts see them 1-based.
struct CBallPathSegment {
    int32_t startIndex = -1;
    int32_t endIndex = -1;
};

struct CBallKnowledge {
    static constexpr int32_t kCapacity = 80;
    static constexpr int32_t kFetchSize = 2624; // its fields' 2616 bytes rounded up to 16

    int32_t count = 0;
    int32_t capacity = kCapacity;
    CBallPathNode nodes[kCapacity];
    CGuid disposalId; // zero for a held or dead ball, or with no usable trajectory
    uint8_t isHighAccuracy = 0;
    CBallPathSegment initialArcSegment;
    CBallPathSegment currentToBoundarySegment;
    CRecordOptional<vec3> positionWhileCrossingBoundary; // the first node outside the boundary
    // To the fetch size: a kernel's copy step writes that many bytes.
    uint8_t reserved[8] = {};

    // Every byte zero, the nodes and their padding too, then the capacity
    // and the segments' none: a record is copied and compared byte for
    // byte, so no byte of it is left as the memory held it.
    CBallKnowledge()
    {
        memset(static_cast<void*>(this), 0, sizeof *this);
        capacity = kCapacity;
        initialArcSegment = CBallPathSegment();
        currentToBoundarySegment = CBallPathSegment();
    }

    // The nodes in use: a count outside the nodes (bytes no writer of the
    // record makes) counts as an empty path.
    int32_t nodeCount() const { return count > 0 && count <= kCapacity ? count : 0; }
    // The last node in use, or null for an empty path.
    const CBallPathNode* lastNode() const
    {
        const int32_t n = nodeCount();
        return n > 0 ? &nodes[n - 1] : nullptr;
    }
    // Appends while there is room; a full path keeps its nodes.
    void pushNode(const CBallPathNode& node)
    {
        if (count >= 0 && count < kCapacity)
            nodes[count++] = node;
    }
    // The index of the first node without OnPathToStumps; -1 when every node has it.
    int32_t findFirstNodeOffPathToStumps() const;
    // The path has a node, belongs to that disposal, and either leaves the
    // field or ends very slow.
    bool getCompleteForAiPurposes(CGuid disposal) const;
    // Any node has OnPathToStumps.
    bool getOnPathToStumps() const;
    // Count 0, both segments and the crossing none; the nodes and the
    // disposal stay.
    void resetPath();
};

static_assert(sizeof(CBallPathNode) == CBallPathNode::kFetchSize && offsetof(CBallKnowledge, nodes) == 8 &&
                  offsetof(CBallKnowledge, disposalId) == 2568 && offsetof(CBallKnowledge, initialArcSegment) == 2580 &&
                  offsetof(CBallKnowledge, positionWhileCrossingBoundary) == 2596 && sizeof(CBallKnowledge) == CBallKnowledge::kFetchSize &&
                  std::is_trivially_copyable_v<CBallKnowledge>,
              "ball knowledge layout");

PA_LUA_VALUE_CLASS(CBallPathNodeFlags, g_CBallPathNodeFlagsClassInfo);
PA_LUA_VALUE_CLASS(CBallPathNode, g_CBallPathNodeClassInfo);
PA_LUA_VALUE_CLASS(CBallPathSegment, g_CBallPathSegmentClassInfo);
PA_LUA_VALUE_CLASS(CBallKnowledge, g_CBallKnowledgeClassInfo);
extern int32_t g_CBallKnowledgeRegistration;
// "CBallPathNodeFlags", "CBallPathNode" (read-only copies), "CBallPathSegment"
// and "CBallKnowledge".
void luaRegisterCBallKnowledge(paLuaTableScope& scope);

#pragma once
// Least form of the fielding knowledge's predicted path of the ball: at most
// 80 path nodes in time order with the disposal they belong to and the
// path's segments, at the record's layout. The fielding knowledge's ball
// job fills it and grows its interface; the player simulation reads the
// nodes.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CBallPathNode {
    vec3 position;
    Time time;
    uint8_t flags = 0;
    uint8_t reserved[7] = {};
};

// Node indices, both inclusive; -1 for none.
struct CBallPathSegment {
    int32_t startIndex = -1;
    int32_t endIndex = -1;
};

struct CBallKnowledge {
    static constexpr int32_t kCapacity = 80;
    static constexpr int32_t kFetchSize = 2624; // its size rounded up to 16

    int32_t count = 0;
    int32_t capacity = kCapacity;
    CBallPathNode nodes[kCapacity];
    CGuid disposalId;
    bool isHighAccuracy = false;
    CBallPathSegment initialArcSegment;
    CBallPathSegment currentToBoundarySegment;
    vec3 positionWhileCrossingBoundary;
    bool crossingPresent = false;

    // The last node in use, or null for an empty path (a count outside the
    // nodes counts as empty).
    const CBallPathNode* lastNode() const
    {
        return count > 0 && count <= kCapacity ? &nodes[count - 1] : nullptr;
    }
};

static_assert(sizeof(CBallPathNode) == 32 && offsetof(CBallKnowledge, nodes) == 8 &&
                  offsetof(CBallKnowledge, disposalId) == 2568 && offsetof(CBallKnowledge, initialArcSegment) == 2580 &&
                  offsetof(CBallKnowledge, positionWhileCrossingBoundary) == 2596 && sizeof(CBallKnowledge) == 2616 &&
                  (sizeof(CBallKnowledge) + 15) / 16 * 16 == CBallKnowledge::kFetchSize &&
                  std::is_trivially_copyable_v<CBallKnowledge>,
              "ball knowledge layout");

PA_LUA_VALUE_CLASS(CBallKnowledge, g_CBallKnowledgeClassInfo);
extern int32_t g_CBallKnowledgeRegistration;
void luaRegisterCBallKnowledge(paLuaTableScope& scope);

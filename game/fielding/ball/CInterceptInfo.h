#pragma once
// A fielder's catch points on the ball's path: CInterceptInfo keeps, for the
// current disposal, the node ranges of the path (CBallKnowledge) where the
// ball passes at reach, chest and pick-up height within his collect range,
// the wait segment, and the catch he has committed to; its queries turn the
// ranges into concrete catch points, each a CIntercept. Scripts receive
// copies of the points.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CBallKnowledge;

struct CIntercept {
    Time interceptTime;
    vec2 interceptPosition; // ground (x, z)
    int32_t interceptSpeedIndex = -1; // the movement band: 0 walk to 3 sprint; -1 none
    uint8_t caughtOnFull = 0;         // the ball has not bounced before this point
    uint8_t reserved[3] = {};
    vec2 segmentStartPosition;
    vec2 segmentEndPosition;
    CGuid disposalId;
    uint8_t highResBallKnowledge = 0;
    uint8_t reserved2[7] = {};
};

struct CInterceptInfo {
    static constexpr int32_t kFetchSize = 144;

    int32_t collectSpeedIndex = -1;
    int32_t waitSpeedIndex = -1;
    int32_t collectSegmentStartIndex = -1;
    int32_t reachSegmentStartIndex = -1;
    int32_t reachSegmentEndIndex = -1;
    int32_t chestSegmentStartIndex = -1;
    int32_t chestSegmentEndIndex = -1;
    int32_t pickupSegmentStartIndex = -1;
    int32_t pickupSegmentEndIndex = -1;
    int32_t collectSegmentEndIndex = -1;
    int32_t waitSegmentStartIndex = -1;
    int32_t waitIndex = -1;
    int32_t waitSegmentEndIndex = -1;
    int32_t waitLastIndex = -1;
    CGuid disposalId;
    uint8_t highResBallKnowledge = 0;
    uint8_t reserved[7] = {};
    CIntercept activeIntercept;
    uint8_t hasActiveIntercept = 0;
    uint8_t reserved2[15] = {};

    // The point of the segment nearest the position; false when the
    // segment's indices are negative or beyond the path.
    bool getClosestChestCatch(const vec2& position, const CBallKnowledge& path, CIntercept* out) const;
    bool getClosestPickupCatch(const vec2& position, const CBallKnowledge& path, CIntercept* out) const;
    bool getClosestReachCatch(const vec2& position, const CBallKnowledge& path, CIntercept* out) const;
    // The first there is of the closest chest, pick-up and reach catch.
    bool getBestCatch(const vec2& position, const CBallKnowledge& path, CIntercept* out) const;
    // The start of the wait segment; false when either end is negative or
    // beyond the path.
    bool getBestIntercept(const CBallKnowledge& path, CIntercept* out) const;

    void resetCollects();
    void resetWaits();
    void clear()
    {
        resetCollects();
        resetWaits();
    }
    void setActiveIntercept(const CIntercept& intercept)
    {
        activeIntercept = intercept;
        hasActiveIntercept = 1;
    }
    void resetActiveIntercept()
    {
        activeIntercept = CIntercept();
        hasActiveIntercept = 0;
    }

private:
    bool closestCatch(int32_t start, int32_t end, const vec2& position, const CBallKnowledge& path,
                      CIntercept* out) const;
};

static_assert(sizeof(CIntercept) == 56 && offsetof(CIntercept, disposalId) == 40 &&
                  offsetof(CInterceptInfo, disposalId) == 56 && offsetof(CInterceptInfo, activeIntercept) == 72 &&
                  sizeof(CInterceptInfo) == CInterceptInfo::kFetchSize && std::is_trivially_copyable_v<CInterceptInfo>,
              "intercept record layouts");

PA_LUA_VALUE_CLASS(CIntercept, g_CInterceptClassInfo);
PA_LUA_VALUE_CLASS(CInterceptInfo, g_CInterceptInfoClassInfo);
extern int32_t g_CInterceptInfoRegistration;
// "CIntercept" (read-only) and "CInterceptInfo".
void luaRegisterCInterceptInfo(paLuaTableScope& scope);

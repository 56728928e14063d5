#pragma once
// One way in which a batter may be out on the ball just bowled: who, how,
// at which end, how strongly it counts against the other candidates, and
// whether it needs an appeal, may be reviewed and was first given out. A
// 16-byte value; the appeal entity keeps one per kind of dismissal.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CFallOfWicketInfo {
    int32_t outEnd = 0;
    uint8_t outId = 0;    // 8-bit player id of the batter
    uint8_t outType = 0;  // EDismissalMethod: the key of the appeal entity's table
    uint8_t priority = 0; // higher wins among the candidates
    bool appealRequired = false;
    bool challengeable = false;
    bool initialDecisionOut = false;
    uint8_t reserved[6] = {};
};

static_assert(sizeof(CFallOfWicketInfo) == 16 && offsetof(CFallOfWicketInfo, appealRequired) == 7 &&
                  std::is_trivially_copyable_v<CFallOfWicketInfo>,
              "a fall-of-wicket info is 16 bytes");

PA_LUA_VALUE_CLASS(CFallOfWicketInfo, g_CFallOfWicketInfoClassInfo);
extern int32_t g_CFallOfWicketInfoRegistration;
// "CFallOfWicketInfo" (a value, constructible, zero when new): outId,
// outType, priority, outEnd, appealRequired, challengeable,
// initialDecisionOut.
void luaRegisterCFallOfWicketInfo(paLuaTableScope& scope);

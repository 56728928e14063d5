#pragma once
// One fixture slot of a competition: the two clubs (255 while a knockout
// slot waits for its feeder, 254 away for a bye) and the recorded result.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/rules/scorecard/CMatchResult.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

struct CMatch {
    static constexpr uint8_t kByeClubId = 254;
    static constexpr uint8_t kUnknownClubId = 255;

    uint8_t homeId;
    uint8_t awayId;
    CMatchResult result;
    bool resultSet;

    bool isBye() const { return awayId == kByeClubId; }
    bool involves(uint8_t clubId) const { return homeId == clubId || awayId == clubId; }

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Missing ids read 255; false when a stored field is at fault.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

PA_LUA_CLASS(CMatch, g_CMatchClassInfo);

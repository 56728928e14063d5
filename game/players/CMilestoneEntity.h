#pragma once
// The simulation's running record of the striker's and the partnership's
// milestones (fifties, hundreds) within the current ball. The match state
// holds one; the player simulation grows its rules. Only the layout exists.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

class CDataBuffer;
class paKeyedBlob;

struct CMilestoneEntity {
    int32_t strikerData[2] = {};
    int32_t strikerPreBowlRuns = 0;
    int32_t strikerRuns = 0;
    int32_t milestoneStrikerThisBall = 0;
    int32_t partnershipRuns = 0;
    int32_t partnershipBalls = 0;
    int32_t lastPartnershipMilestone = 0;
    uint8_t partnershipMilestoneThisBall = 0;
    uint8_t reserved[3] = {};

    // Keyed save (33 data bytes, the members' own bytes): "strikerData" 8,
    // "strikerPreBowlRuns", "strikerRuns", "milestoneStrikerThisBall",
    // "partnershipRuns", "partnershipBalls", "lastPartnershipMilestone" 4
    // each, "partnershipMilestoneThisBall" 1. base is the buffer offset of
    // the data area.
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Stored fields replace the current ones; absent ones stay. False when a
    // stored field lies outside the blob or the buffer.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CMilestoneEntity) == 36 && std::is_trivially_copyable_v<CMilestoneEntity>,
              "the milestone entity is 36 bytes of the match state's image");

PA_LUA_CLASS(CMilestoneEntity, g_CMilestoneEntityClassInfo);
extern int32_t g_CMilestoneEntityRegistration;
// "CMilestoneEntity" (constructible; no fields yet).
void luaRegisterCMilestoneEntity(paLuaTableScope& scope);

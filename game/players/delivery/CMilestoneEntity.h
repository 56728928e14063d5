#pragma once
// The simulation's running record from which the scripts recognise batting
// milestones as they happen: the striker's runs before and after the ball,
// the two batters at the crease with a reached-this-over flag each, the
// batter who reached one on this ball, and the current partnership's runs,
// balls and acknowledged partnership milestones. The thresholds are the
// scripts'; this record only keeps and answers. The match state holds one
// and saves it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

class CDataBuffer;
class paKeyedBlob;

// One batter's place at the crease. Laid out as saved: id, flag, one unused byte.
struct CMilestoneStriker {
    uint16_t id = 0;
    uint8_t flag = 0;
    uint8_t unused = 0;
};

struct CMilestoneEntity {
    CMilestoneStriker strikerA; // flag: a milestone reached this over
    CMilestoneStriker strikerB;
    int32_t strikerPreBallRuns = 0;
    int32_t strikerRuns = 0;
    CMilestoneStriker milestoneStrikerThisBall; // flag: set
    int32_t partnershipRuns = 0;
    int32_t partnershipBalls = 0;
    int32_t lastPartnershipMilestone = 0;
    uint8_t partnershipMilestoneThisBall = 0;
    uint8_t reserved[3] = {};

    void reset() { *this = CMilestoneEntity(); }
    // Partnership runs, balls and acknowledged milestones restart at 0.
    void startNewPartnership();
    // The batters now at the crease, in either order. A batter who stays
    // keeps his slot and flag; a new one takes the departed batter's slot
    // with a cleared flag, and a new partnership's runs and balls start at 0
    // (its acknowledged milestones are kept).
    void setStrikers(uint16_t a, uint16_t b);
    // Both the pre-ball and the current striker runs.
    void setStrikerPreBallRuns(int32_t runs);
    // The partnership's runs, and the striker's too when toStriker (not for extras).
    void addRuns(int32_t runs, bool toStriker);
    void addBall();
    // Marks id as this ball's milestone batter and flags his slot: A's when
    // he holds it, otherwise B's.
    void setMilestoneStriker(uint16_t id);
    // Clears this ball's milestone batter and partnership milestone.
    void clearMilestoneStrikerThisBall();
    // False when no batter reached one this over; else *id is A's when A's
    // flag is set, otherwise B's.
    bool getMilestoneStrikerThisOver(uint16_t* id) const;
    // Clears the flag of every slot holding id.
    void clearMilestoneStrikerThisOver(uint16_t id);
    // A pending partnership milestone counts once and is no longer pending.
    void acknowledgePartnershipMilestone();

    // Keyed save (33 data bytes, little-endian as in memory): "strikerData"
    // 8 (both slots), "strikerPreBowlRuns", "strikerRuns",
    // "milestoneStrikerThisBall" (a slot), "partnershipRuns",
    // "partnershipBalls", "lastPartnershipMilestone" 4 each,
    // "partnershipMilestoneThisBall" 1. base is the buffer offset of the
    // data area.
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Stored fields replace the current ones; absent ones stay. Unused
    // bytes read as 0 and flags as 0 or 1. False when a stored field lies
    // outside the blob or the buffer.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CMilestoneStriker) == 4);
static_assert(sizeof(CMilestoneEntity) == 36 && std::is_trivially_copyable_v<CMilestoneEntity>,
              "the milestone entity is 36 bytes of the match state's image");

PA_LUA_CLASS(CMilestoneEntity, g_CMilestoneEntityClassInfo);
extern int32_t g_CMilestoneEntityRegistration;
// "CMilestoneEntity" (constructible): the operations above by their names;
// ids are 0 to 65535, an absent one reads nil.
void luaRegisterCMilestoneEntity(paLuaTableScope& scope);

#pragma once
// The last 1,024 balls of the match, oldest first: who bowled and faced each
// one, its runs, kind and dismissal code. Part of the match state's raw image,
// so both records keep their byte layouts.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;

enum EBallType : uint8_t {
    EBallType_None = 0,
    EBallType_Legal = 1,
    EBallType_NoBall = 2,
    EBallType_Wide = 3,
    EBallType_Count = 4,
};

struct CBallRecord {
    uint16_t batterAssetId;
    uint16_t bowlerAssetId;
    int32_t shotDisposalId;
    int32_t bowlDisposalId;
    uint8_t runsExtras;
    uint8_t runsOffBat;
    uint8_t ballType;
    uint8_t dismissal;
    bool collisionBeforeBounce;
    uint8_t unused[3];

    int32_t getScoreValue() const { return int32_t(runsOffBat) + int32_t(runsExtras); }
};
static_assert(sizeof(CBallRecord) == 20, "a ball record is 20 bytes of the match image");

class CBallHistory {
public:
    static constexpr int32_t kCapacity = 1024;

    CBallHistory();

    int32_t getCount() const { return m_count; }
    // The record at a 0-based index below the count.
    CBallRecord& getRecord(int32_t index) { return m_records[index]; }
    const CBallRecord& getRecord(int32_t index) const { return m_records[index]; }

    // Appends a record (the oldest is dropped when full) and returns it. The
    // bowler comes before the batter and the runs off the bat before the
    // extras, as scripts pass them; integers are cut to their fields' widths.
    CBallRecord& registerBall(int32_t bowlerAssetId, int32_t batterAssetId, int32_t bowlDisposalId,
                              int32_t shotDisposalId, int32_t runsOffBat, int32_t runsExtras, int32_t dismissal,
                              int32_t ballType, bool collisionBeforeBounce);
    void reset() { m_count = 0; }
    // The count, capacity and zero words are what a history holds (a record
    // from outside is checked with this before it is used).
    bool isSound() const { return m_count >= 0 && m_count <= kCapacity && m_capacity == kCapacity && !m_zero[0] && !m_zero[1]; }

    // The history's keyed schema: header then data, written at offset.
    static int32_t getSaveSize();
    int32_t save(CDataBuffer* buffer, int32_t offset) const;
    // Reads a history saved at offset. False when the stored header or a
    // field does not fit the buffer, or when the stored count exceeds the
    // capacity (the first 1,024 records are kept); what was read stays.
    bool load(const CDataBuffer* buffer, int32_t offset);

private:
    int32_t m_count = 0;
    int32_t m_capacity = kCapacity;
    int32_t m_zero[2] = {0, 0};
    CBallRecord m_records[kCapacity];
};
static_assert(sizeof(CBallHistory) == 20496, "the ball history is 20,496 bytes of the match image");

PA_LUA_CLASS(CBallRecord, g_CBallRecordClassInfo);
PA_LUA_CLASS(CBallHistory, g_CBallHistoryClassInfo);
extern int32_t g_CBallHistoryRegistration;
// "CBallRecord" (its fields and scoreValue) and "CBallHistory" (count,
// registerBall, getRecordForBall, reset, getPreviousBalls,
// getRecordsForBatter, getRecordsForBowler); neither has a constructor.
void luaRegisterCBallHistory(paLuaTableScope& scope);

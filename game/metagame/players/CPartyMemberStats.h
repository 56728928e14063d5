#pragma once
// What one party member has done across all modes: per match category wins,
// draws and career figures, the experience award counters, hours played,
// the experience points and the online points and results. The values live
// in a keyed image (the layout below, shared by every member) that the
// profile saves as its "stats" field and from which leaderboards and scripts
// read values by name. The named statistics are kept little-endian in the
// image; the per-category fields big-endian, like every keyed field.
//
// Least form: the per-category blocks exist only in the image (zeroed by a
// reset) until the career gives them their records.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;
struct lua_State;

class CPartyMemberStats {
public:
    static constexpr int32_t kMaxLevel = 60;

    CPartyMemberStats();
    ~CPartyMemberStats();
    CPartyMemberStats(const CPartyMemberStats&) = delete;
    CPartyMemberStats& operator=(const CPartyMemberStats&) = delete;

    // The process-wide layout (made on first use).
    static const paKeyedBlob& layout();
    // Header plus data size of the layout: the profile's "stats" field.
    static int32_t getSaveSize();

    // Every block and every named statistic 0.
    void reset();
    // The image, with the blocks written into it; owned by the record.
    const CDataBuffer* getSaveData();
    // Reads a saved image whose header is at position: the blocks' fields
    // and every named statistic (0 when the image lacks it). False, with
    // nothing changed, when the header does not fit the buffer.
    bool processSavedData(const CDataBuffer* buffer, int32_t position);

    // Copies up to size bytes of the named statistic; true when exactly size
    // were copied (false for an unknown name).
    bool readFieldByName(const char* name, void* destination, int32_t size) const;
    bool writeFieldByName(const char* name, const void* source, int32_t size);
    // The named statistic's width in bytes; 0 for an unknown name.
    static int32_t fieldSize(const char* name);
    // The named statistic plus amount in its width (wrapping; 8-byte values
    // add the amount sign-extended). False for an unknown name.
    bool incrementStat(const char* name, int64_t amount);
    // The low 32 bits of "exp".
    uint32_t getExperience() const;
    int32_t getLevel() const { return levelFromExperience(getExperience()); }

    // Level 1 from 0 points; the step from level k to k + 1 is
    // 1200 + 15 k (k - 1) points; at most level 60.
    static int32_t levelFromExperience(uint32_t experience);
    // Below the threshold of level 61 (1,151,700 points): true, with the
    // points gained since the current level began and the size of its step.
    // From there on: false, the outputs untouched.
    static bool experienceProgress(uint32_t experience, uint32_t* gained, uint32_t* step);

    // Lua: getStat(name) -> nil for an unknown name or width; 1 and 2 bytes
    // unsigned, 4 signed, 8 a LargeInt. Hand-written: its result type depends
    // on the statistic.
    int luaGetStat(lua_State* L);

private:
    CDataBuffer* m_data;
    int32_t m_base;
};

PA_LUA_CLASS(CPartyMemberStats, g_CPartyMemberStatsClassInfo);
extern int32_t g_CPartyMemberStatsRegistration;
// "CPartyMemberStats" (constructible): getStat, incrementStat, reset, xp, level.
void luaRegisterCPartyMemberStats(paLuaTableScope& scope);
